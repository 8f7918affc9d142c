; rom: lorom 524288
; The netplay pads cartridge with 8 KiB of battery save RAM (chip byte $02):
; every NMI folds the pad words and the save's first word ($70:0000) into
; the hash at $0100 and writes the frame count to $70:0002, so two peers
; that start from different saves end on different work RAM unless the
; host's save reached every guest.
BATTERY = 1
.include "netplay_pads.inc"
