# What scripts/check-layers reads of a build besides the compiler's
# dependency output: CMake's File API reply (the targets and their sources,
# asked for by the query below) and the link map written here. The File API
# of this CMake gives no target's link libraries (its dependencies fold the
# libraries of a circle into one chain), so the map takes each target's own
# link properties, which hold every form a link can take (a ${VAR}, a line
# in another folder's CMake file, an INTERFACE library, a generator
# expression): the check names the targets they mention.
include_guard(GLOBAL)

# CMake reads the query before it configures, so a new build folder has its
# reply from the next run on; scripts/build and the check write it first.
if(NOT EXISTS ${CMAKE_BINARY_DIR}/.cmake/api/v1/query/codemodel-v2)
  file(WRITE ${CMAKE_BINARY_DIR}/.cmake/api/v1/query/codemodel-v2 "")
endif()

function(sorvex_tree_check_dirs dir out)
  set(dirs ${dir})
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subs})
    sorvex_tree_check_dirs(${sub} sub_dirs)
    list(APPEND dirs ${sub_dirs})
  endforeach()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# One line a fact, fields split by tabs: "target NAME TYPE", "prop NAME
# PROPERTY VALUE" (the raw value, generator expressions and all) and
# "alias ALIAS TARGET" for each alias a property names.
function(sorvex_tree_check_write_links)
  sorvex_tree_check_dirs(${CMAKE_SOURCE_DIR} dirs)
  set(lines "")
  set(aliases "")
  foreach(dir ${dirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_target_property(type ${t} TYPE)
      string(APPEND lines "target\t${t}\t${type}\n")
      foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES SOURCES INTERFACE_SOURCES)
        get_target_property(value ${t} ${p})
        if(NOT value)
          continue()
        endif()
        string(REGEX REPLACE "[\t\n]" " " value "${value}")
        string(APPEND lines "prop\t${t}\t${p}\t${value}\n")
        string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${value}")
        foreach(name ${names})
          if(TARGET ${name} AND NOT name IN_LIST aliases)
            get_target_property(real ${name} ALIASED_TARGET)
            if(real)
              list(APPEND aliases ${name})
              string(APPEND lines "alias\t${name}\t${real}\n")
            endif()
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/tree-checks/links.tsv "${lines}")
endfunction()

# Deferred to the end of the top folder, when every target has its links.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL sorvex_tree_check_write_links)
