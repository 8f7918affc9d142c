// Debug write logs of the guest bus:
//  - SNESHALCYN_WLOG: per-routine write trace, scopes opened by the shadow call stack;
//  - SNESHALCYN_WLOG_ADDR: every write into an address range, with an optional
//    halt on a chosen value for post-mortem work.
// Both files stay open until the process ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/common_cpu_infra.h"
#include "runtime/cpu_state.h"
#include "runtime/cpu_wlog.h"
#include "platform/files.h"

constexpr uint8_t kWlogAddrPending = 1;  // address log unknown or enabled
constexpr uint8_t kWlogScopeActive = 2;

// Starts with the address log pending so that the first logged write reaches addr_log, which reads
// the environment and drops the bit if that log is off.
uint8_t g_cpu_wlog_flags = kWlogAddrPending;

// ----------------------------------------------------------- scope trace

static bool s_scope_init;
static FILE* s_scope_file;
// Counts scopes that wrote something; silent ones do not use up the limit.
static int s_scope_max = 3;
static int s_scopes_written;
static bool s_scope_open;
static bool s_scope_wrote;
static char s_scope_tag[80];
// Registers as they were on entry, kept because the CALL line is printed only at the first write,
// when the live values may have changed.
static uint16_t s_entry_a, s_entry_x, s_entry_y;
static uint8_t s_entry_m, s_entry_xf, s_entry_db, s_entry_pb;

static void scope_init() {
  if (s_scope_init) return;
  s_scope_init = true;
  const char* path = getenv("SNESHALCYN_WLOG");
  if (path && *path) s_scope_file = platform_file_open_write(path, "w");
  // Text that is not a number becomes 0, which leaves no scope available.
  if (const char* m = getenv("SNESHALCYN_WLOG_MAXCALLS")) s_scope_max = atoi(m);
}

bool wlog_scope_available() {
  scope_init();
  return s_scope_file && s_scopes_written < s_scope_max;
}

// Opens a scope without printing anything yet. There is one tag and one set of entry registers, so
// scopes cannot nest; wlog_scope_open tells whether one is already active.
void wlog_scope_enter(const char* tag) {
  scope_init();
  if (!s_scope_file) return;
  if (s_scopes_written >= s_scope_max) {
    g_cpu_wlog_flags &= ~kWlogScopeActive;
    return;
  }
  s_entry_a = g_cpu.A;
  s_entry_x = g_cpu.X;
  s_entry_y = g_cpu.Y;
  s_entry_m = g_cpu.M;
  s_entry_xf = g_cpu.Xf;
  s_entry_db = g_cpu.DB;
  s_entry_pb = g_cpu.PB;
  // Copies the tag, cutting it to 79 characters, so the caller's string need not outlive the call.
  snprintf(s_scope_tag, sizeof s_scope_tag, "%s", tag ? tag : "");
  s_scope_open = true;
  s_scope_wrote = false;
  g_cpu_wlog_flags |= kWlogScopeActive;
}

bool wlog_scope_open() { return s_scope_open; }

void wlog_scope_exit() {
  if (!s_scope_open) return;
  s_scope_open = false;
  g_cpu_wlog_flags &= ~kWlogScopeActive;
  // A routine that wrote nothing leaves no lines and does not count towards the limit.
  if (!s_scope_wrote) return;
  fprintf(s_scope_file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", s_scopes_written, g_cpu.A,
          g_cpu.X, g_cpu.Y, g_cpu.M, g_cpu.Xf, g_cpu.DB);
  // Raised only after the EXIT line, so a scope's CALL and EXIT lines carry the same number.
  s_scopes_written++;
  fflush(s_scope_file);
}

