// Raster log and write log (see ppu_raster.h). All state is process-wide and
// fixed-size: recording and replay allocate nothing. Replayed writes carry the
// replay tag, so they are never recorded again.
#include "snes/ppu_raster.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "base/saveload.h"
#include "snes/ppu.h"
#include "snes/snes.h"

// Tag copied into each write-log entry; while it equals kWlogSrcReplay, the raster log ignores
// writes.
uint8_t g_ppu_wlog_src = kWlogSrcCpu;

// While set, arming, resetting, field changes and both kinds of recording return at once, so the
// logs keep their contents.
static uint8_t s_guest_scope;

static int32_t s_raster_armed;
// Index of the field being recorded. The other one holds the last complete field, but only when
// s_raster_have_completed is 1.
static int32_t s_raster_cur;
static int32_t s_raster_have_completed;
// Set between ppu_rasterRenderBegin and ppu_rasterRenderEnd; recording and state saving are
// refused meanwhile.
static int32_t s_raster_rendering;
static PpuRasterField* s_raster_render;
static int32_t s_raster_next;
static int32_t s_raster_hdmaen_pending;
static uint8_t s_raster_hdmaen;
// The four OAM port bytes packed into one word at render begin, to be put back at render end.
static uint32_t s_raster_port;
static PpuRasterField s_field[2];

static PpuWriteLogEntry s_wlog[kWlogCapacity];
// Counts all logged writes rather than holding a slot number; the slot is the count modulo the
// capacity.
static uint32_t s_wlog_head;
static uint16_t s_wlog_line;
// Frame in which s_wlog_line was set; in any other frame the line reads as 0.
static uint32_t s_wlog_line_frame;

void ppu_setGuestScope(bool on) { s_guest_scope = on ? 1 : 0; }
bool ppu_guestScopeActive() { return s_guest_scope != 0; }

// A field starts with the vertical blank, so its lines run in time order: beam 225 is 0, beam 261
// is 36, beam 0 is 37 and beam 224 is 261.
int ppu_rasterFieldLine(int beam_line) { return beam_line <= 224 ? beam_line + 37 : beam_line - 225; }
static int raster_beam_line(int field_line) { return field_line < 37 ? field_line + 225 : field_line - 37; }

// Registers whose writes are replayed: $420C and $2100-$2133 except the memory
// ports and their address registers, which change memory at once.
static bool raster_recorded(uint16_t address) {
  if (address == 0x420C) return true;
  if (address < 0x2100 || address > 0x2133) return false;
  switch (address & 0xFF) {
    case 0x04: case 0x15: case 0x16: case 0x17: case 0x18: case 0x19: case 0x21: case 0x22: return false;
    default: return true;
  }
}

static void raster_start_field(PpuRasterField* f, const Ppu* ppu) {
  // Copies the leading bytes of Ppu as the field's starting registers, so the layout of Ppu
  // decides what a replay restores. The write latches are packed separately below.
  memcpy(f->head, ppu, sizeof f->head);
  f->latches = static_cast<uint32_t>(ppu->scroll_latch) | static_cast<uint32_t>(ppu->hscroll_latch) << 8 |
               static_cast<uint32_t>(ppu->m7_latch) << 16 | static_cast<uint32_t>(g_sneshalcyn_last_hdmaen) << 24;
  f->count = 0;
  f->dropped = 0;
}

void ppu_rasterReset() {
  if (s_guest_scope) return;
  s_raster_armed = 0;
  s_raster_have_completed = 0;
  s_raster_rendering = 0;
  s_raster_render = nullptr;
  s_raster_hdmaen_pending = 0;
}

// Arms the log on the first call and starts field 0 from the current registers. Later calls only
// end a render that is still marked as running.
void ppu_rasterBegin(Ppu* ppu) {
  if (s_guest_scope || !ppu) return;
  s_raster_rendering = 0;
  if (s_raster_armed) return;
  s_raster_armed = 1;
  s_raster_cur = 0;
  s_raster_have_completed = 0;
  raster_start_field(&s_field[0], ppu);
}

