// GGUF parsing. Every read goes through Cursor, which checks the bytes are there
// before touching them; the order of the checks follows the file layout so that a
// damaged file always fails with the message of the first thing that is wrong.
#include "kiroe/reranker/gguf.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "kiroe/util/utf8.hpp"

namespace kiroe::reranker {
namespace {

// Turns GGUF bytes into a GgufFile. open maps a file and hands the bytes to parse_borrowed, which
// walks header, metadata and tensor directory with one Cursor, so each record must be consumed
// exactly for the next to be read correctly. Metadata has to come before tensor placement, because
// general.alignment decides where the data starts and the directory's offsets count from there.
// Failures travel up as std::expected messages, and the mapping gets its owner only once parsing
// has succeeded.
constexpr std::uint64_t kMaxTensors = 16384;
constexpr std::uint64_t kMaxKv = 16384;
constexpr std::uint64_t kMaxString = 16u * 1024u * 1024u;
// Applies to each array by itself, nested ones included, not to the sum of their elements.
constexpr std::uint64_t kMaxArray = 1000000;
// A count in the file is only a claim, so at most this many elements are reserved up front; a
// longer array grows as its elements are actually read.
constexpr std::uint64_t kMaxArrayReserve = 65536;
constexpr std::uint64_t kDefaultAlignment = 32;

// These codes are stored in the file, so the numbers are fixed by the format and cannot be
// rearranged.
enum ValueType : std::uint32_t {
  kU8 = 0,
  kI8 = 1,
  kU16 = 2,
  kI16 = 3,
  kU32 = 4,
  kI32 = 5,
  kF32 = 6,
  kBool = 7,
  kString = 8,
  kArray = 9,
  kU64 = 10,
  kI64 = 11,
  kF64 = 12,
};

std::string join(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> b) : base_(b.data()), len_(b.size()) {}

  std::uint64_t offset() const { return off_; }

  // Hands out the next n bytes and moves past them; the pointer refers to the borrowed input, not
  // to a copy. The first test keeps off_ + n from wrapping round to a small value that would pass
  // the second. Ending exactly at the end is allowed: with 10 bytes and off_ at 8, taking 2
  // succeeds and taking 3 fails. A failed take leaves the position unchanged.
  std::expected<const std::uint8_t*, std::string> take(std::uint64_t n) {
    if (n > UINT64_MAX - off_) return std::unexpected("GGUF offset overflow");
    if (off_ + n > len_) return std::unexpected("Unexpected EOF while parsing GGUF");
    const std::uint8_t* p = base_ + off_;
    off_ += n;
    return p;
  }

  template <typename T>
  std::expected<T, std::string> read() {
    auto p = take(sizeof(T));
    if (!p) return std::unexpected(std::move(p.error()));
    T v;
    // Fields follow strings of arbitrary length, so a value may stand at an unaligned address;
    // copying its bytes avoids reading through a misaligned pointer.
    std::memcpy(&v, *p, sizeof(T));  // the host is little-endian, as the format
    return v;
  }

  // A string is a 64-bit byte count followed by that many bytes, with no terminator. The limit is
  // tested before take, so an absurd length is reported as such and not as an early end of file.
  // The result can be longer than the count, since U+FFFD takes three bytes.
  std::expected<std::string, std::string> read_string() {
    auto n = read<std::uint64_t>();
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n > kMaxString) return std::unexpected(join({"GGUF string length ", std::to_string(*n), " exceeds limit"}));
    auto p = take(*n);
    if (!p) return std::unexpected(std::move(p.error()));
    return to_valid_utf8({reinterpret_cast<const char*>(*p), static_cast<std::size_t>(*n)});
  }

 private:
  const std::uint8_t* base_;
  std::uint64_t len_;
  std::uint64_t off_ = 0;
};

std::string unknown_type(std::uint32_t t) { return "Unknown GGUF value type: " + std::to_string(t); }

// Skips a scalar or string element without keeping it.
std::expected<void, std::string> skip_scalar(Cursor& c, std::uint32_t type) {
  std::uint64_t n = 0;
  switch (type) {
    case kU8:
    case kI8:
    case kBool: n = 1; break;
    case kU16:
    case kI16: n = 2; break;
    case kU32:
    case kI32:
    case kF32: n = 4; break;
    case kU64:
    case kI64:
    case kF64: n = 8; break;
    // A discarded string is still read in full, because its length is known only from the file and
    // the length limit must hold here too.
    case kString: {
      auto s = c.read_string();
      if (!s) return std::unexpected(std::move(s.error()));
      return {};
    }
    // kArray ends up here as well; skip_array opens nested arrays itself and never passes that
    // code on.
    default: return std::unexpected(unknown_type(type));
  }
  auto p = c.take(n);
  if (!p) return std::unexpected(std::move(p.error()));
  return {};
}

