// Raster log and write log of the picture unit (one of each per process,
// bound to the machine's own Ppu).
// Raster log: while armed, every display-register write (and HDMAEN) of a
// field is recorded with its beam line, so a frame drawn after the CPU frame
// can replay the writes line by line; two fields alternate (one records, the
// completed one is drawn). Its state moves as the "PJR1" block.
// Write log: a diagnostic ring of the last 131,072 register writes with
// frame, line, register, value and source tag.
#pragma once
#include <cstddef>
#include <cstdint>

struct Ppu;
struct SaveLoadHandler;

// Source tag of PPU writes, read by the write log.
enum : uint8_t { kWlogSrcCpu = 0, kWlogSrcDma = 1, kWlogSrcHdma = 2, kWlogSrcReplay = 3 };
extern uint8_t g_ppu_wlog_src;

constexpr int kRasterMaxEntries = 4096;
constexpr uint32_t kRasterStateSize = 49324;
constexpr uint32_t kWlogCapacity = 131072;

struct PpuRasterEntry {
  uint16_t line;     // field line: beam lines 225-261 first (0-36), then 0-224 (37-261)
  uint16_t address;  // $2100-$2133 or $420C
  uint8_t value;
  uint8_t zero;
};
static_assert(sizeof(PpuRasterEntry) == 6);

struct PpuRasterField {
  uint8_t head[64];  // register head at the field start
  uint32_t latches;  // scroll, hscroll, m7 latches, last HDMAEN (bits 0-7, 8-15, 16-23, 24-31)
  int32_t count;
  uint32_t dropped;
  PpuRasterEntry entries[kRasterMaxEntries];
};
static_assert(sizeof(PpuRasterField) == 24652);

struct PpuWriteLogEntry {
  uint32_t frame;
  uint16_t line;
  uint16_t address;
  uint8_t value;
  uint8_t source;
  uint8_t spare[2];
};
static_assert(sizeof(PpuWriteLogEntry) == 12);

// Guest scope freezes the raster log and the write log.
void ppu_setGuestScope(bool on);
bool ppu_guestScopeActive();

// Field line of a beam line, and back.
int ppu_rasterFieldLine(int beam_line);

void ppu_rasterReset();
void ppu_rasterBegin(Ppu* ppu);
void ppu_rasterFieldBoundary();
void ppu_rasterRecord(uint16_t address, int line, uint8_t value);
void ppu_rasterRenderBegin(Ppu* ppu);
void ppu_rasterApplyLine(Ppu* ppu, int line);
int ppu_rasterTakeHdmaen(uint8_t* out);
void ppu_rasterRenderEnd(Ppu* ppu);
uint32_t ppu_rasterStateSize();
int ppu_rasterStateValid(const uint8_t* bytes, size_t size);
// 0 (nothing written) while a frame is being drawn from the log.
int ppu_rasterStateSave(SaveLoadHandler* h);
// False (live log untouched) when the block fails a check.
bool ppu_rasterStateLoad(SaveLoadHandler* h);
// JSON summary into buf (always terminated); returns the length written.
int ppu_rasterDebugDump(char* buf, size_t size);
// Read access for inspection: field 0 or 1.
const PpuRasterField* ppu_rasterField(int index);

void ppu_wlog_note_reg(uint16_t address, uint8_t value);
// Drawing a live line stamps the line (line + 1) that new entries carry.
void ppu_wlog_set_line(int line_plus_one);
void ppu_wlog_position(uint32_t* frame, uint16_t* line);
int ppu_wlog_collect(uint32_t frame, PpuWriteLogEntry* items, int capacity, int* wrapped);
