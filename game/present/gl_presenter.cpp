// Built-in OpenGL presenter: context, program, quads, textures (see
// gl_presenter.h). The parity checks live in gl_checks.cpp.
#include "game/present/gl_presenter.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstring>

#include "render/hd_gpu.h"

// Sets up an OpenGL context with one textured-quad program and draws the frame and the overlays
// through it. sorvex_gl_init builds everything into a SorvexGlPresenter, and sorvex_gl_destroy
// releases it, also after an init that stopped halfway. Pixels reach the screen in two steps:
// upload puts them into a texture, then draw_quad sets sampling, viewport and uniforms and draws.
// The window attributes have to be set before the window and context exist.
static const char kVertexSource[] =
    "#version 330 core\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 1) in vec2 texcoord;\n"
    "out vec2 uv;\n"
    "void main() {\n"
    "  gl_Position = vec4(position, 1.0);\n"
    "  uv = texcoord;\n"
    "}\n";

// Exact nearest: every window pixel shows the texel under its centre, in
// integer arithmetic, so non-integer scales show no rounding drift.
static const char kFragmentSource[] =
    "#version 330 core\n"
    "in vec2 uv;\n"
    "out vec4 colour;\n"
    "uniform sampler2D texture1;\n"
    "uniform bool exactNearest;\n"
    "uniform ivec4 nearestViewport;\n"
    "void main() {\n"
    "  if (!exactNearest) {\n"
    "    colour = texture(texture1, uv);\n"
    "    return;\n"
    "  }\n"
    "  ivec2 p = ivec2(gl_FragCoord.xy) - nearestViewport.xy;\n"
    "  p.y = nearestViewport.w - 1 - p.y;\n"
    "  ivec2 size = textureSize(texture1, 0);\n"
    "  ivec2 texel = ((2 * p + 1) * size) / (2 * nearestViewport.zw);\n"
    "  texel = clamp(texel, ivec2(0), size - 1);\n"
    "  colour = texelFetch(texture1, texel, 0);\n"
    "}\n";

static const char* s_test_vertex = nullptr;
static const char* s_test_fragment = nullptr;

// The pointers are stored, not copied, so the strings must stay alive until sorvex_gl_init has
// read them. A program that is already built does not change.
void sorvex_gl_set_test_sources(const char* vertex, const char* fragment) {
  s_test_vertex = vertex;
  s_test_fragment = fragment;
}

// (x, y, z, u, v); v = 0 at the top so an image's first row shows on top.
static const float kQuad[20] = {
    -1.f, 1.f, 0.f, 0.f, 0.f, -1.f, -1.f, 0.f, 0.f, 1.f, 1.f, 1.f, 0.f, 1.f, 0.f, 1.f, -1.f, 0.f, 1.f, 1.f,
};

void sorvex_gl_prepare_window() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
}

// sorvex_gl_init still tests for 3.3, so a 4.0 context passes that test too.
void sorvex_gl_prepare_window_gl4() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
}

// The caller keeps ownership of the shader and deletes it on failure. The log is also printed
// after a successful compile when the driver left warnings in it.
bool sorvex_gl_compile(uint32_t shader, const char* label) {
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  char log[512] = {};
  // The buffer starts zeroed and one byte is held back, so the text is terminated even if the
  // driver writes nothing.
  glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
  if (ok != GL_TRUE) {
    fprintf(stderr, "[sorvex-gl] %s shader compile failed:\n%s\n", label, log);
    return false;
  }
  if (log[0]) fprintf(stderr, "[sorvex-gl] %s shader compile log:\n%s\n", label, log);
  return true;
}

// The shaders must be attached before this call. As with compiling, a failed link leaves the
// program for the caller to delete.
bool sorvex_gl_link(uint32_t program) {
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  char log[512] = {};
  glGetProgramInfoLog(program, sizeof log - 1, nullptr, log);
  if (ok != GL_TRUE) {
    fprintf(stderr, "[sorvex-gl] program link failed:\n%s\n", log);
    return false;
  }
  if (log[0]) fprintf(stderr, "[sorvex-gl] program link log:\n%s\n", log);
  return true;
}

