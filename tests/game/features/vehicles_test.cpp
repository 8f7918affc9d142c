// Vehicle packs on synthetic packs: manifests and IPS patches written under
// "assets/vehicle-packs/" of a scratch working folder over the test
// cartridge, pack images, rosters, cohort images built from a synthetic
// satellite image, the signature, and the vehicle queries.
#include "game/features/vehicles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "runtime/common_cpu_infra.h"
#include "tests/game/feature_data_fixture.h"

namespace {

// Both are offsets into g_ram. The selected byte holds a vehicle id, an index into
// sorvex_vehicles, while the ghost byte holds a position in the roster, where the value just past
// the last record means all vehicles.
constexpr uint32_t kRamSelected = 0x14DFF;
constexpr uint32_t kRamGhost = 0x14CEC;

// Base fixture that gives each test a scratch folder holding three valid packs, with the test's
// own images kept for comparison. Tests break one pack through write_pack, call load with the
// wanted pack bits, and then read msg or the vehicle queries. The catalog, gameplay profile,
// selection and g_ram outlive a test, so SetUp saves what it must and TearDown puts it back.
struct Vehicles : FeatureFixture {
  TempDir dir;
  std::string saved_cwd;
  Bytes stock = stock_rom();
  // Indexed by pack number, so packs[1] to packs[3] are P1 to P3 and packs[0] stays empty.
  Bytes packs[4];
  Bytes rule_data = rule_data_file();
  uint8_t ram_saved[3];
  char msg[256] = {};
  void SetUp() override {
    FeatureFixture::SetUp();
    saved_cwd = std::filesystem::current_path();
    std::filesystem::create_directories(dir.file("assets/vehicle-packs"));
    // The pack paths are relative to the working folder, so this must come before the first
    // write_pack, and the directory must exist by then.
    std::filesystem::current_path(dir.path);
    for (uint32_t n = 1; n <= 3; n++) {
      packs[n] = pack_image(stock, n);
      write_pack(n, manifest(n, stock, packs[n]), ips(stock, packs[n]));
    }
    // Saved ahead of the fatal assertion below: TearDown still runs when SetUp fails, and would
    // otherwise write back uninitialised bytes.
    ram_saved[0] = g_ram[kRamSelected];
    ram_saved[1] = g_ram[kRamGhost];
    ram_saved[2] = g_ram[0x58];
    ASSERT_TRUE(SorvexRuleDataSetForTest(rule_data.data(), rule_data.size()));
  }
  void TearDown() override {
    // Leaves the scratch folder while dir still exists, since members are destroyed after
    // TearDown.
    std::filesystem::current_path(saved_cwd);
    g_ram[kRamSelected] = ram_saved[0];
    g_ram[kRamGhost] = ram_saved[1];
    g_ram[0x58] = ram_saved[2];
    SorvexVehiclesSetSelection(kVehicleNone, kVehicleNone, 0);
    // The profile is reset before the load, because loading works from the profile configured
    // last.
    SorvexGameplayConfigure(nullptr, false, false);
    SorvexVehiclesLoad(nullptr, 0, nullptr, 0);
    FeatureFixture::TearDown();
  }
  // Replaces pack n's manifest and patch. The two are passed separately so that a test can pair a
  // good manifest with a patch that does not match it.
  void write_pack(uint32_t n, const std::string& ini, const Bytes& patch) {
    const std::string base = "assets/vehicle-packs/viz-p" + std::to_string(n);
    write_text(base + ".ini", ini);
    // Built from iterators, because a patch is binary and a C string would stop at its first zero
    // byte.
    write_text(base + ".ips", std::string(patch.begin(), patch.end()));
  }
  // Bit n - 1 of packs_bits switches on pack n, so 1 is P1, 4 is P3 and 5 is both. The rebalance
  // bits are separate and bring in packs of their own: bit 0 needs P2 and bit 1 needs P3.
  bool load(uint32_t packs_bits, uint32_t rebalance, uint32_t rules = 0) {
    const SorvexRuleProfile p = {rules, 2, 2, 2, packs_bits, rebalance, 0, {}};
    SorvexGameplayConfigure(&p, false, false);
    // Cleared so that a failing expectation does not print the message of an earlier load.
    msg[0] = 0;
    return SorvexVehiclesLoad(stock.data(), stock.size(), msg, sizeof msg);
  }
  // Turns the roster into vehicle ids by matching slugs, which lets tests compare order as plain
  // numbers. The loop must stop below the count: the record at the count is the entry for all
  // vehicles and has a null identity, which strcmp cannot take.
  std::vector<uint32_t> roster() {
    std::vector<uint32_t> r;
    for (uint32_t i = 0; i < SorvexVehicleCount(); i++)
      for (uint32_t id = 0; id < kVehicleIdentityCount; id++)
        if (strcmp(SorvexVehicleRecordIdentity(i), sorvex_vehicles[id].slug) == 0) r.push_back(id);
    return r;
  }
};

// A refused manifest is named by its file, with the line and what is wrong
// with it (or what it lacks), in the one message.
TEST_F(Vehicles, ManifestLinesAreCheckedByTheirRules) {
  const std::string good = manifest(1, stock, packs[1]);
  // head ends before the first vehicle line, owl is a line for slot 0, and rest starts at the
  // second vehicle, so head + rest lacks slot 0.
  const std::string head = good.substr(0, good.find("vehicle="));
  const std::string owl = "vehicle=slate-owl|SLATE OWL|0|new\n";
  const std::string rest = good.substr(good.find("vehicle=rust-kestrel"));
  // The length limit is tested from both sides: "#" plus 253 characters is 254 and passes, "#"
  // plus 254 is 255 and is refused even without a newline.
  const struct {
    const char* what;
    std::string text;
    const char* why;  // null: accepted
  } cases[] = {
      {"as written", good, nullptr},
      {"254-character comment", "#" + std::string(253, 'c') + "\n" + good, nullptr},
      {"empty lines", "\n\n" + good + "\n", nullptr},
      {"mixed-case name", head + "vehicle=slate-owl|Slate Owl|0|new\n" + rest, nullptr},
      {"255 characters unterminated", good + "#" + std::string(254, 'c'), "line 11: longer than 254 characters"},
      {"repeated format", "format=sorvex-vehicles-2\n" + good, "line 3: format is given twice"},
      {"unknown key", good + "colour=red\n", "line 11: unknown key \"colour\""},
      {"line without =", good + "vehicle\n", "line 11: no \"=\""},
      {"repeated slot", good + owl, "line 11: slot 0 is given twice"},
      {"missing slot", head + rest, "no vehicle line for slot 0"},
      {"rebalance kind for a new vehicle", head + "vehicle=slate-owl|SLATE OWL|0|rebalance\n" + rest,
       "line 7: the kind of slot 0 must be new"},
      {"wrong slug for the slot", head + "vehicle=rust-kestrel|RUST KESTREL|0|new\n" + rest,
       "line 7: slot 0 holds slate-owl|SLATE OWL"},
      {"too few fields", head + "vehicle=slate-owl|SLATE OWL|0\n" + rest, "line 7: a vehicle line is slug|name|slot|kind"},
      {"slot out of range", head + owl + rest + "vehicle=slate-owl|SLATE OWL|4|new\n",
       "line 11: the vehicle slot must be 0-3"},
      {"wrong format", "format=sorvex-vehicles-1\n" + good.substr(good.find("id=")),
       "line 1: format must be sorvex-vehicles-2"},
      {"wrong id", head.substr(0, head.find("id=")) + "id=viz-p2\n" + good.substr(good.find("profile=")),
       "line 3: id must be viz-p1"},
      {"wrong profile", head.substr(0, head.find("profile=")) + "profile=2\n" + good.substr(good.find("source_")),
       "line 4: profile must be 1"},
      {"short digest", head.substr(0, head.find("target_sha256=")) + "target_sha256=abc\n" + owl + rest,
       "line 6: target_sha256 must be 64 hex digits"},
      {"no id line", head.substr(0, head.find("id=")) + good.substr(good.find("profile=")), "no id line"},
  };
  for (const auto& c : cases) {
    // The patch stays valid in each case, so a refusal can only come from the manifest text.
    write_pack(1, c.text, ips(stock, packs[1]));
    EXPECT_EQ(load(1, 0), c.why == nullptr) << c.what << ": " << msg;
    if (c.why) {
      EXPECT_EQ(std::string(msg), std::string("Invalid VIZ P1 vehicle manifest assets/vehicle-packs/viz-p1.ini: ") + c.why)
          << c.what;
    }
  }
  std::filesystem::remove("assets/vehicle-packs/viz-p1.ini");
  EXPECT_FALSE(load(1, 0));
  EXPECT_STREQ(msg, "Missing VIZ P1 vehicle manifest assets/vehicle-packs/viz-p1.ini");
}

TEST_F(Vehicles, PackImagesAreCheckedAfterThePatch) {
  // The untouched P3 pack must load first, which shows that the refusals below come from the
  // single change made to each image.
  EXPECT_TRUE(load(4, 0)) << msg;
  Bytes shorter = packs[3];
  shorter.pop_back();
  Bytes untagged = packs[3];
  // Changes one byte of the text that starts at 0x80000, leaving the size right, to reach the
  // payload check by another way than the short image.
  untagged[0x80006] = '2';
  Bytes hud = packs[3];
  // Flipping a bit changes the byte whatever it held, so the image is sure to differ from the
  // stock ROM in the shared area.
  hud[0x5EC00] ^= 1;
  Bytes fog = packs[3];
  fog[0x46FFF] ^= 1;
  const struct {
    const Bytes* image;
    const char* text;
  } cases[] = {{&shorter, "Invalid vehicle artwork/card payload"},
               {&untagged, "Invalid vehicle artwork/card payload"},
               {&hud, "Vehicle artwork changes shared HUD/fog resources"},
               {&fog, "Vehicle artwork changes shared HUD/fog resources"}};
  for (const auto& c : cases) {
    // Manifest and patch are both made from the altered image, so the patch applies with a
    // matching digest and the refusal comes from the image checks that follow.
    write_pack(3, manifest(3, stock, *c.image), ips(stock, *c.image));
    EXPECT_FALSE(load(4, 0));
    EXPECT_STREQ(msg, c.text);
    // A refused load leaves an empty roster, not the one from the last load that worked.
    EXPECT_EQ(SorvexVehicleCount(), 0u);
  }
  // The patch applier's own refusal (its target digest) is passed through.
  write_pack(3, manifest(3, stock, packs[3]), ips(stock, hud));
  EXPECT_FALSE(load(4, 0));
  EXPECT_NE(std::string(msg), "");
  EXPECT_EQ(std::string(msg).find("VIZ"), std::string::npos) << msg;
}

TEST_F(Vehicles, RostersFollowThePacksAndRebalancedVehicles) {
  EXPECT_TRUE(load(0, 0));
  EXPECT_EQ(SorvexVehicleCount(), 0u);
  EXPECT_EQ(SorvexVehicleIdentity(), nullptr);

  // With P1 and P2 gone, the next load can succeed only if it asks for P3 alone.
  std::filesystem::remove("assets/vehicle-packs/viz-p1.ini");
  std::filesystem::remove("assets/vehicle-packs/viz-p2.ini");
  ASSERT_TRUE(load(0, 2)) << "rebalance bit 1 needs only P3: " << msg;
  EXPECT_EQ(roster(), (std::vector<uint32_t>{0, 2, 1, 3}));
  EXPECT_FALSE(load(0, 1)) << "rebalance bit 0 needs P2";
  EXPECT_STREQ(msg, "Missing VIZ P2 vehicle manifest assets/vehicle-packs/viz-p2.ini");

  // P1 is put back but P2 stays missing, so the load of P1 and P3 also shows that a pack not asked
  // for is not required.
  write_pack(1, manifest(1, stock, packs[1]), ips(stock, packs[1]));
  ASSERT_TRUE(load(5, 0)) << msg;
  // P1's four new vehicles come first, then P3's 10 and 11 followed by stock vehicles 1 and 3, and
  // last 0 and 2. The order of the stock vehicles thus depends on the packs: with no pack on it
  // was 0, 2, 1, 3.
  EXPECT_EQ(roster(), (std::vector<uint32_t>{4, 6, 5, 7, 10, 11, 1, 3, 0, 2}));
  EXPECT_STREQ(SorvexVehicleRecordName(0), "SLATE OWL");
  // With ten records, index 10 is the extra entry for all vehicles, which has a name but no
  // identity.
  EXPECT_STREQ(SorvexVehicleRecordName(10), "ALL CARS");
  EXPECT_EQ(SorvexVehicleRecordIdentity(10), nullptr);
}

TEST_F(Vehicles, InvalidInputAndAllocationFailuresAreNamed) {
  // Pack value 8 is the bit just above P3. Likewise 16 lies outside the accepted rebalance bits
  // below.
  const SorvexRuleProfile p = {0, 2, 2, 2, 8, 0, 0, {}};
  SorvexGameplayConfigure(&p, false, false);
  EXPECT_FALSE(SorvexVehiclesLoad(stock.data(), stock.size(), msg, sizeof msg));
  EXPECT_STREQ(msg, "Invalid vehicle catalog input");
  EXPECT_FALSE(load(0, 16));
  EXPECT_STREQ(msg, "Invalid vehicle catalog input");
  SorvexGameplayConfigure(&p, false, false);
  EXPECT_FALSE(SorvexVehiclesLoad(stock.data(), stock.size() - 1, msg, sizeof msg));
  EXPECT_STREQ(msg, "Invalid vehicle catalog input");
  feature_alloc_fail_at(1);
  EXPECT_FALSE(load(1, 0));
  EXPECT_STREQ(msg, "Cannot allocate vehicle source");
}

// Adds the second stage: after a load, prepare turns a copy of the satellite image into the
// running image and the cohort images.
struct Cohorts : Vehicles {
  SatelliteImage sat;
  // Heap memory owned by the fixture. SorvexVehiclesPrepare receives its address and may replace
  // it, so what it leaves here must be fit for free.
  uint8_t* image = nullptr;
  size_t size = 0;
  void SetUp() override {
    Vehicles::SetUp();
    // Fills the four 256-byte vehicle blocks and the four 16-byte name entries with marker bytes,
    // so that anything the preparation writes there stands out.
    ASSERT_TRUE(sat.activate({{0xF0000, Bytes(1024, 0x77)}, {0xF5B20, Bytes(64, '*')}}));
  }
  void TearDown() override {
    free(image);
    Vehicles::TearDown();
  }
  // Starts each time from a fresh copy of the satellite image, so a second call does not build on
  // the result of the first. The log line goes to stderr, which is captured and ended on success
  // and failure alike.
  bool prepare(std::string* log = nullptr) {
    free(image);
    image = owned_copy(Bytes(sat.image, sat.image + sat.size));
    size = sat.size;
    testing::internal::CaptureStderr();
    const bool ok = SorvexVehiclesPrepare(&image, &size, msg, sizeof msg);
    const std::string text = testing::internal::GetCapturedStderr();
    if (log) *log = text;
    return ok;
  }
  static const uint8_t* block(const uint8_t* img, uint32_t s) { return img + 0xF0000 + 256 * s; }
};

TEST_F(Cohorts, PacksP1AndP3BuildTheirCohortsFromTheSatelliteImage) {
  // Pack bits 5 are P1 and P3, so cohorts 0, 1 and 3 must exist and cohort 2 must not. The ten
  // identities are the four stock ones, four from P1 and two from P3.
  ASSERT_TRUE(load(5, 0)) << msg;
  std::string log;
  ASSERT_TRUE(prepare(&log)) << msg;
  EXPECT_NE(log.find("[vehicles] 10 identities; VIZ packs=5 rebalances=0\n"), std::string::npos) << log;
  ASSERT_EQ(size, kVehicleCohortImageSize);
  ASSERT_NE(SorvexVehicleCohortImage(0), nullptr);
  EXPECT_EQ(memcmp(image, SorvexVehicleCohortImage(0), size), 0) << "the running image is cohort 0";
  ASSERT_NE(SorvexVehicleCohortImage(1), nullptr);
  EXPECT_EQ(SorvexVehicleCohortImage(2), nullptr);
  ASSERT_NE(SorvexVehicleCohortImage(3), nullptr);
  EXPECT_EQ(interp_bridge_scheduler_aot_policy(), 0);

  // Block byte 0xFF names the identity; 0xBB marks cohorts with pack sources.
  for (uint32_t c : {0u, 1u, 3u})
    for (uint32_t s = 0; s < 4; s++) {
      const uint8_t* b = block(SorvexVehicleCohortImage(c), s);
      EXPECT_EQ(b[0xFF], sorvex_vehicle_cohort[c][s]) << c << s;
      EXPECT_EQ(b[0xBB] == 0x94, c != 0) << c << s;
    }
  // The adapter: cohort 0's blocks carry the stock ROM's handling bytes.
  for (uint32_t v = 0; v < 4; v++) {
    // The two 19-byte stock rows lie back to back in the block: the turn row at 0x63 ends where
    // the acceleration row begins, 0x63 + 19 = 0x76.
    EXPECT_EQ(memcmp(block(image, v) + 0x63, stock.data() + 0x149AB + 19 * v, 19), 0) << v;
    EXPECT_EQ(memcmp(block(image, v) + 0x76, stock.data() + 0x14A37 + 19 * v, 19), 0) << v;
    for (const SatStatField& f : kSatStatFields)
      EXPECT_EQ(memcmp(block(image, v) + f.block_offset, stock.data() + sat_stat_source(f, v), f.length), 0);
  }
  // Names centred in their entries.
  const uint8_t* c3 = SorvexVehicleCohortImage(3);
  // An entry is 15 characters and a zero byte, and an odd space goes to the right: PEARL LYNX has
  // 10 letters, so 5 spaces split into 2 before and 3 after. The explicit length 16 makes the
  // comparison include the zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c3 + 0xF5B20), 16), std::string("  PEARL LYNX   \0", 16));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c3 + 0xF5B40), 16), std::string("   MOSS IBEX   \0", 16));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c3 + 0xF5B30), 16), std::string(" SCARLET ORYX  \0", 16));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c3 + 0xF5B50), 16), std::string(" CRIMSON MANTA \0", 16));
  // Slot regions: pack vehicles show their pack's art; base vehicles in a
  // pack cohort get the adapted copy back.
  EXPECT_EQ(c3[0x40000], 0x40 + 48 + 0);
  // Slot regions are 0x8000 apart, and the synthetic art byte is 0x40 + 16 * pack + slot. P3's
  // slot 2 at 0x50000 therefore reads 0x40 + 48 + 2 = 0x72, while slot 1 here holds a stock
  // vehicle.
  EXPECT_EQ(c3[0x48000], sat.image[0x48000]);
  EXPECT_EQ(c3[0x50000], 0x40 + 48 + 2);
  EXPECT_EQ(SorvexVehicleCohortImage(1)[0x7CD80 + 32 * 3 + 5], packs[1][0x7CD80 + 32 * 3 + 5]);
  EXPECT_EQ(image[0x40000], sat.image[0x40000]);
  EXPECT_EQ(SorvexVehicleCohortImage(1)[0x640D0], 1) << "shared pack bytes";

  // Handling rows: from the pack's prepared image, or the block and the
  // adapted copy for a stock vehicle.
  SorvexVehiclesSetSelection(3, kVehicleNone, 0);
  g_ram[0x58] = 0;
  const uint8_t* c3_turn = c3 + 0x149AB;
  // Steps 0 and 28 are the ends of a 29-byte pack row, and 18 is the last step that a 19-byte
  // stock row would have.
  for (uint32_t step : {0u, 18u, 28u}) EXPECT_EQ(SorvexVehicleAcceleration(0, step), c3[0x14A42 + step]);
  EXPECT_EQ(SorvexVehicleAcceleration(0, 40), c3[0x14A42 + 28]) << "steps stop at 28";
  // Slot 1 of cohort 3 is a stock vehicle. Its 19 bytes cover steps 0 to 18, and steps 19 to 28
  // read as zero.
  EXPECT_EQ(SorvexVehicleAcceleration(1, 19), 0) << "stock rows end in ten zeros";
  EXPECT_EQ(SorvexVehicleAcceleration(1, 3), block(image, 1)[0x76 + 3]);
  g_ram[kRamSelected] = 10;
  // Turn takes no slot and finds its row through the selected id: 10 is P3's vehicle in slot 0.
  EXPECT_EQ(SorvexVehicleTurn(5), c3_turn[5]);
  EXPECT_EQ(SorvexVehicleTurn(99), c3_turn[29]) << "steps stop at 29";
  g_ram[kRamSelected] = 1;
  // Step 19 is the first one past the 19 bytes in the block, so a stock vehicle's turn value now
  // comes from the adapted copy.
  EXPECT_EQ(SorvexVehicleTurn(19), sat.image[0x14A0A]);
  g_ram[kRamSelected] = 8;  // P2's vehicle, P2 off: slot 0's row
  EXPECT_EQ(SorvexVehicleTurn(5), c3_turn[5]);
  // The identity falls back to id 0, although the turn row above still came from slot 0 of the
  // selected cohort 3.
  EXPECT_STREQ(SorvexVehicleIdentity(), "cobalt-wren");

  // The rival's own row in its slot while racing.
  SorvexVehiclesSetSelection(0, 6, 2);
  // A nonzero byte at 0x58 stands for racing. Cohort 0 is selected with rival id 6 in slot 2, so
  // slot 2 reads row 2 of P1's image, at 0x14A42 + 29 * 2, while slot 1 keeps its stock row.
  g_ram[0x58] = 1;
  const uint8_t* c1 = SorvexVehicleCohortImage(1);
  EXPECT_EQ(SorvexVehicleAcceleration(2, 4), c1[0x14A42 + 29 * 2 + 4]);
  EXPECT_EQ(SorvexVehicleAcceleration(1, 4), block(image, 1)[0x76 + 4]);
  // Outside a race the rival is ignored and slot 2 goes back to its stock row.
  g_ram[0x58] = 0;
  EXPECT_EQ(SorvexVehicleAcceleration(2, 4), block(image, 2)[0x76 + 4]);

  // The signature over the four cohort digests.
  uint8_t message[136] = {3, 0, 0, 0, 5, 0, 0, 0};
  for (uint32_t c : {0u, 1u, 3u})
    sha256_compute(SorvexVehicleCohortImage(c), kVehicleCohortImageSize, message + 8 + 32 * c);
  // The message is 8 bytes plus four 32-byte digests, 136 in total. Cohort 2 was not built, so its
  // 32 bytes from offset 72 must stay zero and still be hashed.
  uint8_t want[32];
  sha256_compute(message, sizeof message, want);
  EXPECT_EQ(memcmp(SorvexGameplaySignature(), want, 32), 0);
  EXPECT_EQ(SorvexGameplaySettingsCurrent()->rules & 7, 0u) << "cohort 0's profile is current again";
  EXPECT_EQ(SorvexVehicleCohortSettings(3)->tuning, 2u);
}

TEST_F(Cohorts, RebalancedBaseVehiclesTakeTheirPackArtAndNamesUseUnderscores) {
  // P2 is on, and rebalance bit 0 also changes stock vehicle 0, so pack material has to reach
  // cohort 0 as well.
  ASSERT_TRUE(load(2, 1)) << msg;
  ASSERT_TRUE(prepare()) << msg;
  EXPECT_EQ(SorvexVehicleCohortImage(1), nullptr);
  const uint8_t* c2 = SorvexVehicleCohortImage(2);
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c2 + 0xF5B40), 16), std::string("   V_ JASPER   \0", 16));
  EXPECT_EQ(image[0x40000], 0x40 + 32) << "cohort 0 slot 0: rebalanced, art from P2";
  EXPECT_EQ(image[0x50000], sat.image[0x50000]) << "slot 2 not rebalanced";
  // In the test with P1 and P3, cohort 0 did not have this mark. Here slot 0 has it, because a
  // rebalanced stock vehicle draws on a pack.
  EXPECT_EQ(block(image, 0)[0xBB], 0x94);
}

