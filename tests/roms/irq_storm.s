; rom: lorom 524288
; An IRQ that is never acknowledged: the V-IRQ of line 100 raises the line
; and the handler never reads TIMEUP ($4211), so the line stays up and each
; return from the handler enters it again. Entries are counted in work RAM
; $0002, wake-ups of the WAI main loop in $0010. The frame drivers' caps on
; passes and slices are what end such a frame.
.include "header.inc"
.p816
.smart

.segment "CODE"
.org $8000
reset:
  NATIVE_START
  sta $02
  sta $10
  sep #$20
  lda #100          ; V-IRQ at line 100
  sta $4209
  stz $420A
  lda #$21          ; V-IRQ, auto-joypad, no NMI
  sta $4200
  cli
main:
  wai
  inc $10
  bra main

nmi:
  rti

irq:
  rep #$20
  inc $02
  sep #$20
  rti

SNES_HEADER "SORVEX TEST IRQSTORM", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
