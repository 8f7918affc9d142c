// Host file services over POSIX: fsync + rename for atomic replace,
// opendir/readdir for listing, stat for sizes, /proc/self/exe for the
// executable's path.
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static void set_err(char* err, size_t cap, const char* what, const char* path, int e) {
  if (!err || !cap) return;
  snprintf(err, cap, "%s %s: %s", what, path, strerror(e));
}

// A user's reason for an errno, where the system's words would puzzle.
static const char* user_reason(int e) {
  switch (e) {
    case EISDIR: return "it is a folder";
    case ENOTDIR: return "a part of the path is a file, not a folder";
    case EACCES:
    case EPERM: return "permission denied";
    case ENOSPC: return "the disk is full";
    case EROFS: return "the disk is read-only";
    default: return strerror(e);
  }
}

static void save_err(char* err, size_t cap, const char* what, const char* path, int e) {
  if (err && cap) snprintf(err, cap, "%s %s: %s", what, path, user_reason(e));
}

// Where a save of `path` must go: the path itself, or for a link the file it
// names, so that the link is kept and written through. Anything but a
// regular file (or nothing) at the end is refused: a FIFO, device or folder
// the user placed there is theirs, not ours to replace.
static int atomic_target(const char* path, char* out, size_t cap, char* err, size_t err_cap) {
  struct stat st;
  char real[PATH_MAX];
  const char* target = path;
  if (lstat(path, &st) != 0) {
    if (errno != ENOENT) {
      save_err(err, err_cap, "cannot write", path, errno);
      return -1;
    }
  } else {
    if (S_ISLNK(st.st_mode)) {
      if (!realpath(path, real)) {
        if (err && err_cap) snprintf(err, err_cap, "not saved: %s is a link to nothing", path);
        return -1;
      }
      target = real;
      if (stat(real, &st) != 0) st.st_mode = 0;
    }
    if (!S_ISREG(st.st_mode)) {
      if (err && err_cap) snprintf(err, err_cap, "not saved: %s is not a regular file", path);
      return -1;
    }
  }
  if (strlen(target) >= cap) {
    save_err(err, err_cap, "cannot write", path, ENAMETOOLONG);
    return -1;
  }
  strcpy(out, target);
  return 0;
}

// The ".tmp" sibling, created or emptied; only a regular file (or nothing)
// may be there, and a FIFO in its place must not block the open.
static FILE* atomic_open_tmp(const char* tmp, char* err, size_t err_cap) {
  const int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int e = errno;
    if (e == ELOOP) {
      if (err && err_cap) snprintf(err, err_cap, "cannot create %s: a link is in its place", tmp);
    } else if (e == ENXIO) {  // a FIFO without a reader
      if (err && err_cap) snprintf(err, err_cap, "cannot create %s: something that is not a file is in its place", tmp);
    } else {
      save_err(err, err_cap, "cannot create", tmp, e);
    }
    errno = e;
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    if (err && err_cap) snprintf(err, err_cap, "cannot create %s: something that is not a file is in its place", tmp);
    errno = EINVAL;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    save_err(err, err_cap, "cannot create", tmp, errno);
    close(fd);
  }
  return f;
}

