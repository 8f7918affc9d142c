// Shader presets (.glsl files and .glslp multi-pass presets) run over the
// presented texture.
//
// INTERIM: preset loading is not built yet; every load reports failure, so
// the presenter says so and draws through its built-in program.
#pragma once
#include <cstdint>

struct GlslShader;

// A GL texture name with its allocated size.
struct SorvexTextureRef {
  uint32_t name;
  uint16_t width, height;
};

GlslShader* GlslShader_CreateFromFile(const char* path);
void GlslShader_Render(GlslShader* preset, SorvexTextureRef texture, int x, int y, int width, int height);
void GlslShader_Destroy(GlslShader* preset);
