; rom: lorom 262144
; LoROM cartridge with 8 KiB of battery save RAM (chip byte $02: ROM, RAM,
; battery), 256 KiB.
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  sei
  clc
  xce
  sep #$20
  lda #$5A
  sta $700000   ; first save-RAM byte
IDLE_LOOP

SNES_HEADER "SORVEX TEST SRAM", $20, $02, $08, $03, $01, $01, $9ABC
SNES_VECTORS reset, nmi, irq
