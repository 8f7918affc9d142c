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

# One line a fact, fields split by tabs: "target NAME TYPE" (the targets
# the tree makes and those it imports), "prop NAME PROPERTY VALUE" (the raw
# value of each link, link option, source and imported file property,
# generator expressions and all) and "alias ALIAS TARGET" for each alias a
# property names.
function(sorvex_tree_check_write_links)
  sorvex_tree_check_dirs(${CMAKE_SOURCE_DIR} dirs)
  set(lines "")
  set(aliases "")
  foreach(dir ${dirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    # An imported target links the file it names: a library of ours taken
    # by its file is a link to that library.
    get_property(imported DIRECTORY ${dir} PROPERTY IMPORTED_TARGETS)
    foreach(t ${targets} ${imported})
      if(NOT TARGET ${t})
        continue()  # imported in a folder of its own, not seen from here
      endif()
      get_target_property(type ${t} TYPE)
      string(APPEND lines "target\t${t}\t${type}\n")
      set(props LINK_LIBRARIES INTERFACE_LINK_LIBRARIES LINK_OPTIONS INTERFACE_LINK_OPTIONS SOURCES INTERFACE_SOURCES)
      if(t IN_LIST imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND props IMPORTED_LOCATION IMPORTED_IMPLIB)
        get_target_property(configs ${t} IMPORTED_CONFIGURATIONS)
        foreach(config ${configs})
          string(TOUPPER "${config}" config)
          list(APPEND props IMPORTED_LOCATION_${config} IMPORTED_IMPLIB_${config})
        endforeach()
      endif()
      foreach(p ${props})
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
