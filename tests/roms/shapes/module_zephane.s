; The satellite edition's synthetic 1 MiB image: the module cartridge with
; its bank $1E routines and the calls into them.
ZEPHANE = 1
.include "module_main.s"
