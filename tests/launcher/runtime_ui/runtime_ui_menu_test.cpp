// The runtime settings menu model driven by a test host: items in an array,
// callbacks that keep values in a map and record every call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/launcher/runtime_ui/runtime_ui_host.h"

namespace {

using namespace runtime_ui_test;

// Checks the menu's state and rules without drawing anything. A test fills an item vector, creates
// a menu from the host's config, drives it with input codes or direct calls, and then compares the
// menu's own fields with what the host recorded. The config points at the vector and the host, so
// both are declared before the menu and die after it. Order matters: a closed menu takes only the
// menu key, and a section has to be entered before its page can be read.
TEST(RuntimeMenuModel, SectionsAndFoldersFollowThePaths) {
  Host host;
  // The first part of a path names the section and the rest names folders, so "b" and "c" share
  // one Advanced entry on the Video page. "d" has no path and lands in a section called Settings.
  std::vector<HalcynRuntimeUiItem> items = {Item("a", "Video"), Item("b", "Video/Advanced"),
                                            Item("c", "Video/Advanced"), Item("d", "")};
  auto cfg = host.Config(items);
  Menu m(halcyn_runtime_ui_create(&cfg));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->section_count, 2u);
  EXPECT_STREQ(m->sections[0], "Video");
  EXPECT_STREQ(m->sections[1], "Settings");
  // Only "a" sits directly in Video; the two items inside Advanced are not part of the count.
  EXPECT_EQ(halcyn_runtime_ui_section_item_count(m.get(), 0), 1u);
  EXPECT_EQ(halcyn_runtime_ui_section_item_count(m.get(), 1), 0u) << "an empty path is not counted";
  halcyn_runtime_ui_enter_section(m.get(), 0);
  ASSERT_EQ(halcyn_runtime_ui_page_entry_count(m.get()), 2u);
  EXPECT_EQ(Entry(m.get(), 0), "item:a");
  EXPECT_EQ(Entry(m.get(), 1), "folder:Advanced");
  // The argument is the entry's index on the current page, where Advanced is entry 1 after "a".
  ASSERT_EQ(halcyn_runtime_ui_enter_folder(m.get(), 1), 1);
  EXPECT_EQ(halcyn_runtime_ui_page_entry_count(m.get()), 2u);
  EXPECT_EQ(Entry(m.get(), 0), "item:b");
  EXPECT_EQ(Entry(m.get(), 1), "item:c");
  char title[64];
  halcyn_runtime_ui_page_title(m.get(), title, sizeof title);
  EXPECT_STREQ(title, "Video > Advanced");
  EXPECT_EQ(halcyn_runtime_ui_enter_folder(m.get(), 0), 0) << "an item is not a folder";
  // Entering a section starts at its top page even when the menu was inside another section's
  // folder.
  halcyn_runtime_ui_enter_section(m.get(), 1);
  EXPECT_EQ(Entry(m.get(), 0), "item:d");
}

TEST(RuntimeMenuModel, BadPathsAreHiddenFromEveryList) {
  // Each of these paths has an empty part: before the first slash, after the last, or between two.
  for (const char* bad : {"/Video", "Video/", "Video//Advanced"}) {
    Host host;
    // "Videos" begins with the same letters as "Video", so a plain prefix comparison would wrongly
    // show it as belonging there. It must form the second section instead.
    std::vector<HalcynRuntimeUiItem> items = {Item("ok", "Video"), Item("bad", bad), Item("near", "Videos")};
    auto cfg = host.Config(items);
    Menu m(halcyn_runtime_ui_create(&cfg));
    // Video and Videos alone; a bad path that got through could add a third section.
    ASSERT_EQ(m->section_count, 2u) << bad;
    halcyn_runtime_ui_enter_section(m.get(), 0);
    EXPECT_EQ(halcyn_runtime_ui_page_entry_count(m.get()), 1u) << bad << ": Videos is not under Video either";
    EXPECT_EQ(Entry(m.get(), 0), "item:ok");
  }
}

