// The state guard and versus snapshot identity. A load can only be judged
// after the runtime has restored the machine, so before a load the shell
// keeps a snapshot of the running machine (the guard) and puts it back when
// the game refuses the load. Versus snapshots travel in the runtime's guarded
// envelope under an identity naming the versus kind, and a preflight vets a
// versus payload before any of it is applied.
#pragma once
#include <cstdint>

constexpr uint64_t kSorvexGuardCapacity = 2097152;       // 2 MiB
constexpr uint64_t kSorvexStateFileLimit = 8388608;      // 8 MiB
constexpr char kSorvexOnlineIdentity[] = "sorvex-online-v4";
constexpr char kSorvexLocalIdentity[] = "sorvex-local-v3";

void SorvexStateGuardArm();
void SorvexStateGuardDisarm();
// Length of the armed guard snapshot (0: none).
uint64_t SorvexStateGuardLength();
// 1 when a load was refused since the last arm or report; clears the flag.
int SorvexStateGuardTripped();
// The state-loaded callback's undo of a refused load: the guard snapshot
// loaded back, or without one a session reset.
void SorvexStateGuardRestore();
bool SorvexStateGuardRestoring();

const char* sorvex_snapshot_identity();
bool sorvex_snapshot_preflight(const uint8_t* payload, uint64_t size);

// The whole file (1 byte to 8 MiB) in a new buffer the caller frees; null on
// any failure.
uint8_t* local_state_file(const char* path, uint64_t* size);
