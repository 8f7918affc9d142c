; Scene-walking cartridge (512 KiB LoROM, 8 KiB save RAM) of the scenes test
; build: each newly pressed Start steps the scene bytes $54/$55/$56 and the
; practice flag $58 to the next scene of the table below, the way the game
; moves between its menus, so that the program's course library, records
; browser and class menu meet every screen they act on:
;
;   0 main menu         (0,1,0)      5 records detail    (0,5,0)
;   1 library cup menu  (1,5,0)      6 practice menu     (1,1,3) practice
;   2 class row         (1,6,0)      7 practice race     (2,3,0) practice
;   3 race              (2,3,0)      8 records list      (0,3,0)
;   4 records list      (0,3,0)
;
; The picture holds still inside a scene: a backdrop colour per scene (in
; the race the low byte is $59 * 8, the class set-up's result; on the
; records lists it is the seconds byte of the first time in save RAM, which
; the records browser puts there), and on the menu scenes BG1 shows the
; menu caption's tile numbers, by which the library overlay finds the menu.
; VRAM $3800-$3FFF holds distinct 4bpp letter shapes and CGRAM a colour
; ramp, so the overlay's letters drawn from them differ letter by letter; the
; ROM letter font at image offset $75A91 is a byte ramp for the same reason.
;
; On the class row Down steps the class byte $5A up to 3 (MASTER), as the
; cartridge's own menu does; the race entry copies it to $57, calls the
; course refresh ($00:9F08), the course load ($00:9F4C, resuming at $9FBD)
; and the class set-up ($03:8841, resuming at $884A), and puts a time into
; the first course's row of the first cup block: 1:23.45 when empty, else
; one more second. The practice race calls the course refresh only.
;
; The scenes build switches rules on, which copies rule rows over the image:
; nothing of the cartridge lies at their offsets ($00:8006-$800B among them).
.include "header.inc"
.include "shapes.inc"
.p816
.smart

SCENES      = 9
SCENE_CLASS = 2
SCENE_RACE  = 3
SCENE_PRACTICE_RACE = 7

; ------------------------------------------------------------- bank $00
BANK_START "BANK00"
; The code starts past the rule rows at $00:8006-$800B.
AT $8100
reset:
  sei
  clc
  xce
  rep #$30
  ldx #$1FFF
  txs
  lda #$0000
  tcd
  ldx #$00FE
@clear:
  stz $00,x
  dex
  dex
  bpl @clear
  sep #$20
  pha
  plb
  lda #$80
  sta $2100         ; forced blank while VRAM and CGRAM are filled
  lda #$01
  sta $2105         ; mode 1
  stz $2107         ; BG1 map at word $0000, 32x32
  lda #$04
  sta $210B         ; BG1 characters at word $4000 (left empty)
  stz $212C
  stz $212D
  lda #$80
  sta $2115         ; VRAM address steps after the high byte
  rep #$30
  stz $2116
  ldx #$0000
@vram:
  lda #$0000
  cpx #$3800
  bcc @put
  cpx #$4000
  bcs @put
  txa
  xba               ; letter shapes: plane 1 follows the word address
@put:
  sta $2118
  inx
  cpx #$8000
  bne @vram
  lda #174          ; map row 5 (y 40), column 14 (x 112)
  sta $2116
  ldx #$0000
@caption:
  lda caption,x
  sta $2118
  inx
  inx
  cpx #12
  bne @caption
  sep #$20
  lda #$01
  sta $2121
  rep #$20
  stz $08
  ldx #$0001
@cgram:
  lda $08
  clc
  adc #$0529
  and #$7FFF
  sta $08
  sep #$20
  sta $2122
  xba
  sta $2122
  rep #$20
  inx
  cpx #$0100
  bne @cgram
  sep #$30
  jsr enter_scene
  lda #$0F
  sta $2100
  lda #$81
  sta $4200         ; NMI and automatic pad reading on
  cli
@idle:
  wai
  bra @idle

nmi:
  rep #$30
  inc $00
  sep #$30
  lda $4210
@pads:
  lda $4212
  and #$01
  bne @pads
  rep #$20
  lda $4218
  sta $02
  eor $04
  and $02
  sta $06           ; newly pressed
  lda $02
  sta $04
  sep #$20
  lda $07
  and #$10          ; Start: the next scene
  beq @class
  lda $10
  cmp #SCENES - 1
  bcs @class
  inc $10
  jsr enter_scene
@class:
  lda $10
  cmp #SCENE_CLASS
  bne @backdrop
  lda $07
  and #$04          ; Down
  beq @backdrop
  lda $5A
  cmp #$03
  bcs @backdrop
  inc $5A
@backdrop:
  ldx $10
  stz $2121
  lda backdrop_kind,x
  beq @table
  cmp #$01
  bne @records
  lda $59
  asl
  asl
  asl
  bra @low
@records:
  lda $700006
  bra @low
@table:
  lda backdrop_lo,x
@low:
  sta $2122
  lda backdrop_hi,x
  sta $2122
irq:
  rti

; 8-bit A and X.
enter_scene:
  ldx $10
  lda scene54,x
  sta $54
  lda scene55,x
  sta $55
  lda scene56,x
  sta $56
  lda scene58,x
  sta $58
  lda layers,x
  sta $212C
  cpx #SCENE_RACE
  bne @practice
  jsr race_start
@practice:
  cpx #SCENE_PRACTICE_RACE
  bne @done
  stz $53
  jsl $009F08
@done:
  rts

race_start:
  stz $53
  lda $5A
  sta $57
  jsl $009F08
  jsl $009F4C
  jsl $038841
  lda $700005
  and #$0F
  cmp #$09
  bcc @more
  lda #$01
  sta $700005
  lda #$23
  sta $700006
  lda #$45
  sta $700007
  rts
@more:
  lda $700006
  inc a
  sta $700006
  rts

caption:
  .word 205, 198, 175, 200, 214, 198
scene54:       .byte 0, 1, 1, 2, 0, 0, 1, 2, 0
scene55:       .byte 1, 5, 6, 3, 3, 5, 1, 3, 3
scene56:       .byte 0, 0, 0, 0, 0, 0, 3, 0, 0
scene58:       .byte 0, 0, 0, 0, 0, 0, 1, 1, 0
layers:        .byte 0, 1, 1, 0, 0, 0, 1, 0, 0
backdrop_kind: .byte 0, 0, 0, 1, 2, 0, 0, 0, 2
backdrop_lo:   .byte $00, $20, $40, $00, $00, $A0, $C0, $E0, $00
backdrop_hi:   .byte $10, $14, $18, $1C, $20, $24, $28, $2C, $30

; The course refresh runs before this instruction.
AT $9F08
  rtl
; The course load of an imported course resumes at $9FBD.
AT $9F4C
  rtl
AT $9FBD
  rtl

; ------------------------------------------------------------- bank $03
BANK_START "BANK03"
; The class set-up: the Legend rule's hook sets $59 itself and resumes at
; $884A; the cartridge's own code leaves 1.
AT $8841
  lda #$01
  sta $59
  FILL_TO $884A
  rtl

; ------------------------------------------------------------- bank $0E
BANK_START "BANK0E"
; The ROM letter font the records overlay reads ($75A91 + 16 * code).
AT $DA91
  .repeat 16 * 91, i
    .byte (i * 37 + 11) & $FF
  .endrepeat

SNES_HEADER "SORVEX SCENES", $20, $02, $09, $03, $01, $01, $0000
SNES_VECTORS reset, nmi, irq
