// The modals that create or enter a room (Host Lobby, Join Direct, Join
// Lobby), Network Settings, the small settings file that remembers the
// lobby URL and the advertised address between runs, the advertised
// address itself, and the footer's host, settings, refresh and join actions.
#include <imgui.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_udp_port.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/netplay/launcher_netplay.h"
#include "launcher/ui/netplay/launcher_netplay_internal.h"
#include "base/ini_lines.h"
#include "base/ipv4_text.h"
#include "platform/files.h"

// Runs the windows that host a room, enter one or edit the network settings, and the footer
// actions that lead to them. A request flag in LauncherNetplayPage opens each window; its draw
// function returns early until np_modal_begin says it is open, and np_modal_close ends it. Hosting
// goes from np_footer_host through draw_netplay_host_modal to create_lobby, which settles the
// port, creates the room and saves the address used. The advertised address comes from
// np_refresh_host_ip, which prefers the one np_load_network_settings read, so loading has to come
// first.
const char* const kNpNetworkSettingsPath = "saves/netplay/network settings";

namespace {

// Lives outside the draw function because the window is rebuilt every frame. It is wiped while the
// window is closed, on Cancel and on success, so a reopened window does not show an old failure.
char s_host_create_status[160];  // the last Create Lobby attempt's error

const char* const kNoGuestPort = "No free UDP port near 7778. Try again.";

// Takes the size from the array type itself, so a plain pointer does not compile and a wrong
// length cannot be passed.
template <size_t N>
void put(char (&dst)[N], const char* text) {
  safe_copy(dst, N, text);
}

// The two words stand in the address field when there is no address; np_refresh_host_ip writes
// "Unavailable". Both would pass the non-empty test, so they are ruled out by name.
bool create_enabled(const LauncherModel* m) {
  const char* ip = m->host_ip_text;
  return np_port_text_ok(m->host_port_text) && ip[0] && strcmp(ip, "Unavailable") != 0 &&
         strcmp(ip, "Detecting...") != 0 && launcher_model_netplay_disc_ok(m);
}

const char* disc_text(const LauncherModel* m, const char* fallback) {
  return m->media_status[0] ? m->media_status : fallback;
}

// An empty port field is reported as 7777 because create_lobby falls back to the same number, so
// the message names the port that was tried.
void lan_port_message(const LauncherModel* m, char* out, size_t size) {
  snprintf(out, size, "Port %s is already in use. Choose a different port for this LAN lobby.",
           m->host_port_text[0] ? m->host_port_text : "7777");
}

void online_port_message(const LauncherModel* m, char* out, size_t size) {
  snprintf(out, size, "No free UDP port near %s. Try again.", m->host_port_text[0] ? m->host_port_text : "7777");
}

// Checks the name and the disc, settles the port and seats, hands over the match options, then
// creates the room. A failure returns with the window still open and its reason on show; only
// success saves the settings and closes it.
void create_lobby(LauncherModel* m) {
  LauncherNetplayPage& page = m->np;
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  char name[kEmojiRestoreSize];
  // Restored before the check, so name_rejected judges the same text that create receives. An
  // empty title skips the check and becomes "Netplay Lobby".
  emoji_restore(m->lobby_title, name);
  if (np && np->name_rejected && name[0] && np->name_rejected(np->context, name)) {
    put(page.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    return;
  }
  if (!launcher_model_netplay_disc_ok(m)) {
    put(s_host_create_status, disc_text(m, "Disc TOC not valid for netplay."));
    return;
  }
  if (!np || !np->create) return;
  const bool lan = page.host_as_lan != 0;
  if (!lan) np_connect_and_list(m);
  char endpoint[96];
  snprintf(endpoint, sizeof endpoint, "%s:%s", m->host_ip_text[0] ? m->host_ip_text : "127.0.0.1",
           m->host_port_text[0] ? m->host_port_text : "7777");
  const int port = launcher_endpoint_port(endpoint);
  // A LAN room gets exactly the port in the field or an error. An online room may move: if 7777 is
  // taken and 7779 is found free, the endpoint is rewritten to end in ":7779".
  if (lan) {
    if (!launcher_udp_port_available((unsigned)port)) {
      lan_port_message(m, s_host_create_status, sizeof s_host_create_status);
      return;
    }
  } else {
    const int free_port = launcher_udp_find_free_port(port, 32);
    // The endpoint is rewritten only when the port found is another one; a failed search or a
    // failed rewrite ends the attempt.
    if (free_port < 0 || (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
      online_port_message(m, s_host_create_status, sizeof s_host_create_status);
      return;
    }
  }
  // Held to 2 through 8 first and then to the room's own limit: 12 becomes 8, and 4 in a four-seat
  // room. The result is stored back, so the window shows the number really used.
  int seats = page.chosen_seats < 2 ? 2 : page.chosen_seats > 8 ? 8 : page.chosen_seats;
  const int room = launcher_model_netplay_room_max_players(m, lan);
  if (seats > room) seats = room;
  page.chosen_seats = seats;
  if (np->rollback_set) np->rollback_set(np->context, m->room_rollback);
  if (np->input_prediction_set) np->input_prediction_set(np->context, m->lobby_prediction);
  if (np->input_delay_set) np->input_delay_set(np->context, m->lobby_input_delay);
  char password[kEmojiRestoreSize];
  emoji_restore(page.host_password, password);
  const int r = np->create(np->context, name[0] ? name : "Netplay Lobby", endpoint, password, &m->settings, lan ? 1 : 0,
                           seats);
  // From create, -4 means the port is in use. The same number from join means a full lobby, so
  // np_join_refusal must not be used here.
  if (r == -4) {
    if (lan) lan_port_message(m, s_host_create_status, sizeof s_host_create_status);
    else online_port_message(m, s_host_create_status, sizeof s_host_create_status);
    return;
  }
  if (r != 0) {
    put(s_host_create_status, "Could not create lobby.");
    return;
  }
  endpoint[sizeof endpoint - 1] = 0;  // create may have rewritten it
  const char* colon = strrchr(endpoint, ':');
  put(m->host_port_text, colon ? colon + 1 : "");
  put(m->resume_endpoint_text, endpoint);
  // Set before saving, because np_save_network_settings prefers this field to host_ip_text.
  put(page.preferred_address, m->host_ip_text);
  np_save_network_settings(m);
  m->netplay_room_seats = seats;
  s_host_create_status[0] = 0;
  // A LAN room always keeps its endpoint as valid. An online room does so only when the server is
  // not connected, or when the table cannot tell.
  m->resume_endpoint_valid = lan ? 1 : (np->connected ? !np->connected(np->context) : 1);
  np_modal_close(&page.host_request);
}

// With one address or none there is nothing to choose, so the text is shown read-only; two or more
// give a list.
void address_cell(LauncherModel* m) {
  LauncherNetplayPage& page = m->np;
  ImGui::SetNextItemWidth(-1);
  if (page.local_address_count <= 1) {
    ImGui::InputText("##host_ip", m->host_ip_text, sizeof m->host_ip_text, ImGuiInputTextFlags_ReadOnly);
    return;
  }
  int current = 0;
  for (int i = 0; i < page.local_address_count; i++) {
    if (strcmp(page.local_addresses[i].address, m->host_ip_text) == 0) current = i;
  }
  auto item = [&](int i, char* out, size_t size) {
    const HalcynLauncherCNetplayLocalAddress& a = page.local_addresses[i];
    if (a.label[0]) snprintf(out, size, "%s (%s)", a.label, a.address);
    else snprintf(out, size, "%s", a.address);
  };
  char preview[160];
  item(current, preview, sizeof preview);
  if (ImGui::BeginCombo("##host_ip", preview)) {
    for (int i = 0; i < page.local_address_count; i++) {
      char text[160];
      item(i, text, sizeof text);
      if (ImGui::Selectable(text, i == current)) {
        put(m->host_ip_text, page.local_addresses[i].address);
        // Both fields change together: host_ip_text is what the room uses now, and
        // preferred_address is what the next np_refresh_host_ip looks for. Without the second, a
        // refresh would go back to the earlier choice.
        put(page.preferred_address, page.local_addresses[i].address);
        np_save_network_settings(m);
      }
    }
    ImGui::EndCombo();
  }
}

// LAN discovery announces rooms on private addresses only: on any other
// the host is told, with the way a guest reaches the room instead.
void unannounced_note(const LauncherModel* m, const LauncherTheme* t) {
  const char* ip = m->host_ip_text;
  // Text that does not start with a digit, such as "Unavailable", is no address to warn about, and
  // a private address is announced and needs no note.
  if (!(ip[0] >= '0' && ip[0] <= '9') || ipv4_text_private(ip)) return;
  const char* port = m->host_port_text[0] ? m->host_port_text : "7777";
  char note[320];
  if (strncmp(ip, "127.", 4) == 0)
    snprintf(note, sizeof note,
             "%s is this computer's own address: a room on it is not announced, and only programs on this computer "
             "can join it, with Join Direct at %s:%s.",
             ip, ip, port);
  else
    snprintf(note, sizeof note,
             "A room on %s is not announced in other computers' LAN lists (only 10.x, 172.16-31.x and 192.168.x "
             "addresses are). Guests join it with Join Direct at %s:%s.",
             ip, ip, port);
  np_text_wrapped(t->warn, note, 430);
}

// Shows the seat choice and a note on why it is limited. The stored number is corrected on each
// frame, so switching from an online room to a smaller LAN one lowers it here.
void seats_row(LauncherModel* m, const LauncherTheme* t, bool kind_row, int kind) {
  LauncherNetplayPage& page = m->np;
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  const int room = launcher_model_netplay_room_max_players(m, page.host_as_lan);
  const int most = room < 8 ? room : 8;
  // The limit for an online room, whichever kind is being hosted; it serves only to tell a LAN
  // host that more seats are possible online.
  const int online = launcher_model_netplay_room_max_players(m, 0);
  if (page.chosen_seats < 2) page.chosen_seats = 2;
  if (page.chosen_seats > 8) page.chosen_seats = 8;
  if (page.chosen_seats > room) page.chosen_seats = room;
  np_text(t->text_muted, np_tr("Max Players"));
  // Locked when the room has no more than two seats, or when the lobby type row decides the
  // number.
  const bool disabled = room <= 2 || kind_row;
  char shown[8];
  snprintf(shown, sizeof shown, "%d", page.chosen_seats);
  ImGui::SetNextItemWidth(140);
  ImGui::BeginDisabled(disabled);
  if (ImGui::BeginCombo("##host_max_players", shown)) {
    for (int n = 2; n <= most; n++) {
      char text[8];
      snprintf(text, sizeof text, "%d", n);
      if (ImGui::Selectable(text, n == page.chosen_seats)) {
        page.chosen_seats = n;
        // A new seat count may bring its own rollback default, which replaces the current setting.
        // A negative answer, also used when the callback is missing, leaves the setting alone.
        const int rollback = np && np->create_default_rollback ? np->create_default_rollback(np->context, n) : -1;
        if (rollback >= 0) m->room_rollback = rollback != 0;
      }
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  char note[96];
  // With a two-seat LAN limit and a four-seat online one, the notes read "(LAN / Direct IP rooms
  // are 2-player)" and "Host online for up to 4 players."
  if (page.host_as_lan && most < online && !kind_row) {
    snprintf(note, sizeof note, "(LAN / Direct IP rooms are %d-player)", most);
    np_text(t->text_muted, note);
    snprintf(note, sizeof note, "Host online for up to %d players.", online);
    np_text(t->text_muted, note);
  } else if (disabled) {
    np_text(t->text_muted, !kind_row ? "(this game is 2-player)" : kind == 1 ? "(set by lobby type)" : "(one console seats 2)");
  } else {
    // Ends the SameLine above when there is no note; otherwise the next widget would land beside
    // the combo.
    ImGui::NewLine();
  }
}

// One "key=value" line by the shared line parser; a key's first copy wins
// and a value too long for its field is skipped, not cut to another value.
void network_settings_line(char* line, IniSeen* seen, LauncherModel* m) {
  const IniLine l = ini_parse_line(line);
  if (l.kind != kIniKeyValue) return;
  const char* value = ini_value_text(l.value);
  // The value is tested first, so a key with no value does not count as its first copy: a later
  // line that gives one is still taken.
  if (!value[0] || !ini_seen_first(seen, "", l.name)) return;
  const size_t n = strlen(value);
  if (strcmp(l.name, "lobby_url") == 0) {
    if (n < sizeof m->lobby_server) put(m->lobby_server, value);
  } else if (strcmp(l.name, "preferred_ip") == 0) {
    // The address goes into two fields, so it has to fit both; otherwise neither is changed.
    if (n < sizeof m->np.preferred_address && n < sizeof m->host_ip_text) {
      put(m->np.preferred_address, value);
      put(m->host_ip_text, value);
    }
  } else if (strcmp(l.name, "preferred_port") == 0) {
    if (n < sizeof m->host_port_text) put(m->host_port_text, value);
  }
}

}  // namespace

// Turns a non-zero join result into a sentence. Only the texts for no answer (-3) and for unlisted
// codes come from the caller, because the advice differs between the list, Join Direct and Join
// Lobby.
const char* np_join_refusal(int result, const char* no_answer, const char* otherwise) {
  switch (result) {
    case -2:
      return "Incorrect password.";
    case -3:
      return no_answer;
    case -4:
      return "That lobby is full: every seat is taken.";
    case -5:
      return "That address could not be found. Enter the host's IP address, such as 192.168.1.20.";
    default:
      return otherwise;
  }
}

// Accepts digits alone with a value from 1 to 65535. Signs, spaces, an empty text and "0" fail;
// leading zeros pass, so "07777" counts as 7777.
bool np_port_text_ok(const char* text) {
  if (!text || !text[0]) return false;
  long value = 0;
  for (const char* p = text; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    // Tested after every digit so that a long text cannot overflow value: "9999999999" already
    // stops at its fifth digit, with 99999.
    if (value > 65535) return false;
  }
  return value != 0;
}

void np_load_network_settings(LauncherModel* m) {
  char why[600];
  // A FIFO or device here must not freeze the window.
  FILE* f = platform_file_open_regular_err(kNpNetworkSettingsPath, why, sizeof why);
  if (!f) {
    // A missing file is the normal first run and stays silent; any other failure is logged. Either
    // way the model keeps the values it had.
    if (errno != ENOENT) fprintf(stderr, "[netplay] network settings not read: %s\n", why);
    return;
  }
  // Static keeps the line buffer off the stack, which also means two loads must not run at the
  // same time.
  static char line[kIniLineMax];
  IniLineReader reader;
  ini_lines_begin(&reader, f);
  IniSeen seen;
  ini_seen_reset(&seen);
  while (ini_next_line(&reader, line, sizeof line)) network_settings_line(line, &seen, m);
  fclose(f);
}

void np_save_network_settings(const LauncherModel* m) {
  // The parent folder comes first, since the second call needs it to exist.
  platform_make_dir("saves");
  platform_make_dir("saves/netplay");
  // Prefers the remembered address, so that "Unavailable" in host_ip_text during a network loss
  // does not replace it in the file.
  const char* ip = m->np.preferred_address[0] ? m->np.preferred_address : m->host_ip_text;
  // The order must match keys below, because value and key are paired by position.
  const char* values[] = {m->lobby_server, ip, m->host_port_text};
  // All three values are checked before the file is touched, so one bad value means nothing is
  // saved, not a partial update.
  for (const char* v : values)
    if (strpbrk(v, ";#\r\n")) {  // would not read back as written
      fprintf(stderr, "[netplay] not saved: \"%s\" holds ';' or '#', which the settings file reads as a comment\n", v);
      return;
    }
  // The three keys edited in place: the user's other lines stay.
  const char* keys[] = {"lobby_url", "preferred_ip", "preferred_port"};
  char err[4400];
  if (!launcher_file_set_keys(kNpNetworkSettingsPath, "lobby_url=\npreferred_ip=\npreferred_port=\n", 3, keys, values, err, sizeof err))
    fprintf(stderr, "[netplay] %s\n", err);
}

// Rebuilds the address list and chooses the advertised one: first up to eight from
// local_address_get, then the single local_ip if that gave none, then "Unavailable".
void np_refresh_host_ip(LauncherModel* m) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  LauncherNetplayPage& page = m->np;
  page.local_address_count = 0;
  for (int i = 0; np->local_address_get && i < 8; i++) {
    HalcynLauncherCNetplayLocalAddress row{};
    if (!np->local_address_get(np->context, i, &row)) break;
    np_seal(row.address);
    np_seal(row.label);
    // An empty address is treated as already seen, so one test drops both blanks and repeats and
    // keeps the first copy with its label. At most one row is added per pass, so the count cannot
    // exceed eight.
    bool seen = !row.address[0];
    for (int k = 0; k < page.local_address_count && !seen; k++)
      seen = strcmp(page.local_addresses[k].address, row.address) == 0;
    if (!seen) page.local_addresses[page.local_address_count++] = row;
  }
  if (page.local_address_count == 0 && np->local_ip) {
    HalcynLauncherCNetplayLocalAddress row{};
    // The comma operator ends the text at its last byte before its first byte is tested.
    if (np->local_ip(np->context, row.address, sizeof row.address) && (np_seal(row.address), row.address[0])) {
      put(row.label, "Local network");
      page.local_addresses[page.local_address_count++] = row;
    }
  }
  if (page.local_address_count == 0) {
    // preferred_address is left alone here, so the earlier choice can be found again once the
    // network is back.
    put(m->host_ip_text, "Unavailable");
    return;
  }
  const char* want = page.preferred_address[0] ? page.preferred_address : m->host_ip_text;
  int pick = 0;
  for (int i = 0; i < page.local_address_count; i++) {
    if (strcmp(page.local_addresses[i].address, want) == 0) {
      pick = i;
      break;
    }
  }
  put(m->host_ip_text, page.local_addresses[pick].address);
  // The pick also becomes the preferred address, so a fallback replaces the earlier wish in
  // memory; the file changes only at the next save.
  put(page.preferred_address, page.local_addresses[pick].address);
}

// Draws the Host Lobby window, top to bottom, from the model and page fields. Later parts rely on
// earlier ones: the lobby type sets the seats before seats_row shows them.
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme* t) {
  LauncherNetplayPage& page = m->np;
  if (!np_modal_begin("Host Lobby", &page.host_request, 520)) {
    s_host_create_status[0] = 0;
    return;
  }
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  np_text(t->text_muted, np_tr("Lobby name"));
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_lobby_name", m->lobby_title, sizeof m->lobby_title, ImGuiInputTextFlags_CallbackEdit,
                   emoji_input_callback);
  // An edit removes the rejection at once, since it was about the earlier name; otherwise it stays
  // under the field.
  if (ImGui::IsItemEdited()) page.lobby_name_error[0] = 0;
  else if (page.lobby_name_error[0]) np_text_wrapped(t->warn, page.lobby_name_error, 430);
  ImGui::Spacing();
  const bool kind_row = np && np->lobby_kind_available && np->lobby_kind_available(np->context);
  int kind = 0;
  if (kind_row) {
    // Any answer but 1 counts as 0, which also keeps the index into kKinds within its two entries.
    kind = np->lobby_kind_get && np->lobby_kind_get(np->context) == 1 ? 1 : 0;
    static const char* const kKinds[] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                         "PSX-Link \xE2\x80\x94 2 consoles, 4 players"};
    np_text(t->text_muted, np_tr("Lobby Type"));
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##host_lobby_kind", kKinds[kind])) {
      for (int k = 0; k < 2; k++) {
        if (ImGui::Selectable(kKinds[k], k == kind) && np->lobby_kind_set) {
          np->lobby_kind_set(np->context, k);
          kind = k;
        }
      }
      ImGui::EndCombo();
    }
    if (kind == 1) {
      ImGui::SameLine();
      np_text(t->text_muted, np_tr("P1/P2 on console A, P3/P4 on console B"));
    }
    // The lobby type decides the seats on every frame, 4 for two consoles and 2 for one, and
    // seats_row then locks the combo and holds the number to the room's limit.
    page.chosen_seats = kind == 1 ? 4 : 2;
    ImGui::Spacing();
  }
  seats_row(m, t, kind_row, kind);
  // Offered for online rooms only, and only with both callbacks: the box keeps no state of its
  // own, but reads it each frame and writes it back when clicked.
  if (!page.host_as_lan && np && np->allow_spectators_get && np->allow_spectators_set) {
    ImGui::Spacing();
    bool allow = np->allow_spectators_get(np->context) != 0;
    if (ImGui::Checkbox(np_tr("Allow Spectators"), &allow)) np->allow_spectators_set(np->context, allow ? 1 : 0);
    ImGui::SameLine();
    np_text(t->text_muted, "up to 4, on top of the players");
  }
  if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    np_text(t->text_muted, np_tr("Advertised IP Address"));
    ImGui::TableSetColumnIndex(1);
    np_text(t->text_muted, np_tr("Port"));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    address_cell(m);
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##host_port", m->host_port_text, sizeof m->host_port_text, ImGuiInputTextFlags_CharsDecimal);
    // Saves once the field is left after a change, not on each keystroke, so typing a port does
    // not write the file for every digit.
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
    ImGui::EndTable();
  }
  if (page.host_as_lan) unannounced_note(m, t);
  ImGui::Spacing();
  np_text(t->text_muted, np_tr("Password (optional)"));
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_password", page.host_password, sizeof page.host_password, ImGuiInputTextFlags_Password);
  ImGui::Spacing();
  if (np_button(np_tr("Cancel"), ImVec2(120, 0))) {
    s_host_create_status[0] = 0;
    np_modal_close(&page.host_request);
  } else {
    ImGui::SameLine();
    const bool enabled = create_enabled(m);
    if (np_button(np_tr("Create Lobby"), ImVec2(150, 0), enabled)) create_lobby(m);
    // The button is disabled in just this case, and ImGui reports no hover on a disabled item
    // without the flag, so the reason would not be shown.
    if (!launcher_model_netplay_disc_ok(m) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", disc_text(m, "Mount the supported .cue dump for netplay."));
    if (s_host_create_status[0]) np_text(t->warn, s_host_create_status);
  }
  // Must run once for every np_modal_begin that returned true; the other windows call it before
  // their early returns on Cancel.
  ImGui::EndPopup();
}

