# Helpers shared by the folder libraries, the tests and the benchmarks.

set(SORVEX_WARNINGS -Wall -Wextra -Werror=return-type -Werror=format)

# sorvex_library(folder [SUBDIRS sub ...] [EXCLUDE file.cpp ...]): one static
# library per source folder. Sources are picked up by glob so that adding a
# unit is adding its two files. SUBDIRS adds sub-folders whose code calls the
# folder's and is called by it, so that they cannot have a library of their
# own; EXCLUDE leaves out sources (paths below the folder) that another
# target builds.
function(sorvex_library folder)
  cmake_parse_arguments(ARG "" "" "SUBDIRS;EXCLUDE" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  set(srcs "")
  foreach(dir ${folder} ${ARG_SUBDIRS})
    if(NOT dir STREQUAL folder)
      set(dir ${folder}/${dir})
    endif()
    file(GLOB dir_srcs CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/${dir}/*.cpp ${PROJECT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND srcs ${dir_srcs})
  endforeach()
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

# sorvex_test_folder(folder [NAME name] [SUBDIRS sub ...] [LIBS] lib ...): one
# test program per folder of tests/, with the tests of the sub-folders that
# mirror the source folder's parts; NAME keeps a program's name (and label)
# where its folder moved. PROGRAM_SUITES names the suites that start the
# program: their label is NAME_program (ctest -L takes a pattern, so -L NAME
# still selects them; scripts/test runs them only in the binary's whole run,
# as each of their tests starts programs of its own).
function(sorvex_test_folder folder)
  cmake_parse_arguments(ARG "" "NAME" "SUBDIRS;LIBS;PROGRAM_SUITES" ${ARGN})
  string(REPLACE "/" "_" name "${folder}")
  if(ARG_NAME)
    set(name ${ARG_NAME})
  endif()
  set(srcs "")
  foreach(dir ${folder} ${ARG_SUBDIRS})
    if(NOT dir STREQUAL folder)
      set(dir ${folder}/${dir})
    endif()
    file(GLOB dir_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND srcs ${dir_srcs})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(sorvex_${name}_tests ${srcs} ${PROJECT_SOURCE_DIR}/tests/common/no_session_display.cpp)
  target_compile_options(sorvex_${name}_tests PRIVATE ${SORVEX_WARNINGS})
  target_link_libraries(sorvex_${name}_tests PRIVATE ${ARG_LIBS} ${ARG_UNPARSED_ARGUMENTS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(sorvex_${name}_tests PRIVATE
      SORVEX_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
      SORVEX_TEST_ROM_DIR="${CMAKE_BINARY_DIR}/roms")
  set(others "")
  set(programs "")
  foreach(suite ${ARG_PROGRAM_SUITES})
    string(APPEND programs ":${suite}.*:*/${suite}.*")
  endforeach()
  if(programs)
    string(SUBSTRING "${programs}" 1 -1 programs)
    set(others "-${programs}")
    gtest_discover_tests(sorvex_${name}_tests TEST_FILTER "${programs}"
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS ${name}_program ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1" TIMEOUT 300)
  endif()
  gtest_discover_tests(sorvex_${name}_tests TEST_FILTER "${others}"
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS ${name} ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1"
                 # a hung test fails after 5 minutes, not ctest's default 25
                 TIMEOUT 300)
endfunction()

# Gives each ctest entry of the calling folder that has no limit of its own
# one of 5 minutes, not ctest's default 25 (the discovered gtest entries
# set theirs above). Called deferred, so that it sees the folder's last entry.
function(sorvex_default_test_timeouts)
  get_property(entries DIRECTORY PROPERTY TESTS)
  foreach(entry IN LISTS entries)
    get_test_property(${entry} TIMEOUT limit)
    if(NOT limit)
      set_tests_properties(${entry} PROPERTIES TIMEOUT 300)
    endif()
  endforeach()
endfunction()