void ppu_rasterFieldBoundary() {
  if (s_guest_scope || !g_snes || !g_snes->ppu || !s_raster_armed) return;
  s_raster_rendering = 0;
  s_raster_have_completed = 1;
  s_raster_cur ^= 1;
  raster_start_field(&s_field[s_raster_cur], g_snes->ppu);
}

void ppu_rasterRecord(uint16_t address, int line, uint8_t value) {
  if (s_guest_scope || !s_raster_armed || s_raster_rendering || !raster_recorded(address) ||
      g_ppu_wlog_src == kWlogSrcReplay)
    return;
  PpuRasterField* f = &s_field[s_raster_cur];
  // A full field keeps its earliest writes and counts the rest in dropped.
  if (f->count >= kRasterMaxEntries) {
    f->dropped++;
    return;
  }
  PpuRasterEntry& e = f->entries[f->count++];
  // Entries are stored in write order, and ppu_rasterApplyLine depends on their field lines not
  // going down.
  e.line = static_cast<uint16_t>(ppu_rasterFieldLine(line));
  e.address = address;
  e.value = value;
  e.zero = 0;
}

void ppu_rasterRenderBegin(Ppu* ppu) {
  if (!s_raster_armed || !ppu) return;
  // Renders the completed field, or the one still being recorded when no field has been completed
  // yet.
  PpuRasterField* f = &s_field[s_raster_have_completed ? s_raster_cur ^ 1 : s_raster_cur];
  // Takes the live registers back to the start of the field; ppu_rasterApplyLine then moves them
  // forward line by line.
  memcpy(ppu, f->head, sizeof f->head);
  ppu->scroll_latch = f->latches & 0xFF;
  ppu->hscroll_latch = (f->latches >> 8) & 0xFF;
  ppu->m7_latch = (f->latches >> 16) & 0xFF;
  // Replayed writes to $2102 and $2103 can move the OAM port, so its position is kept here and
  // restored in ppu_rasterRenderEnd.
  s_raster_port = static_cast<uint32_t>(ppu->oam_addr) | static_cast<uint32_t>(ppu->oam_in_high) << 8 |
                  static_cast<uint32_t>(ppu->oam_second) << 16 | static_cast<uint32_t>(ppu->oam_latch) << 24;
  s_raster_render = f;
  s_raster_next = 0;
  s_raster_hdmaen_pending = 0;
  s_raster_rendering = 1;
}

static void raster_replay_write(Ppu* ppu, const PpuRasterEntry& e) {
  // The previous tag is put back after the write, so later CPU or HDMA writes are not mistaken for
  // replayed ones.
  const uint8_t saved = g_ppu_wlog_src;
  g_ppu_wlog_src = kWlogSrcReplay;
  ppu_write(ppu, e.address & 0xFF, e.value);
  g_ppu_wlog_src = saved;
}

void ppu_rasterApplyLine(Ppu* ppu, int line) {
  if (!s_raster_armed || !s_raster_render || line < 0 || !ppu) return;
  const int upto = ppu_rasterFieldLine(line);
  const PpuRasterField* f = s_raster_render;
  while (s_raster_next < f->count && f->entries[s_raster_next].line <= upto) {
    const PpuRasterEntry& e = f->entries[s_raster_next++];
    if (e.address == 0x420C) {
      // The HDMA enable is handed over through ppu_rasterTakeHdmaen instead of being written to
      // the PPU. If several come before it is taken, the last value wins.
      s_raster_hdmaen = e.value;
      s_raster_hdmaen_pending = 1;
    } else {
      raster_replay_write(ppu, e);
    }
  }
}

// Returns 1 once for each pending value; a null out still uses it up.
int ppu_rasterTakeHdmaen(uint8_t* out) {
  if (!s_raster_hdmaen_pending) return 0;
  if (out) *out = s_raster_hdmaen;
  s_raster_hdmaen_pending = 0;
  return 1;
}

