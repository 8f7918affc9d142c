// Netplay error codes as sentences: the lobby layer's current code is shown
// where the user is looking (the status line, or the error line of the
// player-name or host modal) and cleared, so each code is shown once.
#include <cstdio>
#include <cstring>

#include "launcher/ui/netplay/launcher_netplay.h"

namespace {

struct ErrorText {
  const char* code;
  const char* text;
};

// Codes whose whole effect is a status line, in the order they are compared
// (the relay codes come between "missing_endpoints" and "host_slot_fixed").
const ErrorText kStatusBeforeRelay[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
};
const ErrorText kStatusAfterRelay[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy halcyn-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
    // The game refused the match: the two sides offer other machines.
    {"machine_set_mismatch",
     "Match refused: the players offer different machines. Install the same vehicle packs on every side, or none."},
    // A launched match refused before its first frame, on this side or the other's.
    {"refused", "The match was refused before it began. Press Play to try again."},
    {"execution_profile_refused",
     "Match refused: the players' computers could not agree on how to run the game. Update both to the same build."},
    {"execution_profile_timeout",
     "Match refused: the other player's game did not answer the start in 30 seconds. Press Play to try again."},
    {"mod_set_mismatch",
     "Match refused: the players' builds, course packs or mods differ. Use the same on every side, then try again."},
    {"mod_set_not_agreed",
     "Match refused: the players' builds, course packs or mods could not be compared. Press Play to try again."},
    {"boot_digest_mismatch",
     "Match refused: the players' games started from different states. Use the same game ROM on every side."},
    {"boot_digest_timeout",
     "Match refused: the other player's game did not confirm its start in time. Press Play to try again."},
    {"peer_left_at_start", "The other player left before the match began. Their window says why; press Play to retry."},
};

// The LAN rooms' own codes: a room that failed, and a guest that lost its
// seat or could not get it back after a match.
const ErrorText kLanRoom[] = {
    {"host_left", "The host closed the lobby."},
    {"kicked", "The host removed you from the lobby."},
    {"lan_room_timeout",
     "The LAN lobby's host stopped answering. Check that the host is still in the lobby, then join again."},
    {"bad_password", "Incorrect password."},
    {"lobby_full", "That lobby is full: every seat is taken."},
    {"lan_room_failed",
     "The LAN lobby stopped: its network socket failed, or the host refused this seat. Leave the lobby and try "
     "again."},
    {"lan_rejoin_timeout", "The host did not take you back within 30 seconds after the match. Join the lobby again."},
    {"lan_rejoin_refused", "The host did not take you back after the match: your seat is gone. Join the lobby again."},
    {"lan_rejoin_failed", "Could not get back to the host after the match. Join the lobby again."},
    {"lan_two_seats_only",
     "LAN / Direct IP lobbies have two seats here: this one was made for two. Host online for more players."},
};

template <size_t N>
const char* find_text(const ErrorText (&table)[N], const char* code) {
  for (const ErrorText& e : table) {
    if (strcmp(e.code, code) == 0) return e.text;
  }
  return nullptr;
}

// A text longer than the status line loses whole sentences from its end,
// never part of one.
void set_status(LauncherModel* m, const char* text) {
  const size_t cap = sizeof m->np.status;
  size_t len = strlen(text);
  if (len >= cap) {
    len = 0;
    for (size_t i = 0; i + 1 < cap && text[i]; i++)
      if (text[i] == '.' && (text[i + 1] == ' ' || text[i + 1] == 0)) len = i + 1;
  }
  if (len == 0) len = cap - 1;  // no sentence end that fits: the line as far as it goes
  char line[sizeof m->np.status];
  memcpy(line, text, len < cap ? len : cap - 1);
  line[len < cap ? len : cap - 1] = 0;
  safe_copy(m->np.status, cap, line);
}

}  // namespace

void np_ingest_last_error(LauncherModel* m, const HalcynLauncherCNetplayCallbacks* np) {
  if (!m || !np || !np->last_error) return;
  const char* got = np->last_error(np->context);
  if (!got || !got[0]) return;
  char code[128];
  snprintf(code, sizeof code, "%s", got);
  LauncherNetplayPage& page = m->np;
  const char* text = nullptr;
  if (strcmp(code, "name_rejected") == 0) {
    snprintf(page.player_error, sizeof page.player_error, "%s", "That name can't be used. Please pick another one.");
    m->lobby_player_name[0] = 0;
    page.player_request = 1;
    page.asked_once = 1;
  } else if (strcmp(code, "lobby_name_rejected") == 0) {
    snprintf(page.lobby_name_error, sizeof page.lobby_name_error, "%s",
             "That lobby name can't be used. Please rename the lobby.");
    page.host_request = 1;
  } else if ((text = find_text(kStatusBeforeRelay, code)) != nullptr) {
    set_status(m, text);
  } else if ((text = launcher_model_relay_error_text(
                  code, np->relay_via_ice_get && np->relay_via_ice_get(np->context) != 0)) != nullptr) {
    set_status(m, text);
  } else if ((text = find_text(kStatusAfterRelay, code)) != nullptr ||
             (text = find_text(kLanRoom, code)) != nullptr) {
    set_status(m, text);
  } else if (strcmp(code, "cooldown") == 0) {
    const char* why = np->automatch_error ? np->automatch_error(np->context) : nullptr;
    snprintf(page.status, sizeof page.status, "Matchmaking: %s", why && why[0] ? why : "Cooldown For Declining");
  } else if (strchr(got, ' ')) {
    // Already a sentence (a match's end says why in words), not a code.
    set_status(m, got);
  } else {
    snprintf(page.status, sizeof page.status, "Lobby error: %s", code);
  }
  if (np->clear_last_error) np->clear_last_error(np->context);
}
