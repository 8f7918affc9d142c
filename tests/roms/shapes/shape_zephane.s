; Shape cartridge for the translator (1 MiB LoROM): routines of the shapes
; the satellite edition's module translates, at the addresses its routine
; manifest lists, with the calls and returns at the listed sites. The
; instructions between the fixed sites are our own filler.
.include "header.inc"
.include "shapes.inc"
.p816
.smart

; ------------------------------------------------------------- bank $00
BANK_START "BANK00"
reset:
  sei
  clc
  xce
idle:
  wai
  bra idle

; $00:808C, M1X1: three moves, the two thunks by PHK and JSR, the bank $1E
; checksum routine by JSL.
AT $808C
  .a8
  .i8
  rep #$30
  lda #$0003
  ldx #$0100
  ldy #$0200
  mvn #$00,#$00
  lda #$0001
  ldx #$0300
  ldy #$0310
  mvn #$00,#$00
  lda #$0004
  ldx #$8000
  ldy #$4000
  mvn #$0C,#$7F
  lda #$0000
  clc
  tax
  tay
  phk
  jsr $9EF0                     ; $80B9
  phk
  jsr $9EF4                     ; $80BD
  jsl $1EB992                   ; $80C0
  sep #$30
  FILL_TO $80D8
  rts                           ; $80D8

; $00:80D9, NMI: REP #$30 first, then the callees at their sites.
AT $80D9
  .a8
  .i8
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
  lda #$00
  sta $0F
  inc $10
  jsr $8566                     ; $80F1
  phk
  jsr $829B                     ; $80F5
  jsr $81AC
  jsr $824F
  jsr $8302
  jsr $815A
  jsr $83B5
  jsr $84E0
  jsr $8364
  jsr $840A
  jsr $8470
  jsl $1EF2C8                   ; $8113
  lda $0EEA
  beq nmi_tail
  lda #$01
  tax
  phk
  jsr $8140                     ; $8120
  jsr $F883
  jsr $85BF
  bra nmi_out
nmi_tail:
  jsr $8566                     ; $812B
  jsr $85BF
nmi_out:
  rep #$30
  pld
  plb
  ply
  plx
  pla
  rti

; $00:8140 .. $00:85BF: the NMI handler's callees (M1X1).
AT $8140
  .a8
  .i8
  lda $0E
  sta $0EE8
  FILL_TO $8159
  rtl                           ; $8159

AT $815A
  .a8
  .i8
  lda $10
  bne r815a_late
  FILL_TO $819A
  rts
r815a_late:
  FILL_TO $81AB
  rts

AT $81AC
  .a8
  .i8
  ldx #$04
r81ac_loop:
  lda $0EA0,x
  sta $0EB0,x
  dex
  bne r81ac_loop
  FILL_TO $824E
  rts

AT $824F
  .a8
  .i8
  lda #$30
  tsb $46
  lda #$01
  trb $47
  FILL_TO $829A
  rts

AT $829B
  .a8
  .i8
  lda $0F1F
  adc #$10
  sta $0F20
  FILL_TO $8301
  rtl

AT $8302
  .a8
  .i8
  lda $11
  bne r8302_late
  FILL_TO $8334
  rts
r8302_late:
  FILL_TO $8363
  rts

AT $8364
  .a8
  .i8
  ldy #$03
  lda [$20],y
  sta [$22],y
  FILL_TO $83B4
  rts

AT $83B5
  .a8
  .i8
  lda $12
  bne r83b5_second
  FILL_TO $83E3
  rts
r83b5_second:
  rep #$20
  lda $13
  bne r83b5_call
  sep #$20
  FILL_TO $83FA
  rts
r83b5_call:
  .a16
  jsl $1EF2D4                   ; $83FB
  sep #$20
  FILL_TO $8409
  rts

AT $840A
  .a8
  .i8
  lda $0E
  cmp #$06
  bcc r840a_out
  dec $0EEA
r840a_out:
  FILL_TO $844A
  rts

AT $8470
  .a8
  .i8
  lda $7E0100
  ora $7F0200
  sta $7E0101
  FILL_TO $84DF
  rts

AT $84E0
  .a8
  .i8
  lda $14
  bmi r84e0_late
  FILL_TO $851C
  rts
r84e0_late:
  FILL_TO $855D
  rts

AT $8566
  .a8
  .i8
  lda $15
  bpl r8566_late
  FILL_TO $8588
  rts
r8566_late:
  FILL_TO $85BE
  rts

