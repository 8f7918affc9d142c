; Shape cartridge for the translator (512 KiB LoROM): the base game's thunk
; into bank $02 and its bank $02 call tree, and one small routine for each
; way a translated return can go (bank $04).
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
nmi:
irq:
  rti

AT $876E
  .a16
  .i16
  jml $02C4B1

; An interrupt handler with an instruction handed over on its way: the
; interpreter runs INY alone, the handler goes on translated to its RTI.
AT $8800
  sep #$30
  iny
  sty $44
  rti

; ------------------------------------------------------------- bank $02
BANK_START "BANK02"
AT $C4B1
  .a16
  .i16
  lda #$0000
  sta $50
  sep #$20
  jsr $C4D8
  jsr $C508
  jsr $C569
  jsr $C588
  rep #$20
  lda $50
  rtl

AT $C4D8
  .a8
  .i16
  jsr $C4E9
  inc $50
  rts
AT $C4E9
  .a8
  .i16
  lda #$01
  ldx #$0100
  sta $51
  rts
AT $C508
  .a8
  .i16
  jsr $C51B
  inc $50
  rts
AT $C51B
  .a8
  .i16
  lda $0100,x
  sta $52
  rts
AT $C541
  .a8
  .i16
  ldy #$0003
  lda $0EA0,y
  sta $53
  rts
AT $C569
  .a8
  .i16
  dec $50
  rts
AT $C588
  .a8
  .i16
  jsr $C541
  rts

; ------------------------------------------------------------- bank $04
; Return shapes, M1X1 unless marked.
BANK_START "BANK04"
; Normal return.
AT $8000
  .a8
  .i8
  lda #$01
  sta $40
  rts
; Raises its own return address by two (inline arguments), M0X0.
AT $8010
  .a16
  .i16
  pla
  clc
  adc #$0002
  pha
  sep #$30
  rts
; Ends in RTL; reached by PHK and JSR.
AT $8030
  .a8
  .i8
  lda #$02
  sta $40
  rtl
; Drops its own return address and returns with its caller's bytes.
AT $8040
  .a8
  .i8
  pla
  pla
  rts
; Calls the one above (B of the chain A -> B -> C).
AT $8050
  .a8
  .i8
  jsr $8040
  lda #$44
  sta $44
  rts
; A of the chain.
AT $8060
  .a8
  .i8
  jsr $8050
  lda #$55
  sta $42
  rts
; Returns to a pushed start of a translated routine ($04:8000).
AT $8070
  .a8
  .i8
  pea $7FFF
  rts
; Returns to a pushed address in untranslated code ($04:8100).
AT $8080
  .a8
  .i8
  pea $80FF
  rts
; Pushes one byte and returns: the pulled bytes straddle the entry S.
AT $8090
  .a8
  .i8
  phb
  rts
; Calls $04:80C0 with a 16-bit accumulator: no variant for the widths.
AT $80A0
  .a8
  .i8
  rep #$20
  jsr $80C0
  sep #$20
  rts
; Calls $04:8030 by PHK and JSR.
AT $80B0
  .a8
  .i8
  phk
  jsr $8030
  lda #$03
  sta $45
  rts
; LDA #$01 at 8 bits; read at 16 bits it takes the first RTS as its operand.
AT $80C0
  .a8
  .i8
  lda #$01
  rts
  rts

; Untranslated code that pushed returns and rewritten returns reach.
AT $8100
  .a8
  .i8
  lda #$66
  sta $43
  rts

; ------------------------------------------------------------- bank $05
; One instruction (or a short sequence) each, for the addressing, width
; and flag rules.
BANK_START "BANK05"
AT $8000
  .a8
  .i8
  lda $0EA0,y
  rts
AT $8010
  .a16
  .i16
  sta $700001,x
  rts
AT $8020
  .a8
  .i8
  lda $20
  rts
AT $8030
  .a16
  .i16
  pha
  pla
  rts
AT $8040
  .a8
  .i16
  pha
  phx
  plx
  pla
  rts
AT $8050
  .a16
  .i8
  mvn #$7E,#$7E
  rts
AT $8060
  .a8
  .i8
  lda [$20],y
  rts
AT $8070
  .a16
  .i16
  sta $7F4800,x
  rts
AT $8080
  .a16
  .i16
  lda $8000,x
  rts
AT $8090
  .a8
  .i8
  lda #$30
  rts
AT $80A0
  .a16
  .i16
  ldx #$5D9E
  rts
AT $80B0
  .a16
  .i16
  dex
  rts
AT $80C0
  .a8
  .i8
  xba
  rts
AT $80D0
  .a8
  .i8
  tay
  rts
AT $80E0
  .a8
  .i8
  sep #$20
  rts
AT $80F0
  .a8
  .i8
  rep #$30
  rts
AT $8100
  .a8
  .i8
  lda #$30
  pha
  plp
  rts
AT $8110
  .a16
  .i8
  sep #$20
  rep #$10
  rts

; Widths the translator cannot know. After PLP: read at 8 bits (the pulled
; status) the bytes are LDA #$34 and ORA ($60); at 16 bits LDA #$1234.
AT $8200
  .a8
  .i8
  php
  rep #$20
  plp
  .byte $A9, $34, $12
  rts
  rts
; After a call of a translated callee that returns with M clear.
AT $8220
  .a8
  .i8
  jsr $8240
  .byte $A9, $34, $12
  sep #$20
  rts
AT $8240
  .a8
  .i8
  rep #$20
  rts
; After a call of an untranslated callee ($05:8270) that clears M.
AT $8250
  .a8
  .i8
  jsr $8270
  .byte $A9, $34, $12
  sep #$20
  rts
AT $8270
  .a8
  .i8
  rep #$20
  rts
; A callee whose translated return has M clear but whose handed-over path
; ($40 not zero: INY onwards) returns with M set.
AT $8280
  .a8
  .i8
  jsr $8290
  .byte $A9, $34, $12
  rts
  rts
AT $8290
  .a8
  .i8
  lda $40
  beq :+
  iny
  sep #$20
  rts
: rep #$20
  rts
; An instruction handed to the interpreter in the middle of a block.
AT $82A0
  .a8
  .i8
  lda #$01
  iny
  sta $41
  rts
; A read of ROM through a pointer after a hand-over: the interpreter reads it.
AT $82B0
  .a8
  .i8
  iny
  lda [$20],y
  rts
; PLP of a status from $42: the code after it runs at the pulled widths,
; which may be any pair (the bytes as at $8200).
AT $82C0
  .a8
  .i8
  lda $42
  pha
  plp
  .byte $A9, $34, $12
  rts
  rts

; JMP (abs) through $50: a tail call where the pointer leads to a translated
; routine ($05:82A0), else the interpreter's jump ($05:82A1, inside it).
AT $82E0
  .a8
  .i8
  lda #$07
  jmp ($0050)

SNES_HEADER "SORVEX SHAPES MAIN", $20, $00, $09, $00, $01, $01, $0000
SNES_VECTORS reset, nmi, irq