// Skips the elements of an array whose content we discard. Nested arrays are walked
// with an explicit stack: a file of a few megabytes of nested array headers must not
// be able to exhaust the call stack.
std::expected<void, std::string> skip_array(Cursor& c, std::uint32_t elem_type, std::uint64_t count) {
  // One array still being walked: its element type and how many elements remain.
  struct Level {
    std::uint32_t type;
    std::uint64_t left;
  };
  std::vector<Level> stack{{elem_type, count}};
  // For an array of 2 arrays of 3 bytes each, the stack starts as (kArray, 2). The first step
  // leaves (kArray, 1) and pushes (kU8, 3); three bytes are skipped, the empty level is popped,
  // and the second inner array goes the same way. Each nested level costs 12 bytes of header in
  // the file, so the file size bounds the stack. An element type is examined only when an element
  // is skipped, so an empty array may carry an unknown one.
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.left == 0) {
      stack.pop_back();
      continue;
    }
    // Counted off before the nested level is pushed, because push_back may move the stack's
    // storage and leave top dangling.
    --top.left;
    if (top.type != kArray) {
      if (auto r = skip_scalar(c, top.type); !r) return r;
      continue;
    }
    auto et = c.read<std::uint32_t>();
    if (!et) return std::unexpected(std::move(et.error()));
    auto n = c.read<std::uint64_t>();
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n > kMaxArray) return std::unexpected(join({"GGUF array length ", std::to_string(*n), " exceeds limit"}));
    stack.push_back({*et, *n});
  }
  return {};
}

template <typename T>
std::expected<std::vector<T>, std::string> read_array_of(Cursor& c, std::uint64_t n) {
  std::vector<T> out;
  out.reserve(static_cast<std::size_t>(std::min(n, kMaxArrayReserve)));
  for (std::uint64_t i = 0; i < n; ++i) {
    if constexpr (std::is_same_v<T, std::string>) {
      auto s = c.read_string();
      if (!s) return std::unexpected(std::move(s.error()));
      out.push_back(std::move(*s));
    } else {
      auto v = c.read<T>();
      if (!v) return std::unexpected(std::move(v.error()));
      out.push_back(*v);
    }
  }
  return out;
}

std::expected<GgufValue, std::string> read_value(Cursor& c, std::uint32_t type) {
  // Passes an error on, or stores the result under the variant alternative of its exact C++ type;
  // the as_ accessors depend on that type being kept.
  auto wrap = [](auto r) -> std::expected<GgufValue, std::string> {
    if (!r) return std::unexpected(std::move(r.error()));
    return GgufValue(GgufValue::Storage(std::move(*r)));
  };
  switch (type) {
    case kU8: return wrap(c.read<std::uint8_t>());
    case kI8: return wrap(c.read<std::int8_t>());
    case kU16: return wrap(c.read<std::uint16_t>());
    case kI16: return wrap(c.read<std::int16_t>());
    case kU32: return wrap(c.read<std::uint32_t>());
    case kI32: return wrap(c.read<std::int32_t>());
    case kF32: return wrap(c.read<float>());
    case kBool: {
      auto b = c.read<std::uint8_t>();
      if (!b) return std::unexpected(std::move(b.error()));
      // Any non-zero byte counts as true. The comparison also makes the value a bool, so it is not
      // stored as a uint8.
      return GgufValue(GgufValue::Storage(*b != 0));
    }
    case kString: return wrap(c.read_string());
    case kU64: return wrap(c.read<std::uint64_t>());
    case kI64: return wrap(c.read<std::int64_t>());
    case kF64: return wrap(c.read<double>());
    case kArray: {
      auto et = c.read<std::uint32_t>();
      if (!et) return std::unexpected(std::move(et.error()));
      auto n = c.read<std::uint64_t>();
      if (!n) return std::unexpected(std::move(n.error()));
      if (*n > kMaxArray) return std::unexpected(join({"GGUF array length ", std::to_string(*n), " exceeds limit"}));
      switch (*et) {
        case kString: return wrap(read_array_of<std::string>(c, *n));
        case kF32: return wrap(read_array_of<float>(c, *n));
        case kI32: return wrap(read_array_of<std::int32_t>(c, *n));
        default: {
          // The content is dropped, but the elements must still be walked so that the cursor
          // stands at the next metadata key.
          auto r = skip_array(c, *et, *n);
          if (!r) return std::unexpected(std::move(r.error()));
          return GgufValue(GgufValue::Storage(GgufValue::OtherArray{}));
        }
      }
    }
    default: return std::unexpected(unknown_type(type));
  }
}

