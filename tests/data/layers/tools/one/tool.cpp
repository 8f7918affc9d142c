/*
 * Includes one header and returns success from an otherwise empty main.
 */
#include "high/api.h"
int main() { return 0; }
