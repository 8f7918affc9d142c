// Shader preset reading (see glsl_preset.h).
#include "render/glsl_preset.h"

#include <epoxy/gl.h>
#include <limits.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/host_paths.h"
#include "base/util.h"
#include "platform/files.h"

// Turns a requested path into a filled GlslShader record without calling GL. GlslShader_Parse
// resolves the path, makes one pass from a .glsl file or feeds a preset's lines through
// parse_preset and apply_key, and then read_passes loads the pass texts. Preset keys are applied
// before the shader text is read, because parameter lines in that text must not replace values the
// preset has set. The records own their strings as malloc'd copies, and a failed parse releases
// them through GlslShader_FreeRecords.
static char* dup_text(const char* s) {
  const size_t n = strlen(s);
  char* c = static_cast<char*>(malloc(n + 1));
  if (c) memcpy(c, s, n + 1);
  return c;
}

// The old text is freed first, so a repeated key replaces the earlier value; s must therefore not
// point into the old text.
static void set_text(char** slot, const char* s) {
  free(*slot);
  *slot = dup_text(s);
}

char* GlslShader_ResolvePath(const char* path) {
  if (strncmp(path, "assets/shaders/", 15) == 0) {
    char beside[PATH_MAX];
    if (sneshalcyn_exe_dir_path(path, beside, sizeof beside)) {
      // The open just tests for the file: the handle is closed at once and the path is returned
      // for a later open. If it fails, the path is used as given.
      if (FILE* f = platform_file_open_regular_note(beside, "shader")) {
        fclose(f);
        return dup_text(beside);
      }
    }
  }
  return dup_text(path);
}

static uint32_t parse_wrap(const char* v) {
  if (StringEqualsNoCase(v, "repeat")) return GL_REPEAT;
  if (StringEqualsNoCase(v, "clamp_to_edge")) return GL_CLAMP_TO_EDGE;
  // GL_CLAMP does not exist in a core context: "clamp" clamps to the edge.
  if (StringEqualsNoCase(v, "clamp")) return GL_CLAMP_TO_EDGE;
  // Unknown text ends here too, which matches the default set by init_pass.
  return GL_CLAMP_TO_BORDER;
}

static uint8_t parse_scale_type(const char* v) {
  if (StringEqualsNoCase(v, "source")) return kGlslScaleSource;
  if (StringEqualsNoCase(v, "viewport")) return kGlslScaleViewport;
  if (StringEqualsNoCase(v, "absolute")) return kGlslScaleAbsolute;
  // Unknown text counts as unset, which scaled() treats as the viewport size in the last pass and
  // as a source scale elsewhere.
  return kGlslScaleUnset;
}

static bool parse_bool(const char* v) { return ParseBool(v, nullptr); }

// Records come zeroed from calloc, so this sets just the defaults that are not zero.
static void init_pass(GlslPass* p) {
  p->scale_x = p->scale_y = 1.0f;
  p->wrap = GL_CLAMP_TO_BORDER;
}

static GlslParameter* find_parameter(GlslShader* s, const char* name) {
  for (int i = 0; i < s->parameter_count; i++)
    if (strcmp(s->parameters[i].name, name) == 0) return &s->parameters[i];
  return nullptr;
}

// A known name returns its existing record, so a preset's list and a shader's parameter line share
// one entry. Growth may move the array: a returned pointer holds only until the next add.
static GlslParameter* add_parameter(GlslShader* s, const char* name) {
  if (GlslParameter* p = find_parameter(s, name)) return p;
  if (s->parameter_count == s->parameter_capacity) {
    const int cap = s->parameter_capacity ? s->parameter_capacity * 2 : 8;
    auto* grown = static_cast<GlslParameter*>(realloc(s->parameters, sizeof(GlslParameter) * cap));
    if (!grown) return nullptr;
    s->parameters = grown;
    s->parameter_capacity = cap;
  }
  GlslParameter* p = &s->parameters[s->parameter_count];
  *p = GlslParameter{};
  p->name = dup_text(name);
  if (!p->name) return nullptr;
  // -1 is GL's answer for a uniform that does not exist, so an unfilled location is skipped when
  // rendering.
  for (int32_t& loc : p->location) loc = -1;
  // Counted last, so a failed name copy leaves the unfinished record outside the list.
  s->parameter_count++;
  return p;
}

// A key of the form name + pass index: the pass (1-based) or 0.
static int pass_key(const GlslShader* s, const char* key, const char* name) {
  const size_t n = strlen(name);
  if (strncmp(key, name, n) != 0) return 0;
  const char* d = key + n;
  // A digit must follow the name directly, so "scale_type0" cannot pass for "scale" with an index.
  // This also makes the order of tests in apply_pass_key free.
  if (*d < '0' || *d > '9') return 0;
  int index = 0;
  for (; *d >= '0' && *d <= '9'; d++) {
    index = index * 10 + (*d - '0');
    // Tested inside the loop so that a long run of digits cannot overflow index.
    if (index > kGlslMaxPasses) return 0;
  }
  if (*d || index >= s->pass_count) return 0;
  // Entry 0 of passes is the input frame, so "shader0" yields 1 and 0 stays free to mean no match.
  return index + 1;
}

