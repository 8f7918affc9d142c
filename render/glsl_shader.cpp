// Shader presets on GL (see glsl_shader.h): compiling every pass, lookup
// images, uniform locations, the history ring and rendering the passes.
// Reading the files is glsl_preset.cpp's.
#include "render/glsl_shader.h"

#include <epoxy/gl.h>
#include <stb/stb_image.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/glsl_preset.h"
#include "base/util.h"
#include "platform/files.h"

// Unit quad, then the same quad flipped vertically.
static const float kQuads[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};

// The log is printed even after a successful compile, so that driver warnings show, but the status
// alone decides the result. Up to 255 characters of it are kept.
static bool check_shader(GLuint shader, const char* kind, const char* path) {
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  char log[256] = {};
  glGetShaderInfoLog(shader, sizeof log, nullptr, log);
  if (ok != GL_TRUE || log[0])
    fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", ok == GL_TRUE ? "While" : "Error", kind, path, log);
  return ok == GL_TRUE;
}

// Both stages come from the same pass text; the define added by GlslPass_SourceParts selects the
// half to compile. Returns 0 on failure, with the log already printed.
static GLuint GlslPass_Compile(const GlslPass& p, bool vertex) {
  const char* parts[3];
  int lengths[3];
  GlslPass_SourceParts(p.source, vertex, parts, lengths);
  const GLuint shader = glCreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  glShaderSource(shader, 3, parts, lengths);
  glCompileShader(shader);
  if (!check_shader(shader, vertex ? "vertex" : "fragment", p.path)) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

static bool link_pass(GlslPass* p) {
  const GLuint vs = GlslPass_Compile(*p, true);
  // The fragment stage is skipped after a vertex failure, so testing fs alone covers both cases.
  const GLuint fs = vs ? GlslPass_Compile(*p, false) : 0;
  if (!fs) {
    if (vs) glDeleteShader(vs);
    return false;
  }
  p->program = glCreateProgram();
  glAttachShader(p->program, vs);
  glAttachShader(p->program, fs);
  glLinkProgram(p->program);
  // Deleting an attached shader just marks it; GL frees it together with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p->program, GL_LINK_STATUS, &ok);
  char log[256] = {};
  glGetProgramInfoLog(p->program, sizeof log, nullptr, log);
  if (ok != GL_TRUE || log[0])
    fprintf(stderr, "%s linking shader in file '%s':\n%s\n", ok == GL_TRUE ? "While" : "Error", p->path, log);
  // The failed program stays in the record, where GlslShader_Destroy finds and deletes it.
  if (ok != GL_TRUE) return false;
  // These are names without storage; prepare_output gives a pass its image once the size is known.
  glGenFramebuffers(1, &p->framebuffer);
  glGenTextures(1, &p->texture);
  return true;
}

// An empty prefix asks for "Texture", the prefix "Prev2" for "Prev2Texture". Names the program
// does not use come back as -1, which the render code skips. TexCoord is a vertex attribute and
// needs the other query.
static GlslTextureUniform GlslTextureUniform_Read(GLuint program, const char* prefix) {
  char name[64];
  GlslTextureUniform u;
  snprintf(name, sizeof name, "%sTexture", prefix);
  u.texture = glGetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sInputSize", prefix);
  u.input_size = glGetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sTextureSize", prefix);
  u.texture_size = glGetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sTexCoord", prefix);
  u.tex_coord = glGetAttribLocation(program, name);
  return u;
}

static void read_locations(GlslShader* s, int i) {
  GlslPass& p = s->passes[i];
  const GLuint prog = p.program;
  char prefix[32];
  p.plain = GlslTextureUniform_Read(prog, "");
  p.output_size = glGetUniformLocation(prog, "OutputSize");
  p.frame_count = glGetUniformLocation(prog, "FrameCount");
  p.frame_direction = glGetUniformLocation(prog, "FrameDirection");
  p.lut_tex_coord = glGetAttribLocation(prog, "LUTTexCoord");
  p.vertex_coord = glGetAttribLocation(prog, "VertexCoord");
  p.orig = GlslTextureUniform_Read(prog, "Orig");
  for (int k = 0; k < kGlslMaxHistory; k++) {
    if (k == 0) snprintf(prefix, sizeof prefix, "Prev");
    else snprintf(prefix, sizeof prefix, "Prev%d", k);
    p.prev[k] = GlslTextureUniform_Read(prog, prefix);
  }
  for (int k = 0; k < kGlslMaxPasses; k++) {
    snprintf(prefix, sizeof prefix, "Pass%d", k);
    p.pass[k] = GlslTextureUniform_Read(prog, prefix);
    snprintf(prefix, sizeof prefix, "PassPrev%d", k);
    p.pass_prev[k] = GlslTextureUniform_Read(prog, prefix);
  }
  for (int k = 0; k < s->texture_count; k++) p.lut[k] = glGetUniformLocation(prog, s->textures[k].name);
  // Locations differ between programs, so each parameter keeps one per pass. Pass i uses index i -
  // 1 because the input frame has no program.
  for (int k = 0; k < s->parameter_count; k++)
    s->parameters[k].location[i - 1] = glGetUniformLocation(prog, s->parameters[k].name);
  // A pass that reads history sets the count, so the last such pass decides.
  int highest = -1;
  for (int k = 0; k < kGlslMaxHistory; k++)
    if (p.prev[k].texture >= 0) highest = k;
  // The count covers the gaps too: a pass that samples just Prev2 gives 3, since the ring has to
  // keep the two newer frames until they are that old.
  if (highest >= 0) s->history_count = highest + 1 > kGlslMaxHistory ? kGlslMaxHistory : highest + 1;
}

static GLint min_filter(uint32_t filter, bool mipmap) {
  if (!mipmap) return static_cast<GLint>(filter);
  return filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
}

// One lookup image; 1- and 2-channel images are widened to RGBA (core GL
// has no luminance formats).
static void load_lookup(GlslLookupTexture* t, const char* preset_path) {
  // The texture name is made before the image is read, so a preset with a missing image still
  // loads, with a texture that has no pixels.
  glGenTextures(1, &t->texture);
  glBindTexture(GL_TEXTURE_2D, t->texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(t->wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(t->wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(t->filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter(t->filter, t->mipmap));
  char* file = t->path ? ReplaceFilenameWithNewPath(preset_path, t->path) : nullptr;
  // A preset names its images: through the regular-file open, so that a
  // FIFO or device there is refused at once instead of blocking the window.
  char why[4200] = "";
  // Cleared so that an older error cannot be mistaken for the reason this open failed.
  errno = 0;
  FILE* f = file ? platform_file_open_regular_err(file, why, sizeof why) : nullptr;
  // A file that does not exist gets the plain message; other open failures are printed with their
  // reason.
  const bool refused = file && !f && errno != ENOENT;
  int w = 0, h = 0, n = 0;
  unsigned char* px = f ? stbi_load_from_file(f, &w, &h, &n, 0) : nullptr;
  if (f) fclose(f);
  if (!px) {
    if (refused)
      fprintf(stderr, "Unable to read PNG '%s': %s\n", file, why);
    else
      fprintf(stderr, "Unable to read PNG '%s'\n", file ? file : (t->path ? t->path : ""));
    free(file);
    return;
  }
  free(file);
  if (n < 3) {
    auto* rgba = static_cast<unsigned char*>(malloc(static_cast<size_t>(w) * h * 4));
    if (!rgba) {
      stbi_image_free(px);
      return;
    }
    for (size_t i = 0; i < static_cast<size_t>(w) * h; i++) {
      const unsigned char l = px[i * n];
      rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = l;
      // A grey and alpha pixel of 200, 128 becomes 200, 200, 200, 128; a grey pixel of 200 gets
      // alpha 255.
      rgba[i * 4 + 3] = n == 2 ? px[i * n + 1] : 255;
    }
    stbi_image_free(px);
    px = rgba;
    n = 4;
  }
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  // The rows are tightly packed. An RGB image 5 pixels wide has 15-byte rows, which GL would step
  // over as 16 under an alignment of 4. The former setting is put back after the upload.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, n == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, px);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
  if (t->mipmap) glGenerateMipmap(GL_TEXTURE_2D);
  free(px);  // stb's images come from malloc too
}

// Makes the GL objects for parsed records. On failure it returns with whatever exists so far still
// in the records, and the caller must destroy them.
static bool build(GlslShader* s, const char* path) {
  for (int i = 1; i <= s->pass_count; i++)
    if (!link_pass(&s->passes[i])) return false;
  // GlslShader_Parse keeps its resolved path to itself, so it is worked out again here: image
  // paths are relative to the preset file actually opened.
  char* preset_path = GlslShader_ResolvePath(path);
  for (int i = 0; i < s->texture_count; i++) load_lookup(&s->textures[i], preset_path ? preset_path : path);
  free(preset_path);
  glBindTexture(GL_TEXTURE_2D, 0);
  for (int i = 0; i < s->parameter_count; i++) {
    GlslParameter& p = s->parameters[i];
    // Done after the shader texts are read, since the range comes from their parameter lines. A
    // preset value of 1.5 in a range of 0 to 1 becomes 1.
    p.value = p.value < p.minimum ? p.minimum : (p.value > p.maximum ? p.maximum : p.value);
  }
  // Stored by columns, this maps the unit quad to clip space: x = 0 gives -1 and x = 1 gives 1,
  // and y likewise. Uniforms stay with their program, so setting it once is enough.
  static const float kMvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
  GLint program = 0;
  // glUniform calls act on the program in use, so each pass has to be made current; the caller's
  // program is put back after the loop.
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  for (int i = 1; i <= s->pass_count; i++) {
    glUseProgram(s->passes[i].program);
    const GLint mvp = glGetUniformLocation(s->passes[i].program, "MVPMatrix");
    if (mvp >= 0) glUniformMatrix4fv(mvp, 1, GL_FALSE, kMvp);
    read_locations(s, i);
  }
  glUseProgram(static_cast<GLuint>(program));
  // Must follow the loop above, because read_locations sets the count. The new textures enter the
  // ring with width 0, which marks them as holding no picture yet.
  glGenTextures(s->history_count, s->history_owned);
  // The ring entries the first renders hand back hold the new textures.
  for (int k = 0; k < s->history_count; k++)
    s->history[(kGlslHistoryRing - 1 - k) % kGlslHistoryRing] = SorvexTextureRef{s->history_owned[k], 0, 0};
  GLint buffer = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buffer);
  glGenBuffers(1, &s->vertex_buffer);
  glBindBuffer(GL_ARRAY_BUFFER, s->vertex_buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof kQuads, kQuads, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer));
  glGenVertexArrays(1, &s->vertex_array);
  return true;
}

GlslShader* GlslShader_CreateFromFile(const char* path) {
  GlslShader* s = GlslShader_Parse(path);
  if (!s) return nullptr;
  // Parsing frees its own records on failure, but after build GL objects may exist as well, so the
  // full destroy is needed.
  if (!build(s, path)) {
    GlslShader_Destroy(s);
    return nullptr;
  }
  return s;
}

// Takes effect at the next render, and just for a last pass whose preset gives no filter.
void GlslShader_SetLinearFiltering(GlslShader* shader, bool linear) {
  if (shader) shader->linear_filtering = linear;
}

void GlslShader_Destroy(GlslShader* s) {
  if (!s) return;
  // Starts at 1 because entry 0 holds the texture name of the caller's frame, which is not ours to
  // delete.
  for (int i = 1; i <= s->pass_count; i++) {
    GlslPass& p = s->passes[i];
    if (p.program) glDeleteProgram(p.program);
    if (p.framebuffer) glDeleteFramebuffers(1, &p.framebuffer);
    if (p.texture) glDeleteTextures(1, &p.texture);
  }
  for (int i = 0; i < s->texture_count; i++)
    if (s->textures[i].texture) glDeleteTextures(1, &s->textures[i].texture);
  // Deletes the names made in build, not those in the ring. Rendering swaps textures with the
  // caller, so the ring may hold the caller's textures and the caller may hold some of these.
  if (s->history_count) glDeleteTextures(s->history_count, s->history_owned);
  if (s->vertex_buffer) glDeleteBuffers(1, &s->vertex_buffer);
  if (s->vertex_array) glDeleteVertexArrays(1, &s->vertex_array);
  // Has to be last, as it frees s itself.
  GlslShader_FreeRecords(s);
}

// Rendering

namespace {
// State of one pass: units are handed out from 0 upwards, and the enabled attributes are noted so
// that they can be switched off after the draw.
struct RenderCtx {
  int unit;  // next free texture unit
  int enabled[64];
  int enabled_count;
};
}  // namespace

static void enable_attribute(RenderCtx* ctx, GLint location, int quad) {
  if (location < 0) return;
  glEnableVertexAttribArray(static_cast<GLuint>(location));
  // A quad is four vertices of two floats, 32 bytes, so quad 1 starts at byte 32 of the bound
  // buffer. The pointer argument is that byte offset.
  glVertexAttribPointer(static_cast<GLuint>(location), 2, GL_FLOAT, GL_FALSE, 0,
                        reinterpret_cast<const void*>(static_cast<uintptr_t>(quad * 32)));
  if (ctx->enabled_count < 64) ctx->enabled[ctx->enabled_count++] = location;
}

static void RenderCtx_SetGlslTextureUniform(RenderCtx* ctx, const GlslTextureUniform& u, GLuint texture, float w,
                                            float h, int quad) {
  // A unit is used up only if the program samples the texture, which saves units when many passes
  // or history frames are offered.
  if (u.texture >= 0) {
    glActiveTexture(GL_TEXTURE0 + ctx->unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(u.texture, ctx->unit);
    ctx->unit++;
  }
  if (u.input_size >= 0) glUniform2f(u.input_size, w, h);
  if (u.texture_size >= 0) glUniform2f(u.texture_size, w, h);
  enable_attribute(ctx, u.tex_coord, quad);
}

// Size of a pass output along one axis. A source scale of 2 on a previous width of 256 gives 512;
// an absolute scale is the size itself. Without a type, the last pass takes the viewport size and
// ignores the scale.
static uint16_t scaled(uint8_t type, float scale, int viewport, int previous, bool last) {
  float v;
  switch (type) {
    case kGlslScaleViewport: v = viewport * scale; break;
    case kGlslScaleAbsolute: v = scale; break;
    case kGlslScaleSource: v = previous * scale; break;
    default: v = last ? static_cast<float>(viewport) : previous * scale; break;
  }
  // Limited while still a float, because a larger value would not fit the 16-bit result. The
  // minimum of 1 keeps the texture from being empty.
  return v < 1 ? 1 : (v > 16384 ? 16384 : static_cast<uint16_t>(v));
}

// Works on the texture bound to the active unit, so the pass's input must be bound first. Filter
// and wrap are texture state: a pass's settings say how it reads its input, not how its own output
// is read.
static void set_input_filter(const GlslPass& p, bool last, bool linear_setting) {
  const uint32_t filter = p.filter ? p.filter : (last && linear_setting ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter(filter, p.mipmap_input));
  // The input's pixels are new in each render, so its smaller levels have to be rebuilt.
  if (p.mipmap_input) glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(p.wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(p.wrap));
}

// Gives the output texture fresh storage at the current size, so a window resize needs no extra
// handling. If both formats are requested, sRGB wins over float.
static void prepare_output(GlslPass* p) {
  glBindTexture(GL_TEXTURE_2D, p->texture);
  if (p->srgb_framebuffer) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, p->width, p->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  } else if (p->float_framebuffer) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, p->width, p->height, 0, GL_RGBA, GL_FLOAT, nullptr);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p->width, p->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  // GL's default minifying filter expects mipmaps, and this texture has one level; without these
  // settings it would be incomplete. The next pass sets its own filter when it reads the texture.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, p->framebuffer);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p->texture, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
}

static void render_pass(GlslShader* s, int i, GLint entry_fb, int x, int y, int width, int height) {
  GlslPass& p = s->passes[i];
  const GlslPass& in = s->passes[i - 1];
  const bool last = i == s->pass_count;
  // Relies on the previous entry's size, which that pass has just computed, so passes must run in
  // ascending order.
  p.width = scaled(p.scale_type_x, p.scale_x, width, in.width, last);
  p.height = scaled(p.scale_type_y, p.scale_y, height, in.height, last);
  if (last) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(entry_fb));
    glViewport(x, y, width, height);
  } else {
    prepare_output(&p);
    glViewport(0, 0, p.width, p.height);
  }
  // Makes GL encode the shader's linear output for the sRGB texture. It is switched off after the
  // draw so that later passes are not affected.
  if (!last && p.srgb_framebuffer) glEnable(GL_FRAMEBUFFER_SRGB);
  glUseProgram(p.program);
  RenderCtx ctx{};
  // The last pass takes its texture coordinates from the flipped quad, turning the picture over
  // once on its way to the target. Positions keep using quad 0.
  const int quad = last ? 1 : 0;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, in.texture);
  set_input_filter(p, last, s->linear_filtering);
  RenderCtx_SetGlslTextureUniform(&ctx, p.plain, in.texture, in.width, in.height, quad);
  if (p.output_size >= 0) glUniform2f(p.output_size, p.width, p.height);
  // With a modulus of 60, frame 125 is passed as 5; a modulus of 0 passes the plain count.
  if (p.frame_count >= 0)
    glUniform1i(p.frame_count, static_cast<GLint>(p.frame_count_mod ? s->frame_count % p.frame_count_mod
                                                                     : s->frame_count));
  if (p.frame_direction >= 0) glUniform1i(p.frame_direction, 1);
  enable_attribute(&ctx, p.lut_tex_coord, quad);
  enable_attribute(&ctx, p.vertex_coord, 0);
  const GlslPass& orig = s->passes[0];
  RenderCtx_SetGlslTextureUniform(&ctx, p.orig, orig.texture, orig.width, orig.height, quad);
  for (int k = 0; k < s->history_count; k++) {
    // k = 0 is the frame before this one. Adding the ring size first keeps the index from going
    // below zero: at frame 0 it gives entry 7.
    const SorvexTextureRef& h = s->history[(s->frame_count + kGlslHistoryRing - 1 - k) % kGlslHistoryRing];
    // Entries of width 0 have no picture yet, so in the first frames the older history samplers
    // are not set.
    if (h.width) RenderCtx_SetGlslTextureUniform(&ctx, p.prev[k], h.name, h.width, h.height, quad);
  }
  for (int k = 0; k < s->texture_count; k++) {
    if (p.lut[k] < 0) continue;
    glActiveTexture(GL_TEXTURE0 + ctx.unit);
    glBindTexture(GL_TEXTURE_2D, s->textures[k].texture);
    glUniform1i(p.lut[k], ctx.unit++);
  }
  // Pass numbers count from the first pass, PassPrev numbers back from this one: in pass 4, Pass1
  // is pass 1 and PassPrev1 is pass 3. Later passes are not offered, as they have not run for this
  // frame.
  for (int j = 1; j < i; j++) {
    const GlslPass& o = s->passes[j];
    RenderCtx_SetGlslTextureUniform(&ctx, p.pass[j], o.texture, o.width, o.height, quad);
    const GlslPass& back = s->passes[i - j];
    RenderCtx_SetGlslTextureUniform(&ctx, p.pass_prev[j], back.texture, back.width, back.height, quad);
  }
  for (int k = 0; k < s->parameter_count; k++)
    if (s->parameters[k].location[i - 1] >= 0) glUniform1f(s->parameters[k].location[i - 1], s->parameters[k].value);
  glActiveTexture(GL_TEXTURE0);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  // The vertex array is shared by the passes, and another program may use other locations, so
  // nothing may stay enabled.
  for (int k = 0; k < ctx.enabled_count; k++) glDisableVertexAttribArray(static_cast<GLuint>(ctx.enabled[k]));
  if (!last && p.srgb_framebuffer) glDisable(GL_FRAMEBUFFER_SRGB);
}

