; rom: lorom 524288
; The netplay matches' cartridge: every NMI folds the four automatic pad
; words ($4218-$421F) into a running hash at $0100 (hash * 5, then the words
; mixed in by xor and add), counts frames at $0102 and keeps the hash of
; each of the last 256 frames at $0200 + 2 * (frame & $FF). Two peers that
; saw different inputs on any frame end on different work RAM.
.include "netplay_pads.inc"
