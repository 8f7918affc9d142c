// The text of everything coverage capture writes: the header every document
// and journal line starts with, site, RAM-routine and cost records, the
// checkpoint document (rewritten beside its target and moved over it), the
// cost-only checkpoint, the compact journal line and the post-mortem section.
// Compact JSON; checkpoints put each site and routine on its own line.
#include <cstring>

#include "runtime/interp/tier2_capture.h"
#include "runtime/interp/interp_bridge.h"
#include "platform/files.h"

void tier2_capture_identity_fields(const char** rom, const char** module, const char** program,
                                   const char** executable, const char** build, const char** mapper);
void tier2_capture_safe_copy(char* out, size_t limit, const char* text);

// The index takes the low two bits, M then X. A coverage row's width also carries the emulation
// flag in bit 2, which the mask drops here and the writers print on its own: width 6 gives "M1X0"
// with emulation 1.
static const char* entry_mx_name(uint32_t mode) {
  static const char* const kNames[4] = {"M0X0", "M0X1", "M1X0", "M1X1"};
  return kNames[mode & 3];
}

// Leaves the JSON object open after a comma, so a caller must add at least one more member and the
// closing brace. It prints the current sequence without advancing it; each writer calls
// tier2_capture_next_sequence first, or two documents would share a number.
void tier2_capture_write_header(FILE* f, const char* title, int kind) {
  tier2_capture_manifest_path(title);  // forms the paths and the capture id
  char safe[128];
  tier2_capture_safe_copy(safe, 127, title);
  const char *rom, *module, *program, *executable, *build, *mapper;
  tier2_capture_identity_fields(&rom, &module, &program, &executable, &build, &mapper);
  // Two locals go out under other keys: executable fills "build_digest" and build fills
  // "generation_digest". Keep the argument order in step with the format.
  fprintf(f,
          "{\"schema\":\"sneshalcyn tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\",\"sequence\":%llu,"
          "\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\",\"program_digest\":\"%s\",\"build_digest\":\"%s\","
          "\"generation_digest\":\"%s\",\"mapper\":\"%s\"},",
          kind ? "discovery" : "coverage", tier2_capture_id(), safe,
          static_cast<unsigned long long>(tier2_capture_sequence()), rom, module, program, executable, build, mapper);
}

// Writes one bare object with no separator, since the manifest and the post-mortem dump indent
// their lists differently. A row without a fallback reason gets an empty string, as a null must
// not reach %s.
void tier2_capture_write_site(FILE* f, const Tier2CovRow* r) {
  fprintf(f,
          "{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
          "\"site_kind\":\"%s\",\"fallback_reason\":\"%s\",\"observed_hits\":%llu,\"completed_hits\":%llu,"
          "\"yielded_hits\":%llu,\"pending_hits\":%llu,\"bail_hits\":%llu,\"sequence\":%llu,\"first_frame\":%d,"
          "\"last_frame\":%d}",
          r->site & 0xFFFFFF, r->target & 0xFFFFFF, entry_mx_name(r->width), (r->width >> 2) & 1u,
          tier2_site_kind_name(r->kind), r->fallback_reason ? r->fallback_reason : "",
          static_cast<unsigned long long>(r->observed), static_cast<unsigned long long>(r->completed),
          static_cast<unsigned long long>(r->yielded), static_cast<unsigned long long>(r->pending),
          static_cast<unsigned long long>(r->bail), static_cast<unsigned long long>(r->sequence), r->first_frame,
          r->last_frame);
}

// The table keeps no routine length: every routine is written as its 512
// captured bytes, not known to be terminated.
static void write_ram_routine(FILE* f, const Tier2RamRoutine* r) {
  fprintf(f,
          "{\"entry_pc24\":\"0x%06X\",\"likely_len\":%u,\"terminated\":%s,\"hash\":\"0x%08X\",\"hits\":%llu,"
          "\"first_frame\":%d,\"first_caller\":\"0x%06X\",\"entry_mx\":\"%s\",\"emulation\":%u,"
          "\"nondeterministic\":%s,\"bytes\":\"",
          r->target & 0xFFFFFF, 512u, "false", r->hash, static_cast<unsigned long long>(r->hits),
          static_cast<int32_t>(r->first_frame), r->site & 0xFFFFFF, entry_mx_name(r->width), (r->width >> 2) & 1u,
          r->changed ? "true" : "false");
  // Two digits per byte, zero padded, so the string is 1024 characters long and byte i starts at
  // character 2 * i.
  for (int i = 0; i < 512; i++) fprintf(f, "%02X", r->bytes[i]);
  fputs("\"}", f);
}

