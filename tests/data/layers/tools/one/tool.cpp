#include "high/api.h"
