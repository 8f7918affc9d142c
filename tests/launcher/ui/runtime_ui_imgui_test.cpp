// The runtime menu's window renderer in a headless ImGui context: the window
// size and columns, the touch scale, the text editor's Enter and Escape, and
// the status line's lifetime in frame time set by the test.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <vector>

#include "launcher/ui/runtime_ui_imgui.h"
#include "tests/launcher/runtime_ui/runtime_ui_host.h"

namespace {

using namespace runtime_ui_test;

// Each test builds a menu through its C calls, makes a Headless context and draws the menu one
// frame() at a time, with frame time, keys and pointer chosen by the test. The effects are read
// from three places: the menu's own fields, the values and texts the Host holds, and the windows
// ImGui knows by name. The menu keeps its state apart from the context, so it can be opened, or
// put into editing, before a context exists. The two constants are the slots of io.KeysDown to
// which the context maps Escape and Enter.
constexpr int kEscapeKey = 1, kEnterKey = 2;

// Its own context, restoring the one that was current.
class Headless {
 public:
  // prev_ is read before CreateContext, which makes the new context current when there was none;
  // the other order would save the new context as the old one.
  Headless(float w, float h) : prev_(ImGui::GetCurrentContext()), ctx_(ImGui::CreateContext()) {
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(w, h);
    // Without a file name ImGui neither loads nor saves window settings, so a size kept from an
    // earlier run can't reach these tests.
    io.IniFilename = nullptr;
    io.KeyMap[ImGuiKey_Escape] = kEscapeKey;
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    unsigned char* px;
    int tw, th;
    io.Fonts->AddFontDefault();
    // NewFrame needs a built font atlas. This call builds it as a side effect; the pixels
    // themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
  }
  ~Headless() {
    ImGui::DestroyContext(ctx_);
    ImGui::SetCurrentContext(prev_);
  }
  // A key is down for this one frame, as every key is cleared first, so the next call releases it.
  // Zero for key or typed means no such input.
  void frame(HalcynRuntimeUi* ui, float dt = 1.0f / 60.0f, int key = 0, ImWchar typed = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = dt;
    for (bool& down : io.KeysDown) down = false;
    if (key) io.KeysDown[key] = true;
    if (typed) io.AddInputCharacter(typed);
    ImGui::NewFrame();
    halcyn_runtime_ui_render_imgui(ui);
    ImGui::Render();
  }
  // The pointer rests at (x, y) for two frames; a click then presses and
  // releases it there (a click lands on release).
  void point(HalcynRuntimeUi* ui, float x, float y, bool click = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    // ImGui finds the hovered window among those of the frame before, so one frame alone in a new
    // context has nothing to hover.
    frame(ui);
    frame(ui);
    if (!click) return;
    // ImGui sees a click as a change of MouseDown between frames; pressed and released within one
    // frame, it would go unnoticed.
    io.MouseDown[0] = true;
    frame(ui);
    io.MouseDown[0] = false;
    frame(ui);
  }
  ImVec2 window_size(const char* name) const {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    // A window that was never drawn answers -1 by -1, which fails a size check instead of reading
    // through null.
    return w ? w->Size : ImVec2(-1, -1);
  }

