; rom: lorom 524288
; The cartridge the Mode 7 test build of the game program accepts: a race
; view as the game's renderer recognises one (scene byte $0054 = 2, the Mode
; 7 flag $0081 set, a course base in $00B0) over a Mode 7 plane whose
; tilemap and tiles are filled with a pattern, scrolled one pixel a frame so
; that the window changes from frame to frame. NMI counts frames in $0000.
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  COUNTER_START
  lda #$80
  sta $2100         ; forced blank while VRAM and CGRAM are filled
  sta $2115         ; VRAM address steps after the high byte
  stz $2116
  stz $2117
  ldx #$0000
vram:
  txa
  sta $2118         ; tilemap byte: the low byte of the word's address
  eor #$A5
  sta $2119         ; tile pixel
  inx
  cpx #$4000
  bne vram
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
  lda #$07
  sta $2105         ; BGMODE 7
  lda #$01
  sta $212C         ; BG1 on the main screen
  stz $211A         ; M7SEL: plane repeats, no flips
  stz $211B         ; M7A = $0100 (identity matrix)
  lda #$01
  sta $211B
  stz $211C         ; M7B = 0
  stz $211C
  stz $211D         ; M7C = 0
  stz $211D
  stz $211E         ; M7D = $0100
  sta $211E
  stz $211F         ; centre 0,0
  stz $211F
  stz $2120
  stz $2120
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

SNES_HEADER "SORVEX SHELL MODE7", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
