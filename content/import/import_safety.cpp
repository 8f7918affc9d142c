// The content import's safety checks: safe relative paths, the per-walk
// budget of entries, sizes and names, the project-folder copy, the ZIP
// listing and extraction, and the preflight over a finished candidate
// (course ZIPs inside it included). Nothing here cleans up: a refusal
// leaves what was written so far for the caller's workspace removal.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "content/data_pack.h"
#include "content/import/import_internal.h"
#include "platform/files.h"

namespace sorvex::content_import {

namespace {

const char kUnsafe[] = "The archive contains an unsafe path.";
const char kBudget[] = "This project exceeds the import size limit.";
// Buffer size, 64 KiB, for both the file copy and the ZIP extraction.
const size_t kBlock = 65536;

// Lets the reader be freed on every way out, including the many throws through need.
struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

// A ZIP reader over path, or null when it cannot be opened.
Archive zipOpen(const fs::path& path) {
  platform_thread_utf8_names();  // UTF-8 names (café/, コース/) are names, not damage
  Archive a(archive_read_new());
  if (!a) return nullptr;
  archive_read_support_format_zip(a.get());
  if (sneshalcyn::data_pack::zipOpenRegular(a.get(), path.c_str()) != ARCHIVE_OK) return nullptr;
  return a;
}

// Windows device names, which stay reserved with an extension: "Con.txt" has the stem "con" and is
// refused. "com1" matches too, but "com10" has five characters and passes.
bool reservedName(const std::string& element) {
  std::string stem = lower(element.substr(0, element.find('.')));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
         stem[3] >= '0' && stem[3] <= '9';
}

// The element must not be empty, since back() is read; safeRelative skips empty ones first.
bool unsafeElement(const std::string& e) {
  if (e == "." || e == "..") return true;
  for (unsigned char c : e)
    if (c < 0x20 || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '?' || c == '|' ||
        c == '\\')
      return true;
  // Windows drops a trailing dot or space, so "a." and "a" would name the same file there.
  return e.back() == '.' || e.back() == ' ';
}

// One dotted element anywhere is enough: "a/.cache/b.png" is hidden as a whole.
bool hiddenPath(const std::string& text) {
  for (const std::string& e : pathElements(text))
    if (!e.empty() && e[0] == '.') return true;
  return false;
}

// The archive name as a path below destination, backslashes separating.
fs::path below(const fs::path& destination, const std::string& name) {
  fs::path out = destination;
  for (const std::string& e : pathElements(name))
    if (!e.empty()) out /= e;
  return out;
}

std::string relativeText(const fs::path& path, const fs::path& root) {
  return path.lexically_relative(root).generic_string();
}

// A directory entry's type, looking through a link or an unknown type.
fs::file_type entryType(const fs::directory_entry& entry) {
  // A link to a folder comes out as a directory here, so copyProject asks isLink before it acts on
  // the type.
  fs::file_type t = entry.symlink_status().type();
  if (t == fs::file_type::symlink || t == fs::file_type::unknown || t == fs::file_type::none)
    return entry.status().type();
  return t;
}

// The directory of one course ZIP, counted against the candidate's budget.
void preflightZip(const fs::path& zip, const std::string& relative, Budget& budget) {
  Archive a = zipOpen(zip);
  need(a != nullptr, "Cannot open a course ZIP.");
  archive_entry* entry = nullptr;
  int r;
  // A warning with a UTF-8 name at hand is about the name's conversion, not damage.
  while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK ||
         (r == ARCHIVE_WARN && archive_entry_pathname_utf8(entry))) {
    const char* name = archive_entry_pathname_utf8(entry);
    need(name != nullptr, "Invalid course ZIP path.");
    // The bare name is checked first: once it is joined to the ZIP's path, a leading separator
    // would no longer show as absolute.
    safeRelative(name);
    la_int64_t size = archive_entry_size(entry);
    need(size >= 0, "Invalid course ZIP size.");
    // The ZIP's path goes in front, so equal names in two course ZIPs do not collide. The path
    // limits then apply to the joined text.
    budget.add(relative + "/" + name, uint64_t(size));
    need(!archive_entry_symlink(entry) && !archive_entry_hardlink(entry), "Linked course files are not supported.");
    mode_t type = archive_entry_filetype(entry);
    need(type == AE_IFDIR || type == AE_IFREG, "Unsupported course ZIP entry.");
    std::string ext = lower(extension(name));
    // Only this one level is listed, so an archive inside the ZIP would go unexamined and is
    // refused by its extension.
    need(ext != ".zip" && !donorExtension(ext),
         "A course ZIP must contain editor assets, not another archive, ROM or patch.");
    archive_read_data_skip(a.get());
  }
  // The loop also stops on errors. Only the end-of-archive result means that the whole listing was
  // seen.
  need(r == ARCHIVE_EOF, "Damaged course ZIP.");
}

}  // namespace

