; rom: lorom 524288
; Frame-driver cartridge: counts NMIs (frames) in work RAM $0000, H/V IRQs
; in $0002, wake-ups of the WAI main loop in $0010, copies the auto-joypad
; word of controller 1 to $0004 in the NMI handler, and holds the wait-loop
; byte patterns the scheduler's spin detection recognises at their fixed
; addresses (bank $00 here; banks $80 and $C0 mirror it on this board).
.include "header.inc"
.p816
.smart

.segment "CODE"
.org $8000
reset:
  NATIVE_START
  sta $00
  sta $02
  sta $04
  sta $10
  sep #$20
  pha
  plb
  lda #100          ; V-IRQ at line 100
  sta $4209
  stz $420A
  lda #$A1          ; NMI, V-IRQ, auto-joypad
  sta $4200
  cli
main:
  wai
  inc $10
  bra main

nmi:
  rep #$20
  inc $00
  lda $4218
  sta $04
  sep #$20
  lda $4210
  rti

irq:
  pha
  lda $4211
  inc $02
  pla
  rti

; Loops the quiescent detector must stop: a one-instruction branch to
; itself and a short loop that only reads work RAM.
; Fixed addresses so that tests can enter them directly.
.res $8100 - *, $EA
spin_self:          ; $8100
  bra spin_self
.res $8110 - *, $EA
spin_read:          ; $8110
  lda $20
  cmp #$55
  bne spin_read
  rts
; A loop that keeps writing: never quiescent, ends only at the step cap.
.res $8120 - *, $EA
spin_write:         ; $8120
  inc $30
  bra spin_write
; Polls $4212 (a dynamic register): never quiescent.
.res $8130 - *, $EA
spin_hvbjoy:        ; $8130
  lda $4212
  bpl spin_hvbjoy
  rts
; JSR/RTS pair for the plain-run exit.
.res $8140 - *, $EA
call_target:        ; $8140
  lda #$42
  sta $40
  rts
.res $8150 - *, $EA
plain_caller:       ; $8150
  jsr call_target
  lda #$43
  sta $41
  rts

.res $849E - *, $EA
vblank_bpl:         ; $849E: LDA $4212 / BPL (vblank poll head)
  lda $4212
  bpl vblank_bpl
vblank_bmi:         ; $84A3: LDA $4212 / BMI (vblank-end poll head)
  lda $4212
  bmi vblank_bmi
  rts
.res $84B2 - *, $EA
d9_wait:            ; $84B2: LDA $D9 / BEQ $84B2 (NMI flag wait)
  lda $D9
  beq d9_wait
  stz $D9           ; $84B6
  rts

; Joypad wait of the poll gate: LDA $4218; BNE +5; LDA $4219; BEQ back.
.res $8500 - *, $EA
joy_wait:           ; $8500 (BEQ at $8508)
  lda $4218
  bne joy_done
  lda $4219
  beq joy_wait
joy_done:
  rts

.res $9F08 - *, $EA
hooked:             ; $9F08
  lda #$01
  sta $50
  rts
.res $9F20 - *, $EA
hook_redirect:      ; $9F20
  lda #$02
  sta $51
  rts

SNES_HEADER "SORVEX TEST SCHED", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
