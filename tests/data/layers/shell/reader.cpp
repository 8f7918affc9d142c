#include "low/plain.h"