TEST(RuntimeMenuModel, NavigationWrapsAndBackRetracesTheWay) {
  Host host;
  std::vector<HalcynRuntimeUiItem> items = {Item("a", "Video"), Item("b", "Video/Advanced"),
                                            Item("c", "Video/Advanced"), Item("d", "Audio")};
  auto cfg = host.Config(items);
  Menu m(halcyn_runtime_ui_create(&cfg));
  EXPECT_EQ(halcyn_runtime_ui_handle_input(m.get(), kHalcynUiInputUp, 1, 0), 0) << "closed: only menu";
  // The last argument marks a held key, which has to be told apart from a fresh press or one long
  // press would act repeatedly.
  EXPECT_EQ(halcyn_runtime_ui_handle_input(m.get(), kHalcynUiInputMenu, 1, 1), 0) << "a held menu does not open";
  EXPECT_EQ(halcyn_runtime_ui_handle_input(m.get(), kHalcynUiInputMenu, 1, 0), 1);
  EXPECT_EQ(host.visibility, std::vector<int>{1});
  // With two sections, up takes 0 to 1 and the following down wraps 1 back to 0, so accept enters
  // Video.
  Press(m.get(), kHalcynUiInputUp);
  EXPECT_EQ(m->section, 1u) << "up on the first section wraps to the last";
  Press(m.get(), kHalcynUiInputDown);
  Press(m.get(), kHalcynUiInputAccept);
  ASSERT_EQ(m->in_section, 1);
  Press(m.get(), kHalcynUiInputDown);
  EXPECT_EQ(m->cursor, 1u);
  Press(m.get(), kHalcynUiInputDown);
  EXPECT_EQ(m->cursor, 0u) << "down on the last entry wraps to the first";
  // The Video page holds "a" and Advanced. From entry 0, up wraps to entry 1, which is the folder.
  Press(m.get(), kHalcynUiInputUp);
  Press(m.get(), kHalcynUiInputAccept);  // opens Advanced
  ASSERT_STREQ(m->folder, "Advanced");
  Press(m.get(), kHalcynUiInputDown);
  Press(m.get(), kHalcynUiInputBack);
  EXPECT_EQ(m->folder[0], '\0');
  EXPECT_EQ(m->cursor, 1u) << "back lands on the Advanced entry";
  EXPECT_EQ(m->in_section, 1);
  Press(m.get(), kHalcynUiInputBack, 1);
  EXPECT_EQ(m->in_section, 1) << "a held back does nothing";
  // Back climbs one level for each fresh press: folder to section page, page to section list, and
  // from the list it closes the menu.
  Press(m.get(), kHalcynUiInputBack);
  EXPECT_EQ(m->in_section, 0);
  EXPECT_TRUE(halcyn_runtime_ui_is_open(m.get()));
  Press(m.get(), kHalcynUiInputBack);
  EXPECT_FALSE(halcyn_runtime_ui_is_open(m.get()));
  // One record for opening and one for closing; moving between levels reports nothing.
  EXPECT_EQ(host.visibility, (std::vector<int>{1, 0}));
  EXPECT_EQ(m->section, 0u) << "the section survives closing";
}

