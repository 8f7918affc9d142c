; rom: lorom 524288
; Stand-ins for the cartridge's racer routines that the versus traffic runs
; in its private interpreter (8-bit A and index, X = racer entry, Y = a
; checkpoint index), at the entry points the traffic calls:
;   $00:E309 spawn: copies the candidate of checkpoint Y from the tables at
;            $1D00/$1D20 (x low/high), $1D40/$1D60 (y low/high), $1D80
;            (heading byte) into $1080+X, $108E+X and $109D+X
;   $00:E5CF moves the racer one unit along x (wrapping at $2000)
;   $00:DE57 (first byte $E2, SEP) multiplies X by 3 on the math unit and
;            keeps the product's low byte at $1F10+X
;   $00:9144 (first byte $08, PHP) counts its calls at $1F00
;   $00:9B4F marks $1F20 (the guest altitude routine ran)
; and four misbehaving routines for the bus and call tests:
;   $00:8100 writes $7E:3000 (faults)     $00:8110 writes $7F:3000
;   $00:8120 never returns                $00:8130 returns elsewhere
;   $00:8140 divides $1F30 by $1F32 and stores quotient and remainder at
;            $1F34-$1F37 through the math unit's read ports
.include "header.inc"
.p816
.smart

.segment "CODE"
.org $8000
reset:
  sei
  clc
  xce
  stp

.res $8100 - *
  sep #$30
  lda #$5A
  sta $7E3000
  rts

.res $8110 - *
  sep #$30
  lda #$A5
  sta $7F3000
  rts

.res $8120 - *
spin:
  bra spin

.res $8130 - *
  pla
  pla
  rts

.res $8140 - *
  sep #$30
  lda $1F30
  sta $4204
  lda $1F31
  sta $4205
  lda $1F32
  sta $4206
  lda $4214
  sta $1F34
  lda $4215
  sta $1F35
  lda $4216
  sta $1F36
  lda $4217
  sta $1F37
  rts

.include "racer_stubs.inc"

nmi:
irq:
  rti

SNES_HEADER "SORVEX VERSUS TRAFFIC", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
