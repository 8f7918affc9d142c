; rom: hirom 524288
; Plain HiROM cartridge: 512 KiB, no save RAM. Each 64 KiB bank past the
; first starts with the text "BANKnn".
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  sei
  clc
  xce
IDLE_LOOP

BANK_MARKS 7, $10000

SNES_HEADER "SORVEX TEST HIROM", $21, $00, $09, $00, $01, $01, $5678
SNES_VECTORS reset, nmi, irq
