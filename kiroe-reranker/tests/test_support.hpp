// Helpers shared by the reranker tests: a little-endian byte builder for hand-made
// (and deliberately damaged) GGUF files, and a private temporary directory.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include "kiroe/test/temp_dir.hpp"

namespace kiroe::reranker::testing {

using kiroe::test::TempDir;

struct Bytes {
  std::string b;
  template <typename T>
  Bytes& put(T v) {
    b.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
  }
  Bytes& u32(std::uint32_t v) { return put(v); }
  Bytes& u64(std::uint64_t v) { return put(v); }
  Bytes& str(std::string_view s) {
    u64(s.size());
    b.append(s);
    return *this;
  }
  Bytes& raw(std::string_view s) {
    b.append(s);
    return *this;
  }
  // Magic, version and the two counts.
  static Bytes header(std::uint64_t tensors, std::uint64_t kvs, std::uint32_t version = 3) {
    Bytes x;
    x.raw("GGUF").u32(version).u64(tensors).u64(kvs);
    return x;
  }
  // A tensor record: name, dimensions, type code, relative offset.
  Bytes& tensor(std::string_view name, std::initializer_list<std::uint64_t> dims, std::uint32_t type,
                std::uint64_t offset) {
    str(name).u32(static_cast<std::uint32_t>(dims.size()));
    for (auto d : dims) u64(d);
    return u32(type).u64(offset);
  }
  Bytes& pad_to(std::size_t alignment) {
    b.resize((b.size() + alignment - 1) / alignment * alignment, '\0');
    return *this;
  }
  std::span<const std::uint8_t> span() const { return {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}; }
};

}  // namespace kiroe::reranker::testing
