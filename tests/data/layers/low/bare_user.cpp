#include "high/bare.h"
