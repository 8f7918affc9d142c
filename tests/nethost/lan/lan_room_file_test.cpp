// Same-machine room file: the record versions, join checks, clamps and
// line breaks, the four-seat record, owner-only files, texts cut on a
// character boundary, and two writer processes against a reader that must
// always find one whole record.
#include "nethost/lan/lan_room_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/nethost/lan/lan_test_util.h"

namespace {

// Gives each test a new folder of its own under /tmp with one record path in it, so records never
// carry over from one test to the next. The write and read helpers go around the library, to plant
// exact bytes and to see exact bytes.
struct LanRoomFileTest : ::testing::Test {
  std::string dir, path;
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char templ[] = "/tmp/lan_room_file_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    path = dir + "/netplay_lan_lobby.txt";
  }
  void TearDown() override {
    // Removes the whole folder, so a file left next to the record goes too.
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file before the next call reads it.
  void write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
  std::string read() const {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

// The zeroed rest matters: the guest name is empty, so the seat is free to join, and started, host
// slot and rollback are 0.
HNetLanLobbyRoom sample() {
  HNetLanLobbyRoom r;
  memset(&r, 0, sizeof r);
  strcpy(r.room_name, "Friday");
  strcpy(r.game, "sorvex");
  strcpy(r.version, "1.0");
  strcpy(r.endpoint, "192.168.1.5:7777");
  strcpy(r.host_name, "Host");
  strcpy(r.password, "pw");
  r.input_delay = 3;
  r.prediction = 6;
  // Above 2,147,483,647, the largest signed 32-bit number, so a round trip through a signed 32-bit
  // value would not keep it.
  r.session_id = 4000000000u;
  r.variant = 2;
  strcpy(r.caps, "mode=race");
  return r;
}

// The shortest two-seat record that is accepted: ten lines, from the header to the host slot. The
// cases below take one line away or alter its header.
const char* kV1 = "HNET_LAN_LOBBY_1\nRoom\nsorvex\n1.0\n10.0.0.1:7\nHost\n\n\n0\n1\n";

TEST_F(LanRoomFileTest, ReadsEveryVersion) {
  struct Case {
    const char* what;
    std::string text;
    // A record with too few lines gives -1; one with enough lines but a wrong header or an empty
    // endpoint gives -4.
    int rc;
    int delay, rollback, prediction;
    uint32_t session;
  } cases[] = {
      {"v1", kV1, 0, 2, 0, 4, 0},
      {"v2", "HNET_LAN_LOBBY_2\nRoom\nsorvex\n1.0\n10.0.0.1:7\nHost\n\n\n0\n0\n9\n", 0, 9, 0, 4, 0},
      {"v3 ending after line 13",
       "HNET_LAN_LOBBY_3\nRoom\nsorvex\n1.0\n10.0.0.1:7\nHost\n\n\n0\n0\n30\n5\n1\n", 0, 20, 1, 2, 0},
      {"v3 whole", "HNET_LAN_LOBBY_3\nRoom\nsorvex\n1.0\n10.0.0.1:7\nHost\n\n\n0\n0\n4\n0\n8\n77\n3\ncaps\n", 0, 4, 0, 8,
       77},
      {"v3 missing line 13", "HNET_LAN_LOBBY_3\nRoom\nsorvex\n1.0\n10.0.0.1:7\nHost\n\n\n0\n0\n4\n0\n", -1, 0, 0, 0, 0},
      {"another version digit", std::string(kV1).replace(15, 1, "4"), -4, 0, 0, 0, 0},
      {"header with a trailing blank", std::string(kV1).replace(16, 0, " "), -4, 0, 0, 0, 0},
      {"nine lines", "HNET_LAN_LOBBY_1\nRoom\nsorvex\n1.0\n10.0.0.1:7\nHost\n\n\n0\n", -1, 0, 0, 0, 0},
      {"empty endpoint", "HNET_LAN_LOBBY_1\nRoom\nsorvex\n1.0\n\nHost\n\n\n0\n1\n", -4, 0, 0, 0, 0},
      {"four-seat record", "HNET_LAN_ROOM_4\n10.0.0.1:7\nsorvex\n1.0\nRoom\n2 4 0\n", -1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    write(c.text);
    HNetLanLobbyRoom r;
    ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), c.rc) << c.what;
    // A refused read promises nothing about r, which is not initialised here, so its fields are
    // compared only after a 0.
    if (c.rc != 0) continue;
    EXPECT_EQ(r.input_delay, c.delay) << c.what;
    EXPECT_EQ(r.rollback, c.rollback) << c.what;
    EXPECT_EQ(r.prediction, c.prediction) << c.what;
    EXPECT_EQ(r.session_id, c.session) << c.what;
  }
  write("HNET_LAN_LOBBY_3\nRoom\nsorvex\n1.0\n10.0.0.1:7\nHost\n\n\n1 \n0\n4\n0\n8\n");
  HNetLanLobbyRoom r;
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), "", "", &r), 0);  // empty filters match
  EXPECT_EQ(r.started, 0);  // "1 " is not "1"
  EXPECT_EQ(r.variant, 0);
  EXPECT_STREQ(r.caps, "");
  EXPECT_EQ(hnet_lan_lobby_read(path.c_str(), "other", nullptr, &r), -4);
  EXPECT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, "2.0", &r), -4);
  EXPECT_EQ(hnet_lan_lobby_read((dir + "/missing").c_str(), nullptr, nullptr, &r), -1);
  EXPECT_EQ(hnet_lan_lobby_read(dir.c_str(), nullptr, nullptr, &r), -1);  // a folder
}

