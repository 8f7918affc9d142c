// Host file services: atomic replace (write a ".tmp" sibling, flush it to
// disk, rename it over the target), directory listing, file size and the
// executable's own path. Errors come back as -1 (or 0 / false) with a
// message in the caller's buffer where one is given; nothing is printed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// An atomic replacement in progress: the caller writes through `file`
// (stdio), then commits or aborts. Until the commit the old file is intact.
struct PlatformAtomicFile {
  FILE* file;
  char path[4096];  // PATH_MAX
  char tmp_path[4112];
};

// Opens "<path>.tmp" for writing. 0 on success, -1 with a message.
int platform_atomic_begin(PlatformAtomicFile* af, const char* path, char* err, size_t err_cap);
// Flushes, syncs, closes and renames the ".tmp" over the target. On any
// failure the ".tmp" is removed and the old file is left as it was.
int platform_atomic_commit(PlatformAtomicFile* af, char* err, size_t err_cap);
// Closes and removes the ".tmp"; the target is untouched.
void platform_atomic_abort(PlatformAtomicFile* af);
// For writers that keep their own ".tmp" and rename (backups, rotation):
// whether the path may be replaced (nothing there, or a regular file or a
// link to one), else false with "not saved: PATH is not a regular file";
// and the ".tmp" opened for writing as begin opens it (never blocking on a
// FIFO, never following a link in its place).
bool platform_file_replaceable(const char* path, char* err, size_t err_cap);
FILE* platform_file_create_tmp(const char* tmp_path, char* err, size_t err_cap);
// One-call form of begin, write, commit.
int platform_file_write_atomic(const char* path, const void* data, size_t size, char* err, size_t err_cap);

// fflush and fsync of an open stream: 0 or -1.
int platform_file_sync(FILE* f);
// Renames from over to, replacing an existing target: 0 or -1.
int platform_file_rename_replace(const char* from, const char* to);
// Removes a file: 0 or -1 (a missing file is -1).
int platform_file_remove(const char* path);

// Copies the rest of `in` to `out`: false on a read error or a short write.
bool platform_file_copy_stream(FILE* in, FILE* out);

// Opens a regular file for reading ("rb"), links followed; null for
// anything else. A FIFO or device is refused without blocking in the open,
// and the check applies to what was opened, not to a name looked up before.
FILE* platform_file_open_regular(const char* path);
// The same open with its reason in one line when it fails ("<path> is a
// folder, not a file", "<path> is not a regular file (a FIFO, device or
// socket)", "cannot read <path>: <system reason>"); err may be null.
// On failure errno is ENOENT exactly when nothing is at the path.
FILE* platform_file_open_regular_err(const char* path, char* err, size_t err_cap);
// The same open for callers that have no message of their own: when
// something other than a regular file is at the path (a FIFO, a folder, a
// device) or it cannot be read, one line "[tag] not read: <reason>" goes to
// stderr; a missing file stays silent (errno ENOENT). The only call here
// that prints: its job is to say why once, so the same fault of the same
// file (by its device, inode and change time) is said once per process
// whoever opens it and by whichever name.
FILE* platform_file_open_regular_note(const char* path, const char* tag);

// What is at a path now, for readers that read a file again only when it
// changed: same stamps, same bytes. Links are followed.
enum PlatformFileKind { kFileCannotLook = -1, kFileNone = 0, kFileRegular = 1, kFileFolder = 2, kFileOther = 3 };
struct PlatformFileStamp {
  int kind;  // PlatformFileKind; kFileOther: a FIFO, device or socket
  uint64_t dev, ino, size;
  int64_t mtime_ns, ctime_ns;
  // A regular file last changed over 2 s before this look: the file
  // system's coarse clock cannot give a later change the same stamp.
  bool settled;
};
void platform_file_stamp(const char* path, PlatformFileStamp* out);
// Whether two stamps name the same thing in the same state (kind, device,
// inode, size, change times).
bool platform_file_stamp_same(const PlatformFileStamp* a, const PlatformFileStamp* b);

// Opens a file for writing by stdio mode ("wb", "w", "ab", "a", "r+b",
// "w+b"): only a regular file (or nothing, which is created) is opened; a
// FIFO, device or folder there is refused without blocking and left as it
// is, with "not saved: <path> is not a regular file" (or the system's
// reason) in err, which may be null.
FILE* platform_file_open_write(const char* path, const char* mode, char* err = nullptr, size_t err_cap = 0);

// Largest file ReadWholeFile accepts: above every settings file, preset,
// patch, pack entry and ROM image (a few MiB) the program reads.
constexpr uint64_t kReadWholeFileMaxBytes = 64ull << 20;
// Reads a whole file into a malloc'd buffer with a NUL appended; the caller
// frees it. Null when the file cannot be opened, measured or read in full,
// is larger than the cap or its buffer cannot be allocated; the reason goes
// into err when given. Never ends the program.
uint8_t* ReadWholeFile(const char* path, size_t* length_out, char* err = nullptr, size_t err_cap = 0);

// Test seam: consulted before each open of the two calls above; a non-zero
// errno it returns fails that open with that error, so a file no one may
// read can be shown even to root. Null (the default) consults nothing.
typedef int (*PlatformOpenSeam)(const char* path);
void platform_file_set_open_seam(PlatformOpenSeam seam);

// Makes multibyte text UTF-8 for the calling thread (its LC_CTYPE becomes
// C.UTF-8 unless its character set already is UTF-8), so that archive
// readers hand out non-ASCII UTF-8 file names instead of refusing them in
// the "C" locale. Thread-local, idempotent, and nothing else of the
// process's locale changes. false when no UTF-8 locale exists.
bool platform_thread_utf8_names();

// Size in bytes of a regular file, or -1.
int64_t platform_file_size(const char* path);
bool platform_file_exists(const char* path);  // a regular file
bool platform_dir_exists(const char* path);
// True only when nothing of any kind (file, folder, pipe, device) is there.
bool platform_path_absent(const char* path);
// Creates one directory level; an existing directory counts as success.
int platform_make_dir(const char* path);

// Lists the entries of a directory, "." and ".." left out, in the order the
// system gives them. The callback returns non-zero to stop early. -1 when
// the directory cannot be opened, else 0.
typedef int (*PlatformDirEntryFunc)(void* user, const char* name, bool is_dir);
int platform_dir_list(const char* path, PlatformDirEntryFunc fn, void* user);

// Advisory whole-file lock (flock) on a file opened for it, created when
// create is set. Shared or exclusive; when wait is false a lock held by
// anyone else (another process, or another descriptor of this one) makes it
// fail at once. The descriptor, or -1. The lock lasts until the close.
int platform_lock_open(const char* path, bool exclusive, bool wait, bool create);
void platform_lock_close(int fd);
// Creates a fresh directory from a template ending in "XXXXXX", which is
// replaced in place: 0 or -1.
int platform_make_temp_dir(char* templ);
// Sets a file's modification time to now: 0 or -1.
int platform_file_touch(const char* path);

// Absolute path of the running executable: its length, or -1 when it does
// not fit or cannot be read.
int platform_exe_path(char* buf, size_t cap);

// Replaces a small file whose readers must never see it torn: the data go
// to a "<path>.tmp" sibling created readable and writable by the owner only
// (it may hold a secret), then renamed over the target. Not synced to disk:
// for rendezvous files that matter only while their writers run. 0 or -1;
// on failure the old file is left as it was.
int platform_file_replace_private(const char* path, const void* data, size_t size);
