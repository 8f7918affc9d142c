; rom: lorom 524288
; Course-hook cartridge: once a frame the main loop calls stand-ins of the
; guest stretches the course hooks replace, each at the address the hook
; sits on, and each leaving a marker byte in work RAM on the path it took:
;   $00:9F4C course load      stock: $40 = $4C   continued at $9FBD: $41 = $BD
;   $00:CBA5 cup-size compare (A = $30, CMP #$05) P after it in $42
;   $00:8E36 terrain step     stock: $44 = $36   common exit $8E28: P in $43
;   $00:A0B0 Mode 7 graphics  stock: high bytes of VRAM words 0-255 = $11,
;                             $45 = $B0, then the common exit
; The test reads the markers after a frame. Work RAM $30 holds the value the
; compare sees; $53 and $54 are the guest's course byte and game mode, which
; the cartridge leaves to the test.
.include "header.inc"
.p816
.smart

.segment "CODE"
.org $8000
reset:
  NATIVE_START
main:
  rep #$30
  jsr course_load
  sep #$30
  lda $30
  jsr cup_compare
  rep #$30
  ldx #$0000
  jsr terrain_step
  rep #$30
  jsr mode7_graphics
idle:
  wai
  bra main

.res $8E28 - *, $EA
common_exit:        ; $8E28: the course hooks' common exit
  php
  pla
  sta $43
  rts

.res $8E36 - *, $EA
terrain_step:       ; $8E36
  sep #$20
  lda #$36
  sta $44
  jmp common_exit

.res $9F4C - *, $EA
course_load:        ; $9F4C
  sep #$20
  lda #$4C
  sta $40
  rts
.res $9FBD - *, $EA
after_load:         ; $9FBD: where the hook continues
  sep #$20
  lda #$BD
  sta $41
  rts

.res $A0B0 - *, $EA
mode7_graphics:     ; $A0B0: stock characters, one colour
  sep #$20
  lda #$80          ; step after the high byte
  sta $2115
  stz $2116
  stz $2117
  rep #$10
  ldx #$0000
@put:
  lda #$11
  sta $2119
  inx
  cpx #$0100
  bne @put
  lda #$B0
  sta $45
  jmp common_exit

.res $CBA5 - *, $EA
cup_compare:        ; $CBA5: the guest's own compare with its five courses
  cmp #$05
  php               ; $CBA7: where the hook continues
  pla
  sta $42
  rts

nmi:
irq:
  rti

SNES_HEADER "SORVEX COURSE MARKERS", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
