// One run of the game: start-up, the loop, the shutdown; the exit code.
#pragma once

int run_game(int argc, char** argv);
