// The netplay callback table the game hands to the launcher (126
// pointer-sized slots, slot 0 the context passed back to every call), the
// rows its slots fill and the launch record of a negotiated match. Every slot
// is optional; every row the launcher passes is its own and zeroed first.
// The netplay host adapter (nethost/) fills the table; nothing else declares it.
#pragma once
#include <cstddef>
#include <cstdint>

// An incomplete type is enough here because create and request_start take the settings only by
// const pointer. Code that reads a settings field needs the full definition as well.
struct HalcynLauncherCSettings;

// The launch record: 62 consecutive 32-bit words with two embedded texts,
// all zero unless written. The launcher copies it whole.
struct HalcynLauncherCNetplayLaunch {
  // Test this before the other fields. The record starts zeroed, so a fill_launch that writes
  // nothing leaves 0 here, and the zeros after it then mean no more than unwritten.
  int32_t launched;  // non-zero when a launch is set
  int32_t local_seat;
  int32_t input_player;
  // The text is stored inline, so copying the 248 bytes of the record copies both endpoints and
  // leaves no pointer into the game's memory. Each holds 63 characters and a terminator and fills
  // 16 words, which puts session_id at word 35 (3 + 16 + 16).
  char bind_endpoint[64];
  char peer_endpoint[64];
  uint32_t session_id;
  int32_t input_delay;
  int32_t prediction;
  int32_t seat_capacity;
  int32_t players;
  int32_t seat_mask;
  int32_t force_input_relay;
  int32_t force_turn;
  int32_t rollback;
  // Holds word 44 so that spectator stays at word 45. Removing a reserved word would shift the
  // fields after it and trip the size check.
  int32_t reserved1;
  int32_t spectator;
  int32_t relay_seat;
  int32_t reserved2;
  int32_t host_in_gallery;
  int32_t seat_map_present;
  // Eight fixed entries, words 50 to 57, whatever players says. In a zeroed record they are all 0,
  // which looks the same as a map whose entries are all 0, so seat_map_present has to tell a map
  // from no map.
  int32_t seat_map[8];
  int32_t reserved3;
  int32_t session_variant;
  int32_t lan_hub;
  int32_t ice_hub;
};
// The sum is 3 leading words, 32 for the endpoints, 15 from session_id to seat_map_present, 8 for
// seat_map and 4 at the end. Only the total is checked: swapping two int32_t fields still passes,
// yet changes what a reader of the copied record sees.
static_assert(sizeof(HalcynLauncherCNetplayLaunch) == 62 * 4, "launch record: 62 words");

struct HalcynLauncherCNetplayLobbyEntry {
  // Of the 39 usable characters "lan:" takes four, so 35 remain for the endpoint. An IPv4 address
  // with its port needs at most 21 (15 + 1 + 5). The text must arrive whole, since join is given a
  // lobby id and a cut one would no longer match.
  char id[40];  // LAN and direct rooms: "lan:" and the endpoint
  char name[64];
  char game[64];
  char version[32];
  int32_t players;
  int32_t max_players;
  int32_t locked;
  // The row arrives zeroed and 0 is not negative, so a filler without a measurement must write a
  // negative value itself. An untouched field reads as a known latency of 0 ms.
  int32_t latency_ms;  // negative when unknown
  int32_t kind;        // 1: two-console link lobby
  char country[4];
  int32_t allow_spectators;
  int32_t max_spectators;
  int32_t spectators;
  int32_t latency_estimate;
};

// Row index and seat are different numbers. member_get takes an index, while move_member and
// kick_member take seats, as stored in the row: if row 1 holds seat 3, kicking that member means
// passing 3, not 1.
struct HalcynLauncherCNetplayMember {
  int32_t seat;
  char name[64];  // a place is occupied when the name is not empty
  char account[40];
  int32_t ready;
  int32_t host;
  int32_t latency_ms;  // -1 unknown
  int32_t local;
  int32_t psx_bios_reported;
  int32_t psx_has_bios_dump;
  int32_t psx_openbios;
  int32_t spectator;
  int32_t psx_can_bring_memcard;
  int32_t psx_has_slot1_memcard;
  int32_t psx_offers_memcard;
  char country[4];
  // A zeroed row has mods_missing at 0, and so does a member who lacks nothing. The count alone
  // cannot separate the two, which is why this flag travels beside it.
  int32_t mods_known;
  int32_t mods_missing;
  int32_t files_unselected;
  // The whole list shares 255 characters, separators included: two entries of 20 characters take
  // 41. If a list is too long, end it at a whole entry, because a cut name could read as a
  // different feature.
  char missing_files[256];  // ';'-separated "package/feature"
};

