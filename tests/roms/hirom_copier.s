; rom: hirom 524288 copier
; The plain HiROM cartridge behind a 512-byte copier header.
.include "hirom.s"
