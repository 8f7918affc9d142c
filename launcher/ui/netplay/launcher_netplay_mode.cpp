// The netplay mode page (view 8: LAN / Direct IP or online), the SIGN IN
// page (view 9), the Player Name modal and the effective player name; also
// the text, button and modal helpers every netplay page uses.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_boot_timing.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/netplay/launcher_netplay.h"
#include "launcher/ui/netplay/launcher_netplay_internal.h"

namespace {

// Only the pointer is kept, so the hook must outlive every page drawn while it is set. Null turns
// reporting off, and the two callbacks are checked separately, so a hook may fill in just one.
const NpWidgetHook* s_hook = nullptr;

// How long the Online card stays disabled, showing kChecking, while the account is in state 1.
constexpr double kQuietSigninSeconds = 5.0;
// How long the SIGN IN page waits in state 1 before it offers the retry button.
constexpr double kSigninRetrySeconds = 10.0;

const char* const kBodyDiscord =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
const char* const kBodyGuest =
    "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";
const char* const kChecking = "Checking your saved sign-in\xE2\x80\xA6";

// The pages read the result as 1 for a sign-in in progress, 2 for signed in and 3 for failed with
// account_error as the reason. Without a table or this callback it is 0, which draws like signed
// out.
int account_state(const HalcynLauncherCNetplayCallbacks* np) {
  return np && np->account_state ? np->account_state(np->context) : 0;
}

// Sign-in is offered only when state, login and availability callbacks all exist and the server
// reports it available. Otherwise the Online card skips the SIGN IN page and goes straight to the
// lobby list.
bool signin_available(const HalcynLauncherCNetplayCallbacks* np) {
  return np && np->account_state && np->account_login_begin && np->account_available &&
         np->account_available(np->context) != 0;
}

// Never returns null, so callers can test the first character directly. np is read only when slot
// is set, but callers take slot from np, so they must have checked np already.
const char* text_of(const char* (*slot)(HalcynNetCtx), const HalcynLauncherCNetplayCallbacks* np) {
  const char* text = slot ? slot(np->context) : nullptr;
  return text ? text : "";
}

// View 3 serves both kinds of play and browse_mode tells them apart: 2 here, 1 from the LAN card.
// The mode and status are set before the switch so that the view does not start with the values of
// the other kind.
void enter_online_browser(LauncherModel* m) {
  m->np.browse_mode = 2;
  m->lobby_browser_live = 0;
  snprintf(m->np.status, sizeof m->np.status, "%s", "Connecting to lobby server\xE2\x80\xA6");
  launcher_model_set_view(m, 3);
}

}  // namespace

// ---- Helpers ----------------------------------------------------------------------------

void launcher_netplay_set_hook_for_test(const NpWidgetHook* hook) { s_hook = hook; }

const char* np_tr(const char* text) { return launcher_i18n_text(text); }

void np_text(const LauncherColor& color, const char* text) {
  // The text goes through "%s" because it can be a player's name or a server's message, where a
  // percent sign must not be read as a format.
  ImGui::TextColored(theme_vec4(color), "%s", text);
  if (s_hook && s_hook->text) s_hook->text(s_hook->user, text, theme_u32(color));
}

void np_text_wrapped(const LauncherColor& color, const char* text, float wrap_width) {
  // ImGui takes the wrap position as an x inside the window, not as a width, so the cursor's x is
  // added to make wrap_width count from where the text starts.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
  np_text(color, text);
  ImGui::PopTextWrapPos();
}