FILE* platform_file_open_write(const char* path, const char* mode, char* err, size_t err_cap) {
  if (err && err_cap) err[0] = 0;
  if (!path || !path[0] || !mode) {
    if (err && err_cap) snprintf(err, err_cap, "no file named");
    return nullptr;
  }
  int flags = O_CLOEXEC | O_NONBLOCK;
  if (mode[0] == 'w') flags |= (strchr(mode, '+') ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
  else if (mode[0] == 'a') flags |= (strchr(mode, '+') ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
  else flags |= strchr(mode, '+') ? O_RDWR : O_RDONLY;
  // A FIFO refuses a non-blocking write open without a reader (ENXIO) and
  // a folder any write open; fstat catches a device or a FIFO with a reader.
  struct stat st;
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    if (err && err_cap) snprintf(err, err_cap, "not saved: %s is not a regular file", path);
    errno = EINVAL;
    return nullptr;
  }
  const int fd = open(path, flags, 0644);
  if (fd < 0) {
    const int e = errno;
    if (e == ENXIO || e == EISDIR) {
      if (err && err_cap) snprintf(err, err_cap, "not saved: %s is not a regular file", path);
    } else {
      save_err(err, err_cap, "cannot write", path, e);
    }
    errno = e;
    return nullptr;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    if (err && err_cap) snprintf(err, err_cap, "not saved: %s is not a regular file", path);
    errno = EINVAL;
    return nullptr;
  }
  const int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  FILE* f = fdopen(fd, mode);
  if (!f) {
    save_err(err, err_cap, "cannot write", path, errno);
    close(fd);
  }
  return f;
}

bool platform_file_replaceable(const char* path, char* err, size_t err_cap) {
  char target[PATH_MAX + 16];
  return path && path[0] && atomic_target(path, target, sizeof target, err, err_cap) == 0;
}

FILE* platform_file_create_tmp(const char* tmp_path, char* err, size_t err_cap) {
  return tmp_path && tmp_path[0] ? atomic_open_tmp(tmp_path, err, err_cap) : nullptr;
}

int platform_atomic_begin(PlatformAtomicFile* af, const char* path, char* err, size_t err_cap) {
  af->file = nullptr;
  af->path[0] = af->tmp_path[0] = 0;
  if (!path || !path[0]) {
    if (err && err_cap) snprintf(err, err_cap, "no file named");
    return -1;
  }
  if (atomic_target(path, af->path, sizeof af->path, err, err_cap) != 0) return -1;
  snprintf(af->tmp_path, sizeof(af->tmp_path), "%s.tmp", af->path);
  af->file = atomic_open_tmp(af->tmp_path, err, err_cap);
  if (!af->file) {
    af->tmp_path[0] = 0;  // not ours: never removed
    return -1;
  }
  return 0;
}

int platform_file_sync(FILE* f) {
  if (!f) return -1;
  if (fflush(f) != 0) return -1;
  if (ferror(f)) return -1;
  if (fsync(fileno(f)) != 0) return -1;
  return 0;
}

int platform_atomic_commit(PlatformAtomicFile* af, char* err, size_t err_cap) {
  if (!af->file) {
    save_err(err, err_cap, "cannot write", af->path, EBADF);
    return -1;
  }
  int rc = 0;
  int e = 0;
  if (platform_file_sync(af->file) != 0) {
    rc = -1;
    e = errno ? errno : EIO;
  }
  if (fclose(af->file) != 0 && rc == 0) {
    rc = -1;
    e = errno ? errno : EIO;
  }
  af->file = nullptr;
  if (rc != 0) {
    remove(af->tmp_path);
    save_err(err, err_cap, "cannot write", af->tmp_path, e);
    return -1;
  }
  if (rename(af->tmp_path, af->path) != 0) {
    e = errno;
    remove(af->tmp_path);
    save_err(err, err_cap, "cannot replace", af->path, e);
    return -1;
  }
  return 0;
}

void platform_atomic_abort(PlatformAtomicFile* af) {
  if (af->file) {
    fclose(af->file);
    af->file = nullptr;
  }
  if (af->tmp_path[0]) remove(af->tmp_path);
}

int platform_file_write_atomic(const char* path, const void* data, size_t size, char* err, size_t err_cap) {
  PlatformAtomicFile af;
  if (platform_atomic_begin(&af, path, err, err_cap) != 0) return -1;
  if (size && fwrite(data, 1, size, af.file) != size) {
    int e = errno ? errno : EIO;
    char tmp[sizeof af.tmp_path];
    memcpy(tmp, af.tmp_path, sizeof tmp);
    platform_atomic_abort(&af);
    save_err(err, err_cap, "cannot write", tmp, e);
    return -1;
  }
  return platform_atomic_commit(&af, err, err_cap);
}

int platform_file_rename_replace(const char* from, const char* to) {
  return rename(from, to) == 0 ? 0 : -1;
}

int platform_file_remove(const char* path) { return unlink(path) == 0 ? 0 : -1; }

static PlatformOpenSeam s_open_seam = nullptr;

void platform_file_set_open_seam(PlatformOpenSeam seam) { s_open_seam = seam; }

FILE* platform_file_open_regular_err(const char* path, char* err, size_t err_cap) {
  if (err && err_cap) err[0] = 0;
  if (!path || !path[0]) {
    if (err && err_cap) snprintf(err, err_cap, "no file named");
    return nullptr;
  }
  const int seam_errno = s_open_seam ? s_open_seam(path) : 0;
  if (seam_errno) {
    set_err(err, err_cap, "cannot read", path, seam_errno);
    errno = seam_errno;
    return nullptr;
  }
  // Non-blocking so that opening a FIFO with no writer cannot hang.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    set_err(err, err_cap, "cannot read", path, e);
    errno = e;
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const bool folder = S_ISDIR(st.st_mode);
    close(fd);
    if (err && err_cap)
      snprintf(err, err_cap, folder ? "%s is a folder, not a file" : "%s is not a regular file (a FIFO, device or socket)",
               path);
    errno = folder ? EISDIR : EINVAL;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    set_err(err, err_cap, "cannot read", path, errno);
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    set_err(err, err_cap, "cannot read", path, errno);
    close(fd);
  }
  return f;
}