static bool apply_pass_key(GlslShader* s, const char* key, const char* value) {
  int i;
  if ((i = pass_key(s, key, "shader"))) {
    set_text(&s->passes[i].path, value);
  } else if ((i = pass_key(s, key, "filter_linear"))) {
    s->passes[i].filter = parse_bool(value) ? GL_LINEAR : GL_NEAREST;
  } else if ((i = pass_key(s, key, "scale_type_x"))) {
    s->passes[i].scale_type_x = parse_scale_type(value);
  } else if ((i = pass_key(s, key, "scale_type_y"))) {
    s->passes[i].scale_type_y = parse_scale_type(value);
  } else if ((i = pass_key(s, key, "scale_type"))) {
    s->passes[i].scale_type_x = s->passes[i].scale_type_y = parse_scale_type(value);
  } else if ((i = pass_key(s, key, "scale_x"))) {
    s->passes[i].scale_x = strtof(value, nullptr);
  } else if ((i = pass_key(s, key, "scale_y"))) {
    s->passes[i].scale_y = strtof(value, nullptr);
  } else if ((i = pass_key(s, key, "scale"))) {
    s->passes[i].scale_x = s->passes[i].scale_y = strtof(value, nullptr);
  } else if ((i = pass_key(s, key, "wrap_mode"))) {
    s->passes[i].wrap = parse_wrap(value);
  } else if ((i = pass_key(s, key, "mipmap_input"))) {
    s->passes[i].mipmap_input = parse_bool(value);
  } else if ((i = pass_key(s, key, "frame_count_mod"))) {
    s->passes[i].frame_count_mod = static_cast<uint32_t>(strtoul(value, nullptr, 10));
  } else if ((i = pass_key(s, key, "float_framebuffer"))) {
    s->passes[i].float_framebuffer = parse_bool(value);
  } else if ((i = pass_key(s, key, "srgb_framebuffer"))) {
    s->passes[i].srgb_framebuffer = parse_bool(value);
  } else if (pass_key(s, key, "alias")) {
  } else {
    return false;
  }
  // Alias keys also arrive here: they are accepted without being stored, so no unknown-key message
  // is printed.
  return true;
}

// Calls each(name) for the ';'-separated names of a list value.
template <typename Each>
static void each_name(char* value, Each each) {
  char* cursor = value;
  while (cursor) {
    char* name = NextDelim(&cursor, ';');
    if (name && *name) each(name);
  }
}

static bool apply_texture_key(GlslShader* s, const char* key, const char* value) {
  for (int i = 0; i < s->texture_count; i++) {
    GlslLookupTexture& t = s->textures[i];
    const size_t n = strlen(t.name);
    if (strncmp(key, t.name, n) != 0) continue;
    // A name may be the beginning of another. With textures "LUT" and "LUT2", the key
    // "LUT2_linear" first meets "LUT", leaves "2_linear", matches no suffix and goes on to "LUT2".
    const char* rest = key + n;
    if (!*rest) set_text(&t.path, value);
    else if (strcmp(rest, "_wrap_mode") == 0) t.wrap = parse_wrap(value);
    else if (strcmp(rest, "_mipmap") == 0) t.mipmap = parse_bool(value);
    else if (strcmp(rest, "_linear") == 0) t.filter = parse_bool(value) ? GL_LINEAR : GL_NEAREST;
    else continue;
    return true;
  }
  return false;
}

static void apply_key(GlslShader* s, const char* path, int line, const char* key, char* value) {
  // Texture and parameter keys are matched against names already listed, so in a preset the
  // "textures" and "parameters" lines must precede the keys that use those names.
  if (apply_pass_key(s, key, value)) return;
  if (strcmp(key, "textures") == 0 && s->texture_count == 0) {
    each_name(value, [s](const char* name) {
      // Names beyond the tenth are dropped, as the array is fixed.
      if (s->texture_count >= kGlslMaxTextures) return;
      GlslLookupTexture& t = s->textures[s->texture_count++];
      t = GlslLookupTexture{};
      t.name = dup_text(name);
      t.filter = GL_LINEAR;
      t.wrap = GL_CLAMP_TO_BORDER;
    });
    return;
  }
  if (strcmp(key, "parameters") == 0) {
    each_name(value, [s](const char* name) { add_parameter(s, name); });
    return;
  }
  if (apply_texture_key(s, key, value)) return;
  if (GlslParameter* p = find_parameter(s, key)) {
    p->value = strtof(value, nullptr);
    p->set_by_preset = true;
    return;
  }
  fprintf(stderr, "%s:%d: Unknown key '%s'\n", path, line, key);
}