TEST_F(LanRoomFileTest, PublishClampsBlanksBreaksAndRoundTrips) {
  HNetLanLobbyRoom r = sample();
  // Written as it stands, the break would make 17 lines and shift every field after the name by
  // one.
  strcpy(r.room_name, "two\nlines");
  r.prediction = 1;
  r.input_delay = 30;
  r.host_slot = 5;
  ASSERT_EQ(hnet_lan_lobby_publish(path.c_str(), &r), 0);
  std::string text = read();
  int lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 16);
  EXPECT_NE(text.find("\ntwo lines\n"), std::string::npos);
  // From started to caps: host slot 5 is written as 0, delay 30 as 20 and prediction 1 as 4, while
  // the session and the variant pass unchanged. The clamps are applied before writing, so the file
  // itself holds values in range.
  EXPECT_NE(text.find("\n0\n0\n20\n0\n4\n4000000000\n2\nmode=race\n"), std::string::npos) << text;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds the room password
  HNetLanLobbyRoom back;
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), "sorvex", "1.0", &back), 0);
  EXPECT_STREQ(back.room_name, "two lines");
  EXPECT_EQ(back.session_id, 4000000000u);
  EXPECT_STREQ(back.caps, "mode=race");
  // The writer refuses what the reader would refuse: a record without an endpoint gives -4 on both
  // sides.
  r.endpoint[0] = 0;
  EXPECT_EQ(hnet_lan_lobby_publish(path.c_str(), &r), -4);
  EXPECT_EQ(hnet_lan_lobby_publish(path.c_str(), nullptr), -4);
}

TEST_F(LanRoomFileTest, JoinLeaveAndSeatChanges) {
  HNetLanLobbyRoom r = sample();
  ASSERT_EQ(hnet_lan_lobby_publish(path.c_str(), &r), 0);
  HNetLanLobbyRoom out;
  EXPECT_EQ(hnet_lan_lobby_join(path.c_str(), "other", "1.0", "pw", "Ann", &out), -4);
  EXPECT_EQ(hnet_lan_lobby_join(path.c_str(), "sorvex", "1.0", "nope", "Ann", &out), -3);
  // A null name still has to fill the seat, since an empty guest name means a free one; the join
  // stores "Player".
  ASSERT_EQ(hnet_lan_lobby_join(path.c_str(), "sorvex", "1.0", "pw", nullptr, &out), 0);
  EXPECT_STREQ(out.guest_name, "Player");
  // A seat holding a name: -2 even with the right password, -3 first with a wrong one.
  EXPECT_EQ(hnet_lan_lobby_join(path.c_str(), "sorvex", "1.0", "pw", "Bob", &out), -2);
  EXPECT_EQ(hnet_lan_lobby_join(path.c_str(), "sorvex", "1.0", "x", "Bob", &out), -3);
  // Any non-zero value is stored as 1. The reader takes only the exact text "1" as started, so a
  // written 5 would be lost.
  ASSERT_EQ(hnet_lan_lobby_set_started(path.c_str(), 5), 0);
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &out), 0);
  EXPECT_EQ(out.started, 1);
  ASSERT_EQ(hnet_lan_lobby_set_host_slot(path.c_str(), 1), 0);
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &out), 0);
  EXPECT_EQ(out.host_slot, 1);
  // Changing the host's seat also takes back the start set just above.
  EXPECT_EQ(out.started, 0);
  // The second argument picks who leaves: 0 empties the guest's seat and keeps the room, 1 deletes
  // the file and so ends the room.
  ASSERT_EQ(hnet_lan_lobby_leave(path.c_str(), 0), 0);
  ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &out), 0);
  EXPECT_STREQ(out.guest_name, "");
  ASSERT_EQ(hnet_lan_lobby_leave(path.c_str(), 1), 0);
  EXPECT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &out), -1);
  EXPECT_EQ(hnet_lan_lobby_leave(path.c_str(), 1), -1);  // nothing to delete
  EXPECT_EQ(hnet_lan_lobby_leave("", 0), -1);
  EXPECT_EQ(hnet_lan_lobby_kick(path.c_str()), -1);
}

