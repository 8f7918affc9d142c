// The course-pack catalog's facade as the program's start-up and launcher
// hand-off use it.
#pragma once

bool SorvexTracksInit(const char* root, bool satellite_present);
const char* SorvexTracksError();
const char* SorvexTracksRoot();
bool SorvexTracksSave();
