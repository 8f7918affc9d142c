; rom: lorom 524288
; Plain LoROM cartridge: 512 KiB, no save RAM. Each 32 KiB bank past the
; first starts with the text "BANKnn" so that mapping tests can see where
; a read landed.
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  sei
  clc
  xce
IDLE_LOOP

BANK_MARKS 15, $8000

SNES_HEADER "SORVEX TEST LOROM", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