struct HalcynLauncherCNetplayLocalAddress {
  char address[64];
  char label[64];
};

struct HalcynLauncherCNetplayOnlinePlayer {
  char name[64];
  char account[40];
  char country[4];
  char lobby[64];
  int32_t in_lobby;
  int32_t hosting;
  int32_t local;
};

// One chat line, of the room chat and of the server chat alike.
struct HalcynLauncherCNetplayChatMessage {
  char name[64];
  // chat_report takes message ids as string pointers. When those point into rows like this one,
  // the rows must stay alive and unchanged until that call returns.
  char message_id[40];
  char account[40];
  char text[256];
  int32_t own;
  int32_t system;
  int32_t sequence;
};

struct HalcynLauncherCNetplayNeedMod {
  char id[96];
  char version[32];
  char name[64];
};

// The id, version and name sizes equal those of the needed-mod row, so these texts copy between
// the two uncut. lobby_mods_download_one and lobby_mods_progress_one pick a mod by index, so an
// index kept from an earlier read is good only while the list keeps its order.
struct HalcynLauncherCNetplayLobbyMod {
  char id[96];
  char version[32];
  char name[64];
  int32_t installed;
  char status[96];
  int32_t builtin;
  int32_t reserved;
  // The two lists need different splitting: newline here, comma in features. Each has room for 191
  // characters, separators included.
  char files[192];     // '\n'-separated
  char features[192];  // comma-separated
};

struct HalcynLauncherCNetplayAutomatchRuleset {
  char id[48];
  char label[64];
  char description[128];
  char release[48];
  int32_t players;
};

// automatch_found_get takes no index, so there is one found match at a time. automatch_accept
// carries only the yes or no, so the answer applies to whichever match the game side holds at that
// moment. seconds_left is a copy from the time of the call and does not count down in the row.
struct HalcynLauncherCNetplayAutomatchFound {
  char name[64];
  char handle[64];
  char country[4];
  char queue_label[64];
  int32_t latency_ms;
  int32_t seconds_left;
};

using HalcynNetCtx = void*;

