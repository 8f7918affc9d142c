// A programmable Mods provider for the launcher's tests: it fills any subset
// of the 37 slots of HalcynLauncherCModProvider, answers from its script
// (which the test edits at any time), applies switches, options and file
// choices to the script as a provider would, and records every call. The
// user-data slot points at the fake itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/halcyn_launcher_providers.h"
#include "tests/fakes/fake_call_log.h"

// Slot bits by table index (slot 0, the user data, is always set).
inline constexpr uint64_t fake_mod_slot(int index) { return 1ull << index; }
enum : uint64_t {
  kFakeModPackages = fake_mod_slot(1) | fake_mod_slot(2),
  kFakeModPackageSlots = 0xFF8ull,  // 3-11: options, versions, install, remove, enable, select
  kFakeModCommit = fake_mod_slot(12),
  kFakeModLastError = fake_mod_slot(13),
  kFakeModFeatures = fake_mod_slot(14) | fake_mod_slot(15) | fake_mod_slot(16) | fake_mod_slot(17) |
                     fake_mod_slot(18) | fake_mod_slot(19),
  kFakeModFeatureDiagnostics = fake_mod_slot(20) | fake_mod_slot(21),
  kFakeModInstallTexts = fake_mod_slot(22) | fake_mod_slot(23),
  kFakeModResources = fake_mod_slot(25) | fake_mod_slot(26) | fake_mod_slot(27),
  kFakeModDiagnostics = fake_mod_slot(28) | fake_mod_slot(29),
  kFakeModPresets = fake_mod_slot(33) | fake_mod_slot(34) | fake_mod_slot(35) | fake_mod_slot(36),
  // What the game's provider fills: 1, 2, 12-19, 25-29, 33-36.
  kFakeModGame = kFakeModPackages | kFakeModCommit | kFakeModLastError | kFakeModFeatures | kFakeModResources |
                 kFakeModDiagnostics | kFakeModPresets,
};

struct FakeModFeature {
  HalcynLauncherCModFeature record{};
  std::vector<HalcynLauncherCModOption> options;
  std::vector<std::vector<HalcynLauncherCModChoice>> choices;  // per option
  std::vector<HalcynLauncherCModResource> resources;
  std::vector<HalcynLauncherCModDiagnostic> diagnostics;
};

struct FakeModScript {
  std::vector<HalcynLauncherCModPackage> packages;
  std::vector<HalcynLauncherCModOption> package_options;  // every package's
  std::vector<FakeModFeature> features;
  int feature_count = -1;     // -1: features.size()
  int package_count = -1;     // -1: packages.size()
  int enable_fail_at = -1;    // the enable call with this number (0-based) answers 0
  int set_option_result = 1;
  int resource_set_result = 1;
  int install_result = 1;
  std::string last_error;
  std::vector<HalcynLauncherCModDiagnostic> diagnostics;
  int diagnostic_count = -1;  // -1: diagnostics.size()
  std::vector<HalcynLauncherCModPreset> presets;
  int preset_count = -1;      // -1: presets.size()
  std::string preset_current;
  int preset_apply_result = 1;
  std::string install_extension;  // empty: the slot answers null
};

struct FakeModsProvider {
  HalcynLauncherCModProvider table{};
  FakeModScript script;
  FakeCallLog log;
  int enable_calls = 0;

  explicit FakeModsProvider(uint64_t slots = kFakeModGame);
  FakeModsProvider(const FakeModsProvider&) = delete;
  FakeModsProvider& operator=(const FakeModsProvider&) = delete;
};

HalcynLauncherCModPackage fake_mod_package(const char* id, const char* name, const char* version = "1");
FakeModFeature fake_mod_feature(const char* package_id, const char* id, const char* name, const char* group = "",
                                int enabled = 0);
HalcynLauncherCModOption fake_mod_option(const char* id, int kind, const char* value);
HalcynLauncherCModResource fake_mod_resource(const char* id, const char* label, int required, const char* kind = "file");
HalcynLauncherCModPreset fake_mod_preset(const char* id, const char* label);
HalcynLauncherCModDiagnostic fake_mod_diagnostic(const char* subject, const char* message);