static void scope_write(uint8_t bank, uint16_t address, uint32_t value, int width) {
  if (!s_scope_wrote) {
    fprintf(s_scope_file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n", s_scopes_written,
            s_scope_tag, s_entry_a, s_entry_x, s_entry_y, s_entry_m, s_entry_xf, s_entry_db, s_entry_pb);
    s_scope_wrote = true;
  }
  // Two hex digits per byte: the value $12 prints as 12 with width 1 and as 0012 with width 2.
  fprintf(s_scope_file, "%02X:%04X=%0*X w%d\n", bank, address, width * 2, value, width);
}

// ------------------------------------------------------ address write log

static int s_addr_state = -1;  // -1 unknown, 0 off, 1 on
static FILE* s_addr_file;
// The initial range is empty, low above high, so it matches nothing until addr_init fills it.
static uint16_t s_addr_lo = 0xFFFF, s_addr_hi = 0;
static long s_addr_cap = 2000000;
static long s_addr_matches;
static bool s_addr_state_log;
static bool s_halt_set;
static uint32_t s_halt_offset;
static uint32_t s_halt_min;

// Sets the state to off first, so each early return or failed open leaves the log disabled and the
// environment is not read again.
static void addr_init() {
  s_addr_state = 0;
  const char* v = getenv("SNESHALCYN_WLOG_ADDR");
  if (!v || !*v) return;
  unsigned lo = 0, hi = 0;
  char path[512] = {0};
  // The form is low:high:path with hex bounds, and the path runs to the end of the line, so it may
  // hold colons and spaces. For example 2100:21FF:out log.txt covers $2100-$21FF.
  if (sscanf(v, "%x:%x:%511[^\n]", &lo, &hi, path) == 3 && path[0]) {
    s_addr_lo = static_cast<uint16_t>(lo);
    s_addr_hi = static_cast<uint16_t>(hi);
    s_addr_file = platform_file_open_write(path, "w");
    if (s_addr_file) {
      // Unbuffered, so the lines already written survive if the process dies abruptly.
      setvbuf(s_addr_file, nullptr, _IONBF, 0);
      s_addr_state = 1;
    }
  }
  // Base 0 accepts decimal as well as 0x-prefixed hex.
  if (const char* cap = getenv("SNESHALCYN_WLOG_ADDR_CAP")) s_addr_cap = strtol(cap, nullptr, 0);
  s_addr_state_log = getenv("SNESHALCYN_WLOG_STATE") != nullptr;
  // The halt is checked from addr_log only, so it needs the address log on and a write whose start
  // address lies inside the logged range.
  if (const char* h = getenv("SNESHALCYN_WLOG_ADDR_HALT")) {
    unsigned off = 0, min = 0;
    if (sscanf(h, "%x:%x", &off, &min) == 2) {
      s_halt_set = true;
      s_halt_offset = off;
      s_halt_min = min;
    }
  }
}

// Work-RAM offset a write lands on, or -1.
static long wram_offset_of(uint8_t bank, uint16_t address) {
  if (bank == 0x7E) return address;
  if (bank == 0x7F) return 0x10000L + address;
  // Banks with bit 6 clear show the first 8 KB of work RAM below $2000, so $00:0010 and $7E:0010
  // both give offset $0010.
  if (!(bank & 0x40) && address < 0x2000) return address;
  return -1;
}

static void addr_halt_check(uint8_t bank, uint16_t address, uint32_t value, int width) {
  if (!s_halt_set) return;
  const long off = wram_offset_of(bank, address);
  if (off < 0) return;
  uint32_t byte;
  long at;
  // A 16-bit write can hit the watched byte with either half. With the halt at $1000, a word $8001
  // written at $0FFF is caught by its high byte, $80.
  if (static_cast<uint32_t>(off) == s_halt_offset) {
    byte = value & 0xFF;
    at = off;
  } else if (width == 2 && static_cast<uint32_t>(off + 1) == s_halt_offset) {
    byte = (value >> 8) & 0xFF;
    at = off + 1;
  } else {
    return;
  }
  // The limit is inclusive, and a minimum of 0 stops on any write to the byte.
  if (byte < s_halt_min) return;
  fprintf(stderr, "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting for post-mortem\n",
          byte, at, snes_frame_counter, g_last_halcyn_func ? g_last_halcyn_func : "?", g_interp_wlog_pc24);
  if (g_interp_recent_dump_hook) g_interp_recent_dump_hook(512, stderr);
  // Flushes all open output streams, so the scope trace is complete on disk too.
  fflush(nullptr);
  exit(42);
}

