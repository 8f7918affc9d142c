#include "mid/hook.h"