AT $85BF
  .a8
  .i8
  lda $16
  beq r85bf_second
  FILL_TO $85E0
  rts
r85bf_second:
  lda $17
  beq r85bf_third
  FILL_TO $85FA
  rts
r85bf_third:
  FILL_TO $8600
  rts

; $00:8601, IRQ: SEP #$20 and REP #$10, seven more instructions, then the
; indirect jump at $860F through a pointer in work RAM.
AT $8601
  .a8
  .i8
  sep #$20
  rep #$10
  pha
  phx
  phy
  phb
  phd
  lda #$00
  ldx #$1234
  jmp ($0EE0)                   ; $860F
irq_rest:                       ; where the pointer leads (interpreted)
  rep #$30
  pld
  plb
  ply
  plx
  sep #$20
  pla
  rti

; The two tail-call thunks.
AT $9EF0
  .a16
  .i16
  jml $0397EA
AT $9EF4
  .a16
  .i16
  jml $039680

AT $F883
  .a8
  .i8
  jsr $F9FA                     ; $F883
  lda $18
  bne rf883_late
  FILL_TO $F8A8
  rts
rf883_late:
  FILL_TO $F8C5
  rts

; The worked example.
AT $F9FA
  .a8
  .i8
  lda $0EEA
  beq rf9fa_out
  cmp #$06
  bcc rf9fa_dec
  cmp #$0A
  bcs rf9fa_dec
  lda #$30
  tsb $46
rf9fa_dec:
  dec $0EEA
rf9fa_out:
  rts                           ; $FA0E

; ------------------------------------------------------------- bank $03
BANK_START "BANK03"
AT $9680
  .a16
  .i16
  lda $7E0020
  clc
  adc $7E0022,x
  sta $7E0024
  lda #$1234
  sbc $24
  sta $26
  FILL_TO $96DB
  rtl

AT $97EA
  .a16
  .i16
  pea $1357
  lda $01,s
  adc #$0101
  sta $01,s
  pla
  sta $28
  FILL_TO $9805
  rtl

; ------------------------------------------------------------- bank $1E
BANK_START "BANK1E"
; Checks save-RAM fields against limits.
AT $B23C
  .a16
  .i16
  lda $7003A0
  cmp #$0100
  bcs rb23c_bad
  lda $7003A2
  cmp #$0010
  bcs rb23c_bad
  lda #$0000
  rts
rb23c_bad:
  lda #$0001
  rts

; Sums save-RAM bytes (bank $70) in a loop, the sum in A.
AT $B63C
  .a16
  .i16
  lda #$0000
  ldx #$0010
rb63c_loop:
  clc
  adc $6FFFFE,x
  dex
  dex
  bne rb63c_loop
  rts

AT $B732
  .a16
  .i16
  lda #$A5A5
  sta $700010
  jsr $B7BC
  rts

AT $B77E
  .a16
  .i16
  lda #$5A5A
  sta $700012
  jsr $B7BC
  rts

AT $B7BC
  .a16
  .i16
  lda #$1111
  sta $700020
  lda #$2222
  sta $700022
  lda #$0003
  ldx #$0020
  ldy #$0040
  mvn #$70,#$70
  jsr $B63C
  sta $700030
  rts

AT $B992
  .a16
  .i16
  jsr $B23C
  bne rb992_out
  jsr $B63C
  sec
  sbc #$1234
  sta $7F0010
  jsr $B732
  jsr $B77E
  jsr $B7BC
rb992_out:
  rtl

; The trampoline into $00:808C.
AT $F298
  .a16
  .i8
  phk
  pea $F2A4
  pea $8158
  sep #$30
  jml $00808C
AT $F2A5
  .a8
  .i8
  rtl

; HDMA enable: OR of two work-RAM bytes.
AT $F2C8
  .a8
  .i8
  lda $7E005E
  ora $7F4C61
  sta $420C
  rtl

; Clears $212E; copies 13 bytes to $2123-$212F when $7F:4C62 is set.
AT $F2D4
  .a16
  .i8
  phb
  stz $212E
  lda $7F4C62
  beq rf2d4_out
  rep #$10
  lda #$000C
  ldx #$4C63
  ldy #$2123
  mvn #$7F,#$00
  sep #$10
rf2d4_out:
  plb
  rtl

SNES_HEADER "SORVEX SHAPES BS", $20, $00, $0A, $03, $01, $01, $0000
SNES_VECTORS reset, $80D9, $8601