// The preset's lines; false without a valid "shaders" line.
static bool parse_preset(GlslShader* s, const char* path, char* text) {
  char* cursor = text;
  int line_no = 0;
  while (cursor) {
    char* line = NextLineStripComments(&cursor);
    line_no++;
    if (!line || !*line) continue;
    char* value = SplitKeyValue(line);
    if (!value) {
      fprintf(stderr, "%s:%d: Expecting key=value\n", path, line_no);
      continue;
    }
    // A quoted value ends at its closing quote, and whatever follows on the line is ignored.
    if (*value == '"') {
      value++;
      if (char* q = strchr(value, '"')) *q = 0;
    }
    // The pass count has to be known first, because pass_key checks indexes against it and
    // init_pass must set defaults before keys change them.
    if (s->pass_count == 0) {
      if (strcmp(line, "shaders") != 0) {
        fprintf(stderr, "%s:%d: Expecting 'shaders'\n", path, line_no);
        return false;
      }
      char* end = nullptr;
      const long n = strtol(value, &end, 10);
      if (end == value || n < 1 || n > kGlslMaxPasses) return false;
      s->pass_count = static_cast<int>(n);
      for (int i = 1; i <= s->pass_count; i++) init_pass(&s->passes[i]);
      continue;
    }
    apply_key(s, path, line_no, line, value);
  }
  // Fails a text that held nothing but blank lines and comments.
  return s->pass_count > 0;
}

// "#pragma parameter NAME "description" initial minimum maximum [step]"
static void pragma_parameter(GlslShader* s, char* rest) {
  char* cursor = rest;
  const char* name = NextPossiblyQuotedString(&cursor);
  if (!name || !*name) return;
  NextPossiblyQuotedString(&cursor);  // description
  float v[3] = {};
  for (float& x : v) {
    // strtof leaves end at the cursor when it finds no number and returns 0, so missing trailing
    // values become 0. A step value is not read.
    char* end = nullptr;
    x = cursor ? strtof(cursor, &end) : 0.0f;
    if (cursor && end) cursor = end;
  }
  GlslParameter* p = add_parameter(s, name);
  if (!p) return;
  // With a preset value of 0.8 and a line giving 0.5 0.0 1.0, the value stays 0.8 and just the
  // range is taken over.
  if (!p->set_by_preset) p->value = v[0];
  p->minimum = v[1];
  p->maximum = v[2];
}

static void append(char** text, size_t* length, const char* line, size_t n) {
  // The two extra bytes are for the line feed and the terminator. The length counts just the line
  // feed, so the next line overwrites the terminator.
  char* grown = static_cast<char*>(realloc(*text, *length + n + 2));
  if (!grown) return;
  memcpy(grown + *length, line, n);
  grown[*length + n] = '\n';
  *length += n + 1;
  grown[*length] = 0;
  *text = grown;
}

namespace {
struct IncludeStack {
  char* files[kGlslMaxIncludeDepth];  // canonical paths of the files being read
  int depth;
};
}  // namespace

// Appends to one shared text while recursing, so included lines land exactly where their #include
// stood. A failed include fails the files above it as well.
static bool read_file(GlslShader* s, const char* path, char** text, size_t* length, IncludeStack* stack) {
  char canonical[PATH_MAX];
  // Comparing canonical paths catches a cycle even when the same file is reached by another
  // spelling or a symbolic link.
  const char* key = realpath(path, canonical) ? canonical : path;
  // A file that includes itself (directly or through others) would never end.
  bool refused = stack->depth >= kGlslMaxIncludeDepth;
  for (int i = 0; i < stack->depth && !refused; i++) refused = strcmp(stack->files[i], key) == 0;
  uint8_t* data = refused ? nullptr : ReadWholeFile(path, nullptr);
  if (!data) {
    fprintf(stderr, "Unable to read file '%s'\n", path);
    return false;
  }
  stack->files[stack->depth++] = dup_text(key);
  bool ok = true;
  char* cursor = reinterpret_cast<char*>(data);
  while (cursor && ok) {
    char* line = NextDelim(&cursor, '\n');
    if (!line || (!cursor && !*line)) break;  // nothing after the last line feed
    while (*line == ' ' || *line == '\t') line++;
    if (strncmp(line, "#include", 8) == 0) {
      char* name = line + 8;
      while (*name == ' ' || *name == '\t') name++;
      if (*name == '"') {
        name++;
        if (char* q = strchr(name, '"')) *q = 0;
      } else {
        size_t n = strlen(name);
        while (n && (name[n - 1] == ' ' || name[n - 1] == '\t' || name[n - 1] == '\r')) name[--n] = 0;
      }
      // The path passed is that of the file being read, not the preset's, so a nested include is
      // resolved against its own includer.
      char* inc = ReplaceFilenameWithNewPath(path, name);
      ok = inc && read_file(s, inc, text, length, stack);
      free(inc);
    } else if (strncmp(line, "#pragma parameter", 17) == 0) {
      // Parameter lines become records and are left out of the shader text.
      pragma_parameter(s, line + 17);
    } else {
      append(text, length, line, strlen(line));
    }
  }
  // An entry lives just while its file is being read, so a file may be included twice in a row but
  // not from within itself.
  free(stack->files[--stack->depth]);
  free(data);
  return ok;
}