TEST_F(Cohorts, WithoutARosterOnlyTheRulesArePrepared) {
  // No packs and no rebalances, just one rule bit. Preparation still has to apply the rules, but
  // yields the smaller rule image and no cohorts.
  ASSERT_TRUE(load(0, 0, 1u << 9));
  std::string log;
  ASSERT_TRUE(prepare(&log)) << msg;
  EXPECT_EQ(size, kRuleImageSize);
  EXPECT_EQ(image[0x16F6], 0x80);
  EXPECT_EQ(log.find("[vehicles]"), std::string::npos) << log;
  EXPECT_EQ(SorvexVehicleCohortImage(0), nullptr);

  // The replaced music step fails and supplies its own text. Without a roster that text is passed
  // on bare, while with one it gets a prefix, as PreparationFailuresAreNamed shows.
  SorvexGameplaySetMsuStepForTest([](uint8_t**, size_t*) { return false; }, [] { return "Music adapter failed"; });
  EXPECT_FALSE(prepare());
  EXPECT_STREQ(msg, "Music adapter failed");
}

TEST_F(Cohorts, PreparationFailuresAreNamed) {
  ASSERT_TRUE(load(1, 0)) << msg;
  // The first counted allocation is the adapter's, and the second and fifth belong to cartridge
  // images. Failing at the fifth stops the work partway.
  for (unsigned nth : {1u, 2u, 5u}) {
    feature_alloc_fail_at(nth);
    EXPECT_FALSE(prepare()) << nth;
    EXPECT_STREQ(msg, nth == 1 ? "Cannot allocate vehicle adapter" : "Cannot allocate vehicle cartridge") << nth;
    // No cohort image may remain after a failure, including those finished before it.
    for (uint32_t c = 0; c < 4; c++) EXPECT_EQ(SorvexVehicleCohortImage(c), nullptr);
  }
  // Switches the allocation failure off, so that the next call gets as far as the music step.
  feature_alloc_fail_at(0);
  SorvexGameplaySetMsuStepForTest([](uint8_t**, size_t*) { return false; }, [] { return "Music adapter failed"; });
  EXPECT_FALSE(prepare());
  EXPECT_STREQ(msg, "Cannot prepare VIZ vehicle runtime: Music adapter failed");
}

