// Data-pack sources: the portable relative-path rule every name from pack
// content passes, the confined join onto a pack folder, the bounded
// whole-file reader and the pack record's own reader (folder or ZIP).
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>

#include "content/data_pack_internal.h"
#include "platform/files.h"
#include "base/sha256.h"

namespace fs = std::filesystem;

namespace sneshalcyn::data_pack {

// Guards each step from a name in a pack to the bytes behind it. Entry::read checks the name as
// text, then either looks it up in the archive under the ZIP prefix or resolves it with inside()
// and reads the file with readFile. Both whole-file readers, readFile and sha256File, open through
// openChecked and compare the bytes they got with the size seen there. Failures are thrown, mostly
// by check(), and sentence() turns exceptions into text for the user. HeldLock owns a lock
// descriptor and closes it when it goes.
void (*readFileHook)(const fs::path& path) = nullptr;

const char kDuplicatePackId[] = "Duplicate pack ID: remove one copy";

// The message is shown to the user as it stands: sentence() has no case for a plain runtime_error
// and falls through to what().
void check(bool ok, const char* message) {
  if (!ok) throw std::runtime_error(message);
}

void check(bool ok, const std::string& message) {
  if (!ok) throw std::runtime_error(message);
}

// The system's text for a code, as the rest of a sentence.
static std::string plainReason(const std::error_code& code) {
  std::string why = code.message();
  if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = char(why[0] - 'A' + 'a');
  return why;
}

// Comparing with std::errc matches by meaning, so the system's own error numbers are recognised
// too. Each result continues a sentence that begins with a file name.
std::string fsReason(const std::error_code& code) {
  if (code == std::errc::no_such_file_or_directory) return "does not exist";
  if (code == std::errc::is_a_directory) return "is a folder, not a file";
  if (code == std::errc::not_a_directory) return "cannot be used: a file stands where a folder belongs";
  if (code == std::errc::file_exists) return "already exists";
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
    return "cannot be used: permission denied";
  if (code == std::errc::no_space_on_device) return "cannot be written: the disk is full";
  if (code == std::errc::read_only_file_system) return "cannot be written: the disk is read-only";
  return "cannot be used: " + plainReason(code);
}

// The order of the casts matters. filesystem_error is also a system_error, and invalid_argument,
// out_of_range and length_error are also logic_errors, so the narrower types must be tested first.
// Example: a missing /a/b.zip gives "b.zip does not exist."
std::string sentence(const std::exception& e, const std::function<std::string(const fs::path&)>& shown) {
  if (const auto* f = dynamic_cast<const fs::filesystem_error*>(&e)) {
    const fs::path& path = f->path1();
    std::string name = shown ? shown(path) : path.filename().string();
    // A path ending in a slash has no filename, so the full path is used; if that is empty too,
    // the text says "A file".
    if (name.empty()) name = path.string();
    if (name.empty()) return "A file " + fsReason(f->code()) + ".";
    return name + " " + fsReason(f->code()) + ".";
  }
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "There is not enough memory to finish this.";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "A number field holds no number.";
  if (dynamic_cast<const std::out_of_range*>(&e)) return "A value is out of range.";
  if (dynamic_cast<const std::length_error*>(&e)) return "A text or list is too long.";
  if (dynamic_cast<const std::logic_error*>(&e)) return "The data is inconsistent and cannot be used.";
  if (const auto* s = dynamic_cast<const std::system_error*>(&e))
    return "The system could not do it: " + plainReason(s->code()) + ".";
  return e.what();
}

std::string hex(const uint8_t digest[32]) {
  char text[65];
  sha256_hex(digest, text);
  return std::string(text, 64);
}

// Closes the lock held so far before taking over the other one. The source is left with -1, so its
// destructor cannot close the descriptor now owned here. Without the self check, a self-move would
// close the lock and lose it.
HeldLock& HeldLock::operator=(HeldLock&& o) noexcept {
  if (this != &o) {
    platform_lock_close(fd);
    fd = o.fd;
    o.fd = -1;
  }
  return *this;
}

HeldLock::~HeldLock() { platform_lock_close(fd); }

// Device names that some systems reserve whatever the extension, so a pack
// that uses one could not be unpacked there.
static bool dp_reserved(const char* c, size_t n) {
  size_t stem = 0;
  while (stem < n && c[stem] != '.') stem++;
  char low[5] = {0};
  // This must come before the copy: low holds four characters and the terminator.
  if (stem != 3 && stem != 4) return false;
  for (size_t i = 0; i < stem; i++) low[i] = asciiLower(c[i]);
  if (stem == 3) return !strcmp(low, "con") || !strcmp(low, "nul") || !strcmp(low, "prn") || !strcmp(low, "aux");
  // "com1.txt" has the stem "com1" and is refused; "com0" and "common" pass.
  return (!memcmp(low, "com", 3) || !memcmp(low, "lpt", 3)) && low[3] >= '1' && low[3] <= '9';
}

void relativePath(const std::string& text, bool allow_trailing_slash) {
  const size_t n = text.size();
  // The length 3 is needed so that the NUL is part of the searched set; a plain literal would end
  // before it. Refusing ':' also rules out drive prefixes such as "C:".
  check(n >= 1 && n <= 511 && text[0] != '/' && text.find_first_of(std::string("\\:\0", 3)) == std::string::npos,
        "Expected a relative portable pack path");
  size_t start = 0;
  for (;;) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = n;
    const char* c = text.data() + start;
    const size_t len = end - start;
    const bool dots = (len == 1 && c[0] == '.') || (len == 2 && c[0] == '.' && c[1] == '.');
    // An empty component catches "a//b". Windows drops a trailing dot or space, so "a." and "a"
    // would name the same file there.
    check(len > 0 && !dots && c[len - 1] != '.' && c[len - 1] != ' ' &&
              std::string(c, len).find_first_of("<>\"|?*") == std::string::npos,
          "Invalid pack path component");
    // The unsigned cast matters: with a signed char, UTF-8 bytes from 0x80 up would be negative
    // and be refused as control characters.
    for (size_t i = 0; i < len; i++) check((unsigned char)c[i] >= 0x20, "Control character in pack path");
    check(!dp_reserved(c, len), "Reserved pack filename");
    if (end == n) return;
    start = end + 1;
    // For "a/b/" start reaches n after the last slash; that form is accepted only where the caller
    // allows folder names.
    if (start == n) {
      check(allow_trailing_slash, "File path ends in slash");
      return;
    }
  }
}

