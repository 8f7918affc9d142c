; rom: lorom 524288
; CX4 cartridge (chip $F3, sub-type $10 at $FFBF, maker $33), 512 KiB. The
; main CPU points the CX4 at its program ($00:C000, page 0), starts it at PC
; 0 and waits while the chip reports busy; the chip stores $5A into its data
; RAM at 3 and halts; the main CPU copies that byte to work RAM $0000 and the
; status after the run (its IRQ flag raised by the halt) to $0001.
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  sei
  clc
  xce
  sep #$30
  stz $7F49          ; program base $00:C000
  lda #$C0
  sta $7F4A
  stz $7F4B
  stz $7F4D          ; page 0
  stz $7F4E
  stz $7F4F          ; start at PC 0
busy:
  lda $7F5E
  and #$40
  bne busy
  lda $6003
  sta $00
  lda $7F5E
  sta $01
  stp

nmi:
irq:
  rti

  .res $4000 - (* - reset), $00
  ; $00:C000: A = $5A; RAM data = A; A = 3; data RAM[A] = byte 0; HALT.
  .word $645A, $E00C, $6403, $E800, $FC00
  .res $7FBF - (* - reset), $00
  .byte $10          ; $FFBF: the custom chip's sub-type, CX4

SNES_HEADER "SORVEX TEST CX4", $20, $F3, $09, $00, $01, $33, $1234
SNES_VECTORS reset, nmi, irq