 private:
  ImGuiContext* prev_;
  ImGuiContext* ctx_;
};

TEST(RuntimeMenuWindow, WindowSizeAndColumns) {
  struct Case {
    float w, h;
    int touch;
    float ww, wh, sections;
    int two;
  };
  // Without touch 24 is left free on each side: 600 - 48 = 552 and 500 - 48 = 452. At 1280 the
  // width stops at 780 instead of 1232. With touch 27 is left free: 1920 - 54 = 1866 and 1080 - 54
  // = 1026. The 190 of the one-column case is not compared.
  const Case cases[] = {{1280, 720, 0, 780, 672, 190, 1}, {600, 500, 0, 552, 452, 190, 0},
                        {1920, 1080, 1, 1866, 1026, 373.2f, 1}};
  for (const Case& c : cases) {
    RuntimeUiImguiLayout l = runtime_ui_imgui_layout(c.w, c.h, c.touch, 44.0f);
    SCOPED_TRACE(c.w);
    EXPECT_FLOAT_EQ(l.window_w, c.ww);
    EXPECT_FLOAT_EQ(l.window_h, c.wh);
    EXPECT_EQ(l.two_columns, c.two);
    if (c.two) {
      EXPECT_NEAR(l.sections_w, c.sections, 1e-3);
    }
    // The window a frame draws has that size.
    Host host;
    std::vector<HalcynRuntimeUiItem> items = {Item("a", "Video"), Item("b", "Audio", kHalcynUiRange, 0, 9)};
    auto cfg = host.Config(items);
    cfg.flags = c.touch ? kHalcynUiFlagTouch : 0;
    Menu m(halcyn_runtime_ui_create(&cfg));
    halcyn_runtime_ui_open(m.get());
    halcyn_runtime_ui_enter_section(m.get(), 1);
    Headless ctx(c.w, c.h);
    ctx.frame(m.get());
    ctx.frame(m.get());
    ImVec2 size = ctx.window_size("##halcyn-runtime-ui");
    EXPECT_FLOAT_EQ(size.x, c.ww);
    EXPECT_FLOAT_EQ(size.y, c.wh);
  }
  RuntimeUiImguiLayout touch = runtime_ui_imgui_layout(1920, 1080, 1, 44.0f);
  // Touch scales a base of 44 up to 92, about 2.09 times; the same display without touch keeps a
  // scale of 1.
  EXPECT_FLOAT_EQ(touch.k, 92.0f / 44.0f);
  EXPECT_FLOAT_EQ(touch.margin, 27.0f);
  EXPECT_FLOAT_EQ(runtime_ui_imgui_layout(1920, 1080, 0, 44.0f).k, 1.0f);
}

TEST(RuntimeMenuWindow, ClosedMenuDrawsOnlyTheToast) {
  Host host;
  std::vector<HalcynRuntimeUiItem> items = {Item("a", "Video")};
  auto cfg = host.Config(items);
  Menu m(halcyn_runtime_ui_create(&cfg));
  halcyn_runtime_ui_set_toast(m.get(), "Saved", "Slot 1");
  Headless ctx(1280, 720);
  ctx.frame(m.get());
  // The context is new, so null here means the menu window was never begun, not merely hidden.
  EXPECT_EQ(ImGui::FindWindowByName("##halcyn-runtime-ui"), nullptr);
  EXPECT_NE(ImGui::FindWindowByName("##halcyn-runtime-ui-toast"), nullptr);
  halcyn_runtime_ui_render_imgui(nullptr);
}

TEST(RuntimeMenuWindow, PointerHoverSelectsAndClickEnters) {
  Host host;
  // 5 lies inside 0 to 9, so a step either way shows and the two directions differ: 6 or 4.
  host.values["r"] = 5;
  std::vector<HalcynRuntimeUiItem> items = {Item("r", "Video", kHalcynUiRange, 0, 9), Item("t", "Video"),
                                            Item("x", "Audio")};
  auto cfg = host.Config(items);
  Menu m(halcyn_runtime_ui_create(&cfg));
  halcyn_runtime_ui_open(m.get());
  Headless ctx(600, 500);  // one column
  // Sweep down the section list: hovering Audio highlights it, no entry.
  float audio_y = -1;
  // The sweep asks the menu which row answered, so no row position is written down here. Steps of
  // 4 can't jump over a 44-high row, and the first hit lies near its top edge.
  for (float y = 0; y < 500 && audio_y < 0; y += 4) {
    ctx.point(m.get(), 150, y);
    if (m->section == 1) audio_y = y;
  }
  ASSERT_GE(audio_y, 0) << "no section row answered the pointer";
  EXPECT_EQ(m->in_section, 0);
  ctx.point(m.get(), 150, audio_y, true);
  EXPECT_EQ(m->in_section, 1) << "a click enters";
  EXPECT_EQ(m->section, 1u);
  // Video's page: find the toggle row, then the range row above it.
  halcyn_runtime_ui_enter_section(m.get(), 0);
  float toggle_y = -1, range_y = -1;
  for (float y = 0; y < 500 && toggle_y < 0; y += 4) {
    ctx.point(m.get(), 150, y);
    if (m->cursor == 1) toggle_y = y;
  }
  ASSERT_GE(toggle_y, 0);
  for (float y = toggle_y; y > 0 && range_y < 0; y -= 4) {
    ctx.point(m.get(), 150, y);
    // in_section is checked too, so that a cursor of 0 counts only while the page is still
    // entered.
    if (m->cursor == 0 && m->in_section) range_y = y;
  }
  ASSERT_GE(range_y, 0);
  range_y -= 20;  // from its lower edge to the middle of the 44-high row
  ctx.point(m.get(), 150, range_y, true);
  EXPECT_EQ(host.values["r"], 5) << "a click on a range row only moves the cursor";
  EXPECT_EQ(m->cursor, 0u);
  // Clicks from the row's right edge inwards: the first to land is "+".
  for (float x = 590; x > 300 && host.values["r"] == 5; x -= 4) ctx.point(m.get(), x, range_y, true);
  // The loop stops once the value leaves 5, so one step is counted; 4 would mean that the lowering
  // button was met first.
  EXPECT_EQ(host.values["r"], 6);
  EXPECT_STREQ(m->status_text, "Saved");
}

struct Editing : ::testing::Test {
  Host host;
  std::vector<HalcynRuntimeUiItem> items = {Item("name", "Player", kHalcynUiText)};
  Menu m;
  void SetUp() override {
    host.texts["name"] = "Old";
    auto cfg = host.Config(items);
    m.reset(halcyn_runtime_ui_create(&cfg));
    halcyn_runtime_ui_open(m.get());
    halcyn_runtime_ui_enter_section(m.get(), 0);
    // Accept on the text row starts the edit with no context made yet; each test then brings its
    // own.
    Press(m.get(), kHalcynUiInputAccept);
    ASSERT_TRUE(halcyn_runtime_ui_wants_text_input(m.get()));
  }
};

TEST_F(Editing, EscapeKeepsTheOldTextAndEnterStores) {
  {
    // The block ends this context before the second edit, so no active field or key state of the
    // cancelled edit carries over.
    Headless ctx(1280, 720);
    // Two frames without input let the field become active before the character arrives.
    ctx.frame(m.get());
    ctx.frame(m.get());
    ctx.frame(m.get(), 1.0f / 60, 0, 'X');
    ctx.frame(m.get(), 1.0f / 60, kEscapeKey);
    EXPECT_FALSE(halcyn_runtime_ui_wants_text_input(m.get()));
    EXPECT_EQ(host.texts["name"], "Old");
    EXPECT_EQ(host.changed, 0);
  }
  // The cancelled edit left the cursor on the row, so one more accept opens the editor again.
  Press(m.get(), kHalcynUiInputAccept);
  Headless ctx(1280, 720);
  ctx.frame(m.get());
  ctx.frame(m.get());
  ctx.frame(m.get(), 1.0f / 60, 0, 'X');
  ctx.frame(m.get(), 1.0f / 60, kEnterKey);
  EXPECT_FALSE(halcyn_runtime_ui_wants_text_input(m.get()));
  EXPECT_EQ(host.texts["name"], "X") << "the whole old text was selected on activation";
  EXPECT_STREQ(m->status_text, "Saved");
  EXPECT_EQ(host.changed, 1);
}

TEST(RuntimeMenuWindow, StatusLivesForItsTimeAtAnyFrameRate) {
  Host host;
  std::vector<HalcynRuntimeUiItem> items = {Item("a", "Video")};
  auto cfg = host.Config(items);
  host.values["a"] = 0;
  Menu m(halcyn_runtime_ui_create(&cfg));
  halcyn_runtime_ui_open(m.get());
  Headless ctx(1280, 720);
  // Time is counted in ticks of 1/60 s. "Saved" lasts 90 ticks: 48 x 1.875 or 6 x 15. The status
  // set by hand lasts 180: 96 x 1.875 or 12 x 15.
  struct Case {
    const char* status;  // null: "Saved" through a change
    float dt;
    int frames;  // frames until it ends
  };
  // 1/32 s is 1.875 ticks; 1/4 s is 15.
  for (Case c : {Case{nullptr, 1.0f / 32, 48}, Case{nullptr, 0.25f, 6}, Case{"Press again", 1.0f / 32, 96},
                 Case{"Press again", 0.25f, 12}}) {
    if (c.status) {
      halcyn_runtime_ui_set_status(m.get(), c.status);
    } else {
      halcyn_runtime_ui_enter_section(m.get(), 0);
      Press(m.get(), kHalcynUiInputAccept);
      ASSERT_STREQ(m->status_text, "Saved");
      halcyn_runtime_ui_leave_section(m.get());
    }
    ASSERT_GT(m->status_frames, 0);
    // One frame short of the end the status must still show, so ending early fails as surely as
    // ending late.
    for (int f = 0; f < c.frames - 1; f++) ctx.frame(m.get(), c.dt);
    EXPECT_GT(m->status_frames, 0) << c.frames << " frames of " << c.dt;
    ctx.frame(m.get(), c.dt);
    EXPECT_EQ(m->status_frames, 0) << c.frames << " frames of " << c.dt;
    // The exact compare holds because 1.875 has no rounding in binary: eight such frames make 15
    // whole ticks, and both counts are multiples of eight.
    EXPECT_EQ(m->status_carry, 0.0f);
  }
}

}  // namespace
