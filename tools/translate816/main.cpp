// translate816: the ahead-of-time 65816 translator. Reads a cartridge image
// and a routine manifest, decodes every listed routine variant into blocks,
// checks the code against the manifest and writes the module's C++ files.
//
//   translate816 --rom IMAGE --manifest FILE --out DIR --banks BB[,BB...]
//                [--map lorom|hirom] [--suffix TEXT]
//
// Exit status 0 on success, 1 when the image, the manifest or the code is
// refused (one line on stderr naming the cause and address), 2 on a bad
// command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "tools/translate816/emit.h"
#include "tools/translate816/image.h"
#include "tools/translate816/verify.h"

namespace {

const char kUsage[] =
    "usage: translate816 --rom IMAGE --manifest FILE --out DIR --banks BB[,BB...] [--map lorom|hirom] "
    "[--suffix TEXT]\n";

int usage(const char* why) {
  fprintf(stderr, "translate816: %s\n%s", why, kUsage);
  return 2;
}

int refuse(const std::string& why) {
  fprintf(stderr, "translate816: %s\n", why.c_str());
  return 1;
}

bool parse_banks(const char* text, std::vector<uint8_t>* out) {
  const char* p = text;
  while (*p) {
    char* end = nullptr;
    const unsigned long v = strtoul(p, &end, 16);
    if (end == p || v > 0xFF || (*end && *end != ',')) return false;
    out->push_back((uint8_t)v);
    p = *end ? end + 1 : end;
  }
  return !out->empty();
}

// Decodes the manifest's routines, each callee's variant before the code
// after its call (that code runs at the callee's exit widths). The first
// routine that cannot be translated, or that contradicts the manifest,
// refuses the module; the build then runs it all in the interpreter.
struct Decoder {
  const Image& image;
  const Manifest& manifest;
  enum State : uint8_t { NONE, BUSY, DONE };
  struct Slot {
    State state = NONE;
    RoutineCode code;
  };
  std::map<uint32_t, Slot> slots;  // by pc << 2 | variant (handlers: variant 0)
  std::string error;               // the first refusal
  BlocksCallees callees;

  Decoder(const Image& i, const Manifest& m) : image(i), manifest(m) {
    callees.has_variant = [this](uint32_t target, Widths w) {
      const ManifestRoutine* r = manifest_find(manifest, target);
      return r && r->role != ROLE_NMI && r->role != ROLE_IRQ && (r->variants & (1u << (w.m << 1 | w.x)));
    };
    callees.exit_widths = [this](uint32_t target, Widths w) {
      const Slot* s = variant(target, w.m << 1 | w.x);
      return s ? s->code.exit : Widths{-1, -1};
    };
    callees.is_routine = [this](uint32_t pc) {
      return manifest_find(manifest, pc) || manifest_find(manifest, pc ^ 0x800000);
    };
  }

  // The decoded variant, or null while it is being decoded (a call cycle:
  // nothing is proven about it) or when it failed.
  const Slot* variant(uint32_t pc, int v) {
    const ManifestRoutine* r = manifest_find(manifest, pc);
    if (!r || !(r->variants & (1u << v)) || !error.empty()) return nullptr;
    const bool handler = r->role == ROLE_NMI || r->role == ROLE_IRQ;
    Slot& slot = slots[pc << 2 | (handler ? 0 : v)];
    if (slot.state != NONE) return slot.state == DONE ? &slot : nullptr;
    slot.state = BUSY;
    const Widths entry = handler ? Widths{-1, -1} : Widths{(int8_t)(v >> 1), (int8_t)(v & 1)};
    std::string why;
    if (!blocks_find(image, pc, entry, callees, &slot.code, &why)) {
      if (error.empty())
        error = handler ? why : why + emit_fmt(" (routine $%02X:%04X, variant %s)", pc >> 16, pc & 0xFFFF,
                                               manifest_variant_name(v));
      return nullptr;
    }
    slot.state = DONE;
    return &slot;
  }

  bool decode_all(std::vector<TranslatedRoutine>* out) {
    for (const ManifestRoutine& r : manifest.routines) {
      if (r.role == ROLE_ROW) continue;
      TranslatedRoutine t{};
      t.entry = &r;
      const bool handler = r.role == ROLE_NMI || r.role == ROLE_IRQ;
      for (int v = 0; v < 4; v++) {
        if (!(r.variants & (1u << v))) continue;
        const Slot* s = variant(r.pc, v);
        if (!s) return false;
        t.code[handler ? 0 : v] = s->code;
      }
      if (!verify_routine(manifest, t, &error)) return false;
      out->push_back(std::move(t));
    }
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char *rom = nullptr, *manifest_path = nullptr, *out = nullptr, *banks = nullptr, *map = "lorom";
  std::string suffix = "_v2";
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (i + 1 >= argc) return usage((std::string("missing value after ") + a).c_str());
    const char* v = argv[++i];
    if (!strcmp(a, "--rom")) rom = v;
    else if (!strcmp(a, "--manifest")) manifest_path = v;
    else if (!strcmp(a, "--out")) out = v;
    else if (!strcmp(a, "--banks")) banks = v;
    else if (!strcmp(a, "--map")) map = v;
    else if (!strcmp(a, "--suffix")) suffix = v;
    else return usage((std::string("unknown option ") + a).c_str());
  }
  if (!rom || !manifest_path || !out || !banks) return usage("--rom, --manifest, --out and --banks are required");
  EmitOptions options;
  options.out_dir = out;
  options.suffix = suffix;
  if (!parse_banks(banks, &options.banks)) return usage("--banks takes hexadecimal banks separated by commas");
  if (strcmp(map, "lorom") && strcmp(map, "hirom")) return usage("--map is lorom or hirom");

  std::string error;
  Image image;
  if (!image_load(rom, strcmp(map, "hirom") ? MAP_LOROM : MAP_HIROM, &image, &error)) return refuse(error);
  Manifest manifest;
  if (!manifest_read(manifest_path, &manifest, &error)) return refuse(error);

  for (const ManifestRoutine& r : manifest.routines) {
    if (r.role == ROLE_ROW) continue;
    bool listed = false;
    for (uint8_t b : options.banks) listed |= b == (r.pc >> 16);
    if (!listed)
      return refuse(emit_fmt("routine $%02X:%04X lies in bank $%02X, which --banks does not list", r.pc >> 16,
                             r.pc & 0xFFFF, r.pc >> 16));
  }
  if (!verify_module(manifest, &error)) return refuse(error);
  Decoder decoder(image, manifest);
  std::vector<TranslatedRoutine> routines;
  if (!decoder.decode_all(&routines)) return refuse(decoder.error);
  if (!emit_module(manifest, routines, options, &error)) return refuse(error);
  return 0;
}
