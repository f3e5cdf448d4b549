# The public header compiled as strict C99 and linked against the static library.
add_executable(kiroe_ffi_c_header_check ${CMAKE_CURRENT_SOURCE_DIR}/tests/c_header_check.c)
target_link_libraries(kiroe_ffi_c_header_check PRIVATE kiroe_ffi)
set_target_properties(kiroe_ffi_c_header_check PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                      C_EXTENSIONS OFF LINKER_LANGUAGE CXX)
target_compile_options(kiroe_ffi_c_header_check PRIVATE -pedantic-errors -Werror)
add_test(NAME kiroe_ffi_c_header_check COMMAND kiroe_ffi_c_header_check)
