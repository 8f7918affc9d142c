; rom: lorom 524288
; Whole-console benchmark cartridge: a Mode 7 plane whose matrix HDMA writes
; on every line (channels 1 and 2, A and D), 64 sprites on screen, scroll
; moved by the NMI every frame, a WAI main loop, and a sound program
; (uploaded through the boot program's protocol) that plays a noise voice.
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  COUNTER_START
  jsr apu_upload
  lda #$80
  sta $2100
  sta $2115
  rep #$20
  stz $2116
  sep #$20
  lda #$01          ; 32 KiB of ROM bytes into VRAM (tilemap and pixels interleaved)
  sta $4300
  lda #$18
  sta $4301
  ldx #$8000
  stx $4302
  lda #$01
  sta $4304
  stz $4305
  lda #$80
  sta $4306
  lda #$01
  sta $420B
  stz $2121         ; palette
  lda #$22
  sta $4301
  stz $4300
  ldx #.loword(palette)
  stx $4302
  stz $4304
  ldx #512
  stx $4305
  lda #$01
  sta $420B
  stz $2102         ; OAM
  stz $2103
  lda #$04
  sta $4301
  ldx #.loword(oam)
  stx $4302
  ldx #544
  stx $4305
  lda #$01
  sta $420B
  lda #$07
  sta $2105         ; Mode 7
  stz $211A
  stz $211C         ; B and C zero: the plane is scaled, not rotated
  stz $211C
  stz $211D
  stz $211D
  lda #$80
  sta $211F         ; centre X = $0080
  stz $211F
  sta $2120
  stz $2120
  lda #$02
  sta $2101         ; sprite tiles at $4000
  lda #$11
  sta $212C
  lda #$02          ; channel 1: M7A, channel 2: M7D, write twice, from ROM
  sta $4310
  sta $4320
  lda #$1B
  sta $4311
  lda #$1E
  sta $4321
  ldx #.loword(matrix_table)
  stx $4312
  stx $4322
  stz $4314
  stz $4324
  lda #$06
  sta $420C
  lda #$0F
  sta $2100
  lda #$80
  sta $4200
  cli
main:
  wai
  bra main

; Uploads spc_code to audio RAM $0200 and starts it there (8-bit A, 16-bit X).
apu_upload:
  lda $2140
  cmp #$AA
  bne apu_upload
  lda $2141
  cmp #$BB
  bne apu_upload
  stz $2142
  lda #$02
  sta $2143
  lda #$01          ; command: data follows
  sta $2141
  lda #$CC
  sta $2140
@kick:
  cmp $2140
  bne @kick
  stz $08           ; index
  ldx #$0000
@byte:
  lda spc_code,x
  sta $2141
  lda $08
  sta $2140
@echo:
  cmp $2140
  bne @echo
  inc $08
  inx
  cpx #(spc_code_end - spc_code)
  bne @byte
  stz $2142         ; run from $0200
  lda #$02
  sta $2143
  stz $2141
  lda $08
  inc a
  sta $2140
@run:
  cmp $2140
  bne @run
  rts

nmi:
  NMI_COUNT
  lda $00
  sta $210D         ; Mode 7 scroll
  stz $210D
  sta $210E
  stz $210E
  lda #$06
  sta $420C
  rti

irq:
  rti

.segment "RODATA"
; Sound program at $0200: DSP set-up of voice 0 as a noise voice, key on, loop.
.macro DSP reg, value
  .byte $8F, reg, $F2, $8F, value, $F3   ; mov $F2,#reg / mov $F3,#value
.endmacro
spc_code:
  DSP $6C, $30      ; FLG: echo writes off, noise clock 16
  DSP $0C, $7F      ; main volume
  DSP $1C, $7F
  DSP $2C, $00      ; echo volume
  DSP $3C, $00
  DSP $5D, $03      ; sample directory at $0300
  DSP $3D, $01      ; voice 0 plays noise
  DSP $4D, $00
  DSP $00, $40      ; voice 0 volume, pitch, source, envelope
  DSP $01, $40
  DSP $02, $00
  DSP $03, $10
  DSP $04, $00
  DSP $05, $8F
  DSP $06, $E0
  DSP $5C, $00
  DSP $4C, $01      ; key on
  .byte $2F, $FE    ; bra *
  .res $0100 - (* - spc_code), $00
  .word $0304, $0304  ; directory entry 0: start and loop of the block below
  .byte $03           ; BRR block: end and loop, silent (noise replaces it)
  .res 8, $00
spc_code_end:
palette:
.repeat 256, i
  .word ((i * $0421) ^ (i << 3)) & $7FFF
.endrepeat
oam:
.repeat 128, i
  .if i < 64
    .byte (i * 37) & $FF, 16 + (i * 3) & $BF, i & $3F, $30 | (i & $0E)
  .else
    .byte 0, 240, 0, 0
  .endif
.endrepeat
.repeat 32
  .byte $00
.endrepeat
matrix_table:
.repeat 2, half
  .byte $80 | 112
  .repeat 112, line
    .word $0100 + (half * 112 + line) * 2
  .endrepeat
.endrepeat
  .byte 0

.segment "FILL"
; Bank 1: the Mode 7 VRAM image, tilemap byte and pixel byte per word.
.repeat 16384, w
  .byte ((w * 7) ^ (w >> 7)) & $FF, ((w * 13) ^ (w >> 6)) & $FF | 1
.endrepeat

SNES_HEADER "SORVEX BENCH CONSOLE", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
