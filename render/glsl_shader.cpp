// INTERIM shader presets (see glsl_shader.h).
#include "render/glsl_shader.h"

GlslShader* GlslShader_CreateFromFile(const char*) { return nullptr; }
void GlslShader_Render(GlslShader*, SorvexTextureRef, int, int, int, int) {}
void GlslShader_Destroy(GlslShader*) {}
