// The "First-run setup" modal that walks a setup host's user through the
// build tools, the BIOS and the game's media before the first launch, and
// the "Setup progress" modal shown while a setup job runs. The wizard only
// shows the model's setup state and starts its operations; the work itself
// runs on the model's job thread (launcher_jobs.cpp, launcher_setup.cpp).
#include "launcher/ui/launcher_setup_wizard.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/launcher_dashboard.h"
#include "launcher/ui/launcher_kit.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_ui_internal.h"

namespace {

// Draws the setup modals anew from the model's state each time it is called, through
// draw_setup_modals. The wizard gives way to the progress modal while a job runs; otherwise it
// shows the built-in picker, the toolchain page or the media page, in that order of precedence.
// Buttons start model operations or file picks, whose callbacks write into the model, so their
// effect shows up when the pages are next drawn. job_status is shared: the pages put short results
// there, and the progress modal shows it as the job's status. The helpers rely on ImGui's notion
// of the last item and the current window, so the order of calls matters.
const char* tr(const char* text) { return launcher_i18n_text(text); }

// Keeps the sentences built around the title whole when the model has none.
const char* title_of(const LauncherModel* m) { return m->title && m->title[0] ? m->title : "this game"; }

// `m` must not be null here; a missing profile or profile id is simply no match.
bool profile_is(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}

// Decides between disc_step and cartridge_step, and keeps the word "verified" out of the tip for
// disc games.
bool disc_host(const LauncherModel* m) { return m->profile && m->profile->disc_based; }

// The PlayStation host ships a free replacement BIOS: an empty BIOS path.
bool offers_openbios(const LauncherModel* m) { return profile_is(m, "psx"); }

// Whether there is any checksum to compare a file with. Without one, setup_continue_tip does not
// ask for a verified file.
bool has_expectations(const LauncherModel* m) { return m->check_crc32 || m->sha256_count || m->sha1_count; }

// The text goes through "%s" because it can hold paths or messages with percent signs, which ImGui
// would otherwise read as a format. The same holds for warn_text.
void muted(const LauncherTheme* t, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(t->text_muted));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void warn_text(const LauncherTheme* t, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(t->warn));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// The font scale belongs to the whole window, so it has to go back to 1 or everything drawn
// afterwards would be larger as well.
void heading(const LauncherTheme* t, const char* text) {
  ImGui::SetWindowFontScale(1.25f);
  ImGui::TextColored(theme_vec4(t->accent), "%s", text);
  ImGui::SetWindowFontScale(1.0f);
}

// Refers to the item drawn last, so call it right after the control it explains. Without the flag,
// ImGui reports a disabled item as not hovered. A null or empty tip shows nothing.
void tip_when_disabled(const char* tip) {
  if (tip && tip[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tip);
}

// The chosen file elided from the left, or "(none selected)".
void chosen_file(const LauncherTheme* t, const char* path, const char* none) {
  if (!path || !path[0]) {
    ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr(none));
    return;
  }
  char shown[512];
  // Leaves 150 pixels free at the right for the Browse buttons, 130 or 90 wide, that callers place
  // on the same line.
  elide_left(path, ImGui::GetContentRegionAvail().x - 150, shown, sizeof shown);
  ImGui::TextUnformatted(shown);
}

// ---- Toolchain page ----------------------------------------------------------------

void toolchain_page(LauncherModel* m, const LauncherTheme* t) {
  // An update counts only on top of a working toolchain; while none is ready, the page keeps its
  // first-install wording even if a newer pack is known.
  const bool update = m->toolchain_ready && m->toolchain_update_available;
  heading(t, tr(update ? "Toolchain update" : "Build tools"));
  char line[256];
  // Both texts take the title as their one argument, so a reworded text must keep a single %s.
  snprintf(line, sizeof line,
           update ? "A newer build tools pack is available for %s." : "%s is built on this machine and needs its "
                                                                      "portable build tools first.",
           title_of(m));
  muted(t, line);
  ImGui::Spacing();
  ImGui::TextUnformatted(tr("1. Portable toolchain"));
  muted(t, tr("The launcher can download the portable compiler and build tools pack and unpack it beside the "
              "game. Or select a pack you downloaded yourself."));
  // ImGui needs a bool it can write to, so the model's flag is copied here and written back when
  // the box is clicked.
  bool automatic = m->toolchain_auto_download != 0;
  if (ImGui::Checkbox(tr(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
                      &automatic))
    m->toolchain_auto_download = automatic;
  if (!automatic) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr("Toolchain zip"));
    ImGui::SameLine(120);
    chosen_file(t, m->toolchain_zip, "(none selected)");
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 130);
    if (ImGui::Button(tr("Browse zip\xE2\x80\xA6##tc"), ImVec2(130, 0))) {
      PickRequest r;
      r.title = "Select toolchain zip";
      r.patterns = {"*.zip"};
      r.description = "Zip archive (.zip)";
      r.embedded = true;
      // Runs when the pick ends, so the model must still exist then. A null path keeps the earlier
      // zip; a new one also clears job_status, so that an old message does not linger.
      r.on_done = [m](const char* path) {
        if (!path) return;
        safe_copy(m->toolchain_zip, sizeof m->toolchain_zip, path);
        m->job_status[0] = 0;
      };
      ui_pick(m, std::move(r));
    }
  }
  if (m->media_status[0]) warn_text(t, m->media_status);
  ImGui::Spacing();
  // The model alone decides whether the step can go on; the page just greys out the button and
  // explains why.
  const bool can = launcher_model_can_advance_toolchain(m) != 0;
  ImGui::BeginDisabled(!can);
  if (ImGui::Button(tr(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34)))
    launcher_model_start_ensure_toolchain(m);
  ImGui::EndDisabled();
  // Must stay directly after the Next button: below "Skip for now" it would explain the wrong one.
  if (!can) tip_when_disabled(tr("Enable automatic download or select a toolchain zip"));
  // Skipping is offered for updates alone. A toolchain that is not ready keeps toolchain_needed
  // true, so there would be nothing to skip to.
  if (update) {
    ImGui::SameLine();
    if (ImGui::Button(tr("Skip for now##tc_skip"), ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Keep the installed toolchain for this session."));
  }
  ImGui::SameLine();
  // Sets the request and no more; the rest of the modal is still drawn and closed properly in this
  // pass.
  if (ImGui::Button(tr("Quit"), ImVec2(100, 34))) m->exit_action = 2;
}

// ---- Media page --------------------------------------------------------------------

void bios_step(LauncherModel* m, const LauncherTheme* t) {
  // The number is fixed in the text, because media_page draws this step first whenever it draws
  // it.
  const char* label = profile_is(m, "gba")  ? "1. GBA BIOS (required)"
                      : offers_openbios(m) ? "1. PlayStation BIOS (optional)"
                                           : "1. BIOS";
  ImGui::TextUnformatted(tr(label));
  chosen_file(t, m->settings.bios_path, "(none selected)");
  if (launcher_model_bios_missing(m)) {
    ImGui::SameLine();
    ImGui::TextColored(theme_vec4(t->warn), "%s", tr("Needed"));
  }
  if (ImGui::Button(tr("Browse BIOS##setup"), ImVec2(160, 0))) request_bios_picker(m, nullptr, true);
  if (!offers_openbios(m)) return;
  ImGui::SameLine();
  // No stored path means that OpenBIOS is already in use, so the button is greyed out and its
  // tooltip says so.
  const bool selected = !m->settings.bios_path[0];
  ImGui::BeginDisabled(selected);
  if (ImGui::Button(tr("Use OpenBIOS##setup"), ImVec2(160, 0))) launcher_model_request_bios_path(m, "");
  ImGui::EndDisabled();
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", tr(selected ? "OpenBIOS is already selected." : "Switch to bundled OpenBIOS (no rebuild)."));
}

bool ends_with_ci(const char* s, const char* tail) {
  const size_t n = strlen(s), k = strlen(tail);
  // The length is tested first, so that `s + n - k` cannot point before the start of a string
  // shorter than the tail.
  return n >= k && lps_streq_ci(s + n - k, tail);
}

void disc_rows(LauncherModel* m, const LauncherTheme* t) {
  const char* const* patterns;
  int count;
  const char* description;
  ui_rom_patterns(m, &patterns, &count, &description);
  const int n = launcher_model_disc_count(m);
  const float row_h = ImGui::GetFrameHeightWithSpacing() * 2;
  // Tall enough for up to four rows of two lines each: two discs give two rows, six discs give
  // four and the rest scroll.
  ImGui::BeginChild("##setup_discs", ImVec2(0, row_h * (n < 4 ? n : 4) + 8), true);
  for (int i = 0; i < n; i++) {
    // The Browse buttons share one label, and ImGui derives ids from labels; the index keeps the
    // rows apart.
    ImGui::PushID(i);
    const char* label = launcher_model_disc_label(m, i);
    ImGui::TextUnformatted(label);
    ImGui::SameLine(110);
    const char* path = launcher_model_disc_path(m, i);
    // A disc that is not ready shows as not selected, even if the model holds a path for it.
    chosen_file(t, launcher_model_disc_ready(m, i) ? path : "", "(not selected)");
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 90);
    char title[64];
    snprintf(title, sizeof title, "Select %s", label);
    if (ImGui::Button(tr("Browse"), ImVec2(90, 0)))
      request_disc_slot_picker(m, i, title, patterns, count, description, true);
    const char* name = launcher_model_disc_suggested_name(m, i);
    // The hover test refers to the Browse button just drawn. The text is a format, so a
    // translation must keep its one %s.
    if (name[0] && ImGui::IsItemHovered()) ImGui::SetTooltip(tr("Look for a file named:\n%s"), name);
    ImGui::PopID();
  }
  ImGui::EndChild();
}