bool GlslShader_ReadShaderFile(GlslShader* shader, const char* path, char** text) {
  IncludeStack stack{};
  // A null *text starts at length 0, and the first realloc then acts as malloc.
  size_t length = *text ? strlen(*text) : 0;
  return read_file(shader, path, text, &length, &stack);
}

void GlslPass_SourceParts(const char* text, bool vertex, const char* parts[3], int lengths[3]) {
  const char* rest = text;
  // GLSL wants #version ahead of other code, so the defines have to go between that line and the
  // rest. "#version 130" with its line feed gives a first part of 13 bytes.
  if (strncmp(text, "#version", 8) == 0) {
    const char* nl = strchr(text, '\n');
    rest = nl ? nl + 1 : text + strlen(text);
    parts[0] = text;
    // The first part is not terminated where it ends, so the compile call needs these lengths, and
    // text must outlive that call.
    lengths[0] = static_cast<int>(rest - text);
  } else {
    parts[0] = "#version 330\n";
    lengths[0] = static_cast<int>(strlen(parts[0]));
  }
  parts[1] = vertex ? "#define VERTEX\n#define PARAMETER_UNIFORM\n" : "#define FRAGMENT\n#define PARAMETER_UNIFORM\n";
  lengths[1] = static_cast<int>(strlen(parts[1]));
  parts[2] = rest;
  lengths[2] = static_cast<int>(strlen(rest));
}

// Works on half-filled records: unset pointers are null from calloc, and free(null) does nothing.
void GlslShader_FreeRecords(GlslShader* s) {
  if (!s) return;
  for (GlslPass& p : s->passes) {
    free(p.path);
    free(p.source);
  }
  for (int i = 0; i < s->parameter_count; i++) free(s->parameters[i].name);
  free(s->parameters);
  for (int i = 0; i < s->texture_count; i++) {
    free(s->textures[i].name);
    free(s->textures[i].path);
  }
  free(s);
}

static size_t length_of(const char* s) { return strlen(s); }

static bool read_passes(GlslShader* s, const char* preset_path, bool single) {
  for (int i = 1; i <= s->pass_count; i++) {
    GlslPass& p = s->passes[i];
    // Happens when the count promises more than the keys deliver, such as shaders = 3 without
    // "shader2".
    if (!p.path) {
      fprintf(stderr, "shader%d attribute missing\n", i - 1);
      return false;
    }
    // A single file's path is already resolved, whereas a preset's pass paths are taken relative
    // to the preset.
    char* file = single ? dup_text(p.path) : ReplaceFilenameWithNewPath(preset_path, p.path);
    const bool read = file && GlslShader_ReadShaderFile(s, file, &p.source);
    // A file can be read and still leave no source, for example when it holds nothing but
    // parameter lines.
    if (read && (!p.source || length_of(p.source) == 0))
      fprintf(stderr, "Couldn't read shader in file '%s'\n", file);
    const bool ok = read && p.source && length_of(p.source) > 0;
    free(file);
    if (!ok) return false;
  }
  return true;
}

GlslShader* GlslShader_Parse(const char* requested) {
  if (!requested) return nullptr;
  char* path = GlslShader_ResolvePath(requested);
  auto* s = static_cast<GlslShader*>(calloc(1, sizeof(GlslShader)));
  if (!path || !s) {
    free(path);
    free(s);
    return nullptr;
  }
  const size_t n = strlen(path);
  // The comparison is case-sensitive; any other ending is read as a preset.
  const bool single = n >= 5 && strcmp(path + n - 5, ".glsl") == 0;
  bool ok;
  if (single) {
    s->pass_count = 1;
    init_pass(&s->passes[1]);
    s->passes[1].path = dup_text(path);
    ok = true;
  } else {
    char* text = reinterpret_cast<char*>(ReadWholeFile(path, nullptr));
    ok = text && parse_preset(s, path, text);
    free(text);
    if (!ok) fprintf(stderr, "Unable to read file '%s'\n", path);
  }
  ok = ok && read_passes(s, path, single);
  free(path);
  if (!ok) {
    GlslShader_FreeRecords(s);
    return nullptr;
  }
  return s;
}