// Returns true on overflow, with the wrapped product in out, so callers must not use out as a size
// then. The factors are taken by value, which lets out be the same variable as a.
bool mul_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t& out) { return __builtin_mul_overflow(a, b, &out); }

}  // namespace

std::optional<GgmlType> ggml_type_from_code(std::uint32_t code) {
  switch (code) {
    case 0: return GgmlType::F32;
    case 1: return GgmlType::F16;
    case 8: return GgmlType::Q8_0;
    case 12: return GgmlType::Q4_K;
    case 14: return GgmlType::Q6_K;
    default: return std::nullopt;
  }
}

// Must stay in step with type_size: a tensor's bytes are its elements divided by this, times that.
// For example, 512 elements of Q4_K are 2 blocks, or 288 bytes.
std::size_t block_size(GgmlType t) {
  switch (t) {
    case GgmlType::F32:
    case GgmlType::F16: return 1;
    case GgmlType::Q8_0: return 32;
    case GgmlType::Q4_K:
    case GgmlType::Q6_K: return 256;
  }
  // Reached only by a value outside the enumerators. With no default label, compilers can warn
  // when a new encoding is missing from the switch.
  return 1;
}

std::size_t type_size(GgmlType t) {
  switch (t) {
    case GgmlType::F32: return 4;
    case GgmlType::F16: return 2;
    case GgmlType::Q8_0: return 34;
    case GgmlType::Q4_K: return 144;
    case GgmlType::Q6_K: return 210;
  }
  return 4;
}

std::string_view type_name(GgmlType t) {
  switch (t) {
    case GgmlType::F32: return "F32";
    case GgmlType::F16: return "F16";
    case GgmlType::Q8_0: return "Q8_0";
    case GgmlType::Q4_K: return "Q4_K";
    case GgmlType::Q6_K: return "Q6_K";
  }
  return "F32";
}

// Valid text is copied unchanged. Otherwise it is rebuilt one code point at a time, with
// next_code_point advancing pos; the reserve is only a first guess, as replacements can make the
// text grow.
std::string to_valid_utf8(std::string_view bytes) {
  if (util::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t pos = 0;
  while (pos < bytes.size()) util::append_utf8(out, util::next_code_point(bytes, pos));
  return out;
}

std::optional<std::size_t> GgufValue::as_usize() const {
  return std::visit(
      [](const auto& v) -> std::optional<std::size_t> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
                      std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>) {
          return static_cast<std::size_t>(v);
        } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
          if (v < 0) return std::nullopt;
          return static_cast<std::size_t>(v);
        } else {
          // Covers bool, int8, int16, floating-point values, strings and arrays: a flag or a
          // fraction is not taken for a count.
          return std::nullopt;
        }
      },
      value);
}

// Integers above 2^24 may be rounded: 16777217 becomes 16777216. The 8-, 16- and 64-bit integers
// give nothing.
std::optional<float> GgufValue::as_f32() const {
  if (auto p = std::get_if<std::uint32_t>(&value)) return static_cast<float>(*p);
  if (auto p = std::get_if<std::int32_t>(&value)) return static_cast<float>(*p);
  if (auto p = std::get_if<float>(&value)) return *p;
  if (auto p = std::get_if<double>(&value)) return static_cast<float>(*p);
  return std::nullopt;
}

// The source gives up base_ and owns_mapping_, so its destructor does not unmap memory the new
// object now uses. Tensors hold file offsets, not pointers, and stay valid across the move.
GgufFile::GgufFile(GgufFile&& o) noexcept
    : metadata_(std::move(o.metadata_)),
      tensors_(std::move(o.tensors_)),
      base_(std::exchange(o.base_, nullptr)),
      size_(std::exchange(o.size_, 0)),
      owns_mapping_(std::exchange(o.owns_mapping_, false)),
      data_start_(o.data_start_) {}