void ppu_rasterRenderEnd(Ppu* ppu) {
  if (!s_raster_armed || !s_raster_rendering || !ppu) return;
  // From here on only the replay tag keeps the writes below from being appended to the very field
  // the loop reads.
  s_raster_rendering = 0;
  // The registers now stand at the end of the completed field, where the current one began, so
  // replaying the current field's writes brings them up to the present. Without a completed field
  // the current one was itself rendered, and nothing more is replayed.
  if (s_raster_have_completed) {
    const PpuRasterField* f = &s_field[s_raster_cur];
    for (int i = 0; i < f->count; i++)
      if (f->entries[i].address != 0x420C) raster_replay_write(ppu, f->entries[i]);
  }
  // Restored last, because the writes above may have moved the port again.
  ppu->oam_addr = s_raster_port & 0xFF;
  ppu->oam_in_high = (s_raster_port >> 8) & 0xFF;
  ppu->oam_second = (s_raster_port >> 16) & 0xFF;
  ppu->oam_latch = (s_raster_port >> 24) & 0xFF;
}

const PpuRasterField* ppu_rasterField(int index) { return &s_field[index & 1]; }

// ------------------------------------------------------------ "PJR1" block

constexpr size_t kFieldOffset[2] = {20, 20 + sizeof(PpuRasterField)};
// The 20 bytes are the tag, the block size and three state words (current field, armed, have
// completed); both fields follow. A change to PpuRasterField changes the saved format.
static_assert(20 + 2 * sizeof(PpuRasterField) == kRasterStateSize);

static uint8_t s_state_block[kRasterStateSize];

uint32_t ppu_rasterStateSize() { return kRasterStateSize; }

// Reads through memcpy because the block is a byte array with no promised alignment.
static uint32_t rd32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Checks a whole block without changing any state, so a caller can test one before loading it.
int ppu_rasterStateValid(const uint8_t* b, size_t size) {
  if (!b || size != kRasterStateSize) return 0;
  if (memcmp(b, "PJR1", 4) != 0 || rd32(b + 4) != kRasterStateSize) return 0;
  // The three words are used as flags and as an index into two fields, so just 0 and 1 pass.
  for (int w = 0; w < 3; w++)
    if (rd32(b + 8 + 4 * w) > 1) return 0;
  for (int k = 0; k < 2; k++) {
    const int32_t count = static_cast<int32_t>(rd32(b + kFieldOffset[k] + offsetof(PpuRasterField, count)));
    // The count is checked before the entries are read, which keeps the loop inside the entry
    // array.
    if (count < 0 || count > kRasterMaxEntries) return 0;
    const uint8_t* entries = b + kFieldOffset[k] + offsetof(PpuRasterField, entries);
    for (int i = 0; i < count; i++) {
      PpuRasterEntry e;
      memcpy(&e, entries + sizeof e * i, sizeof e);
      // Accepts only what recording could have produced: one of the 262 field lines and a register
      // that is replayed.
      if (e.line > 261 || !raster_recorded(e.address)) return 0;
    }
  }
  return 1;
}

static void raster_copy_field(uint8_t* dst, const PpuRasterField& f) {
  const size_t used = offsetof(PpuRasterField, entries) + sizeof(PpuRasterEntry) * static_cast<size_t>(f.count);
  memcpy(dst, &f, used);  // slots beyond the count stay zero
}

// Writes a block of constant size, whether armed or not. It returns 0 and writes nothing while a
// line replay is under way, when the live registers belong to an earlier moment.
int ppu_rasterStateSave(SaveLoadHandler* h) {
  if (s_raster_rendering || !h) return 0;
  uint8_t* b = s_state_block;
  memset(b, 0, kRasterStateSize);
  memcpy(b, "PJR1", 4);
  const uint32_t size = kRasterStateSize;
  memcpy(b + 4, &size, 4);
  // When the log is not armed the words and both fields stay zero, which still passes validation
  // and loads as disarmed.
  if (s_raster_armed) {
    const uint32_t words[3] = {static_cast<uint32_t>(s_raster_cur), 1, static_cast<uint32_t>(s_raster_have_completed)};
    memcpy(b + 8, words, sizeof words);
    // Before the first field boundary only the current field has been filled, so the other is
    // saved as zeros.
    for (int k = 0; k < 2; k++)
      if (s_raster_have_completed || s_raster_cur == k) raster_copy_field(b + kFieldOffset[k], s_field[k]);
  }
  saveload_bytes(h, b, kRasterStateSize);
  return 1;
}