TEST(RuntimeMenuModel, FolderDepthAndPathLengthAreBounded) {
  Host host;
  // S is the section, so nine folders lie below it, one more than the menu will descend.
  std::string deep = "S/1/2/3/4/5/6/7/8/9";
  std::string name(100, 'x');
  std::string wide = "W/" + name + "/" + name;
  // The items keep the c_str pointers, so both strings have to stay alive and unchanged while the
  // menu is in use.
  std::vector<HalcynRuntimeUiItem> items = {Item("deep", deep.c_str()), Item("wide", wide.c_str())};
  auto cfg = host.Config(items);
  Menu m(halcyn_runtime_ui_create(&cfg));
  halcyn_runtime_ui_enter_section(m.get(), 0);
  for (int i = 0; i < 8; i++) ASSERT_EQ(halcyn_runtime_ui_enter_folder(m.get(), 0), 1) << i;
  EXPECT_EQ(m->depth, 8u);
  EXPECT_EQ(halcyn_runtime_ui_enter_folder(m.get(), 0), 0) << "a ninth folder is refused";
  // The refused step leaves the folder path as it was, and the section name is not part of that
  // path.
  EXPECT_STREQ(m->folder, "1/2/3/4/5/6/7/8");
  for (int i = 0; i < 8; i++) EXPECT_EQ(halcyn_runtime_ui_leave_folder(m.get()), 1);
  // The eight calls above undid the eight descents, so the menu is back on the section's own page
  // with nothing left to leave.
  EXPECT_EQ(halcyn_runtime_ui_leave_folder(m.get()), 0);
  // 100 + 1 + 100 characters would pass 191.
  halcyn_runtime_ui_enter_section(m.get(), 1);
  // One name of 100 characters fits. Adding the second would need 201, so that step is refused and
  // depth and folder keep their earlier values.
  ASSERT_EQ(halcyn_runtime_ui_enter_folder(m.get(), 0), 1);
  EXPECT_EQ(halcyn_runtime_ui_enter_folder(m.get(), 0), 0);
  EXPECT_EQ(m->depth, 1u);
  EXPECT_EQ(std::strlen(m->folder), 100u);
}

// One press on a single item. Equal start and expect values mean that the press must change
// nothing and also report nothing.
struct StepCase {
  const char* what;
  HalcynRuntimeUiItem item;
  int32_t start;
  int input;
  int repeat;
  int32_t expect;
};

// The gaps are uneven, so moving by option index gives a different result from adding a fixed
// step.
const int32_t kChoiceValues[] = {10, 20, 40};

TEST(RuntimeMenuModel, ValueSteps) {
  HalcynRuntimeUiItem choice = Item("v", "S", kHalcynUiChoice, 10, 40);
  choice.choice_values = kChoiceValues;
  choice.choice_count = 3;
  HalcynRuntimeUiItem range = Item("v", "S", kHalcynUiRange, 0, 100, 0);
  // With no value table the options are the whole numbers from min to max, here 3, 4 and 5.
  HalcynRuntimeUiItem plain = Item("v", "S", kHalcynUiChoice, 3, 5);  // count 0: 3 options
  HalcynRuntimeUiItem toggle = Item("v", "S", kHalcynUiToggle);
  // For the first row, 30 is not in the table and is treated as index 0; right moves to index 1,
  // which holds 20. Choices wrap at the ends while ranges stop there, and a held key repeats on a
  // range but does not flip a toggle again.
  const StepCase cases[] = {
      {"unmatched value counts as option 0", choice, 30, kHalcynUiInputRight, 0, 20},
      {"choice left wraps", choice, 10, kHalcynUiInputLeft, 0, 40},
      {"choice right wraps", choice, 40, kHalcynUiInputRight, 0, 10},
      {"step 0 moves by 1", range, 50, kHalcynUiInputRight, 0, 51},
      {"held right repeats", range, 50, kHalcynUiInputRight, 1, 51},
      {"stops at max", range, 100, kHalcynUiInputRight, 0, 100},
      {"stops at min", range, 0, kHalcynUiInputLeft, 0, 0},
      {"count 0 spans min..max", plain, 5, kHalcynUiInputRight, 0, 3},
      {"count 0 left", plain, 3, kHalcynUiInputLeft, 0, 5},
      {"accept toggles", toggle, 0, kHalcynUiInputAccept, 0, 1},
      {"left toggles too", toggle, 1, kHalcynUiInputLeft, 0, 0},
      {"held accept does not flip again", toggle, 1, kHalcynUiInputAccept, 1, 1},
  };
  for (const StepCase& c : cases) {
    Host host;
    // The key has to equal the id given to the items above, or the value callback finds nothing.
    host.values["v"] = c.start;
    std::vector<HalcynRuntimeUiItem> items = {c.item};
    auto cfg = host.Config(items);
    Menu m(halcyn_runtime_ui_create(&cfg));
    // Opening comes first because a closed menu ignores the step and accept keys.
    halcyn_runtime_ui_open(m.get());
    halcyn_runtime_ui_enter_section(m.get(), 0);
    Press(m.get(), c.input, c.repeat);
    EXPECT_EQ(host.values["v"], c.expect) << c.what;
    // A press against a limit counts as no change: at 100 of 100, right leaves the value alone, so
    // on_changed is not called and no "Saved" appears.
    bool moved = c.expect != c.start;
    EXPECT_EQ(host.changed, moved ? 1 : 0) << c.what;
    EXPECT_STREQ(m->status_text, moved ? "Saved" : "") << c.what;
    EXPECT_EQ(m->status_frames, moved ? kHalcynUiStatusShort : 0) << c.what;
  }
}

