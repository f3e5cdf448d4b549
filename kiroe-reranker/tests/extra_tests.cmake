# The transformer checked against an independent numpy implementation: a small helper
# prints our logits and scores, the script recomputes them in double precision.
add_executable(kiroe_reranker_reference_dump ${CMAKE_CURRENT_SOURCE_DIR}/tests/tools/reference_dump.cpp)
target_link_libraries(kiroe_reranker_reference_dump PRIVATE kiroe_reranker)
add_test(NAME kiroe_reranker_forward_matches_numpy
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/reference_forward.py
                 $<TARGET_FILE:kiroe_reranker_reference_dump>)
