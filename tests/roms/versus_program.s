; rom: lorom 524288
; The cartridge of the versus test build of the game program: a title scene
; ($54 = 0, $55 = 1, $5D = 15, $C3 = 0) whose cursor $5A Down and Up move over rows
; 0-2 and that Start on pad 1 leaves for the race set-up ($54 = 2); there
; each frame calls the course routine at $00:9F08 (where the shell's course
; hook acts), then writes the starting grid tables ($0B70 x,
; $0B90 y, $0BD0 heading, $0D00 checkpoint, $1130 route), the music byte $46
; and the race flag $81, and enters the race ($55 = 3), whose frames it
; counts at $0F00; $0006 counts every frame it runs. The stand-ins of the racer routines the versus traffic
; runs sit at their entry points as in versus_traffic.s. The HUD art, the
; machine tables and the vehicle packs are laid over this image by the
; build (tests/roms/versus_cartridge.cpp) in the regions left empty here.
.include "header.inc"
.p816
.smart

.segment "CODE"
.org $8000
reset:
  sei
  clc
  xce
  rep #$10
  sep #$20
  ldx #$1FFF
  txs
  lda #$80
  sta $2100         ; forced blank while the scene is set up
  stz $54
  lda #$01
  sta $55
  stz $C3
  sta $2105         ; mode 1
  lda #$0F
  sta $5D
  sta $2100
  lda #$81
  sta $4200         ; NMI and automatic pad reading on
  cli
loop:
  wai
  bra loop

nmi:
  rep #$30
  pha
  phx
  phy
  inc $06           ; frames the cartridge itself ran
  sep #$20
  lda $4210
  lda $4219         ; B Y Select Start Up Down Left Right
  sta $03
  lda $04           ; buttons newly pressed this frame into $05
  eor #$FF
  and $03
  sta $05
  lda $03
  sta $04
  lda $54
  bne setup
  lda $05
  and #$04          ; Down: the title cursor $5A to the next of rows 0-2
  beq :+
  lda $5A
  cmp #$02
  bcs :+
  inc $5A
: lda $05
  and #$08          ; Up: the row above
  beq :+
  lda $5A
  beq :+
  dec $5A
: lda $05
  and #$10          ; Start leaves the title
  beq done
  lda #$02
  sta $54
  stz $55
  bra done
setup:
  cmp #$02
  bne done
  lda $55
  cmp #$03
  beq race
  jsr $9F08         ; the course routine
  rep #$20
  lda #$0400
  sta $0B70
  lda #$0440
  sta $0B72
  lda #$0480        ; the third and fourth places of a larger grid
  sta $0B74
  lda #$04C0
  sta $0B76
  lda #$0800
  sta $0B90
  sta $0B92
  sta $0B94
  sta $0B96
  stz $0BD0
  stz $0BD2
  stz $0BD4
  stz $0BD6
  stz $1130
  stz $1132
  stz $1134
  stz $1136
  sep #$20
  stz $0D00
  stz $0D02
  stz $0D04
  stz $0D06
  lda #$01
  sta $46
  sta $81
  lda #$03
  sta $55
  bra done
race:
  rep #$20
  inc $0F00
  sep #$20
done:
  rep #$30
  ply
  plx
  pla
irq:
  rti

.include "racer_stubs.inc"

SNES_HEADER "SORVEX VERSUS PROGRAM", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