// Decodes the character at i, which must be below text.size(), and returns its length, or 0 when
// the bytes are malformed. E2 82 AC gives 3 and U+20AC. On 0 the code point is not written.
size_t utf8Next(const std::string& text, size_t i, uint32_t* code_point) {
  const unsigned char* s = (const unsigned char*)text.data();
  const unsigned c = s[i];
  size_t len;
  uint32_t cp;
  if (c < 0x80) len = 1, cp = c;
  else if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
  else return 0;
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; k++) {
    if ((s[i + k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  // Refuses overlong forms, surrogates and values above U+10FFFF. Two-byte overlongs need no test
  // because lead bytes C0 and C1 are already refused.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  *code_point = cp;
  return len;
}

// Names must name the same file on every system, so they must be UTF-8.
static bool dp_utf8_valid(const std::string& text) {
  uint32_t cp;
  for (size_t i = 0, len; i < text.size(); i += len)
    if ((len = utf8Next(text, i, &cp)) == 0) return false;
  return true;
}

fs::path inside(const fs::path& root, const std::string& name) {
  relativePath(name, false);
  // The root must be canonical as well, or a link in its own path would make each resolved file
  // seem to lie outside it.
  const fs::path base = fs::canonical(root);
  if (!dp_utf8_valid(name))
    throw fs::filesystem_error("Cannot convert pack path", fs::path(name),
                               std::make_error_code(std::errc::illegal_byte_sequence));
  // Links are followed here, and the last parts need not exist. If x.png in /packs/a links to
  // /etc/y, the relative path is ../../etc/y and is refused; a link that stays inside passes.
  const fs::path resolved = fs::weakly_canonical(base / fs::path(name));
  const fs::path rel = resolved.lexically_relative(base);
  check(!rel.empty() && !rel.is_absolute() && *rel.begin() != "..", "Pack symlink escapes its directory");
  return resolved;
}

// Opens a pack file for reading once its size is within the limit.
static FILE* openChecked(const fs::path& path, uint64_t limit, uint64_t* size) {
  check(fs::is_regular_file(path), "Missing pack file");
  *size = fs::file_size(path);
  check(*size <= limit, "Pack file exceeds size limit");
  if (readFileHook) readFileHook(path);
  FILE* f = platform_file_open_regular(path.c_str());  // still a regular file: a FIFO would block
  check(f != nullptr, "Cannot read complete pack file");
  return f;
}

std::string readFile(const fs::path& path, uint64_t limit) {
  uint64_t size = 0;
  FILE* f = openChecked(path, limit, &size);
  std::string bytes;
  bool complete = false, grew = false;
  try {
    bytes.resize(size);
    complete = fread(bytes.data(), 1, size, f) == size;
    // One more byte is asked for after the expected size: a file that grew from 10 to 12 bytes
    // gives its 10, then a byte instead of EOF.
    grew = complete && fgetc(f) != EOF;
  } catch (...) {
    fclose(f);
    throw;
  }
  fclose(f);
  // Checked after fclose, so these throws cannot leak the handle.
  check(complete, "Cannot read complete pack file");
  check(!grew, "Pack file changed during read");
  return bytes;
}

std::string read(const fs::path& path, uint64_t limit) { return readFile(path, limit); }

std::string sha256File(const fs::path& path, uint64_t limit) {
  uint64_t size = 0;
  FILE* f = openChecked(path, limit, &size);
  uint8_t digest[32];
  uint64_t got = 0;
  const bool ok = sha256_stream_file(f, digest, &got);
  fclose(f);
  // Fewer bytes than the measured size means a failed or cut read; more means the file grew
  // meanwhile.
  check(ok && got >= size, "Cannot read complete pack file");
  check(got == size, "Pack file changed during read");
  return hex(digest);
}

std::string Entry::read(const std::string& name, uint64_t limit) const {
  // In the ZIP branch this is the only check of the requested name itself; the prefix is then put
  // in front, so "pack/" and "a.png" look up "pack/a.png".
  relativePath(name, false);
  if (is_zip) return readZip(path, zip_prefix + name, limit);
  return readFile(inside(path, name), limit);
}

}  // namespace sneshalcyn::data_pack
