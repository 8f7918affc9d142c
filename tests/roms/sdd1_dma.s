; rom: sdd1 524288
; S-DD1 cartridge (map $22, chip $43, maker $33), 512 KiB. The main CPU runs
; channel 0 from $C1:0000 into work RAM through the WRAM port twice: first
; armed for decompression ($4800 and $4801 bit 0), then with only $4800 set,
; which reads the plain ROM. Results: 2 decompressed bytes at $0100, $4801
; after the first transfer at $0000, 2 plain bytes at $0200.
.include "header.inc"
.p816
.smart

.macro WRAM_DMA target
  stz $2181
  lda #>target
  sta $2182
  stz $2183
  stz $4300          ; A to B, one register
  lda #$80
  sta $4301          ; $2180
  stz $4302
  stz $4303
  lda #$C1
  sta $4304          ; $C1:0000
  lda #2
  sta $4305
  stz $4306
  lda #$01
  sta $420B
.endmacro

.segment "CODE"
reset:
  sei
  clc
  xce
  sep #$30
  lda #$01
  sta $4800
  sta $4801
  WRAM_DMA $0100
  lda $4801
  sta $00
  WRAM_DMA $0200
  stp

nmi:
irq:
  rti

.segment "FILL"
  .res $8000         ; ROM offset $10000 is $C1:0000 with bank register 0
  ; Header $0 (bitplane pairs, context bits 0) and a first codeword 1 of
  ; order 0; every later codeword is 0.
  .byte $08, $00, $00, $00

SNES_HEADER "SORVEX TEST SDD1", $22, $43, $09, $00, $01, $33, $1234
SNES_VECTORS reset, nmi, irq
