// The file pickers. Only the probe's switch is here so far: the desktop
// dialogs come with the pages that ask for files, and until then the probe
// never runs.
#include "launcher/launcher_pickers.h"

int launcher_file_picker_selftest() { return 0; }
