# add_test_rom(NAME <name> SOURCE <file.s> [BOARD lorom|hirom|sa1|sdd1] [SIZE <bytes>] [COPIER])
#
# Assembles a synthetic cartridge with ca65/ld65 (65816 mode) into
# ${CMAKE_BINARY_DIR}/roms/<name>.sfc of exactly SIZE bytes (default 512 KiB),
# plus 512 bytes of copier header in front when COPIER is given.
# LoROM: the first 32 KiB of the file are bank $00 $8000-$FFFF. The SA-1 and
# S-DD1 boards lay out their first bank the same way (their chip bytes are the
# source's SNES_HEADER arguments).
# HiROM: the first 64 KiB of the file are bank $C0 $0000-$FFFF (mirrored at $00:8000).
# Segments: CODE, RODATA (optional) and HEADER ($FFC0) / VECTORS ($FFE0) in the
# first bank at $8000-$FFFF on both boards, so the reset vector reaches the
# code through bank $00; HiROM's lower half of the first bank ($0000-$7FFF)
# takes the optional LOWROM segment; FILL (optional) the rest of the image.
find_program(SORVEX_CA65 ca65)
find_program(SORVEX_LD65 ld65)
set_property(GLOBAL PROPERTY SORVEX_TEST_ROMS "")

