# The two program modules of generated/. Each is its record (module_v2) and
# its tables: without an image the source tree's rows with no variants, with
# one the translator's routines and tables, made at build time in the build
# folder. Nothing translated is ever written into the source tree.
set(SORVEX_CARTRIDGE "" CACHE FILEPATH "The player's cartridge: the base game's routines are translated from it")
set(SORVEX_SATELLITE_IMAGE "" CACHE FILEPATH
    "The patched 1 MiB satellite-edition image: the satellite module's routines are translated from it")

# sorvex_program_module(TARGET <lib> NAME <main|zephane> SIZE <bytes> BANKS <BB>... [ROM <image>]
#                       [EXPECTED <hex> | EXPECTED_FILE <file>] [TABLES_ONLY] [NO_SITES] [DEPENDS <file>...])
# TABLES_ONLY leaves the record out: a test library whose tables stand in
# for the program's own. The module's <name>_sites.manifest, where there is
# one, joins the manifest (the call and return sites the image's code must
# have), unless NO_SITES: a synthetic image laid out otherwise.
function(sorvex_program_module)
  cmake_parse_arguments(P "TABLES_ONLY;NO_SITES" "TARGET;NAME;SIZE;ROM;EXPECTED;EXPECTED_FILE" "BANKS;DEPENDS" ${ARGN})
  set(src ${PROJECT_SOURCE_DIR}/generated/${P_NAME})
  if(NOT P_TABLES_ONLY)
    target_sources(${P_TARGET} PRIVATE ${src}/module_v2.cpp)
  endif()
  if(NOT P_ROM)
    target_sources(${P_TARGET} PRIVATE ${src}/dispatch_v2.cpp)
    return()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/translated/${P_TARGET}/${P_NAME})
  set(files ${out}/dispatch_v2.cpp)
  foreach(b ${P_BANKS})
    string(TOLOWER ${b} lb)
    list(APPEND files ${out}/bank${lb}_v2.cpp)
  endforeach()
  string(REPLACE ";" "," bank_list "${P_BANKS}")
  set(rom_dep "")
  if(EXISTS "${P_ROM}" AND NOT IS_DIRECTORY "${P_ROM}")
    set(rom_dep ${P_ROM})
  endif()
  file(MAKE_DIRECTORY ${out})
  set(sites "")
  if(NOT P_NO_SITES AND EXISTS ${src}/${P_NAME}_sites.manifest)
    set(sites ${src}/${P_NAME}_sites.manifest)
  endif()
  add_custom_command(OUTPUT ${files} ${out}/routines_v2.h
    COMMAND ${CMAKE_COMMAND} -DROM=${P_ROM} -DSIZE=${P_SIZE} -DEXPECTED=${P_EXPECTED}
            -DEXPECTED_FILE=${P_EXPECTED_FILE} -DTRANSLATOR=$<TARGET_FILE:translate816>
            -DMANIFEST=${src}/${P_NAME}.manifest -DSITES=${sites} -DOUT_DIR=${out} -DBANKS=${bank_list}
            -DFALLBACK=${src}/dispatch_v2.cpp -P ${PROJECT_SOURCE_DIR}/cmake/TranslateModule.cmake
    DEPENDS translate816 ${rom_dep} ${P_EXPECTED_FILE} ${src}/${P_NAME}.manifest ${sites} ${src}/dispatch_v2.cpp
            ${PROJECT_SOURCE_DIR}/cmake/TranslateModule.cmake ${P_DEPENDS}
    COMMENT "Translating the ${P_NAME} module from ${P_ROM}"
    VERBATIM)
  target_sources(${P_TARGET} PRIVATE ${files})
endfunction()

sorvex_program_module(TARGET sorvex_generated NAME main SIZE 524288 BANKS 00 02 03
                      ROM "${SORVEX_CARTRIDGE}" EXPECTED "${SORVEX_ROM_SHA256}")
sorvex_program_module(TARGET sorvex_generated NAME zephane SIZE 1048576 BANKS 00 03 1E
                      ROM "${SORVEX_SATELLITE_IMAGE}" EXPECTED "${SORVEX_SATELLITE_SHA256}")
