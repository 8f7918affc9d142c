; rom: lorom 524288
; Busy cartridge for the frame benchmark: the main loop never waits; it
; copies work RAM, sets up DMA channel registers and writes the PPU's VRAM
; and colour ports, while the NMI handler counts frames in $0000.
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  COUNTER_START
  lda #$80
  sta $4200         ; NMI every frame
  cli
main:
  rep #$30
  ldx #$0000
copy:
  lda $0100,x       ; work RAM copy
  clc
  adc #$0001
  sta $0400,x
  inx
  inx
  cpx #$0040
  bne copy
  sep #$20
  lda #$01          ; DMA channel 0 registers (no transfer started)
  sta $4300
  lda #$18
  sta $4301
  stz $4302
  stz $4303
  lda #$80
  sta $2115         ; VRAM port: increment after high byte
  stz $2116
  stz $2117
  ldy #$0010
vram:
  lda $0400,y
  sta $2118
  sta $2119
  dey
  bne vram
  stz $2121         ; colour port
  lda $00
  sta $2122
  stz $2122
  bra main

nmi:
  NMI_COUNT
  rti

irq:
  rti

SNES_HEADER "SORVEX BENCH BUSY", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
