// The launcher's own patch appliers: IPS, IPS32 and BPS on memory buffers,
// for the ROM patch picked on the Mods page and the MSU-1 patch offer. The
// content packs' applier (content/import/patch.h) has other rules and stays
// apart. Results are malloc'd buffers the caller frees; on any failure
// nothing is stored and nothing stays allocated. Every applier takes the
// largest output its caller accepts, so a patch cannot make it allocate more
// than that.
#pragma once
#include <cstddef>
#include <cstdint>

// Formats of ips_detect_format.
enum { kPatchUnknown = 0, kPatchIps = 1, kPatchIps32 = 2, kPatchBps = 3 };

int ips_detect_format(const uint8_t* data, size_t size);

// "PATCH" (3-byte offsets, ends at "EOF") or "IPS32" (4-byte offsets, ends
// at "EEOF"); the image grows as far as the records reach and never shrinks.
int ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
              size_t* out_size, size_t max_out);
// "BPS1" with its source, target and patch CRC-32 checks.
int bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
              size_t* out_size, size_t max_out);
// By the magic: BPS to bps_apply, anything else to ips_apply.
int rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
                    size_t* out_size, size_t max_out);