// Callbacks are reached by position, so the member order is the interface. A slot added in the
// middle would send later calls to the wrong function with the wrong arguments. Test each slot for
// null on its own before calling it, as a filled neighbour proves nothing.
struct HalcynLauncherCNetplayCallbacks {
  HalcynNetCtx context;                                                                               // 0
  // Text results come back as bare const pointers and the table has no slot to free them, so the
  // caller must neither free nor change them. No lifetime is stated here, so copy a text that is
  // needed beyond the next calls.
  const char* (*default_url)(HalcynNetCtx);                                                           // 1
  int (*set_url)(HalcynNetCtx, const char* url);                                                      // 2
  int (*connect)(HalcynNetCtx);                                                                       // 3
  int (*connected)(HalcynNetCtx);                                                                     // 4
  void (*pump)(HalcynNetCtx);                                                                         // 5
  void (*set_player_name)(HalcynNetCtx, const char* name);                                            // 6
  const char* (*player_name)(HalcynNetCtx);                                                           // 7
  void (*request_list)(HalcynNetCtx);                                                                 // 8
  int (*list_count)(HalcynNetCtx);                                                                    // 9
  int (*list_get)(HalcynNetCtx, int index, HalcynLauncherCNetplayLobbyEntry* row);                    // 10
  int (*local_ip)(HalcynNetCtx, char* buffer, int size);                                              // 11
  int (*external_ip)(HalcynNetCtx, char* buffer, int size);                                           // 12
  // name and password are const but endpoint is not, so the callback may rewrite it in place. Pass
  // writable memory, never a string literal.
  int (*create)(HalcynNetCtx, const char* name, char* endpoint, const char* password,
                const HalcynLauncherCSettings* settings, int lan, int seats);                         // 13
  int (*join)(HalcynNetCtx, const char* lobby_id, const char* password, const char* local_bind);      // 14
  int (*leave)(HalcynNetCtx);                                                                         // 15
  int (*in_lobby)(HalcynNetCtx);                                                                      // 16
  int (*is_host)(HalcynNetCtx);                                                                       // 17
  int (*member_count)(HalcynNetCtx);                                                                  // 18
  int (*member_get)(HalcynNetCtx, int index, HalcynLauncherCNetplayMember* row);                      // 19
  int (*move_member)(HalcynNetCtx, int from_seat, int to_seat);                                       // 20
  int (*local_ready)(HalcynNetCtx);                                                                   // 21
  int (*all_ready)(HalcynNetCtx);                                                                     // 22
  int (*set_ready)(HalcynNetCtx, int ready);                                                          // 23
  int (*request_start)(HalcynNetCtx, const HalcynLauncherCSettings* settings);                        // 24
  // request_start returns only an int; the launch record itself comes from fill_launch, and this
  // slot is the question in between. Clearing the pending state is a separate slot again, so do
  // not count on fill_launch to do it.
  int (*launch_pending)(HalcynNetCtx);                                                                // 25
  int (*clear_launch_pending)(HalcynNetCtx);                                                          // 26
  int (*fill_launch)(HalcynNetCtx, HalcynLauncherCNetplayLaunch* out);                                // 27
  // No count slot belongs to this getter, unlike list_get or member_get. The return value is the
  // only sign the table gives that the index has run past the last address.
  int (*local_address_get)(HalcynNetCtx, int index, HalcynLauncherCNetplayLocalAddress* row);         // 28
  int (*kick_member)(HalcynNetCtx, int seat);                                                         // 29
  const char* (*last_error)(HalcynNetCtx);                                                            // 30
  void (*clear_last_error)(HalcynNetCtx);                                                             // 31
  int (*input_delay_get)(HalcynNetCtx);                                                               // 32
  int (*input_delay_set)(HalcynNetCtx, int frames);                                                   // 33
  int (*force_input_relay_get)(HalcynNetCtx);                                                         // 34
  int (*force_input_relay_set)(HalcynNetCtx, int flag);                                               // 35
  int (*lobby_max_slots)(HalcynNetCtx);                                                               // 36
  int (*force_turn_get)(HalcynNetCtx);                                                                // 37
  int (*force_turn_set)(HalcynNetCtx, int flag);                                                      // 38
  int (*rollback_get)(HalcynNetCtx);                                                                  // 39
  int (*rollback_set)(HalcynNetCtx, int flag);                                                        // 40
  int (*input_prediction_get)(HalcynNetCtx);                                                          // 41
  int (*input_prediction_set)(HalcynNetCtx, int frames);                                              // 42
  int (*multitap_analog_get)(HalcynNetCtx);                                                           // 43
  void (*multitap_analog_set)(HalcynNetCtx, int on);                                                  // 44
  int (*connecting)(HalcynNetCtx);                                                                    // 45
  int (*need_mods_count)(HalcynNetCtx);                                                               // 46
  int (*need_mods_get)(HalcynNetCtx, int index, HalcynLauncherCNetplayNeedMod* row);                  // 47
  int (*need_mods_can_transfer)(HalcynNetCtx);                                                        // 48
  // Keeps mod_xfer_cancel at slot 50. It is a data pointer rather than a function and must not be
  // called.
  void* unused_49;                                                                                    // 49
  void (*mod_xfer_cancel)(HalcynNetCtx);                                                              // 50
  int (*mod_xfer_progress)(HalcynNetCtx);                                                             // 51
  int (*mod_xfer_failed)(HalcynNetCtx, char* text, int size);                                         // 52
  int (*lobby_kind_available)(HalcynNetCtx);                                                          // 53
  int (*lobby_kind_get)(HalcynNetCtx);                                                                // 54
  int (*lobby_kind_set)(HalcynNetCtx, int kind);                                                      // 55
  int (*push_match_caps)(HalcynNetCtx);                                                               // 56
  int (*lobby_mods_count)(HalcynNetCtx);                                                              // 57
  int (*lobby_mods_get)(HalcynNetCtx, int index, HalcynLauncherCNetplayLobbyMod* row);                // 58
  int (*lobby_mods_missing)(HalcynNetCtx);                                                            // 59
  int (*lobby_mods_download)(HalcynNetCtx);                                                           // 60
  int (*lobby_mods_can_download)(HalcynNetCtx);                                                       // 61
  int (*lobby_mods_download_one)(HalcynNetCtx, int index);                                            // 62
  int (*lobby_mods_progress_one)(HalcynNetCtx, int index);                                            // 63
  int (*seat_move_self)(HalcynNetCtx, int seat);                                                      // 64
  int (*seat_swap_request)(HalcynNetCtx, int seat);                                                   // 65
  // Two results come back beside the int: the name, in the caller's buffer of size bytes, and the
  // seat, through the pointer. seat_swap_respond names no seat, so its answer goes to the request
  // held when it is called.
  int (*seat_swap_incoming)(HalcynNetCtx, char* name, int size, int* seat);                           // 66
  int (*seat_swap_respond)(HalcynNetCtx, int accept);                                                 // 67
  int (*seat_swap_outgoing)(HalcynNetCtx);                                                            // 68
  int (*seat_swap_clear)(HalcynNetCtx);                                                               // 69
  int (*allow_spectators_get)(HalcynNetCtx);                                                          // 70
  int (*allow_spectators_set)(HalcynNetCtx, int allow);                                               // 71
  int (*lobby_allow_spectators)(HalcynNetCtx);                                                        // 72
  int (*lobby_max_spectators)(HalcynNetCtx);                                                          // 73
  int (*lobby_spectator_count)(HalcynNetCtx);                                                         // 74
  int (*local_is_spectator)(HalcynNetCtx);                                                            // 75
  int (*spectator_slot)(HalcynNetCtx, int place);                                                     // 76
  void (*memcard_offer_set)(HalcynNetCtx, int has_card, int offer);                                   // 77
  int (*guest_memcards_allowed)(HalcynNetCtx);                                                        // 78
  void (*guest_memcards_allow_set)(HalcynNetCtx, int allow);                                          // 79
  int (*chat_send)(HalcynNetCtx, const char* text);                                                   // 80
  int (*chat_count)(HalcynNetCtx);                                                                    // 81
  int (*chat_get)(HalcynNetCtx, int index, HalcynLauncherCNetplayChatMessage* row);                   // 82
  int (*host_may_spectate)(HalcynNetCtx);                                                             // 83
  int (*online_count)(HalcynNetCtx);                                                                  // 84
  int (*online_get)(HalcynNetCtx, int index, HalcynLauncherCNetplayOnlinePlayer* row);                // 85
  int (*server_chat_send)(HalcynNetCtx, const char* text);                                            // 86
  int (*server_chat_count)(HalcynNetCtx);                                                             // 87
  int (*server_chat_get)(HalcynNetCtx, int index, HalcynLauncherCNetplayChatMessage* row);            // 88
  int (*name_rejected)(HalcynNetCtx, const char* name);                                               // 89
  int (*account_available)(HalcynNetCtx);                                                             // 90
  int (*account_login_begin)(HalcynNetCtx);                                                           // 91
  int (*account_state)(HalcynNetCtx);                                                                 // 92
  const char* (*account_handle)(HalcynNetCtx);                                                        // 93
  const char* (*account_username)(HalcynNetCtx);                                                      // 94
  const char* (*account_error)(HalcynNetCtx);                                                         // 95
  void (*account_sign_out)(HalcynNetCtx);                                                             // 96
  int (*account_set_handle)(HalcynNetCtx, const char* handle);                                        // 97
  // message_ids is an array of count string pointers, not one packed block. set_blocks takes its
  // ids the other way, as a single text without a count, so the two lists cannot be built alike.
  int (*chat_report)(HalcynNetCtx, const char* const* message_ids, int count, const char* reason,
                     const char* note);                                                               // 98
  int (*set_blocks)(HalcynNetCtx, const char* account_ids);                                           // 99
  int (*list_scope_set)(HalcynNetCtx, int scope);                                                     // 100
  int (*automatch_available)(HalcynNetCtx);                                                           // 101
  int (*automatch_ruleset_count)(HalcynNetCtx);                                                       // 102
  int (*automatch_ruleset_get)(HalcynNetCtx, int index, HalcynLauncherCNetplayAutomatchRuleset* row);  // 103
  int (*automatch_queue)(HalcynNetCtx, const char* ruleset_id);                                       // 104
  void (*automatch_cancel)(HalcynNetCtx);                                                             // 105
  int (*automatch_state)(HalcynNetCtx);                                                               // 106
  int (*automatch_queued_secs)(HalcynNetCtx);                                                         // 107
  int (*automatch_pool)(HalcynNetCtx);                                                                // 108
  int (*automatch_found_get)(HalcynNetCtx, HalcynLauncherCNetplayAutomatchFound* row);                // 109
  void (*automatch_accept)(HalcynNetCtx, int accept);                                                 // 110
  const char* (*automatch_error)(HalcynNetCtx);                                                       // 111
  int (*session_variant_count)(HalcynNetCtx);                                                         // 112
  // Returns the label for an index below session_variant_count and writes the variant's own number
  // to value. session_variant_set takes that number, not the index: if index 1 gives value 4,
  // choosing it means passing 4.
  const char* (*session_variant_label)(HalcynNetCtx, int index, int* value);                          // 113
  int (*session_variant_get)(HalcynNetCtx);                                                           // 114
  int (*session_variant_set)(HalcynNetCtx, int value);                                                // 115
  // lan is passed in, as it is to create, and create_default_rollback likewise takes seats. The
  // answers therefore belong to those arguments, and must be asked for again when either changes.
  int (*create_max_slots)(HalcynNetCtx, int lan);                                                     // 116
  int (*create_default_rollback)(HalcynNetCtx, int seats);                                            // 117
  // The record arrives as text here, while fill_launch writes a binary structure, so one cannot
  // stand in for the other. Text for the caller goes into message, at most message_size bytes.
  int (*accept_launch_record)(HalcynNetCtx, const char* record, char* message, int message_size);    // 118
  int (*relay_host_get)(HalcynNetCtx);                                                                // 119
  int (*relay_host_set)(HalcynNetCtx, int flag);                                                      // 120
  int (*relay_status)(HalcynNetCtx, char* buffer, int size);                                          // 121
  void (*local_launch_gate_set)(HalcynNetCtx, int ready);                                             // 122
  int (*relay_via_ice_get)(HalcynNetCtx);                                                             // 123
  int (*relay_via_ice_set)(HalcynNetCtx, int flag);                                                   // 124
  const char* (*session_variant_caption)(HalcynNetCtx);                                               // 125
};
// This needs function pointers to be as large as void*. The table is then 1008 bytes with 8-byte
// pointers and 504 with 4-byte ones. One slot added and another dropped leave the total unchanged,
// so two positions are checked as well.
static_assert(sizeof(HalcynLauncherCNetplayCallbacks) == 126 * sizeof(void*), "netplay table: 126 slots");
// Fails when the slots before 116 grow or shrink in number, even if the total is evened out
// further on. Two slots swapped among them still pass, so their order has to be compared by hand.
static_assert(offsetof(HalcynLauncherCNetplayCallbacks, create_max_slots) == 116 * sizeof(void*), "slot 116");
// Guards the stretch after slot 116: one more slot in there moves this member from byte 1000 to
// 1008 with 8-byte pointers. A slot appended at the end leaves this check true and changes only
// the size check.
static_assert(offsetof(HalcynLauncherCNetplayCallbacks, session_variant_caption) == 125 * sizeof(void*), "slot 125");