void draw_netplay_join_direct_modal(LauncherModel* m, const LauncherTheme* t) {
  LauncherNetplayPage& page = m->np;
  if (!np_modal_begin("Join Direct", &page.join_direct_request)) return;
  np_text_wrapped(t->text,
                  np_tr("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh "
                        "\xE2\x80\x94 hosts announce via UDP broadcast). The host creates the lobby with Host Lobby "
                        "on the LAN / Direct IP page and keeps the waiting room open. Use their LAN IP on the same "
                        "network, or their Public IP with UDP port-forwarded to the host PC. Online (Oriel) lobbies: "
                        "join from the server list instead."),
                  480);
  ImGui::Spacing();
  ImGui::SetNextItemWidth(280);
  ImGui::InputText(np_tr("Host IP"), m->join_ip_text, sizeof m->join_ip_text);
  ImGui::SetNextItemWidth(160);
  ImGui::InputText(np_tr("Port"), m->join_port_text, sizeof m->join_port_text, ImGuiInputTextFlags_CharsDecimal);
  ImGui::SetNextItemWidth(280);
  ImGui::InputText(np_tr("Password (optional)"), page.join_password, sizeof page.join_password,
                   ImGuiInputTextFlags_Password);
  ImGui::Spacing();
  if (page.status[0]) np_text_wrapped(t->warn, page.status, 480);
  if (np_button(np_tr("Cancel"), ImVec2(120, 0))) {
    np_modal_close(&page.join_direct_request);
    ImGui::EndPopup();
    return;
  }
  ImGui::SameLine();
  // The address only has to be non-empty, as join answers for a bad one with -5; the port is
  // checked here in full.
  const bool enabled = m->join_ip_text[0] && np_port_text_ok(m->join_port_text);
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (np_button(np_tr("Join Direct"), ImVec2(140, 0), enabled) && np && np->join) {
    char id[96], bind[32];
    snprintf(id, sizeof id, "lan:%s:%s", m->join_ip_text, m->join_port_text);
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
      put(page.status, kNoGuestPort);
    } else {
      const int r = np->join(np->context, id, page.join_password, bind);
      if (r == 0) {
        m->resume_endpoint_valid = 1;
        put(m->resume_endpoint_text, id + 4);
        // A typed address has no lobby row to give a seat count, so the model's LAN limit is used.
        m->netplay_room_seats = launcher_model_netplay_room_max_players(m, 1);
        page.status[0] = 0;
        np_modal_close(&page.join_direct_request);
      } else {
        put(page.status, np_join_refusal(r,
                                         "No response from that IP:port. Check the host is in the LAN waiting room, "
                                         "UDP is forwarded, and the firewall allows the game port.",
                                         "Could not join (lobby full, already started, or game/version mismatch)."));
      }
    }
  }
  ImGui::EndPopup();
}

