# The fixture's folder libraries, made as the project's are: one static
# library per folder, its sources by glob.
function(sorvex_library folder)
  string(REPLACE "/" "_" name "${folder}")
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  add_library(sorvex_${name} STATIC ${srcs})
  target_include_directories(sorvex_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # a link made inside the helper, for the one library that shows it
  if(name STREQUAL "shell_infn")
    target_link_libraries(sorvex_${name} PRIVATE sorvex_low)
  endif()
endfunction()
