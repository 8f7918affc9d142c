// The editor-project compile's sentences: what failed, said about the
// project by its path in the pack and about the file or setting one of its
// keys names, in the words a course author knows (the key, the name as
// written, what the key takes). No path outside the pack appears: the
// compile may run on a scratch copy the user never saw.
#include <cerrno>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "base/utf8.h"
#include "content/data_pack.h"
#include "content/import/svedit_internal.h"

namespace fs = std::filesystem;

namespace sneshalcyn::svedit {

namespace {

// The keys every project must hold besides Version, in the key file's order.
const char* const kRequired[] = {"AiPathFile",
                                 "PaletteFile",
                                 "TilesetFile",
                                 "HorizonTileSetFile",
                                 "HorizonTileMapFile",
                                 "MiniMapFile",
                                 "MiniMapXOffset",
                                 "MiniMapYOffset",
                                 "Music",
                                 "HorizonShade",
                                 "CycleData",
                                 "BeginnerExplosiveFrequency",
                                 "StandardExplosiveFrequency",
                                 "ExpertExplosiveFrequency",
                                 "InGameMapName",
                                 "TilesetTSX",
                                 "TrackFile"};

// What each setting key takes, after "which is not".
struct SettingRule {
  const char* key;
  const char* takes;
};
const SettingRule kSettings[] = {
    {"MiniMapXOffset", "a whole number from -32768 to 65535"},
    {"MiniMapYOffset", "a whole number from -32768 to 65535"},
    {"Music", "a whole number from 0 to 9"},
    {"HorizonShade", "Light, Dark or Shadeless"},
    {"CycleData", "14 characters, each 0 or 1"},
    {"BeginnerExplosiveFrequency", "a whole number from 0 to 255"},
    {"StandardExplosiveFrequency", "a whole number from 0 to 255"},
    {"ExpertExplosiveFrequency", "a whole number from 0 to 255"},
    {"InGameMapName", "a name of at most 26 characters that the intro can show"},
};

// Text from the project as a sentence shows it: at most 48 bytes, cut at
// a character boundary.
std::string shown(const std::string& text) {
  constexpr size_t kShown = 48;
  if (text.size() <= kShown) return text;
  return text.substr(0, utf8_boundary(text, kShown)) + "...";
}

// The trimmed, non-blank lines of a key file with their line numbers.
std::vector<std::pair<size_t, std::string>> key_lines(const std::string& text) {
  std::vector<std::pair<size_t, std::string>> out;
  size_t start = 0, number = 1;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(start, end - start));
    if (!line.empty()) out.emplace_back(number, line);
    start = end + 1;
    ++number;
  }
  return out;
}

bool binary(const std::string& text) {
  return text.find('\0') != std::string::npos || !utf8_valid(text.data(), text.size());
}

}  // namespace

std::string said_file(const Files& files, const char* key, const std::string& value, const std::exception& e) {
  if (trim(value).empty()) return files.project + " gives " + key + " no file name.";
  std::string reason;
  const std::string message = e.what();
  if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e)) {
    reason = data_pack::fsReason(f->code());
    if (f->code() == std::errc::no_such_file_or_directory) reason += " in the project's folder";
  } else if (dynamic_cast<const std::bad_alloc*>(&e)) {
    reason = "is too large to read into memory";
  } else if (dynamic_cast<const std::invalid_argument*>(&e)) {
    reason = "holds a field that is not a number";
  } else if (dynamic_cast<const std::out_of_range*>(&e)) {
    reason = "holds a number too large for its field";
  } else if (message == kAbsolutePath) {
    reason = "is an absolute path: name it relative to the project's folder";
  } else if (message == kEscapesPack) {
    reason = "lies outside the pack's folder";
  } else if (message == kOversized) {
    reason = "is 16 MiB or larger";
  } else if (message.rfind(kCannotRead, 0) == 0) {
    reason = "cannot be read";
  } else {
    reason = "cannot be used: " + message;
  }
  return files.project + " names " + key + " " + shown(value) + ", which " + reason + ".";
}

std::string said_setting(const Files& files, const char* key, const std::string& value) {
  const char* takes = nullptr;
  for (const SettingRule& rule : kSettings)
    if (std::string(rule.key) == key) takes = rule.takes;
  const std::string start = files.project + " sets " + key + " to \"" + shown(value) + "\", which ";
  return start + (takes ? std::string("is not ") + takes : std::string("the game cannot use")) + ".";
}

std::string said_project(const Files& files, const std::string& text, const std::exception& e) {
  const std::string& p = files.project;
  const std::string message = e.what();
  if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e)) return p + " " + data_pack::fsReason(f->code()) + ".";
  if (dynamic_cast<const std::bad_alloc*>(&e)) return p + " is too large to read into memory.";
  if (message == kOversized) return p + " is 16 MiB or larger, too large for an SVEdit project.";
  if (message.rfind(kCannotRead, 0) == 0) return p + " cannot be read.";
  if (binary(text)) return p + " is not an SVEdit project: it holds binary data, not KEY=VALUE lines.";
  if (message == kBadLine) {
    const auto lines = key_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto& [number, line] = lines[i];
      if (line.find('=') != std::string::npos) continue;
      // A last line without its line end: the file stops inside it.
      if (i + 1 == lines.size() && i > 0 && text.back() != '\n' && text.back() != '\r')
        return p + " stops in the middle of line " + std::to_string(number) + " (\"" + shown(line) +
               "\"); it may be cut short: export the project again from SVEdit.";
      return p + " is not an SVEdit project: its line " + std::to_string(number) + " is not a KEY=VALUE line.";
    }
  }
  if (message == kDuplicateKey) {
    std::map<std::string, size_t> first;
    for (const auto& [number, line] : key_lines(text)) {
      const std::string key = line.substr(0, line.find('='));
      const auto [at, fresh] = first.emplace(key, number);
      if (!fresh)
        return p + " sets " + shown(key) + " twice (lines " + std::to_string(at->second) + " and " +
               std::to_string(number) + "); keep one.";
    }
  }
  return p + " cannot be read as an SVEdit project: " + message + ".";
}

std::string said_missing_keys(const Files& files, const Props& keys) {
  if (!keys.count("Version")) return files.project + " is not an SVEdit project: it has no Version line.";
  std::vector<std::string> missing;
  for (const char* key : kRequired)
    if (!keys.count(key)) missing.push_back(key);
  if (missing.empty()) return "";
  std::string list;
  if (missing.size() <= 3) {
    for (size_t i = 0; i < missing.size(); ++i)
      list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    list += missing.size() == 1 ? " line" : " lines";
  } else {
    list = missing[0] + ", " + missing[1] + " and " + std::to_string(missing.size() - 2) + " other required lines";
  }
  return files.project + " has no " + list + (missing.size() > 1 ? "; it may be cut short" : "") +
         ": export the project again from SVEdit.";
}

std::string said_version(const Files& files, const std::string& value) {
  return files.project + " is not an SVEdit 0.9 project (its Version is \"" + shown(value) +
         "\"); export it using SVEdit 1.2.0.";
}

}  // namespace sneshalcyn::svedit
