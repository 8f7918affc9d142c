// The one-shot state bundle of a frame: raw memories, the registers as JSON,
// the frame's PPU writes, DMA transfers, SuperFX runs and APU port events as
// tab-separated tables, and a summary. A file that cannot be opened is
// reported and the bundle goes on with the next one.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "coproc/superfx.h"
#include "framework/audio_trace.h"
#include "framework/ppudma_trace.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/common_rtl.h"
#include "runtime/cpu_state.h"
#include "runtime/frame_dump.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/ppu_raster.h"
#include "snes/snes.h"
#include "platform/files.h"

namespace {

// Path parts and result shared by the files of one dump. The complete flag only ever goes from
// true to false, so one early failure still shows in the final return value after later files
// succeed.
struct Bundle {
  const char* folder;
  const char* prefix;
  bool complete = true;

  // The caller's path buffer must hold 1024 bytes; a longer result is cut off there. Folder "out",
  // prefix "f12" and suffix ".wram.bin" give "out/f12.wram.bin"; with a null or empty folder the
  // slash is dropped too.
  void name(const char* suffix, char* path) const {
    const bool sep = folder && folder[0];
    snprintf(path, 1024, "%s%s%s%s", sep ? folder : "", sep ? "/" : "", prefix ? prefix : "", suffix);
  }
  // Leaves the built path in the caller's buffer. A failed open is reported here but does not
  // clear the complete flag; that is left to the caller, which must also close the file.
  FILE* open(const char* suffix, const char* mode, char* path) {
    name(suffix, path);
    FILE* f = platform_file_open_write(path, mode);
    if (!f) fprintf(stderr, "state_dump: cannot open '%s'\n", path);
    return f;
  }
  // Raw data file: counts against the result when not written in full.
  void raw(const char* suffix, const void* data, size_t size) {
    char path[1024];
    FILE* f = open(suffix, "wb", path);
    if (!f) {
      complete = false;
      return;
    }
    const bool ok = fwrite(data, 1, size, f) == size;
    // The close comes first in the condition so that it runs even after a short write. Its result
    // counts because buffered data may fail to reach the disk only at that point.
    if (fclose(f) != 0 || !ok) complete = false;
  }
};

// Values are printed in decimal. Some keys pack several registers into one number, lowest byte
// first: bg12nba $12 and bg34nba $34 appear in bg_tile_adr as $3412, that is 13330. p must not be
// null, while d may be.
void write_regs(FILE* f, uint32_t frame, const Ppu* p, const Dma* d) {
  fprintf(f, "{\n  \"frame\": %u,\n", frame);
  fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", p->inidisp, p->obsel, p->bgmode,
          p->mosaic);
  fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", p->bg_sc[0], p->bg_sc[1], p->bg_sc[2],
          p->bg_sc[3], p->bg12nba | p->bg34nba << 8u);
  fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", p->bg_hofs[0], p->bg_hofs[1],
          p->bg_hofs[2], p->bg_hofs[3], p->bg_vofs[0], p->bg_vofs[1], p->bg_vofs[2], p->bg_vofs[3]);
  fprintf(f, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", p->m7sel,
          p->setini, p->m7_matrix[0], p->m7_matrix[1], p->m7_matrix[2], p->m7_matrix[3], p->m7x, p->m7y, p->m7hofs,
          p->m7vofs);
  // windowsel holds w12sel in bits 0-7, w34sel in bits 8-15 and wobjsel in bits 16-23; wbgobjlog
  // holds wbglog in the low byte and wobjlog above it.
  fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", p->fixed_color,
          p->w12sel | p->w34sel << 8u | static_cast<uint32_t>(p->wobjsel) << 16u, p->wbglog | p->wobjlog << 8u);
  fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", p->wh[0], p->wh[1], p->wh[2], p->wh[3]);
  fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", p->tm, p->ts, p->tmw, p->tsw);
  fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", p->cgwsel, p->cgadsub);
  fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", g_sneshalcyn_last_hdmaen);
  for (int ch = 0; ch < 8; ch++) {
    // Stands in for each channel when there is no DMA unit, so the array has eight entries either
    // way.
    static const DmaChannel kNone{};
    const DmaChannel& c = d ? d->channels[ch] : kNone;
    fprintf(f,
            "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, \"aBank\": %u, \"aAdr\": %u, "
            "\"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
            ch, c.mode, c.indirect, c.fromB, c.bAdr, c.aBank, c.aAdr, c.indBank, c.size, c.hdmaActive,
            ch < 7 ? "," : "");
  }
  fputs("  ]\n}\n", f);
}

