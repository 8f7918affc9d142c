; rom: lorom 524288
; IRQ-count cartridge for the shell's frame code. The NMI counts frames in
; $0000, clears the per-frame IRQ count in $0034 and, when the limit in $0032
; is non-zero, enables an H-IRQ on every line (dot 100). Each IRQ counts
; itself in $0034 and $0036 (total), writes the count to the colour of BG
; scroll register $210D and switches the IRQ off once the count reaches the
; limit. The main loop waits (WAI).
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  NATIVE_START
  sta $00
  sta $32
  sta $34
  sta $36
  sep #$20
  pha
  plb
  lda #100
  sta $4207
  stz $4208
  lda #$80          ; NMI only until a limit is set
  sta $4200
  cli
main:
  wai
  bra main

nmi:
  NMI_COUNT
  stz $34
  lda $32
  beq nmi_done
  lda #$90          ; NMI and H-IRQ
  sta $4200
nmi_done:
  rti

irq:
  sep #$20
  pha
  lda $4211
  inc $34
  inc $36
  lda $34
  sta $210D
  stz $210D
  cmp $32
  bne irq_done
  lda #$80
  sta $4200
irq_done:
  pla
  rti

SNES_HEADER "SORVEX SHELL IRQS", $20, $00, $09, $00, $01, $01, $1234
SNES_VECTORS reset, nmi, irq