// Produces two members and a trailing comma; the caller must write another member after it.
// Records come out in slot order, which follows the hash and not address or time.
void tier2_capture_write_costs(FILE* f) {
  fprintf(f, "\"dropped_cost_samples\":%llu,\"costs\":[",
          static_cast<unsigned long long>(tier2_capture_dropped_costs()));
  const Tier2CostSample* t = tier2_capture_cost_table();
  bool first = true;
  // Before the first sample the table is null; the test on t then ends the loop at once and the
  // array stays empty.
  for (uint32_t i = 0; t && i < kTier2CostSlots; i++) {
    const Tier2CostSample& s = t[i];
    if (!s.used) continue;
    fprintf(f,
            "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\",\"target_pc24\":\"0x%06X\","
            "\"entry_mx\":\"M%uX%u\",\"emulation\":%u,\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
            first ? "" : ",", s.processor == 0 ? "snes_cpu" : "sa1", s.address & 0xFFFFFF, s.entry_mode >> 1u,
            s.entry_mode & 1u, s.emulation, static_cast<unsigned long long>(s.instructions),
            static_cast<unsigned long long>(s.guest_cycles));
    // The first used slot can lie anywhere in the table, so the comma depends on this flag and not
    // on i being 0.
    first = false;
  }
  fputs("],", f);
}

// A finished temporary document moved over its target; false (the target
// untouched) when writing, closing or the move failed.
static bool close_and_replace(FILE* f, const char* tmp, const char* path) {
  // The error flag must be read before fclose, which ends the stream. fclose also writes out what
  // is still buffered, so its result counts too: a full disk may show up only there.
  const bool written = !ferror(f);
  const bool closed = fclose(f) == 0;
  return written && closed && tier2_capture_replace(tmp, path);
}

static unsigned long long journal_write_failures() {
  return static_cast<unsigned long long>(g_tier2_journal_failures) +
         static_cast<unsigned long long>(tier2_capture_journal_failed());
}

// Does nothing while capture is off or without a path. Since the text goes to a ".tmp" file first,
// a reader of the target finds the previous document until the new one is finished.
void Tier2CoverageWriteManifest(const char* path, const char* title) {
  if (!g_tier2_capture_active || !path || !path[0]) return;
  char tmp[1100];
  const int n = snprintf(tmp, sizeof tmp, "%s.tmp", path);
  // snprintf returns the length it needed, so a result of 1100 or more means the name was cut and
  // would point at another file. The longest path that passes has 1095 characters, plus 4 for
  // ".tmp" and the terminator.
  if (n < 0 || n >= static_cast<int>(sizeof tmp)) return;
  FILE* f = platform_file_open_write(tmp, "w");
  if (!f) {
    fprintf(stderr, "[coverage] cannot write checkpoint: %s\n", tmp);
    return;
  }
  // Taken only once the file is open, so a failed open uses up no sequence number.
  tier2_capture_next_sequence();
  tier2_capture_write_header(f, title, 0);
  fprintf(f,
          "\"total_tier_hits\":%ld,\"distinct_sites\":%d,\"overflowed_tuples\":%llu,\"journal_write_failures\":%llu,"
          "\"discoveries\":[",
          interp_tier_hit_count(), tier2_cov_count(), static_cast<unsigned long long>(g_tier2_cov_overflow),
          journal_write_failures());
  for (int32_t i = 0; i < tier2_cov_count(); i++) {
    fputs(i ? ",\n  " : "\n  ", f);
    tier2_capture_write_site(f, tier2_cov_row(i));
  }
  fprintf(f, "],\"ram_routines_overflow\":%llu,\"ram_routines\":[",
          static_cast<unsigned long long>(tier2_ram_routine_overflow()));
  for (int32_t i = 0; i < tier2_ram_routine_count(); i++) {
    fputs(i ? ",\n  " : "\n  ", f);
    write_ram_routine(f, tier2_ram_routine_at(i));
  }
  fputs("],", f);
  tier2_capture_write_costs(f);
  // Takes up the comma left by the cost table and comes last, so its presence shows that the text
  // ran to its end.
  fputs("\"checkpoint_complete\":true}\n", f);
  if (!close_and_replace(f, tmp, path))
    fprintf(stderr, "[coverage] checkpoint failed; previous export retained: %s\n", path);
  // Runs after a failed checkpoint as well, so journal lines don't depend on the manifest's
  // success.
  tier2_capture_flush();
}