// Draws into the framebuffer bound on entry and restores it and the vertex array; the program, the
// 2D texture and the array buffer are left at 0. With history in use, *frame is exchanged for
// another texture, so the caller must go on with the returned reference and not a saved name.
void GlslShader_Render(GlslShader* s, SorvexTextureRef* frame, int x, int y, int width, int height) {
  if (!s || !frame) return;
  GLint entry_fb = 0, vertex_array = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &entry_fb);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
  GlslPass& in = s->passes[0];
  in.texture = frame->name;
  in.width = frame->width;
  in.height = frame->height;
  glBindVertexArray(s->vertex_array);
  glBindBuffer(GL_ARRAY_BUFFER, s->vertex_buffer);
  for (int i = 1; i <= s->pass_count; i++) render_pass(s, i, entry_fb, x, y, width, height);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(entry_fb));
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(static_cast<GLuint>(vertex_array));
  if (s->history_count > 0) {
    s->history[s->frame_count % kGlslHistoryRing] = *frame;
    // The oldest frame was last needed in this render, so its texture goes back to the caller for
    // reuse. With a history of 2 at frame 5, the passes read entries 4 and 3, the new frame goes
    // into 5, and 3 is returned. The width of a texture made in build is still 0 when it is first
    // returned.
    SorvexTextureRef& back = s->history[(s->frame_count + kGlslHistoryRing - s->history_count) % kGlslHistoryRing];
    *frame = back;
    back = SorvexTextureRef{};
  }
  // Advanced after the exchange, since the ring indexes above and those used by the passes must
  // come from the same count.
  s->frame_count++;
}
