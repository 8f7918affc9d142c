#include "high/high_internal.h"
#include "high/api.h"
