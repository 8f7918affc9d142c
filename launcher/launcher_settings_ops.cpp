// The settings operations of the launcher pages: each steps, toggles, sets
// or labels one field of the model's settings copy, knows its legal values
// and repairs a value outside them, and does nothing while the host switch
// it depends on is off. Formatted labels live in one static buffer per
// operation, valid until the next call of the same operation.
#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"

namespace {

// Indexed by the stored mode, so a new mode needs an entry here and a wider clamp in the cycle,
// set and label operations below.
const char* const kFullscreenLabels[] = {"Off", "Borderless", "Exclusive"};
const char* const kAspectLabels[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
// Entry 0 is blank because 0 is no preset. Presets 1 to 4 match bits 0 to 3 of the host's mask,
// and 5 is the state launcher_model_quality_track sets when a preset has been altered.
const char* const kQualityLabels[] = {"", "Low", "Medium", "High", "Ultra", "Custom"};
const char* const kScreenKindNames[] = {"Raw", "CRT", "Composite", "Trinitron"};
// The 0 entry is a legal value, labelled "Display refresh", and not an end marker.
const int kInterpFpsTable[] = {0, 90, 120, 144, 165, 240};
const int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
const int kRewindDepths[] = {50, 100, 150, 200};

// hi must not lie below lo. With an empty list, clamp(5, 0, -1) gives -1, so callers that index a
// list have to test its count first.
int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The entry after `v` in a cycle, wrapping; `other` for a value not in it.
template <size_t N>
int cycle_next(const int (&list)[N], int v, int other) {
  // The first match wins, so the entries must be distinct. A repeated value would send the cycle
  // back to its first position and later entries would never be reached.
  for (size_t i = 0; i < N; i++)
    if (list[i] == v) return list[(i + 1) % N];
  return other;
}

// Tests membership without stepping, for labels and for the repair in
// launcher_model_restore_defaults.
template <size_t N>
bool listed(const int (&list)[N], int v) {
  for (int x : list)
    if (x == v) return true;
  return false;
}

// "%d" of v into an operation's own label buffer.
template <size_t N>
const char* number_label(char (&label)[N], int v) {
  // N comes from the caller's array, so the bound follows the buffer if its size is changed.
  snprintf(label, N, "%d", v);
  return label;
}

// The host text list entry at `index`, clamped; negative gives the first.
const char* list_at(const char* const* list, int count, int index) {
  // Needs count of at least 1, which callers check. An index of 9 in a 3-entry list reads entry 2,
  // and a null entry reads as empty text.
  const char* s = list[clamp(index, 0, count - 1)];
  return s ? s : "";
}

// Next index of an n-entry list: the value clamped to n-1, plus one, wrapped.
int list_step(int v, int n) { return v < 0 ? 1 % n : (clamp(v, 0, n - 1) + 1) % n; }

// The stored flag counts only while the host offers the mode, so a setting left over from another
// configuration has no effect.
bool adaptive_on(const LauncherModel* m) { return m->offers_adaptive_view && m->settings.adaptive_view; }

// Tests the pointer alone. A list can be present and empty, so callers check renderer_count
// separately before indexing it.
bool has_id_list(const LauncherModel* m) { return m->renderer_ids != nullptr; }

void set_renderer_name(LauncherModel* m, const char* id) {
  safe_copy(m->settings.renderer_name, sizeof m->settings.renderer_name, id);
}

// Labels, values and a positive count are needed together. A partly filled offer is treated as no
// list, which lets the functions below index both arrays without further tests.
bool internal_res_lists(const LauncherModel* m) {
  return m->offers_internal_res && m->internal_res_labels && m->internal_res_values && m->internal_res_count > 0;
}

// Labels are not required here, so launcher_model_texture_filter_label tests for them itself.
bool texture_list(const LauncherModel* m) { return m->texture_filter_values && m->texture_filter_count > 0; }

// Gives the position of the value, not the value itself, and -1 when it is not listed. Callers
// establish texture_list first, because the array is read without a null test.
int texture_index(const LauncherModel* m, int v) {
  for (int i = 0; i < m->texture_filter_count; i++)
    if (m->texture_filter_values[i] == v) return i;
  return -1;
}

// At least one of the four preset bits must be set and the host must supply the apply callback,
// since the launcher does not know what a preset contains.
bool quality_ready(const LauncherModel* m) { return (m->quality_preset_mask & 0xF) && m->quality_apply; }

}  // namespace

// ---- Window, output and audio ---------------------------------------------------

void launcher_model_cycle_scale(LauncherModel* m) {
  const int s = m->settings.window_scale;
  // Legal scales are 1 to 6: 5 steps to 6, 6 wraps to 1, and an illegal value such as 0 or 9 also
  // lands on 1.
  m->settings.window_scale = s < 1 || s > 5 ? 1 : s + 1;
}

void launcher_model_set_scale(LauncherModel* m, int s) { m->settings.window_scale = clamp(s, 1, 6); }

const char* launcher_model_scale_label(const LauncherModel* m) {
  static char label[16];
  // A missing model or a scale that is not positive is shown as 1x.
  snprintf(label, sizeof label, "%dx", m && m->settings.window_scale > 0 ? m->settings.window_scale : 1);
  return label;
}

int launcher_model_cycle_fullscreen(LauncherModel* m) {
  const int v = m->settings.fullscreen;
  // A negative mode steps as if it were 0 and gives 1. A mode above 2 is clamped to 2 first and so
  // wraps to 0. The new mode is both stored and returned.
  return m->settings.fullscreen = v < 0 ? 1 : (clamp(v, 0, 2) + 1) % 3;
}

void launcher_model_set_fullscreen(LauncherModel* m, int v) { m->settings.fullscreen = clamp(v, 0, 2); }

int launcher_model_toggle_fullscreen(LauncherModel* m) {
  // Both windowless modes turn off to 0, and turning back on gives 1, so Exclusive is not
  // remembered across two toggles.
  return m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
  return kFullscreenLabels[clamp(m ? m->settings.fullscreen : 0, 0, 2)];
}

void launcher_model_cycle_window_size(LauncherModel* m) {
  static const int kWidths[] = {960, 1280, 1600, 1920};
  // An unlisted width goes to 1280 because the label shows an unset width as 960, and 1280 is the
  // entry after that.
  m->settings.window_width = cycle_next(kWidths, m->settings.window_width, 1280);
}

const char* launcher_model_window_size_label(const LauncherModel* m) {
  static char label[32];
  const int w = m && m->settings.window_width > 0 ? m->settings.window_width : 960;
  const int aspect = m ? m->settings.aspect : 0;
  // Multiplying before dividing keeps the integer result close. A width of 1280 gives 960 at 4:3,
  // 720 at 16:9 and 548 at 21:9, where the fraction is dropped.
  const int h = aspect <= 0 ? w * 3 / 4 : aspect == 1 ? w * 9 / 16 : w * 9 / 21;
  // The two escaped bytes are the UTF-8 multiplication sign.
  snprintf(label, sizeof label, "%d \xC3\x97 %d", w, h);
  return label;
}

void launcher_model_toggle_filter(LauncherModel* m) {
  m->settings.linear_filter = !m->settings.linear_filter;
  // Linear and sharp scaling exclude each other, so turning linear on clears the other flag where
  // the host has it.
  if (m->settings.linear_filter && m->offers_sharp_scaling) m->settings.sharp_scaling = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel* m) {
  if (!m->offers_sharp_scaling) return;
  // Two flags encode three states. Linear is tested first and so wins if both flags are set, which
  // agrees with launcher_model_scaling_filter_label.
  HalcynLauncherCSettings& s = m->settings;
  if (s.linear_filter) {  // Linear -> Sharp fractional
    s.linear_filter = 0;
    s.sharp_scaling = 1;
  } else if (s.sharp_scaling) {  // Sharp fractional -> Nearest
    s.sharp_scaling = 0;
  } else {  // Nearest -> Linear
    s.linear_filter = 1;
  }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
  // Sharp is reported only with linear off, the same precedence the cycle uses.
  if (m && m->settings.sharp_scaling && !m->settings.linear_filter) return "Sharp fractional";
  return m && m->settings.linear_filter ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
  if (m->offers_affine_filter) m->settings.affine_filter = !m->settings.affine_filter;
}

void launcher_model_toggle_frame_blend(LauncherModel* m) {
  if (m->offers_frame_blend) m->settings.frame_blend = !m->settings.frame_blend;
}

void launcher_model_set_run_ahead(LauncherModel* m, int n) {
  // The range 0 to 4 is also the one launcher_model_restore_defaults enforces on the host's
  // defaults.
  if (m->offers_run_ahead) m->settings.run_ahead = clamp(n, 0, 4);
}

void launcher_model_cycle_freq(LauncherModel* m) {
  static const int kRates[] = {32000, 44100, 48000, 32040};
  // The cycle follows table order rather than size: 48000 goes to 32040 and then back to 32000. An
  // unlisted rate restarts at 32000.
  m->settings.audio_freq = cycle_next(kRates, m->settings.audio_freq, 32000);
}

const char* launcher_model_freq_label(const LauncherModel* m) {
  static char label[24];
  snprintf(label, sizeof label, "%d Hz", m ? m->settings.audio_freq : 0);
  return label;
}

void launcher_model_volume_delta(LauncherModel* m, int d) {
  // The sum is clamped, so a step past an end stops there: 95 plus 10 gives 100.
  m->settings.volume = clamp(m->settings.volume + d, 0, 100);
}

void launcher_model_cycle_language(LauncherModel* m) {
  // The second modulo handles a negative index, because C++ keeps the sign of the remainder. With
  // 5 languages, -3 becomes -2, then 3 after adding 5, which is a valid index.
  if (m->language_names && m->language_count > 0)
    m->settings.language = ((m->settings.language + 1) % m->language_count + m->language_count) % m->language_count;
}

const char* launcher_model_language_label(const LauncherModel* m) {
  // The count must be positive before list_at is called, since that helper clamps to count - 1.
  if (!m || !m->language_names || m->language_count <= 0) return "";
  return list_at(m->language_names, m->language_count, m->settings.language);
}

// ---- View mode, aspect and layout -------------------------------------------------

void launcher_model_toggle_widescreen(LauncherModel* m) {
  if (m->offers_widescreen) m->settings.widescreen = !m->settings.widescreen;
}

void launcher_model_toggle_adaptive_view(LauncherModel* m) {
  if (m->offers_adaptive_view) m->settings.adaptive_view = !m->settings.adaptive_view;
}

int launcher_model_aspect_offered(const LauncherModel* m, int kind) {
  // The native ratio is offered even without a model, so a cycle has somewhere to return to.
  if (kind == 0) return 1;
  if (!m || (kind != 1 && kind != 2)) return 0;
  // The bit number equals the ratio kind. A mask of 4 offers 21:9 but not 16:9, and bit 0 is not
  // consulted.
  return (m->aspect_mask >> kind) & 1;
}

void launcher_model_cycle_view_mode(LauncherModel* m) {
  HalcynLauncherCSettings& s = m->settings;
  // Hosts with a list of ratios, by label or by mask, step the aspect field. The remaining hosts
  // have only the widescreen flag and use the second half of this function.
  if ((m->aspect_labels && m->aspect_label_count > 0) || m->aspect_mask) {
    // Adaptive is the last stop of the cycle, so leaving it restarts at the first ratio. With mask
    // 6 and adaptive offered, the order is 0, 1, 2, Adaptive, 0.
    if (adaptive_on(m)) {
      s.adaptive_view = 0;
      s.aspect = 0;
      return;
    }
    int next = s.aspect + 1;
    // A label list takes precedence over the mask, and then each of its entries can be chosen.
    if (m->aspect_labels && m->aspect_label_count > 0) {
      if (next < m->aspect_label_count) {
        s.aspect = next;
        return;
      }
    } else {
      // Ratios the mask lacks are skipped: with mask 4, a step from 0 passes over 1 and stores 2.
      for (; next <= 2; next++)
        if (launcher_model_aspect_offered(m, next)) {
          s.aspect = next;
          return;
        }
    }
    // Past the last ratio: Adaptive when offered, else back to the first.
    if (m->offers_adaptive_view) s.adaptive_view = 1;
    else s.aspect = 0;
    return;
  }
  // Native -> 16:9 fixed -> Adaptive -> Native, skipping what is not offered.
  if (adaptive_on(m)) {
    s.adaptive_view = 0;
    // Widescreen is cleared as well, otherwise leaving Adaptive would land on 16:9 instead of
    // Native.
    s.widescreen = 0;
  } else if (!s.widescreen && m->offers_widescreen) {
    s.widescreen = 1;
  } else if (m->offers_adaptive_view) {
    // Only one of the two flags stays set, so the stored state matches the single mode on show.
    s.widescreen = 0;
    s.adaptive_view = 1;
  } else {
    s.widescreen = 0;
  }
}

const char* launcher_model_view_mode_label(const LauncherModel* m) {
  if (!m) return "Native";
  // The tests run in the same order as in launcher_model_cycle_view_mode: adaptive, then the label
  // list, then the mask, then the widescreen flag. Changing the order in one place would make
  // label and step disagree.
  if (adaptive_on(m)) return "Adaptive";
  if (m->aspect_labels && m->aspect_label_count > 0)
    return list_at(m->aspect_labels, m->aspect_label_count, m->settings.aspect);
  if (!m->aspect_mask) return m->settings.widescreen ? "16:9 fixed" : "Native";
  return kAspectLabels[clamp(m->settings.aspect, 0, 2)];
}

void launcher_model_cycle_aspect(LauncherModel* m) {
  HalcynLauncherCSettings& s = m->settings;
  // The ratio is frozen in adaptive fullscreen. In an adaptive window it still steps, and
  // launcher_model_window_size_label derives the height from it.
  if (adaptive_on(m) && s.fullscreen) return;
  if (m->aspect_labels && m->aspect_label_count > 0) {
    s.aspect = list_step(s.aspect, m->aspect_label_count);
  } else if (m->aspect_mask) {
    const int next = (clamp(s.aspect, 0, 2) + 1) % 3;
    // Moves to the next offered ratio. With mask 4, 0 proposes 1, which is not offered, so 2 is
    // taken. With mask 2, 1 proposes 2, which is not offered, so the result is 0.
    if (next == 0 || (next == 1 && launcher_model_aspect_offered(m, 1))) s.aspect = next;
    else s.aspect = launcher_model_aspect_offered(m, 2) ? 2 : 0;
  }
}

const char* launcher_model_aspect_label(const LauncherModel* m) {
  if (m && m->aspect_labels && m->aspect_label_count > 0)
    return list_at(m->aspect_labels, m->aspect_label_count, m->settings.aspect);
  return kAspectLabels[clamp(m ? m->settings.aspect : 0, 0, 2)];
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
  if (!m->display_layout_names || m->display_layout_count <= 0) return;
  // The clamp comes before the step, so a stored 9 in a 3-entry list counts as 2 and wraps to 0,
  // while a negative index counts as 0 and gives 1.
  const int v = clamp(m->settings.display_layout, 0, m->display_layout_count - 1);
  m->settings.display_layout = (v + 1) % m->display_layout_count;
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
  if (!m || !m->display_layout_names || m->display_layout_count <= 0) return "Default";
  return list_at(m->display_layout_names, m->display_layout_count, m->settings.display_layout);
}

int launcher_model_ws_cells_delta(LauncherModel* m, int d) {
  // A return of 0 means the setting is not offered. It cannot be confused with a result, because
  // stored results are at least 1.
  if (!m->profile || !m->profile->ws_cells_offered) return 0;
  // A stored 0 means the default of 8 cells, so a first step of +1 gives 9. After that the clamp
  // keeps the value between 1 and 16, and stepping does not return it to 0.
  const int v = m->settings.ws_cells ? m->settings.ws_cells : 8;
  return m->settings.ws_cells = clamp(v + d, 1, 16);
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
  static char label[16];
  // Reads 0 as 8, like the step above, so the label shows the value the next step starts from.
  const int v = m && m->settings.ws_cells ? m->settings.ws_cells : 8;
  snprintf(label, sizeof label, "%d cells", clamp(v, 1, 16));
  return label;
}

// ---- Renderer and presets ------------------------------------------------------------

int launcher_model_renderer_count(const LauncherModel* m) {
  if (!m) return 0;
  // A present id list is authoritative: when it is empty the count is 0, not the built-in pair.
  if (has_id_list(m)) return m->renderer_count > 0 ? m->renderer_count : 0;
  // Without ids the host's labels set the count, and without those there are the two built-in
  // renderers that launcher_model_renderer_label_at names.
  return m->renderer_labels && m->renderer_count > 0 ? m->renderer_count : 2;
}

int launcher_model_renderer_offered(const LauncherModel* m) {
  // A missing id list does not block the choice, since labels or the built-in pair then serve. An
  // id list with no entries does.
  return m && m->offers_renderer && (!has_id_list(m) || m->renderer_count > 0);
}

// The pointer leads into the model's own settings, so its text changes when the renderer is
// changed.
const char* launcher_model_renderer_id(const LauncherModel* m) { return m ? m->settings.renderer_name : ""; }

const char* launcher_model_renderer_label_at(const LauncherModel* m, int i) {
  if (!m) return "";
  if (has_id_list(m)) {
    if (i < 0 || i >= m->renderer_count) return "";
    // An entry with a missing or empty label falls back to its id, so the row still has some text.
    const char* label = m->renderer_labels && m->renderer_labels[i] ? m->renderer_labels[i] : "";
    if (*label) return label;
    return m->renderer_ids[i] ? m->renderer_ids[i] : "";
  }
  if (m->renderer_labels && m->renderer_count > 0) {
    if (i < 0 || i >= m->renderer_count) return "";
    return m->renderer_labels[i] ? m->renderer_labels[i] : "";
  }
  // The profile names at most the two built-in slots. The index is checked before the array is
  // read, and a missing name falls through to the built-in one.
  if (m->profile && (i == 0 || i == 1) && m->profile->renderer_labels[i]) return m->profile->renderer_labels[i];
  return i == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label(const LauncherModel* m) {
  if (!m) return "";
  int i = m->settings.renderer_index;
  // Only a label list without ids has its index clamped here. With an id list, an index out of
  // range gives empty text.
  if (!has_id_list(m) && m->renderer_labels && m->renderer_count > 0) i = clamp(i, 0, m->renderer_count - 1);
  return launcher_model_renderer_label_at(m, i);
}

const char* launcher_model_renderer_note(const LauncherModel* m) { return m ? m->renderer_note : nullptr; }

void launcher_model_set_renderer(LauncherModel* m, int i) {
  if (!m->offers_renderer) return;
  HalcynLauncherCSettings& s = m->settings;
  if (has_id_list(m) && m->renderer_count > 0) {
    // Index and name are written together, because launcher_model_apply_renderer_settings trusts
    // the name and would undo a change made to the index alone.
    s.renderer_index = i < 0 ? 0 : clamp(i, 0, m->renderer_count - 1);
    set_renderer_name(m, m->renderer_ids[s.renderer_index]);
    return;
  }
  // Without usable ids a negative index means the first renderer. Otherwise a label list clamps to
  // its last entry, and the built-in pair treats a positive index as 1.
  if (i < 0) s.renderer_index = 0;
  else if (m->renderer_labels && m->renderer_count > 0) s.renderer_index = clamp(i, 0, m->renderer_count - 1);
  else s.renderer_index = i <= 0 ? 0 : 1;
  // No id belongs to this index, so an earlier one must not remain beside it.
  s.renderer_name[0] = 0;
}

void launcher_model_set_renderer_id(LauncherModel* m, const char* id) {
  if (!m->offers_renderer || !has_id_list(m) || !id || !*id) return;
  // The comparison is exact, including case. An id that is not found leaves both index and name as
  // they were.
  for (int i = 0; i < m->renderer_count; i++)
    if (m->renderer_ids[i] && strcmp(m->renderer_ids[i], id) == 0) {
      m->settings.renderer_index = i;
      set_renderer_name(m, m->renderer_ids[i]);
      return;
    }
}

void launcher_model_toggle_renderer(LauncherModel* m) {
  HalcynLauncherCSettings& s = m->settings;
  if (has_id_list(m) && m->renderer_count > 0) {
    // The clamp puts a stale index inside the list before stepping: 7 of 3 entries counts as 2 and
    // wraps to 0.
    s.renderer_index = (clamp(s.renderer_index, 0, m->renderer_count - 1) + 1) % m->renderer_count;
    set_renderer_name(m, m->renderer_ids[s.renderer_index]);
  } else if (m->renderer_labels && m->renderer_count > 0) {
    s.renderer_index = (clamp(s.renderer_index, 0, m->renderer_count - 1) + 1) % m->renderer_count;
  } else {
    s.renderer_index = s.renderer_index == 0 ? 1 : 0;
  }
}

void launcher_model_apply_renderer_settings(LauncherModel* m) {
  if (!m->offers_renderer) return;
  HalcynLauncherCSettings& s = m->settings;
  // With an id list the saved name decides and the saved index is recomputed from it, so a choice
  // survives a reordering of the host's list.
  if (has_id_list(m)) {
    if (m->renderer_count <= 0) {
      s.renderer_index = 0;
      s.renderer_name[0] = 0;
      return;
    }
    // An empty name skips the search and an unknown one fails it. Both select the first entry.
    int found = 0;
    for (int i = 0; i < m->renderer_count && s.renderer_name[0]; i++)
      if (m->renderer_ids[i] && strcmp(m->renderer_ids[i], s.renderer_name) == 0) {
        found = i;
        break;
      }
    s.renderer_index = found;
    // Rewriting the name replaces an unknown id, so that index and name agree again.
    set_renderer_name(m, m->renderer_ids[found]);
    return;
  }
  if (!m->renderer_labels || m->renderer_count <= 0) {
    s.renderer_index = s.renderer_index ? 1 : 0;
  } else if (s.renderer_index < 0 || s.renderer_index >= m->renderer_count) {
    // An index outside the labels goes to the first one containing "OpenGL", matched with case, or
    // to entry 0 if there is none. An index inside the range is left alone.
    s.renderer_index = 0;
    for (int i = 0; i < m->renderer_count; i++)
      if (m->renderer_labels[i] && strstr(m->renderer_labels[i], "OpenGL")) {
        s.renderer_index = i;
        break;
      }
  }
}

int launcher_model_render_pipeline_offered(const LauncherModel* m) {
  // The pipeline choice depends on renderer index 1, the OpenGL slot of the built-in pair.
  return m && m->offers_render_pipeline && m->settings.renderer_index == 1;
}

int launcher_model_render_pipeline_children_enabled(const LauncherModel* m) {
  return launcher_model_render_pipeline_offered(m) && m->settings.render_pipeline != 0;
}

int launcher_model_quality_offered(const LauncherModel* m) { return m && quality_ready(m); }

const char* launcher_model_quality_label(int i) { return i >= 0 && i <= 5 ? kQualityLabels[i] : ""; }

void launcher_model_quality_select(LauncherModel* m, int p) {
  // Preset p is bit p - 1 of the mask, so preset 3 needs mask bit 2. The range test comes first
  // because it also keeps the shift count valid.
  if (p < 1 || p > 4 || !((m->quality_preset_mask >> (p - 1)) & 1) || !m->quality_apply) return;
  // The callback gets the live settings to edit. Preset and base are written after it so that they
  // hold p whatever it stored there, and the snapshot comes last so that it includes the preset's
  // values. A snapshot taken before the callback would make the next track call report Custom.
  m->quality_apply(p, &m->settings);
  m->settings.quality_preset = m->settings.quality_base = p;
  m->quality_snapshot = m->settings;
  m->quality_snapshot_taken = 1;
}

void launcher_model_quality_redetect(LauncherModel* m) {
  if (!quality_ready(m) || !m->quality_detect) return;
  const int p = m->quality_detect();
  // A detection result outside 1 to 4 is dropped before anything is stored.
  if (p < 1 || p > 4) return;
  // The detected preset is recorded even if the mask lacks it, in which case the select call
  // changes nothing.
  m->quality_detected = p;
  launcher_model_quality_select(m, p);
}

void launcher_model_quality_track(LauncherModel* m) {
  HalcynLauncherCSettings& s = m->settings;
  // Presets 0 and 5 are not tracked, so Custom stays until a preset is selected, even if the
  // fields are set back by hand.
  if (!quality_ready(m) || s.quality_preset < 1 || s.quality_preset > 4) return;
  // With no baseline to compare against, the first call takes the current settings as the preset's
  // values and reports no change.
  if (!m->quality_snapshot_taken) {
    m->quality_snapshot = s;
    m->quality_snapshot_taken = 1;
    return;
  }
  const HalcynLauncherCSettings& q = m->quality_snapshot;
  // Only these fields decide whether the preset still holds, so changing the volume does not make
  // it Custom. A setting newly controlled by presets has to be added here, or editing it would go
  // unnoticed.
  const bool same = s.internal_res == q.internal_res && s.supersampling == q.supersampling &&
                    s.render_thread == q.render_thread && s.present_thread == q.present_thread &&
                    s.render_pipeline == q.render_pipeline && s.smooth_motion == q.smooth_motion &&
                    s.dynamic_res == q.dynamic_res && s.aa_samples == q.aa_samples &&
                    s.texture_filter == q.texture_filter && s.fmv_filter == q.fmv_filter &&
                    s.geometry_correction == q.geometry_correction &&
                    s.perspective_texturing == q.perspective_texturing && s.frame_interp == q.frame_interp &&
                    s.interp_fps == q.interp_fps;
  if (same) return;
  // The base must be saved before the preset is overwritten. Editing preset 3 leaves base 3 and
  // preset 5, which records what Custom started from.
  s.quality_base = s.quality_preset;
  s.quality_preset = 5;
}

// ---- Resolution, sampling and filters -----------------------------------------------

int launcher_model_internal_resolution_offered(const LauncherModel* m) { return m && internal_res_lists(m); }

int launcher_model_internal_resolution_count(const LauncherModel* m) {
  // Gives 0 for a missing model or an incomplete list, so loops and range checks built on this
  // count need no null tests of their own.
  return m && internal_res_lists(m) ? m->internal_res_count : 0;
}

const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int i) {
  if (i < 0 || i >= launcher_model_internal_resolution_count(m)) return "";
  return m->internal_res_labels[i] ? m->internal_res_labels[i] : "";
}

int launcher_model_internal_resolution_index(const LauncherModel* m) {
  // Finds the position of the stored value, not of a stored index: with values 1, 2 and 4, a
  // setting of 4 gives 2. An unlisted value gives -1, which the label lookup turns into empty
  // text.
  for (int i = 0; i < launcher_model_internal_resolution_count(m); i++)
    if (m->internal_res_values[i] == m->settings.internal_res) return i;
  return -1;
}

const char* launcher_model_internal_resolution_label(const LauncherModel* m) {
  return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}

void launcher_model_set_internal_resolution(LauncherModel* m, int i) {
  // An index out of range is ignored rather than clamped, so the present resolution stays.
  if (i >= 0 && i < launcher_model_internal_resolution_count(m)) m->settings.internal_res = m->internal_res_values[i];
}

const char* launcher_model_internal_resolution_note(const LauncherModel* m) {
  return m && internal_res_lists(m) ? m->internal_res_note : nullptr;
}

void launcher_model_apply_internal_resolution_settings(LauncherModel* m) {
  // A value the host does not list becomes the first listed one. Without lists the setting is left
  // untouched.
  if (internal_res_lists(m) && launcher_model_internal_resolution_index(m) < 0)
    m->settings.internal_res = m->internal_res_values[0];
}

void launcher_model_cycle_supersampling(LauncherModel* m) {
  const int v = m->settings.supersampling;
  // The cycle is 1, 2, 3, 4, 1. A value of 0 or less steps to 2 because it counts, and is
  // labelled, as 1x.
  m->settings.supersampling = v <= 0 ? 2 : v >= 4 ? 1 : v + 1;
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
  static char label[8];
  const int v = m ? m->settings.supersampling : 1;
  snprintf(label, sizeof label, "%dx", v > 1 ? (v > 4 ? 4 : v) : 1);
  return label;
}

void launcher_model_cycle_aa(LauncherModel* m) {
  static const int kSamples[] = {0, 2, 4, 8};
  m->settings.aa_samples = cycle_next(kSamples, m->settings.aa_samples, 0);
}

const char* launcher_model_aa_label(const LauncherModel* m) {
  switch (m ? m->settings.aa_samples : 0) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // An unlisted sample count still reads as enabled, though the next cycle step resets it to 0.
    default: return "On";
  }
}

