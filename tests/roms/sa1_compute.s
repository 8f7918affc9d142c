; rom: sa1 524288
; SA-1 cartridge (map $23, chip $35: SA-1 with battery BW-RAM, 8 KiB), 512 KiB.
; The main CPU points the SA-1 at its program and lets it out of reset, then
; polls a done flag in BW-RAM. The SA-1 multiplies 1234 by 5678 in its
; arithmetic unit, stores the product in BW-RAM, sets the flag and counts
; in I-RAM for ever. The main CPU copies the product and the flag into work
; RAM at $0000-$0004 and stops.
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  sei
  clc
  xce
  sep #$30
  lda #<sa1_main
  sta $2203
  lda #>sa1_main
  sta $2204
  stz $2200          ; out of reset: the SA-1 starts at sa1_main
poll:
  lda $6010          ; BW-RAM byte $10 through the main window
  beq poll
  ldx #0
copy:
  lda $6000,x
  sta $00,x
  inx
  cpx #4
  bne copy
  lda $6010
  sta $04
  stp

sa1_main:
  clc
  xce
  sep #$30
  lda #$80
  sta $2227          ; SA-1 BW-RAM write enable
  lda #$FF
  sta $222A          ; SA-1 I-RAM writes
  stz $2250          ; multiply
  lda #<1234
  sta $2251
  lda #>1234
  sta $2252
  lda #<5678
  sta $2253
  lda #>5678
  sta $2254          ; runs the multiply
  ldx #0
store:
  lda $2306,x
  sta $6000,x
  inx
  cpx #4
  bne store
  lda #$01
  sta $6010
count:
  inc $0100          ; I-RAM
  bra count

nmi:
irq:
  rti

SNES_HEADER "SORVEX TEST SA1", $23, $35, $09, $03, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
