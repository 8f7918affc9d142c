// Automatch: the queue list modal, the "Match found" offer with its
// countdown, joining a queue, and the footer's automatch entry; also the
// "Ignored & Blocked" modal over the moderation list.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/social/halcyn_moderation.h"
#include "launcher/ui/launcher_emoji.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/netplay/launcher_netplay.h"
#include "launcher/ui/netplay/launcher_netplay_internal.h"

namespace {

// The caller must have checked that automatch_ruleset_get is set. The row is reset first so
// nothing from an earlier queue remains, and its texts are sealed before being used as C strings.
bool get_ruleset(const HalcynLauncherCNetplayCallbacks* np, int i, HalcynLauncherCNetplayAutomatchRuleset* row) {
  *row = HalcynLauncherCNetplayAutomatchRuleset{};
  if (!np->automatch_ruleset_get(np->context, i, row)) return false;
  np_seal(row->id);
  np_seal(row->label);
  np_seal(row->description);
  np_seal(row->release);
  return true;
}

// A missing slot and a zero return both give false; match_found then falls back to a generic line.
bool get_found(const HalcynLauncherCNetplayCallbacks* np, HalcynLauncherCNetplayAutomatchFound* row) {
  *row = HalcynLauncherCNetplayAutomatchFound{};
  if (!np->automatch_found_get || !np->automatch_found_get(np->context, row)) return false;
  np_seal(row->name);
  np_seal(row->handle);
  np_seal(row->country);
  np_seal(row->queue_label);
  return true;
}

void waiting_lines(const LauncherTheme* t, const char* name) {
  char line[128];
  snprintf(line, sizeof line, "Waiting for %s to accept...", name);
  np_text(t->highlight, line);
  ImGui::Spacing();
  np_text(t->text_muted, np_tr("If they decline you go back to the front of the queue, not the back."));
}

// Called with state 2 or 3. State 3 prints the waiting lines and returns before the buttons, so an
// answer can be given only in state 2. If the opponent's details cannot be read, state 2 still
// offers both buttons.
void match_found(const LauncherTheme* t, const HalcynLauncherCNetplayCallbacks* np, int state) {
  HalcynLauncherCNetplayAutomatchFound found;
  if (get_found(np, &found)) {
    np_draw_country_flag(t, found.country);
    char name[96];
    emoji_display(found.name[0] ? found.name : "Opponent", name, sizeof name);
    np_text(t->text, name);
    char line[128];
    if (found.handle[0]) {
      snprintf(line, sizeof line, "@%s", found.handle);
      np_text(t->text_muted, line);
    }
    ImGui::Spacing();
    if (found.queue_label[0]) {
      snprintf(line, sizeof line, "Queue: %s", found.queue_label);
      np_text(t->text_muted, line);
    }
    // A negative latency stands for no estimate; 0 is printed as a real value.
    if (found.latency_ms < 0) snprintf(line, sizeof line, "%s", "Estimated latency: unknown");
    else snprintf(line, sizeof line, "Estimated latency: ~%d ms", found.latency_ms);
    np_text(t->text_muted, line);
    ImGui::Spacing();
    if (state == 3) {
      waiting_lines(t, found.name[0] ? name : "the other player");
      return;
    }
    snprintf(line, sizeof line, "Auto-declines in %ds", found.seconds_left);
    // The countdown turns to the warning colour at 5 seconds: 6 is still normal text.
    np_text(found.seconds_left > 5 ? t->text : t->warn, line);
  } else {
    np_text(t->text, np_tr("An opponent is ready."));
    ImGui::Spacing();
    if (state == 3) {
      waiting_lines(t, "the other player");
      return;
    }
  }
  ImGui::Spacing();
  // The button is drawn before the slot is tested, so it shows either way. Answering does not
  // close the popup; draw_netplay_automatch_modal does that once the state is neither 2 nor 3.
  if (np_button(np_tr("Accept"), ImVec2(140, 34)) && np->automatch_accept) np->automatch_accept(np->context, 1);
  ImGui::SameLine();
  if (np_button(np_tr("Decline"), ImVec2(140, 34)) && np->automatch_accept) np->automatch_accept(np->context, 0);
  np_text(t->text_muted, np_tr("Declining or letting this lapse puts you on a short queue cooldown."));
}

}  // namespace