int launcher_model_normalize_texture_filter(const LauncherModel* m, int v) {
  // Returns the legal value and leaves storing it to the caller. An unlisted value becomes the
  // first listed one, and without a list any value other than 0 becomes 1.
  if (m && texture_list(m)) return texture_index(m, v) >= 0 ? v : m->texture_filter_values[0];
  return v ? 1 : 0;
}

void launcher_model_toggle_texture_filter(LauncherModel* m) {
  int& v = m->settings.texture_filter;
  if (texture_list(m)) {
    const int i = texture_index(m, v);
    // With values 0, 2 and 5, a stored 5 wraps to 0, and an unlisted 3 also goes to 0, the first
    // entry.
    v = m->texture_filter_values[i < 0 ? 0 : (i + 1) % m->texture_filter_count];
  } else {
    v = v ? 0 : 1;
  }
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
  if (m && texture_list(m) && m->texture_filter_labels) {
    const int i = texture_index(m, m->settings.texture_filter);
    // An unlisted value shows the first label, the same entry that toggling or normalizing would
    // choose.
    const char* label = m->texture_filter_labels[i < 0 ? 0 : i];
    return label ? label : "";
  }
  return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
  if (!m->offers_fmv_filter) return;
  const int v = m->settings.fmv_filter;
  // The cycle is 1, 2, 3, 4, 1. Values outside it restart at 1, which fits the label, where they
  // read as Bicubic like 4.
  m->settings.fmv_filter = v >= 1 && v <= 3 ? v + 1 : 1;
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
  switch (m ? m->settings.fmv_filter : 0) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
  }
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
  if (!m->offers_shaders) return;
  HalcynLauncherCSettings& s = m->settings;
  safe_copy(s.shader_path, sizeof s.shader_path, path);
  // An empty path only clears the preset and leaves output method and renderer as they are.
  if (!s.shader_path[0]) return;
  // A shader preset needs the OpenGL output.
  s.output_method = 2;
  s.renderer_index = 1;
  // The id has to follow the index, otherwise launcher_model_apply_renderer_settings would look up
  // the old name and move the index back.
  if (m->renderer_ids && m->renderer_count > 1) set_renderer_name(m, m->renderer_ids[1]);
  else s.renderer_name[0] = 0;
}

