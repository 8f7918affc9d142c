// The launcher loop's pacing rules (see the header).
#include "launcher/ui/launcher_pacing.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/ui/netplay/launcher_netplay.h"

namespace {

int slot_int(int (*slot)(HalcynNetCtx), HalcynNetCtx context) { return slot ? slot(context) : 0; }

// 64-bit FNV-1a over whole words, then the tail bytes.
uint64_t mix(uint64_t h, const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (; size >= 8; p += 8, size -= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    h = (h ^ w) * 1099511628211ull;
  }
  for (; size; p++, size--) h = (h ^ *p) * 1099511628211ull;
  return h;
}

}  // namespace

bool pace_netplay_live(const LauncherModel* m) {
  const HalcynLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return false;
  // A room keeps its session whatever page shows; the lobby sync brings
  // the room back on the next frame.
  if (m->view == 7 || slot_int(np->in_lobby, np->context)) return true;
  const bool netplay_page = m->view == 3 || m->view == 8 || m->view == 9;
  if (!netplay_page) return false;
  // LAN listing hears beacons for as long as it is on; the online list
  // lives on its server connection.
  if (m->view == 3 && m->lobby_browser_live && m->np.browse_mode != 2) return true;
  if (slot_int(np->connecting, np->context) || slot_int(np->connected, np->context)) return true;
  return slot_int(np->account_state, np->context) == 1;  // a saved sign-in being checked
}

LauncherPace pace_of(const LauncherModel* m, bool moving) {
  if (moving) return kPaceFrame;
  return pace_netplay_live(m) ? kPacePoll : kPaceRest;
}

int pace_wait_ms(LauncherPace pace) {
  return pace == kPaceFrame ? kPaceFrameMs : pace == kPacePoll ? kPacePollMs : kPaceRestMs;
}

// The toolkit's blink (its text widget draws the caret while the timer is
// at most 0 or its phase in 1.2 s is at most 0.8 s).
constexpr float kCaretPeriodS = 1.20f;
constexpr float kCaretOnS = 0.80f;

int pace_caret_change_ms(float cursor_anim) {
  float left = kCaretOnS - cursor_anim;
  if (cursor_anim > 0) {
    const float phase = fmodf(cursor_anim, kCaretPeriodS);
    left = phase <= kCaretOnS ? kCaretOnS - phase : kCaretPeriodS - phase;
  }
  return (int)ceilf(left * 1000.0f) + 1;
}

int pace_text_caret_ms() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || !g->IO.ConfigInputTextCursorBlink || !g->ActiveId || g->InputTextState.ID != g->ActiveId) return -1;
  return pace_caret_change_ms(g->InputTextState.CursorAnim);
}

uint64_t pace_draw_fingerprint(const ImDrawData* data) {
  uint64_t h = 14695981039346656037ull;
  if (!data || !data->Valid) return h;
  h = mix(h, &data->DisplaySize, sizeof data->DisplaySize);
  h = mix(h, &data->FramebufferScale, sizeof data->FramebufferScale);
  for (int l = 0; l < data->CmdListsCount; l++) {
    const ImDrawList* list = data->CmdLists[l];
    h = mix(h, list->VtxBuffer.Data, (size_t)list->VtxBuffer.Size * sizeof(ImDrawVert));
    h = mix(h, list->IdxBuffer.Data, (size_t)list->IdxBuffer.Size * sizeof(ImDrawIdx));
    for (const ImDrawCmd& c : list->CmdBuffer) {
      h = mix(h, &c.ClipRect, sizeof c.ClipRect);
      h = mix(h, &c.TextureId, sizeof c.TextureId);
      const uint32_t counts[3] = {c.VtxOffset, c.IdxOffset, c.ElemCount};
      h = mix(h, counts, sizeof counts);
      const bool callback = c.UserCallback != nullptr;
      h = mix(h, &callback, 1);
    }
  }
  return h;
}