bool sorvex_gl_create_quad(uint32_t* vertex_array, uint32_t* buffer) {
  GLuint vao = 0, vbo = 0;
  glGenVertexArrays(1, &vao);
  glGenBuffers(1, &vbo);
  glBindVertexArray(vao);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
  // One vertex is five floats, 20 bytes: the position starts at byte 0 and the texture coordinate
  // at byte 12, after three 4-byte floats. Locations 0 and 1 match the layout qualifiers in the
  // vertex shader.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(0));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(1);
  // The attribute pointers have already recorded the buffer in the vertex array, so unbinding it
  // here does not detach it.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
  *vertex_array = vao;
  *buffer = vbo;
  return vao != 0 && vbo != 0;
}

bool sorvex_gl_init(SorvexGlPresenter* gl, SDL_Window* window, const char* preset_path) {
  *gl = SorvexGlPresenter{};
  gl->window = window;
  // Creating the context also makes it current, which the swap interval and the GL calls below
  // depend on.
  gl->context = SDL_GL_CreateContext(window);
  if (!gl->context) return false;
  SDL_GL_SetSwapInterval(SorvexPresentationSwapInterval(&g_video));
  // epoxy reports the version as ten times the major number plus the minor, so 3.3 reads as 33.
  if (epoxy_gl_version() < 33) {
    fprintf(stderr, "[sorvex-gl] OpenGL 3.3 is required for GLSL shaders\n");
    return false;
  }
  glGenTextures(1, &gl->frame_texture.name);
  const GLuint vs = glCreateShader(GL_VERTEX_SHADER), fs = glCreateShader(GL_FRAGMENT_SHADER);
  const char* vsrc = s_test_vertex ? s_test_vertex : kVertexSource;
  const char* fsrc = s_test_fragment ? s_test_fragment : kFragmentSource;
  glShaderSource(vs, 1, &vsrc, nullptr);
  glShaderSource(fs, 1, &fsrc, nullptr);
  // A vertex failure skips the fragment compile, but both shader objects exist by then and both
  // are deleted.
  if (!sorvex_gl_compile(vs, "vertex") || !sorvex_gl_compile(fs, "fragment")) {
    glDeleteShader(vs);
    glDeleteShader(fs);
    return false;
  }
  gl->program = glCreateProgram();
  glAttachShader(gl->program, vs);
  glAttachShader(gl->program, fs);
  const bool linked = sorvex_gl_link(gl->program);
  // The shaders are still attached, so GL only marks them here and frees them together with the
  // program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  if (!linked) return false;
  if (!sorvex_gl_create_quad(&gl->quad1_vao, &gl->quad1_vbo)) return false;
  if (!sorvex_gl_create_quad(&gl->quad2_vao, &gl->quad2_vbo)) return false;
  // A null or empty path means plain output. If loading fails, preset stays null, which the
  // drawing code reads as no preset, and init still succeeds.
  if (preset_path && *preset_path) {
    gl->preset = GlslShader_CreateFromFile(preset_path);
    if (!gl->preset)
      fprintf(stderr, "[sorvex-gl] Unable to load shader preset: %s; using unfiltered output\n", preset_path);
  }
  return true;
}

