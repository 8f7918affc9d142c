; rom: lorom 524288
; The cartridge of the versus test build of the game program: a title scene
; ($54 = 0, $55 = 1, $5D = 15, $C3 = 0) whose cursor $5A Down and Up move over rows
; 0-2 and that Start on pad 1 leaves for the race set-up ($54 = 2); there
; each frame calls the course routine at $00:9F08 (where the shell's course
; hook acts), then writes the starting grid tables ($0B70 x,
; $0B90 y, $0BD0 heading, $0D00 checkpoint, $1130 route), the music byte $46
; and the race flag $81, and enters the race ($55 = 3), whose frames it
; counts at $0F00; $0006 counts every frame it runs. One course has traffic
; (course_traffic below), and three are a round track whose laps can be raced
; to the results (course_loop below). The stand-ins of the racer routines the versus
; traffic runs sit at their entry points as in versus_traffic.s. The HUD art, the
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
  jsr course_traffic
  jsr course_loop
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

; The first course of the second league ($90 = 1, $53 = 0, as the shell's
; course hook leaves them) is the one whose traffic spawns: sixteen
; checkpoints, spawn candidates 2-5 behind the grid at y 3200, 384 apart,
; on a band of plain road (code 130) along the course row y 3072-3327 (map
; base $0200, block 1), and checkpoints 0 at (0,0) with flags 4 and 15 at
; (8191,4095) with flags 0, which a machine anywhere on the course passes
; neither way: its checkpoint stays 0, so the traffic is never left behind.
; Every other course but the round tracks keeps the empty map and the single
; checkpoint.
course_traffic:
  .a8
  .i16
  stz $B0
  stz $B1
  stz $1700
  lda $90
  cmp #$01
  bne no_traffic
  lda $53
  bne no_traffic
  lda #15
  sta $AD
  lda #$04
  sta $1700
  ldx #$0003
: lda traffic_x_low,x
  sta $1D02,x
  lda traffic_x_high,x
  sta $1D22,x
  lda #$80
  sta $1D42,x
  lda #$0C
  sta $1D62,x
  stz $1D82,x
  dex
  bpl :-
  ldx #$001F
  lda #$01
: sta $7F0380,x     ; row 12 of the block map
  dex
  bpl :-
  rep #$20
  lda #$1FFF
  sta $121E
  lda #$0FFF
  sta $141E
  lda #$0600
  ldx #$001E
: sta $7F5020,x     ; block 1: sixteen rows of one cell table
  dex
  dex
  bpl :-
  lda #$0700
  ldx #$001E
: sta $7F0600,x     ; the cell table: sixteen road cells
  dex
  dex
  bpl :-
  lda #$8282
  sta $7F0700
  sta $7F0702
  lda #$0200
  sta $B0
  sep #$20
  rts
no_traffic:
  stz $AD
  rts

; The second to fourth courses of the first league ($90 = 0, $53 = 1-3)
; are a round track: a machine holding B and Right circles a point, and
; the course is drawn around that circle; the third is raced the wrong way
; round (its grid below). Four checkpoints all stand on its centre (1152,2020),
; one per side class of the cartridge's side masks (north, east, south,
; west): each is passed as the machine enters that half of the plane, so a
; clockwise circle passes them in turn and an anticlockwise one takes them
; back. The fourth course is the second's long twin: its twelve checkpoints
; go round the four classes three times, so a lap counts only every third
; time over the line and five laps last fifteen circles. The finish line is
; the column x 1152 over y 1536-2047, which the circle crosses eastwards at
; its top and leaves alone at its bottom (below 2048). The road (code 130)
; covers the blocks around the circle, plain ground (code 140) the rest:
; nothing on the map deals damage. Player 1
; starts south-west of the centre facing north, player 2 north-west of it
; facing east, players 3 and 4 north-east facing south and south-east
; facing west: each the start before turned a quarter circle on, so
; machines that hold B, Right and R through the countdown circle on one
; line a quarter circle apart and never meet. A machine that holds B and
; Right alone stops its wheel short of the lock R allows: it circles the
; centre wider and slower, and the faster one passes it. A machine
; knocked spinning by that contact is steered by the cartridge's heading
; hints (tests/roms/versus_cartridge.cpp), which point clockwise round
; the centre, so it takes up the circle again.
LOOP_X = 1152
LOOP_Y = 2020
course_loop:
  .a8
  .i16
  lda $90
  bne :+
  lda $53
  beq :+
  cmp #$04
  bcc loop_course
