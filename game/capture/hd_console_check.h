// The HD-against-console self-test of a Mode 7 race view (the Mode 7 test
// build runs it): see hd_console_check.cpp.
#pragma once
#include <cstdint>

// Once every 90 calls while SORVEX_TEST_HD_CONSOLE is set and the main
// renderer holds a race view whose every line is a Mode 7 camera line.
void SorvexHdConsoleCheck();
// Of the source pixels of a picture enlarged from source_width x
// source_height to width x height, how many cover more than one colour there
// (a plain enlargement: none); *blocks = the source pixel count.
uint32_t SorvexHdMixedBlocks(const uint32_t* pixels, uint32_t width, uint32_t height, uint32_t stride,
                             uint32_t source_width, uint32_t source_height, uint32_t* blocks);
