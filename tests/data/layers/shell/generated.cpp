#include "generated/gen_bridge.h"
