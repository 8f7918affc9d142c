; Feature-hook cartridge (1 MiB LoROM): the guest code around one rule-hook
; address ($00:B890, the turn-table read) and one vehicle-menu address
; ($1E:DD01, the vehicle menu opening), so that tests see both hooks act
; through the interpreter and the bridge. The entry at $00:9000 calls both
; and returns with RTS.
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

AT $9000
entry:
  sep #$30
  jsl $00B890
  jsl $1EDD01
  rts

; The turn-table read the rule hook replaces: the hook loads A and goes on
; at $B8B1, so the store to $0310 never runs.
AT $B890
  lda #$11
  sta $0310
  FILL_TO $B8B1
  sta $0300
  rtl

; ------------------------------------------------------------- bank $1E
BANK_START "BANK1E"
; The menu opening: the hook has set $7F:4CE0 before this load runs.
AT $DD01
  lda $7F4CE0
  sta $0301
  rtl

SNES_HEADER "SORVEX FEATURE HOOKS", $20, $00, $0A, $00, $01, $01, $0000
SNES_VECTORS reset, reset, reset
