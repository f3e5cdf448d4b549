# libFuzzer targets (KIROE_FUZZ builds only). Each library's tests/fuzz/fuzz_targets.cmake
# declares its targets with kiroe_fuzz_target; scripts/fuzz.sh builds and runs them all
# with the seed corpus tests/fuzz/corpus/<target> and the token dictionary
# tests/fuzz/<target>.dict beside them. The list of targets is written to
# fuzz_targets.txt in the build directory, one "name source_dir" a line.
set(KIROE_FUZZ_LIST ${PROJECT_BINARY_DIR}/fuzz_targets.txt)
file(WRITE ${KIROE_FUZZ_LIST} "")

function(kiroe_fuzz_target name source)
  add_executable(${name} ${CMAKE_CURRENT_LIST_DIR}/${source})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARGN})
  file(APPEND ${KIROE_FUZZ_LIST} "${name} ${CMAKE_CURRENT_LIST_DIR}\n")
endfunction()

foreach(_lib kiroe-util kiroe-dict kiroe-lattice kiroe-reranker kiroe-core kiroe-ffi)
  include(${PROJECT_SOURCE_DIR}/${_lib}/tests/fuzz/fuzz_targets.cmake OPTIONAL)
endforeach()
