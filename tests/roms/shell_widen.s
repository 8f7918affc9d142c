; rom: lorom 524288
; Visibility-test cartridge: once a frame the main loop loads a projected
; horizontal position from work RAM $0020 (16-bit) and jumps to the game's
; visibility test at $00:DCC6, which marks the object hidden ($0060 = 0);
; the visible path at $00:DCD3 marks it shown ($0060 = 1). Then it waits.
.include "header.inc"
.p816
.smart

.segment "CODE"
.org $8000
reset:
  NATIVE_START
  sta $20
  sta $60
main:
  lda $20
  jmp test
idle:
  wai
  bra main

.res $DCC6 - *, $EA
test:               ; $DCC6: the guest's own test (here: always hidden)
  stz $60
  jmp idle
.res $DCD3 - *, $EA
shown:              ; $DCD3
  lda #$0001
  sta $60
  jmp idle

nmi:
irq:
  rti

SNES_HEADER "SORVEX SHELL WIDEN", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
