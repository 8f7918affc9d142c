// The standard runtime settings items and the menu built from them.
#include "launcher/runtime_ui/halcyn_runtime_settings.h"

#include <cstdlib>

namespace {

// Ranges whose top comes from the host's standard-page record.
enum StdMax : int32_t {
  // kMaxFixed takes the top from the table row itself; the others make std_max read a field of the
  // spec.
  kMaxFixed = 0,
  kMaxWindowScale,
  kMaxResolutionScale,
  kMaxStateSlot,
};

// One row of the standard table. The strings and label arrays have static storage, so the built
// items can point at them without copying.
struct StdItem {
  // Position in the features mask. Rows may share a bit, as the two menu look rows do with 19, and
  // are then switched on together.
  int bit;
  const char* id;
  const char* section;
  const char* label;
  int32_t kind;
  int32_t min, max, step;
  StdMax max_from;
  // Null for rows without fixed labels; the view mode row gets its list at build time instead.
  const char* const* labels;
  size_t label_count;
  const char* hint;
  // Text asking for a second press; null runs the action at once.
  const char* prompt;
};

// These arrays come without a value list, so a label's position is its value less min. Reordering
// the strings would change which value each one names.
const char* const kFullscreen[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTexture[] = {"Nearest", "Linear"};
const char* const kFmv[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

constexpr int32_t T = kHalcynUiToggle, R = kHalcynUiRange, C = kHalcynUiChoice, A = kHalcynUiAction;

// Creation order is display order, and through first appearance the order
// of the sections.
const StdItem kStdItems[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", C, 0, 2, 1, kMaxFixed, kFullscreen, 3,
     "Choose windowed or fullscreen output.", nullptr},
    {1, "display.window_scale", "Display", "Window scale", R, 1, 8, 1, kMaxWindowScale, nullptr, 0,
     "Resize the window in native-size steps.", nullptr},
    {2, "display.view_mode", "Display", "View mode", C, 0, 2, 1, kMaxFixed, nullptr, 0,
     "Native, fixed widescreen, or live window aspect.", nullptr},
    {3, "display.widescreen_hud", "Display", "Edge HUD", T, 0, 1, 1, kMaxFixed, nullptr, 0,
     "Anchor status groups to widescreen edges.", nullptr},
    {19, "display.menu_dim", "Display", "Game dimming", R, 0, 100, 10, kMaxFixed, nullptr, 0,
     "How dark the game gets behind a menu.", nullptr},
    {19, "display.menu_opacity", "Display", "Menu opacity", R, 0, 100, 10, kMaxFixed, nullptr, 0,
     "How solid the menus' backgrounds are.", nullptr},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", T, 0, 1, 1, kMaxFixed, nullptr, 0,
     "Snap output to whole native-pixel multiples.", nullptr},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", T, 0, 1, 1, kMaxFixed, nullptr, 0,
     "Smooth the final game image.", nullptr},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", C, 0, 1, 1, kMaxFixed, kTexture, 2,
     "Choose nearest or linear sampling.", nullptr},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", C, 0, 3, 1, kMaxFixed, kFmv, 4,
     "Choose how full-motion video is scaled up.", nullptr},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", R, 1, 8, 1, kMaxResolutionScale, nullptr, 0,
     "Set the internal rendering resolution.", nullptr},
    {8, "graphics.color_correction", "Graphics", "Color correction", T, 0, 1, 1, kMaxFixed, nullptr, 0,
     "Use display-aware handheld color correction.", nullptr},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", T, 0, 1, 1, kMaxFixed, nullptr, 0,
     "Simulate the original LCD response.", nullptr},
    {10, "audio.enabled", "Audio", "Audio", T, 0, 1, 1, kMaxFixed, nullptr, 0, "Enable or mute game audio output.",
     nullptr},
    {11, "audio.volume", "Audio", "Volume", R, 0, 100, 5, kMaxFixed, nullptr, 0, "Set the in-game mixer volume.",
     nullptr},
    {12, "system.resume", "System", "Resume game", A, 0, 0, 0, kMaxFixed, nullptr, 0,
     "Close settings and return to the game.", nullptr},
    {21, "system.state_slot", "System", "State slot", R, 1, 10, 1, kMaxStateSlot, nullptr, 0,
     "The slot Save state and Load state use.", nullptr},
    {13, "system.save_state", "System", "Save state", A, 0, 0, 0, kMaxFixed, nullptr, 0, "Save the current state.",
     nullptr},
    {14, "system.load_state", "System", "Load state", A, 0, 0, 0, kMaxFixed, nullptr, 0,
     "Load the current state slot.", nullptr},
    {20, "system.pause_in_menu", "System", "Pause in menu", T, 0, 1, 1, kMaxFixed, nullptr, 0,
     "Hold the game while a menu is open.", nullptr},
    {15, "system.reset", "System", "Reset game", A, 0, 0, 0, kMaxFixed, nullptr, 0, "Reset the emulated machine.",
     nullptr},
    {17, "system.return_to_launcher", "System", "Return to launcher", A, 0, 0, 0, kMaxFixed, nullptr, 0,
     "Close the game, open the launcher. Press twice.", "Press again for the launcher"},
    {18, "system.quit", "System", "Quit game", A, 0, 0, 0, kMaxFixed, nullptr, 0, "Close the game. Press twice.",
     "Press again to quit"},
};

// Must match the bit of the display.view_mode row, the one row whose options are built from the
// spec.
constexpr int kViewModeBit = 2;

// The mask is shifted as 64 bits, so bits from 32 up work as well.
bool std_has(uint64_t features, int bit) { return (features >> bit) & 1u; }

