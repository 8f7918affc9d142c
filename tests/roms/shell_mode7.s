; rom: lorom 524288
; The cartridge the Mode 7 test build of the game program accepts: a race
; view as the game's renderer recognises one (scene byte $0054 = 2, the Mode
; 7 flag $0081 set, a course base in $00B0) over a Mode 7 plane seen through
; a matrix turned by 30 degrees whose scale shrinks line by line (HDMA), the
; ground of a racing camera. The plane is a grid of solid 8x8 tiles, each of
; its own colour: tile (tx & 15) + 16 (ty & 15) at tile (tx, ty). The course
; map in bank $7F gives the renderer the same tile at every course pixel, and
; the camera position ($0B70, $0B90) equals the plane's centre, so the course
; tiles and the video RAM tilemap agree wherever the plane is seen. The plane
; scrolls one pixel a frame so that the window changes from frame to frame.
; NMI counts frames in $0000.
.include "header.inc"
.p816
.smart

CENTRE_X = 128
CENTRE_Y = 224

.segment "CODE"
reset:
  COUNTER_START
  lda #$80
  sta $2100         ; forced blank while VRAM, CGRAM and the course are filled
  sta $2115         ; VRAM address steps after the high byte
  stz $2116
  stz $2117
  rep #$20
  ldx #$0000
vram:
  txa
  lsr
  lsr
  lsr
  and #$00F0        ; 16 (ty & 15), ty = address >> 7
  sta $10
  txa
  and #$000F        ; tx & 15, tx = address & 127
  ora $10
  sep #$20
  sta $2118         ; tilemap byte
  rep #$20
  txa
  lsr
  lsr
  lsr
  lsr
  lsr
  lsr               ; the tile this word's pixel belongs to
  sep #$20
  sta $2119         ; tile pixel: every pixel of tile t has colour t
  rep #$20
  inx
  cpx #$4000
  bne vram
  sep #$20
  stz $2121
  ldx #$0000
cgram:
  txa
  sta $2122         ; colour low byte
  lsr
  sta $2122         ; colour high byte
  inx
  cpx #$0100
  bne cgram

  ; The course map (bank $7F): every 256-pixel block is block 1 ...
  lda #$01
  ldx #$0000
blocks:
  sta f:$7F8000,x
  inx
  cpx #$0200
  bne blocks
  ; ... whose sixteen rows of 16x16 cells point at $6000 + 32 row ...
  rep #$20
  ldx #$0000
  lda #$6000
rows:
  sta f:$7F5020,x
  clc
  adc #$0020
  inx
  inx
  cpx #$0020
  bne rows
  ; ... whose cells point at four tile bytes each, $7000 + 4 cell ...
  ldx #$0000
  lda #$7000
cells:
  sta f:$7F6000,x
  clc
  adc #$0004
  inx
  inx
  cpx #$0200
  bne cells
  ; ... ordered (x, y) = (0, 0), (0, 1), (1, 0), (1, 1) within the cell. For
  ; byte n: tx & 15 = (n >> 1) & 15, 16 (ty & 15) = ((n >> 1) & $E0) | 16 (n & 1).
  ldx #$0000
tiles:
  txa
  lsr
  and #$00EF
  sta $10
  txa
  and #$0001
  asl
  asl
  asl
  asl
  ora $10
  sep #$20
  sta f:$7F7000,x
  rep #$20
  inx
  cpx #$0400
  bne tiles
  lda #CENTRE_X
  sta $0B70         ; camera x = the plane's centre: no course offset
  lda #CENTRE_Y
  sta $0B90
  sep #$20

  lda #$07
  sta $2105         ; BGMODE 7
  lda #$01
  sta $212C         ; BG1 on the main screen
  stz $211A         ; M7SEL: plane repeats, no flips
  lda #<CENTRE_X
  sta $211F
  lda #>CENTRE_X
  sta $211F
  lda #<CENTRE_Y
  sta $2120
  lda #>CENTRE_Y
  sta $2120
  ; HDMA: channel 0 writes M7A and M7B, channel 1 M7C and M7D, on every line.
  lda #$03
  sta $4300
  sta $4310
  lda #$1B
  sta $4301
  lda #$1D
  sta $4311
  lda #<matrix_ab
  sta $4302
  lda #>matrix_ab
  sta $4303
  lda #<matrix_cd
  sta $4312
  lda #>matrix_cd
  sta $4313
  lda #.bankbyte(matrix_ab)
  sta $4304
  sta $4314
  lda #$03
  sta $420C
  lda #$02
  sta $54           ; race scene
  lda #$01
  sta $81           ; Mode 7 view
  lda #$00
  sta $B0           ; course base $8000
  lda #$80
  sta $B1
  SCREEN_ON_IDLE

nmi:
  NMI_COUNT
  lda $00
  sta $210D         ; M7HOFS: the frame count
  stz $210D
irq:
  rti

; Line i's scale: 64/(i + 64) texels a pixel step, turned by 30 degrees
; (cos = 222/256, sin = 128/256).
matrix_ab:
  .repeat 2, half
    .byte $80 | 112
    .repeat 112, k
      scale .set 256 * 64 / (half * 112 + k + 64)
      .word scale * 222 / 256, scale * 128 / 256
    .endrepeat
  .endrepeat
  .byte 0
matrix_cd:
  .repeat 2, half
    .byte $80 | 112
    .repeat 112, k
      scale .set 256 * 64 / (half * 112 + k + 64)
      .word ($10000 - scale * 128 / 256) & $FFFF, scale * 222 / 256
    .endrepeat
  .endrepeat
  .byte 0

SNES_HEADER "SORVEX SHELL MODE7", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
