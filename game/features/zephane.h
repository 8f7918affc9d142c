// The satellite edition ("BS Zephane"): builds its 1 MiB image from the
// verified stock ROM and a "BSZEPH1" patch payload (a file, else the one the
// build embedded), makes its program module active and nests its save root.
// The rest of the feature layer asks SorvexZephaneActive which edition runs.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kZephaneImageSize = 0x100000;
constexpr size_t kZephanePatchFileMax = 0x200000;

// Replaces *image (a malloc'd stock ROM) by the satellite image when enable
// is set; true when the caller may go on (also when nothing was asked).
bool SorvexZephanePrepare(uint8_t** image, size_t* size, bool enable, const char* patch_path);
bool SorvexZephaneActive();
const char* SorvexZephaneError();
bool SorvexZephaneSelectSaveRoot();
// Builds and checks the target image: a new malloc'd 1 MiB image, or null.
uint8_t* zephane_apply(const uint8_t* payload, size_t payload_size, const uint8_t* stock, size_t stock_size);

// The payload the build embedded (size 0 when the build had none).
extern const uint8_t sorvex_zephane_payload[];
extern const size_t sorvex_zephane_payload_size;

// Test seam: the target digest and the embedded payload in place of the
// build's (null target: the build's again).
void SorvexZephaneSetTestIdentity(const uint8_t* target_sha256, const uint8_t* payload, size_t payload_size);
