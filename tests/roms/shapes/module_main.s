; Synthetic base-game cartridge (512 KiB LoROM) with a routine at every row
; of the base game's module: a main loop that waits for each NMI and then
; calls $00:808C (which reaches banks $02 and $03 through the thunks), and
; an NMI handler that calls its callees. Every routine updates its own work
; RAM bytes, so the frame-end work RAM shows each one ran, and none of it
; depends on where in the frame the code runs. With ZEPHANE defined it is
; the satellite edition's 1 MiB image instead: no $00:876E or bank $02, and
; the calls into bank $1E at their places.
.include "header.inc"
.include "shapes.inc"
.p816
.smart

; A callee: adds a constant to one direct-page byte.
.macro BUMP dp, k
  .a8
  .i8
  lda dp
  clc
  adc #k
  sta dp
  rts
.endmacro

; ------------------------------------------------------------- bank $00
BANK_START "BANK00"
reset:
  sei
  clc
  xce
  rep #$30
  ldx #$1FFF
  txs
  lda #$0000
  tcd
  sep #$30
  pha
  plb
  lda #$80                      ; NMI only
  sta $4200
main:
  wai
  jsr $808C
  bra main

AT $808C
  .a8
  .i8
  rep #$30
  lda $0100
  clc
  adc #$0003
  sta $0100
.ifndef ZEPHANE
  phk
  jsr $876E
.endif
  phk
  jsr $9EF0
  phk
  jsr $9EF4
.ifdef ZEPHANE
  jsl $1EB992
.endif
  sep #$30
  rts

AT $80D9
nmi:
  rep #$30
  pha
  phx
  phy
  phb
  phd
  lda #$0000
  tcd
  sep #$30
  lda $4210
  phk
  plb
  inc $10
  jsr $8140
  jsr $815A
  jsr $81AC
  jsr $824F
  jsr $829B
  jsr $8302
  jsr $8364
  jsr $83B5
  jsr $840A
  jsr $8470
  jsr $84E0
  jsr $8566
  jsr $85BF
  jsr $F883
.ifdef ZEPHANE
  jsl $1EF2C8
.endif
  rep #$30
  pld
  plb
  ply
  plx
  pla
  rti

AT $8140
  BUMP $11, $01
AT $815A
  BUMP $12, $03
AT $81AC
  .a8
  .i8
  lda $13                       ; rotates through the carry of the last sum
  rol a
  sta $13
  lda $11
  eor $13
  sta $13
  rts
AT $824F
  BUMP $14, $07
AT $829B
  .a8
  .i8
  ldx #$03                      ; a short loop over three bytes
:
  lda $15,x
  clc
  adc $11
  sta $15,x
  dex
  bne :-
  rts
AT $8302
  BUMP $19, $0B
AT $8364
  BUMP $1A, $0D
AT $83B5
  .a8
  .i8
  lda $1B
  sec
  sbc #$05
  sta $1B
.ifdef ZEPHANE
  rep #$20
  jsl $1EF2D4
  sep #$20
.endif
  rts
AT $840A
  BUMP $1C, $11
AT $8470
  BUMP $1D, $13
AT $84E0
  .a8
  .i8
  lda $1E
  asl a
  adc #$01
  sta $1E
  rts
AT $8566
  BUMP $1F, $17
AT $85BF
  BUMP $20, $1D

AT $8601
irq:
  sep #$20
  rep #$10
  rti

.ifndef ZEPHANE
AT $876E
  jml $02C4B1
.endif
AT $9EF0
  jml $0397EA
AT $9EF4
  jml $039680

AT $F883
  .a8
  .i8
  lda $30
  clc
  adc #$01
  sta $30
  jsr $F9FA
  rts
AT $F9FA
  .a8
  .i8
  lda $31
  eor #$5A
  sta $31
  rts

.ifndef ZEPHANE
; ------------------------------------------------------------- bank $02
BANK_START "BANK02"
AT $C4B1
  .a16
  .i16
  lda $0102
  clc
  adc #$0101
  sta $0102
  sep #$20
  jsr $C4D8
  jsr $C508
  jsr $C569
  jsr $C588
  rep #$20
  rtl
AT $C4D8
  .a8
  .i16
  lda $40
  inc a
  sta $40
  jsr $C4E9
  rts
AT $C4E9
  .a8
  .i16
  ldx #$0004
:
  lda $44,x
  clc
  adc #$11
  sta $44,x
  dex
  bne :-
  rts
AT $C508
  jsr $C51B
  rts
AT $C51B
  .a8
  lda $41
  asl a
  adc #$03
  sta $41
  rts
AT $C541
  .a8
  lda $43
  clc
  adc $40
  sta $43
  rts
AT $C569
  .a8
  lda $42
  eor #$FF
  sta $42
  rts
AT $C588
  jsr $C541
  rts

.endif

; ------------------------------------------------------------- bank $03
BANK_START "BANK03"
AT $9680
  .a16
  .i16
  lda $0104
  asl a
  eor #$1234
  sta $0104
  rtl
AT $97EA
  .a16
  .i16
  lda $0106
  clc
  adc $0100
  sta $0106
  rtl

.ifdef ZEPHANE
; ------------------------------------------------------------- bank $1E
BANK_START "BANK1E"
AT $B23C
  .a16
  .i16
  lda $0200
  clc
  adc #$0007
  cmp #$0100
  bcc :+
  lda #$0000
:
  sta $0200
  rts
AT $B63C
  .a16
  .i16
  ldx #$0006                    ; sums four words
  lda #$0000
:
  clc
  adc $0210,x
  dex
  dex
  bpl :-
  sta $020E
  rts
AT $B732
  .a16
  .i16
  lda $0210
  clc
  adc #$0101
  sta $0210
  jsr $B7BC
  rts
AT $B77E
  .a16
  .i16
  lda $0212
  eor #$00FF
  sta $0212
  jsr $B7BC
  rts
AT $B7BC
  .a16
  .i16
  lda $0214
  inc a
  sta $0214
  lda #$0007                    ; copies the four words with MVN
  ldx #$0210
  ldy #$0220
  mvn #$00,#$00
  jsr $B63C
  rts
AT $B992
  .a16
  .i16
  jsr $B23C
  jsr $B63C
  jsr $B732
  jsr $B77E
  jsr $B7BC
  rtl
AT $F298
  .a16
  .i8
  sep #$30
  jml $00808C
AT $F2C8
  .a8
  .i8
  lda $5E
  ora $7F4C61
  sta $420C
  inc $5F
  rtl
AT $F2D4
  .a16
  .i8
  stz $212E
  lda $0230
  clc
  adc #$0005
  sta $0230
  rtl
.endif

.ifdef ZEPHANE
SNES_HEADER "SORVEX MODULE ZEPHANE", $20, $00, $0A, $00, $01, $01, $0000
.else
SNES_HEADER "SORVEX MODULE MAIN", $20, $00, $09, $00, $01, $01, $0000
.endif
SNES_VECTORS reset, nmi, irq
