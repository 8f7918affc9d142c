// Shader preset records and their reading without GL: file selection, the
// key = value preset format, pass and lookup-texture keys, parameters, and
// each pass's shader text with its includes and "#pragma parameter" lines.
// The GL side (compiling, lookup images, rendering) is glsl_shader.cpp.
#pragma once
#include <cstdint>

#include "render/glsl_shader.h"

constexpr int kGlslMaxPasses = 20;
constexpr int kGlslMaxTextures = 10;
constexpr int kGlslHistoryRing = 8;
constexpr int kGlslMaxHistory = 7;
constexpr int kGlslMaxIncludeDepth = 16;

enum : uint8_t { kGlslScaleUnset = 0, kGlslScaleSource = 1, kGlslScaleViewport = 2, kGlslScaleAbsolute = 3 };

// One uniform group: P + Texture, InputSize, TextureSize and the attribute P + TexCoord.
struct GlslTextureUniform {
  int32_t texture, input_size, texture_size, tex_coord;
};

struct GlslPass {
  char* path;  // shader file (owned)
  uint8_t scale_type_x, scale_type_y;
  uint8_t float_framebuffer, srgb_framebuffer, mipmap_input;
  float scale_x, scale_y;
  uint32_t wrap;  // GL enum
  uint32_t frame_count_mod;
  uint32_t program, framebuffer;
  uint32_t filter;  // 0 unset, GL_NEAREST or GL_LINEAR
  uint32_t texture;
  uint16_t width, height;
  // locations
  GlslTextureUniform plain;
  int32_t output_size, frame_count, frame_direction, lut_tex_coord, vertex_coord;
  GlslTextureUniform orig, prev[kGlslMaxHistory];  // prev[0] is Prev, prev[k] is Prev + k
  GlslTextureUniform pass[kGlslMaxPasses], pass_prev[kGlslMaxPasses];
  int32_t lut[kGlslMaxTextures];
  char* source;  // shader text after includes and parameter lines (owned)
};

struct GlslParameter {
  char* name;
  bool set_by_preset;
  float value, minimum, maximum;
  int32_t location[kGlslMaxPasses];
};

struct GlslLookupTexture {
  char* name;
  char* path;
  uint32_t filter;  // default GL_LINEAR
  uint32_t texture;
  uint32_t wrap;  // default GL_CLAMP_TO_BORDER
  bool mipmap;
};

struct GlslShader {
  int pass_count;
  GlslPass passes[kGlslMaxPasses + 1];  // 0 is the input frame
  GlslParameter* parameters;
  int parameter_count, parameter_capacity;
  GlslLookupTexture textures[kGlslMaxTextures];
  int texture_count;
  uint32_t vertex_buffer, vertex_array;
  int history_count;
  SorvexTextureRef history[kGlslHistoryRing];
  uint32_t history_owned[kGlslMaxHistory];  // the history textures this shader made
  uint32_t frame_count;
  bool linear_filtering;  // the shell's setting, for a last pass without its own filter
};

// Reads a shader file or preset and every pass's text; null on failure
// (printed). Needs no GL context.
GlslShader* GlslShader_Parse(const char* path);
// Frees the records only (GL objects are glsl_shader.cpp's).
void GlslShader_FreeRecords(GlslShader* shader);
// Reads one shader file with includes and parameter lines into a malloc'd
// text appended to *text; false when a file cannot be read.
bool GlslShader_ReadShaderFile(GlslShader* shader, const char* path, char** text);
// The three compile strings of a pass text for a vertex or fragment shader;
// parts[0] may point into text (its "#version" line, lengths[0] bytes).
void GlslPass_SourceParts(const char* text, bool vertex, const char* parts[3], int lengths[3]);
// The file actually opened for a path: beside the executable first for
// "assets/shaders/" paths. Malloc'd.
char* GlslShader_ResolvePath(const char* path);