std::string specialKind(unsigned mode) {
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

std::string specialFileSentence(const std::string& shown, unsigned mode) {
  return shown + " is " + specialKind(mode) + ", not a file the import can read: remove it or name an ordinary file.";
}

// is_directory follows the link. With the error code it does not throw, and a dangling link is
// called a file.
std::string linkedKind(const fs::path& link) {
  std::error_code ec;
  const char* kind = fs::is_directory(link, ec) ? "folder" : "file";
  return std::string("a linked ") + kind + ": put the " + kind + " itself in the project in place of the link.";
}

void need(bool condition, const char* message) {
  if (!condition) throw std::runtime_error(message);
}
// The message is built before the test, so its parts are evaluated even when the condition holds.
void need(bool condition, const std::string& message) {
  if (!condition) throw std::runtime_error(message);
}

std::string lower(const std::string& text) {
  std::string out = text;
  // The cast matters: tolower is undefined for the negative values that a plain char can hold.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "a.tar.gz" gives ".gz"; ".png" alone and a name ending in a separator give nothing.
std::string extension(const fs::path& path) {
  std::vector<std::string> elements = pathElements(path.generic_string());
  const std::string& last = elements.empty() ? std::string() : elements.back();
  size_t dot = last.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return last.substr(dot);
}

// Compares exactly, so the extension must come lower-cased and with its dot.
bool donorExtension(const std::string& ext) {
  static const char* const kDonor[] = {".ips", ".bps", ".sfc", ".smc", ".rom", ".fig"};
  for (const char* d : kDonor)
    if (ext == d) return true;
  return false;
}

// Judges by the name alone, not the content. A file without an extension is not allowed.
bool allowed(const fs::path& path) {
  static const std::set<std::string> ext = {".svm", ".aip", ".tmx", ".tsx", ".png", ".gif", ".bmp",
                                            ".json", ".bin", ".svc", ".svt", ".svtitle", ".txt", ".md",
                                            ".pcm", ".msu", ".zip", ".ips", ".bps", ".sfc", ".smc"};
  std::string e = lower(extension(path));
  return !e.empty() && (ext.count(e) != 0 || donorExtension(e));
}

// A path that lstat cannot read, such as a missing one, is not a link here. Callers meet that
// failure in their own later step.
bool isLink(const fs::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Leading separators vanish and runs count as one: "/a//b/" gives "a", "b" and an empty element.
// An empty text or one of separators alone gives no elements.
std::vector<std::string> pathElements(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  bool started = false, pendingSep = false;
  for (char c : text) {
    if (c == '/' || c == '\\') {
      // Whether a separator divides two elements or trails is known only at the next character, so
      // it is just noted here.
      if (started) pendingSep = true;
      continue;
    }
    if (pendingSep) {
      out.push_back(cur);
      cur.clear();
      pendingSep = false;
    }
    started = true;
    cur += c;
  }
  if (started) out.push_back(cur);
  if (pendingSep) out.push_back("");
  return out;
}

std::string genericForm(const std::string& text) {
  std::string out;
  std::vector<std::string> elements = pathElements(text);
  for (size_t i = 0; i < elements.size(); ++i) out += (i ? "/" : "") + elements[i];
  return out;
}

// Throws on the first broken rule. It judges the text alone and does not touch the disk.
void safeRelative(const std::string& path) {
  bool driveLetter = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  // Tested on the raw text, because pathElements drops leading separators and "/a" would pass as
  // "a". "C:a" counts as absolute too.
  need(!path.empty() && path[0] != '/' && path[0] != '\\' && !driveLetter, "The archive contains an absolute path.");
  std::vector<std::string> elements = pathElements(path);
  need(genericForm(path).size() <= kPathBytes && elements.size() <= kPathElements,
       "The project has an excessively long or deeply nested path.");
  for (const std::string& e : elements) {
    // Only a folder name's trailing separator leaves an empty element, and unsafeElement cannot
    // take one.
    if (e.empty()) continue;
    need(!unsafeElement(e), kUnsafe);
    need(!reservedName(e), "The archive contains a reserved filename.");
  }
}

// Counts one entry and throws at the first limit passed or name repeated. One Budget serves one
// whole walk, since its count, total and names build up.
void Budget::add(const std::string& path, uint64_t size) {
  safeRelative(path);
  ++count;
  // Reaching a limit exactly is allowed. The size is tested before the sum, so the sum stays far
  // below overflow.
  need(count <= kBudgetEntries && size <= kBudgetEntryBytes && total + size <= kBudgetTotalBytes, kBudget);
  total += size;
  // Names are compared in lower case: "Track.tmx" and "track.tmx" would be one file on a file
  // system that ignores case.
  need(names.insert(lower(genericForm(path))).second, "The archive contains duplicate filenames.");
}

void copyRegularFile(const fs::path& from, const fs::path& to, const std::string& shown) {
  // O_NOFOLLOW makes a link at the last element fail with ELOOP. O_NONBLOCK keeps the open of a
  // FIFO from waiting for a writer, so the type check below is reached.
  int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  need(!(in < 0 && errno == ELOOP), shown + " is " + linkedKind(from));
  if (in < 0) throw fs::filesystem_error("cannot open", from, std::error_code(errno, std::generic_category()));
  struct stat st {};
  // Asks the open descriptor, not the path, so the file checked is the very one that is read.
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    throw std::runtime_error(specialFileSentence(shown, st.st_mode));
  }
  // O_EXCL makes an existing target an error, so nothing is overwritten.
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) {
    // Saved first, because close may change errno.
    int err = errno;
    close(in);
    throw fs::filesystem_error("cannot copy", from, to, std::error_code(err, std::generic_category()));
  }
  std::array<char, kBlock> buf;
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // write may take fewer bytes than offered, so the rest is offered again until the block is
    // done.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    progressUnpacked(uint64_t(n));
    if (!ok) break;
  }
  int err = errno;
  close(in);
  if (close(out) != 0) ok = false;
  if (!ok) throw fs::filesystem_error("cannot copy", from, to, std::error_code(err, std::generic_category()));
}

