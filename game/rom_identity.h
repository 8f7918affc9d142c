// The one cartridge image the program accepts. Each program links its own
// definition of the expected digests (the shipped program the build's values;
// the test build those of its synthetic cartridge), so no setting or file can
// widen what is accepted.
#pragma once
#include <cstddef>
#include <cstdint>

extern const char kSorvexRomSha256Hex[];  // 64 hex digits
extern const char kSorvexRomSha1Hex[];    // 40 hex digits, or "" while not known

constexpr size_t kSorvexRomSize = 0x80000;
constexpr char kSorvexRomName[] = "Sorvex (USA)";  // as refusals and the launcher name it

// The expected SHA-256 as bytes.
const uint8_t* SorvexRomExpectedSha256();
// The expected SHA-1 as bytes, or null while the build has none.
const uint8_t* SorvexRomExpectedSha1();
// True when the image is exactly the supported cartridge.
bool SorvexRomVerified(const uint8_t* image, size_t size);
