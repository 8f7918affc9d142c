// How often the launcher window's loop wakes and whether a drawn frame must
// reach the screen. A frame of the software GL costs tens of ms of its
// threads, so the loop draws on time only while something moves, wakes on
// a timer while a netplay connection or poll is live, at a focused text
// field's next caret blink, and otherwise sleeps until an event; a frame
// whose draw lists match the one on screen is not rendered or presented at
// all.
#pragma once
#include <cstdint>

struct ImDrawData;
struct LauncherModel;

// Wait limits of the loop, in ms.
constexpr int kPaceFrameMs = 16;    // something on the page moves
constexpr int kPacePollMs = 100;    // a connection or poll is live: the page pumps it
constexpr int kPaceRestMs = 2500;   // at rest: notes that go away with time ("Input Profile Saved!", 2.5 s)

// What the page needs from the loop, from the model alone (the caller adds
// its own moving states: a job, a capture, a script).
enum LauncherPace : int {
  kPaceRest = 0,
  kPacePoll = 1,
  kPaceFrame = 2,
};

// Whether the netplay page on show has a live connection or poll: the
// lobby browser listing (LAN beacons or the lobby server), a room, a
// connection being made or held, a sign-in being checked.
bool pace_netplay_live(const LauncherModel* m);
// The pace the model asks for; `moving` is the caller's own moving state.
LauncherPace pace_of(const LauncherModel* m, bool moving);
// The loop's wait for a pace.
int pace_wait_ms(LauncherPace pace);

// A focused text field's caret blinks (on for 0.8 s of each 1.2 s, on
// throughout while its timer is below 0, just after input): the ms from the
// frame whose blink timer read `cursor_anim` until just past the caret's
// next change, so the frame drawn then shows it.
int pace_caret_change_ms(float cursor_anim);
// The same for the current toolkit context's active text field; -1 when no
// blinking caret is on show.
int pace_text_caret_ms();

// A fingerprint of a frame's draw lists (vertices, indices, commands and
// display size): two frames with the same one look the same on screen.
uint64_t pace_draw_fingerprint(const ImDrawData* data);
