// What the four-seat LAN room mode's files share: the mode's one state
// record (the room handle, its beacon, the texts it was opened with, the
// last state copy, the armed launch, the launch gate, the waiting start,
// the re-open after a match and the chat ring) and its operations.
#pragma once
#include <cstdint>

#include "nethost/host/halcyn_netplay_internal.h"
#include "nethost/host/halcyn_netplay_room4.h"
#include "nethost/lan/lan_beacon.h"
#include "nethost/lan/lan_room.h"
#include "nethost/lan/lan_room_file.h"

struct HnhRoom4 {
  HNetLanRoom* room;  // absent between a rematch and the re-open
  HNetLanBeacon* beacon;
  HNetLanBeaconRoom beacon_row;  // the row last set on the beacon
  char bind[64];
  char endpoint[64];
  char password[64];
  HNetLanRoomState last;  // the create template, then the state after every pump
  uint32_t published_revision;
  int reopen;
  uint64_t reopen_deadline_ms, reopen_next_ms;
  HalcynLauncherCNetplayLaunch launch;
  int armed;
  int gate_ready;  // -1 before any
  uint32_t gate_epoch;
  int start_waiting;
  uint32_t start_epoch;
  uint64_t start_deadline_ms;
  HnhChatRing chat;
  int owner_lock;  // the room file's owner lock descriptor plus one; 0 when not held
  int members_known;  // `last` holds this room handle's members (else a template or the last match's)
};

extern HnhRoom4 g_r4;

// The live state while the room handle exists, else the last copy.
const HNetLanRoomState* hnh_room4_state();
int hnh_room4_taken();  // seats among the first `seats` with a member
void hnh_room4_report(int code);  // the runtime error text of a room code
int hnh_room4_open(int report);
void hnh_room4_publish();
void hnh_room4_unpublish();
int hnh_room4_create(const char* name, const char* endpoint, const char* password,
                     const HalcynLauncherCSettings* options, int players);
int hnh_room4_join(const char* id, const char* password, const char* bind);
void hnh_room4_step();  // the re-open step, then the room step
int hnh_room4_start();
void hnh_room4_gate(int allowed);
int hnh_room4_fill(HalcynLauncherCNetplayLaunch* out);
