# kiroe_library(NAME DEPS...): one library per folder (static unless BUILD_SHARED_LIBS),
# sources globbed from src/ so that files can be added without touching the folder's
# CMakeLists.
function(kiroe_library name)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(_srcs)
    add_library(${name} ${_srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# kiroe_tests(LIB [EXTRA_LIBS...]): every tests/*_test.cpp is its own executable, so
# one broken test file never hides the others. Tests find their fixtures through
# KIROE_TEST_DATA_DIR and the repository root through KIROE_SOURCE_DIR.
function(kiroe_tests lib)
  if(KIROE_FUZZ)
    return()
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(_t ${_tests})
    get_filename_component(_stem ${_t} NAME_WE)
    set(_exe ${lib}_${_stem})
    add_executable(${_exe} ${_t})
    target_link_libraries(${_exe} PRIVATE ${lib} ${ARGN} GTest::gtest_main GTest::gmock)
    target_include_directories(${_exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/tests
                               ${PROJECT_SOURCE_DIR}/kiroe-util/tests/support
                               ${PROJECT_SOURCE_DIR}/kiroe-dict/tests/support)
    target_compile_definitions(${_exe} PRIVATE
      KIROE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      KIROE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KIROE_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${_exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_PREFIX "${_exe}."
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endforeach()
endfunction()

# A folder may register tests that are not GoogleTest programs (scripts comparing
# against an independent implementation) in tests/extra_tests.cmake.
macro(kiroe_extra_tests)
  if(NOT KIROE_FUZZ)
    include(${CMAKE_CURRENT_SOURCE_DIR}/tests/extra_tests.cmake OPTIONAL)
  endif()
endmacro()
