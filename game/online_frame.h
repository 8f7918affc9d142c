// Online versus before each frame: the course load that brings the cartridge
// program to a known point, and the frame-begin slot of the versus record.
// This unit holds the least of it: a course load configures local versus with
// the key, and every frame may run.
#pragma once
#include <cstdint>

// Non-zero when the key was accepted.
int SorvexOnlineLoadCourse(uint64_t key);
bool online_frame_begin(uint32_t* inputs);
