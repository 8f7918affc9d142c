// The memory card image: block 0 holds the header frame, fifteen directory
// frames marking every block free, twenty broken-sector frames listing none
// and a copy of the header in its last frame; each data frame ends in the
// XOR of its first 127 bytes. The data blocks are erased (0xFF).
#include "launcher/memcard.h"
#include "platform/files.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFrame = 128;

void seal_frame(uint8_t* frame) {
  uint8_t x = 0;
  for (int i = 0; i < kFrame - 1; i++) x ^= frame[i];
  frame[kFrame - 1] = x;
}

void format_image(uint8_t* image) {
  memset(image, 0xFF, kMemcardImageSize);
  memset(image, 0, 64 * kFrame);
  image[0] = 'M';
  image[1] = 'C';
  seal_frame(image);
  for (int f = 1; f <= 15; f++) {  // directory: every block free, no next block
    uint8_t* frame = image + f * kFrame;
    frame[0] = 0xA0;
    frame[8] = frame[9] = 0xFF;
    seal_frame(frame);
  }
  for (int f = 16; f <= 35; f++) {  // broken-sector list: none
    uint8_t* frame = image + f * kFrame;
    memset(frame, 0xFF, 4);
    frame[8] = frame[9] = 0xFF;
    seal_frame(frame);
  }
  memcpy(image + 63 * kFrame, image, kFrame);
}

}  // namespace

int halcynui_memcard_format_file(const char* path) {
  if (!path || !*path) return -1;
  uint8_t* image = static_cast<uint8_t*>(malloc(kMemcardImageSize));
  if (!image) return -1;
  format_image(image);
  char why[4400];
  const int result = platform_file_write_atomic(path, image, kMemcardImageSize, why, sizeof why) == 0 ? 0 : -1;
  if (result != 0) fprintf(stderr, "[memcard] %s\n", why);
  free(image);
  return result;
}