void disc_step(LauncherModel* m, const LauncherTheme* t, int step) {
  const int n = launcher_model_disc_count(m), ready = launcher_model_discs_ready_count(m);
  char line[160];
  // The step is passed as text because the format has %s for it; translations must keep %s first
  // and %d second.
  snprintf(line, sizeof line, tr("%s. Disc images (%d)"), std::to_string(step).c_str(), n);
  ImGui::TextUnformatted(line);
  snprintf(line, sizeof line, tr("%d of %d located"), ready, n);
  ImGui::TextColored(theme_vec4(ready == n ? t->ok : t->warn), "%s", line);
  ImGui::SameLine();
  ImGui::TextColored(theme_vec4(t->text_muted), "%s", tr("- all discs are required."));
  disc_rows(m, t);
  if (m->rom_chosen) draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
  // The search for siblings starts from a disc already located, so at least one is required.
  const bool one = ready > 0;
  ImGui::BeginDisabled(!one);
  if (ImGui::Button(tr("Find other discs"), ImVec2(160, 0))) {
    // The outcome goes into job_status, which the end of this step draws in the same pass. A count
    // of 0 or less is told as nothing found.
    const int found = launcher_model_autofill_sibling_discs(m);
    if (found > 0) snprintf(m->job_status, sizeof m->job_status, tr("Located %d more disc image(s)."), found);
    else
      safe_copy(m->job_status, sizeof m->job_status,
                tr("No sibling disc images found next to the one you picked -- browse for them."));
  }
  ImGui::EndDisabled();
  if (!one) tip_when_disabled(tr("Pick one disc first, then this looks for the rest."));
  // A hint and nothing more: the picked track image stays chosen, and nothing is blocked here.
  if (m->rom_chosen && !ends_with_ci(m->rom_path, ".cue") &&
      (ends_with_ci(m->rom_path, ".bin") || ends_with_ci(m->rom_path, ".img"))) {
    snprintf(line, sizeof line,
             tr("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs "
                "are handled correctly."),
             lm_file_part(m->rom_path));
    warn_text(t, line);
  }
  if (m->job_status[0]) muted(t, m->job_status);
}

