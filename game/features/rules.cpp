// Rule profiles (see rules.h): the current profile, its companion options,
// the rules table and the gameplay signature.
#include "game/features/rules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/pack_loader.h"
#include "game/features/rule_hooks.h"
#include "game/features/rule_patches.h"

// The position of a row is its bit number in SorvexRuleProfile::rules, which is saved, and its id
// is what SORVEX_RULES names. Rows must therefore not be reordered or removed; retired ones stay
// to hold their place.
const SorvexRuleRow sorvex_rules[kSorvexRuleCount] = {
    {"viz-tuning", "VIZ vehicle tuning",
     "Apply a VIZ handling and CPU balance profile on any course. P1/P2/P3 replace the original four vehicles' stat "
     "tables. Extra BS vehicles keep their stat tables; shared physics changes apply to the roster."},
    {"viz-boost", "VIZ energy boost",
     "Use replenishing boosts that consume energy after the first lap. Choose the P1, P2 or P3 energy and duration "
     "profile. Works on any course, including with BS vehicles."},
    {"viz-exhaust", "VIZ exhaust placement",
     "Apply the author's P1/P2/P3 exhaust placement profile to the original four vehicle slots. Cosmetic; "
     "independent of handling and tracks."},
    {"viz-animation", "Cobalt Wren / Saffron Hare animation fix",
     "Apply the author's vehicle animation table correction."},
    {"viz-dash", "Dash plate facing fix", "Use facing angle for dash plate alignment, and preserve airborne momentum."},
    {"viz-spin", "Dynamic collision spin",
     "Scale direct-collision spin by the speed difference between the two vehicles."},
    {"viz-bounce", "Softer lateral bounce", "Use the author's smaller, constant lateral collision bounce."},
    {"viz-cpu-spin", "Stronger CPU lateral spin",
     "Make CPU vehicles rotate farther, opposite to the player, after lateral collisions."},
    {"viz-rotation", "Lateral collision direction fix", "Turn away from the other vehicle after a lateral collision."},
    {"viz-legend", "Legend difficulty",
     "Enabled by default. Add Legend above Master, with revised CPU speeds, acceleration and starting lives. Its CPU "
     "difficulty tables take precedence over VIZ vehicle tuning."},
    {"viz-dmag", "VIZ grip magnets",
     "Courses declaring VIZ grip magnets receive their required behavior automatically: down-pull adds grip; the "
     "MAGNET tile property controls damage. Other courses keep their original magnet behavior."},
    {"viz-laps", "Require finish-line checkpoints",
     "Prevent gaining or undoing a lap by crossing the finish line from a distant checkpoint."},
    {"viz-prism", "Prism Lane course rules",
     "Combine VIZ Mirage and Prism Gravity: falling from the road and stronger gravity on VIZ Prism Lane. Has no "
     "effect on other courses."},
    {"viz-red-bumper", "Red bumper fix", "Apply the author's red bumper branch correction."},
    {"viz-hitbox", "Refined collision hitboxes",
     "Slightly reduce lateral and direct collision thresholds for closer racing."},
    {"viz-up-magnet", "Reverse magnets",
     "Courses declaring VIZ up magnets receive their required lift behavior automatically. Other courses keep their "
     "original magnet behavior."},
    {"viz-fog", "Retired texture filter", "Reserved identity for older configurations; ignored."},
    {"viz-msu", "VIZ MSU music adapter",
     "Optional VIZ/SVEdit music mapping. Select your own music folder under Sound. Missing tracks fall back to the "
     "original soundtrack. No music is included."},
    {"viz-credits", "VIZ ending credits", "Retired console ending patch; reserved identity for older configurations."},
};

namespace {

// Starts as zero, which means no rules, no satellite options and no notice given. In notice_given,
// bit 0 stands for the missing rule data and bit 1 for the missing exhaust positions.
struct RulesState {
  SorvexRuleProfile settings;
  uint8_t cars;
  uint8_t tracks;
  uint8_t notice_given;
  char error[192];
  uint8_t signature[32];
};
RulesState s_rules;

// Base 0 accepts decimal, 0x hex and leading-zero octal, so "0x10" is 16 and "010" is 8; text that
// is no number gives 0. The optional given flag tells a variable set to 0 from one that is not
// set.
uint32_t env_number(const char* name, bool* given) {
  const char* v = getenv(name);
  if (given) *given = v != nullptr;
  return v ? static_cast<uint32_t>(strtoul(v, nullptr, 0)) : 0;
}

// Works on a copy because strtok_r writes into its text; a list over 1023 characters is cut. Ids
// must match exactly, blanks included, and unknown ones are ignored: "viz-boost,viz-dash" gives
// 0x12, but with a blank after the comma only bit 1 is set.
uint32_t rule_bits_from_ids(const char* list) {
  char text[1024];
  snprintf(text, sizeof text, "%s", list);
  uint32_t bits = 0;
  for (char *save = nullptr, *id = strtok_r(text, ",", &save); id; id = strtok_r(nullptr, ",", &save)) {
    // Sets bits 0-16. Bit 17 (viz-msu) needs its own id beside "all", and the bits outside
    // kSorvexRuleMask are dropped later in SorvexGameplayRulesKept.
    if (strcmp(id, "all") == 0) bits |= 0x1FFFF;
    for (uint32_t i = 0; i < kSorvexRuleCount; i++)
      if (strcmp(id, sorvex_rules[i].id) == 0) bits |= 1u << i;
  }
  return bits;
}

}  // namespace