bool np_button(const char* label, ImVec2 size, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const bool clicked = ImGui::Button(label, size);
  ImGui::EndDisabled();
  // The rectangle is that of the last item submitted. EndDisabled submits none, so it is still the
  // button's; any widget drawn in between would be reported instead.
  if (s_hook && s_hook->button) s_hook->button(s_hook->user, label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
  return clicked && enabled;
}

void np_hook_text(const char* text, ImU32 color) {
  if (s_hook && s_hook->text) s_hook->text(s_hook->user, text, color);
}

// Call it directly after the item it describes, since it reads the rectangle of ImGui's last item.
void np_hook_item(const char* label, bool enabled) {
  if (s_hook && s_hook->button) s_hook->button(s_hook->user, label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
}

void np_tooltip(const char* text, float wrap) {
  ImGui::BeginTooltip();
  if (wrap > 0) ImGui::PushTextWrapPos(wrap);
  ImGui::TextUnformatted(text);
  if (wrap > 0) ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
  // TextUnformatted draws in the current style's text colour, so that colour is looked up for the
  // report.
  np_hook_text(text, ImGui::GetColorU32(ImGuiCol_Text));
}

bool np_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow) {
  const bool clicked = neon_cta(id, label, size, enabled, arrow);
  np_hook_item(label, enabled);
  return clicked && enabled;
}

bool np_modal_begin(const char* title, const uint8_t* request, float width) {
  // The request flag decides, not ImGui's popup state: if the popup closes while the flag is still
  // set, the next call opens it again.
  if (*request && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  // On false the caller must not call EndPopup; on true it must.
  if (!*request) return false;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // The 0.5 pivot puts the window's middle, not its corner, on the centre of the viewport.
  // ImGuiCond_Appearing places it only when it appears.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  // A height of 0 leaves that axis to auto-fit while the width is set.
  if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0));
  return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// Must be called between np_modal_begin and EndPopup, because CloseCurrentPopup acts on the popup
// being drawn. Both steps are needed: with the request left set, np_modal_begin would open the
// popup again on the next frame.
void np_modal_close(uint8_t* request) {
  *request = 0;
  ImGui::CloseCurrentPopup();
}

void np_view_combo(LauncherModel* m) {
  // With one mode or none there is nothing to choose, so no combo is drawn.
  if (!m->netplay_modes || m->netplay_mode_count <= 1) return;
  int32_t& choice = m->settings.netplay_mode_index;
  // A saved index outside the current list shows an empty preview rather than reading past the
  // array. choice is a reference into the settings, so a pick below is stored at once.
  const char* current = choice >= 0 && choice < m->netplay_mode_count ? m->netplay_modes[choice] : "";
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("Your display##netplay_view", current ? current : "")) {
    for (int i = 0; i < m->netplay_mode_count; i++) {
      if (ImGui::Selectable(m->netplay_modes[i] ? m->netplay_modes[i] : "", i == choice)) choice = i;
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", np_tr("Only changes your view. Other players can use a different size."));
  ImGui::Spacing();
}

// The account's handle wins only while signed in (state 2) and not empty; otherwise the locally
// stored name is used, which may itself be empty. The pointer is borrowed from the model or the
// callback, not a copy.
const char* np_effective_name(const LauncherModel* m) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (np && np->account_state && np->account_handle && np->account_state(np->context) == 2) {
    const char* handle = np->account_handle(np->context);
    if (handle && handle[0]) return handle;
  }
  return m->lobby_player_name;
}

// ---- Mode page -----------------------------------------------------------------------------

bool np_mode_card(const LauncherTheme* t, const char* id, const char* title, const char* body, float width,
                  bool primary, bool enabled) {
  ImGui::PushID(id);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::BeginDisabled(!enabled);
  // One invisible button covers the whole card and takes the click; the background and texts are
  // then painted over its rectangle by moving the cursor back.
  const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, 150));
  ImGui::EndDisabled();
  const ImVec2 q(p.x + width, p.y + 150);
  // The hook gets the id, not the title, so a test can find the card whatever the language.
  if (s_hook && s_hook->button) s_hook->button(s_hook->user, id, p, q, enabled);
  const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, q, theme_u32(hot ? t->surface_raised : t->surface), 10);
  if (hot) dl->AddRect(p, q, theme_u32(primary ? t->accent : t->focus), 10, 0, 2);
  else dl->AddRect(p, q, theme_u32(t->border), 10, 0, 1);
  ImGui::SetCursorScreenPos(ImVec2(p.x + 20, p.y + 18));
  np_text(primary ? t->highlight : t->text, title);
  ImGui::SetCursorScreenPos(ImVec2(p.x + 20, p.y + 50));
  np_text_wrapped(t->text_muted, body, width - 48);
  // Puts the cursor 14 pixels below the fixed 150 pixel card, however far the body text ran.
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 150 + 14));
  ImGui::PopID();
  return clicked && enabled;
}

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* t) {
  LauncherNetplayPage& np_page = m->np;
  np_view_combo(m);
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  // Pumped before account_state is read, so this frame can already show a change the pump brings
  // in.
  if (np && np->pump) np->pump(np->context);
  const float avail = ImGui::GetContentRegionAvail().x;
  // Two cards and the 24 pixel gap must fit side by side: at 800 available each is 385, and 385 +
  // 24 + 385 = 794. Above 900 they stay at 420.
  const float card_w = avail > 900 ? 420 : (avail - 30) * 0.5f;
  np_text(t->highlight, np_tr("NETPLAY"));
  ImGui::Spacing();
  np_text_wrapped(t->text_muted,
                  np_tr("How do you want to play? You can change this any time by coming back here."),
                  avail < 760 ? avail : 760);
  ImGui::Dummy(ImVec2(0, 18));
  // The second card and the status line are both placed from this saved corner, since the first
  // card moves the cursor.
  const ImVec2 c = ImGui::GetCursorPos();
  if (np_mode_card(t, "lan", np_tr("LAN / Direct IP"),
                   np_tr("Play with someone on your network, or connect straight to an address they give you. "
                         "No account, no lobby server."),
                   card_w, false)) {
    m->lobby_browser_live = 0;
    np_page.browse_mode = 1;
    np_page.status[0] = 0;
    launcher_model_set_view(m, 3);
  }
  ImGui::SetCursorPos(ImVec2(c.x + card_w + 24, c.y));
  const bool signin = signin_available(np);
  const int state = account_state(np);
  const double now = ImGui::GetTime();
  bool enabled = true;
  const char* body = kBodyGuest;
  if (signin && state == 1) {
    // Zero means not started, so the time is stamped once, on the first frame in state 1. Stamped
    // at 12.0, the card is disabled until 17.0 and then opens with the Discord text even if the
    // check is still running.
    if (np_page.quiet_signin_since <= 0) np_page.quiet_signin_since = now;
    const bool quiet = now - np_page.quiet_signin_since < kQuietSigninSeconds;
    enabled = !quiet;
    body = quiet ? kChecking : kBodyDiscord;
  } else {
    // Leaving state 1 clears the stamp, so a later check gets its own full quiet period.
    np_page.quiet_signin_since = 0;
    if (signin) body = kBodyDiscord;
  }
  if (np_mode_card(t, "online", np_tr("Online Netplay"), np_tr(body), card_w, true, enabled)) {
    if (signin && account_state(np) != 2) launcher_model_set_view(m, 9);
    else enter_online_browser(m);
  }
  ImGui::SetCursorPos(ImVec2(c.x, c.y + 190));
  // signin is true only with a non-null table, which is why np is used here without another check.
  if (signin && state == 2) {
    np_text(t->text_muted, np_tr("Signed in as"));
    ImGui::SameLine(0, 6);
    char handle[128];
    emoji_display(text_of(np->account_handle, np), handle, sizeof handle);
    np_text(t->ok, handle);
  } else if (state == 1) {
    // The stamp is above 0 only if sign-in is available. If it is not, state 1 goes straight to
    // the "Still checking" line.
    const bool quiet = np_page.quiet_signin_since > 0 && now - np_page.quiet_signin_since < kQuietSigninSeconds;
    np_text(t->text_muted,
            quiet ? np_tr(kChecking)
                  : np_tr("Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."));
  } else if (state == 3 && m->netplay_enabled) {
    const char* why = np ? text_of(np->account_error, np) : "";
    char line[320];
    // The dash appears only with a reason: "no reply" gives the text, a dash and "no reply", while
    // an empty reason gives just "Not signed in".
    snprintf(line, sizeof line, "Not signed in%s%s", why[0] ? " \xE2\x80\x94 " : "", why);
    np_text_wrapped(t->warn, line, 760);
  }
}