void cartridge_step(LauncherModel* m, const LauncherTheme* t, int step) {
  const char* word = ui_media_word(m);
  char line[160];
  snprintf(line, sizeof line, tr("%s. %s image"), std::to_string(step).c_str(), word);
  ImGui::TextUnformatted(line);
  const char* hint = profile_is(m, "snes")  ? "Select your Super Nintendo ROM (.sfc / .smc)."
                     : profile_is(m, "gba") ? "Select your verified Game Boy Advance ROM (.gba)."
                                            : "Select your game ROM file.";
  muted(t, tr(hint));
  // rom_path is shown only with rom_chosen set, so a path left over without a valid choice does
  // not look like one.
  chosen_file(t, m->rom_chosen ? m->rom_path : "", "(none selected)");
  if (m->rom_chosen) {
    char verdict[64];
    game_panel_verdict_text(m, verdict, sizeof verdict);
    // Mark, colour and reason follow this check, while the words come from the game panel's own
    // function, so both places word the verdict alike.
    const bool ok = launcher_model_rom_verified(m) != 0;
    state_mark(ok, t);
    ImGui::SameLine(0, 6);
    ImGui::TextColored(theme_vec4(ok ? t->ok : t->warn), "%s", verdict);
    if (!ok && m->rom_reason[0]) warn_text(t, m->rom_reason);  // why, as the game panel says it
  }
  const char* const* patterns;
  int count;
  const char* description;
  ui_rom_patterns(m, &patterns, &count, &description);
  char title[64], browse[64];
  snprintf(title, sizeof title, "Select %s", word);
  // The part after ## is not displayed; it goes into the ImGui id and keeps this button apart from
  // others with the same text.
  snprintf(browse, sizeof browse, "%s %s##setup_media", tr("Browse For"), word);
  if (ImGui::Button(browse, ImVec2(200, 0))) request_rom_picker(m, title, patterns, count, description, true);
}

