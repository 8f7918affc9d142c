// The SNES gamepad spec: twelve store keys in the pad's position order,
// their default sources on a standard gamepad (SNES A on the east button),
// the seed comment of a new store file, and the translations from the
// launcher's button order and from older token names.
#include "launcher/binds/snes_pad_binds.h"

#include <strings.h>

#include <cstring>

#include "launcher/binds/pad_binds_forward.h"

namespace {

const char* const kSnesPadKeyName[12] = {"up", "down", "left", "right", "select", "start",
                                         "a",  "b",    "x",    "y",     "l",      "r"};
const char* const kSnesPadDefaults[12] = {"dpup", "dpdown", "dpleft", "dpright", "back",         "start",
                                          "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
constexpr char kSnesSeed[] =
    "; sneshalcyn input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";
constexpr int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

struct LegacyToken {
  const char* name;
  const char* token;
};
constexpr LegacyToken kLegacyToken[19] = {
    {"dpadup", "dpup"},    {"dpaddown", "dpdown"},    {"dpadleft", "dpleft"},  {"dpadright", "dpright"},
    {"a", "a"},            {"b", "b"},                {"x", "x"},              {"y", "y"},
    {"back", "back"},      {"start", "start"},        {"guide", "guide"},      {"l1", "leftshoulder"},
    {"lb", "leftshoulder"}, {"r1", "rightshoulder"},  {"rb", "rightshoulder"}, {"l2", "lefttrigger"},
    {"r2", "righttrigger"}, {"l3", "leftstick"},      {"r3", "rightstick"}};

}  // namespace

const PadBindSpec kSnesPadSpec = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0};

int hui_snes_pad_binds_index_from_ui(int index) { return index >= 0 && index < 12 ? kUiToStore[index] : -1; }

const char* hui_snes_pad_binds_legacy_token(const char* name) {
  if (!name) return nullptr;
  const size_t n = strlen(name);
  if (n < 1 || n > 23) return nullptr;
  for (const LegacyToken& t : kLegacyToken)
    if (strcasecmp(name, t.name) == 0) return t.token;
  return nullptr;
}

HUI_PAD_BINDS_FORWARDERS(snes, kSnesPadSpec)
