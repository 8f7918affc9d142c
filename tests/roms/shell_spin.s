; rom: lorom 524288
; Idle cartridge for the shell's frame code. After the first frame work RAM
; $0040 picks the main loop: 0 waits (WAI) with interrupts masked, 1 branches
; to itself, 2 branches to itself with the V-IRQ at line 100 taken, 3 waits
; (WAI) with that IRQ taken. The IRQ handler counts in $0050.
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  NATIVE_START
  sta $40
  sta $50
  sep #$20
  lda #100
  sta $4209
  stz $420A
idle:
  lda $40
  beq wait_masked
  cmp #$01
  beq spin
  lda #$20          ; V-IRQ
  sta $4200
  cli
  lda $40
  cmp #$02
  beq spin
wait:
  wai
  bra wait
wait_masked:
  wai
  bra idle
spin:
  bra spin

nmi:
  rti

irq:
  lda $4211
  inc $50
  rti

SNES_HEADER "SORVEX SHELL SPIN", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
