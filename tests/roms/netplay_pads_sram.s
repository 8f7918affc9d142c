; rom: lorom 524288
; The netplay pads cartridge with 8 KiB of battery save RAM (chip byte $02):
; every NMI folds the pad words and the save's first word ($70:0000) into
; the hash at $0100 and writes the frame count to $70:0002, so two peers
; that start from different saves end on different work RAM unless the
; host's save reached every guest.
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
  eor f:$700000     ; the battery save takes part
  sta $0100
  ldx $0102
  inx
  stx $0102
  txa
  sta f:$700002     ; and changes as the game runs
  and #$00FF
  asl a
  tax
  lda $0100
  sta $0200,x
  plx
  pla
irq:
  rti

SNES_HEADER "SORVEX NETPLAY SRAM", $20, $02, $09, $03, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
