// Composition of the presented picture from the frame just drawn. This unit
// holds the least of it: it counts the presentations asked for; the frame
// stays in the drawing target as drawn.
#pragma once
#include <cstdint>

void SorvexPresent(double alpha);
uint64_t SorvexPresentCount();