// Walks the folder and copies allowed regular files only. Hidden entries and other kinds of file
// are left out silently, while links and special files are refused. Folders are made only for a
// copied file, so empty ones do not appear.
void copyProject(const fs::path& source, const fs::path& destination) {
  need(!isLink(source), "Choose the actual project folder, not a linked folder.");
  Budget budget;
  for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
    const fs::directory_entry& entry = *it;
    std::string name = entry.path().filename().string();
    fs::file_type type = entryType(entry);
    if (!name.empty() && name[0] == '.') {
      // Only an entry's own name is tested for the dot, so without this the walk would enter the
      // hidden folder and copy from it.
      if (type == fs::file_type::directory) it.disable_recursion_pending();
      continue;
    }
    std::string relative = relativeText(entry.path(), source);
    const std::string shown = source.filename().string() + "/" + relative;
    need(!isLink(entry.path()), shown + " is " + linkedKind(entry.path()));
    if (type == fs::file_type::directory) continue;
    if (type != fs::file_type::regular) {
      struct stat st {};
      lstat(entry.path().c_str(), &st);
      throw std::runtime_error(specialFileSentence(shown, st.st_mode));
    }
    // Comes before the budget, so files that are left out do not use up its limits.
    if (!allowed(entry.path())) continue;
    budget.add(relative, entry.file_size());
    fs::path target = destination / entry.path().lexically_relative(source);
    fs::create_directories(target.parent_path());
    copyRegularFile(entry.path(), target, shown);
  }
}

