// The game's pages for the launcher, as the callback tables the launcher
// calls: the custom-content page (inventory of the mods folder, the import
// job and its review form; launcher_providers.cpp, content_review.cpp) and
// the Mods page (the built-in mods over the video settings record,
// mods_provider.cpp, with the course-pack loader and menu music appended
// from track_mods_provider.cpp). The game shell fills the launcher's host
// descriptor with them before the window opens.
#pragma once

struct SorvexVideoSettings;
struct HalcynLauncherCModProvider;
struct HalcynLauncherCCustomContentProvider;

// Normalises *video for the page and remembers it and its file path.
const HalcynLauncherCModProvider* SorvexModsProvider(SorvexVideoSettings* video, const char* video_path,
                                                     bool has_installed_music);
// Waits for an earlier import, forgets its status and rescans folder_name.
const HalcynLauncherCCustomContentProvider* SorvexContentProvider(const char* folder_name,
                                                                  const char* program_folder);
// Waits for a running import; true when installed content changed.
bool SorvexContentShutdown();
// The HD Mode 7 scale facts the Mods page shows.
void SorvexModsNoteHdScale(unsigned requested, unsigned supersample, unsigned effective);
// Tests: forget what the races noted, so the HD status reads as after start-up.
void SorvexModsForgetHdScaleForTest();
// The course-pack loader and menu-music packages (the Mods page's last two).
const HalcynLauncherCModProvider* SorvexTrackModsProvider();
