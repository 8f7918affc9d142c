// Data-pack readers shared by the content code: the confined join of a pack
// name onto a pack folder, the bounded whole-file read, the JSON string and
// structure checks, the digest text, the failure rule and the sentence a
// failure becomes. Every rule failure is a std::runtime_error whose what()
// is the user-facing text; the flat entry points (data_packs.h) catch it
// and pass on its sentence.
#pragma once
#include <rapidjson/document.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

struct archive;

namespace sneshalcyn::data_pack {

// Opens a libarchive reader (formats already chosen) on the ZIP at path
// through the regular-file open: a FIFO, folder or device is refused at
// once with one line on stderr. The archive owns the stream from here.
int zipOpenRegular(archive* a, const char* path);

// The scan's line for packs that share an id (all of them are refused).
extern const char kDuplicatePackId[];

// Throws std::runtime_error(message) unless ok.
void check(bool ok, const char* message);
void check(bool ok, const std::string& message);
// What a failure says to the person who picked the file: a rule's own
// text as it stands; a file-system failure as "<name> <what happened>.",
// the name given by shown for its path (by default the path's last
// element, so no private folder shows); the standard library's other
// failures in plain words, never their texts.
std::string sentence(const std::exception& e,
                     const std::function<std::string(const std::filesystem::path&)>& shown = nullptr);
// What happened to a file, after its name: "does not exist", "cannot be
// read: permission denied", ...
std::string fsReason(const std::error_code& code);
// 64 lower-case hex digits of a 32-byte digest.
std::string hex(const uint8_t digest[32]);

// root joined with a relative pack path, links in the existing part
// followed; refuses names that break the path rule and any result that is
// not strictly below the canonical root.
std::filesystem::path inside(const std::filesystem::path& root, const std::string& name);
// The whole file (links followed) when it is a regular file of at most
// limit bytes. Does not confine the path: resolve it with inside first.
std::string read(const std::filesystem::path& path, uint64_t limit);
// Lower-case hex SHA-256 of a regular file of at most `limit` bytes, read in
// fixed blocks (memory does not grow with the file); the same refusals as read.
std::string sha256File(const std::filesystem::path& path, uint64_t limit);

// The string member key of an object value, its full stored length.
std::string string(const rapidjson::Value& value, const char* key);
// Nesting at most 32 levels below value; no duplicate or NUL-holding key
// in any object.
void validate_json(const rapidjson::Value& value, int depth = 0);
// Parses text (a leading UTF-8 byte-order mark skipped) strictly into doc:
// UTF-8 checked, iterative, nesting refused as it is read (so a deep text
// costs no more than its first 33 levels), then validate_json. Throws
// invalid unless the text is one JSON object.
void parse_json(rapidjson::Document& doc, const char* data, size_t size, const char* invalid);

}  // namespace sneshalcyn::data_pack
