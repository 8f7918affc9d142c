#include "low/listed.h"
