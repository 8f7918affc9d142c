// Content variants and their selector: registration rules, save roots per
// profile, the last selection, preparation through the runtime, and the
// selector's input filter and strip.
#include "framework/content_variants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/variant_selector.h"
#include "platform/files.h"
#include "runtime/rtl_frame.h"
#include "runtime/rtl_saves.h"
#include "tests/common/temp_dir.h"
#include "tests/runtime/process_state.h"

namespace {

// Exercises the variant registry, the preparation of a variant for launch and the on-screen
// selector. Registry, selector, save root and runtime state belong to the process, so the fixture
// resets them around each test and points the save root into a temporary folder. prepare() wraps
// snes_variant_prepare: it captures stderr, hands back the message and, on success, checks that
// the ROM came through as the same pointer. SelectorTest adds three variants and a work RAM image,
// then drives the selector one pad value per frame.
struct VariantTest : ::testing::Test {
  TempDir tmp;
  void SetUp() override {
    snes_variant_registry_reset();
    snes_variant_selector_reset();
    runtime_reset_process_state();
    RtlSetSaveRoot(tmp.file("saves").c_str());
  }
  void TearDown() override {
    snes_variant_registry_reset();
    snes_variant_selector_reset();
    RtlRegisterGame(nullptr);
    RtlSetSaveRoot(nullptr);
    snes_generic_frame_driver_reset();
    runtime_reset_process_state();
  }
  int prepare(const char* id, int profile, std::string* message, std::string* log = nullptr) {
    static const uint8_t rom[16] = {1};
    const uint8_t* out = nullptr;
    uint32_t size = 0;
    // Neither 0 nor 1, so the check for 0 on success shows that the call really set it.
    int flag = 7;
    char msg[200];
    testing::internal::CaptureStderr();
    int rc = snes_variant_prepare(id, profile, rom, sizeof rom, &out, &size, &flag, msg, sizeof msg);
    std::string err = testing::internal::GetCapturedStderr();
    if (log) *log = err;
    *message = msg;
    if (rc) {
      EXPECT_EQ(out, rom);
      EXPECT_EQ(size, sizeof rom);
      EXPECT_EQ(flag, 0);
    }
    return rc;
  }
};

TEST_F(VariantTest, RegistrationRules) {
  // Fills the registry to its limit of 32, so the next registration must be refused with a message
  // instead of replacing an entry.
  for (int i = 0; i < 32; i++)
    ASSERT_NE(snes_variant_register_builtin(("v" + std::to_string(i)).c_str(), nullptr, nullptr, nullptr, i, 0, 0, 0),
              nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_variant_register_builtin("v32", nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[variant] registry full (32); 'v32' dropped\n");
  // With null strings the title falls back to the id, the module to "main" and the group to
  // "default". The first variant registered is the active one.
  SnesContentVariant* first = snes_variant_at(0);
  EXPECT_STREQ(first->title, "v0");
  EXPECT_STREQ(first->module, "main");
  EXPECT_STREQ(first->group, "default");
  EXPECT_EQ(snes_variant_active(), first);

  snes_variant_registry_reset();
  snes_variant_register_builtin("base", "Base", "main", "g", 0, 1, 0, 0);
  SnesContentVariant decl = {};
  snprintf(decl.id, sizeof decl.id, "base");
  testing::internal::CaptureStderr();
  // An id owned by a builtin cannot be taken over by a declared variant; the reverse order is
  // refused too, further down, with a message of its own.
  EXPECT_EQ(snes_variant_register_declared(&decl), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[variant] package variant 'base' collides with the title's builtin variant; ignored\n");
  snprintf(decl.id, sizeof decl.id, "mod");
  // More than the policy can hold; registration cuts the count to 8.
  decl.boot_policy.poke_count = 40;
  SnesContentVariant* mod = snes_variant_register_declared(&decl);
  ASSERT_NE(mod, nullptr);
  EXPECT_STREQ(mod->title, "mod");
  EXPECT_STREQ(mod->save_namespace, "mod");
  EXPECT_STREQ(mod->status, "not yet checked");
  EXPECT_EQ(mod->boot_policy.poke_count, 8u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(snes_variant_register_builtin("mod", nullptr, nullptr, nullptr, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[variant] duplicate builtin id 'mod'\n");
  // Replaces the provisional status with the real reason, which prepare then returns as its
  // message.
  snes_variant_refresh();
  EXPECT_STREQ(mod->status, "this build has no mod support");
  std::string msg;
  EXPECT_EQ(prepare("mod", 1, &msg), 0);
  EXPECT_EQ(msg, "this build has no mod support");
  EXPECT_EQ(prepare("nope", 1, &msg), 0);
  EXPECT_EQ(msg, "unknown variant");
  // Removes "mod" and leaves the builtin "base", hence a count of 1. The mod pointer is not used
  // after this.
  snes_variant_clear_declared();
  EXPECT_EQ(snes_variant_count(), 1);
  EXPECT_EQ(snes_variant_find("mod"), nullptr);
}

TEST_F(VariantTest, PreparedSaveRootsPerProfile) {
  snes_variant_register_builtin("base", "Base", "main", "g", 0, 1, 0, 0);
  snes_variant_register_builtin("zeph", "Zephane", "zephane", "g", 1, 1, 0, 0);
  const std::string base = tmp.file("saves");
  // Profiles are clamped to 1 to 3, and profile 1 of these two variants uses the plain save root.
  // So "zeph" with 7 lands in variants/zeph/p3, while with 0 it becomes profile 1 and stays in the
  // root.
  struct Case {
    const char* id;
    int profile;
    std::string root;
  } cases[] = {{"base", 1, base}, {"base", 2, base + "/variants/base/p2"}, {"zeph", 7, base + "/variants/zeph/p3"},
               {"zeph", 0, base}};
  for (const Case& c : cases) {
    std::string msg, log;
    ASSERT_EQ(prepare(c.id, c.profile, &msg, &log), 1) << msg;
    EXPECT_EQ(std::string(RtlSaveRoot()), c.root) << c.id << " " << c.profile;
    EXPECT_TRUE(platform_dir_exists(c.root.c_str()));
    // A successful prepare also makes the variant active and stores it as the last selection,
    // which is read back below from the base root, not from the profile's own folder.
    EXPECT_EQ(snes_variant_active(), snes_variant_find(c.id));
    EXPECT_NE(log.find("[variant] active '" + std::string(c.id) + "' (module "), std::string::npos) << log;
    char id[128];
    int profile = 0;
    EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile), 1);
    EXPECT_STREQ(id, c.id);
    // The same clamp as for the folder: 7 is stored as 3 and 0 as 1.
    EXPECT_EQ(profile, c.profile < 1 ? 1 : c.profile > 3 ? 3 : c.profile);
  }
  std::string msg;
  const uint8_t* out;
  uint32_t size;
  int flag;
  char m[64];
  EXPECT_EQ(snes_variant_prepare("base", 1, nullptr, 0, &out, &size, &flag, m, sizeof m), 0);
  EXPECT_STREQ(m, "no launched ROM");
  // Both the ROM and the output pointer are null here; the message shows that the output pointer
  // is checked first.
  EXPECT_EQ(snes_variant_prepare("base", 1, nullptr, 0, nullptr, &size, &flag, m, sizeof m), 0);
  EXPECT_STREQ(m, "invalid variant request");
  char buf[128];
  // Without a base root the path starts at "saves"; without a variant, as below, the root comes
  // back unchanged.
  snes_variant_save_root(snes_variant_find("zeph"), 2, nullptr, buf, sizeof buf);
  EXPECT_STREQ(buf, "saves/variants/zeph/p2");
  snes_variant_save_root(nullptr, 2, "root", buf, sizeof buf);
  EXPECT_STREQ(buf, "root");
}

TEST_F(VariantTest, LastSelectionFile) {
  snes_variant_register_builtin("base", nullptr, nullptr, nullptr, 0, 0, 0, 0);
  const std::string base = tmp.file("saves");
  ASSERT_EQ(snes_variant_store_last_selection(base.c_str(), snes_variant_find("base"), 2), 1);
  EXPECT_EQ(read_text(base + "/variants/last-selection.txt"), "base\n2\n");
  // A CRLF line ending is accepted. A stored profile out of range falls back to 1, unlike prepare,
  // which would clamp 5 to 3.
  write_text(base + "/variants/last-selection.txt", "base\r\n5\n");
  char id[128];
  int profile = 0;
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile), 1);
  EXPECT_EQ(profile, 1);
  write_text(base + "/variants/last-selection.txt", "gone\n3\n");
  // An id that is not registered gives 0, yet the id and profile read from the file are still
  // handed out.
  EXPECT_EQ(snes_variant_load_last_selection(base.c_str(), id, sizeof id, &profile), 0);
  EXPECT_STREQ(id, "gone");
  EXPECT_EQ(profile, 3);
  EXPECT_EQ(snes_variant_load_last_selection(tmp.file("none").c_str(), id, sizeof id, &profile), 0);
}

// The selector over three variants of one group, shown on a title screen
// byte at $0100 = 0x42.
struct SelectorTest : VariantTest {
  std::vector<uint8_t> wram = std::vector<uint8_t>(0x20000, 0);
  void SetUp() override {
    // Must come first, because it empties the registry that the lines below fill.
    VariantTest::SetUp();
    snes_variant_register_builtin("base", "Base", "main", "g", 0, 1, 0x100, 0x42);
    // Marked available by hand so that a switch to it can be requested; "mod" is left unavailable
    // for the opposite case.
    snes_variant_register_builtin("zeph", "Zephane", "zephane", "g", 1, 1, 0, 0)->available = 1;
    SnesContentVariant d = {};
    snprintf(d.id, sizeof d.id, "mod");
    snprintf(d.group, sizeof d.group, "g");
    d.order = 2;
    snes_variant_register_declared(&d);
    wram[0x100] = 0x42;
    // Runs after the registrations, so that the selector picks up the new group and its active
    // entry.
    snes_variant_selector_sync();
  }
  // Returns the buttons the guest would see for this frame; bits the selector takes for itself are
  // missing from the result.
  uint32_t frame(uint32_t pad) { return snes_variant_selector_filter_input(pad, wram.data()); }
};

constexpr uint32_t kB = 1, kStart = 8, kLeft = 64, kRight = 128, kA = 256, kSelect = 4;

TEST_F(SelectorTest, BrowsingKeepsButtonsFromTheGuest) {
  EXPECT_EQ(frame(kA), kA);  // on the active entry input passes
  EXPECT_EQ(snes_variant_selector_visible(), 1);
  // Frames with no buttons separate the presses, so that the next direction counts as a new press
  // and not as one still held.
  EXPECT_EQ(frame(0), 0u);
  EXPECT_EQ(frame(kLeft), 0u);  // wraps to the last entry; the direction is kept
  EXPECT_EQ(snes_variant_selector_highlight_index(), 2);
  // Select is not a selector button and still reaches the guest, while A is held back even though
  // the entry cannot be launched.
  EXPECT_EQ(frame(kA | kSelect), kSelect);  // "mod" is unavailable: A requests nothing
  EXPECT_EQ(snes_variant_selector_take_switch(nullptr, nullptr), 0);
  EXPECT_EQ(frame(kRight), 0u);  // from the last to the first: the active entry
  EXPECT_EQ(snes_variant_selector_highlight_index(), 0);
  EXPECT_EQ(frame(0), 0u);
  EXPECT_EQ(frame(kRight), 0u);
  EXPECT_EQ(frame(0x10), 0u);  // Up: profile 1 -> 3
  EXPECT_EQ(snes_variant_selector_highlight_profile(), 3);
  EXPECT_EQ(frame(0), 0u);
  // Start asks for the switch to the highlighted entry and profile, here "zeph" with profile 3.
  EXPECT_EQ(frame(kStart), 0u);
  SnesContentVariant* v = nullptr;
  int profile = 0;
  ASSERT_EQ(snes_variant_selector_take_switch(&v, &profile), 1);
  EXPECT_EQ(v, snes_variant_find("zeph"));
  EXPECT_EQ(profile, 3);
  // Taking the request consumes it, so a second call finds nothing.
  EXPECT_EQ(snes_variant_selector_take_switch(&v, &profile), 0);
  // B returns to the active entry and stays hidden until released.
  EXPECT_EQ(frame(kB), 0u);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 0);
  // B is still held from the cancel and stays masked, but A passes because the highlight is back
  // on the active entry.
  EXPECT_EQ(frame(kB | kA), kA);
  EXPECT_EQ(frame(kA), kA);
  EXPECT_EQ(frame(kB), kB);  // released and pressed again: the guest's
  snes_variant_selector_sync();
  // Off the title screen the strip hides and input passes.
  wram[0x100] = 0;
  EXPECT_EQ(frame(kLeft), kLeft);
  EXPECT_EQ(snes_variant_selector_visible(), 0);
}

TEST_F(SelectorTest, ASingleEntryGroupIsNeverShown) {
  // Drops the three variants from SetUp, so that the group really has one entry. The title screen
  // byte still matches, so only the group size can keep the strip hidden.
  snes_variant_registry_reset();
  snes_variant_register_builtin("solo", nullptr, nullptr, "alone", 0, 1, 0x100, 0x42);
  snes_variant_selector_sync();
  EXPECT_EQ(frame(kLeft | kA), kLeft | kA);
  EXPECT_EQ(snes_variant_selector_visible(), 0);
}

TEST_F(SelectorTest, StripScalesWithTheFrameWidth) {
  // One frame on the title screen makes the strip visible; the drawing below depends on it.
  frame(0);
  struct Case {
    int width;
    // First and last rows of the strip. At width 320 it covers rows 4 to 29, 26 rows; at 512
    // everything doubles, to rows 8 to 59, 52 rows.
    int first, last;
  } cases[] = {{320, 4, 29}, {512, 8, 59}};
  for (const Case& c : cases) {
    std::vector<uint32_t> px((size_t)c.width * 240, 0xFF000000);
    // The second argument is the row pitch in bytes, four per pixel.
    snes_variant_selector_draw(px.data(), c.width * 4, c.width, 240);
    const int x = 2;  // left of every text
    // The rows just outside the strip must keep the background colour, so both edges are checked
    // to the exact row.
    EXPECT_EQ(px[(size_t)(c.first - 1) * c.width + x], 0xFF000000u) << c.width;
    EXPECT_NE(px[(size_t)c.first * c.width + x], 0xFF000000u) << c.width;
    EXPECT_NE(px[(size_t)c.last * c.width + x], 0xFF000000u) << c.width;
    EXPECT_EQ(px[(size_t)(c.last + 1) * c.width + x], 0xFF000000u) << c.width;
  }
}

}  // namespace
