// The launcher's file pickers: the desktop's dialogs for files and folders,
// and the picker probe an outside harness uses (HALCYN_UI_PICKER_SELFTEST).
#pragma once

// 1 when the probe ran (the entry then answers "no launcher").
int launcher_file_picker_selftest();
