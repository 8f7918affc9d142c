; rom: lorom 524288
; SuperFX cartridge (chip $13, 32 KiB game RAM), 512 KiB. The main CPU sets
; 4 bits a pixel, starts the GSU at $9000 and waits for it to stop; the GSU
; sets R1 = $2A and stores $5A at $70:0100 in game RAM. The main CPU copies
; the status flags (the IRQ bit set) to work RAM $0000, R1's low byte to
; $0001 and the game-RAM byte to $0002.
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  sei
  clc
  xce
  sep #$30
  lda #$01
  sta $303A          ; 4 bits a pixel
  stz $301E
  lda #$90
  sta $301F          ; GO at $9000
running:
  lda $3030
  and #$20
  bne running
  lda $3031          ; status high byte: IRQ bit, acknowledged
  sta $00
  lda $3002          ; R1 low
  sta $01
  lda $700100
  sta $02
  stp

nmi:
irq:
  rti

  .res $1000 - (* - reset), $00
  ; $9000: IBT R1,#$2A; IWT R2,#$0100; IWT R0,#$5A; STB (R2); STOP; NOP.
  .byte $A1, $2A, $F2, $00, $01, $F0, $5A, $00, $3D, $32, $00, $01

SNES_HEADER "SORVEX TEST SUPERFX", $20, $13, $09, $05, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