void launcher_model_clear_shader_path(LauncherModel* m) {
  // The output method and renderer that setting a path switched to are not switched back.
  if (m->offers_shaders) m->settings.shader_path[0] = 0;
}

int launcher_model_toggle_geometry_correction(LauncherModel* m) {
  return m->settings.geometry_correction = !m->settings.geometry_correction;
}

void launcher_model_toggle_perspective_texturing(LauncherModel* m) {
  m->settings.perspective_texturing = !m->settings.perspective_texturing;
}

int launcher_model_geometry_correction_inert(const LauncherModel* m) {
  // Reports a correction that is on but without effect at the current resolution. One that is off
  // is not inert.
  if (!m || !m->settings.geometry_correction) return 0;
  // With resolution lists the internal resolution decides, and a value of 1 is inert. Otherwise
  // supersampling decides, and anything below 2 is.
  if (m->internal_res_labels && m->internal_res_values && m->internal_res_count > 0)
    return m->settings.internal_res == 1;
  return m->settings.supersampling < 2;
}

void launcher_model_cycle_screen_kind(LauncherModel* m) {
  const bool listed_kinds = m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0;
  // The step wraps over the profile's kinds, or over the 4 built-in names, so this number must
  // match kScreenKindNames.
  m->settings.screen_kind = list_step(m->settings.screen_kind, listed_kinds ? m->profile->screen_kind_count : 4);
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
  const int v = m ? m->settings.screen_kind : 0;
  if (m && m->profile && m->profile->screen_kinds && m->profile->screen_kind_count > 0)
    return list_at(m->profile->screen_kinds, m->profile->screen_kind_count, v);
  return kScreenKindNames[clamp(v, 0, 3)];
}

