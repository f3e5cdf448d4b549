# The transformer checked against an independent numpy implementation: a small helper
# prints our logits and scores, the script recomputes them in double precision.
add_executable(kiroe_reranker_reference_dump ${CMAKE_CURRENT_SOURCE_DIR}/tests/tools/reference_dump.cpp)
target_link_libraries(kiroe_reranker_reference_dump PRIVATE kiroe_reranker)
add_test(NAME kiroe_reranker_forward_matches_numpy
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/reference_forward.py
                 $<TARGET_FILE:kiroe_reranker_reference_dump>)

# libFuzzer target over the GGUF reader; only clang has libFuzzer, and it is run by
# hand, not by ctest:  kiroe_reranker_gguf_fuzz -max_len=65536 CORPUS_DIR
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_executable(kiroe_reranker_gguf_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/gguf_fuzz.cpp)
  target_compile_options(kiroe_reranker_gguf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(kiroe_reranker_gguf_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(kiroe_reranker_gguf_fuzz PRIVATE kiroe_reranker)
endif()
