// What the program's start-up, loop and shutdown ask of versus mode and its
// online glue beyond the per-frame calls in versus.h: the launcher's netplay
// table and the scripted lobby (versus_netplay_table.cpp), and the online
// match's start, admission, finish and stop (versus_netplay.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/versus/versus.h"

struct HalcynLauncherCSettings;
struct HalcynLauncherCHost;
struct SorvexVideoSettings;
struct SorvexViewport;

// ---- Online glue ------------------------------------------------------------
// True after a session started from the launcher's lobby (the launcher reopens).
bool SorvexNetplayResume();
// True once after a match started from the environment ended because the
// peer fell silent: the program runs again, alone, from the title, which
// shows why (SorvexNetplayShowEnded, once the window is up).
bool SorvexNetplayTakeTitleReturn();
void SorvexNetplayShowEnded();
bool SorvexNetplayWanted(const HalcynLauncherCSettings* settings);
void SorvexNetplayLauncher(HalcynLauncherCHost* host);
// The program ends: a netplay room it is in hears that it left (rather than
// seeing it go silent).
void SorvexNetplayLeaveRoom();
// With SORVEX_TEST_LOBBY "host" or "join": meets the other programs in a
// room and fills the settings' launch record; true without the variable.
bool SorvexNetplayTestLobby(HalcynLauncherCSettings* settings);
// Whether a lobby match's end goes back to the room: always without
// SORVEX_TEST_LOBBY; with it, while the scripted lobby has matches left
// (SORVEX_TEST_LOBBY_MATCHES, one by default), which it then plays in the
// same room.
bool SorvexNetplayTestLobbyResumes();
// False when refused (online versus then stays off).
bool SorvexNetplayStart(const HalcynLauncherCSettings* settings);
void SorvexNetplayStop();
// False while the session is not ready for the frame (the caller retries).
bool SorvexNetplayAdmit(uint16_t local_pad, int* running);
// An admitted frame's input word: the published pads of seats 1 and 2 with
// the netplay marker bits (never the local pad, which reaches the others
// only through the session).
uint32_t SorvexNetplayFrameWord();
void SorvexNetplayFinish();

// ---- Local mode (versus_mode.cpp) ---------------------------------------------
// Keeps the stock image and the settings later switches need. With no
// vehicle pack installed versus offers the cartridge's four machines (one
// stderr line); an installed pack that does not build keeps versus off
// (SorvexLocalModeVersusReady false, one stderr line naming the pack file).
bool SorvexLocalModeInit(const uint8_t* image, size_t size, const char* rom_path, const char* satellite_data,
                         const char* music_folder, bool installed_music);
bool SorvexLocalModeVersusReady();
// Why VS MODE is off ("" when it is not): the vehicle pack file and what is wrong.
const char* SorvexLocalModeVersusRefusal();
// Whether this run's versus races play the music folder's tracks: a versus
// start does; from the title's VS MODE only when entering rebuilds the machine.
bool SorvexLocalModeVersusMusic(bool versus_start);
bool SorvexLocalModeEnter(SorvexVersusKey key);
bool SorvexLocalModeSetup();
bool SorvexLocalModeReturn();
void SorvexLocalModeShutdown();
bool SorvexLocalModeHasReturn();
