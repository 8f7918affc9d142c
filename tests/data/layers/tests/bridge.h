#pragma once
#include "low/plain.h"
