// A cartridge image as the translator reads it: the bytes (a 512-byte copier
// header removed) and the mapping from 24-bit guest addresses to file
// offsets (LoROM or HiROM).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum ImageMap : uint8_t { MAP_LOROM, MAP_HIROM };

struct Image {
  std::vector<uint8_t> bytes;
  ImageMap map;
};

bool image_load(const char* path, ImageMap map, Image* out, std::string* error);
// File offset of a guest ROM byte, or -1 when the address maps no ROM byte.
int64_t image_offset(const Image& image, uint32_t pc24);
bool image_byte(const Image& image, uint32_t pc24, uint8_t* out);
