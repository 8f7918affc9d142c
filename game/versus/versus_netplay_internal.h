// What the versus layer's netplay units share among themselves and show
// their tests: the build identity, the compatibility identity of the
// running match, the digest extra, the processor bits of the caps, the
// resume flag and the online Mods table (versus_netplay_mods.cpp).
#pragma once
#include <cstdint>

struct HalcynLauncherCModProvider;

// The 64 hexadecimal digits every peer of this build shares.
const char* SorvexNetplayBuildIdentity();
// "...;startup=pending" until the peers' profiles settle, then
// "...;startup=%u:%08x"; empty before the first start.
const char* SorvexNetplayIdentity();
uint32_t SorvexNetplayDigestExtra();
uint32_t SorvexNetplayCpuFeatures();
bool SorvexNetplayExitReady();
void SorvexNetplaySetResume(bool on);
// The resume flag, cleared by the reading.
bool SorvexNetplayTakeResume();

// Test seam: the launcher set-up takes this table as the adapter's (the
// game's copy with its own slots then serves the launcher and the scripted
// lobby); null forgets it, and the next launcher set-up runs again.
struct HalcynLauncherCNetplayCallbacks;
void SorvexNetplayUseTableForTest(const HalcynLauncherCNetplayCallbacks* table);

// The online wrapper of a Mods provider (the wrapper itself comes back
// unchanged) and the mode the launcher's netplay pages switch.
const HalcynLauncherCModProvider* SorvexNetplayMods(const HalcynLauncherCModProvider* provider);
void SorvexNetplayModsMode(int on);