void launcher_model_toggle_scanlines(LauncherModel* m) {
  if (!m->offers_scanlines) return;
  m->settings.scanlines = !m->settings.scanlines;
  // A strength of 0 would make the switch seem dead, so turning scanlines on raises it to 50. A
  // strength chosen earlier is kept.
  if (m->settings.scanlines && m->settings.scanline_strength == 0) m->settings.scanline_strength = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* m, int p) {
  // The lower limit is 1 because 0 stands for a strength not yet chosen.
  if (m->offers_scanlines) m->settings.scanline_strength = clamp(p, 1, 100);
}

int launcher_model_scanline_strength_pct(const LauncherModel* m) {
  const int v = m ? m->settings.scanline_strength : 0;
  // An illegal stored strength reads as 50, without being changed in the settings.
  return v >= 1 && v <= 100 ? v : 50;
}

void launcher_model_toggle_frame_interp(LauncherModel* m) { m->settings.frame_interp = !m->settings.frame_interp; }

void launcher_model_cycle_interp_fps(LauncherModel* m) {
  // An unlisted rate goes to 90, the entry after 0, and 240 wraps to 0, the display's own rate.
  m->settings.interp_fps = cycle_next(kInterpFpsTable, m->settings.interp_fps, 90);
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
  static char label[16];
  const int v = m ? m->settings.interp_fps : 0;
  if (v == 0) return "Display refresh";
  snprintf(label, sizeof label, "%d fps", v);
  return label;
}

