// The content import, flat interface: one picked folder, editor project,
// ZIP, patch or ROM hack becomes one installed course pack, or is refused
// with one user-facing sentence (a thrown std::runtime_error). Runs on the
// content page's import worker; the units behind it are in import_internal.h.
#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

// The converter asks for the user's review of the courses it detected; path
// is the copy of its report in the import's report folder.
class SorvexContentNeedsInput : public std::runtime_error {
 public:
  SorvexContentNeedsInput(const std::string& message, const std::filesystem::path& path)
      : std::runtime_error(message), path(path) {}
  ~SorvexContentNeedsInput() override = default;
  std::filesystem::path path;
};

struct SorvexContentImportResult {
  std::string id;
  std::string title;
  std::filesystem::path path;
  uint32_t courses = 0;
  bool wrappedProject = false;
  std::string warnings;
};

SorvexContentImportResult SorvexContentImport(const std::filesystem::path& content,
                                              const std::filesystem::path& mods,
                                              const std::filesystem::path& stock,
                                              const std::filesystem::path& programFolder,
                                              const std::string& name, const std::string& answers);

// True when id is listed in the mods folder's ".bundled-packs.json".
bool SorvexContentIsBundled(const std::filesystem::path& mods, const std::string& id);
