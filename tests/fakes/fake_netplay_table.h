// A programmable netplay callback table for the launcher's tests: it fills
// any subset of the 126 slots of HalcynLauncherCNetplayCallbacks, answers
// each call from its script (an integer per slot, a text per slot for the
// slots that return or fill a text) and records every call with its
// arguments. Slots that fill rows answer their integer and leave the row
// as the launcher passed it; a test that needs rows sets its own function
// in the slot and reaches the fake through `from(context)`.
#pragma once
#include <string>

#include "launcher/halcyn_launcher_netplay.h"
#include "tests/fakes/fake_call_log.h"

constexpr int kFakeNetplaySlots = 126;

struct FakeNetplayTable {
  HalcynLauncherCNetplayCallbacks table{};
  FakeCallLog log;
  int ints[kFakeNetplaySlots] = {};
  std::string texts[kFakeNetplaySlots];
  bool has_text[kFakeNetplaySlots] = {};

  // Fills every function slot, or none (then `fill` one by one).
  explicit FakeNetplayTable(bool fill_all = true);
  FakeNetplayTable(const FakeNetplayTable&) = delete;
  FakeNetplayTable& operator=(const FakeNetplayTable&) = delete;

  // By slot name as the table declares it; false for an unknown name.
  bool fill(const char* name);
  bool clear(const char* name);
  bool set_int(const char* name, int value);
  // The text a text slot returns, or copies into its (buffer, size) pair.
  bool set_text(const char* name, const char* text);

  static int slot_of(const char* name);  // -1 for an unknown name
  static const char* slot_name(int slot);
  static FakeNetplayTable* from(HalcynNetCtx context) { return static_cast<FakeNetplayTable*>(context); }
};
