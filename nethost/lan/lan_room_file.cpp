// Same-machine room file: line reading with per-field buffers, the three
// record versions, whole-file rewrites under the file's lock, and the short
// four-seat record.
#include "nethost/lan/lan_room_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "nethost/lan/lan_common.h"
#include "platform/files.h"

namespace {

// One header line, seven text fields, seven numbers and the caps line. write_lobby emits them in
// this order and hnet_lan_lobby_read picks them by position, so a new field can only go at the
// end.
constexpr int kLines = 16;
// Bounds one read: a file this large is no room file.
constexpr long kMaxFileBytes = 1 << 20;

// Field sizes of the sixteen lines, as the readers buffer them.
constexpr size_t kLineSize[kLines] = {32, 96, 64, 32, 64, 64, 64, 64, 16, 16, 16, 16, 16, 16, 16, 512};

// Entries past count are not initialised, so a reader checks count before it indexes text.
struct Lines {
  char text[kLines][512];
  int count;
};

// Reads up to n lines, each cut to its buffer before a character that does
// not fit whole (the rest of a long line is skipped), trailing CR and LF
// dropped. -1 when the file cannot be opened,
// is not a regular file, or is larger than any room file.
int read_lines(const char* path, const size_t* sizes, int n, Lines* out) {
  out->count = 0;
  if (!path || !platform_file_exists(path)) return -1;
  FILE* f = platform_file_open_regular_note(path, "lan");
  if (!f) return -1;
  long total = 0;
  int c = 0;
  while (out->count < n && c != EOF) {
    char* line = out->text[out->count];
    size_t len = 0;
    bool any = false, cut = false;
    while ((c = getc(f)) != EOF && ++total <= kMaxFileBytes) {
      any = true;
      if (c == '\n') break;
      // One byte stays free for the terminator: a field of size 16 stores at most 15 bytes.
      if (len + 1 < sizes[out->count]) {
        line[len++] = (char)c;
      } else if (!cut) {
        cut = true;
        line[len] = (char)c;  // the first byte past the buffer: does it continue a character?
      }
    }
    if (total > kMaxFileBytes) {
      fclose(f);
      return -1;
    }
    // The view includes the byte past the cut. With size 16, 14 ASCII bytes and then a two-byte
    // character, len goes from 15 back to 14 and no half character is left.
    if (cut) len = utf8_boundary(std::string_view(line, len + 1), len);
    while (len > 0 && (line[len - 1] == '\r' || line[len - 1] == '\n')) len--;
    line[len] = '\0';
    // An empty line still counts, because its newline has set any. An empty guest name or password
    // must keep its place, or the fields after it would move up by one.
    if (!any) break;  // end of file: no line here
    out->count++;
  }
  fclose(f);
  return 0;
}

// A line break inside a field would push every later field down a line, so each one becomes a
// space. Null is written as an empty line.
std::string blank_breaks(const char* text) {
  std::string s = text ? text : "";
  for (char& ch : s)
    if (ch == '\r' || ch == '\n') ch = ' ';
  return s;
}

// Takes a long so that a huge strtol result is limited before it is narrowed to int.
int clamp(long v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : (int)v; }

// The caller must hold the file's lock. The record is written as version 3 whatever it was read
// as, so any change to an older file upgrades it.
int write_lobby(const char* path, const HNetLanLobbyRoom* r) {
  // Too small a value falls back to the default 4, not to the lower bound: 1 becomes 4, while 20
  // becomes 16.
  const int prediction = r->prediction < 2 ? 4 : r->prediction > 16 ? 16 : r->prediction;
  std::string text = "HNET_LAN_LOBBY_3\n";
  for (const char* field : {r->room_name, r->game, r->version, r->endpoint, r->host_name, r->guest_name, r->password})
    text += blank_breaks(field) + "\n";
  // Seven numbers of at most 11 characters, each with a newline, need 84 bytes, so nothing is cut.
  char numbers[160];
  snprintf(numbers, sizeof numbers, "%d\n%d\n%d\n%d\n%d\n%u\n%d\n", r->started ? 1 : 0, r->host_slot == 1 ? 1 : 0,
           clamp(r->input_delay, 2, 20), r->rollback ? 1 : 0, prediction, r->session_id, r->variant);
  text += numbers;
  text += blank_breaks(r->caps) + "\n";
  return platform_file_replace_private(path, text.data(), text.size()) == 0 ? 0 : -1;
}

// Holds "<path>.lock" for one change of the file.
struct FileLock {
  // Stays -1 when the path is null or empty.
  int fd = -1;
  explicit FileLock(const char* path) {
    if (path && *path) fd = platform_lock_open((std::string(path) + ".lock").c_str(), true, true, true);
  }
  ~FileLock() {
    if (fd >= 0) platform_lock_close(fd);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
};

// Reads (with the filters), changes and rewrites the record under the
// file's lock.
template <typename Change>
int rewrite(const char* path, const char* game, const char* version, Change change) {
  if (!path) return -1;
  // Taken before the read and held until after the write: of two guests joining at once, the
  // second reads the first one's name and gets -2.
  FileLock lock(path);
  if (lock.fd < 0) return -1;
  HNetLanLobbyRoom room;
  int rc = hnet_lan_lobby_read(path, game, version, &room);
  if (rc != 0) return rc;
  rc = change(room);
  // A refusal from change leaves the file untouched.
  return rc != 0 ? rc : write_lobby(path, &room);
}

}  // namespace

// Replaces the whole record without reading the old one, so a guest already entered there is
// overwritten.
int hnet_lan_lobby_publish(const char* path, const HNetLanLobbyRoom* room) {
  if (!room || !room->game[0] || !room->version[0] || !room->endpoint[0]) return -4;
  if (!path) return -1;
  FileLock lock(path);
  if (lock.fd < 0) return -1;
  return write_lobby(path, room);
}

// Takes no lock itself, since rewrite calls it with the lock held. out is filled only on success.
int hnet_lan_lobby_read(const char* path, const char* game_filter, const char* version_filter, HNetLanLobbyRoom* out) {
  if (!path || !out) return -1;
  Lines l;
  if (read_lines(path, kLineSize, kLines, &l) != 0 || l.count < 10) return -1;
  int version = !strcmp(l.text[0], "HNET_LAN_LOBBY_3") ? 3
                : !strcmp(l.text[0], "HNET_LAN_LOBBY_2") ? 2
                : !strcmp(l.text[0], "HNET_LAN_LOBBY_1") ? 1
                                                         : 0;
  if (version == 0) return -4;
  // Version 1 ends after the host slot with 10 lines, version 2 adds the input delay, and version
  // 3 needs rollback and prediction too. Session id, variant and caps may be absent and then stay
  // zero or empty.
  if ((version >= 2 && l.count < 11) || (version == 3 && l.count < 13)) return -1;
  HNetLanLobbyRoom r;
  memset(&r, 0, sizeof r);
  hnet_lan_copy(r.room_name, sizeof r.room_name, l.text[1]);
  hnet_lan_copy(r.game, sizeof r.game, l.text[2]);
  hnet_lan_copy(r.version, sizeof r.version, l.text[3]);
  hnet_lan_copy(r.endpoint, sizeof r.endpoint, l.text[4]);
  hnet_lan_copy(r.host_name, sizeof r.host_name, l.text[5]);
  hnet_lan_copy(r.guest_name, sizeof r.guest_name, l.text[6]);
  hnet_lan_copy(r.password, sizeof r.password, l.text[7]);
  r.started = !strcmp(l.text[8], "1");
  r.host_slot = !strcmp(l.text[9], "1");
  r.input_delay = 2;
  r.prediction = 4;
  // Text that is no number parses as 0 and so becomes 2; 99 becomes 20.
  if (version >= 2) r.input_delay = clamp(strtol(l.text[10], nullptr, 10), 2, 20);
  if (version == 3) {
    r.rollback = strtol(l.text[11], nullptr, 10) != 0;
    r.prediction = clamp(strtol(l.text[12], nullptr, 10), 2, 16);
    if (l.count > 13) r.session_id = (uint32_t)strtoul(l.text[13], nullptr, 10);
    if (l.count > 14) r.variant = (int32_t)strtol(l.text[14], nullptr, 10);
    if (l.count > 15) hnet_lan_copy(r.caps, sizeof r.caps, l.text[15]);
  }
  if (!r.endpoint[0]) return -4;
  // A null or empty filter accepts every record, which is how kick and the setters read it.
  if (game_filter && *game_filter && strcmp(game_filter, r.game)) return -4;
  if (version_filter && *version_filter && strcmp(version_filter, r.version)) return -4;
  *out = r;
  return 0;
}

int hnet_lan_lobby_join(const char* path, const char* game, const char* version, const char* password,
                        const char* name, HNetLanLobbyRoom* out) {
  HNetLanLobbyRoom joined;
  int rc = rewrite(path, game, version, [&](HNetLanLobbyRoom& r) {
    // Checked before the seat, so a wrong password gives -3 even when the room is full.
    if (strcmp(password ? password : "", r.password)) return -3;
    if (r.guest_name[0]) return -2;
    // An empty guest name marks the seat as free, so a nameless guest needs a substitute.
    hnet_lan_copy(r.guest_name, sizeof r.guest_name, name && *name ? name : "Player");
    r.started = 0;
    joined = r;
    return 0;
  });
  // The copy is handed out only once the file has been written.
  if (rc == 0 && out) *out = joined;
  return rc;
}

int hnet_lan_lobby_leave(const char* path, int is_host) {
  if (!path || !*path) return -1;
  if (is_host) {
    FileLock lock(path);
    return platform_file_remove(path) == 0 ? 0 : -1;
  }
  // A guest leaves the same way it is kicked: its name is cleared and the seat is free again.
  return hnet_lan_lobby_kick(path);
}

int hnet_lan_lobby_kick(const char* path) {
  return rewrite(path, nullptr, nullptr, [](HNetLanLobbyRoom& r) {
    r.guest_name[0] = '\0';
    r.started = 0;
    return 0;
  });
}

int hnet_lan_lobby_set_started(const char* path, int started) {
  return rewrite(path, nullptr, nullptr, [started](HNetLanLobbyRoom& r) {
    // Stored as exactly 1, because the reader takes no other text as started.
    r.started = started ? 1 : 0;
    return 0;
  });
}

int hnet_lan_lobby_set_host_slot(const char* path, int seat) {
  return rewrite(path, nullptr, nullptr, [seat](HNetLanLobbyRoom& r) {
    r.host_slot = seat == 1 ? 1 : 0;
    // Changing the host's seat cancels a start.
    r.started = 0;
    return 0;
  });
}

// Stores only whether a password is set, not the password. The counts are written unchecked;
// hnet_lan_room4_read refuses those out of range.
int hnet_lan_room4_write(const char* path, const char* endpoint, const char* game, const char* version,
                         const char* room_name, int taken, int seats, int has_password) {
  if (!path) return -1;
  char tail[64];
  snprintf(tail, sizeof tail, "%d %d %d\n", taken, seats, has_password ? 1 : 0);
  std::string text = "HNET_LAN_ROOM_4\n";
  for (const char* field : {endpoint, game, version, room_name}) text += blank_breaks(field) + "\n";
  text += tail;
  FileLock lock(path);
  if (lock.fd < 0) return -1;
  return platform_file_replace_private(path, text.data(), text.size()) == 0 ? 0 : -1;
}

int hnet_lan_room4_read(const char* path, const char* game, const char* version, HNetLanRoom4Record* out) {
  static const size_t sizes[6] = {32, 66, 66, 34, 98, 64};
  if (!out) return -1;
  Lines l;
  if (read_lines(path, sizes, 6, &l) != 0) return -1;
  if (l.count < 6) return -4;
  HNetLanRoom4Record r;
  memset(&r, 0, sizeof r);
  char extra;
  if (strcmp(l.text[0], "HNET_LAN_ROOM_4") ||
      sscanf(l.text[5], "%d %d %d%c", &r.taken, &r.seats, &r.has_password, &extra) < 3)
    return -4;
  // Unlike the lobby filters, a null or empty argument here matches only an empty field.
  if (strcmp(l.text[2], game ? game : "") || strcmp(l.text[3], version ? version : "")) return -4;
  // At least one seat is always taken: "0 4 0" is refused, while "4 4 0" passes as a full room.
  if (r.seats < 2 || r.seats > 4 || r.taken < 1 || r.taken > r.seats) return -4;
  hnet_lan_copy(r.endpoint, sizeof r.endpoint, l.text[1]);
  hnet_lan_copy(r.game, sizeof r.game, l.text[2]);
  hnet_lan_copy(r.version, sizeof r.version, l.text[3]);
  hnet_lan_copy(r.room_name, sizeof r.room_name, l.text[4]);
  snprintf(r.key, sizeof r.key, "lr4:%s", r.endpoint);
  *out = r;
  return 0;
}

// Kept apart from the ".lock" file, so holding ownership does not block changes to the record.
static std::string owner_path(const char* path) { return std::string(path) + ".owner"; }

// The caller keeps the returned descriptor for as long as it hosts and then passes it to
// hnet_lan_room_owner_release.
int hnet_lan_room_owner_hold(const char* path) {
  if (!path || !*path) return -1;
  return platform_lock_open(owner_path(path).c_str(), true, false, true);
}

void hnet_lan_room_owner_release(int fd) { platform_lock_close(fd); }

int hnet_lan_room_owner_alive(const char* path) {
  if (!path || !*path || !platform_file_exists(owner_path(path).c_str())) return 0;
  const int fd = platform_lock_open(owner_path(path).c_str(), true, false, false);
  if (fd < 0) return 1;  // held: the host is there
  // The probe has taken the lock itself and must give it back, or it would pass for a living host.
  platform_lock_close(fd);
  return 0;
}
