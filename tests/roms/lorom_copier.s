; rom: lorom 524288 copier
; The plain LoROM cartridge behind a 512-byte copier header.
.include "lorom.s"