TEST_F(Vehicles, GhostSourceCyclesOverTheRosterAndAllVehicles) {
  ASSERT_TRUE(load(2, 0)) << msg;  // P2: 0, 2, 8, 9, 1, 3
  ASSERT_EQ(SorvexVehicleCount(), 6u);
  // Positions 0 to 5 are roster records and 6 is all vehicles. A byte beyond that, such as 200,
  // reads as 6.
  g_ram[kRamGhost] = 200;
  EXPECT_EQ(SorvexVehicleGhostSource(), 6u);
  g_ram[kRamGhost] = 6;
  // The argument true steps backwards. The ring has seven positions, so 6 goes forward to 0, and 0
  // goes back to 6 and then to 5. In these steps the result is 0 on reaching all vehicles and 1 on
  // reaching a record.
  EXPECT_EQ(SorvexVehicleGhostCycle(false), 1);
  EXPECT_EQ(g_ram[kRamGhost], 0);
  EXPECT_EQ(SorvexVehicleGhostCycle(true), 0);
  EXPECT_EQ(g_ram[kRamGhost], 6);
  EXPECT_EQ(SorvexVehicleGhostCycle(true), 1);
  EXPECT_EQ(g_ram[kRamGhost], 5);
}

TEST_F(Vehicles, SelectedIdentityAndIcons) {
  ASSERT_TRUE(load(1, 0)) << msg;  // 4, 6, 5, 7, 0, 2, 1, 3
  g_ram[kRamSelected] = 9;         // P2's vehicle, P2 off
  EXPECT_EQ(SorvexVehicleSelected(), 0u);
  EXPECT_STREQ(SorvexVehicleIdentity(), "cobalt-wren");
  // Read as an id and not as a roster position: id 6 is bright-vane, while position 6 of this
  // roster holds id 1.
  g_ram[kRamSelected] = 6;
  EXPECT_EQ(SorvexVehicleSelected(), 6u);
  EXPECT_STREQ(SorvexVehicleIdentity(), "bright-vane");

  uint32_t px[256];
  ASSERT_TRUE(SorvexVehicleRecordIcon(0, px));  // slate-owl, P1 slot 0
  EXPECT_EQ(px[0], 0xFFFF0008u) << "31, 0, 1 widened as value * 255 / 31";
  // Colours are five bits per channel, rounded down when widened: red 16 gives 16 * 255 / 31 =
  // 131, or 0x83, and green 31 gives 255.
  EXPECT_EQ(px[1], 0xFF83FF00u);
  EXPECT_EQ(px[2], 0u) << "colour 0 is transparent";
  EXPECT_EQ(px[255], 0xFFFF0008u);
  // P1 alone makes eight records, so index 8 is the entry for all vehicles, which has no icon.
  EXPECT_FALSE(SorvexVehicleRecordIcon(8, px));
}

