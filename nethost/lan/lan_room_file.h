// The same-machine room file: two copies of the game meet through a small
// text file. The host writes its two-seat room ("HNET_LAN_LOBBY_3", sixteen
// lines; versions 1 and 2 are still read), a guest checks game, version and
// password and writes its name into the free seat, and both poll the file.
// While a LAN room of up to four seats is hosted the file holds a short
// "HNET_LAN_ROOM_4" record instead. The two-seat record is also what the
// direct-IP room carries over the network.
//
// Every change is a whole-file rewrite through an owner-only ".tmp" sibling
// renamed over the file, under an advisory lock on "<path>.lock", so two
// processes changing it at once lose neither change and a reader never sees
// a torn record. Results: 0, -1 missing / unreadable / unwritable (or a null
// argument), -2 guest seat taken, -3 wrong password, -4 not a valid room
// file, or a game or version mismatch.
#pragma once
#include <cstdint>

struct HNetLanLobbyRoom {
  char room_name[96];
  char game[64];
  char version[32];
  char endpoint[64];
  char host_name[64];
  char guest_name[64];
  char password[64];
  int32_t started;
  int32_t host_slot;
  int32_t input_delay;
  int32_t rollback;
  int32_t prediction;
  uint32_t session_id;
  int32_t variant;
  char caps[512];
};

int hnet_lan_lobby_publish(const char* path, const HNetLanLobbyRoom* room);
int hnet_lan_lobby_read(const char* path, const char* game_filter, const char* version_filter, HNetLanLobbyRoom* out);
int hnet_lan_lobby_join(const char* path, const char* game, const char* version, const char* password,
                        const char* name, HNetLanLobbyRoom* out);
int hnet_lan_lobby_leave(const char* path, int is_host);
int hnet_lan_lobby_kick(const char* path);
int hnet_lan_lobby_set_started(const char* path, int started);
int hnet_lan_lobby_set_host_slot(const char* path, int seat);

// The four-seat record.
struct HNetLanRoom4Record {
  char key[70];  // "lr4:" and the endpoint
  char endpoint[66];
  char game[66];
  char version[34];
  char room_name[98];
  int32_t taken;
  int32_t seats;
  int32_t has_password;
};
int hnet_lan_room4_write(const char* path, const char* endpoint, const char* game, const char* version,
                         const char* room_name, int taken, int seats, int has_password);
// 0 when the file holds a four-seat record of this game and version with
// 2..4 seats and 1..seats taken; -1 when it cannot be read, -4 otherwise.
int hnet_lan_room4_read(const char* path, const char* game, const char* version, HNetLanRoom4Record* out);
// The host holds "<path>.owner" locked while its room is in the file; the
// system frees the lock when the host's process ends, however it ends, so
// a file whose lock is free names a room nobody hosts. Hold answers the
// lock's descriptor (or -1), which release closes.
int hnet_lan_room_owner_hold(const char* path);
void hnet_lan_room_owner_release(int fd);
// 1 while a process holds the room file's owner lock, else 0.
int hnet_lan_room_owner_alive(const char* path);