GgufFile& GgufFile::operator=(GgufFile&& o) noexcept {
  // Without this test, a self-move would unmap the very file the object goes on using.
  if (this != &o) {
    release();
    metadata_ = std::move(o.metadata_);
    tensors_ = std::move(o.tensors_);
    base_ = std::exchange(o.base_, nullptr);
    size_ = std::exchange(o.size_, 0);
    owns_mapping_ = std::exchange(o.owns_mapping_, false);
    data_start_ = o.data_start_;
  }
  return *this;
}

GgufFile::~GgufFile() { release(); }

// Unmaps only memory this object owns; borrowed bytes are left to their owner. Clearing the fields
// makes a second call harmless.
void GgufFile::release() noexcept {
  if (owns_mapping_ && base_ != nullptr && size_ > 0) {
    ::munmap(const_cast<std::uint8_t*>(base_), size_);
  }
  base_ = nullptr;
  size_ = 0;
  owns_mapping_ = false;
}

const GgufValue* GgufFile::find(std::string_view key) const {
  auto it = metadata_.find(std::string(key));
  return it == metadata_.end() ? nullptr : &it->second;
}

const TensorInfo* GgufFile::tensor(std::string_view name) const {
  auto it = tensors_.find(std::string(name));
  return it == tensors_.end() ? nullptr : &it->second;
}

std::expected<GgufFile, std::string> GgufFile::open(const std::filesystem::path& path) {
  // The path may hold bytes that are not UTF-8, so messages use a repaired copy while the open
  // uses the original.
  const std::string shown = to_valid_utf8(path.native());
  // O_NONBLOCK: a FIFO given as the model must not block the open; only a regular
  // file is kept below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(join({"Failed to open ", shown, ": ", std::strerror(errno)}));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int e = errno;
    ::close(fd);
    return std::unexpected(join({"Failed to mmap ", shown, ": ", std::strerror(e)}));
  }
  // Also stops directories, which can be opened for reading on Linux.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(join({"Failed to mmap ", shown, ": not a regular file"}));
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  const std::uint8_t* base = nullptr;
  // An empty file cannot be mapped; it is simply too short to be a model.
  if (size > 0) {
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      int e = errno;
      ::close(fd);
      return std::unexpected(join({"Failed to mmap ", shown, ": ", std::strerror(e)}));
    }
    base = static_cast<const std::uint8_t*>(p);
  }
  ::close(fd);
  // The mapping outlives the closed descriptor. The parsed result only borrows it so far, so on
  // failure no destructor unmaps it and it must be released here.
  auto parsed = parse_borrowed({base, size});
  if (!parsed) {
    if (base != nullptr) ::munmap(const_cast<std::uint8_t*>(base), size);
    return parsed;
  }
  // Set last: from here on the GgufFile's destructor does the unmapping.
  parsed->owns_mapping_ = base != nullptr;
  return parsed;
}

