// Names a header through a macro, so the include shows no path.
#define LOW_HEADER "low/plain.h"
#include LOW_HEADER