static void addr_state_suffix() {
  // A scratch copy: the diagnostic reads must not disturb the guest's open bus.
  CpuState c = g_cpu;
  const uint16_t d = g_cpu.D;
  auto r8 = [&](uint16_t o) { return cpu_read8(&c, 0, static_cast<uint16_t>(d + o)); };
  auto r16 = [&](uint16_t o) { return cpu_read16(&c, 0, static_cast<uint16_t>(d + o)); };
  const uint8_t g_flags = g_cpu_wlog_flags;
  // Both logs are switched off while the values are fetched through the bus, so nothing those
  // accesses do can add log lines or re-enter this code. The flags are put back afterwards.
  g_cpu_wlog_flags = 0;
  // The first pointer is printed bank first: bytes 00 80 7E at D+$34 appear as p34=7E8000.
  fprintf(s_addr_file,
          " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X p38=%04X p3C=%04X "
          "p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X p54=%04X p56=%02X p57=%02X",
          g_cpu.A, g_cpu.X, g_cpu.Y, g_cpu.S, g_cpu.D, g_cpu.DB, g_cpu.M, g_cpu.Xf, g_interp_wlog_pc24, r8(0x36),
          r16(0x34), r16(0x38), r16(0x3C), r16(0x3E), r8(0x42), r8(0x46), r8(0x4A), r8(0x4E), r8(0x52), r8(0x53),
          r16(0x54), r8(0x56), r8(0x57));
  g_cpu_wlog_flags = g_flags;
}

static void addr_log(uint8_t bank, uint16_t address, uint32_t value, int width, const char* via) {
  if (s_addr_state < 0) addr_init();
  if (s_addr_state <= 0) {
    // With the log off, clearing the bit spares later writes the call into this function.
    g_cpu_wlog_flags &= ~kWlogAddrPending;
    return;
  }
  // Both bounds are inclusive and only the 16-bit address is compared, so the same range matches
  // in every bank.
  if (address < s_addr_lo || address > s_addr_hi) return;
  const long before = s_addr_matches++;
  // The cap limits the printed lines only. Matches go on being counted and the halt check below
  // still runs.
  if (before < s_addr_cap) {
    fprintf(s_addr_file, "f%-6d %02X:%04X=%0*X w%d %s%s%s", snes_frame_counter, bank, address, width * 2, value,
            width, g_last_halcyn_func ? g_last_halcyn_func : "?", via ? " via=" : "", via ? via : "");
    if (s_addr_state_log) addr_state_suffix();
    fputc('\n', s_addr_file);
  }
  addr_halt_check(bank, address, value, width);
}

// The two logs are independent and one write can appear in both. Register values come from g_cpu,
// not from the state passed in.
void cpu_wlog_write(CpuState*, uint8_t bank, uint16_t address, uint32_t value, int width) {
  if ((g_cpu_wlog_flags & kWlogScopeActive) && s_scope_file) scope_write(bank, address, value, width);
  if (g_cpu_wlog_flags & kWlogAddrPending) addr_log(bank, address, value, width, nullptr);
}

void wlog_addr_note_direct(uint32_t wram_address17, uint8_t value, const char* via) {
  if (!(g_cpu_wlog_flags & kWlogAddrPending)) return;
  // Bit 16 selects the bank: $12345 is logged as $7F:2345. These writes go to the address log
  // only, not to the scope trace.
  const uint8_t bank = (wram_address17 & 0x10000) ? 0x7F : 0x7E;
  addr_log(bank, static_cast<uint16_t>(wram_address17), value, 1, via ? via : "");
}
