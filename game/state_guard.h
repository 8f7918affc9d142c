// Versus snapshots: the guard identity that wraps them and the preflight that
// vets a payload before it is loaded. This unit holds the least of it: no
// identity (snapshots stay plain) and every payload passes.
#pragma once
#include <cstdint>

const char* sorvex_snapshot_identity();
bool sorvex_snapshot_preflight(const uint8_t* payload, uint64_t size);
