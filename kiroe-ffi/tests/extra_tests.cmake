# The public header compiled as strict C99 and linked against the static library.
add_executable(kiroe_ffi_c_header_check ${CMAKE_CURRENT_SOURCE_DIR}/tests/c_header_check.c)
target_link_libraries(kiroe_ffi_c_header_check PRIVATE kiroe_ffi)
set_target_properties(kiroe_ffi_c_header_check PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                      C_EXTENSIONS OFF LINKER_LANGUAGE CXX)
target_compile_options(kiroe_ffi_c_header_check PRIVATE -pedantic-errors -Werror)
add_test(NAME kiroe_ffi_c_header_check COMMAND kiroe_ffi_c_header_check)

# The worker the kill -9 durability test starts and kills.
add_executable(kiroe_ffi_durability_child ${CMAKE_CURRENT_SOURCE_DIR}/tests/durability/durability_child.cpp)
target_link_libraries(kiroe_ffi_durability_child PRIVATE kiroe_ffi)
add_dependencies(kiroe_ffi_ffi_durability_test kiroe_ffi_durability_child)
target_compile_definitions(kiroe_ffi_ffi_durability_test PRIVATE
                           KIROE_DURABILITY_CHILD="$<TARGET_FILE:kiroe_ffi_durability_child>")