TEST(RuntimeMenuModel, ChoiceCaptionsForTheRenderers) {
  const char* const names[] = {"Low", "Mid", "High"};
  HalcynRuntimeUiItem valued = Item("v", "S", kHalcynUiChoice, 10, 40);
  valued.choice_values = kChoiceValues;
  valued.choice_labels = names;
  valued.choice_count = 3;
  HalcynRuntimeUiItem plain = Item("v", "S", kHalcynUiChoice, 3, 5);
  // No value table here, so the caption index is the value minus min: 4 - 3 = 1 gives "Mid", while
  // 2 and 6 fall outside 3..5.
  plain.choice_labels = names;
  const struct {
    const HalcynRuntimeUiItem* item;
    int32_t value;
    const char* expect;
  } cases[] = {{&valued, 20, "Mid"}, {&valued, 30, nullptr}, {&plain, 4, "Mid"}, {&plain, 2, nullptr},
               {&plain, 6, nullptr}};
  // A value missing from the table has no caption, so 30 gives null here even though stepping
  // treats it as option 0.
  for (const auto& c : cases) {
    const char* got = runtime_ui_choice_label(c.item, c.value);
    EXPECT_STREQ(got ? got : "(none)", c.expect ? c.expect : "(none)") << c.value;
  }
  EXPECT_EQ(runtime_ui_choice_label(nullptr, 0), nullptr);
}

TEST(RuntimeMenuModel, DisabledAndRefusedChangesShowNothing) {
  Host host;
  host.values["v"] = 0;
  std::vector<HalcynRuntimeUiItem> items = {Item("v", "S")};
  auto cfg = host.Config(items);
  // A lambda without captures converts to the plain function pointer the config needs.
  cfg.is_enabled = [](void*, const HalcynRuntimeUiItem*) { return 0; };
  Menu m(halcyn_runtime_ui_create(&cfg));
  halcyn_runtime_ui_open(m.get());
  halcyn_runtime_ui_enter_section(m.get(), 0);
  Press(m.get(), kHalcynUiInputAccept);
  EXPECT_EQ(host.values["v"], 0);
  cfg.is_enabled = nullptr;
  // This time the item is enabled and the host itself turns the change down, so the toggle from 0
  // to 1 is attempted but must not be reported as saved.
  cfg.set_value = [](void*, const HalcynRuntimeUiItem*, int32_t) { return 0; };
  Menu refused(halcyn_runtime_ui_create(&cfg));
  halcyn_runtime_ui_open(refused.get());
  halcyn_runtime_ui_enter_section(refused.get(), 0);
  Press(refused.get(), kHalcynUiInputAccept);
  EXPECT_EQ(refused->status_frames, 0);
  // Both menus share one host, so a single zero covers the disabled press and the refused one.
  EXPECT_EQ(host.changed, 0);
}

