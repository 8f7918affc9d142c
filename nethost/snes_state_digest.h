// Fingerprints of the emulated console for rollback comparison: one CRC-32 per
// state partition (taken through each component's serializer, so whatever a
// snapshot carries is digested) and a master word over the six. The cpu
// partition holds the runtime's CPU record (registers, master clock) after
// the hardware one; the game's hook brings in its own state, its frame place
// among it.
#pragma once
#include <cstddef>
#include <cstdint>

struct Apu;

struct SnesStateDigest {
  uint32_t cpu, wram, apu, ppu, dma, cart, master;
};

// Zeroes the record, then fills it from g_snes (stays zero without a machine).
void snes_state_digest_parts(SnesStateDigest* out);
// Partition 0 (master) .. 6 (cart); 0 for any other number or no machine.
uint32_t snes_state_digest(int part);
// "master", "cpu", "wram", "apu", "ppu", "dma", "cart"; "?" otherwise.
const char* snes_state_digest_part_name(int part);
// First of cpu..cart (1-6) whose words differ; 7 when none does or a record is null.
int snes_state_digest_first_diff(const SnesStateDigest* a, const SnesStateDigest* b);
// The game's own state folded into the wram partition; null removes it.
void snes_state_digest_set_extra(uint32_t (*hook)());
// Bytes of the S-DSP output ring the apu partition leaves out.
size_t snes_digest_dsp_ring_bytes();
// The apu partition of any APU record, with the same exclusion; 0 for null.
uint32_t snes_state_digest_apu_of(Apu* apu);
