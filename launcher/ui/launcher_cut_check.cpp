// The scripted driver's "cuts" check: walks the frame just drawn and names
// every draw command whose shapes reach past the clip rectangle in force,
// in a direction its window cannot scroll. A control drawn there is cut
// off for the user (a combo or button wider than its pane, a row below a
// window's end with no scroll bar). Text is clipped by the toolkit itself
// and never shows here; frames, fills and outlines do.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_debug.h"

int launcher_report_cut_controls(const char* label) {
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data || !data->Valid) return 0;
  int cuts = 0;
  for (int l = 0; l < data->CmdListsCount; l++) {
    const ImDrawList* list = data->CmdLists[l];
    const char* owner = list->_OwnerName ? list->_OwnerName : "";
    const ImGuiWindow* w = owner[0] ? ImGui::FindWindowByName(owner) : nullptr;
    // The shared background and foreground lists and tooltips carry no controls.
    if (!w || (w->Flags & ImGuiWindowFlags_Tooltip)) continue;
    // A window inside one that scrolls is only partly in view by design.
    // Content merely wider than a window without a horizontal scroll bar
    // is out of the user's reach: that is the cut this looks for.
    bool scroll_x = false, scroll_y = false;
    for (const ImGuiWindow* o = w; o; o = o->ParentWindow) {
      scroll_x |= o->ScrollbarX;
      scroll_y |= o->ScrollbarY || (o->ScrollMax.y > 0 && !(o->Flags & ImGuiWindowFlags_NoScrollWithMouse));
    }
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      const ImVec4 c = cmd.ClipRect;
      ImVec2 lo(1e9f, 1e9f), hi(-1e9f, -1e9f);
      bool cut = false;
      for (unsigned int i = 0; i < cmd.ElemCount; i++) {
        const ImDrawVert& v = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i]];
        const bool out_x = v.pos.x < c.x - 1.5f || v.pos.x > c.z + 1.5f;
        const bool out_y = v.pos.y < c.y - 1.5f || v.pos.y > c.w + 1.5f;
        if (!((out_x && !scroll_x) || (out_y && !scroll_y))) continue;
        cut = true;
        lo = ImVec2(ImMin(lo.x, v.pos.x), ImMin(lo.y, v.pos.y));
        hi = ImVec2(ImMax(hi.x, v.pos.x), ImMax(hi.y, v.pos.y));
      }
      // A separator runs the window's full width on purpose, clipped to it.
      if (!cut || hi.y - lo.y <= 3.5f) continue;
      cuts++;
      fprintf(stderr, "[dbg] cut: %s: %s shapes %.0f,%.0f-%.0f,%.0f past clip %.0f,%.0f-%.0f,%.0f\n", label ? label : "",
              owner, lo.x, lo.y, hi.x, hi.y, c.x, c.y, c.z, c.w);
    }
  }
  fprintf(stderr, "[dbg] cuts: %s: %d\n", label ? label : "", cuts);
  return cuts;
}
