// Rule profiles: the current rule profile with its companion options
// (satellite vehicles and courses), the rules table the launcher and the
// video settings show, the holder of the gameplay signature, and the
// toolkit's profile parser that reads the rules from the environment. The
// ROM patches the rules stand for live in rule_patches.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Saved as 28 bytes (little-endian); only the defined rule bits are stored.
struct SorvexRuleProfile {
  uint32_t rules;          // bit i switches on row i of sorvex_rules
  uint32_t tuning;         // 0-2 = P1-P3
  uint32_t boost;          // 0-2 = P1-P3
  uint32_t exhaust;        // 0-2 = P1-P3
  uint32_t vehicle_packs;  // bit n-1 = community vehicle pack Pn
  uint32_t rebalance;      // bit v = base vehicle v in its rebalanced form
  uint8_t always_records;
  uint8_t zero[3];
};
static_assert(sizeof(SorvexRuleProfile) == 28);
static_assert(std::is_trivially_copyable_v<SorvexRuleProfile>);

// Bits 10, 12 and 15 act through the courses that declare them; 16 and 18
// are retired: no profile switches them on.
constexpr uint32_t kSorvexRuleMask = 0x26BFF;
constexpr uint32_t kSorvexRuleCount = 19;

struct SorvexRuleRow {
  const char* id;
  const char* label;
  const char* description;
};
extern const SorvexRuleRow sorvex_rules[kSorvexRuleCount];

// Copies the profile keeping only the defined rule bits; satellite vehicles
// clear the community-pack and rebalance fields; satellite courses count
// only while the course-pack loader is off. A build without rule data keeps
// no rule bit (said once on stderr).
void SorvexGameplayConfigure(const SorvexRuleProfile* profile, bool satellite_vehicles, bool satellite_courses);
// Exactly one satellite option, or any rule, pack or rebalance bit.
bool SorvexGameplayActive();
bool SorvexRuleEnabled(uint32_t bit);
bool SorvexBsCars();
bool SorvexBsTracks();
const SorvexRuleProfile* SorvexGameplaySettingsCurrent();
const char* SorvexGameplayError();
const uint8_t* SorvexGameplaySignature();
void SorvexGameplaySetSignature(const uint8_t signature[32]);
// Toolkit: sets the profile from SORVEX_RULES and its companion variables;
// answers the satellite-courses result when they were asked for, else the
// always-show-records flag.
uint8_t SorvexGameplayHeadless(bool satellite_vehicles);

// ---- Within the feature layer --------------------------------------------
// The failure text of the rule preparation ("%s", at most 191 characters).
void SorvexGameplaySetError(const char* text);
// Makes the profile current exactly as it stands (callers mask its bits).
void SorvexGameplaySetCurrent(const SorvexRuleProfile* profile);
// Rule bits as a build without rule data keeps them: none; says so once.
uint32_t SorvexGameplayRulesKept(uint32_t bits);
// Test seam: forget that the missing rule data was reported.
void SorvexGameplayResetNotice();
