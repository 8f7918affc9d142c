; rom: lorom 524288
; The netplay matches' cartridge: every NMI folds the four automatic pad
; words ($4218-$421F) into a running hash at $0100 (hash * 5, then the words
; mixed in by xor and add), counts frames at $0102 and keeps the hash of
; each of the last 256 frames at $0200 + 2 * (frame & $FF). Two peers that
; saw different inputs on any frame end on different work RAM.
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  NATIVE_START
  sep #$20
  lda #$FF
  sta $4201         ; I/O port: multitap pairs selectable
  lda #$81
  sta $4200         ; NMI and automatic pad reading on
  rep #$20
  cli
loop:
  wai
  bra loop

nmi:
  rep #$30
  pha
  phx
  lda $4210         ; acknowledge the NMI
  lda $0100
  asl a
  asl a
  clc
  adc $0100
  eor $4218
  clc
  adc $421A
  eor $421C
  clc
  adc $421E
  sta $0100
  ldx $0102
  inx
  stx $0102
  txa
  and #$00FF
  asl a
  tax
  lda $0100
  sta $0200,x
  plx
  pla
irq:
  rti

SNES_HEADER "SORVEX NETPLAY PADS", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
