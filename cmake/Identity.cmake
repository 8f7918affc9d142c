# Identity values of the supported cartridge and of this build, as cache values
# so that tests can configure the digests of their synthetic images.
set(SORVEX_ROM_SHA256 "bf16c3c867c58e2ab061c70de9295b6930d63f29f81cc986f5ecae03e0ad18d2"
    CACHE STRING "SHA-256 of the supported 524,288-byte cartridge image")
set(SORVEX_ROM_SHA1 "" CACHE STRING "SHA-1 of the supported cartridge image (unset: the SHA-256 decides)")
set(SORVEX_ROM_CRC32 "" CACHE STRING "CRC-32 of the supported cartridge image (unset: the SHA-256 decides)")
set(SORVEX_SATELLITE_SHA256 "" CACHE STRING "SHA-256 of the satellite-edition image (unset: not known)")
set(SORVEX_PROGRAM_DIGEST "" CACHE STRING "Program digest of this build (unset: not known)")
set(SORVEX_BUILD_DIGEST "" CACHE STRING "Build digest of this build (unset: not known)")
configure_file(${PROJECT_SOURCE_DIR}/cmake/sorvex_identity.h.in
               ${CMAKE_BINARY_DIR}/generated/sorvex_identity.h @ONLY)
add_library(sorvex_identity INTERFACE)
target_include_directories(sorvex_identity INTERFACE ${CMAKE_BINARY_DIR}/generated)
