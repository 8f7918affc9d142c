#include "../low/plain.h"