function(add_test_rom)
  cmake_parse_arguments(R "COPIER" "NAME;SOURCE;BOARD;SIZE" "" ${ARGN})
  if(NOT SORVEX_CA65 OR NOT SORVEX_LD65)
    message(FATAL_ERROR "ca65/ld65 not found: install the cc65 package (scripts/setup does)")
  endif()
  if(NOT R_BOARD)
    set(R_BOARD lorom)
  endif()
  if(NOT R_SIZE)
    set(R_SIZE 524288)
  endif()
  set(low_area "")
  set(low_segment "")
  if(R_BOARD STREQUAL "lorom" OR R_BOARD STREQUAL "sa1" OR R_BOARD STREQUAL "sdd1")
    set(first_size 0x8000)
  elseif(R_BOARD STREQUAL "hirom")
    set(first_size 0x10000)
    set(low_area "  LOW: start = $0000, size = $8000, fill = yes, fillval = $00;\n")
    set(low_segment "  LOWROM:  load = LOW, type = ro, optional = yes;\n")
  else()
    message(FATAL_ERROR "add_test_rom: unknown board ${R_BOARD}")
  endif()
  math(EXPR rest_size "${R_SIZE} - ${first_size}")
  set(dir ${CMAKE_BINARY_DIR}/roms)
  set(cfg ${dir}/${R_NAME}.cfg)
  set(obj ${dir}/${R_NAME}.o)
  set(bin ${dir}/${R_NAME}.bin)
  set(out ${dir}/${R_NAME}.sfc)
  file(MAKE_DIRECTORY ${dir})
  set(copier_area "")
  set(total ${R_SIZE})
  if(R_COPIER)
    set(copier_area "  COPIER: start = $0000, size = $200, fill = yes, fillval = $00;\n")
    math(EXPR total "${R_SIZE} + 512")
  endif()
  file(WRITE ${cfg}.in
"MEMORY {
${copier_area}${low_area}  ROM0: start = $8000, size = $8000, fill = yes, fillval = $00;
  REST: start = $0000, size = ${rest_size}, fill = yes, fillval = $00;
}
SEGMENTS {
  CODE:    load = ROM0, type = ro;
  RODATA:  load = ROM0, type = ro, optional = yes;
  HEADER:  load = ROM0, type = ro, start = $FFC0;
  VECTORS: load = ROM0, type = ro, start = $FFE0;
${low_segment}  FILL:    load = REST, type = ro, optional = yes;
}
")
  configure_file(${cfg}.in ${cfg} COPYONLY)
  get_filename_component(src ${R_SOURCE} ABSOLUTE)
  get_filename_component(srcdir ${src} DIRECTORY)
  # Ninja ignores IMPLICIT_DEPENDS: depend on every include-able file beside
  # the source so that an edited header.inc (or an included image) rebuilds.
  file(GLOB includes CONFIGURE_DEPENDS ${srcdir}/*.inc ${srcdir}/*.s)
  add_custom_command(OUTPUT ${out}
    COMMAND ${SORVEX_CA65} --cpu 65816 -I ${srcdir} -o ${obj} ${src}
    COMMAND ${SORVEX_LD65} -C ${cfg} -o ${bin} ${obj}
    COMMAND ${CMAKE_COMMAND} -DIN=${bin} -DOUT=${out} -DSIZE=${total}
            -P ${PROJECT_SOURCE_DIR}/cmake/FinishRom.cmake
    DEPENDS ${src} ${includes} ${cfg} ${PROJECT_SOURCE_DIR}/cmake/FinishRom.cmake
    COMMENT "Assembling test cartridge ${R_NAME}"
    VERBATIM)
  add_custom_target(rom_${R_NAME} DEPENDS ${out})
  set_property(GLOBAL APPEND PROPERTY SORVEX_TEST_ROMS rom_${R_NAME})
endfunction()

# add_banked_rom(NAME <name> SOURCE <file.s> [SIZE <bytes>])
#
# A LoROM cartridge whose source places code in any bank: segment BANKnn
# (nn = 00 .. last bank, hexadecimal) fills bank $nn:8000-$FFFF; the source
# starts each with `.org $8000` and pads up to fixed addresses. HEADER and
# VECTORS sit at $00:FFC0 and $00:FFE0 as in add_test_rom.
function(add_banked_rom)
  cmake_parse_arguments(R "" "NAME;SOURCE;SIZE" "" ${ARGN})
  if(NOT SORVEX_CA65 OR NOT SORVEX_LD65)
    message(FATAL_ERROR "ca65/ld65 not found: install the cc65 package (scripts/setup does)")
  endif()
  if(NOT R_SIZE)
    set(R_SIZE 524288)
  endif()
  math(EXPR last "${R_SIZE} / 32768 - 1")
  set(memory "")
  set(segments "")
  foreach(b RANGE 0 ${last})
    math(EXPR hex "${b}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${hex}" 2 -1 digits)
    string(TOUPPER "${digits}" digits)
    string(LENGTH "${digits}" len)
    if(len EQUAL 1)
      set(digits "0${digits}")
    endif()
    string(APPEND memory "  B${digits}: start = $8000, size = $8000, fill = yes, fillval = $00;\n")
    string(APPEND segments "  BANK${digits}: load = B${digits}, type = ro, optional = yes;\n")
    if(b EQUAL 0)
      string(APPEND segments "  HEADER:  load = B00, type = ro, start = $FFC0;\n  VECTORS: load = B00, type = ro, start = $FFE0;\n")
    endif()
  endforeach()
  set(dir ${CMAKE_BINARY_DIR}/roms)
  file(MAKE_DIRECTORY ${dir})
  set(cfg ${dir}/${R_NAME}.cfg)
  file(WRITE ${cfg}.in "MEMORY {\n${memory}}\nSEGMENTS {\n${segments}}\n")
  configure_file(${cfg}.in ${cfg} COPYONLY)
  get_filename_component(src ${R_SOURCE} ABSOLUTE)
  get_filename_component(srcdir ${src} DIRECTORY)
  file(GLOB includes CONFIGURE_DEPENDS ${srcdir}/*.inc ${srcdir}/../*.inc)
  set(out ${dir}/${R_NAME}.sfc)
  add_custom_command(OUTPUT ${out}
    COMMAND ${SORVEX_CA65} --cpu 65816 -I ${srcdir} -I ${srcdir}/.. -o ${dir}/${R_NAME}.o ${src}
    COMMAND ${SORVEX_LD65} -C ${cfg} -o ${dir}/${R_NAME}.bin ${dir}/${R_NAME}.o
    COMMAND ${CMAKE_COMMAND} -DIN=${dir}/${R_NAME}.bin -DOUT=${out} -DSIZE=${R_SIZE}
            -P ${PROJECT_SOURCE_DIR}/cmake/FinishRom.cmake
    DEPENDS ${src} ${includes} ${cfg} ${PROJECT_SOURCE_DIR}/cmake/FinishRom.cmake
    COMMENT "Assembling banked test cartridge ${R_NAME}"
    VERBATIM)
  add_custom_target(rom_${R_NAME} DEPENDS ${out})
  set_property(GLOBAL APPEND PROPERTY SORVEX_TEST_ROMS rom_${R_NAME})
endfunction()
