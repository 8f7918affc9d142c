// Shader presets (.glsl single shaders and .glslp multi-pass presets) that
// filter the presented picture on its way to the window. Reading the files
// needs no GL (glsl_preset.*); creating, rendering and destroying need the
// shell's GL context current.
#pragma once
#include <cstdint>

struct GlslShader;

// A GL texture name with its allocated size.
struct SorvexTextureRef {
  uint32_t name;
  uint16_t width, height;
};

// Null on failure (printed to stderr, nothing left behind).
GlslShader* GlslShader_CreateFromFile(const char* path);
// The shell's linear-filtering setting, which a last pass without its own
// filter follows.
void GlslShader_SetLinearFiltering(GlslShader* shader, bool linear);
// Draws frame through every pass into the draw framebuffer bound on entry,
// inside the viewport. A shader that reads earlier frames keeps frame in
// its history ring and hands back an older record for the caller to fill
// next (width and height 0 until the ring has filled once).
void GlslShader_Render(GlslShader* shader, SorvexTextureRef* frame, int x, int y, int width, int height);
void GlslShader_Destroy(GlslShader* shader);