FILE* platform_file_open_regular(const char* path) { return platform_file_open_regular_err(path, nullptr, 0); }

// The faults already said by the note below: (device, inode, change time,
// errno) of each, a few dozen at most.
struct SaidFault {
  uint64_t dev, ino;
  int64_t ctime_ns;
  int e;
};
static SaidFault s_said[64];
static int s_said_count;
static std::mutex s_said_lock;

// True the first time this fault of this file is seen.
static bool fault_first(const char* path, int e) {
  PlatformFileStamp st;
  platform_file_stamp(path, &st);
  if (st.kind == kFileCannotLook || st.kind == kFileNone) return true;  // nothing to know it by
  std::lock_guard<std::mutex> hold(s_said_lock);
  for (int i = 0; i < s_said_count; i++)
    if (s_said[i].dev == st.dev && s_said[i].ino == st.ino && s_said[i].ctime_ns == st.ctime_ns && s_said[i].e == e)
      return false;
  s_said[s_said_count % 64] = SaidFault{st.dev, st.ino, st.ctime_ns, e};
  s_said_count = s_said_count < 64 ? s_said_count + 1 : 64;
  return true;
}

FILE* platform_file_open_regular_note(const char* path, const char* tag) {
  char why[4200];
  FILE* f = platform_file_open_regular_err(path, why, sizeof why);
  if (!f && errno != ENOENT && path && path[0]) {
    const int e = errno;
    if (fault_first(path, e)) fprintf(stderr, "[%s] not read: %s\n", tag ? tag : "files", why);
    errno = e;
  }
  return f;
}

bool platform_thread_utf8_names() {
  const char* set = nl_langinfo(CODESET);
  if (set && (strcmp(set, "UTF-8") == 0 || strcmp(set, "utf8") == 0)) return true;
  // One locale for every thread, made once and kept for the process: a
  // thread's locale cannot be freed while it may be in use, and one per
  // thread leaked a locale for every thread that opened a ZIP. The old
  // thread locale is left alone: it may be the global one.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  if (!utf8) return false;
  uselocale(utf8);
  return true;
}

int64_t platform_file_size(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return (int64_t)st.st_size;
}

