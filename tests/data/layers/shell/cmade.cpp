#include "cmake/bridge.h"