void write_ppu_writes(FILE* f, uint32_t frame) {
  // The buffer caps the table at 65536 writes. When the collector sets wrapped, the header line
  // gains a note, so a reader can tell a partial frame from a quiet one.
  std::vector<PpuWriteLogEntry> items(65536);
  int wrapped = 0;
  const int n = ppu_wlog_collect(frame, items.data(), 65536, &wrapped);
  fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n", wrapped ? "\t(ring evicted part of this frame)" : "");
  static const char* const kSources[4] = {"cpu", "dma", "hdma", "replay"};
  for (int i = 0; i < n; i++) {
    const PpuWriteLogEntry& e = items[i];
    // A source number outside the four names prints as "?" instead of indexing past the table.
    fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", e.frame, static_cast<int>(e.line), e.address, e.value,
            e.source < 4 ? kSources[e.source] : "?");
  }
}

void write_dma(FILE* f, uint32_t frame) {
  std::vector<PpuDmaTraceEntry> items(4096);
  int total = 0;
  const int n = ppudma_dma_collect(static_cast<int>(frame), items.data(), 4096, &total);
  // total can exceed the n entries actually copied into the 4096-entry buffer; the header then
  // carries the note that the table is partial.
  fprintf(f, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n",
          total > n ? "\t(ring evicted part of this frame)" : "");
  // The DMA trace keeps no line or phase of its own: transfers are the CPU's.
  for (int i = 0; i < n; i++) {
    const PpuDmaTraceEntry& e = items[i];
    fprintf(f, "%d\t%d\t%s\t%u\t%s\t%02X:%04X\t21%02X\t%04X\t%u\n", static_cast<int>(e.frame), 0, "cpu", e.channel,
            e.direction ? "B2A" : "A2B", e.bank, e.address, e.bAdr, e.address, e.size);
  }
}

void write_gsu(FILE* f) {
  std::vector<SuperFxJob> jobs(4096);
  const int n = superfx_job_log(jobs.data(), 4096);
  fputs("# start_master\tstop_master\tclocks\tpc24\n", f);
  for (int i = 0; i < n; i++) {
    const SuperFxJob& j = jobs[i];
    // A stop time of zero is taken as a run without an end and gives -1 clocks. Start 1000 and
    // stop 1600 give 600.
    const long long clocks = j.stopMaster ? static_cast<long long>(j.stopMaster - j.startMaster) : -1;
    fprintf(f, "%llu\t%llu\t%lld\t%06X\n", static_cast<unsigned long long>(j.startMaster),
            static_cast<unsigned long long>(j.stopMaster), clocks, j.pc24 & 0xFFFFFF);
  }
}

// False when the work buffer cannot be had.
bool write_apu(FILE* f) {
  // The buffer is sized for the full number of events requested below, and only the first n, which
  // the copy reports, are read. It is allocated before the header is printed, so on failure the
  // table stays empty.
  AudioPortEvent* events = static_cast<AudioPortEvent*>(malloc(sizeof(AudioPortEvent) * kAudioTracePortEvents));
  if (!events) {
    fprintf(stderr, "state_dump: cannot allocate audio-port snapshot\n");
    return false;
  }
  uint64_t oldest = 0, next = 0;
  const uint32_t n = audio_trace_copy_port_events(0, kAudioTracePortEvents, events, &oldest, &next);
  fputs("# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n", f);
  static const char* const kEvents[5] = {"cpu_wr", "spc_rd", "spc_wr", "cpu_rd", "cpu_ap"};
  for (uint32_t i = 0; i < n; i++) {
    const AudioPortEvent& e = events[i];
    // Event kinds 4 to 8 map to names 0 to 4, so kind 5 prints "spc_rd"; other kinds print "?".
    // The line passes through 16 bits, so -1 would show as 65535.
    fprintf(f, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", e.frame, static_cast<unsigned>(static_cast<uint16_t>(e.line)),
            e.dot, e.kind >= 4 && e.kind <= 8 ? kEvents[e.kind - 4] : "?", e.port, e.value,
            static_cast<unsigned long long>(e.sample));
  }
  free(events);
  return true;
}

}  // namespace