void platform_file_stamp(const char* path, PlatformFileStamp* out) {
  *out = PlatformFileStamp{};
  struct stat st;
  if (!path || !path[0] || stat(path, &st) != 0) {
    out->kind = path && path[0] && (errno == ENOENT || errno == ENOTDIR) ? kFileNone : kFileCannotLook;
    return;
  }
  out->kind = S_ISREG(st.st_mode) ? kFileRegular : S_ISDIR(st.st_mode) ? kFileFolder : kFileOther;
  out->dev = (uint64_t)st.st_dev, out->ino = (uint64_t)st.st_ino, out->size = (uint64_t)st.st_size;
  out->mtime_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
  out->ctime_ns = (int64_t)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t now_ns = (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
  const int64_t changed = out->mtime_ns > out->ctime_ns ? out->mtime_ns : out->ctime_ns;
  out->settled = out->kind == kFileRegular && now_ns - changed > 2000000000;
}

bool platform_file_stamp_same(const PlatformFileStamp* a, const PlatformFileStamp* b) {
  return a->kind == b->kind && a->dev == b->dev && a->ino == b->ino && a->size == b->size &&
         a->mtime_ns == b->mtime_ns && a->ctime_ns == b->ctime_ns;
}

bool platform_file_exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool platform_dir_exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool platform_path_absent(const char* path) {
  struct stat st;
  return stat(path, &st) != 0 && errno == ENOENT;
}

int platform_make_dir(const char* path) {
  if (mkdir(path, 0777) == 0) return 0;
  return (errno == EEXIST && platform_dir_exists(path)) ? 0 : -1;
}

int platform_dir_list(const char* path, PlatformDirEntryFunc fn, void* user) {
  DIR* d = opendir(path);
  if (!d) return -1;
  size_t plen = strlen(path);
  while (struct dirent* ent = readdir(d)) {
    const char* name = ent->d_name;
    if (!strcmp(name, ".") || !strcmp(name, "..")) continue;
    bool is_dir = false;
    if (ent->d_type == DT_DIR) {
      is_dir = true;
    } else if (ent->d_type == DT_UNKNOWN || ent->d_type == DT_LNK) {
      // Some file systems leave the type out; links count as what they name.
      char full[4096];
      if (plen + 1 + strlen(name) < sizeof(full)) {
        snprintf(full, sizeof(full), "%s/%s", path, name);
        is_dir = platform_dir_exists(full);
      }
    }
    if (fn(user, name, is_dir)) break;
  }
  closedir(d);
  return 0;
}

int platform_lock_open(const char* path, bool exclusive, bool wait, bool create) {
  const int fd = open(path, (create ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

void platform_lock_close(int fd) {
  if (fd >= 0) close(fd);
}

int platform_make_temp_dir(char* templ) { return mkdtemp(templ) ? 0 : -1; }

int platform_file_touch(const char* path) { return utimensat(AT_FDCWD, path, nullptr, 0) == 0 ? 0 : -1; }

int platform_exe_path(char* buf, size_t cap) {
  if (!buf || cap < 2) return -1;
  ssize_t n = readlink("/proc/self/exe", buf, cap);
  if (n <= 0 || (size_t)n >= cap) {
    buf[0] = 0;
    return -1;
  }
  buf[n] = 0;
  return (int)n;
}

bool platform_file_copy_stream(FILE* in, FILE* out) {
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, in)) > 0)
    if (fwrite(buf, 1, n, out) != n) return false;
  return !ferror(in);
}

int platform_file_replace_private(const char* path, const void* data, size_t size) {
  char tmp[4112];
  if (!path || !*path || snprintf(tmp, sizeof tmp, "%s.tmp", path) >= (int)sizeof tmp) return -1;
  const int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // An existing sibling keeps its old mode through O_TRUNC.
  bool ok = fchmod(fd, 0600) == 0;
  const char* p = (const char*)data;
  for (size_t left = size; ok && left > 0;) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else p += n, left -= (size_t)n;
  }
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp, path) == 0) return 0;
  unlink(tmp);
  return -1;
}

static void util_err(char* err, size_t cap, const char* fmt, const char* path, const char* why) {
  if (err && cap) snprintf(err, cap, fmt, path, why);
}

uint8_t* ReadWholeFile(const char* path, size_t* length_out, char* err, size_t err_cap) {
  // A FIFO or device named by a user or a file must neither block nor
  // stream for ever; the open refuses both at once.
  char why[4200];
  FILE* f = platform_file_open_regular_err(path, why, sizeof why);
  if (!f) {
    const int e = errno;
    if (err && err_cap) snprintf(err, err_cap, "%s", why);
    errno = e;
    return nullptr;
  }
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
    util_err(err, err_cap, "cannot measure %s: %s", path, strerror(errno));
    fclose(f);
    return nullptr;
  }
  if ((uint64_t)size > kReadWholeFileMaxBytes) {
    util_err(err, err_cap, "%s is too large (%s)", path, "over 64 MiB");
    fclose(f);
    return nullptr;
  }
  uint8_t* buf = (uint8_t*)malloc((size_t)size + 1);
  if (!buf) {  // the caller decides; a file is never worth ending the program
    util_err(err, err_cap, "cannot read %s: %s", path, "out of memory");
    fclose(f);
    return nullptr;
  }
  size_t got = fread(buf, 1, (size_t)size, f);
  // One more byte would mean the file grew while we read it.
  if (got != (size_t)size || ferror(f) || fgetc(f) != EOF) {
    util_err(err, err_cap, "cannot read %s: %s", path, "short read or file changed while reading");
    free(buf);
    fclose(f);
    return nullptr;
  }
  fclose(f);
  buf[size] = 0;
  if (length_out) *length_out = (size_t)size;
  return buf;
}
