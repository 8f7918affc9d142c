// The game's pages for the launcher: the Mods page and the custom-content
// page, as callback tables the launcher calls. This unit holds their least
// form: the tables exist but offer nothing, and no import ever runs, so
// content never changes while the launcher is open.
#pragma once

struct SorvexVideoSettings;
struct HalcynLauncherCModProvider;
struct HalcynLauncherCCustomContentProvider;

const HalcynLauncherCModProvider* SorvexModsProvider(SorvexVideoSettings* video, const char* video_path,
                                                     bool has_installed_music);
const HalcynLauncherCCustomContentProvider* SorvexContentProvider(const char* folder_name,
                                                                  const char* program_folder);
// Waits for a running import; true when installed content changed.
bool SorvexContentShutdown();
// The HD Mode 7 scale facts the Mods page shows.
void SorvexModsNoteHdScale(unsigned requested, unsigned supersample, unsigned effective);
