#pragma once
// no source includes this header
#include "high/api.h"
