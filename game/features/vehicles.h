// Vehicle packs: the three community packs' manifests and patches
// ("assets/vehicle-packs/viz-p%u.ini" and ".ips"), the pack images they give
// over the stock ROM, the roster of vehicle identities, the four 4 MiB cohort
// images built from the satellite image with each pack's rule profile, and
// the answers the course library, records and versus code ask about
// vehicles (identity, ghost source, icons, handling tables). The swapping of
// cohorts while the game runs belongs to the vehicle runtime.
#pragma once
#include <cstddef>
#include <cstdint>

struct SorvexRuleProfile;

constexpr size_t kVehiclePackImageSize = 529952;
constexpr size_t kVehicleCohortImageSize = 0x400000;
constexpr uint32_t kVehicleIdentityCount = 12;
constexpr uint32_t kVehicleNone = 99;

struct SorvexVehicleRow {
  const char* slug;
  const char* name;
  uint8_t image;  // 0 = stock ROM, 1-3 = pack P1-P3
  uint8_t slot;
};
extern const SorvexVehicleRow sorvex_vehicles[kVehicleIdentityCount];
// Cohort image c, slot s -> identity.
extern const uint8_t sorvex_vehicle_cohort[4][4];

// Checks the manifests, builds the pack images and the roster from the
// current rule profile; true without work when it names no pack and no
// rebalanced vehicle.
bool SorvexVehiclesLoad(const uint8_t* stock, size_t size, char* msg, size_t msg_size);
// Builds the cohort images from the caller's satellite image and replaces
// it by cohort 0; with an empty roster only the rule preparation runs.
bool SorvexVehiclesPrepare(uint8_t** image, size_t* size, char* msg, size_t msg_size);
// The current profile names a community pack or a rebalanced vehicle.
bool SorvexVehiclesActive();
// The last SorvexVehiclesLoad failed because a pack's manifest is missing.
bool SorvexVehiclesManifestMissing();
uint32_t SorvexVehicleCount();
// The selected identity ($7F:4DFF) when available, else 0.
uint32_t SorvexVehicleSelected();
// Slug of the selected identity: null with an empty roster, "cobalt-wren"
// when it is unavailable.
const char* SorvexVehicleIdentity();
// Slug / display name of a roster row; past the end null / "ALL CARS".
const char* SorvexVehicleRecordIdentity(uint32_t row);
const char* SorvexVehicleRecordName(uint32_t row);
// The ghost source ($7F:4CEC), at most the roster count (meaning all).
uint32_t SorvexVehicleGhostSource();
// Steps the ghost source; 1 when it wrapped.
int SorvexVehicleGhostCycle(bool backwards);
// The 16x16 icon of a roster row as 0xAARRGGBB pixels, row by row.
bool SorvexVehicleRecordIcon(uint32_t row, uint32_t pixels[256]);
// One byte of the selected cohort's handling tables.
uint8_t SorvexVehicleAcceleration(uint32_t slot, uint32_t step);
uint8_t SorvexVehicleTurn(uint32_t step);
// A 4 MiB versus image of pack 1-3 with its base-game rule rows, owned by
// the caller (free), or null with the message.
uint8_t* SorvexVehicleVersusImage(const uint8_t* stock, size_t size, uint32_t pack, char* msg, size_t msg_size);
// True when any file of the three vehicle packs (manifest or patch) is in
// assets/vehicle-packs/: without one, versus runs on the cartridge's own
// machines; with one, a pack that does not build is an error.
bool SorvexVehiclePacksInstalled();

// ---- Within the feature layer --------------------------------------------
// The vehicle runtime's selection: cohort image, rival identity and its slot
// (99 = none). Set by the runtime when it loads a cohort.
void SorvexVehiclesSetSelection(uint32_t image, uint32_t rival, uint32_t rival_slot);
// Cohort image c (null when not built) and its rule profile.
uint8_t* SorvexVehicleCohortImage(uint32_t c);
const SorvexRuleProfile* SorvexVehicleCohortSettings(uint32_t c);
// The roster and the images as the vehicle runtime reads them: identity at
// roster index k, availability (base vehicles, or their pack is on), pack n
// on, the source image of an identity (0 stock, n pack Pn, P2/P3 for a
// rebalanced base vehicle), image bytes (0 = the stock copy; null when not
// loaded), and the loaded selection.
uint32_t SorvexVehicleRosterId(uint32_t k);
bool SorvexVehicleAvailable(uint32_t id);
bool SorvexVehiclePackOn(uint32_t n);
uint32_t SorvexVehicleSourceImage(uint32_t id);
const uint8_t* SorvexVehicleArt(uint32_t image);
void SorvexVehiclesSelection(uint32_t* image, uint32_t* rival, uint32_t* rival_slot);
// A 16-byte name entry: the display name centred in 15 spaces, "." as "_".
void sorvex_vehicle_write_name(uint8_t* entry, const char* name);
