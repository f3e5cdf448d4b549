// libFuzzer entry over the GGUF reader and, for inputs that parse, the tokenizer and
// transformer loaders and one forward step: none of them may read outside the input
// or crash, whatever the bytes.
#include <cstddef>
#include <cstdint>

#include "kiroe/reranker/gguf.hpp"
#include "kiroe/reranker/model.hpp"
#include "kiroe/reranker/tokenizer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kiroe::reranker;
  auto file = GgufFile::parse_borrowed({data, size});
  if (!file) return 0;
  for (const auto& [name, t] : file->tensors()) {
    auto bytes = file->tensor_bytes(t);
    if (!bytes.empty()) (void)*(volatile const std::uint8_t*)&bytes.back();
  }
  auto tok = UnigramTokenizer::from_gguf(file->metadata());
  if (tok) (void)tok->encode("きょうは git push", true);
  auto model = LlamaModel::from_gguf(std::move(*file));
  if (!model) return 0;
  auto scratch = ScratchAndKv::create(**model);
  (*model)->forward_token(0, 0, true, scratch);
  return 0;
}
