# Included by tests/CMakeLists.txt: the translator's test program.
set(xlat_out ${CMAKE_BINARY_DIR}/translated)
sorvex_translate(OUT_DIR ${xlat_out}/shape_zephane ROM ${CMAKE_BINARY_DIR}/roms/shape_zephane.sfc
                 MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/translate/shape_zephane.manifest BANKS 00 03 1E
                 DEPENDS rom_shape_zephane OUTPUTS xlat_zephane_sources)
sorvex_translate(OUT_DIR ${xlat_out}/shape_main ROM ${CMAKE_BINARY_DIR}/roms/shape_main.sfc
                 MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/translate/shape_main.manifest BANKS 00 02 04 05
                 DEPENDS rom_shape_main OUTPUTS xlat_main_sources)

file(GLOB xlat_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/translate/*.cpp)
# The translator's opcode table tells the random test what it must cover.
add_executable(sorvex_translate_tests ${xlat_test_sources} ${xlat_zephane_sources} ${xlat_main_sources}
               ${PROJECT_SOURCE_DIR}/tools/translate816/decode.cpp ${PROJECT_SOURCE_DIR}/tools/translate816/image.cpp
               ${PROJECT_SOURCE_DIR}/tests/common/no_session_display.cpp)
target_include_directories(sorvex_translate_tests PRIVATE ${xlat_out})
target_compile_options(sorvex_translate_tests PRIVATE ${SORVEX_WARNINGS})
target_link_libraries(sorvex_translate_tests PRIVATE sorvex_generated sorvex_runtime sorvex_snes GTest::gtest_main)
# The game layer it links in prepares content against a cartridge identity,
# which each program supplies: these tests take the test cartridge's.
target_sources(sorvex_translate_tests PRIVATE ${program_identity})
# The linker wraps only calls it sees: the plain libraries (never the
# whole-program twins) keep every bus call a call.
target_link_options(sorvex_translate_tests PRIVATE
    -Wl,--wrap=_Z9cpu_read8P8CpuStateht -Wl,--wrap=_Z10cpu_read16P8CpuStateht
    -Wl,--wrap=_Z10cpu_write8P8CpuStatehth -Wl,--wrap=_Z11cpu_write16P8CpuStatehtt
    -Wl,--wrap=_Z13WatchdogCheckv -Wl,--wrap=_Z41interp_bridge_lle_master_deadline_reachedP8CpuState
    -Wl,--wrap=_Z16cpu_dbg_funcnamePKc)
target_compile_definitions(sorvex_translate_tests PRIVATE SORVEX_TEST_ROM_DIR="${CMAKE_BINARY_DIR}/roms"
                           SORVEX_TRANSLATOR="$<TARGET_FILE:translate816>"
                           SORVEX_TRANSLATE_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/translate"
                           SORVEX_RANDOM_GENERATOR="$<TARGET_FILE:gen_random816>"
                           SORVEX_CXX="${CMAKE_CXX_COMPILER}" SORVEX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                           SORVEX_BUILD_DIR="${CMAKE_BINARY_DIR}" SORVEX_CMAKE="${CMAKE_COMMAND}")
# The random routines of a run are compiled and loaded at test time: they
# call the runtime in this program.
set_target_properties(sorvex_translate_tests PROPERTIES ENABLE_EXPORTS ON)
target_link_libraries(sorvex_translate_tests PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(sorvex_translate_tests translate816 gen_random816 test_roms)
gtest_discover_tests(sorvex_translate_tests DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS translate ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1" TIMEOUT 300)

# Randomised routines: made by our generator. The test draws its own sets
# at run time; this fixed one is the translation benchmark's.
add_executable(gen_random816 ${CMAKE_CURRENT_SOURCE_DIR}/translate/gen/gen_random816.cpp)
target_compile_options(gen_random816 PRIVATE ${SORVEX_WARNINGS})
set(random_rom ${CMAKE_BINARY_DIR}/roms/random_blocks.sfc)
set(random_manifest ${xlat_out}/random_blocks.manifest)
add_custom_command(OUTPUT ${random_rom} ${random_manifest}
  COMMAND $<TARGET_FILE:gen_random816> 20261219 480 ${random_rom} ${random_manifest}
  DEPENDS gen_random816
  COMMENT "Generating random 65816 routines"
  VERBATIM)
add_custom_target(random_blocks DEPENDS ${random_rom} ${random_manifest})
sorvex_translate(OUT_DIR ${xlat_out}/random_blocks ROM ${random_rom} MANIFEST ${random_manifest} BANKS 01 02 03 04
                 DEPENDS random_blocks OUTPUTS xlat_random_sources)
# A library of their own, so that the translation benchmark runs the same code.
# Its header is generated too: a named target lets the benchmark's sources
# wait for it (Ninja orders a linked library's link, not its generated files).
add_custom_target(xlat_random DEPENDS ${xlat_random_sources})
add_library(sorvex_translated_random STATIC ${xlat_random_sources})
# It keeps the optimisation of the code it is measured against.
get_target_property(random_options sorvex_translated_random COMPILE_OPTIONS)
list(FILTER random_options EXCLUDE REGEX ":-O1>$")
set_property(TARGET sorvex_translated_random PROPERTY COMPILE_OPTIONS "${random_options}")
target_include_directories(sorvex_translated_random PUBLIC ${xlat_out})
target_link_libraries(sorvex_translated_random PUBLIC sorvex_generated)
# More routine sets, and more states each, in the slow run.
add_test(NAME TranslateSlow.RandomBlocks COMMAND sorvex_translate_tests --gtest_filter=RandomBlocks.*)
set_tests_properties(TranslateSlow.RandomBlocks PROPERTIES LABELS "translate;slow" ENVIRONMENT "SORVEX_SLOW_TESTS=1"
                     TIMEOUT 1800)
