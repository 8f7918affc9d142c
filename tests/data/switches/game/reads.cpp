// A file that reads switches: two documented, one outside the section, one
// missing, one only in a comment (getenv("SORVEX_IN_COMMENT")).
#include <cstdlib>
const char* a() { return getenv("SORVEX_SHOWN"); }
const char* b() { return getenv("SORVEX_ALSO_SHOWN"); }
const char* c() { return getenv("SORVEX_OUTSIDE"); }
const char* d() { return getenv("SORVEX_MISSING"); }