// ---- SIGN IN page ----------------------------------------------------------------------------

void draw_netplay_signin_page(LauncherModel* m, const LauncherTheme* t) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  int state = 0;
  if (np) {
    if (np->pump) np->pump(np->context);
    state = account_state(np);
  }
  // Checked each frame right after the pump, so the page moves on by itself once the browser
  // sign-in completes, and a player already signed in never sees it.
  if (state == 2) {
    enter_online_browser(m);
    return;
  }
  LauncherNetplayPage& page = m->np;
  np_text(t->highlight, np_tr("SIGN IN"));
  ImGui::Spacing();
  np_text_wrapped(t->text,
                  np_tr("Signing in with Discord gives you a name that is yours across sessions and devices, on "
                        "this server and any other that uses it."),
                  640);
  ImGui::Spacing();
  np_text_wrapped(t->text_muted,
                  np_tr("Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back "
                        "and pick those to play without signing in."),
                  640);
  ImGui::Dummy(ImVec2(0, 16));
  const double now = ImGui::GetTime();
  if (state == 1) {
    if (page.signin_waiting_since <= 0) page.signin_waiting_since = now;
    np_text(t->highlight, np_tr("Waiting for Discord\xE2\x80\xA6"));
    np_text_wrapped(t->text_muted,
                    np_tr("Finish signing in on the page that opened in your browser. This screen will move on "
                          "by itself."),
                    640);
    if (now - page.signin_waiting_since > kSigninRetrySeconds) {
      ImGui::Spacing();
      np_text(t->text_muted,
              np_tr("Still waiting. If the browser never opened, or you closed the page, start again:"));
      ImGui::Spacing();
      if (np_button(np_tr("Retry Discord Sign In"), ImVec2(240, 36))) {
        // Restarting the clock hides the retry button for another ten seconds, so one wait does
        // not start a string of logins.
        page.signin_waiting_since = now;
        if (np && np->account_login_begin) np->account_login_begin(np->context);
      }
    }
  } else {
    page.signin_waiting_since = 0;
    if (np_button(np_tr("Sign in with Discord"), ImVec2(240, 40)) && np && np->account_login_begin)
      np->account_login_begin(np->context);
    const char* why = np ? text_of(np->account_error, np) : "";
    if (state == 3 && why[0]) {
      ImGui::Spacing();
      np_text_wrapped(t->warn, why, 640);
    }
  }
  ImGui::Dummy(ImVec2(0, 20));
  if (np_button(np_tr("Back"), ImVec2(120, 34))) launcher_model_set_view(m, 8);
}