// Opened by np_join_selected for a locked row. It keeps no copy of the room and reads it through
// lobby_row when Join is pressed, so the selection must stay put while the window is open.
void draw_netplay_join_lobby_modal(LauncherModel* m, const LauncherTheme* t) {
  LauncherNetplayPage& page = m->np;
  if (!np_modal_begin("Join Lobby", &page.join_password_request)) return;
  ImGui::SetNextItemWidth(320);
  ImGui::InputText(np_tr("Password"), page.join_password, sizeof page.join_password, ImGuiInputTextFlags_Password);
  if (page.status[0]) np_text_wrapped(t->warn, page.status, 320);
  ImGui::Spacing();
  if (np_button(np_tr("Cancel"), ImVec2(120, 0))) {
    np_modal_close(&page.join_password_request);
    ImGui::EndPopup();
    return;
  }
  ImGui::SameLine();
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (np_button(np_tr("Join"), ImVec2(120, 0)) && np && np->list_get && np->join) {
    HalcynLauncherCNetplayLobbyEntry row{};
    if (np->list_get(np->context, m->lobby_row, &row)) {
      np_seal(row.id);
      char bind[32];
      if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        put(page.status, kNoGuestPort);
      } else {
        const int r = np->join(np->context, row.id, page.join_password, bind);
        if (r != 0) {
          // The window stays open after a refusal, so a wrong password can be corrected and tried
          // again.
          put(page.status, np_join_refusal(r, "No LAN/Direct IP lobby at that address.", "Could not join lobby."));
        } else {
          const bool lan = strncmp(row.id, "lan:", 4) == 0;
          m->resume_endpoint_valid = lan ? 1 : 0;
          put(m->resume_endpoint_text, lan ? row.id + 4 : "");
          if (row.max_players > 1) m->netplay_room_seats = row.max_players;
          page.status[0] = 0;
          np_modal_close(&page.join_password_request);
        }
      }
    }
  }
  ImGui::EndPopup();
}

