// The seed writers for the targets over players' and peers' files (see
// seeds_players.cpp). False when a writer the seeds need failed.
#pragma once
#include <string>

bool seeds_players_write(const std::string& dir);
