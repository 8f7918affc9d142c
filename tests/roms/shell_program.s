; rom: lorom 524288
; The cartridge the test build of the game program accepts: the screen on
; with a backdrop colour that steps every frame, so that a presented window
; changes from frame to frame; the pad word of port 1 is copied into $0002
; each frame for input checks, and holding Y puts the scene bytes $0054 and
; $0055 at 2 and 3, a single-player race to the shell. NMI counts frames in
; $0000.
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  COUNTER_START
  SCREEN_ON_IDLE

nmi:
  NMI_COUNT
  stz $2121         ; backdrop colour: low byte from the frame count
  lda $00
  sta $2122
  lda #$00
  sta $2122
  rep #$20
  lda $4218
  sta $02
  sep #$20
  lda $4219
  and #$40          ; Y held: the race scene
  beq :+
  lda #$02
  sta $54
  lda #$03
  sta $55
:
irq:
  rti

SNES_HEADER "SORVEX SHELL PROGRAM", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
