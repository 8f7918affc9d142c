// A programmable custom-content provider for the launcher's tests: it fills
// any subset of the fifteen slots of HalcynLauncherCCustomContentProvider,
// answers every call from its script (which the test edits at any time) and
// records every call. The context slot points at the fake itself.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/halcyn_launcher_providers.h"
#include "tests/fakes/fake_call_log.h"

// Slot bits by table index (slot 0, the context, and 1, the intro text, are
// always set).
enum : uint32_t {
  kFakeContentTypes = 1u << 2,
  kFakeContentType = 1u << 3,
  kFakeContentCount = 1u << 4,
  kFakeContentEntry = 1u << 5,
  kFakeContentStart = 1u << 6,
  kFakeContentStatus = 1u << 7,
  kFakeContentOpenFolder = 1u << 8,
  kFakeContentLastError = 1u << 9,
  kFakeContentReviewCount = 1u << 10,
  kFakeContentReviewField = 1u << 11,
  kFakeContentReviewOption = 1u << 12,
  kFakeContentReviewSubmit = 1u << 13,
  kFakeContentReviewCancel = 1u << 14,
  kFakeContentAll = 0x7FFCu,
  // What the game's provider offers: everything but the open-folder slot.
  kFakeContentGame = kFakeContentAll & ~kFakeContentOpenFolder,
};

struct FakeContentScript {
  std::string intro = "Import content.";
  std::vector<HalcynLauncherCCustomContentType> types;
  std::vector<HalcynLauncherCCustomContentEntry> entries;
  int start_result = 1;
  // What `status` reports, and its result; `after_start` (when set) becomes
  // the reported status once `start` succeeded.
  HalcynLauncherCCustomContentStatus status{};
  int status_result = 1;
  bool has_after_start = false;
  HalcynLauncherCCustomContentStatus after_start{};
  int open_folder_result = 1;
  std::string last_error;  // empty: lastError answers ""
  int review_count = 0;    // may differ from fields.size() (an unsigned figure)
  std::vector<HalcynLauncherCCustomContentField> fields;
  int field_fail_at = -1;  // reviewField answers 0 from this index on
  std::vector<std::vector<HalcynLauncherCCustomContentOption>> options;  // per field
  int submit_result = 1;
  int cancel_result = 1;
};

struct FakeContentProvider {
  HalcynLauncherCCustomContentProvider table{};
  FakeContentScript script;
  FakeCallLog log;
  // The answers of the last reviewSubmit.
  std::vector<HalcynLauncherCCustomContentValue> submitted;

  explicit FakeContentProvider(uint32_t slots = kFakeContentAll);
  FakeContentProvider(const FakeContentProvider&) = delete;
  FakeContentProvider& operator=(const FakeContentProvider&) = delete;
};

// Helpers that build the records a script holds.
HalcynLauncherCCustomContentStatus fake_content_status(int state, int progress, const char* message = "",
                                                       const char* detail = "");
HalcynLauncherCCustomContentField fake_content_field(const char* id, const char* default_value = "", int kind = 0,
                                                     int option_count = 0);
