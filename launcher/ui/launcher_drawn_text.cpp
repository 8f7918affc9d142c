// The scripted driver's "texts" dump: the glyphs of the frame just drawn,
// read back from its draw lists (each glyph quad's texture corner names
// the glyph in the font atlas), put in lines by their baseline and cut into
// runs where a wide gap parts them (a label and the button beside it), each
// printed with the centre of its box so a script can click it. It shows
// what the window drew, not what a model holds.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "launcher/launcher_debug.h"

namespace {

struct DrawnGlyph {
  float x0, x1, base;  // pen position before and after it, and its baseline
  float top, bottom;   // its quad's extent
  int list;            // the draw list (window) that drew it
  unsigned codepoint;
};

// Glyphs further apart than this (pixels) belong to different runs.
constexpr float kRunGap = 24;

void glyphs_of_list(int index, const ImDrawList* list, const std::map<std::pair<float, float>, const ImFontGlyph*>& atlas,
                    std::vector<DrawnGlyph>* out) {
  const ImVector<ImDrawVert>& v = list->VtxBuffer;
  for (int i = 0; i + 3 < v.Size; i++) {
    auto it = atlas.find({v[i].uv.x, v[i].uv.y});
    if (it == atlas.end()) continue;
    const ImFontGlyph* g = it->second;
    if (v[i + 2].uv.x != g->U1 || v[i + 2].uv.y != g->V1 || g->Y1 <= g->Y0) continue;
    const float scale = (v[i + 2].pos.y - v[i].pos.y) / (g->Y1 - g->Y0);
    const float pen = v[i].pos.x - g->X0 * scale;
    out->push_back({pen, pen + g->AdvanceX * scale, v[i].pos.y - g->Y0 * scale, v[i].pos.y, v[i + 2].pos.y, index,
                    g->Codepoint});
    i += 3;
  }
}

void append_utf8(std::string* s, unsigned c) {
  if (c < 0x80) {
    s->push_back((char)c);
  } else if (c < 0x800) {
    s->push_back((char)(0xC0 | (c >> 6)));
    s->push_back((char)(0x80 | (c & 0x3F)));
  } else {
    s->push_back((char)(0xE0 | (c >> 12)));
    s->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
    s->push_back((char)(0x80 | (c & 0x3F)));
  }
}

}  // namespace

namespace {

struct DrawnRun {
  float x, y;  // the centre of its box
  std::string text;
};

// The runs of text the last frame drew, line by line.
std::vector<DrawnRun> drawn_runs() {
  std::vector<DrawnRun> runs;
  const ImDrawData* data = ImGui::GetDrawData();
  if (!data || !data->Valid) return runs;
  std::map<std::pair<float, float>, const ImFontGlyph*> atlas;
  for (ImFont* font : ImGui::GetIO().Fonts->Fonts)
    for (const ImFontGlyph& g : font->Glyphs)
      if (g.Visible) atlas[{g.U0, g.V0}] = &g;
  std::vector<DrawnGlyph> glyphs;
  for (int l = 0; l < data->CmdListsCount; l++) glyphs_of_list(l, data->CmdLists[l], atlas, &glyphs);
  // Lines by window and baseline (within a pixel and a half), left to
  // right: a tooltip over a line is a line of its own.
  std::sort(glyphs.begin(), glyphs.end(), [](const DrawnGlyph& a, const DrawnGlyph& b) {
    return a.list != b.list ? a.list < b.list : a.base < b.base;
  });
  for (size_t i = 0; i < glyphs.size();) {
    size_t j = i;
    while (j < glyphs.size() && glyphs[j].list == glyphs[i].list && glyphs[j].base - glyphs[i].base <= 1.5f) j++;
    std::sort(glyphs.begin() + i, glyphs.begin() + j, [](const DrawnGlyph& a, const DrawnGlyph& b) { return a.x0 < b.x0; });
    for (size_t k = i; k < j;) {
      std::string run;
      float top = glyphs[k].top, bottom = glyphs[k].bottom;
      const float left = glyphs[k].x0;
      size_t n = k;
      for (; n < j && (n == k || glyphs[n].x0 - glyphs[n - 1].x1 <= kRunGap); n++) {
        if (n > k && glyphs[n].x0 - glyphs[n - 1].x1 > 2) run += " ";  // a space draws no glyph
        top = std::min(top, glyphs[n].top);
        bottom = std::max(bottom, glyphs[n].bottom);
        append_utf8(&run, glyphs[n].codepoint);
      }
      runs.push_back({(left + glyphs[n - 1].x1) / 2, (top + bottom) / 2, std::move(run)});
      k = n;
    }
    i = j;
  }
  return runs;
}

}  // namespace

int launcher_report_drawn_text(const char* label) {
  const std::vector<DrawnRun> runs = drawn_runs();
  for (const DrawnRun& r : runs)
    fprintf(stderr, "[dbg] text: %s: %.0f,%.0f: %s\n", label ? label : "", r.x, r.y, r.text.c_str());
  fprintf(stderr, "[dbg] texts: %s: %d\n", label ? label : "", (int)runs.size());
  return (int)runs.size();
}

int launcher_drawn_text_holds(const char* text) {
  if (!text || !text[0]) return 0;
  // A wrapped sentence is several runs: they are read joined by blanks.
  std::string all;
  for (const DrawnRun& r : drawn_runs()) all += r.text + " ";
  return all.find(text) != std::string::npos ? 1 : 0;
}