// A zeroed spec gets the defaults: window_scale_max 0 gives 8, while 6 gives 6.
int32_t std_max(const StdItem& s, const HalcynRuntimeUiStandardSpec& spec) {
  auto or_default = [](int32_t v, int32_t d) { return v > 0 ? v : d; };
  switch (s.max_from) {
    case kMaxWindowScale: return or_default(spec.window_scale_max, 8);
    case kMaxResolutionScale: return or_default(spec.resolution_scale_max, 8);
    case kMaxStateSlot: return or_default(spec.state_slot_max, 10);
    case kMaxFixed: break;
  }
  return s.max;
}

// The allocations made for one menu. They belong to the builder until the menu exists, then to the
// menu, which frees them when it is destroyed.
struct StdArrays {
  HalcynRuntimeUiItem* items = nullptr;
  const char** labels = nullptr;
  int32_t* values = nullptr;
  const char** prompts = nullptr;
  // Works on a partly filled set too, since free accepts the null members.
  void free_all() {
    std::free(items);
    std::free(labels);
    std::free(values);
    std::free(prompts);
  }
};

// Native always, then the fixed and the adaptive option when switched on.
size_t std_fill_view_modes(const HalcynRuntimeUiStandardSpec& spec, StdArrays& a) {
  // Labels and values grow in step, so an option left out leaves no gap. With view_modes 4 the
  // lists are Native, Adaptive and 0, 2: the second option still reports value 2. The caller must
  // have made room for every option switched on.
  size_t n = 0;
  a.labels[n] = spec.view_mode_native_label ? spec.view_mode_native_label : "Native";
  a.values[n++] = 0;
  if (spec.view_modes & 2u) {
    a.labels[n] = spec.view_mode_fixed_label ? spec.view_mode_fixed_label : "16:9 fixed";
    a.values[n++] = 1;
  }
  if (spec.view_modes & 4u) {
    a.labels[n] = spec.view_mode_adaptive_label ? spec.view_mode_adaptive_label : "Adaptive";
    a.values[n++] = 2;
  }
  return n;
}

}  // namespace

HalcynRuntimeUi* halcyn_runtime_ui_create_standard(const HalcynRuntimeUiStandardSpec* spec) {
  if (!spec) return nullptr;
  // A null extra_items pointer counts as no extras, whatever extra_item_count says.
  const size_t extra = spec->extra_items ? spec->extra_item_count : 0;
  size_t count = extra;
  bool prompts = false;
  // A first pass only counts, so that each array can be allocated once at its final size. It must
  // pick rows by the same test as the filling pass below, or n would run past the arrays.
  for (const StdItem& s : kStdItems) {
    if (!std_has(spec->features, s.bit)) continue;
    count++;
    prompts = prompts || s.prompt;
  }
  // A menu without items is refused here, before anything is allocated.
  if (!count) return nullptr;
  StdArrays a;
  bool view = std_has(spec->features, kViewModeBit);
  // One slot for Native plus one for each of bits 1 and 2, the same bits std_fill_view_modes
  // tests: view_modes 6 gives 3 slots, 2 gives 2.
  size_t view_slots = 1 + ((spec->view_modes >> 1) & 1u) + ((spec->view_modes >> 2) & 1u);
  a.items = static_cast<HalcynRuntimeUiItem*>(std::calloc(count, sizeof(HalcynRuntimeUiItem)));
  // Sized for all items, extras included, because a prompt is looked up by its item's index.
  // Zeroed slots mean no prompt.
  if (prompts) a.prompts = static_cast<const char**>(std::calloc(count, sizeof(const char*)));
  if (view) {
    a.labels = static_cast<const char**>(std::calloc(view_slots, sizeof(const char*)));
    a.values = static_cast<int32_t*>(std::calloc(view_slots, sizeof(int32_t)));
  }
  // prompts and view tell an array that was not wanted from one that could not be allocated.
  if (!a.items || (prompts && !a.prompts) || (view && (!a.labels || !a.values))) {
    a.free_all();
    return nullptr;
  }
  size_t n = 0;
  for (const StdItem& s : kStdItems) {
    if (!std_has(spec->features, s.bit)) continue;
    HalcynRuntimeUiItem& it = a.items[n];
    it.id = s.id;
    it.section = s.section;
    it.label = s.label;
    it.hint = s.hint;
    it.kind = s.kind;
    it.min = s.min;
    it.max = std_max(s, *spec);
    it.step = s.step;
    it.choice_labels = s.labels;
    it.choice_count = s.label_count;
    // Replaces the null labels copied from the table; choice_values is needed because the options
    // switched on may skip a value.
    if (s.bit == kViewModeBit) {
      it.choice_labels = a.labels;
      it.choice_values = a.values;
      it.choice_count = std_fill_view_modes(*spec, a);
    }
    if (s.prompt) a.prompts[n] = s.prompt;
    n++;
  }
  // Copied by value after the standard rows, so the caller's array may go away, but the strings
  // inside it must live as long as the menu.
  for (size_t i = 0; i < extra; i++) a.items[n++] = spec->extra_items[i];
  // The spec is const, so items and item_count are replaced in a copy; the callbacks and user
  // pointer carry over.
  HalcynRuntimeUiConfig config = spec->config;
  config.items = a.items;
  config.item_count = count;
  HalcynRuntimeUi* ui = halcyn_runtime_ui_create(&config);
  // The menu never took the arrays over, so they are still ours to free.
  if (!ui) {
    a.free_all();
    return nullptr;
  }
  // Ownership passes here. ui->config.items points at the same array, so it must stay allocated
  // until halcyn_runtime_ui_destroy.
  ui->standard_items = a.items;
  ui->view_mode_labels = a.labels;
  ui->view_mode_values = a.values;
  ui->confirm_texts = a.prompts;
  return ui;
}