// ---- Rewind, sync and console toggles ----------------------------------------------------

void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
  if (m->offers_rewind) m->settings.rewind_enabled = !m->settings.rewind_enabled;
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
  // Unlisted depths go to 100 because the label shows them as 50, so the step looks like the
  // normal one from 50.
  if (m->offers_rewind) m->settings.rewind_depth = cycle_next(kRewindDepths, m->settings.rewind_depth, 100);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
  static char label[16];
  const int v = m ? m->settings.rewind_depth : 0;
  return number_label(label, listed(kRewindDepths, v) ? v : 50);
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
  if (m->offers_rewind)
    m->settings.rewind_interval = cycle_next(kRewindIntervals, m->settings.rewind_interval, 30);
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
  static char label[16];
  const int v = m ? m->settings.rewind_interval : 0;
  return number_label(label, listed(kRewindIntervals, v) ? v : 15);
}

void launcher_model_cycle_vsync(LauncherModel* m) {
  if (!m->offers_vsync) return;
  const int v = m->settings.vsync;
  // The values are 1 for On, 2 for Off and 3 for Adaptive, and the cycle runs in that order.
  // Anything else is labelled On and so steps to Off.
  m->settings.vsync = v == 1 ? 2 : v == 2 ? 3 : v == 3 ? 1 : 2;
}

