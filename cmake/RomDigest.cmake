# cmake -DROM=<image> -DOUT=<file.cpp> -DTEMPLATE=<rom_identity.cpp.in> -P RomDigest.cmake
# Writes the identity source of a program that accepts exactly that image.
file(SHA256 ${ROM} ROM_SHA256)
file(SHA1 ${ROM} ROM_SHA1)
configure_file(${TEMPLATE} ${OUT} @ONLY)
