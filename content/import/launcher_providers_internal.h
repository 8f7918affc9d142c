// What the custom-content page's units share: the one content context
// behind every slot of the page's table (rows, import status, review form,
// the single import worker), the inventory of the mods folder, the import
// queue and the review builder. The page's table and the game shell's
// entries are in launcher_providers.h.
#pragma once
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "content/data_pack.h"
#include "content/import/import.h"
#include "launcher/halcyn_launcher_providers.h"

namespace sorvex::content_page {

// The step line of a running import the user asked to stop.
inline constexpr char kCancelling[] = "Cancelling: the import stops before its next step.";

// The pending import review: the run that asked, the converter's source
// identity, and the form (fields with one option list each).
struct Review {
  std::string contentPath, romPath, contentName, targetSha256, inputSha256, description;
  std::vector<HalcynLauncherCCustomContentField> fields;
  std::vector<std::vector<HalcynLauncherCCustomContentOption>> options;
};

// The lock guards entries, status, changed and review. The worker reads
// the two folders without it: they are written only while no worker runs.
struct Context {
  std::mutex lock;
  std::thread worker;
  std::filesystem::path modsRoot, programFolder;
  std::vector<HalcynLauncherCCustomContentEntry> entries;
  HalcynLauncherCCustomContentStatus status{};
  uint8_t changed = 0;
  std::string lastError;  // the UI thread's own
  Review review;
  // Set by a cancel while the worker runs; the worker reads it before each step.
  std::atomic<bool> cancel{false};
  ~Context() {
    if (worker.joinable()) worker.join();
  }
};
extern Context g_content;

// Throws std::runtime_error(message) unless condition holds.
inline void require(bool condition, const char* message) { sneshalcyn::data_pack::check(condition, message); }
inline void require(bool condition, const std::string& message) { sneshalcyn::data_pack::check(condition, message); }
// The sorted rows of the mods folder; throws when a folder cannot be listed.
std::vector<HalcynLauncherCCustomContentEntry> inventory(const std::filesystem::path& modsRoot);
// Starts the one worker on copies of the four texts: 1, or 0 with the
// reason in the last error.
int queueImport(const std::string& content, const std::string& rom, const std::string& name,
                const std::string& answers);
// The form described by the converter's report; throws the user's reason.
Review buildReview(const std::filesystem::path& report, const std::string& content, const std::string& rom,
                   const std::string& name);

// The status texts of a completed import; refreshed: the list was read again.
std::string importTitle(const SorvexContentImportResult& result);
std::string importMessage(const SorvexContentImportResult& result, bool refreshed);

// The review slots of the page's table.
int reviewCount(void* context);
int reviewField(void* context, int index, HalcynLauncherCCustomContentField* out);
int reviewOption(void* context, const char* key, int index, HalcynLauncherCCustomContentOption* out);
int reviewSubmit(void* context, const HalcynLauncherCCustomContentValue* values, int count);
int reviewCancel(void* context);

}  // namespace sorvex::content_page
