// A test host for the runtime settings menu: values and texts kept in maps,
// every action, change and visibility call recorded.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/runtime_ui/halcyn_runtime_ui.h"

namespace runtime_ui_test {

// Lets a test run a menu with no real program behind it: Config hands over the static callbacks
// together with this Host's address, and the callbacks cast that pointer back to reach the maps
// and lists. Item and Config store bare pointers, so the Host, the item vector and the strings
// must outlive the menu. Entry and Press then read and drive the menu in one call.
struct MenuDeleter {
  void operator()(HalcynRuntimeUi* m) const { halcyn_runtime_ui_destroy(m); }
};
using Menu = std::unique_ptr<HalcynRuntimeUi, MenuDeleter>;

struct Host {
  std::map<std::string, int32_t> values;
  std::map<std::string, std::string> texts;
  std::vector<std::string> actions;
  std::vector<int> visibility;
  int changed = 0;
  size_t text_capacity = 0;  // 0: any length

  static std::string Key(const HalcynRuntimeUiItem* item) { return item->id ? item->id : ""; }
  static Host* Of(void* user) { return static_cast<Host*>(user); }
  // Returns 0 and leaves out untouched for a key that was never stored, so a test seeds values
  // when the start value matters.
  static int Get(void* u, const HalcynRuntimeUiItem* item, int32_t* out) {
    auto it = Of(u)->values.find(Key(item));
    if (it == Of(u)->values.end()) return 0;
    *out = it->second;
    return 1;
  }
  static int Set(void* u, const HalcynRuntimeUiItem* item, int32_t v) {
    Of(u)->values[Key(item)] = v;
    return 1;
  }
  static int Run(void* u, const HalcynRuntimeUiItem* item) {
    Of(u)->actions.push_back(Key(item));
    return 1;
  }
  static void Changed(void* u) { Of(u)->changed++; }
  static void Visible(void* u, int open) { Of(u)->visibility.push_back(open); }
  static int GetText(void* u, const HalcynRuntimeUiItem* item, char* buf, size_t size) {
    auto it = Of(u)->texts.find(Key(item));
    if (it == Of(u)->texts.end()) return 0;
    // strncpy pads short text with zeros but writes no terminator once the text has size
    // characters or more, so the caller has to end the string itself.
    std::strncpy(buf, it->second.c_str(), size);
    return 1;
  }
  static int SetText(void* u, const HalcynRuntimeUiItem* item, const char* text) {
    std::string s = text;
    // The cut still counts as success: with a capacity of 3, "Adam" is stored as "Ada".
    if (Of(u)->text_capacity && s.size() > Of(u)->text_capacity) s.resize(Of(u)->text_capacity);
    Of(u)->texts[Key(item)] = s;
    return 1;
  }

  HalcynRuntimeUiConfig Config(const std::vector<HalcynRuntimeUiItem>& items) {
    // Value-initialised, so callbacks not set below, such as is_enabled, stay null unless a test
    // fills them in.
    HalcynRuntimeUiConfig c{};
    c.items = items.data();
    c.item_count = items.size();
    c.user = this;
    c.get_value = Get;
    c.set_value = Set;
    c.run_action = Run;
    c.on_changed = Changed;
    c.on_visibility = Visible;
    c.get_text = GetText;
    c.set_text = SetText;
    return c;
  }
};

inline HalcynRuntimeUiItem Item(const char* id, const char* section, int32_t kind = kHalcynUiToggle, int32_t min = 0,
                         int32_t max = 1, int32_t step = 1) {
  HalcynRuntimeUiItem it{};
  it.id = id;
  it.section = section;
  it.label = id;
  it.kind = kind;
  it.min = min;
  it.max = max;
  it.step = step;
  return it;
}

inline std::string Entry(HalcynRuntimeUi* m, size_t i) {
  char name[64];
  // A null item stands for a folder, whose name is then in the buffer.
  const HalcynRuntimeUiItem* item = halcyn_runtime_ui_page_entry(m, i, name, sizeof name);
  return item ? std::string("item:") + item->id : std::string("folder:") + name;
}

inline void Press(HalcynRuntimeUi* m, int input, int repeat = 0) { halcyn_runtime_ui_handle_input(m, input, 1, repeat); }

}  // namespace runtime_ui_test