// ---- Player Name modal ----------------------------------------------------------------------

namespace {

const char* const kNameRejected = "That name can't be used. Please pick another one.";
const char* const kNameCut = "A name holds up to 63 bytes: the characters past that were not kept.";

// The UTF-8 length of a character the field is given.
int utf8_bytes(unsigned c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The name field drops whole characters that do not fit its 63 bytes: say
// so, rather than drop them without a word. ImGui hands each typed or
// pasted character to the filter before it inserts those that fit.
int name_field_callback(ImGuiInputTextCallbackData* data) {
  LauncherNetplayPage* page = static_cast<LauncherNetplayPage*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
    const int bytes = utf8_bytes(data->EventChar);
    const int room = (int)sizeof page->name_edit - 1 - (int)strlen(page->name_edit) - page->name_incoming;
    if (bytes > room) page->name_cut = 1;
    else page->name_incoming += bytes;
    return 0;
  }
  // Room again after a deletion: the hint has said its piece.
  if (data->BufTextLen + 4 <= (int)sizeof page->name_edit - 1 && !page->name_incoming) page->name_cut = 0;
  return emoji_input_callback(data);
}

// Either refusal returns with the request still set, so the dialog stays open with its error and
// the typed name.
void save_player_name(LauncherModel* m, bool signed_in) {
  LauncherNetplayPage& page = m->np;
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  char plain[kEmojiRestoreSize];
  // The field holds the display form written by emoji_display, so it is turned back before
  // anything checks or stores it.
  emoji_restore(page.name_edit, plain);
  if (np && np->name_rejected && np->name_rejected(np->context, plain)) {
    snprintf(page.player_error, sizeof page.player_error, "%s", kNameRejected);
    return;
  }
  // signed_in is set only after the modal has checked np, so np is not null in this branch. The
  // local lobby_player_name is left alone here.
  if (signed_in) {
    if (np->account_set_handle && np->account_set_handle(np->context, plain) != 0) {
      snprintf(page.player_error, sizeof page.player_error, "%s", kNameRejected);
      return;
    }
    if (np->set_player_name) np->set_player_name(np->context, plain);
  } else {
    char automatic[96];
    // Built before the copy below overwrites the old name, because it must match the title that
    // name produced. With no account name in use, going from Ann to Bob turns "Ann's Lobby" into
    // "Bob's Lobby", while a title the player typed stays.
    snprintf(automatic, sizeof automatic, "%s's Lobby", m->lobby_player_name);
    safe_copy(m->lobby_player_name, sizeof m->lobby_player_name, plain);
    if (!m->lobby_title[0] || strcmp(m->lobby_title, automatic) == 0)
      snprintf(m->lobby_title, sizeof m->lobby_title, "%s's Lobby", np_effective_name(m));
    if (np && np->set_player_name) np->set_player_name(np->context, m->lobby_player_name);
  }
  page.player_error[0] = 0;
  page.name_cut = 0;
  np_modal_close(&page.player_request);
  // Cancel clears host_after_name, so hosting continues from here only after a name was accepted.
  if (page.host_after_name) np_footer_host(m);
}

}  // namespace

