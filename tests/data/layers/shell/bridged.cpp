#include "tests/bridge.h"
