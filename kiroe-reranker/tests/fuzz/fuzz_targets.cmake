# GGUF model files: the reader, then the tokenizer and model loaders and one step.
kiroe_fuzz_target(kiroe_reranker_gguf_fuzz gguf_fuzz.cpp kiroe_reranker)