void draw_netplay_network_settings_modal(LauncherModel* m, const LauncherTheme* t) {
  LauncherNetplayPage& page = m->np;
  if (!np_modal_begin("Network Settings", &page.network_settings_request, 520)) return;
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  np_text(t->text_muted, np_tr("Lobby server URL"));
  ImGui::SetNextItemWidth(440);
  const bool enter =
      ImGui::InputText("##lobby_server_url", page.url_edit, sizeof page.url_edit, ImGuiInputTextFlags_EnterReturnsTrue);
  if (np_button(np_tr("Cancel"), ImVec2(120, 0))) {
    put(page.url_edit, np && np->default_url ? np->default_url(np->context) : "");
    np_modal_close(&page.network_settings_request);
    ImGui::EndPopup();
    return;
  }
  ImGui::SameLine();
  const bool save = np_button(np_tr("Save"), ImVec2(120, 0), page.url_edit[0] != 0);
  // Enter still reports when the Save button is disabled, so the empty text has to be ruled out
  // here as well.
  if ((save || enter) && page.url_edit[0]) {
    put(m->lobby_server, page.url_edit);
    // The new URL is handed over before np_connect_and_list, so a connection opened by that call
    // already has it.
    if (np && np->set_url) np->set_url(np->context, page.url_edit);
    np_save_network_settings(m);
    np_connect_and_list(m);
    np_modal_close(&page.network_settings_request);
  }
  ImGui::EndPopup();
}