bool ppu_rasterStateLoad(SaveLoadHandler* h) {
  if (!h) return false;
  uint8_t* b = s_state_block;
  memset(b, 0, kRasterStateSize);
  saveload_bytes(h, b, kRasterStateSize);
  // The block is checked before any live variable changes, so a bad one leaves the log as it was,
  // although its bytes have been read from the handler.
  if (!ppu_rasterStateValid(b, kRasterStateSize)) return false;
  s_raster_cur = static_cast<int32_t>(rd32(b + 8));
  s_raster_armed = static_cast<int32_t>(rd32(b + 12));
  s_raster_have_completed = static_cast<int32_t>(rd32(b + 16));
  for (int k = 0; k < 2; k++) memcpy(&s_field[k], b + kFieldOffset[k], sizeof(PpuRasterField));
  s_raster_hdmaen_pending = 0;
  s_raster_next = 0;
  s_raster_rendering = 0;
  // With no render field set, ppu_rasterApplyLine does nothing until ppu_rasterRenderBegin is
  // called again.
  s_raster_render = nullptr;
  return true;
}

// ------------------------------------------------------------- debug dump

// Appends what fits (always leaving room for the terminator); false when cut.
static bool dump_put(char* buf, size_t size, size_t* len, const char* fmt, ...) {
  if (*len + 1 >= size) return false;
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(buf + *len, size - *len, fmt, ap);
  va_end(ap);
  if (n < 0) return false;
  // vsnprintf returns the length it wanted, not what it stored. With size 10, len 6 and n 5, room
  // is 3, so len stops at 9, on the terminator.
  const size_t room = size - *len - 1;
  if (static_cast<size_t>(n) > room) {
    *len += room;
    return false;
  }
  *len += static_cast<size_t>(n);
  return true;
}

static void raster_dump_field(char* buf, size_t size, size_t* len, const char* name, const PpuRasterField& f) {
  // The registers are read out of the raw snapshot by their offsets in Ppu, so they have to lie
  // within its leading bytes.
  uint16_t bg1h, bg1v;
  memcpy(&bg1h, f.head + offsetof(Ppu, bg_hofs), 2);
  memcpy(&bg1v, f.head + offsetof(Ppu, bg_vofs), 2);
  dump_put(buf, size, len,
           "\"%s\":{\"count\":%d,\"dropped\":%u,\"base\":{\"inidisp\":\"0x%02X\",\"tm\":\"0x%02X\",\"tmw\":\"0x%02X\","
           "\"cgadsub\":\"0x%02X\",\"bg1h\":%u,\"bg1v\":%u},\"entries\":[",
           name, f.count, f.dropped, f.head[offsetof(Ppu, inidisp)], f.head[offsetof(Ppu, tm)],
           f.head[offsetof(Ppu, tmw)], f.head[offsetof(Ppu, cgadsub)], bg1h, bg1v);
  // The count is clamped for the loop, though the text above prints it as it is.
  const int count = f.count < 0 ? 0 : (f.count > kRasterMaxEntries ? kRasterMaxEntries : f.count);
  for (int i = 0; i < count; i++) {
    // An entry is written only when 64 bytes of room are left after it for the closing text.
    char item[64];
    const PpuRasterEntry& e = f.entries[i];
    const int n = snprintf(item, sizeof item, "%s{\"l\":%u,\"r\":\"0x%04X\",\"v\":\"0x%02X\"}", i ? "," : "",
                           static_cast<unsigned>(raster_beam_line(e.line)), e.address, e.value);
    // Stopping before an entry that doesn't fit, rather than cutting it, leaves a well-formed list
    // for the closing brackets.
    if (n < 0 || *len + static_cast<size_t>(n) + 64 > size) break;
    dump_put(buf, size, len, "%s", item);
  }
  dump_put(buf, size, len, "]}");
}