std::expected<GgufFile, std::string> GgufFile::parse_borrowed(std::span<const std::uint8_t> bytes) {
  Cursor c(bytes);
  auto magic = c.take(4);
  if (!magic) return std::unexpected(std::move(magic.error()));
  if (std::memcmp(*magic, "GGUF", 4) != 0) return std::unexpected("Invalid GGUF magic header");
  auto version = c.read<std::uint32_t>();
  if (!version) return std::unexpected(std::move(version.error()));
  if (*version != 2 && *version != 3) {
    return std::unexpected("Unsupported GGUF version: " + std::to_string(*version));
  }
  auto n_tensors = c.read<std::uint64_t>();
  if (!n_tensors) return std::unexpected(std::move(n_tensors.error()));
  auto n_kv = c.read<std::uint64_t>();
  if (!n_kv) return std::unexpected(std::move(n_kv.error()));
  // Both counts are read before either is judged, so a header cut off in between reports the early
  // end. The limits come before the reserves that use the counts.
  if (*n_tensors > kMaxTensors) {
    return std::unexpected(join({"GGUF tensor count ", std::to_string(*n_tensors), " exceeds limit"}));
  }
  if (*n_kv > kMaxKv) return std::unexpected(join({"GGUF KV count ", std::to_string(*n_kv), " exceeds limit"}));

  GgufFile f;
  f.base_ = bytes.data();
  f.size_ = bytes.size();
  f.metadata_.reserve(static_cast<std::size_t>(*n_kv));
  for (std::uint64_t i = 0; i < *n_kv; ++i) {
    auto key = c.read_string();
    if (!key) return std::unexpected(std::move(key.error()));
    auto type = c.read<std::uint32_t>();
    if (!type) return std::unexpected(std::move(type.error()));
    auto value = read_value(c, *type);
    if (!value) return std::unexpected(std::move(value.error()));
    // A repeated key keeps its last value.
    f.metadata_.insert_or_assign(std::move(*key), std::move(*value));
  }

  std::uint64_t alignment = kDefaultAlignment;
  if (const GgufValue* a = f.find("general.alignment")) {
    // Zero would make the remainder below a division by zero, so zero or a value that is no count
    // leaves the default in force.
    if (auto v = a->as_usize(); v && *v != 0) alignment = *v;
  }

  // The data start is known only after the whole directory has been read, so each entry waits here
  // with its relative offset.
  struct Pending {
    std::string name;
    TensorInfo info;
    std::uint64_t rel_offset;
  };
  std::vector<Pending> pending;
  pending.reserve(static_cast<std::size_t>(*n_tensors));
  for (std::uint64_t i = 0; i < *n_tensors; ++i) {
    auto name = c.read_string();
    if (!name) return std::unexpected(std::move(name.error()));
    auto nd = c.read<std::uint32_t>();
    if (!nd) return std::unexpected(std::move(nd.error()));
    if (*nd == 0 || *nd > 4) {
      return std::unexpected(join({"Unsupported ndims ", std::to_string(*nd), " for tensor ", *name}));
    }
    Pending t{std::move(*name), {}, 0};
    std::uint64_t elements = 1;
    for (std::uint32_t d = 0; d < *nd; ++d) {
      auto dim = c.read<std::uint64_t>();
      if (!dim) return std::unexpected(std::move(dim.error()));
      // A wrapped product would make a huge tensor look small and pass the size check.
      if (mul_overflows(elements, *dim, elements)) return std::unexpected("GGUF element count overflow");
      t.info.dims.push_back(*dim);
    }
    auto code = c.read<std::uint32_t>();
    if (!code) return std::unexpected(std::move(code.error()));
    auto type = ggml_type_from_code(*code);
    if (!type) return std::unexpected("Unsupported GGML tensor type: " + std::to_string(*code));
    auto rel = c.read<std::uint64_t>();
    if (!rel) return std::unexpected(std::move(rel.error()));
    const std::uint64_t bs = block_size(*type);
    // Encoded data comes in whole blocks, so a remainder would have no defined byte size. A 4096 x
    // 1024 Q4_K tensor has 4194304 elements, which is 16384 blocks of 144 bytes, or 2359296 bytes.
    if (elements % bs != 0) {
      return std::unexpected(join({"Tensor ", t.name, " element count ", std::to_string(elements),
                                   " is not divisible by block size ", std::to_string(bs)}));
    }
    t.info.type = *type;
    // A byte size past 64 bits cannot fit any file; saturating lets the end check
    // below refuse it instead of a wrapped, small size slipping through.
    if (mul_overflows(elements / bs, type_size(*type), t.info.size)) t.info.size = UINT64_MAX;
    t.rel_offset = *rel;
    pending.push_back(std::move(t));
  }

  std::uint64_t start = c.offset();
  // Rounds up to the next multiple of the alignment: 100 with alignment 32 has remainder 4 and
  // becomes 128, while 96 stays. The remainder is used because the file may name an alignment that
  // is not a power of two.
  if (const std::uint64_t rem = start % alignment; rem != 0) {
    if (alignment - rem > UINT64_MAX - start) return std::unexpected("GGUF offset overflow");
    start += alignment - rem;
  }
  f.data_start_ = start;

  f.tensors_.reserve(pending.size());
  for (auto& t : pending) {
    // Each sum is tested for wrapping before it is formed. A size saturated to UINT64_MAX fails
    // the second test, since the offset is past the header and so above zero. A tensor may end
    // exactly at the end of the file. tensor_bytes relies on these checks and makes none of its
    // own.
    if (t.rel_offset > UINT64_MAX - start) return std::unexpected("Tensor byte offset overflow");
    t.info.offset = start + t.rel_offset;
    if (t.info.size > UINT64_MAX - t.info.offset) return std::unexpected("Tensor byte end overflow");
    if (t.info.offset + t.info.size > bytes.size()) {
      return std::unexpected(join({"Tensor ", t.name, " extends past EOF"}));
    }
    f.tensors_.insert_or_assign(std::move(t.name), std::move(t.info));
  }
  return f;
}

}  // namespace kiroe::reranker