// Lists the archive, and extracts it unless scanOnly is set. Path, link, type and budget checks
// run in both modes; the allowed-kind check and the data checks run only when extracting. Returns
// the flags gathered over the entries not hidden, so a ZIP with both kinds gives 0x101.
int unzip(const fs::path& zip, const fs::path& destination, bool scanOnly) {
  Archive a = zipOpen(zip);
  need(a != nullptr, "Cannot open this ZIP.");
  Budget budget;
  int flags = 0;
  std::unique_ptr<char[]> buf;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_WARN && archive_entry_pathname_utf8(entry)) r = ARCHIVE_OK;  // a name-conversion warning
    if (r != ARCHIVE_OK) {
      need(r == ARCHIVE_EOF, "The ZIP directory is damaged.");
      // Hidden entries and folders were added with size 0, so the total holds just the declared
      // bytes of the files.
      if (scanOnly) progressUnpackTotal(budget.total);
      return flags;
    }
    const char* utf8 = archive_entry_pathname_utf8(entry);
    need(utf8 != nullptr, "A ZIP filename is not valid UTF-8.");
    std::string name = utf8;
    safeRelative(name);
    need(!archive_entry_symlink(entry) && !archive_entry_hardlink(entry), "Linked files cannot be imported.");
    mode_t type = archive_entry_filetype(entry);
    if (hiddenPath(name)) {
      // A skipped entry still counts towards the entry limit and the duplicate check, but not
      // towards the bytes.
      budget.add(name, 0);
      archive_read_data_skip(a.get());
      continue;
    }
    if (type == AE_IFDIR) {
      budget.add(name, 0);
      if (!scanOnly) fs::create_directories(below(destination, name));
      continue;
    }
    need(type == AE_IFREG, "Unsupported ZIP entry: " + genericForm(name));
    la_int64_t declared = archive_entry_size(entry);
    need(declared >= 0, "ZIP entry has an invalid size.");
    budget.add(name, uint64_t(declared));
    std::string ext = lower(extension(name));
    // Never empty here: safeRelative has refused an empty name and a leading separator, so back()
    // is valid.
    std::vector<std::string> elements = pathElements(name);
    if (ext == ".svm" || elements.back() == "pack.json") flags |= kZipProject;
    if (donorExtension(ext)) flags |= kZipDonor;
    if (scanOnly) {
      archive_read_data_skip(a.get());
      continue;
    }
    // Stricter than copyProject, which passes over a file of another kind: here one such entry
    // ends the extraction.
    need(allowed(name), "Unsupported file in ZIP: " + genericForm(name));
    fs::path target = below(destination, name);
    fs::create_directories(target.parent_path());
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    need(file.is_open(), "Cannot create an imported file.");
    if (!buf) buf.reset(new char[kBlock]);
    uint64_t got = 0;
    la_ssize_t n;
    while ((n = archive_read_data(a.get(), buf.get(), kBlock)) >= 1) {
      got += uint64_t(n);
      // Checked before the write, so no file gets more than its declared size. The budget counted
      // that size, and this makes its limits hold for the real data.
      need(got <= uint64_t(declared), "ZIP entry exceeds its declared size.");
      file.write(buf.get(), n);
      need(!file.fail(), "Cannot write the imported project.");
      progressUnpacked(uint64_t(n));
    }
    // The loop ends at 0 for the end of the data or below 0 for an error. Both tests are needed:
    // one catches an entry that stops short, the other an error after the last byte.
    need(got == uint64_t(declared) && n == 0, "ZIP data is damaged or incomplete.");
  }
}

// Checks a finished candidate and changes nothing. Unlike copyProject it skips neither hidden
// files nor other kinds, so each file in the tree counts.
void preflight(const fs::path& folder) {
  Budget budget;
  // The candidate may hold what the converter wrote: nothing is followed,
  // and a link of either kind could point anywhere, so none is admitted.
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0)
      throw fs::filesystem_error("cannot read", it->path(), std::error_code(errno, std::generic_category()));
    need(!S_ISLNK(st.st_mode), "Linked files cannot be imported.");
    if (S_ISDIR(st.st_mode)) continue;
    std::string relative = relativeText(it->path(), folder);
    need(S_ISREG(st.st_mode), specialFileSentence(relative, st.st_mode));
    // A second hard link means that the same content is reachable under another name, perhaps
    // outside the folder.
    need(st.st_nlink == 1, "Linked files cannot be imported.");
    budget.add(relative, uint64_t(st.st_size));
    // The ZIP's own size is already counted; its entries now come on top, in the same budget.
    if (lower(extension(it->path())) == ".zip") preflightZip(it->path(), relative, budget);
  }
}

}  // namespace sorvex::content_import
