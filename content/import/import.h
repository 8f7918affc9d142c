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

// The user stopped the import; nothing was installed.
class SorvexContentCancelled : public std::runtime_error {
 public:
  SorvexContentCancelled() : std::runtime_error("Import cancelled. No content was installed.") {}
  ~SorvexContentCancelled() override = default;
};

// The steps of an import, in the order they run (convert only for patches
// and ROM hacks, unpack for folders, projects and ZIPs).
enum SorvexContentImportStep : int {
  kImportStepUnpack = 0,
  kImportStepConvert = 1,
  kImportStepCompile = 2,
  kImportStepValidate = 3,
  kImportStepInstall = 4,
};

// The caller's hooks, called on the importing thread: report at each step
// (and, while unpacking, with the bytes written of the total), cancelled
// before each step and while the converter runs; a true answer ends the
// import (and a running converter) with SorvexContentCancelled and nothing
// installed.
struct SorvexContentImportProgress {
  void* user = nullptr;
  void (*report)(void* user, int step, uint64_t done, uint64_t total) = nullptr;
  bool (*cancelled)(void* user) = nullptr;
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
                                              const std::string& name, const std::string& answers,
                                              const SorvexContentImportProgress* progress = nullptr);

// True when id is listed in the mods folder's ".bundled-packs.json".
bool SorvexContentIsBundled(const std::filesystem::path& mods, const std::string& id);
