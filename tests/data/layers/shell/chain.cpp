#include "shell/chain.inc"
