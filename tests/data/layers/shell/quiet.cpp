// Includes that include nothing: one in a branch that never compiles, one
// in the text of a raw string.
#if 0
#include "low/plain.h"
#endif
const char* listing = R"(
#include "low/plain.h"
)";
