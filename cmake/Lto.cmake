# Whole-program optimisation for the few targets whose speed depends on it.
#
# sorvex_optimise(target...): the target is compiled and linked with
# link-time optimisation, against "_lto" twins of the folder libraries it
# links. The twins hold the same sources, compiled to slim LTO objects, and
# link each other as the originals do, so the plain libraries stay plain for
# the test binaries, test libraries and tools, and no object is compiled twice
# for one library. The twins and the swap of link lines are made once, at the
# end of the top-level directory, when every library has all its sources and
# links. Without LTO (sanitizer, fuzzing, SORVEX_LTO=OFF) it does nothing.

function(sorvex_optimise)
  if(SORVEX_IPO_OK)
    set_property(GLOBAL APPEND PROPERTY SORVEX_OPTIMISED_TARGETS ${ARGN})
  endif()
endfunction()

# Maps each item of a link list naming a twinned library to its twin.
function(sorvex_lto_map out)
  get_property(twinned GLOBAL PROPERTY SORVEX_LTO_TWINNED)
  set(mapped "")
  foreach(item ${ARGN})
    if(item MATCHES "^\\$<LINK_ONLY:([^>]+)>$" AND CMAKE_MATCH_1 IN_LIST twinned)
      set(item "$<LINK_ONLY:${CMAKE_MATCH_1}_lto>")
    elseif(item IN_LIST twinned)
      set(item "${item}_lto")
    endif()
    list(APPEND mapped "${item}")
  endforeach()
  set(${out} "${mapped}" PARENT_SCOPE)
endfunction()

function(sorvex_lto_copy_property from to property)
  get_target_property(value ${from} ${property})
  if(value)
    set_property(TARGET ${to} PROPERTY ${property} "${value}")
  endif()
endfunction()

function(sorvex_lto_finish)
  get_property(targets GLOBAL PROPERTY SORVEX_OPTIMISED_TARGETS)
  if(NOT targets)
    return()
  endif()
  # Every static library of the top-level directory and of tests/ (the
  # translated routine sets a benchmark runs) gets a twin.
  get_property(candidates DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/tests AND SORVEX_TESTS)
    get_property(test_targets DIRECTORY ${PROJECT_SOURCE_DIR}/tests PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND candidates ${test_targets})
  endif()
  set(libs "")
  foreach(t ${candidates})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" AND t MATCHES "^sorvex_")
      list(APPEND libs ${t})
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY SORVEX_LTO_TWINNED ${libs})
  foreach(lib ${libs})
    get_target_property(srcs ${lib} SOURCES)
    add_library(${lib}_lto STATIC EXCLUDE_FROM_ALL ${srcs})
    set_target_properties(${lib}_lto PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
    foreach(p INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FEATURES
              INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS
              INTERFACE_COMPILE_OPTIONS INTERFACE_LINK_OPTIONS)
      sorvex_lto_copy_property(${lib} ${lib}_lto ${p})
    endforeach()
    foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(value ${lib} ${p})
      if(value)
        sorvex_lto_map(value ${value})
        set_property(TARGET ${lib}_lto PROPERTY ${p} "${value}")
      endif()
    endforeach()
    get_target_property(deps ${lib} MANUALLY_ADDED_DEPENDENCIES)
    if(deps)
      add_dependencies(${lib}_lto ${deps})
    endif()
  endforeach()
  foreach(t ${targets})
    get_target_property(value ${t} LINK_LIBRARIES)
    if(value)
      sorvex_lto_map(value ${value})
      set_property(TARGET ${t} PROPERTY LINK_LIBRARIES "${value}")
    endif()
    set_target_properties(${t} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON JOB_POOL_LINK sorvex_lto_link)
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL sorvex_lto_finish)