// Returns the text length without the terminator. The other field is printed as "completed" even
// when have_completed is 0, so a reader should look at that flag first.
int ppu_rasterDebugDump(char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  size_t len = 0;
  buf[0] = 0;
  dump_put(buf, size, &len, "{\"armed\":%d,\"have_completed\":%d,", s_raster_armed, s_raster_have_completed);
  if (size - len >= 264) {
    raster_dump_field(buf, size, &len, "completed", s_field[s_raster_cur ^ 1]);
    dump_put(buf, size, &len, ",");
    raster_dump_field(buf, size, &len, "recording", s_field[s_raster_cur]);
    dump_put(buf, size, &len, "}");
  }
  return static_cast<int>(len);
}

// -------------------------------------------------------------- write log

static uint16_t wlog_current_line(uint32_t frame) { return s_wlog_line_frame == frame ? s_wlog_line : 0; }

// Logs a register write whether or not the raster log is armed, and overwrites the oldest entry
// once the ring is full.
void ppu_wlog_note_reg(uint16_t address, uint8_t value) {
  if (s_guest_scope) return;
  const uint32_t frame = static_cast<uint32_t>(snes_frame_counter);
  PpuWriteLogEntry& e = s_wlog[s_wlog_head % kWlogCapacity];
  e.frame = frame;
  e.line = wlog_current_line(frame);
  e.address = address;
  e.value = value;
  e.source = g_ppu_wlog_src;
  e.spare[0] = e.spare[1] = 0;
  s_wlog_head++;
}

// Lines are stored plus one, so 0 stands for writes made before any line was set in the frame.
void ppu_wlog_set_line(int line_plus_one) {
  s_wlog_line = static_cast<uint16_t>(line_plus_one);
  s_wlog_line_frame = static_cast<uint32_t>(snes_frame_counter);
}

void ppu_wlog_position(uint32_t* frame, uint16_t* line) {
  const uint32_t f = static_cast<uint32_t>(snes_frame_counter);
  if (frame) *frame = f;
  if (line) *line = wlog_current_line(f);
}

// Entry of frame F: F's own lines 0-224, or the vertical blank (line above 224) of F - 1.
static bool wlog_belongs(const PpuWriteLogEntry& e, uint32_t frame) {
  return (e.frame == frame && e.line <= 224) || (e.frame == frame - 1 && e.line > 224);
}

int ppu_wlog_collect(uint32_t frame, PpuWriteLogEntry* items, int capacity, int* wrapped) {
  const uint32_t kept = s_wlog_head < kWlogCapacity ? s_wlog_head : kWlogCapacity;
  // Number of the oldest entry still held: after kWlogCapacity + 10 writes it is 10, which lies in
  // slot 10.
  const uint32_t first = s_wlog_head - kept;
  if (wrapped) {
    *wrapped = 0;
    // Only a full ring can have lost writes. If its oldest entry already belongs to the wanted
    // frame or a later one, the frame's beginning may be gone, and wrapped is set to 1.
    if (s_wlog_head >= kWlogCapacity) {
      const PpuWriteLogEntry& o = s_wlog[first % kWlogCapacity];
      // Frame numbers compare as signed distances so a counter wrap does not matter.
      const bool recent = static_cast<int32_t>(o.frame - frame) >= 0 || (o.frame == frame - 1 && o.line > 224);
      *wrapped = recent ? 1 : 0;
    }
  }
  // Comes after wrapped is filled in, so a caller can ask for that alone by passing no buffer.
  if (capacity <= 0 || !items || kept == 0) return 0;
  int n = 0;
  // Goes from oldest to newest, so a buffer that is too small receives the frame's earliest
  // writes.
  for (uint32_t i = 0; i < kept && n < capacity; i++) {
    const PpuWriteLogEntry& e = s_wlog[(first + i) % kWlogCapacity];
    if (!wlog_belongs(e, frame)) continue;
    items[n] = e;
    if (e.frame != frame) {
      items[n].frame = frame;
      items[n].line = 65535;
    }
    n++;
  }
  return n;
}
