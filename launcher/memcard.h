// A freshly formatted PlayStation memory card image (128 KiB: a header and
// directory block, fifteen free data blocks), written for the model's
// "new memory card" action on consoles whose profile has memory cards.
#pragma once

constexpr int kMemcardImageSize = 131072;

// Writes the image to `path`, overwriting a file there: 0 when the whole
// image was written, flushed and closed; -1 for a null or empty path, no
// memory, a file that cannot be created or a failed write, flush or close.
int halcynui_memcard_format_file(const char* path);
