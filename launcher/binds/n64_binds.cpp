// The N64 "input.cfg" store: device x input x slot bindings read from
// "<dev>.<input>.<slot>=<field>" lines. A new file gets every slot's line
// (an unbound one "none", so an input the user unbound stays unbound after
// a restart instead of taking its default again); after that a change
// edits only the lines of the slots it changes. Also the
// N64 gamepad spec and its wrappers over the generic store.
#include "launcher/binds/n64_binds.h"

#include <SDL.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/binds/bind_files.h"
#include "launcher/binds/pad_binds_forward.h"
#include "base/ini_lines.h"

namespace {

// The row limit 17 in the launcher's N64 routes is this count minus one, so the two must change
// together.
constexpr int kInputs = 18;

struct Bind {
  // An index into kFields: 1 is a key, 2 a button, 3 and 4 the two directions of an axis, 5 to 7
  // the raw joystick forms, and 0 means unbound.
  int kind;
  int code;
};

// The position in this table is the input number used throughout. The two pad tables and both
// default tables follow the same order, so an input added or moved in one must be added or moved
// in all.
const char* const kN64InputKey[kInputs] = {"A",     "B",      "Z",       "START",      "DPAD_UP",   "DPAD_DOWN",
                                           "DPAD_LEFT", "DPAD_RIGHT", "L", "R",         "C_UP",      "C_DOWN",
                                           "C_LEFT",  "C_RIGHT", "STICK_UP", "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
// The same inputs as the pad profiles in the generic store spell them, in lower case.
const char* const kN64PadKeyName[kInputs] = {"a",     "b",      "z",       "start",      "dpad_up",   "dpad_down",
                                             "dpad_left", "dpad_right", "l", "r",         "c_up",      "c_down",
                                             "c_left",  "c_right", "stick_up", "stick_down", "stick_left", "stick_right"};
const char* const kN64PadDefaults[kInputs] = {"a",       "b",       "lefttrigger+", "start",   "dpup",   "dpdown",
                                              "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                              "rightx-", "rightx+", "lefty-",       "lefty+",  "leftx-", "leftx+"};
constexpr Bind kNone = {0, -1};
// [input][slot]
constexpr Bind kN64DefaultsKb[kInputs][2] = {
    {{1, 27}, kNone},  {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone}, {{1, 81}, kNone},
    {{1, 80}, kNone},  {{1, 79}, kNone}, {{1, 20}, kNone},    {{1, 8}, kNone},    {{1, 12}, kNone}, {{1, 14}, kNone},
    {{1, 13}, kNone},  {{1, 15}, kNone}, {{1, 26}, kNone},    {{1, 22}, kNone},   {{1, 4}, kNone},  {{1, 7}, kNone}};
// Pairs of kind and code: {4, 3} at C_UP is the minus side of axis 3, written as
// "pad.C_UP.0=axis-:3". Z is the one input here with a second default.
constexpr Bind kN64DefaultsPad[kInputs][2] = {
    {{2, 0}, kNone},  {{2, 1}, kNone},  {{3, 4}, {3, 5}}, {{2, 6}, kNone}, {{2, 11}, kNone}, {{2, 12}, kNone},
    {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone},  {{2, 10}, kNone}, {{4, 3}, kNone}, {{3, 3}, kNone},
    {{4, 2}, kNone},  {{3, 2}, kNone},  {{4, 1}, kNone},  {{3, 1}, kNone},  {{4, 0}, kNone}, {{3, 0}, kNone}};
// Indexed by Bind::kind. Entry 0 is null because an unbound slot is written as "none", so searches
// must start at 1.
const char* const kFields[8] = {nullptr, "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// Each line starts with '#', which the reader skips, so the header can be written back with every
// whole-file write.
constexpr char kHeader[] =
    "# CorvantisHalcyn input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
constexpr char kSeed[] =
    "; n64tarn input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n\n";

// The bindings in force, as [device][input][slot], with device 0 the keyboard and 1 the pad.
// Setters change this table first and then bring the file in line with it.
Bind s_binds[2][kInputs][2];
// One flag for the one table: after the first load, a different path passed to a getter or setter
// does not cause a new read. Only hui_n64_binds_init reloads.
bool s_loaded = false;

const char* cfg(const char* path) { return path && path[0] ? path : "input.cfg"; }

void set_device_defaults(int device) {
  memcpy(s_binds[device], device ? kN64DefaultsPad : kN64DefaultsKb, sizeof s_binds[device]);
}

using Binds = Bind[2][kInputs][2];

// Builds a line without its newline: device 1, input 2, slot 1 with {3, 5} gives
// "pad.Z.1=axis+:5". A kind outside 1..7 is written as "none".
std::string line_of(int d, int i, int s, const Bind& b) {
  char line[96];
  const int n = snprintf(line, sizeof line, "%s.%s.%d=", d ? "pad" : "kb", kN64InputKey[i], s);
  if (b.kind >= 1 && b.kind <= 7) snprintf(line + n, sizeof line - n, "%s:%d", kFields[b.kind], b.code);
  else snprintf(line + n, sizeof line - n, "none");
  return line;
}

std::string whole_text() {
  std::string text = kHeader;
  for (int d = 0; d < 2; d++)
    for (int i = 0; i < kInputs; i++)
      for (int s = 0; s < 2; s++) text += line_of(d, i, s, s_binds[d][i][s]) + "\n";
  return text;
}

// Declared early because write_file checks its own result with the reader defined further down.
void read_text(const std::string& text, Binds binds);
// Two unbound slots are equal whatever their codes, since "none" carries no code and always reads
// back as -1.
bool same(const Binds a, const Binds b) {
  for (int d = 0; d < 2; d++)
    for (int i = 0; i < kInputs; i++)
      for (int s = 0; s < 2; s++)
        if (a[d][i][s].kind != b[d][i][s].kind || (a[d][i][s].kind && a[d][i][s].code != b[d][i][s].code)) return false;
  return true;
}

// Writes the bindings: a missing file whole, else only the lines of the
// slots whose binding differs from what the file gives (the last line of
// such a slot, the one the reader takes). An edit that would not read back
// as the bindings (a slot-0 line added after its slot 1, which it clears)
// writes the file whole instead.
void write_file(const char* path) {
  path = cfg(path);
  std::string before;
  bool missing = false;
  // If the file cannot be read, nothing is written, so its contents are not replaced blindly. The
  // change stays in s_binds for this run.
  if (!bindfile_edit_read(path, &before, &missing)) return;
  std::string text = missing ? whole_text() : before;
  if (!missing) {
    Binds held, after;
    // The reader starts from the defaults, so a slot with no line counts as holding its default.
    // Such a slot gets a line only when the wanted binding differs from that.
    read_text(before, held);
    for (int d = 0; d < 2; d++)
      for (int i = 0; i < kInputs; i++)
        for (int s = 0; s < 2; s++) {
          const Bind& want = s_binds[d][i][s];
          if (held[d][i][s].kind == want.kind && (!want.kind || held[d][i][s].code == want.code)) continue;
          const std::string line = line_of(d, i, s, want);
          size_t n = 0;
          // The prefix includes the '=', as in "pad.Z.1=", so it names exactly one slot. Each edit
          // works on the result of the one before.
          char* out = ini_text_set_prefixed_line(text.data(), text.size(), line.substr(0, line.find('=') + 1).c_str(),
                                                 line.c_str(), &n);
          // A failed edit drops the whole write, so the file never gets only some of the changed
          // slots.
          if (!out) return;
          text.assign(out, n);
          // The returned buffer is a separate allocation owned by this code; it is freed once its
          // text has been copied.
          free(out);
        }
    // Lines depend on their order, so the edited text is read once more and compared with s_binds
    // before it is written.
    read_text(text, after);
    if (!same(after, s_binds)) text = whole_text();
  }
  bindfile_edit_write(path, before, text);
}

// Applies one "<dev>.<input>.<slot>=<field>" line to the table. A malformed line returns before
// the assignment at the end, so the slot keeps what it had.
void parse_line(const std::string& line, Binds binds) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  const std::string left = line.substr(0, eq), right = line.substr(eq + 1);
  // The first and last dots split the left side: "pad.C_UP.0" gives "pad", "C_UP" and "0". If they
  // are the same dot, a part is missing.
  const size_t first = left.find('.'), last = left.rfind('.');
  if (first == std::string::npos || first == last) return;
  const std::string dev = left.substr(0, first), input = left.substr(first + 1, last - first - 1);
  const std::string slot_text = left.substr(last + 1);
  const int d = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
  int i = -1;
  for (int k = 0; k < kInputs; k++)
    if (input == kN64InputKey[k]) i = k;
  if (d < 0 || i < 0 || (slot_text != "0" && slot_text != "1")) return;
  const int slot = slot_text[0] - '0';
  Bind b = kNone;
  if (right != "none") {
    const size_t colon = right.find(':');
    if (colon == std::string::npos || colon + 1 >= right.size()) return;
    const std::string field = right.substr(0, colon);
    // Marks the field as unknown until a name matches; 0 would be mistaken for an unbound slot.
    b.kind = -1;
    for (int k = 1; k < 8; k++)
      if (field == kFields[k]) b.kind = k;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number. The INT range is tested as well, because long can be wider than int.
    errno = 0;
    const long code = strtol(right.c_str() + colon + 1, &end, 10);
    if (b.kind < 0 || end == right.c_str() + colon + 1 || errno == ERANGE || code < INT_MIN || code > INT_MAX) return;
    b.code = (int)code;
  }
  binds[d][i][slot] = b;
  // A slot-0 line replaces the whole input: "kb.Z.0=key:6" alone also drops the default second key
  // of Z. A second binding therefore needs its slot-1 line after the slot-0 line.
  if (slot == 0) binds[d][i][1] = kNone;
}

// What the reader makes of a text: the defaults, then its lines in order.
void read_text(const std::string& text, Binds binds) {
  memcpy(binds[0], kN64DefaultsKb, sizeof binds[0]);
  memcpy(binds[1], kN64DefaultsPad, sizeof binds[1]);
  // An empty text means plain defaults, and opening a zero-length buffer with fmemopen can fail.
  if (text.empty()) return;
  // The cast is needed for fmemopen's signature; the stream is opened for reading, so the string
  // is not modified.
  FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  if (!f) return;
  char line[kIniLineMax];
  // Uses the same line reader and length limit as load, so the check in write_file sees the text
  // as the next start will.
  while (bindfile_next_line(f, line, kIniLineMax - 1))
    if (line[0] && line[0] != '#') parse_line(line, binds);
  fclose(f);
}

void load(const char* path) {
  // Set even when the file is missing: the defaults then count as loaded, and later calls do not
  // try to open it again. Loading never creates the file; the first change does.
  s_loaded = true;
  set_device_defaults(0);
  set_device_defaults(1);
  FILE* f = bindfile_open(cfg(path), nullptr);
  if (!f) return;
  char line[kIniLineMax];
  while (bindfile_next_line(f, line, kIniLineMax - 1))
    if (line[0] && line[0] != '#') parse_line(line, s_binds);
  fclose(f);
}

// Guards every index into s_binds, so the public functions can take arguments straight from their
// callers.
bool ok(int device, int input, int slot) {
  return device >= 0 && device < 2 && input >= 0 && input < kInputs && slot >= 0 && slot < 2;
}

}  // namespace

const PadBindSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, kInputs, 4, 15, 0, kSeed, nullptr, 4};

void hui_n64_binds_init(const char* path) { load(path); }

void hui_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* code) {
  // The outputs are set to unbound first, so an invalid device, input or slot still gives the
  // caller defined values.
  if (kind) *kind = 0;
  if (code) *code = -1;
  if (!ok(device, input, slot)) return;
  if (!s_loaded) load(path);
  if (kind) *kind = s_binds[device][input][slot].kind;
  if (code) *code = s_binds[device][input][slot].code;
}