void launcher_model_set_vsync(LauncherModel* m, int v) {
  if (m->offers_vsync && v >= 1 && v <= 3) m->settings.vsync = v;
}

void launcher_model_toggle_vsync(LauncherModel* m) {
  // Adaptive counts as on here and goes to Off. The way back from Off gives 1, not Adaptive.
  if (m->offers_vsync) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
  const int v = m ? m->settings.vsync : 1;
  return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

void launcher_model_toggle_spu_hq(LauncherModel* m) { m->settings.spu_hq = !m->settings.spu_hq; }

void launcher_model_toggle_skip_fmv(LauncherModel* m) { m->settings.skip_fmv = !m->settings.skip_fmv; }

int launcher_model_toggle_turbo_loads(LauncherModel* m) { return m->settings.turbo_loads = !m->settings.turbo_loads; }

int launcher_model_cycle_deadzone_pct(LauncherModel* m) {
  // Players 1 and 2 share one dead-zone row.
  int v = clamp(m->settings.deadzone[0], 0, 50) / 5 * 5 + 5;
  // The value was rounded down to a multiple of 5 before the step, so 12 becomes 15. From 50 the
  // sum is 55, which wraps to 0.
  if (v > 50) v = 0;
  m->settings.deadzone[0] = m->settings.deadzone[1] = v;
  return v;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
  static char label[8];
  // The stored value is clamped but not rounded, so 12 is shown as 12% until it is stepped.
  snprintf(label, sizeof label, "%d%%", clamp(m ? m->settings.deadzone[0] : 0, 0, 50));
  return label;
}

// ---- Restore defaults -----------------------------------------------------------------

int launcher_model_can_restore_defaults(const LauncherModel* m) { return m ? m->defaults_available : 0; }

void launcher_model_request_restore_defaults(LauncherModel* m) {
  // Only opens the confirmation. The settings change when launcher_model_restore_defaults is
  // called.
  if (m->defaults_available) m->restore_confirm_open = 1;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) { m->restore_confirm_open = 0; }

void launcher_model_restore_defaults(LauncherModel* m) {
  if (!m->defaults_available) return;
  HalcynLauncherCSettings& s = m->settings;
  // Replaces the whole settings copy, so the repairs below must come after it.
  s = m->default_settings;
  // The host's defaults may hold values the cycles do not list. The replacements 50 and 15 are
  // those the labels show for such values.
  if (!listed(kRewindDepths, s.rewind_depth)) s.rewind_depth = 50;
  if (!listed(kRewindIntervals, s.rewind_interval)) s.rewind_interval = 15;
  s.run_ahead = clamp(s.run_ahead, 0, 4);
  m->restore_confirm_open = 0;
}