// ---- Footer actions ---------------------------------------------------------------------------

void np_footer_host(LauncherModel* m) {
  LauncherNetplayPage& page = m->np;
  if (!launcher_model_netplay_disc_ok(m)) {
    put(page.status, disc_text(m, "Mount the supported .cue dump before hosting."));
    return;
  }
  // Hosting needs a player name. Without one the name window opens instead, and host_after_name
  // records that hosting should follow it.
  if (!np_effective_name(m)[0]) {
    page.name_edit[0] = 0;
    page.player_error[0] = 0;
    page.player_request = 1;
    page.host_after_name = 1;  // the Host Lobby window follows the saved name
    return;
  }
  page.host_after_name = 0;
  page.host_as_lan = page.browse_mode != 2;
  if (!page.host_as_lan) np_connect_and_list(m);
  // Read again at each opening, because the machine's addresses may have changed since the last
  // time.
  np_refresh_host_ip(m);
  // Fills in a title only when there is none, so a player called Sam gets "Sam's Lobby" once and a
  // title typed later is kept.
  if (!m->lobby_title[0]) snprintf(m->lobby_title, sizeof m->lobby_title, "%s's Lobby", np_effective_name(m));
  page.host_password[0] = 0;
  // Unchosen, the window offers the host's default, not the size of a room
  // this program last sat in as a guest.
  if (page.chosen_seats < 2) page.chosen_seats = launcher_model_netplay_room_max_players(m, 0);
  page.host_request = 1;
}

void np_footer_network_settings(LauncherModel* m) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  put(m->np.url_edit, np && np->default_url ? np->default_url(np->context) : "");
  m->np.network_settings_request = 1;
}

void np_footer_refresh(LauncherModel* m) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  // Only the online page needs the server. The LAN page asks for its list directly and clears the
  // old status itself.
  if (m->np.browse_mode != 2) {
    if (np && np->list_scope_set) np->list_scope_set(np->context, 1);
    if (np && np->request_list) np->request_list(np->context);
    m->lobby_browser_live = 1;
    m->np.status[0] = 0;
  } else {
    np_connect_and_list(m);
  }
  // The refreshed list may hold other rooms at the same positions, so the old index is dropped.
  m->lobby_row = -1;
}

void np_footer_join_direct(LauncherModel* m) {
  m->np.status[0] = 0;  // the window shows its own join's answer, not the list's last sentence
  m->np.join_direct_request = 1;
}