// A nonzero return from the queue call means failure. The host's reason, or a stock sentence if it
// has none, goes to the page status; success clears that status so an old error does not linger.
void np_automatch_queue(LauncherModel* m, const char* ruleset_id) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (!np || !np->automatch_queue) return;
  if (np->automatch_queue(np->context, ruleset_id ? ruleset_id : "") != 0) {
    const char* why = np->automatch_error ? np->automatch_error(np->context) : nullptr;
    // Passing the reason through "%s" keeps any percent sign in it from being read as a format.
    snprintf(m->np.status, sizeof m->np.status, "%s", why && why[0] ? why : "Could not join the automatch queue.");
  } else {
    m->np.status[0] = 0;
  }
}

// Handles two separate popups: the queue list, opened by request, and the match offer, driven by
// the automatch state. The offer part runs whether or not the list is open, so this has to be
// called every frame for an offer to appear and go away.
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme* t) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  LauncherNetplayPage& page = m->np;
  if (np_modal_begin("Automatch", &page.automatch_request)) {
    np_text_wrapped(t->text,
                    np_tr("Pick a queue. The server owns these settings for the whole match -- both players agreed "
                          "to them by queueing here, so neither side can change them once a pair is found."),
                    440);
    ImGui::Spacing();
    const int n = np->automatch_ruleset_count ? np->automatch_ruleset_count(np->context) : 0;
    bool closed = false;
    for (int i = 0; i < n && np->automatch_ruleset_get && !closed; i++) {
      HalcynLauncherCNetplayAutomatchRuleset row;
      if (!get_ruleset(np, i, &row)) continue;
      // The index keeps button ids apart when two queues carry the same label.
      ImGui::PushID(i);
      if (np_button(row.label[0] ? row.label : row.id, ImVec2(280, 34))) {
        np_automatch_queue(m, row.id);
        // The list closes even if queueing failed; the reason is then in the page status set by
        // np_automatch_queue. The closed flag ends the loop after PopID has run, keeping the id
        // stack balanced.
        np_modal_close(&page.automatch_request);
        closed = true;
      }
      ImGui::PopID();
      if (row.description[0]) np_text(t->text_muted, row.description);
      if (row.release[0]) {
        char line[80];
        snprintf(line, sizeof line, "Release %s", row.release);
        np_text(t->text_muted, line);
      }
      ImGui::Spacing();
    }
    if (!np->automatch_ruleset_count || n == 0) np_text(t->warn, np_tr("This server has no automatch queues."));
    if (!closed && np_button(np_tr("Cancel"), ImVec2(120, 0))) np_modal_close(&page.automatch_request);
    ImGui::EndPopup();
  }
  // Returns before match_found_shown is touched, so an offer already pending on the first frame
  // opens on the next one.
  if (ImGui::GetFrameCount() <= 1) return;
  const int state = np->automatch_state ? np->automatch_state(np->context) : 0;
  if (state == 2 || state == 3) {
    // The flag makes OpenPopup run once per offer. Moving from state 2 to 3 keeps the same popup
    // and only changes its contents.
    if (!page.match_found_shown) {
      page.match_found_shown = 1;
      ImGui::OpenPopup("Match found");
    }
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5, 0.5 puts the window's middle, not its corner, on the viewport's centre.
    // The position applies only when the popup appears.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      match_found(t, np, state);
      ImGui::EndPopup();
    }
  } else {
    page.match_found_shown = 0;
    // ImGui closes a popup only from inside its own Begin/End pair, so it is begun once more just
    // to be closed. Clearing the flag above lets the next offer open again.
    if (ImGui::IsPopupOpen("Match found") && ImGui::BeginPopupModal("Match found", nullptr,
                                                                    ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
  }
}

// Starting from an empty entry leaves waiting as "" in every state but 1. The tooltips are string
// literals, so the pointer stays valid after the call.
void np_automatch_entry(const LauncherModel* m, NpAutomatchEntry* out) {
  *out = NpAutomatchEntry{};
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  const bool has_slot = np && np->automatch_available;
  const bool available = has_slot && np->automatch_available(np->context) != 0;
  const int state = np && np->automatch_state ? np->automatch_state(np->context) : 0;
  const int pool = np && np->automatch_pool ? np->automatch_pool(np->context) : 0;
  char label[80];
  if (state == 1) {
    const int secs = np->automatch_queued_secs ? np->automatch_queued_secs(np->context) : 0;
    // 125 seconds show as 2:05. Minutes are not split into hours, so 3700 seconds show as 61:40.
    snprintf(label, sizeof label, "\xE2\x9A\xA1 %s %d:%02d", np_tr("Queued"), secs / 60, secs % 60);
    snprintf(out->waiting, sizeof out->waiting, "%d waiting", pool);
  } else {
    snprintf(label, sizeof label, "\xE2\x9A\xA1 %s", np_tr("Automatch"));
  }
  emoji_display(label, out->label, sizeof out->label);
  // State 1 stays enabled because a click then leaves the queue. In states 2 and 3 the offer must
  // be answered first.
  out->enabled = available && state != 2 && state != 3;
  // The order matters: a missing slot also makes available false, so it has to be tested first to
  // get its own explanation.
  if (!has_slot) out->tooltip = "This build has no automatch support yet";
  else if (!available) out->tooltip = "This lobby server does not offer automatch";
  else if (state == 2 || state == 3) out->tooltip = "Answer the match offer to continue";
  else if (state == 1)
    out->tooltip = pool <= 0 ? "Nobody else is waiting yet - click to leave" : "Others are waiting in this queue - click to leave";
  else out->tooltip = "Queue for a match against anyone else waiting";
}

// One button does three things: it leaves the queue in state 1, opens the list when there are
// several queues, and otherwise queues at once without naming one. States 2 and 3 are not tested
// here; np_automatch_entry reports the entry as disabled for them.
void np_footer_automatch(LauncherModel* m) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  const int state = np->automatch_state ? np->automatch_state(np->context) : 0;
  if (state == 1) {
    if (np->automatch_cancel) np->automatch_cancel(np->context);
  } else if (np->automatch_ruleset_count && np->automatch_ruleset_count(np->context) > 1) {
    m->np.automatch_request = 1;
  } else {
    np_automatch_queue(m, "");
  }
}