// Changes just the given slot. Unlike a slot-0 line in the file, setting slot 0 here leaves slot 1
// as it was.
void hui_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code) {
  if (!ok(device, input, slot)) return;
  if (!s_loaded) load(path);
  s_binds[device][input][slot] = Bind{kind, code};
  write_file(path);
}

void hui_n64_binds_reset_device(const char* path, int device) {
  if (device < 0 || device >= 2) return;
  // Loading first matters even though one device is about to be overwritten: the other device's
  // bindings must be in the table before the file is written.
  if (!s_loaded) load(path);
  set_device_defaults(device);
  write_file(path);
}

// Takes the kinds of kFields. Kind 4 with code 3 gives "R-Stick Up", while kind 3 with code 3
// gives "R-Stick Down".
void hui_n64_binds_label(int kind, int code, char* out, size_t size) {
  if (!out || !size) return;
  static const char* const kButtons[15] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",      "Start", "L3",
                                           "R3", "LB", "RB",       "D-Pad Up",   "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  static const char* const kAxisPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
  static const char* const kAxisMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  // Keeps the code within the six-entry axis tables; other axis numbers get the general "Axis+" or
  // "Axis-".
  const bool axis = code >= 0 && code < 6;
  switch (kind) {
    case 1: {
      // Code 0 and codes past SDL's table are not looked up. They, and scancodes SDL has no name
      // for, are shown by number, such as "Key 0".
      const char* n = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName((SDL_Scancode)code) : "";
      if (n && n[0]) snprintf(out, size, "%s", n);
      else snprintf(out, size, "Key %d", code);
      return;
    }
    case 2: snprintf(out, size, "%s", code >= 0 && code < 15 ? kButtons[code] : "Button"); return;
    case 3: snprintf(out, size, "%s", axis ? kAxisPlus[code] : "Axis+"); return;
    case 4: snprintf(out, size, "%s", axis ? kAxisMinus[code] : "Axis-"); return;
    case 5: snprintf(out, size, "Btn %d", code); return;
    case 6: snprintf(out, size, "Axis %d+", code); return;
    case 7: snprintf(out, size, "Axis %d-", code); return;
    default: snprintf(out, size, "\xE2\x80\x94"); return;
  }
}

void hui_n64_pad_binds_path(const char* cfg_path, char* out, size_t size) {
  // cfg puts in the default name first, so an empty path still gives an "input.ini" beside
  // "input.cfg".
  hui_pad_binds_sibling_path(cfg(cfg_path), "input.ini", out, size);
}

void hui_n64_pad_binds_source(const char* ini_path, const char* guid, int input, char* out, size_t size) {
  hui_pad_binds_label(&kN64PadSpec, ini_path, guid, input, out, size);
}

// Supplies the remaining hui_n64_pad_binds_ functions, each bound to kN64PadSpec, so they need no
// spec argument.
HUI_PAD_BINDS_FORWARDERS(n64, kN64PadSpec)
