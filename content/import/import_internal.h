// The content import's own units, shared by the files that build it: the
// safety checks and ZIP unpacking (import_safety.cpp), the manifest writers
// and JSON helpers (import_manifest.cpp), the outside converter run
// (import_convert.cpp) and the copy of a picked editor project
// (import_project.cpp). The flat entry points live in content/import/import.h.
// Every refusal is a std::runtime_error whose what() the user sees unchanged;
// what the file system and the standard library throw is turned into a
// sentence naming the user's file as the import leaves (import.cpp).
#pragma once
#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace sorvex::content_import {

namespace fs = std::filesystem;

// Limits of one walk over a tree or an archive.
inline constexpr uint32_t kBudgetEntries = 20000;
inline constexpr uint64_t kBudgetEntryBytes = 268435456;   // 256 MiB
inline constexpr uint64_t kBudgetTotalBytes = 2147483648;  // 2 GiB
inline constexpr size_t kPathBytes = 768;
inline constexpr size_t kPathElements = 32;

// unzip's result: the donor flag in the low byte, the project flag above it.
inline constexpr int kZipDonor = 0x01;
inline constexpr int kZipProject = 0x100;

void need(bool condition, const char* message);
void need(bool condition, const std::string& message);
// Every byte through tolower in the C locale.
std::string lower(const std::string& text);
// The extension of the last element, from its last "." (none for a leading
// only dot); the caller lower-cases it.
std::string extension(const fs::path& path);
bool donorExtension(const std::string& extension);
bool allowed(const fs::path& path);
// A path is a link when lstat reads it and finds a symbolic link.
bool isLink(const fs::path& path);
// What a file that is neither a regular file nor a folder is, in words for a
// sentence ("a FIFO (named pipe)", "a device", "a socket"), from its mode.
std::string specialKind(unsigned mode);
// The refusal of the special file shown (the project's name and the file's).
std::string specialFileSentence(const std::string& shown, unsigned mode);
// The end of a link's refusal ("a linked file: put the file itself ..."),
// file or folder by what the link leads to.
std::string linkedKind(const fs::path& link);

// Relative archive and tree paths split at "/" and "\" alike; a trailing
// separator gives one empty last element.
std::vector<std::string> pathElements(const std::string& text);
// The elements joined by "/".
std::string genericForm(const std::string& text);
void safeRelative(const std::string& path);

struct Budget {
  uint64_t total = 0;
  uint32_t count = 0;
  std::set<std::string> names;
  void add(const std::string& path, uint64_t size);
};

// Copies one regular file to a new target without following a link at the
// source's last element, so a file swapped for a link after the walk looked
// at it is refused too; a refusal names the file as shown.
void copyRegularFile(const fs::path& from, const fs::path& to, const std::string& shown);
void copyProject(const fs::path& source, const fs::path& destination);
// Copies the editor project file and the files its keys and its
// reconstruction metadata name (import_project.cpp), at their places
// relative to the project's folder.
void copyNamedProject(const fs::path& project, const fs::path& destination);
// The bytes that copy will write.
uint64_t namedProjectBytes(const fs::path& project);
// Refuses a project (shown so in the sentence) that names a file which
// lies in its folder but which a copy leaves out: hidden, or of a kind no
// project uses, or reached through a link.
void checkNamedTaken(const fs::path& project, const std::string& shown);
// Compiles the project (inside root) into cache, refusing it with the
// compile's sentence, which names the project by its path below root.
void compileProject(const fs::path& root, const fs::path& project, const fs::path& cache);
int unzip(const fs::path& zip, const fs::path& destination, bool scanOnly);
void preflight(const fs::path& folder);

// JSON files of the import: a bounded strict read (root must be an object)
// and the pretty writer of the manifests.
rapidjson::Document json(const fs::path& path);
void writeJson(const fs::path& path, const rapidjson::Value& value);
void set(rapidjson::Document& doc, const char* member, const std::string& text);
std::string hash(const std::string& text);
// Component-wise path order, each component compared as UTF-16 code units.
bool pathLess(const std::string& a, const std::string& b);

void wrapRaw(const fs::path& candidate, const fs::path& project, const std::string& name);
void refreshManifest(const fs::path& candidate, const std::string& titleOverride);
std::string installedId(const fs::path& path);

// The running import's unpack count on this thread (nothing when no import
// reports progress): bytes written into the workspace, and the total that
// a ZIP's listing declares for what its extraction will write.
void progressUnpacked(uint64_t bytes);
void progressUnpackTotal(uint64_t bytes);
// True once the user has cancelled the running import on this thread.
bool progressCancelled();

// The converter's time limit: 600 s, or SORVEX_TEST_CONVERT_TIMEOUT_MS.
uint32_t convertTimeoutMs();

// Runs the outside converter; returns on success, else throws a runtime
// error or SorvexContentNeedsInput, or SorvexContentCancelled when the user
// cancels while it runs (the converter and all it started are ended).
void convert(const fs::path& input, const fs::path& stock, const fs::path& programFolder, const fs::path& out,
             const fs::path& reports, const fs::path& answers);
// Quoting for a Windows command line (kept for converters that read one).
std::wstring quote(const std::wstring& argument);

}  // namespace sorvex::content_import
