// Seats inside a lobby room: moving oneself, asking another member to swap,
// the spectator seats and the create preference for them, the process-wide
// relay preferences, and the desync report the rollback engine sends when
// the peers' simulations diverge. Player seats are 0-11; spectator seats
// run from the room's base (64 unless the server says otherwise) to base + 3.
#pragma once
#include <cstdint>

struct HNetDesyncReport {
  uint32_t tick;
  const char* partition;  // null allowed
  uint32_t mine;
  uint32_t theirs;
  int32_t host;
  const char* mod_exempt;  // null allowed
};

// Outgoing swap states.
enum { HNET_SWAP_NONE = 0, HNET_SWAP_PENDING = 1, HNET_SWAP_ACCEPTED = 2, HNET_SWAP_REFUSED = -1 };

int hnet_lobby_seat_move_self(int seat);
int hnet_lobby_seat_swap_request(int seat);
int hnet_lobby_seat_swap_incoming(char* name, int size, int* seat);
int hnet_lobby_seat_swap_respond(int accept);
int hnet_lobby_seat_swap_outgoing();
void hnet_lobby_seat_swap_clear();

int hnet_lobby_set_allow_spectators(int flag);
int hnet_lobby_allow_spectators_pref();
int hnet_lobby_allow_spectators();
int hnet_lobby_max_spectators();
int hnet_lobby_spectator_count();
int hnet_lobby_local_is_spectator();
int hnet_lobby_spectator_slot_base();
int hnet_lobby_spectator_slot(int index);
int member_is_spectator(const char* player_id);

// Relay preferences (the relay-via-ICE pair is in net/online/lobby/match_caps.h).
int hnet_lobby_set_relay_host_pref(int flag);
int hnet_lobby_relay_host_pref();

int hnet_lobby_report_desync(const HNetDesyncReport* report);