void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme* t) {
  LauncherNetplayPage& page = m->np;
  if (!np_modal_begin("Player Name", &page.player_request)) return;
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  const char* label = "Player name";
  bool signed_in = false;
  // The account belongs to the online server: LAN and Direct IP play under
  // a plain name, and their dialog offers no sign-in.
  const bool online = page.browse_mode == 2;
  // This is the only block that sets signed_in, so under LAN and Direct IP a save goes to the
  // local name even if an account is signed in.
  if (online && np && np->account_state && np->account_available && np->account_available(np->context)) {
    const int state = np->account_state(np->context);
    if (state == 2) {
      signed_in = true;
      const char* handle = text_of(np->account_handle, np);
      const char* user = text_of(np->account_username, np);
      np_text(t->text_muted, np_tr("Signed in as"));
      ImGui::SameLine(0, 6);
      char shown[128];
      // An account with no handle yet still needs something after the label, so the words "Signed
      // in" stand in for it.
      emoji_display(handle[0] ? handle : "Signed in", shown, sizeof shown);
      np_text(t->ok, shown);
      if (user[0]) {
        char at[80];
        snprintf(at, sizeof at, "@%s", user);
        ImGui::SameLine(0, 6);
        np_text(t->text_muted, at);
      }
      if (np_button(np_tr("Sign out"), ImVec2(120, 0)) && np->account_sign_out) {
        np->account_sign_out(np->context);
        page.player_error[0] = 0;
      }
      label = "Display name (other players see this)";
    } else if (state == 1) {
      np_text(t->highlight, np_tr("Waiting for Discord\xE2\x80\xA6"));
      np_text_wrapped(t->text_muted,
                      np_tr("Finish signing in on the page that opened in your browser, then come back here."), 360);
    } else {
      np_text_wrapped(t->text_muted,
                      np_tr("Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you "
                            "can play as a guest."),
                      360);
      if (np_button(np_tr("Sign in with Discord"), ImVec2(200, 0)) && np->account_login_begin) {
        // A non-zero result means the login did not start. The account's own error text is
        // preferred, with a fixed sentence when it is empty.
        if (np->account_login_begin(np->context) != 0) {
          const char* why = text_of(np->account_error, np);
          snprintf(page.player_error, sizeof page.player_error, "%s", why[0] ? why : "Could not start the sign-in.");
        } else {
          page.player_error[0] = 0;
        }
      }
      const char* why = text_of(np->account_error, np);
      if (state == 3 && why[0]) np_text_wrapped(t->warn, why, 360);
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
  }
  np_text(t->text_muted, np_tr(label));
  ImGui::SetNextItemWidth(320);
  // Must be reset before every InputText call: the filter adds up bytes that are accepted but not
  // yet in name_edit, and a leftover count would make the field seem fuller than it is.
  page.name_incoming = 0;
  const bool enter = ImGui::InputText("##player_name", page.name_edit, sizeof page.name_edit,
                                      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit |
                                          ImGuiInputTextFlags_CallbackCharFilter,
                                      name_field_callback, &page);
  np_hook_item("##player_name", true);
  // The first edit after a refusal clears the error, so it does not stay beside a name it was not
  // about.
  if (ImGui::IsItemEdited()) page.player_error[0] = 0;
  else if (page.player_error[0]) np_text_wrapped(t->warn, page.player_error, 320);
  if (page.name_cut) np_text_wrapped(t->warn, np_tr(kNameCut), 320);
  ImGui::Spacing();
  if (np_button(np_tr("Cancel"), ImVec2(120, 0))) {
    const char* name = np_effective_name(m);
    page.player_error[0] = 0;
    // With a name to fall back on, the field is restored to it and the page stays. With none, the
    // player leaves for view 0, and asked_once is cleared along with the field.
    if (name[0]) {
      emoji_display(name, page.name_edit, sizeof page.name_edit);
    } else {
      page.name_edit[0] = 0;
      page.asked_once = 0;
      launcher_model_set_view(m, 0);
    }
    page.host_after_name = 0;
    page.name_cut = 0;
    np_modal_close(&page.player_request);
  } else {
    ImGui::SameLine();
    const bool save = np_button(np_tr("Save"), ImVec2(120, 0), page.name_edit[0] != 0);
    // Enter bypasses the Save button and its disabled state, so the empty-name check is repeated
    // here.
    if ((save || enter) && page.name_edit[0]) save_player_name(m, signed_in);
  }
  // Reached on every path once np_modal_begin has returned true, including after a save or cancel,
  // as ImGui requires. An early return above would break that pairing.
  ImGui::EndPopup();
}