TEST(RuntimeMenuModel, ActionsAndHostConfirmation) {
  Host host;
  std::vector<HalcynRuntimeUiItem> items = {Item("go", "S", kHalcynUiAction)};
  auto cfg = host.Config(items);
  Menu m(halcyn_runtime_ui_create(&cfg));
  halcyn_runtime_ui_open(m.get());
  halcyn_runtime_ui_enter_section(m.get(), 0);
  Press(m.get(), kHalcynUiInputAccept, 1);
  EXPECT_TRUE(host.actions.empty()) << "a held accept runs nothing";
  Press(m.get(), kHalcynUiInputRight);
  EXPECT_TRUE(host.actions.empty()) << "actions need accept";
  Press(m.get(), kHalcynUiInputAccept);
  EXPECT_EQ(host.actions, std::vector<std::string>{"go"});
  EXPECT_STREQ(m->status_text, "Done");
  EXPECT_EQ(m->status_frames, kHalcynUiStatusShort);
  EXPECT_EQ(host.changed, 0) << "actions do not save";

  const HalcynRuntimeUiItem* item = &items[0];
  // The first call arms the prompt and returns 0; a second call while the prompt is still showing
  // returns 1 and clears it. A null text selects the default wording.
  EXPECT_EQ(halcyn_runtime_ui_confirm(m.get(), item, nullptr), 0);
  EXPECT_STREQ(m->status_text, "Press again to confirm");
  EXPECT_EQ(m->status_frames, kHalcynUiStatusLong);
  EXPECT_EQ(halcyn_runtime_ui_confirm(m.get(), item, nullptr), 1);
  EXPECT_EQ(m->pending_confirm, nullptr);
  // Once the prompt has run out, a press arms it again.
  EXPECT_EQ(halcyn_runtime_ui_confirm(m.get(), item, "Sure?"), 0);
  // Zeroing the counter stands in for the prompt running out, so the test needs no rendered
  // frames.
  m->status_frames = 0;
  // This leaves the prompt armed again, which gives the close below something to erase.
  EXPECT_EQ(halcyn_runtime_ui_confirm(m.get(), item, "Sure?"), 0);
  EXPECT_STREQ(m->status_text, "Sure?");
  // Closing erases a pending prompt.
  halcyn_runtime_ui_close(m.get());
  EXPECT_EQ(m->status_text[0], '\0');
  EXPECT_EQ(m->status_frames, 0);
  EXPECT_EQ(m->pending_confirm, nullptr);
}

TEST(RuntimeMenuModel, TextItemsEditAndCommit) {
  Host host;
  // 200 characters are more than the edit buffer takes, so the length check below shows where the
  // text is cut.
  host.texts["name"] = std::string(200, 'n');
  std::vector<HalcynRuntimeUiItem> items = {Item("name", "S", kHalcynUiText)};
  auto cfg = host.Config(items);
  Menu m(halcyn_runtime_ui_create(&cfg));
  halcyn_runtime_ui_open(m.get());
  halcyn_runtime_ui_enter_section(m.get(), 0);
  // Merely standing on a text item is not enough; editing begins with accept.
  EXPECT_FALSE(halcyn_runtime_ui_wants_text_input(m.get()));
  Press(m.get(), kHalcynUiInputAccept);
  EXPECT_TRUE(halcyn_runtime_ui_wants_text_input(m.get()));
  EXPECT_EQ(std::strlen(m->edit_buffer), kHalcynUiEditSize - 1) << "keeps what fits";
  // A committed text is handled like a changed value: the host stores it, on_changed is called
  // once and "Saved" is shown.
  EXPECT_EQ(halcyn_runtime_ui_commit_text(m.get(), &items[0], "Ada"), 1);
  EXPECT_EQ(host.texts["name"], "Ada");
  EXPECT_STREQ(m->status_text, "Saved");
  EXPECT_EQ(m->status_frames, kHalcynUiStatusShort);
  EXPECT_EQ(host.changed, 1);
  // Room for two characters and the terminator, so "Ada" comes back as "Ad".
  char small[3];
  halcyn_runtime_ui_current_text(m.get(), &items[0], small, sizeof small);
  EXPECT_STREQ(small, "Ad");
  EXPECT_EQ(halcyn_runtime_ui_commit_text(m.get(), &items[0], nullptr), 0);
  halcyn_runtime_ui_close(m.get());
  EXPECT_FALSE(halcyn_runtime_ui_wants_text_input(m.get()));
}