void sorvex_gl_destroy(SorvexGlPresenter* gl) {
  if (!gl) return;
  if (gl->context) {
    // GL deletes act on the current context, so this one is made current first and deleted last.
    // Names that are still zero are skipped, which lets a half-built presenter be destroyed; the
    // reset at the end makes a second call do nothing.
    SDL_GL_MakeCurrent(gl->window, gl->context);
    if (gl->grid_texture.name) glDeleteTextures(1, &gl->grid_texture.name);
    if (gl->grid_framebuffer) glDeleteFramebuffers(1, &gl->grid_framebuffer);
    if (gl->read_framebuffer) glDeleteFramebuffers(1, &gl->read_framebuffer);
    SnesHdGpuDestroy(gl->hd_gpu);
    GlslShader_Destroy(gl->preset);
    if (gl->overlay_texture.name) glDeleteTextures(1, &gl->overlay_texture.name);
    if (gl->frame_texture.name) glDeleteTextures(1, &gl->frame_texture.name);
    if (gl->program) glDeleteProgram(gl->program);
    if (gl->quad1_vbo) glDeleteBuffers(1, &gl->quad1_vbo);
    if (gl->quad1_vao) glDeleteVertexArrays(1, &gl->quad1_vao);
    if (gl->quad2_vbo) glDeleteBuffers(1, &gl->quad2_vbo);
    if (gl->quad2_vao) glDeleteVertexArrays(1, &gl->quad2_vao);
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(gl->context));
  }
  *gl = SorvexGlPresenter{};
}

// Uploads 0x00RRGGBB (or ARGB) words into a texture, in place while the size
// stays the same. The texture is left bound on unit 0.
static void upload(SorvexTextureRef* tex, const uint32_t* pixels, int width, int height) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, tex->name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  // A new reference has size 0 x 0, so its first real image takes the other branch, which
  // allocates storage. Writing in place needs storage of exactly this size.
  if (tex->width == width && tex->height == height) {
    // BGRA with the reversed packed type reads each word as 0xAARRGGBB on any byte order:
    // 0x00FF0000 is full red with alpha 0.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    tex->width = static_cast<uint16_t>(width);
    tex->height = static_cast<uint16_t>(height);
  }
}

void sorvex_gl_upload_frame(SorvexGlPresenter* gl, const uint32_t* pixels, int width, int height) {
  upload(&gl->frame_texture, pixels, width, height);
}

// The quad covers the whole clip space, so the viewport alone decides where the image lands.
// Filter and wrap modes are stored in the texture and stay after the draw; the program and texture
// stay bound as well.
static void draw_quad(SorvexGlPresenter* gl, uint32_t vao, uint32_t texture, int x, int y, int w, int h, bool linear,
                      bool exact_nearest) {
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture);
  const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glViewport(x, y, w, h);
  glUseProgram(gl->program);
  glUniform1i(glGetUniformLocation(gl->program, "texture1"), 0);
  glUniform1i(glGetUniformLocation(gl->program, "exactNearest"), exact_nearest ? 1 : 0);
  // The shader subtracts this origin and flips y before it picks a texel, so the values must equal
  // the viewport set above. For a 256-texel row in a 640-pixel viewport, pixel 320 takes texel 641
  // * 256 / 1280 = 128. texelFetch ignores the filter chosen above.
  glUniform4i(glGetUniformLocation(gl->program, "nearestViewport"), x, y, w, h);
  glBindVertexArray(vao);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
}

void sorvex_gl_draw_texture(SorvexGlPresenter* gl, uint32_t texture, int x, int y, int w, int h, bool linear,
                            bool exact_nearest) {
  draw_quad(gl, gl->quad1_vao, texture, x, y, w, h, linear, exact_nearest);
}

void sorvex_gl_draw_overlay(SorvexGlPresenter* gl, const uint32_t* pixels, int width, int height,
                            const SorvexRect* rect, int window_height) {
  // An empty image returns before the texture is created or any GL state changes.
  if (!gl || !rect || width < 1 || height < 1 || !pixels) return;
  if (!gl->overlay_texture.name) glGenTextures(1, &gl->overlay_texture.name);
  upload(&gl->overlay_texture, pixels, width, height);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // The rectangle counts from the top of the window and GL from the bottom. In a 448-pixel window,
  // a rectangle at y 12 with height 16 starts at 448 - 12 - 16 = 420.
  draw_quad(gl, gl->quad2_vao, gl->overlay_texture.name, rect->x, window_height - rect->y - rect->height,
            rect->width, rect->height, true, false);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
  // Blending is switched off rather than restored, so the next frame is drawn opaque.
  glDisable(GL_BLEND);
}