void convert_step(LauncherModel* m, const LauncherTheme* t, int step) {
  char line[96];
  snprintf(line, sizeof line, tr("%d. Convert raw dump (optional)"), step);
  ImGui::TextUnformatted(line);
  muted(t, tr("If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
              "written next to the game."));
  if (ImGui::Button(tr("Convert raw dump\xE2\x80\xA6"), ImVec2(200, 0))) {
    // Starts from the usual ROM request but replaces on_done, so the chosen path starts a
    // conversion instead of becoming the game's file. A null path starts nothing.
    PickRequest r = rom_pick_request(m, "Select raw disc dump", nullptr, 0, nullptr, true);
    r.on_done = [m](const char* path) {
      if (path) launcher_model_start_prepare_disc(m, path);
    };
    ui_pick(m, std::move(r));
  }
}

void generate_step(LauncherModel* m, const LauncherTheme* t, int step) {
  char line[96];
  snprintf(line, sizeof line, tr("%d. Generate from disc"), step);
  ImGui::TextUnformatted(line);
  // Null when the rebuild may start; otherwise the reason, which both greys out the button and
  // becomes its tooltip.
  const char* blocker = launcher_model_setup_bios_regen_blocker(m);
  if (launcher_model_setup_needs_bios_regen(m)) {
    ImGui::TextColored(theme_vec4(t->warn), "%s", tr("Rebuild required for this BIOS"));
    muted(t, tr("The chosen BIOS is not compiled into this build. Generate & rebuild adds it, or play now with "
                "the bundled OpenBIOS."));
  } else {
    muted(t, tr("Generates the game from your disc and rebuilds it. This runs once and can take a while."));
  }
  ImGui::BeginDisabled(blocker != nullptr);
  if (ImGui::Button(tr("Generate & rebuild"), ImVec2(180, 0))) {
    // One button, two jobs: a BIOS that is not compiled in takes the setup's own rebuild path,
    // anything else the general one.
    if (launcher_model_setup_needs_bios_regen(m)) launcher_model_setup_start_bios_regen(m);
    else lm_run_bios_regen(m);
  }
  ImGui::EndDisabled();
  tip_when_disabled(blocker ? tr(blocker) : nullptr);
  // The two ways out below make sense only while a BIOS choice forces a rebuild, on a host that
  // has OpenBIOS to go back to.
  if (!launcher_model_setup_needs_bios_regen(m) || !offers_openbios(m)) return;
  ImGui::SameLine();
  if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(140, 0))) launcher_model_request_bios_path(m, "");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Play now with the bundled OpenBIOS (no rebuild)."));
  ImGui::SameLine();
  if (ImGui::Button(tr("Back"), ImVec2(100, 0))) lm_rollback_bios_switch(m);
}