// pitch_bytes counts bytes, while first_column counts pixels. Returns -1 when a raw file, the
// bitmap or the APU table failed, and 0 otherwise; a failure does not stop the files after it.
int snes_state_dump(const char* folder, const char* prefix, const uint32_t* pixels, uint32_t pitch_bytes,
                    int first_column, int height, uint32_t frame) {
  Bundle b{folder, prefix};
  char path[1024];
  const bool with_pixels = pixels && height > 0;
  if (with_pixels) {
    const uint32_t* from = pixels + first_column;
    std::vector<uint32_t> raw(static_cast<size_t>(256) * height);
    // Packs the 256 visible columns into rows without gaps, since the source pitch may be wider.
    // The step is in bytes, hence the byte pointer: with pitch 2048 and first column 128, row 3
    // starts 3 * 2048 + 128 * 4 = 6656 bytes into pixels.
    for (int y = 0; y < height; y++)
      memcpy(&raw[static_cast<size_t>(y) * 256], reinterpret_cast<const uint8_t*>(from) + static_cast<size_t>(y) * pitch_bytes,
             256 * 4);
    b.raw(".fb.bgrx", raw.data(), raw.size() * 4);
    // Only the name is needed because the bitmap writer takes a path. It reads the source picture
    // with its own pitch, not the packed copy.
    b.name(".fb.bmp", path);
    if (!dump_write_bmp24(path, from, pitch_bytes, height)) {
      fprintf(stderr, "state_dump: cannot open '%s'\n", path);
      b.complete = false;
    }
  }
  b.raw(".wram.bin", g_ram, 131072);
  const Ppu* ppu = g_ppu;
  // Without a picture unit these three files are left out, and that does not count as a failure.
  if (ppu) {
    b.raw(".vram.bin", ppu->vram, 65536);
    b.raw(".cgram.bin", ppu->cgram, 512);
    b.raw(".oam.bin", ppu->oam, 544);  // the sprite table and its 32-byte high table, adjacent
  }
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (cart && cart->sram && cart->sramSize) b.raw(".sram.bin", cart->sram, cart->sramSize);
  // A zero-filled picture unit, allocated on the first call and kept for later ones, lets the
  // register file be written when no real unit exists.
  static const Ppu* const kNoPpu = static_cast<const Ppu*>(calloc(1, sizeof(Ppu)));
  if (FILE* f = b.open(".regs.json", "w", path)) {
    write_regs(f, frame, ppu ? ppu : kNoPpu, g_dma);
    fclose(f);
  }
  if (FILE* f = b.open(".ppuw.tsv", "w", path)) {
    write_ppu_writes(f, frame);
    fclose(f);
  }
  if (FILE* f = b.open(".dma.tsv", "w", path)) {
    write_dma(f, frame);
    fclose(f);
  }
  if (cart && cart->superfx) {
    if (FILE* f = b.open(".gsu.tsv", "w", path)) {
      write_gsu(f);
      fclose(f);
    }
  }
  if (FILE* f = b.open(".apu.tsv", "w", path)) {
    // The file is closed even when the table could not be built, and both results count.
    if (!write_apu(f)) b.complete = false;
    if (fclose(f) != 0) b.complete = false;
  } else {
    b.complete = false;
  }
  if (FILE* f = b.open(".info.json", "w", path)) {
    // Machine values fall back to 0 when there is no cartridge or machine. A height of 0 tells the
    // reader that no picture files belong to this bundle.
    fprintf(f,
            "{\"frame\": %u, \"fb_width\": 256, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", \"source\": "
            "\"sneshalcyn\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, \"vpos\": %u, \"hpos\": "
            "%u}\n",
            frame, with_pixels ? height : 0, g_snes_ppu_dbg_layer_mask, cart ? cart->sramSize : 0,
            static_cast<unsigned long long>(g_cpu.master_clock), g_snes ? g_snes->vPos : 0, g_snes ? g_snes->hPos : 0);
    fclose(f);
  }
  return b.complete ? 0 : -1;
}
