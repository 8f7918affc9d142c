// A recording stand-in for the binding store's light-gun entry: the binding
// back end replaces this unit. Until then the switches are only remembered
// here, so the model's call is visible to tests.
#include "launcher/launcher_model.h"

namespace {
int s_zapper_calls = 0, s_zapper_mouse = 0, s_zapper_crosshair = 0;
}  // namespace

void launcher_binds_set_zapper(int mouse, int crosshair) {
  s_zapper_calls++;
  s_zapper_mouse = mouse;
  s_zapper_crosshair = crosshair;
}

int launcher_binds_zapper_calls_for_test(int* mouse, int* crosshair) {
  if (mouse) *mouse = s_zapper_mouse;
  if (crosshair) *crosshair = s_zapper_crosshair;
  return s_zapper_calls;
}
