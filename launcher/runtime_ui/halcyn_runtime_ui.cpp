// The runtime settings menu model: the section list, page listing, folder
// navigation, the input machine, value changes and the status line.
#include "launcher/runtime_ui/halcyn_runtime_ui.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Stands in for a null or empty section, so ui_item_path never returns an empty string.
constexpr const char* kDefaultSection = "Settings";
constexpr size_t kPrefixSize = 256;

const char* ui_item_path(const HalcynRuntimeUiItem& item) {
  return (item.section && item.section[0]) ? item.section : kDefaultSection;
}

// A path may neither start with "/" nor hold an empty component.
bool ui_path_valid(const char* path) {
  if (path[0] == '/') return false;
  // The path is never empty here, as ui_item_path substitutes the default, so n - 1 is a valid
  // index.
  size_t n = std::strlen(path);
  if (path[n - 1] == '/') return false;
  return std::strstr(path, "//") == nullptr;
}

// Two null ids count as equal; a null and a string do not.
bool ui_ids_equal(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

// Cuts text that is too long and terminates the result whenever size is not zero; a null source
// counts as empty. With size 4, "Saved" becomes "Sav".
void ui_copy(char* dst, size_t size, const char* src) {
  if (!size) return;
  size_t n = src ? std::strlen(src) : 0;
  if (n > size - 1) n = size - 1;
  if (n) std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// False when the section list is empty, which happens if no item has a valid path.
bool ui_section_valid(const HalcynRuntimeUi* ui) { return ui->section < ui->section_count; }

// The section name, then "/" and the folder path when a folder is open.
void ui_prefix(const HalcynRuntimeUi* ui, char* out) {
  ui_copy(out, kPrefixSize, ui->sections[ui->section]);
  if (!ui->folder[0]) return;
  size_t n = std::strlen(out);
  // Without room for the slash and a terminator, the folder part is dropped.
  if (n + 1 < kPrefixSize) {
    out[n] = '/';
    ui_copy(out + n + 1, kPrefixSize - n - 1, ui->folder);
  }
}

// The folder an item's path yields below the prefix: its next component.
bool ui_folder_of(const char* path, const char* prefix, size_t prefix_len, const char** name, size_t* len) {
  // The match must end at a slash, so prefix "Display" does not claim "DisplayX/HUD". For
  // "Display/HUD/Colors" it yields "HUD", length 3. The prefix test comes first because it proves
  // the path is long enough for the index.
  if (std::strncmp(path, prefix, prefix_len) != 0 || path[prefix_len] != '/' || !path[prefix_len + 1]) return false;
  *name = path + prefix_len + 1;
  const char* end = std::strchr(*name, '/');
  *len = end ? size_t(end - *name) : std::strlen(*name);
  return true;
}

// The name points into an item's path string, which is why it carries a length and stays usable
// while ui->folder is being edited.
struct PageEntry {
  const HalcynRuntimeUiItem* item;  // null for a folder
  const char* name;                 // the folder's name, not terminated
  size_t name_len;
};

// Walks the current page; stops at entry `want` and fills it. Returns the
// number of entries walked (all of them when `want` is past the end).
size_t ui_page_walk(const HalcynRuntimeUi* ui, size_t want, PageEntry* found) {
  if (!ui_section_valid(ui)) return 0;
  char prefix[kPrefixSize];
  ui_prefix(ui, prefix);
  size_t prefix_len = std::strlen(prefix);
  const HalcynRuntimeUiItem* items = ui->config.items;
  size_t count = 0;
  for (size_t i = 0; i < ui->config.item_count; i++) {
    const char* path = ui_item_path(items[i]);
    // Items with a malformed path appear on no page; halcyn_runtime_ui_create leaves them out of
    // the section list by the same test.
    if (!ui_path_valid(path)) continue;
    PageEntry e{};
    // A path equal to the prefix puts the item itself on this page; a longer one shows only as a
    // folder.
    if (std::strcmp(path, prefix) == 0) {
      e.item = &items[i];
    } else if (ui_folder_of(path, prefix, prefix_len, &e.name, &e.name_len)) {
      bool seen = false;
      // A folder is listed where its first item stands. Any earlier item yielding the same name
      // means it was already counted.
      for (size_t j = 0; j < i && !seen; j++) {
        const char* other = ui_item_path(items[j]);
        const char* name;
        size_t len;
        seen = ui_path_valid(other) && ui_folder_of(other, prefix, prefix_len, &name, &len) && len == e.name_len &&
               std::strncmp(name, e.name, len) == 0;
      }
      if (seen) continue;
    } else {
      continue;
    }
    if (count == want) {
      if (found) *found = e;
      return count + 1;
    }
    count++;
  }
  return count;
}

bool ui_entry_at(const HalcynRuntimeUi* ui, size_t index, PageEntry* e) {
  // A found entry returns index + 1, while a walk that runs out returns less: on a page of three,
  // index 3 returns 3, not 4.
  return ui_page_walk(ui, index, e) == index + 1;
}

void ui_clear_folder(HalcynRuntimeUi* ui) {
  ui->folder[0] = '\0';
  ui->depth = 0;
}

// Any new status also withdraws an armed confirmation, since its prompt no longer shows. Empty or
// null text clears the line and sets its time to 0.
void ui_show_status(HalcynRuntimeUi* ui, const char* text, int32_t ticks) {
  ui_copy(ui->status_text, sizeof ui->status_text, text);
  ui->status_frames = ui->status_text[0] ? ticks : 0;
  ui->status_carry = 0.0f;
  ui->pending_confirm = nullptr;
}

void ui_changed(HalcynRuntimeUi* ui) {
  ui_show_status(ui, "Saved", kHalcynUiStatusShort);
  if (ui->config.on_changed) ui->config.on_changed(ui->config.user);
}

// Also reached while the menu is closed: editing and an armed prompt are dropped even then, but
// the visibility callback runs only on a real change from open to closed.
void ui_do_close(HalcynRuntimeUi* ui) {
  ui->editing = 0;
  if (ui->pending_confirm) ui_show_status(ui, "", 0);
  if (!ui->open) return;
  // The state is settled before the callback, so a host that asks from inside it sees a closed
  // menu.
  ui->open = 0;
  ui->in_section = 0;
  ui_clear_folder(ui);
  if (ui->config.on_visibility) ui->config.on_visibility(ui->config.user, 0);
}

// The prompt is honoured only while it still shows.
bool ui_confirmed(const HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item) {
  // Items are compared by id, not by address, so another record with the same id also confirms.
  return ui->pending_confirm && ui->status_frames > 0 && ui_ids_equal(ui->pending_confirm->id, item->id);
}

void ui_arm(HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item, const char* prompt) {
  ui_show_status(ui, prompt, kHalcynUiStatusLong);
  // Must follow ui_show_status, which clears pending_confirm.
  ui->pending_confirm = item;
}

const char* ui_confirm_text(const HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item) {
  if (!ui->confirm_texts) return nullptr;
  // confirm_texts runs parallel to config.items, so the item's position finds its prompt.
  size_t index = size_t(item - ui->config.items);
  return index < ui->config.item_count ? ui->confirm_texts[index] : nullptr;
}

void ui_run_action(HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item) {
  const char* prompt = ui_confirm_text(ui, item);
  if (prompt) {
    // The first press only arms the item and shows the prompt; the second, while the prompt still
    // shows, goes on to the action.
    if (!ui_confirmed(ui, item)) return ui_arm(ui, item, prompt);
    // Cleared before the action runs, so each run needs two presses of its own.
    ui->pending_confirm = nullptr;
  }
  // "Done" appears only when the host reports success; otherwise the status line stays as the
  // callback left it.
  if (ui->config.run_action(ui->config.user, item)) ui_show_status(ui, "Done", kHalcynUiStatusShort);
}

void ui_start_edit(HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item) {
  ui->edit_buffer[0] = '\0';
  // A failed read starts the edit with an empty text rather than with whatever the host had partly
  // written.
  if (ui->config.get_text && !ui->config.get_text(ui->config.user, item, ui->edit_buffer, sizeof ui->edit_buffer))
    ui->edit_buffer[0] = '\0';
  // Guarantees an end to the string even if the host filled the whole buffer.
  ui->edit_buffer[sizeof ui->edit_buffer - 1] = '\0';
  ui->editing = 1;
}

// The next value of a choice; false when it has no options.
bool ui_choice_step(const HalcynRuntimeUiItem& item, int32_t v, int delta, int32_t* n) {
  // Counted in 64 bits, since max - min + 1 can exceed 32. Without a choice_count the options are
  // the values from min to max.
  int64_t count =
      item.choice_count ? int64_t(item.choice_count) : int64_t(item.max) - int64_t(item.min) + 1;
  if (count < 1) return false;
  // Only the sign of delta matters; a choice moves one option at a time, and 0 counts as forward.
  int64_t d = delta < 0 ? -1 : 1;
  // With a value list the step is by position. For values 0 and 2, forward from 2 is (1 + 2 + 1) %
  // 2 = 0, which wraps to value 0. A value not in the list is treated as the first option.
  if (item.choice_values) {
    int64_t i = 0;
    for (int64_t k = 0; k < count; k++) {
      if (item.choice_values[k] == v) {
        i = k;
        break;
      }
    }
    *n = item.choice_values[(i + count + d) % count];
  } else {
    // A value below min counts from min; the modulo keeps the option in range.
    int64_t off = ((int64_t(v) - item.min + count + d) % count + count) % count;
    *n = int32_t(item.min + off);
  }
  return true;
}

int32_t ui_range_step(const HalcynRuntimeUiItem& item, int32_t v, int delta) {
  // A step below 1 counts as 1, so the value can still move.
  int64_t s = item.step < 1 ? 1 : item.step;
  int64_t n = delta < 0 ? int64_t(v) - s : int64_t(v) + s;
  // The ends clamp rather than wrap: 98 with step 5 and max 100 gives 100. The sum is 64-bit, so
  // values near the 32-bit ends cannot overflow.
  if (n > item.max) n = item.max;
  if (n < item.min) n = item.min;
  return int32_t(n);
}

void ui_adjust_value(HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item, int delta, int repeat) {
  const HalcynRuntimeUiConfig& c = ui->config;
  // The new value is worked out from the current one, so both callbacks are needed.
  if (!c.set_value || !c.get_value) return;
  int32_t v = 0;
  if (!c.get_value(c.user, item, &v)) return;
  int32_t n = v;
  if (item->kind == kHalcynUiToggle) {
    // A held button would otherwise flip the toggle back and forth.
    if (repeat) return;
    n = v == 0 ? 1 : 0;
  } else if (item->kind == kHalcynUiChoice) {
    if (!ui_choice_step(*item, v, delta, &n)) return;
  } else {
    n = ui_range_step(*item, v, delta);
  }
  // At the end of a range n equals v: the host is not called and no "Saved" appears.
  if (n != v && c.set_value(c.user, item, n)) ui_changed(ui);
}

void ui_move(size_t* value, size_t count, int delta) {
  if (!count) {
    *value = 0;
    return;
  }
  // The page may have shrunk since the cursor was set, so a stale position starts again from 0.
  if (*value >= count) *value = 0;
  *value = delta < 0 ? (*value + count - 1) % count : (*value + 1) % count;
}

// Undoes one level at a time: the open folder, then the section, then the menu itself.
void ui_back(HalcynRuntimeUi* ui) {
  if (!ui->in_section) return ui_do_close(ui);
  if (ui->depth || ui->folder[0]) {
    halcyn_runtime_ui_leave_folder(ui);
    return;
  }
  ui->in_section = 0;
  ui->cursor = 0;
  ui->depth = 0;
}

}  // namespace

// The config struct is copied but the item array is not: the items and their strings must outlive
// the menu.
HalcynRuntimeUi* halcyn_runtime_ui_create(const HalcynRuntimeUiConfig* config) {
  if (!config || !config->items || !config->item_count) return nullptr;
  auto* ui = static_cast<HalcynRuntimeUi*>(std::calloc(1, sizeof(HalcynRuntimeUi)));
  if (!ui) return nullptr;
  ui->config = *config;
  // Each item adds at most one section, so item_count slots are enough.
  ui->sections = static_cast<char**>(std::calloc(config->item_count, sizeof(char*)));
  if (!ui->sections) {
    std::free(ui);
    return nullptr;
  }
  for (size_t i = 0; i < config->item_count; i++) {
    const char* path = ui_item_path(config->items[i]);
    if (!ui_path_valid(path)) continue;
    const char* slash = std::strchr(path, '/');
    // Only the first path component names a section: "Display" and "Display/HUD" share one. Order
    // of first appearance is display order.
    size_t len = slash ? size_t(slash - path) : std::strlen(path);
    bool seen = false;
    for (size_t s = 0; s < ui->section_count && !seen; s++)
      seen = std::strlen(ui->sections[s]) == len && std::strncmp(ui->sections[s], path, len) == 0;
    if (seen) continue;
    char* name = static_cast<char*>(std::malloc(len + 1));
    if (!name) continue;  // a name that cannot be copied is left out
    std::memcpy(name, path, len);
    name[len] = '\0';
    ui->sections[ui->section_count++] = name;
  }
  ui->backdrop = 150.0f / 255.0f;
  ui->opacity = 1.0f;
  return ui;
}

void halcyn_runtime_ui_destroy(HalcynRuntimeUi* ui) {
  if (!ui) return;
  // The host hears of the closing while the menu and its items are still intact.
  if (ui->open && ui->config.on_visibility) ui->config.on_visibility(ui->config.user, 0);
  for (size_t s = 0; s < ui->section_count; s++) std::free(ui->sections[s]);
  std::free(ui->sections);
  // These four are null unless halcyn_runtime_ui_create_standard handed them over, and free
  // accepts null.
  std::free(ui->standard_items);
  std::free(ui->view_mode_labels);
  std::free(ui->view_mode_values);
  std::free(ui->confirm_texts);
  std::free(ui);
}

int halcyn_runtime_ui_is_open(const HalcynRuntimeUi* ui) { return ui && ui->open ? 1 : 0; }

void halcyn_runtime_ui_open(HalcynRuntimeUi* ui) {
  if (!ui) return;
  // An open menu is also taken back to its section list. ui->section is kept, so the section last
  // used stays selected.
  ui->in_section = 0;
  ui->cursor = 0;
  ui_clear_folder(ui);
  if (ui->open) return;
  ui->open = 1;
  if (ui->config.on_visibility) ui->config.on_visibility(ui->config.user, 1);
}

void halcyn_runtime_ui_close(HalcynRuntimeUi* ui) {
  if (ui) ui_do_close(ui);
}

// Returns 1 when the menu consumed the input and 0 when the game may have it.
int halcyn_runtime_ui_handle_input(HalcynRuntimeUi* ui, int input, int pressed, int repeat) {
  if (!ui) return 0;
  if (!ui->open) {
    // While closed, only a fresh press of the menu button is taken; the repeats of a held one do
    // not open it.
    if (input != kHalcynUiInputMenu || !pressed || repeat) return 0;
    halcyn_runtime_ui_open(ui);
    return 1;
  }
  // An open menu swallows releases and unknown inputs too, so they do not reach the game.
  if (!pressed || input < 0 || input > kHalcynUiInputAccept) return 1;
  switch (input) {
    case kHalcynUiInputMenu:
      if (!repeat) ui_do_close(ui);
      break;
    case kHalcynUiInputBack:
      if (!repeat) ui_back(ui);
      break;
    case kHalcynUiInputUp:
    case kHalcynUiInputDown: {
      int delta = input == kHalcynUiInputUp ? -1 : 1;
      // Up and down move through the sections until one is entered, then through its page. Both
      // wrap and both accept repeats.
      if (!ui->in_section) ui_move(&ui->section, ui->section_count, delta);
      else ui_move(&ui->cursor, halcyn_runtime_ui_page_entry_count(ui), delta);
      break;
    }
    case kHalcynUiInputLeft:
    case kHalcynUiInputRight:
      if (ui->in_section) halcyn_runtime_ui_adjust_current(ui, input == kHalcynUiInputLeft ? -1 : 1, 0, repeat);
      break;
    case kHalcynUiInputAccept:
      // Accept also steps values forward: it flips a toggle and moves a choice or range up by one
      // step.
      if (ui->in_section) halcyn_runtime_ui_adjust_current(ui, 1, 1, repeat);
      else if (!repeat && ui_section_valid(ui)) halcyn_runtime_ui_enter_section(ui, ui->section);
      break;
  }
  return 1;
}

void halcyn_runtime_ui_adjust_current(HalcynRuntimeUi* ui, int delta, int activate, int repeat) {
  if (!ui) return;
  PageEntry e{};
  // An empty page, or a cursor past its end, has nothing to adjust.
  if (!ui_entry_at(ui, ui->cursor, &e)) return;
  if (!e.item) {
    // Folders, actions and text fields answer only to a first accept press; left and right come
    // with activate 0 and pass them by.
    if (activate && !repeat && e.name_len) halcyn_runtime_ui_enter_folder(ui, ui->cursor);
    return;
  }
  const HalcynRuntimeUiItem* item = e.item;
  // Checked on every press, so an item the host disables keeps its place on the page but stops
  // reacting.
  if (!halcyn_runtime_ui_item_enabled(ui, item)) return;
  if (item->kind == kHalcynUiAction) {
    if (activate && !repeat && ui->config.run_action) ui_run_action(ui, item);
  } else if (item->kind == kHalcynUiText) {
    if (activate && !repeat) ui_start_edit(ui, item);
  } else {
    ui_adjust_value(ui, item, delta, repeat);
  }
}

int halcyn_runtime_ui_item_enabled(const HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item) {
  if (!ui) return 0;
  // Without an is_enabled callback every item counts as enabled.
  return !ui->config.is_enabled || ui->config.is_enabled(ui->config.user, item) ? 1 : 0;
}

const HalcynRuntimeUiItem* halcyn_runtime_ui_section_item(const HalcynRuntimeUi* ui, size_t section, size_t n) {
  if (!ui || section >= ui->section_count) return nullptr;
  size_t seen = 0;
  for (size_t i = 0; i < ui->config.item_count; i++) {
    const HalcynRuntimeUiItem& item = ui->config.items[i];
    // Only items filed directly under the section's own name.
    if (!item.section || std::strcmp(item.section, ui->sections[section]) != 0) continue;
    // Compared before it is counted, so n starts at 0.
    if (seen++ == n) return &item;
  }
  return nullptr;
}

// Uses the same test as halcyn_runtime_ui_section_item, so each n below this count finds an item
// there.
size_t halcyn_runtime_ui_section_item_count(const HalcynRuntimeUi* ui, size_t section) {
  if (!ui || section >= ui->section_count) return 0;
  size_t n = 0;
  for (size_t i = 0; i < ui->config.item_count; i++) {
    const char* path = ui->config.items[i].section;
    if (path && std::strcmp(path, ui->sections[section]) == 0) n++;
  }
  return n;
}

size_t halcyn_runtime_ui_page_entry_count(const HalcynRuntimeUi* ui) {
  // No page reaches index SIZE_MAX, so the walk runs to the end and returns the full count.
  return ui ? ui_page_walk(ui, SIZE_MAX, nullptr) : 0;
}

// Null with a name written means a folder; null with an empty name means there is no such entry.
// Telling them apart needs a buffer of at least two bytes.
const HalcynRuntimeUiItem* halcyn_runtime_ui_page_entry(const HalcynRuntimeUi* ui, size_t index, char* name,
                                                        size_t size) {
  if (name && size) name[0] = '\0';
  PageEntry e{};
  if (!ui || !ui_entry_at(ui, index, &e)) return nullptr;
  if (!e.item && name && size) {
    size_t n = e.name_len < size - 1 ? e.name_len : size - 1;
    std::memcpy(name, e.name, n);
    name[n] = '\0';
  }
  return e.item;
}

int halcyn_runtime_ui_enter_folder(HalcynRuntimeUi* ui, size_t index) {
  // The depth limit keeps the push below within cursor_stack.
  if (!ui || ui->depth >= kHalcynUiMaxDepth) return 0;
  PageEntry e{};
  if (!ui_entry_at(ui, index, &e) || e.item || !e.name_len) return 0;
  size_t old = std::strlen(ui->folder);
  // Old path, a slash if there was one, and the new name: "HUD" and "Colors" make 3 + 1 + 6 = 10.
  size_t joined = old + (old ? 1 : 0) + e.name_len;
  // Refused outright, not cut short, because a shortened path would no longer match its items.
  // Nothing has been changed at this point.
  if (joined > kHalcynUiFolderSize - 1) return 0;
  // Remembers the folder's own row, so that leaving it puts the cursor back there.
  ui->cursor_stack[ui->depth++] = index;
  if (old) ui->folder[old++] = '/';
  std::memcpy(ui->folder + old, e.name, e.name_len);
  ui->folder[joined] = '\0';
  ui->cursor = 0;
  return 1;
}

int halcyn_runtime_ui_leave_folder(HalcynRuntimeUi* ui) {
  if (!ui || !ui->folder[0]) return 0;
  // Drops the last component: "HUD/Colors" becomes "HUD", and "HUD" becomes empty, which is the
  // section's own page.
  char* slash = std::strrchr(ui->folder, '/');
  if (slash) *slash = '\0';
  else ui->folder[0] = '\0';
  if (ui->depth) ui->cursor = ui->cursor_stack[--ui->depth];
  else ui->cursor = 0;
  return 1;
}

void halcyn_runtime_ui_enter_section(HalcynRuntimeUi* ui, size_t section) {
  if (!ui || section >= ui->section_count) return;
  ui->section = section;
  ui->cursor = 0;
  ui->in_section = 1;
  // A folder path belongs to one section, so it must not carry over into the next.
  ui_clear_folder(ui);
}

void halcyn_runtime_ui_leave_section(HalcynRuntimeUi* ui) {
  if (!ui) return;
  ui->in_section = 0;
  ui->cursor = 0;
  ui_clear_folder(ui);
}

// Turns the prefix into a readable trail: "Display/HUD" becomes "Display > HUD". A title that does
// not fit is cut, and a buffer under five bytes gets an empty one.
void halcyn_runtime_ui_page_title(const HalcynRuntimeUi* ui, char* buffer, size_t size) {
  if (!buffer || !size) return;
  buffer[0] = '\0';
  if (!ui || !ui_section_valid(ui)) return;
  char prefix[kPrefixSize];
  ui_prefix(ui, prefix);
  size_t n = 0;
  // Stop while fewer than five bytes remain, room for one " > ".
  for (const char* p = prefix; *p && size - n >= 5; p++) {
    if (*p == '/') {
      std::memcpy(buffer + n, " > ", 3);
      n += 3;
    } else {
      buffer[n++] = *p;
    }
  }
  buffer[n] = '\0';
}

int halcyn_runtime_ui_current_value(const HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item, int32_t* out) {
  if (!ui || !out || !ui->config.get_value) return 0;
  return ui->config.get_value(ui->config.user, item, out) ? 1 : 0;
}

void halcyn_runtime_ui_current_text(const HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item, char* buffer,
                                    size_t size) {
  if (!buffer || !size) return;
  buffer[0] = '\0';
  // A failed read gives an empty string, even if the host wrote part of one.
  if (ui && ui->config.get_text && !ui->config.get_text(ui->config.user, item, buffer, size)) buffer[0] = '\0';
  buffer[size - 1] = '\0';
}

int halcyn_runtime_ui_commit_text(HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item, const char* text) {
  if (!ui || !item || !text || !ui->config.set_text) return 0;
  // A text the host refuses leaves the status line alone and raises no change callback.
  if (!ui->config.set_text(ui->config.user, item, text)) return 0;
  ui_changed(ui);
  return 1;
}

int halcyn_runtime_ui_wants_text_input(const HalcynRuntimeUi* ui) { return ui && ui->open && ui->editing ? 1 : 0; }

void halcyn_runtime_ui_set_backdrop(HalcynRuntimeUi* ui, float backdrop, float opacity) {
  if (!ui) return;
  // Values outside 0 to 1 are pulled to the nearer end, so 1.5 becomes 1.
  auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
  ui->backdrop = clamp01(backdrop);
  ui->opacity = clamp01(opacity);
}

void halcyn_runtime_ui_set_status(HalcynRuntimeUi* ui, const char* text) {
  if (ui) ui_show_status(ui, text, kHalcynUiStatusLong);
}

// Lets a host ask for a second press itself: the first call shows the prompt and returns 0, and a
// second one for the same id while it shows returns 1. An empty prompt gives the status no time,
// so it can never be confirmed.
int halcyn_runtime_ui_confirm(HalcynRuntimeUi* ui, const HalcynRuntimeUiItem* item, const char* prompt) {
  if (!ui) return 0;
  if (item && ui_confirmed(ui, item)) {
    ui->pending_confirm = nullptr;
    return 1;
  }
  // With a null item the prompt is shown but nothing is armed.
  ui_arm(ui, item, prompt ? prompt : "Press again to confirm");
  return 0;
}

void halcyn_runtime_ui_set_toast(HalcynRuntimeUi* ui, const char* title, const char* body) {
  if (!ui) return;
  // Null for both texts hides the toast, since ui_copy stores null as an empty string.
  ui_copy(ui->toast_title, sizeof ui->toast_title, title);
  ui_copy(ui->toast_body, sizeof ui->toast_body, body);
}

int halcyn_runtime_ui_toast_visible(const HalcynRuntimeUi* ui) {
  return ui && (ui->toast_title[0] || ui->toast_body[0]) ? 1 : 0;
}

// The reverse of the lookup in ui_choice_step, from value to position. With values 0 and 2, value
// 2 gives label 1; without a list, position is value less min. A value outside the options gives
// null.
const char* runtime_ui_choice_label(const HalcynRuntimeUiItem* item, int32_t value) {
  if (!item || !item->choice_labels) return nullptr;
  int64_t count = item->choice_count ? int64_t(item->choice_count) : int64_t(item->max) - item->min + 1;
  int64_t index = -1;
  if (item->choice_values) {
    for (int64_t i = 0; i < count && index < 0; i++)
      if (item->choice_values[i] == value) index = i;
  } else if (value >= item->min) {
    index = int64_t(value) - item->min;
  }
  return index >= 0 && index < count ? item->choice_labels[index] : nullptr;
}
