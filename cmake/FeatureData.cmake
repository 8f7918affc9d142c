# Data the game feature layer embeds when the build is given it: the
# satellite edition's patch payload, the rule patch rows and the exhaust
# offsets of the exhaust-placement rule. None is part
# of the source tree. Each input is checked by sorvex_feature_data_check; a
# refused one is one line on stderr naming the file, and the build goes on
# without it (the satellite edition never activates; no rule is applied;
# exhaust placement stays off).
set(SORVEX_ZEPHANE_PAYLOAD "" CACHE FILEPATH "The satellite edition's \"BSZEPH1\" patch payload (791,073 bytes)")
set(SORVEX_RULE_PATCHES "" CACHE FILEPATH "The rule patch rows (\"SVRULE1\" rule data file)")
set(SORVEX_EXHAUST_POSITIONS "" CACHE FILEPATH "The exhaust offsets (1,248 bytes, u16 per profile, vehicle, frame, sprite)")

add_executable(sorvex_feature_data_check ${PROJECT_SOURCE_DIR}/cmake/feature_data_check.cpp
               ${PROJECT_SOURCE_DIR}/game/features/rule_table.cpp)
target_include_directories(sorvex_feature_data_check PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(sorvex_feature_data_check PRIVATE ${SORVEX_WARNINGS})
set_target_properties(sorvex_feature_data_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools-host)

function(sorvex_feature_data kind input out)
  set(dep "")
  if(input AND EXISTS "${input}" AND NOT IS_DIRECTORY "${input}")
    set(dep ${input})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND sorvex_feature_data_check ${kind} "${input}" ${out} "${SORVEX_ROM_SHA256}" "${SORVEX_SATELLITE_SHA256}"
    DEPENDS sorvex_feature_data_check ${dep}
    COMMENT "Checking the ${kind} input"
    VERBATIM)
  target_sources(sorvex_game PRIVATE ${out})
endfunction()
sorvex_feature_data(payload "${SORVEX_ZEPHANE_PAYLOAD}" ${CMAKE_BINARY_DIR}/generated/zephane_payload.cpp)
sorvex_feature_data(rules "${SORVEX_RULE_PATCHES}" ${CMAKE_BINARY_DIR}/generated/rule_data.cpp)
sorvex_feature_data(exhaust "${SORVEX_EXHAUST_POSITIONS}" ${CMAKE_BINARY_DIR}/generated/exhaust_data.cpp)
