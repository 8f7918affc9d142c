// A running console in a LAN match against a bare session in the test
// process, for the synced menu, slot and SRAM tests: the remote answers the
// console host's probes by a script and records the blobs it receives, or
// drives the console guest with probes and transfers of its own. Time runs
// on the clock fake.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "framework/snes_osd.h"
#include "framework/snes_savestate_menu.h"
#include "nethost/snes_netplay_menu.h"
#include "runtime/common_cpu_infra.h"
#include "runtime/rtl_snapshot.h"
#include "tests/nethost/netplay_fixture.h"
#include "tests/runtime/running_console.h"

namespace np_test {

struct Probe {
  uint8_t kind, slot;
  uint32_t size, value;
};

struct Blob {
  uint8_t kind, slot;
  std::vector<uint8_t> bytes;
};

struct NetMenuTest : NetplayTest {
  void SetUp() override {
    NetplayTest::SetUp();
    ASSERT_TRUE(console.start());
    snes_savestate_menu_reset_for_test();
    snes_osd_reset_for_test();
  }
  void TearDown() override {
    NetplayTest::TearDown();
    console.stop();
    snes_savestate_menu_reset_for_test();
    snes_osd_reset_for_test();
  }

  // The console hosts; the remote joins as seat 1.
  bool host_match() {
    if (start_with(lan_config(0, "")) != 0) return false;
    if (!remote.guest_of(endpoint_of(g_np.session))) return false;
    return run_until(remote, [&] { return snes_netplay_is_running() && hnet_session_is_running(remote.s); });
  }
  // The console joins the remote host as seat 1.
  bool guest_match() {
    if (!remote.host()) return false;
    if (start_with(lan_config(1, endpoint_of(remote.s))) != 0) return false;
    return run_until(remote, [&] { return snes_netplay_is_running() && hnet_session_is_running(remote.s); });
  }

  // One loop of both sides: the remote pumps (and plays unless held),
  // answers a pending probe through `answer` (-1: not yet) and takes its
  // ready blobs; the console passes its barrier and plays when admitted.
  void frame() {
    if (remote.hold)
      hnet_session_pump(remote.s);
    else
      remote.step();
    Probe p;
    if (answer && hnet_session_state_probe_pending(remote.s, &p.kind, &p.slot, &p.size, &p.value)) {
      const int r = answer(p);
      if (r >= 0) {
        probes.push_back(p);
        hnet_session_state_probe_reply(remote.s, r);
      }
    }
    Blob b;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    while (hnet_session_state_take_ready(remote.s, &b.kind, &b.slot, &data, &size)) {
      b.bytes.assign(data, data + size);
      blobs.push_back(b);
      hnet_session_state_finish(remote.s, 0);
    }
    if (np_active() && snes_netplay_poll_admit()) {
      console.frame(static_cast<uint16_t>(snes_netplay_published_inputs() & 0xFFF));
      snes_netplay_finish_frame();
    }
    advance_ms(2);
  }
  template <class Done>
  bool frames_until(Done done, int limit = 2000) {
    for (int i = 0; i < limit; i++) {
      if (done()) return true;
      frame();
    }
    return done();
  }
  // The remote host's probe, repeated until the console answers it.
  bool remote_probe(uint8_t kind, uint8_t slot, uint32_t size, uint32_t value, int* all, int limit = 500) {
    if (hnet_session_state_probe(remote.s, kind, slot, size, value) != 0) return false;
    const bool in = frames_until([&] { return hnet_session_state_probe_take_reply(remote.s, all) != 0; }, limit);
    if (in) hnet_session_state_probe_finish(remote.s);
    return in;
  }
  // The remote host's transfer to the console, until the remote took its own blob back.
  bool remote_send(uint8_t kind, uint8_t slot, const std::vector<uint8_t>& bytes) {
    const size_t before = blobs.size();
    if (hnet_session_state_begin(remote.s, kind, slot, bytes.data(), static_cast<uint32_t>(bytes.size())) != 0)
      return false;
    return frames_until([&] { return blobs.size() > before; }) && frames_until([] { return np_transfer_idle(); });
  }
  static std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> b(RtlSaveSnapshotToMemory(nullptr, 0));
    b.resize(RtlSaveSnapshotToMemory(b.data(), b.size()));
    return b;
  }
  static std::string slot_path(int slot) {
    char p[kRtlSlotPathCap];
    RtlSaveSlotPath(slot, p, sizeof p);
    return p;
  }
  static void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  static std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
      for (int c; (c = fgetc(f)) != EOF;) out.push_back(static_cast<uint8_t>(c));
      fclose(f);
    }
    return out;
  }
  static uint32_t hash(const std::vector<uint8_t>& b) { return hnet_checksum(b.data(), b.size()); }
  size_t count_probes(uint8_t kind, uint32_t command) const {
    size_t n = 0;
    for (const Probe& p : probes) n += p.kind == kind && (kind != 0 || p.slot != 255 || p.value >> 28 == command);
    return n;
  }

  RunningConsole console;
  RemotePeer remote;
  std::function<int(const Probe&)> answer;
  std::vector<Probe> probes;
  std::vector<Blob> blobs;
};

// The console hosts a running match whose SRAM sync is done.
struct NetMenuHosted : NetMenuTest {
  void SetUp() override {
    NetMenuTest::SetUp();
    ASSERT_TRUE(host_match());
    ASSERT_TRUE(frames_until([] { return g_np.sram_done != 0; }));
    for (int i = 0; i < 20; i++) frame();
    blobs.clear();
  }
};

// The console joined the remote host, which sent its save RAM as a host does.
struct NetMenuJoined : NetMenuTest {
  void SetUp() override {
    NetMenuTest::SetUp();
    ASSERT_TRUE(guest_match());
    ASSERT_TRUE(remote_send(2, 0, std::vector<uint8_t>(16, 0)));
    for (int i = 0; i < 20; i++) frame();
  }
};

}  // namespace np_test
