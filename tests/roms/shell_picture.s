; rom: lorom 524288
; Picture cartridge for the shell's frame code: a Mode 1 scene (BG1 tiles, a
; window on BG1, eight sprites) drawn by HDMA and a mid-frame IRQ. Channel 1
; writes BG1's horizontal scroll per band (write-twice pattern, repeat and
; plain entries); channel 2 writes the left edge of window 1 through an
; indirect table. The NMI counts frames in $0000 and re-arms HDMA; the V-IRQ
; at line 120 changes BG1's vertical scroll by the frame count. The main loop
; waits (WAI).
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  COUNTER_START
  lda #$80
  sta $2100         ; forced blank while loading
  sta $2115         ; VRAM: increment after the high byte
  rep #$20
  lda #$1000        ; BG1 tiles at word $1000
  sta $2116
  ldx #.loword(tiles)
  ldy #(tiles_end - tiles)
  jsr vram_dma
  lda #$2000        ; sprite tiles at word $2000
  sta $2116
  ldx #.loword(tiles)
  ldy #(tiles_end - tiles)
  jsr vram_dma
  stz $2116         ; BG1 map at word $0000
  ldx #.loword(tilemap)
  ldy #(tilemap_end - tilemap)
  jsr vram_dma
  sep #$20
  stz $2121         ; palette: 256 colours
  lda #$22
  sta $4301
  stz $4300
  ldx #.loword(palette)
  stx $4302
  stz $4304
  ldx #(palette_end - palette)
  stx $4305
  lda #$01
  sta $420B
  stz $2102         ; OAM: 544 bytes
  stz $2103
  lda #$04
  sta $4301
  ldx #.loword(oam)
  stx $4302
  ldx #(oam_end - oam)
  stx $4305
  lda #$01
  sta $420B
  lda #$01
  sta $2105         ; Mode 1
  stz $2107         ; BG1 map at 0, 32 x 32
  sta $210B         ; BG1 tiles at $1000
  sta $2101         ; sprites: 8/16, tiles at $2000
  lda #$11
  sta $212C         ; main screen: BG1 and sprites
  lda #$02
  sta $2123         ; window 1 on BG1
  lda #$01
  sta $212E         ; window masks BG1 on the main screen
  lda #$20
  sta $2126
  lda #$C0
  sta $2127
  lda #$02          ; channel 1: write twice to $210D, table in ROM
  sta $4310
  lda #$0D
  sta $4311
  ldx #.loword(scroll_table)
  stx $4312
  stz $4314
  lda #$40          ; channel 2: indirect, one byte to $2126
  sta $4320
  lda #$26
  sta $4321
  ldx #.loword(window_table)
  stx $4322
  stz $4324
  stz $4327         ; indirect data bank
  lda #$06
  sta $420C
  lda #120          ; V-IRQ at line 120
  sta $4209
  stz $420A
  lda #$0F
  sta $2100         ; display on, full brightness
  lda #$A0          ; NMI and V-IRQ
  sta $4200
  cli
main:
  wai
  bra main

; Y bytes from bank 0 X to the VRAM port (16-bit A and index on entry).
vram_dma:
  sep #$20
  lda #$01
  sta $4300
  lda #$18
  sta $4301
  stx $4302
  stz $4304
  sty $4305
  lda #$01
  sta $420B
  rep #$20
  rts

nmi:
  NMI_COUNT
  stz $210E         ; top of the frame: no vertical scroll
  stz $210E
  lda #$06
  sta $420C
  rti

irq:
  sep #$20
  pha
  lda $4211
  lda $00
  and #$3F
  sta $210E
  stz $210E
  pla
  rti

.segment "RODATA"
tiles:
.repeat 4, t
  .repeat 2, half
    .repeat 8, r
      .repeat 2, p
        .byte ((t + 1) * 37 + r * 11 + (half * 2 + p) * 53) & $FF
      .endrepeat
    .endrepeat
  .endrepeat
.endrepeat
tiles_end:
tilemap:
.repeat 1024, i
  .word ((i & 31) + (i >> 5)) & 3 | ((i >> 3) & 1) << 10
.endrepeat
tilemap_end:
palette:
.repeat 256, i
  .word ((i * $0842) ^ (i * 7)) & $7FFF
.endrepeat
palette_end:
oam:
.repeat 128, i
  .if i < 8
    .byte (i * 29 + 16) & $FF, 40 + i * 20, i & 3, $30
  .else
    .byte 0, 240, 0, 0
  .endif
.endrepeat
.repeat 32
  .byte 0
.endrepeat
oam_end:
scroll_table:
  .byte 40
  .word $0000
  .byte 40
  .word $0010
  .byte $84
  .word $0020, $0024, $0028, $002C
  .byte 60
  .word $0030
  .byte 0
window_table:
  .byte 100
  .word .loword(window_a)
  .byte 100
  .word .loword(window_b)
  .byte 0
window_a:
  .byte $40
window_b:
  .byte $70

SNES_HEADER "SORVEX SHELL PICTURE", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
