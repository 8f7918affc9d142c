// The game-info records the shell registers with the runtime: the constant
// stock record, the variant record rewritten in place for the course-library,
// satellite-edition and MSU-1 profiles, and the versus record; the choice
// between them; and the session reset every record carries. Each profile has
// its own name and save namespace, so saves of one never mix with another's.
#pragma once

struct RtlGameInfo;

extern const RtlGameInfo kSorvexGameInfo;

// The record of the active cartridge profile (versus, course library,
// satellite edition and/or MSU-1, else the stock record itself). The two
// static records are rewritten in place, so a registered record follows.
const RtlGameInfo* SorvexGameInfo();
// The versus record, filled afresh.
const RtlGameInfo* SorvexLocalGameInfo();

// Ends a native race, forgets HD captures, reinstalls every pre-opcode hook
// in a fixed order, recomputes the stock viewport and clears the frame state,
// so the next frame boots the guest from its reset vector.
void session_reset();