TEST_F(Vehicles, VersusImagesCarryThePackAndItsBaseGameRows) {
  char text[128];
  // Works from the ROM and a pack number without a prior load. The caller owns the returned image
  // and must free it.
  uint8_t* img = SorvexVehicleVersusImage(stock.data(), stock.size(), 2, text, sizeof text);
  ASSERT_NE(img, nullptr) << text;
  EXPECT_EQ(img[0x80000], 'S');
  // From 0x80000 on, the pack's bytes must arrive unchanged. The rule rows checked next are
  // written at other offsets.
  EXPECT_EQ(memcmp(img + 0x80000, packs[2].data() + 0x80000, kVehiclePackImageSize - 0x80000), 0);
  const RuleRowLayout tuning = rule_row_layout(0, 1);
  EXPECT_EQ(img[tuning.patches[0].offset], rule_filler(tuning.first, 0));
  const RuleRowLayout exhaust = rule_row_layout(0, 7);
  EXPECT_EQ(img[0x87000], rule_filler(exhaust.first + 6, 0));
  // The image has the full cohort size, which is larger than the pack's own, and its last byte is
  // zero.
  EXPECT_EQ(img[kVehicleCohortImageSize - 1], 0);
  free(img);

  Bytes hud = packs[1];
  hud[0x5EC10] ^= 1;
  // Manifest and patch again agree with the altered image, so the shared resource check is what
  // refuses it, here with a message that names the pack.
  write_pack(1, manifest(1, stock, hud), ips(stock, hud));
  EXPECT_EQ(SorvexVehicleVersusImage(stock.data(), stock.size(), 1, text, sizeof text), nullptr);
  EXPECT_STREQ(text, "Invalid VIZ P1 VS resources");
  feature_alloc_fail_at(1);
  EXPECT_EQ(SorvexVehicleVersusImage(stock.data(), stock.size(), 3, text, sizeof text), nullptr);
  EXPECT_STREQ(text, "Cannot allocate vehicle profile");
  std::filesystem::remove("assets/vehicle-packs/viz-p3.ini");
  EXPECT_EQ(SorvexVehicleVersusImage(stock.data(), stock.size(), 3, text, sizeof text), nullptr);
  EXPECT_STREQ(text, "Missing VIZ P3 vehicle manifest assets/vehicle-packs/viz-p3.ini");
}

}  // namespace
