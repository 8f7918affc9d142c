// calls nothing above itself
#include "shared/shared.h"
