# Identity values of the supported cartridge and of this build, as cache values
# so that tests can configure the digests of their synthetic images.
set(SORVEX_ROM_SHA256 "bf16c3c867c58e2ab061c70de9295b6930d63f29f81cc986f5ecae03e0ad18d2"
    CACHE STRING "SHA-256 of the supported 524,288-byte cartridge image")
set(SORVEX_ROM_SHA1 "" CACHE STRING "SHA-1 of the supported cartridge image (unset: the SHA-256 decides)")
set(SORVEX_ROM_CRC32 "" CACHE STRING "CRC-32 of the supported cartridge image (unset: the SHA-256 decides)")
set(SORVEX_SATELLITE_SHA256 "" CACHE STRING "SHA-256 of the satellite-edition image (unset: not known)")
set(SORVEX_MSU1_PATCH_SHA256 "" CACHE STRING "SHA-256 of the supported legacy MSU-1 patch (unset: none is accepted)")
set(SORVEX_PROGRAM_DIGEST "" CACHE STRING "Program digest of this build (unset: not known)")
set(SORVEX_BUILD_DIGEST "" CACHE STRING "Build digest of this build (unset: not known)")
# Source descriptions of this build (the capture's session file names them).
execute_process(COMMAND git describe --always --dirty --abbrev=12 WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE sorvex_git_describe OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
execute_process(COMMAND git rev-parse --short=12 HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE sorvex_git_commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT sorvex_git_describe)
  set(sorvex_git_describe "unknown")
endif()
set(SORVEX_VERSION "0.1.0" CACHE STRING "Version text of this build")
set(SORVEX_REVISION "${sorvex_git_describe}" CACHE STRING "Source revision description of the program")
set(SORVEX_FRAMEWORK_REVISION "${sorvex_git_describe}" CACHE STRING "Source revision description of the framework")
set(SORVEX_UI_REVISION "${sorvex_git_commit}" CACHE STRING "Abbreviated commit of the launcher library")
# Online peers compare this: one value per build, from its version and revision texts.
string(SHA256 sorvex_build_identity_default "${SORVEX_VERSION};${SORVEX_REVISION}")
set(SORVEX_BUILD_IDENTITY "${sorvex_build_identity_default}"
    CACHE STRING "Build identity (64 hexadecimal digits) online peers of this build share")
configure_file(${PROJECT_SOURCE_DIR}/cmake/sorvex_identity.h.in
               ${CMAKE_BINARY_DIR}/generated/sorvex_identity.h @ONLY)
add_library(sorvex_identity INTERFACE)
target_include_directories(sorvex_identity INTERFACE ${CMAKE_BINARY_DIR}/generated)