: rts
loop_course:
  ldx #$0003        ; checkpoints 0-3 ...
  cmp #$03
  bne :+
  ldx #$000B        ; ... or 0-11 on the long twin
: txa
  sta $AD
  lda #$04
  sta $AE           ; the line column, x 1024-1279 split at 1152
  lda #$06
  sta $AF           ; over the y tiles 6 and 7
: lda loop_heading,x
  sta $1600,x
  txa
  and #$03
  sta $1700,x       ; side class = index mod 4
  dex
  bpl :-
  ldx #$01FF
  lda #$02
: sta $7F0200,x     ; every block plain ground ...
  dex
  bpl :-
  ldx #$0002
  lda #$01
: sta $7F02C3,x     ; ... but columns 3-5 of rows 6-9: road
  sta $7F02E3,x
  sta $7F0303,x
  sta $7F0323,x
  dex
  bpl :-
  rep #$20
  lda $AD
  and #$00FF
  asl a
  tax
: lda #LOOP_X
  sta $1200,x
  lda #LOOP_Y
  sta $1400,x
  dex
  dex
  bpl :-
  ldx #$001E
: lda #$0600
  sta $7F5020,x     ; block 1: sixteen rows of the road cell table
  lda #$0620
  sta $7F5040,x     ; block 2: sixteen rows of the ground cell table
  lda #$0700
  sta $7F0600,x     ; sixteen road cells
  lda #$0704
  sta $7F0620,x     ; sixteen ground cells
  dex
  dex
  bpl :-
  lda #$8282
  sta $7F0700
  sta $7F0702
  lda #$8C8C
  sta $7F0704
  sta $7F0706
  lda #$0200
  sta $B0
  ldx #$0000        ; the grid: clockwise on courses 1 and 3 ...
  lda $53
  and #$00FF
  cmp #$0002
  bne :+
  ldx #LOOP_GRID_SIZE ; ... anticlockwise on course 2
: ldy #$0000
: lda loop_grid,x
  sta $0B70,y
  lda loop_grid+8,x
  sta $0B90,y
  lda loop_grid+16,x
  sta $0BD0,y       ; headings
  inx
  inx
  iny
  iny
  cpy #$0008
  bne :-
  sep #$20
  ldy #$0000
: lda loop_grid+16,x
  sta $0D00,y       ; the checkpoints ahead of each
  inx
  iny
  iny
  cpy #$0008
  bne :-
  rts

; Grids: x, y and heading of players 1-4, then the checkpoint ahead of
; each. The four places stand a quarter circle apart on the one circle,
; each the last turned a quarter on, so up to four machines holding B,
; Right and R circle it together and never meet. Course 2's grid mirrors
; course 1's about the centre's column: machines that hold B, Left and L
; there circle the centre anticlockwise.
LOOP_GRID_SIZE = 28
loop_grid: .word 1016, 976, 1288, 1328, 2196, 1884, 1844, 2156
           .word $0000, $3000, $6000, $9000
           .byte 0, 1, 2, 3
           .word 1288, 1328, 1016, 976, 2196, 1884, 1844, 2156
           .word $0000, $9000, $6000, $3000
           .byte 3, 2, 1, 0
; Headings of checkpoints 0-11 (192 units a turn, 0 north): the direction a
; clockwise machine drives while each is the one ahead.
loop_heading: .byte 168, 24, 72, 120, 168, 24, 72, 120, 168, 24, 72, 120

traffic_x_low:  .byte $80, $00, $80, $00   ; x 5248, 5632, 6016, 6400
traffic_x_high: .byte $14, $16, $17, $19

.include "racer_stubs.inc"

; 2 KiB of battery save RAM, which the program never writes: the save files
; the shell reads and writes are the player's, and an online match copies the
; host's to the guest.
SNES_HEADER "SORVEX VERSUS PROGRAM", $20, $02, $09, $01, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