TEST_F(LanRoomFileTest, FourSeatRecord) {
  struct Case {
    const char* what;
    int taken, seats;
    const char* version;
    int rc;
  } cases[] = {{"3 of 4", 3, 4, "1.0", 0},      {"3 of 2", 3, 2, "1.0", -4}, {"1 of 5", 1, 5, "1.0", -4},
               {"0 of 4", 0, 4, "1.0", -4},      {"another version", 1, 4, "2.0", -4}};
  for (const Case& c : cases) {
    // The writer accepts all five cases, the bad seat counts included; the refusals in the table
    // come from the reader.
    ASSERT_EQ(hnet_lan_room4_write(path.c_str(), "10.0.0.1:7777", "sorvex", c.version, "Big\nroom", c.taken, c.seats, 1),
              0);
    HNetLanRoom4Record r;
    ASSERT_EQ(hnet_lan_room4_read(path.c_str(), "sorvex", "1.0", &r), c.rc) << c.what;
    if (c.rc != 0) continue;
    // The record has no line for a key. The reader builds it from "lr4:" and the endpoint.
    EXPECT_STREQ(r.key, "lr4:10.0.0.1:7777");
    EXPECT_STREQ(r.room_name, "Big room");
    EXPECT_EQ(r.has_password, 1);
  }
  // The four-seat reader refuses a two-seat file, and the two-seat reader a four-seat one.
  HNetLanLobbyRoom two = sample();
  ASSERT_EQ(hnet_lan_lobby_publish(path.c_str(), &two), 0);
  HNetLanRoom4Record r;
  // The game and version of this file match what is asked, so the refusal comes from the kind of
  // record alone.
  EXPECT_EQ(hnet_lan_room4_read(path.c_str(), "sorvex", "1.0", &r), -4);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// Every text of both records, as another copy of the game may have written
// it, is cut to its field before a character that does not fit whole:
// two-, three- and four-byte characters across each limit.
TEST_F(LanRoomFileTest, TextsAreCutOnACharacterBoundary) {
  const std::vector<std::string> two = {"HNET_LAN_LOBBY_3", "Friday", "sorvex", "1.0", "192.168.1.5:7777", "Host", "",
                                        "pw", "0", "0", "4", "1", "6", "7", "2", "mode=race"};
  const struct {
    int line;
    size_t offset, size;
  } fields[] = {
      {1, offsetof(HNetLanLobbyRoom, room_name), sizeof(HNetLanLobbyRoom::room_name)},
      {2, offsetof(HNetLanLobbyRoom, game), sizeof(HNetLanLobbyRoom::game)},
      {3, offsetof(HNetLanLobbyRoom, version), sizeof(HNetLanLobbyRoom::version)},
      {4, offsetof(HNetLanLobbyRoom, endpoint), sizeof(HNetLanLobbyRoom::endpoint)},
      {5, offsetof(HNetLanLobbyRoom, host_name), sizeof(HNetLanLobbyRoom::host_name)},
      {6, offsetof(HNetLanLobbyRoom, guest_name), sizeof(HNetLanLobbyRoom::guest_name)},
      {7, offsetof(HNetLanLobbyRoom, password), sizeof(HNetLanLobbyRoom::password)},
      {15, offsetof(HNetLanLobbyRoom, caps), sizeof(HNetLanLobbyRoom::caps)},
  };
  for (const auto& f : fields) {
    for (const LanCut& c : lan_cuts(f.size)) {
      std::vector<std::string> lines = two;
      lines[f.line] = c.text;
      write(joined(lines));
      HNetLanLobbyRoom r;
      // No filters are given, because the game and the version are among the texts replaced. The
      // other lines stay valid, so 0 shows that a long text is cut and does not make the record
      // refused.
      ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &r), 0) << f.line;
      EXPECT_EQ(std::string((const char*)&r + f.offset), c.kept) << "line " << f.line << ": " << c.text;
    }
  }
  // The name a guest joins with, in what the join returns and in the file.
  for (const LanCut& c : lan_cuts(sizeof(HNetLanLobbyRoom::guest_name))) {
    // Each round needs the free seat back: the join before it filled the seat, and another would
    // get -2.
    write(joined(two));
    HNetLanLobbyRoom out, back;
    ASSERT_EQ(hnet_lan_lobby_join(path.c_str(), "sorvex", "1.0", "pw", c.text.c_str(), &out), 0);
    ASSERT_EQ(hnet_lan_lobby_read(path.c_str(), nullptr, nullptr, &back), 0);
    EXPECT_EQ(std::string(out.guest_name), c.kept) << c.text;
    EXPECT_EQ(std::string(back.guest_name), c.kept) << c.text;
  }
  // The four-seat record; its game and version must match what is asked.
  const std::vector<std::string> four = {"HNET_LAN_ROOM_4", "10.0.0.1:7777", "sorvex", "1.0", "Big", "2 4 0"};
  const struct {
    int line;
    size_t offset, size;
  } fields4[] = {
      {1, offsetof(HNetLanRoom4Record, endpoint), sizeof(HNetLanRoom4Record::endpoint)},
      {2, offsetof(HNetLanRoom4Record, game), sizeof(HNetLanRoom4Record::game)},
      {3, offsetof(HNetLanRoom4Record, version), sizeof(HNetLanRoom4Record::version)},
      {4, offsetof(HNetLanRoom4Record, room_name), sizeof(HNetLanRoom4Record::room_name)},
  };
  for (const auto& f : fields4) {
    for (const LanCut& c : lan_cuts(f.size)) {
      std::vector<std::string> lines = four;
      lines[f.line] = c.text;
      write(joined(lines));
      HNetLanRoom4Record r;
      // The reader compares the asked game and version with the texts after cutting, so the
      // request must use the cut form to match.
      const std::string game = f.line == 2 ? c.kept : "sorvex", version = f.line == 3 ? c.kept : "1.0";
      ASSERT_EQ(hnet_lan_room4_read(path.c_str(), game.c_str(), version.c_str(), &r), 0) << f.line << ": " << c.text;
      EXPECT_EQ(std::string((const char*)&r + f.offset), c.kept) << "line " << f.line << ": " << c.text;
    }
  }
}

