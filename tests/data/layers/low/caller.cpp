#include "low/listed.h"
#include "high/api.h"