TEST(RuntimeMenuModel, StatusToastAndBackdropAreCut) {
  Host host;
  std::vector<HalcynRuntimeUiItem> items = {Item("a", "S")};
  auto cfg = host.Config(items);
  Menu m(halcyn_runtime_ui_create(&cfg));
  EXPECT_FLOAT_EQ(m->backdrop, 150.0f / 255.0f);
  EXPECT_FLOAT_EQ(m->opacity, 1.0f);
  // Each factor is limited to 0..1 on its own, so 2 becomes 1 and -1 becomes 0.
  halcyn_runtime_ui_set_backdrop(m.get(), 2.0f, -1.0f);
  EXPECT_EQ(m->backdrop, 1.0f);
  EXPECT_EQ(m->opacity, 0.0f);
  halcyn_runtime_ui_set_status(m.get(), std::string(60, 's').c_str());
  // The status keeps 47 characters of the 60; the toast below keeps 95 of its title and 319 of its
  // body.
  EXPECT_EQ(std::strlen(m->status_text), 47u);
  EXPECT_EQ(m->status_frames, kHalcynUiStatusLong);
  halcyn_runtime_ui_set_status(m.get(), nullptr);
  EXPECT_EQ(m->status_frames, 0);
  EXPECT_FALSE(halcyn_runtime_ui_toast_visible(m.get()));
  halcyn_runtime_ui_set_toast(m.get(), std::string(100, 't').c_str(), std::string(400, 'b').c_str());
  EXPECT_TRUE(halcyn_runtime_ui_toast_visible(m.get()));
  EXPECT_EQ(std::strlen(m->toast_title), 95u);
  EXPECT_EQ(std::strlen(m->toast_body), 319u);
  // An empty title with a null body hides the toast, so this call also serves to dismiss it.
  halcyn_runtime_ui_set_toast(m.get(), "", nullptr);
  EXPECT_FALSE(halcyn_runtime_ui_toast_visible(m.get()));
}

TEST(RuntimeMenuModel, NullAndMissingInputsAreTolerated) {
  HalcynRuntimeUiConfig empty{};
  EXPECT_EQ(halcyn_runtime_ui_create(nullptr), nullptr);
  // A config without items is refused, so creation can return null even for a valid pointer.
  EXPECT_EQ(halcyn_runtime_ui_create(&empty), nullptr);
  EXPECT_EQ(halcyn_runtime_ui_handle_input(nullptr, kHalcynUiInputMenu, 1, 0), 0);
  EXPECT_EQ(halcyn_runtime_ui_page_entry_count(nullptr), 0u);
  EXPECT_EQ(halcyn_runtime_ui_confirm(nullptr, nullptr, nullptr), 0);
  halcyn_runtime_ui_open(nullptr);
  halcyn_runtime_ui_close(nullptr);
  halcyn_runtime_ui_destroy(nullptr);
  // A host with no callbacks at all: nothing changes and nothing crashes.
  std::vector<HalcynRuntimeUiItem> items = {Item("a", "S"), Item("b", "S", kHalcynUiAction),
                                            Item("c", "S", kHalcynUiText)};
  HalcynRuntimeUiConfig bare{};
  bare.items = items.data();
  bare.item_count = items.size();
  Menu m(halcyn_runtime_ui_create(&bare));
  ASSERT_NE(m, nullptr);
  Press(m.get(), kHalcynUiInputMenu);
  Press(m.get(), kHalcynUiInputAccept);
  // Each pass accepts one entry and moves on, so the toggle, the action and the text item each
  // meet their missing callback.
  for (int i = 0; i < 3; i++) {
    Press(m.get(), kHalcynUiInputAccept);
    Press(m.get(), kHalcynUiInputDown);
  }
  EXPECT_EQ(halcyn_runtime_ui_handle_input(m.get(), 9, 1, 0), 1) << "unknown codes are swallowed while open";
  int32_t v = 0;
  EXPECT_EQ(halcyn_runtime_ui_current_value(m.get(), &items[0], &v), 0);
  // Filled beforehand so that the empty string below proves the call wrote to the buffer.
  char name[8] = "junk";
  // Only section 0 exists, so this index and the entry index below are both out of range.
  halcyn_runtime_ui_enter_section(m.get(), 7);
  EXPECT_EQ(halcyn_runtime_ui_page_entry(m.get(), 9, name, sizeof name), nullptr);
  EXPECT_EQ(name[0], '\0');
}

}  // namespace