// Two processes rewrite the file 1,000 times each while this one reads it:
// every read finds one whole record.
TEST_F(LanRoomFileTest, TwoWritersAndAReaderNeverSeeATornRecord) {
  // The record must exist before the fork, since the writers only change it and the reader counts
  // a missing file as torn.
  HNetLanLobbyRoom r = sample();
  ASSERT_EQ(hnet_lan_lobby_publish(path.c_str(), &r), 0);
  pid_t kids[2];
  for (int k = 0; k < 2; k++) {
    kids[k] = fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      int bad = 0;
      for (int i = 0; i < 1000; i++) {
        // Each writer changes its own field by rewriting the whole record, so the two compete for
        // the same file. Whose value stands at the end depends on timing and is not checked, only
        // that each call succeeds.
        if (k == 0) bad += hnet_lan_lobby_set_started(path.c_str(), i & 1) != 0;
        else bad += hnet_lan_lobby_set_host_slot(path.c_str(), i & 1) != 0;
      }
      // _exit leaves at once, without the exit handlers and buffered output inherited from the
      // parent. A child that went on instead would run the rest of the test and delete the folder
      // the others still use.
      _exit(bad ? 1 : 0);
    }
  }
  int reads = 0, torn = 0;
  for (int live = 2; live > 0;) {
    HNetLanLobbyRoom got;
    int rc = hnet_lan_lobby_read(path.c_str(), "sorvex", "1.0", &got);
    reads++;
    // Neither writer changes the caps or the session, so they must read the same throughout. The
    // caps are the last line, which a record cut short would lack. A failed read is counted first,
    // before got is looked at.
    if (rc != 0 || strcmp(got.caps, "mode=race") || got.session_id != 4000000000u) torn++;
    live = 0;
    for (pid_t& kid : kids) {
      if (kid <= 0) continue;
      int status = 0;
      // With WNOHANG the call returns 0 while the child still runs, so the reader keeps reading
      // instead of blocking until the writers are done.
      if (waitpid(kid, &status, WNOHANG) == kid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Marks the child as collected, so later rounds skip it; waiting for it again would fail
        // and count it as live for ever.
        kid = 0;
      } else {
        live++;
      }
    }
  }
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_GT(reads, 0);
}

}  // namespace
