// Diagnostic capture: the parts the fault hooks call. The capture itself
// (segments, replay) is not built yet: its report section is empty and
// stopping it does nothing.
#pragma once
#include <cstdio>

struct SorvexVideoSettings;

// Writes the capture's section of the post-mortem report (members, each
// ended by a comma); nothing while no capture exists.
void SorvexCaptureReport(FILE* f);
// Makes the capture's status final.
void SorvexCaptureStop();
// Stops the running capture and, when enabled, starts a new one in a new
// folder under `folder`; true when capture was not wanted or has started.
bool SorvexCaptureStart(bool enabled, const char* folder, const SorvexVideoSettings* video);
// The folder of the current (or last) capture; empty without one.
const char* SorvexCaptureDirectory();