uint32_t SorvexGameplayRulesKept(uint32_t bits) {
  bits &= kSorvexRuleMask;
  // A profile without defined rules returns before the data is looked for, so it causes no notice.
  if (!bits) return bits;
  if (!SorvexRuleDataPresent()) {
    if (!(s_rules.notice_given & 1))
      fprintf(stderr, "[viz-rules] rule patch data is not part of this build; rules %08x off\n", bits);
    s_rules.notice_given |= 1;
    return 0;
  }
  // Exhaust placement needs its offsets as much as its rows.
  if ((bits & 4) && !SorvexExhaustPositionsPresent()) {
    if (!(s_rules.notice_given & 2))
      fprintf(stderr, "[viz-rules] exhaust positions are not part of this build; rule viz-exhaust off\n");
    s_rules.notice_given |= 2;
    // Only the exhaust rule is dropped here; the other requested rules stay on.
    bits &= ~4u;
  }
  return bits;
}

void SorvexGameplayResetNotice() { s_rules.notice_given = 0; }

// Leaves the satellite options as the last SorvexGameplayConfigure set them.
void SorvexGameplaySetCurrent(const SorvexRuleProfile* profile) { s_rules.settings = *profile; }

// A null profile stands for one with everything off. The changes are made to the stored copy, so
// the caller's profile keeps its own values.
void SorvexGameplayConfigure(const SorvexRuleProfile* profile, bool satellite_vehicles, bool satellite_courses) {
  const SorvexRuleProfile none = {};
  if (!profile) profile = &none;
  s_rules.settings = *profile;
  s_rules.settings.rules = SorvexGameplayRulesKept(profile->rules);
  if (satellite_vehicles) s_rules.settings.vehicle_packs = s_rules.settings.rebalance = 0;
  s_rules.cars = satellite_vehicles;
  // The loader is asked at this moment only. Switching it afterwards has no effect on the stored
  // flag until the next call.
  s_rules.tracks = satellite_courses && !SorvexTrackLoaderEnabled();
}

bool SorvexGameplayActive() {
  const SorvexRuleProfile& p = s_rules.settings;
  // The two satellite flags cancel out: both on, with no other bits, is not active, while one
  // alone is. The tuning, boost and exhaust levels and always_records do not count.
  return (s_rules.cars != 0) != (s_rules.tracks != 0) || p.rules || p.vehicle_packs || p.rebalance;
}

bool SorvexRuleEnabled(uint32_t bit) {
  // The range test keeps the shift valid. The mask is applied again because
  // SorvexGameplaySetCurrent may have stored undefined bits; bit 10, for example, reads as off
  // even when it is set in the profile.
  return bit < kSorvexRuleCount && (s_rules.settings.rules & kSorvexRuleMask & (1u << bit));
}

bool SorvexBsCars() { return s_rules.cars; }
bool SorvexBsTracks() { return s_rules.tracks; }
const SorvexRuleProfile* SorvexGameplaySettingsCurrent() { return &s_rules.settings; }
const char* SorvexGameplayError() { return s_rules.error; }
// Null clears the text. The argument must not be the pointer SorvexGameplayError returned, as
// snprintf may not copy a buffer onto itself.
void SorvexGameplaySetError(const char* text) { snprintf(s_rules.error, sizeof s_rules.error, "%s", text ? text : ""); }
const uint8_t* SorvexGameplaySignature() { return s_rules.signature; }
void SorvexGameplaySetSignature(const uint8_t signature[32]) { memcpy(s_rules.signature, signature, 32); }

uint8_t SorvexGameplayHeadless(bool satellite_vehicles) {
  SorvexRuleProfile p = {};
  if (const char* list = getenv("SORVEX_RULES")) p.rules = rule_bits_from_ids(list);
  const char* profile = getenv("SORVEX_VIZ_PROFILE");
  // Looks at the first character only: "1" to "3" give 0 to 2, and an unset or other value gives
  // 2, the P3 profile. The one level serves tuning, boost and exhaust alike.
  const uint32_t level = profile && profile[0] >= '1' && profile[0] <= '3' ? profile[0] - '1' : 2;
  p.tuning = p.boost = p.exhaust = level;

  bool cars_given = false;
  const uint32_t cars = env_number("SORVEX_BS_CARS", &cars_given);
  bool sat_vehicles = cars_given ? cars != 0 : satellite_vehicles;
  p.vehicle_packs = env_number("SORVEX_VIZ_CARS", nullptr);
  p.rebalance = env_number("SORVEX_VIZ_REBALANCE", nullptr);
  // Packs or rebalanced vehicles turn off satellite vehicles that come merely from the argument.
  // If SORVEX_BS_CARS asks for them outright they stay, and SorvexGameplayConfigure clears the
  // pack and rebalance fields instead.
  if ((p.vehicle_packs || p.rebalance) && !cars_given) sat_vehicles = false;

  bool tracks_given = false;
  const uint32_t tracks_env = env_number("SORVEX_BS_TRACKS", &tracks_given);
  const bool courses_asked = tracks_given ? tracks_env != 0 : satellite_vehicles;
  // Must happen before SorvexGameplayConfigure, which refuses satellite courses while the loader
  // is on. Courses that come only from the argument do not switch the loader off and give way to
  // it.
  if (tracks_given && tracks_env) SorvexTrackLoaderEnable(false);

  // The presence of the variable counts, not its value. Without it the first three rules are
  // removed even if they were listed.
  if (!getenv("SORVEX_TEST_LEGACY_PROFILES")) p.rules &= ~7u;
  p.always_records = env_number("SORVEX_ALWAYS_RECORDS", nullptr) != 0;

  SorvexGameplayConfigure(&p, sat_vehicles, courses_asked);
  // When courses were asked for, the answer can still be 0 because the loader was on.
  return courses_asked ? s_rules.tracks : p.always_records;
}