// Works from the moderation list alone and never asks for the netplay table, so it also opens with
// netplay off.
void draw_netplay_moderation_modal(LauncherModel* m, const LauncherTheme* t) {
  LauncherNetplayPage& page = m->np;
  if (!np_modal_begin("Ignored & Blocked", &page.moderation_request, 520)) return;
  const int n = halcyn_moderation_count();
  if (n <= 0) {
    np_text(t->text_muted, np_tr("Nobody is ignored or blocked."));
    np_text(t->text_muted, np_tr("Right-click a player's name to add one."));
  } else {
    np_text(t->text_muted,
            np_tr("Names are only labels -- the list follows the account, so renaming does not escape it."));
    ImGui::Spacing();
    if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn(np_tr("Player"), ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn(np_tr("State"), ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
      for (int i = 0; i < n; i++) {
        char id[kModerationIdSize], label[kModerationLabelSize];
        int level = 0;
        if (!halcyn_moderation_get(i, id, sizeof id, label, sizeof label, &level)) continue;
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        char shown[96];
        emoji_display(label[0] ? label : "(unknown)", shown, sizeof shown);
        np_text(t->text, shown);
        ImGui::TableSetColumnIndex(1);
        np_text(level == 2 ? t->warn : t->text_muted, np_tr(level == 2 ? "Blocked" : "Ignored"));
        ImGui::TableSetColumnIndex(2);
        ImGui::PushID(i);
        const bool remove = np_button(np_tr("Remove"), ImVec2(84, 0));
        ImGui::PopID();
        if (remove) {
          // Level 0 takes the entry off the list. Any error text is written to the page, not a
          // local, so it stays visible on later frames.
          halcyn_moderation_set(id, label, 0, page.moderation_list_error, (int)sizeof page.moderation_list_error);
          // The count and indexes were read before the removal, so the rest of the list waits for
          // the next frame. Breaking, not returning, still reaches EndTable and EndPopup.
          break;
        }
      }
      ImGui::EndTable();
    }
  }
  if (page.moderation_list_error[0]) {
    ImGui::Spacing();
    np_text_wrapped(t->warn, page.moderation_list_error, 480);
  }
  ImGui::Spacing();
  if (np_button(np_tr("Close"), ImVec2(120, 0))) np_modal_close(&page.moderation_request);
  ImGui::EndPopup();
}
