// The translator's C++ emitter: routine bodies instruction by instruction
// (emit_body.cpp), and the files of one module: the routines of each bank,
// their declarations and the dispatch and guard tables (emit.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/translate816/blocks.h"
#include "tools/translate816/manifest.h"

// One routine of the manifest with the decoded code of each variant (the
// interrupt handlers decode once for all four).
struct TranslatedRoutine {
  const ManifestRoutine* entry;
  RoutineCode code[4];  // by variant index; [0] for a shared handler body
};

struct EmitOptions {
  std::string out_dir;
  std::string suffix;            // file name suffix, "_v2" by default
  std::vector<uint8_t> banks;    // banks that get a routine file
};

// printf into a std::string.
std::string emit_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Unprefixed names: "bank_00_8140_M1X1" / "I_NMI_M0X0", and the aliases.
std::string emit_variant_name(const ManifestRoutine& r, int variant);
std::string emit_alias_name(const ManifestRoutine& r);

// Appends the body function `symbol` of one decoded variant; `handler` for
// the interrupt handlers, whose hand-overs run to their RTI.
void emit_body(std::string* out, const std::string& symbol, const RoutineCode& code, const Manifest& manifest,
               bool handler);

bool emit_module(const Manifest& manifest, const std::vector<TranslatedRoutine>& routines,
                 const EmitOptions& options, std::string* error);
