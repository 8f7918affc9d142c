# Helpers shared by the folder libraries, the tests and the benchmarks.

set(SORVEX_WARNINGS -Wall -Wextra -Werror=return-type -Werror=format)

# sorvex_library(folder): one static library per source folder. Sources are
# picked up by glob so that adding a unit is adding its two files.
# sorvex_library(folder [EXCLUDE file.cpp ...]): the folder's static library;
# EXCLUDE leaves out sources that another library of the folder builds.
function(sorvex_library folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB srcs CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
  foreach(x ${ARG_EXCLUDE})
    list(REMOVE_ITEM srcs ${PROJECT_SOURCE_DIR}/${folder}/${x})
  endforeach()
  if(NOT srcs)
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(sorvex_${name} STATIC ${srcs})
  target_include_directories(sorvex_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(sorvex_${name} PRIVATE ${SORVEX_WARNINGS})
endfunction()

# sorvex_test_folder(folder LIBS...): one test program per folder of tests/.
function(sorvex_test_folder folder)
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(sorvex_${name}_tests ${srcs})
  target_compile_options(sorvex_${name}_tests PRIVATE ${SORVEX_WARNINGS})
  target_link_libraries(sorvex_${name}_tests PRIVATE ${ARGN} GTest::gtest_main GTest::gmock)
  target_compile_definitions(sorvex_${name}_tests PRIVATE
      SORVEX_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
      SORVEX_TEST_ROM_DIR="${CMAKE_BINARY_DIR}/roms")
  gtest_discover_tests(sorvex_${name}_tests
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${name} ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1"
                 # a hung test fails after 5 minutes, not ctest's default 25
                 TIMEOUT 300)
endfunction()
