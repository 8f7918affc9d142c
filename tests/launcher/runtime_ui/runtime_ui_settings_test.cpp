// The standard runtime settings pages built from feature bits, driven by the
// test host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/runtime_ui/halcyn_runtime_settings.h"
#include "tests/launcher/runtime_ui/runtime_ui_host.h"

namespace {

using namespace runtime_ui_test;

// Turns feature bits into menu pages and checks which items, limits and choices come out. Spec
// joins the host's callbacks with a bit mask, halcyn_runtime_ui_create_standard builds the items,
// and the tests look at them through Labels, which reads one page, or FindId, which searches the
// menu's whole item list. Labels moves the menu into the section it reads, so a test that depends
// on the position has to set it afterwards. The later tests press keys and compare the host's
// records.
constexpr uint64_t Bit(int n) { return uint64_t(1) << n; }

HalcynRuntimeUiStandardSpec Spec(Host& host, uint64_t features) {
  HalcynRuntimeUiStandardSpec spec{};
  // Static because the config keeps a pointer to the vector's storage. It stays empty, so the
  // items come from the feature bits and any extras alone.
  static const std::vector<HalcynRuntimeUiItem> none;
  spec.config = host.Config(none);
  spec.features = features;
  return spec;
}

std::vector<std::string> Labels(HalcynRuntimeUi* m, size_t section) {
  std::vector<std::string> out;
  halcyn_runtime_ui_enter_section(m, section);
  for (size_t i = 0; i < halcyn_runtime_ui_page_entry_count(m); i++) {
    // The name buffer may be null when only the item matters; a folder then shows up as "?".
    const HalcynRuntimeUiItem* it = halcyn_runtime_ui_page_entry(m, i, nullptr, 0);
    out.push_back(it ? it->label : "?");
  }
  return out;
}

// Looks at all items whatever page the menu is on. The pointer leads into the menu's own config,
// so it must not be used after the menu is gone.
const HalcynRuntimeUiItem* FindId(HalcynRuntimeUi* m, const char* id) {
  for (size_t i = 0; i < m->config.item_count; i++)
    if (std::string(m->config.items[i].id) == id) return &m->config.items[i];
  return nullptr;
}

TEST(RuntimeMenuStandard, FeatureBitsChooseTheItems) {
  Host host;
  HalcynRuntimeUiStandardSpec spec = Spec(host, 0);
  EXPECT_EQ(halcyn_runtime_ui_create_standard(&spec), nullptr);
  // Bit shifts a 64-bit one, which keeps positions as high as 63 valid.
  spec.features = Bit(40) | Bit(63);
  EXPECT_EQ(halcyn_runtime_ui_create_standard(&spec), nullptr) << "bits 22..63 create nothing";
  EXPECT_EQ(halcyn_runtime_ui_create_standard(nullptr), nullptr);

  spec.features = Bit(12);
  Menu resume(halcyn_runtime_ui_create_standard(&spec));
  ASSERT_NE(resume, nullptr);
  ASSERT_EQ(resume->section_count, 1u);
  EXPECT_STREQ(resume->sections[0], "System");
  EXPECT_EQ(Labels(resume.get(), 0), std::vector<std::string>{"Resume game"});
  EXPECT_EQ(FindId(resume.get(), "system.resume")->kind, kHalcynUiAction);

  // One bit can bring more than one item: bit 19 adds both dimming and opacity.
  spec.features = Bit(19);
  Menu dim(halcyn_runtime_ui_create_standard(&spec));
  ASSERT_EQ(dim->section_count, 1u);
  EXPECT_STREQ(dim->sections[0], "Display");
  EXPECT_EQ(Labels(dim.get(), 0), (std::vector<std::string>{"Game dimming", "Menu opacity"}));
  EXPECT_EQ(FindId(dim.get(), "display.menu_dim")->step, 10);

  // Every bit: four sections in table order, 23 items.
  spec.features = Bit(22) - 1;
  Menu all(halcyn_runtime_ui_create_standard(&spec));
  ASSERT_EQ(all->section_count, 4u);
  EXPECT_STREQ(all->sections[0], "Display");
  EXPECT_STREQ(all->sections[1], "Graphics");
  EXPECT_STREQ(all->sections[2], "Audio");
  EXPECT_STREQ(all->sections[3], "System");
  EXPECT_EQ(all->config.item_count, 23u);
  EXPECT_EQ(Labels(all.get(), 3),
            (std::vector<std::string>{"Resume game", "State slot", "Save state", "Load state", "Pause in menu",
                                      "Reset game", "Return to launcher", "Quit game"}));
}

TEST(RuntimeMenuStandard, RangeMaximaAndViewModes) {
  Host host;
  HalcynRuntimeUiStandardSpec spec = Spec(host, Bit(1) | Bit(7) | Bit(21) | Bit(2) | Bit(3));
  // A maximum of zero or below selects the built-in limit, so -1 gives 8 here and the slot's 0
  // gives 10, while the 4 is used as it stands.
  spec.window_scale_max = -1;
  spec.resolution_scale_max = 4;
  spec.state_slot_max = 0;
  Menu m(halcyn_runtime_ui_create_standard(&spec));
  const HalcynRuntimeUiItem* scale = FindId(m.get(), "display.window_scale");
  EXPECT_EQ(scale->min, 1);
  EXPECT_EQ(scale->max, 8);
  EXPECT_EQ(FindId(m.get(), "graphics.resolution_scale")->max, 4);
  const HalcynRuntimeUiItem* slot = FindId(m.get(), "system.state_slot");
  EXPECT_EQ(slot->min, 1);
  EXPECT_EQ(slot->max, 10);
  const HalcynRuntimeUiItem* view = FindId(m.get(), "display.view_mode");
  ASSERT_EQ(view->choice_count, 1u) << "view_modes 0: Native only";
  EXPECT_STREQ(view->choice_labels[0], "Native");
  // max stays 2 with a single choice, so the choice table and not the range tells which modes are
  // offered.
  EXPECT_EQ(view->max, 2);

  // modes is a bit set in which bit n offers mode value n: 4 gives value 2, and 6 gives 1 and 2.
  // Native, value 0, is listed although bit 0 is clear in both rows.
  struct Case {
    uint32_t modes;
    std::vector<std::string> labels;
    std::vector<int32_t> values;
  };
  const Case cases[] = {{4, {"Native", "Adaptive"}, {0, 2}}, {6, {"Native", "16:9 fixed", "Adaptive"}, {0, 1, 2}}};
  for (const Case& c : cases) {
    spec.view_modes = c.modes;
    Menu vm(halcyn_runtime_ui_create_standard(&spec));
    const HalcynRuntimeUiItem* it = FindId(vm.get(), "display.view_mode");
    ASSERT_EQ(it->choice_count, c.labels.size()) << c.modes;
    for (size_t i = 0; i < c.labels.size(); i++) {
      // labels holds std::string, so this compares the text and not the pointers.
      EXPECT_EQ(it->choice_labels[i], c.labels[i]);
      EXPECT_EQ(it->choice_values[i], c.values[i]);
    }
  }
  // Stepping right from adaptive wraps to native across the gap.
  spec.view_modes = 4;
  // The offered values are 0 and 2. Mode 2 is the last option, so right goes round to 0 and never
  // produces the missing 1.
  host.values["display.view_mode"] = 2;
  Menu step(halcyn_runtime_ui_create_standard(&spec));
  halcyn_runtime_ui_open(step.get());
  halcyn_runtime_ui_enter_section(step.get(), 0);
  step->cursor = 1;  // Window scale, View mode, Edge HUD
  Press(step.get(), kHalcynUiInputRight);
  EXPECT_EQ(host.values["display.view_mode"], 0);
}

TEST(RuntimeMenuStandard, ExtraItemsFollowTheStandardOnes) {
  Host host;
  // "host.eq" joins the existing Audio section after Volume, while "host.net" opens a section of
  // its own behind the standard ones.
  std::vector<HalcynRuntimeUiItem> extra = {Item("host.eq", "Audio"), Item("host.net", "Netplay")};
  HalcynRuntimeUiStandardSpec spec = Spec(host, Bit(11) | Bit(12));
  spec.extra_items = extra.data();
  spec.extra_item_count = extra.size();
  Menu m(halcyn_runtime_ui_create_standard(&spec));
  ASSERT_EQ(m->section_count, 3u);
  EXPECT_STREQ(m->sections[2], "Netplay");
  EXPECT_EQ(Labels(m.get(), 0), (std::vector<std::string>{"Volume", "host.eq"}));
  // Compares addresses: the entry on the page must not be the element in the caller's vector.
  EXPECT_NE(halcyn_runtime_ui_page_entry(m.get(), 1, nullptr, 0), &extra[0]) << "extras are copied";
}

TEST(RuntimeMenuStandard, QuitNeedsTwoPressesAndResetRunsAtOnce) {
  Host host;
  // Both items fall into one section, with Reset game as entry 0 and Quit game as entry 1.
  HalcynRuntimeUiStandardSpec spec = Spec(host, Bit(15) | Bit(18));
  Menu m(halcyn_runtime_ui_create_standard(&spec));
  halcyn_runtime_ui_open(m.get());
  halcyn_runtime_ui_enter_section(m.get(), 0);
  Press(m.get(), kHalcynUiInputAccept);  // Reset game
  EXPECT_EQ(host.actions, std::vector<std::string>{"system.reset"});
  EXPECT_STREQ(m->status_text, "Done");
  Press(m.get(), kHalcynUiInputDown);
  Press(m.get(), kHalcynUiInputAccept);
  // The first press on Quit only shows the prompt, so the host still has the reset as its single
  // action.
  EXPECT_EQ(host.actions.size(), 1u);
  EXPECT_STREQ(m->status_text, "Press again to quit");
  EXPECT_EQ(m->status_frames, kHalcynUiStatusLong);
  Press(m.get(), kHalcynUiInputAccept);
  EXPECT_EQ(host.actions, (std::vector<std::string>{"system.reset", "system.quit"}));
  // After the prompt's 180 ticks a press only arms it again.
  Press(m.get(), kHalcynUiInputAccept);
  // Stands in for rendering until the prompt runs out.
  m->status_frames = 0;
  Press(m.get(), kHalcynUiInputAccept);
  EXPECT_EQ(host.actions.size(), 2u);
  EXPECT_STREQ(m->status_text, "Press again to quit");
  // Closing erases it: the next press after reopening arms again.
  halcyn_runtime_ui_close(m.get());
  EXPECT_EQ(m->status_frames, 0);
  halcyn_runtime_ui_open(m.get());
  halcyn_runtime_ui_enter_section(m.get(), 0);
  // Puts the cursor on Quit game again; otherwise the press could land on Reset game, which runs
  // without asking.
  m->cursor = 1;
  Press(m.get(), kHalcynUiInputAccept);
  EXPECT_EQ(host.actions.size(), 2u);
}

}  // namespace
