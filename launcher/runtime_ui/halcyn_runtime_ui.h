// The runtime settings menu: the in-game settings overlay the launcher
// library offers a host while a game runs. It owns only navigation and
// presentation state (sections, nested folders, the cursor, the status line,
// the press-twice confirmation, the text editor and the toast); every value
// lives in the host and is read and written through the config's callbacks.
#pragma once

#include <cstddef>
#include <cstdint>

enum HalcynRuntimeUiKind : int32_t {
  kHalcynUiToggle = 0,
  kHalcynUiRange = 1,
  kHalcynUiChoice = 2,
  kHalcynUiAction = 3,
  kHalcynUiText = 4,
};

// Inputs of halcyn_runtime_ui_handle_input.
enum HalcynRuntimeUiInput : int {
  kHalcynUiInputMenu = 0,
  kHalcynUiInputBack = 1,
  kHalcynUiInputUp = 2,
  kHalcynUiInputDown = 3,
  kHalcynUiInputLeft = 4,
  kHalcynUiInputRight = 5,
  kHalcynUiInputAccept = 6,
};

constexpr uint32_t kHalcynUiFlagTouch = 1u << 0;

struct HalcynRuntimeUiItem {
  const char* id;       // stable key such as "display.fullscreen"
  const char* section;  // "Section/Folder/Sub"; empty or null: "Settings"
  const char* label;
  const char* hint;
  int32_t kind;  // HalcynRuntimeUiKind
  int32_t min;
  int32_t max;
  int32_t step;  // below 1 counts as 1
  const char* const* choice_labels;
  size_t choice_count;           // 0: max - min + 1
  const int32_t* choice_values;  // null: option i is min + i
};

struct HalcynRuntimeUiConfig {
  const char* title;
  const char* subtitle;
  const HalcynRuntimeUiItem* items;
  size_t item_count;
  void* user;
  int (*get_value)(void* user, const HalcynRuntimeUiItem* item, int32_t* out);
  int (*set_value)(void* user, const HalcynRuntimeUiItem* item, int32_t value);
  int (*run_action)(void* user, const HalcynRuntimeUiItem* item);
  int (*is_enabled)(void* user, const HalcynRuntimeUiItem* item);
  void (*on_changed)(void* user);
  void (*on_visibility)(void* user, int open);
  int (*get_text)(void* user, const HalcynRuntimeUiItem* item, char* buffer, size_t size);
  int (*set_text)(void* user, const HalcynRuntimeUiItem* item, const char* text);
  const char* theme;  // console tag choosing the palette
  const char* accept_label;
  const char* back_label;
  uint32_t flags;  // kHalcynUiFlagTouch
};

constexpr size_t kHalcynUiMaxDepth = 8;
constexpr size_t kHalcynUiFolderSize = 192;
constexpr size_t kHalcynUiStatusSize = 48;
constexpr size_t kHalcynUiEditSize = 128;
constexpr size_t kHalcynUiToastTitleSize = 96;
constexpr size_t kHalcynUiToastBodySize = 320;
// Status lifetimes in 60 Hz ticks.
constexpr int32_t kHalcynUiStatusShort = 90;
constexpr int32_t kHalcynUiStatusLong = 180;

struct HalcynRuntimeUi {
  HalcynRuntimeUiConfig config;
  char** sections;
  size_t section_count;
  size_t section;
  size_t cursor;
  int32_t open;
  int32_t in_section;
  char folder[kHalcynUiFolderSize];
  size_t depth;
  size_t cursor_stack[kHalcynUiMaxDepth];
  int32_t status_frames;
  float status_carry;
  char status_text[kHalcynUiStatusSize];
  // Filled only by halcyn_runtime_ui_create_standard.
  HalcynRuntimeUiItem* standard_items;
  const char** view_mode_labels;
  int32_t* view_mode_values;
  const char** confirm_texts;  // one optional prompt per item index
  const HalcynRuntimeUiItem* pending_confirm;
  int32_t editing;
  char edit_buffer[kHalcynUiEditSize];
  float backdrop;
  float opacity;
  char toast_title[kHalcynUiToastTitleSize];
  char toast_body[kHalcynUiToastBodySize];
};

HalcynRuntimeUi* halcyn_runtime_ui_create(const HalcynRuntimeUiConfig* config);
void halcyn_runtime_ui_destroy(HalcynRuntimeUi* ui);
int halcyn_runtime_ui_is_open(const HalcynRuntimeUi* ui);
void halcyn_runtime_ui_open(HalcynRuntimeUi* ui);
void halcyn_runtime_ui_close(HalcynRuntimeUi* ui);
// 1 when the input was consumed (every input while open).
int halcyn_runtime_ui_handle_input(HalcynRuntimeUi* ui, int input, int pressed, int repeat);
void halcyn_runtime_ui_adjust_current(HalcynRuntimeUi* ui, int delta, int activate, int repeat);
int halcyn_runtime_ui_item_enabled(const HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item);
// Items whose path is exactly the section's name.
size_t halcyn_runtime_ui_section_item_count(const HalcynRuntimeUi* ui, size_t section);
const HalcynRuntimeUiItem* halcyn_runtime_ui_section_item(const HalcynRuntimeUi* ui, size_t section, size_t n);
size_t halcyn_runtime_ui_page_entry_count(const HalcynRuntimeUi* ui);
// The item of an entry, or null for a folder, whose name goes to the buffer.
const HalcynRuntimeUiItem* halcyn_runtime_ui_page_entry(const HalcynRuntimeUi* ui, size_t index, char* name,
                                                        size_t size);
int halcyn_runtime_ui_enter_folder(HalcynRuntimeUi* ui, size_t index);
int halcyn_runtime_ui_leave_folder(HalcynRuntimeUi* ui);
void halcyn_runtime_ui_enter_section(HalcynRuntimeUi* ui, size_t section);
void halcyn_runtime_ui_leave_section(HalcynRuntimeUi* ui);
// "Section > Folder > Sub".
void halcyn_runtime_ui_page_title(const HalcynRuntimeUi* ui, char* buffer, size_t size);
int halcyn_runtime_ui_current_value(const HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item, int32_t* out);
void halcyn_runtime_ui_current_text(const HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item, char* buffer,
                                    size_t size);
int halcyn_runtime_ui_commit_text(HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item, const char* text);
int halcyn_runtime_ui_wants_text_input(const HalcynRuntimeUi* ui);
void halcyn_runtime_ui_set_backdrop(HalcynRuntimeUi* ui, float backdrop, float opacity);
void halcyn_runtime_ui_set_status(HalcynRuntimeUi* ui, const char* text);
// Press-twice confirmation: 1 on the second press while the prompt shows.
int halcyn_runtime_ui_confirm(HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item, const char* prompt);
void halcyn_runtime_ui_set_toast(HalcynRuntimeUi* ui, const char* title, const char* body);
int halcyn_runtime_ui_toast_visible(const HalcynRuntimeUi* ui);

// For the renderers: the caption of a choice item's value (through
// choice_values, or value - min without them); null when no option matches,
// the value is below min or the item has no captions.
const char* runtime_ui_choice_label(const HalcynRuntimeUiItem* item, int32_t value);
