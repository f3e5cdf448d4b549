# libFuzzer target for the literal scan. libFuzzer ships with clang only, so the target
# exists only there; it is not registered with ctest. Run it by hand, e.g.
#   ./kiroe_lattice_scan_fuzz -max_len=256 -max_total_time=60
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(kiroe_lattice_scan_fuzz ${CMAKE_CURRENT_LIST_DIR}/scan_fuzz.cpp)
  target_compile_options(kiroe_lattice_scan_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(kiroe_lattice_scan_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(kiroe_lattice_scan_fuzz PRIVATE kiroe_lattice)
endif()
