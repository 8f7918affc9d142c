; rom: lorom 524288
; A DSP-1 board (LoROM, chip byte $03): the 65816 waits for the chip to ask
; for data (RQM in the status port at $7000), writes the word $1234 to the
; data port at $6000, waits for the answer and stores its two bytes, the
; status after them and a done flag at $0010, then keeps exchanging. The
; test's synthetic firmware answers with the word plus one.
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  COUNTER_START
ask:
  lda $7000
  bpl ask           ; RQM: the chip waits for a word
  lda #$34
  sta $6000         ; low byte first
  lda #$12
  sta $6000
answer:
  lda $7000
  bpl answer        ; RQM again: the answer is in the data register
  lda $6000
  sta $10
  lda $6000
  sta $11
  lda $7000
  sta $12           ; status: RQM up again once the firmware starts over
  lda #$01
  sta $13
  lda $10           ; then the answer goes back in, over and over: $0014
  sta $14           ; counts up by one per exchange, $0016 counts them,
  lda $11           ; so frames end with the chip in every stage
  sta $15
more:
  lda $7000
  bpl more
  lda $14
  sta $6000
  lda $15
  sta $6000
back:
  lda $7000
  bpl back
  lda $6000
  sta $14
  lda $6000
  sta $15
  rep #$20
  inc $16
  sep #$20
  bra more

nmi:
irq:
  rti

SNES_HEADER "SORVEX TEST DSP1", $20, $03, $09, $00, $01, $33, $1234
SNES_VECTORS reset, nmi, irq
