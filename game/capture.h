// Diagnostic capture: the parts the fault hooks call. The capture itself
// (segments, replay) is not built yet: its report section is empty and
// stopping it does nothing.
#pragma once
#include <cstdio>

// Writes the capture's section of the post-mortem report (members, each
// ended by a comma); nothing while no capture exists.
void SorvexCaptureReport(FILE* f);
// Makes the capture's status final.
void SorvexCaptureStop();