void media_page(LauncherModel* m, const LauncherTheme* t) {
  const char* word = ui_media_word(m);
  char line[320];
  if (launcher_model_setup_media_confirm_only(m)) {
    // Both wordings receive the media word, so translations must keep exactly one %s.
    snprintf(line, sizeof line, m->uses_bios ? tr("Confirm BIOS and %s") : tr("Confirm %s"), word);
    heading(t, line);
    muted(t, tr("Previous picks were cleared. Confirm the files to use before you launch."));
  } else {
    heading(t, tr("Setup required"));
  }
  setup_media_sentence(m, line, sizeof line);
  muted(t, line);
  ImGui::Spacing();
  // Counts the steps actually drawn: without a BIOS the media is step 1 and the extra disc step 2;
  // with one they are 2 and 3.
  int step = 1;
  if (m->uses_bios) {
    bios_step(m, t);
    step++;
    ImGui::Spacing();
  }
  if (disc_host(m)) disc_step(m, t, step);
  else cartridge_step(m, t, step);
  step++;
  // The extra step appears only if the host can prepare a disc. setup_needs_build then decides
  // whether the disc is turned into a rebuilt game or just converted.
  if (m->host && (m->host->disc_prepare || m->host->disc_prepare_simple)) {
    ImGui::Spacing();
    if (m->host->setup_needs_build) generate_step(m, t, step);
    else convert_step(m, t, step);
  }
  if (m->media_status[0]) warn_text(t, m->media_status);
  ImGui::Spacing();
  const bool can = launcher_model_can_finish_setup(m) != 0;
  ImGui::BeginDisabled(!can);
  if (ImGui::Button(tr("Continue to launcher"), ImVec2(200, 34))) {
    // Closing the popup would not be enough by itself: while setup_wizard_open stays set,
    // draw_setup_wizard_modal opens it again. CloseCurrentPopup works on the popup being drawn, so
    // this page must run inside it.
    launcher_model_finish_setup(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndDisabled();
  if (!can) {
    char tip[96];
    setup_continue_tip(m, tip, sizeof tip);
    tip_when_disabled(tip);
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Quit"), ImVec2(100, 34))) m->exit_action = 2;
}

// A missing toolchain holds the user on this page, while an update does so only until skipped. Any
// setup_wizard_page other than 0 goes past both to the media page.
bool toolchain_needed(const LauncherModel* m) {
  if (!m->host || !m->host->setup_has_toolchain || m->setup_wizard_page != 0) return false;
  return !m->toolchain_ready || (m->toolchain_update_available && !m->toolchain_update_skipped);
}

// Draws the status into a block exactly two text lines high.
void status_block(const LauncherModel* m, const LauncherTheme* t, const LauncherColor& title_colour) {
  const float wrap = ImGui::GetContentRegionAvail().x;
  char text[512];
  // Fitted before the split into lines, so the colours below are chosen from the shortened text: a
  // warning phrase that was cut off no longer colours its line.
  setup_status_fit(m->job_status[0] ? m->job_status : tr("Working\xE2\x80\xA6"), wrap, text, sizeof text);
  const float top = ImGui::GetCursorPosY();
  const float line = ImGui::GetTextLineHeight();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  // Drawn line by line so that each gets its own colour. `p` moves past the newline as well, so an
  // empty line cannot stall the loop.
  for (const char* p = text; *p;) {
    const char* end = strchr(p, '\n');
    const int len = end ? (int)(end - p) : (int)strlen(p);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_vec4(setup_status_line_warns(p, len) ? t->warn : title_colour));
    ImGui::TextWrapped("%.*s", len, p);
    ImGui::PopStyleColor();
    p += len;
    if (*p == '\n') p++;
  }
  ImGui::PopTextWrapPos();
  // Placed from the block's top, not from the text drawn, so the progress bar below stays put when
  // a message changes from one line to two.
  ImGui::SetCursorPosY(top + 2 * line + ImGui::GetStyle().ItemSpacing.y);
}

}  // namespace

// The two named profiles come before the general BIOS case, so their own wording wins even when
// uses_bios is set. Text longer than `size` is cut off.
void setup_media_sentence(const LauncherModel* m, char* out, int size) {
  const char* title = title_of(m);
  const char* word = ui_media_word(m);
  if (profile_is(m, "snes"))
    snprintf(out, size,
             "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally "
             "own this dump).",
             title, word);
  else if (profile_is(m, "gba"))
    snprintf(out, size,
             "%s needs the Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you "
             "must legally own these dumps).",
             title, word);
  else if (m->uses_bios)
    snprintf(out, size,
             "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally own "
             "these dumps).",
             title, word);
  else
    snprintf(out, size,
             "%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).",
             title, word);
}

// Asks for a "verified" file only when one is chosen, checksums exist, the game is not on disc and
// the check has not passed; in all other cases the file itself is what the tip asks for.
void setup_continue_tip(const LauncherModel* m, char* out, int size) {
  const char* word = ui_media_word(m);
  if (m->rom_chosen && has_expectations(m) && !disc_host(m) && !launcher_model_rom_verified(m))
    snprintf(out, size, "Select a verified %s first", word);
  else snprintf(out, size, "Select a %s first", word);
}

void setup_progress_notice(const LauncherModel* m, char* out, int size) {
  snprintf(out, size, "Please wait \xE2\x80\x94 %s is working. Do not close this window.", title_of(m));
}

bool setup_status_line_warns(const char* line, int length) {
  // Copied by length, because the line is a piece of a longer text and need not end in a null.
  const std::string s(line, (size_t)length);
  // "WARNING" must open the line, while the other two phrases may stand anywhere. Case matters:
  // "do not close" in small letters does not count.
  return s.rfind("WARNING", 0) == 0 || s.find("Do not close") != std::string::npos ||
         s.find("DO NOT") != std::string::npos;
}

void setup_status_fit(const char* text, float wrap_w, char* out, int size) {
  // The half pixel absorbs rounding, so a text of exactly two lines is not shortened.
  const float limit = 2 * ImGui::GetTextLineHeight() + 0.5f;
  auto fits = [&](const char* s) { return ImGui::CalcTextSize(s, nullptr, false, wrap_w).y <= limit; };
  snprintf(out, size, "%s", text);
  if (fits(out)) return;
  // The longest prefix on a character boundary: the boundary below n grows
  // with n, so halving over n finds it.
  const int len = (int)strlen(text);
  // UTF-8 continuation bytes have the top bits 10. Stepping back over them keeps a character
  // whole: a cut after the first of the two bytes of "é" moves to before it.
  auto boundary = [&](int n) {
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
    return n;
  };
  int lo = 0, hi = len;
  while (lo < hi) {
    // Rounds up so that `lo = mid` always advances. With lo 4 and hi 5, rounding down would try 4
    // again without end.
    const int mid = (lo + hi + 1) / 2;
    snprintf(out, size, "%.*s\xE2\x80\xA6", boundary(mid), text);
    if (fits(out)) lo = mid;
    else hi = mid - 1;
  }
  // The last trial may have been one that did not fit, so the text is written once more from the
  // answer. If no prefix fits, the ellipsis stands alone.
  snprintf(out, size, "%.*s\xE2\x80\xA6", boundary(lo), text);
}

// Call it once per frame. A host without the wizard still gets the progress modal for its jobs.
void draw_setup_modals(LauncherModel* m, const LauncherTheme* t) {
  if (m->offers_setup_wizard) draw_setup_wizard_modal(m, t);
  else draw_setup_progress_modal(m, t);
}

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* t) {
  if (!m->offers_setup_wizard || !(m->setup_wizard_open || m->job_running)) return;
  // Polled before job_running is tested, so a job that the poll finds finished gives way to the
  // wizard's page in this same pass.
  launcher_model_poll_prepare_disc(m);
  if (m->job_running) {
    draw_setup_progress_modal(m, t);
    return;
  }
  // Needed although it was tested above: that test also passes for a running job with the wizard
  // closed, and the poll may just have ended that job.
  if (!m->setup_wizard_open) return;
  const char* id = "First-run setup";
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  // The file picker needs more room than the pages, so the modal widens while it is open. Its
  // height is capped at 92% of the viewport.
  const float width = g_picker.open ? 720.0f : 640.0f;
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(width, vp->Size.y * 0.92f));
  ImGui::SetNextWindowSize(ImVec2(width, 0));
  // EndPopup belongs to a successful begin only, so a false result must return without it.
  if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) return;
  // Wraps text inside the padding on both sides: at width 640 with a padding of 8, text gets 624
  // pixels.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 2 * ImGui::GetStyle().WindowPadding.x);
  // The picker takes the page's place inside the same popup, and the page comes back once it
  // closes. It must be tested first, since the state that chose the page still holds.
  if (g_picker.open) draw_builtin_rom_picker_contents(m, t, true);
  else if (toolchain_needed(m)) toolchain_page(m, t);
  else media_page(m, t);
  ImGui::PopTextWrapPos();
  ImGui::EndPopup();
}

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* t) {
  if (!m->job_running) return;
  const char* id = "Setup progress";
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);  // reopened if anything closed it
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 0));
  // Null for the open flag means that there is no close button, which suits the notice asking the
  // user to wait.
  if (!ImGui::BeginPopupModal(id, nullptr,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                                  ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize))
    return;
  // The host descriptor has no setup label of its own: "Setup" stands in.
  ImGui::TextColored(theme_vec4(t->accent), "%s", m->job_title[0] ? m->job_title : tr("Setup"));
  char notice[256];
  setup_progress_notice(m, notice, sizeof notice);
  muted(t, notice);
  ImGui::Dummy(ImVec2(0, 14));
  status_block(m, t, t->accent);
  ImGui::Dummy(ImVec2(0, 8));
  // A negative job_progress means that no share is known, so the pulse value moves the bar
  // instead. Values above 1 are drawn as full.
  const float progress = m->job_progress >= 0 ? m->job_progress : m->job_pulse;
  ImGui::ProgressBar(progress > 1 ? 1 : progress, ImVec2(-1, 14), "");
  if (m->media_status[0]) {
    ImGui::Dummy(ImVec2(0, 8));
    warn_text(t, m->media_status);
  }
  ImGui::EndPopup();
}