// Returns 1 on success and also when capture is off, as there is nothing to write; 0 means no new
// checkpoint. It shares the default manifest path with the full document, so the later of the two
// replaces the other, and "capture_scope" tells them apart.
int tier2_capture_write_cost_checkpoint(const char* title) {
  if (!tier2_capture_enabled()) return 1;
  const char* path = tier2_capture_manifest_path(title);
  char tmp[1024];
  if (!path[0]) return 0;
  const int n = snprintf(tmp, sizeof tmp, "%s.tmp", path);
  if (n < 0 || n >= static_cast<int>(sizeof tmp)) return 0;
  FILE* f = platform_file_open_write(tmp, "w");
  if (!f) {  // a checkpoint that could not even start failed as much as one cut short
    tier2_capture_count_failure();
    return 0;
  }
  tier2_capture_next_sequence();
  tier2_capture_write_header(f, title, 0);
  tier2_capture_write_costs(f);
  fputs("\"capture_scope\":\"instruction_costs_only\",\"discoveries\":[],\"checkpoint_complete\":true}\n", f);
  if (!close_and_replace(f, tmp, path)) {
    tier2_capture_count_failure();
    return 0;
  }
  return 1;
}

// Appends one event as a complete JSON line. The journal is opened before the sequence advances,
// so a failed open leaves no gap in the numbers.
int tier2_capture_append_discovery(const char* title, uint32_t site, uint32_t target, const char* entry_mx,
                                   const char* site_kind, int status, int frame) {
  if (!tier2_capture_enabled()) return 1;
  FILE* f = tier2_capture_journal(title);
  if (!f) return 0;
  tier2_capture_next_sequence();
  tier2_capture_write_header(f, title, 1);
  // The sign of status picks the one counter set to 1: positive observed, 0 bail, negative
  // pending. A status of -1 writes 0, 0, 1. The two closing braces end the row and the object the
  // header opened.
  fprintf(f,
          "\"row\":{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\",\"site_kind\":\"%s\","
          "\"observed_hits\":%d,\"bail_hits\":%d,\"pending_hits\":%d,\"first_frame\":%d,\"last_frame\":%d}}\n",
          site & 0xFFFFFF, target & 0xFFFFFF, entry_mx ? entry_mx : "", site_kind ? site_kind : "", status > 0 ? 1 : 0,
          status == 0 ? 1 : 0, status < 0 ? 1 : 0, frame, frame);
  // A 1 means the stream reports no error so far; the line may still sit in its buffer until a
  // flush.
  return ferror(f) ? 0 : 1;
}

// Writes an indented member with a trailing comma, for use inside an object the caller has open
// and continues. It doesn't test whether capture is on.
void Tier2CoverageDumpJson(FILE* f) {
  if (!f) return;
  fprintf(f,
          "  \"tier2_coverage\": {\n    \"total_tier_hits\": %ld,\n    \"distinct_sites\": %d,\n"
          "    \"overflowed_tuples\": %llu,\n    \"journal_write_failures\": %llu,\n    \"discoveries\": [",
          interp_tier_hit_count(), tier2_cov_count(), static_cast<unsigned long long>(g_tier2_cov_overflow),
          journal_write_failures());
  for (int32_t i = 0; i < tier2_cov_count(); i++) {
    fputs(i ? ",\n      " : "\n      ", f);
    tier2_capture_write_site(f, tier2_cov_row(i));
  }
  fputs("\n    ]\n  },\n", f);
}

// tier_run raises this counter before each run, so yielded and bailed runs are included.
long interp_tier_hit_count() { return static_cast<long>(s_tier_hits); }

// Sums over the current rows, so clearing the table restarts the totals. Any of the pointers may
// be null. Yielded and pending hits are in neither sum.
void interp_tier2_stats(int* sites, uint64_t* completed, uint64_t* bails) {
  uint64_t c = 0, b = 0;
  for (int32_t i = 0; i < tier2_cov_count(); i++) {
    c += tier2_cov_row(i)->completed;
    b += tier2_cov_row(i)->bail;
  }
  if (sites) *sites = tier2_cov_count();
  if (completed) *completed = c;
  if (bails) *bails = b;
}
