// ROM selection and verification in the model, the PLAY rule and the
// remembered-ROM sidecar, on files the test writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "launcher/binds/bind_files.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "platform/files.h"
#include "launcher/launcher_digests.h"
#include "base/crc32.h"
#include "base/sha256.h"
#include "tests/common/temp_dir.h"
#include "tests/launcher/launcher_fixture.h"

namespace {

using Bytes = LauncherBytes;

// Equal arguments have to give equal bytes: the last test takes its digest from one
// pattern(524288, 1) and writes ok.sfc from a second call, and the two must verify against each
// other.
Bytes pattern(size_t n, uint8_t seed) { return launcher_pattern(n, seed); }
void write_bytes(const std::string& path, const Bytes& b) { launcher_write_bytes(path, b); }
std::string sha1_hex_of(const uint8_t* p, size_t n) { return launcher_sha1_hex(Bytes(p, p + n)); }

// Holds the storage behind the expectations. The model is handed bare pointers to these digests,
// so they are members, which last through the whole test, and not locals of expect_image.
struct RomFixture : LauncherFolderFixture {
  uint8_t sha256[1][32] = {};
  std::string sha1_text;
  // The entry points into the buffer of sha1_text, which a new assignment may move, so
  // expect_image sets it again right after changing the text.
  const char* sha1_list[1] = {nullptr};

  // The host's expectations: the SHA-256 (and optionally the SHA-1) of `image`.
  void expect_image(const Bytes& image, bool with_sha1) {
    sha256_compute(image.data(), image.size(), sha256[0]);
    m->sha256_digests = sha256;
    m->sha256_count = 1;
    // Without with_sha1 the model's SHA-1 fields stay as they were: nothing is cleared, so an
    // earlier SHA-1 expectation would still apply.
    if (with_sha1) {
      sha1_text = sha1_hex_of(image.data(), image.size());
      sha1_list[0] = sha1_text.c_str();
      m->sha1_digests = sha1_list;
      m->sha1_count = 1;
    }
  }
};

}  // namespace

TEST_F(RomFixture, CopierHeaderIsSkippedAndTheSizeLabelled) {
  const Bytes image = pattern(524288, 1);
  // 524,288 is a multiple of 1024 and the header adds 512, so the file size leaves 512 mod 1024,
  // the mark of a copier header. The 0xEE filler would spoil the digests if the header were hashed
  // too.
  Bytes headered(512 + image.size(), 0xEE);
  memcpy(headered.data() + 512, image.data(), image.size());
  ASSERT_EQ(headered.size(), 524800u);
  write_bytes(dir.file("game.smc"), headered);
  expect_image(image, true);
  launcher_model_set_rom(m.get(), dir.file("game.smc").c_str());
  EXPECT_EQ(m->rom_chosen, 1);
  EXPECT_STREQ(m->rom_display_name, "game.smc");
  // 524,288 / 1,048,576 is 0.50 MB, and eight bits a byte make that 4 Mbit.
  EXPECT_STREQ(m->rom_size_label, "0.50 MB (4 Mbit)");
  EXPECT_EQ(m->sha256_matched, 1);
  EXPECT_EQ(m->sha1_matched, 1);
  EXPECT_EQ(m->rom_sha1_text, sha1_text);
  EXPECT_EQ(launcher_model_rom_verified(m.get()), 1);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 1);

  // The headerless image verifies the same way; one changed byte does not.
  write_bytes(dir.file("bare.sfc"), image);
  launcher_model_set_rom(m.get(), dir.file("bare.sfc").c_str());
  EXPECT_EQ(launcher_model_rom_verified(m.get()), 1);
  Bytes bad = image;
  // Flipping one bit keeps the size, so the digests are what tells this file from the real image.
  bad[1234] ^= 1;
  write_bytes(dir.file("bad.sfc"), bad);
  launcher_model_set_rom(m.get(), dir.file("bad.sfc").c_str());
  EXPECT_EQ(launcher_model_rom_verified(m.get()), 0);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
}

TEST_F(RomFixture, HashedRangeByHeaderRules) {
  struct Case {
    const char* name;
    Bytes file;
    size_t skip;  // bytes the hash leaves out
  };
  // The size is a multiple of 1024, so the copier rule cannot apply and the 16 skipped bytes must
  // come from the signature alone.
  Bytes nes = pattern(524288, 2);
  memcpy(nes.data(), "NES\x1A", 4);
  // Exactly 16 bytes with the signature: skipping a header here would leave nothing to hash, so
  // the file counts whole.
  Bytes tiny = pattern(16, 3);
  memcpy(tiny.data(), "NES\x1A", 4);
  // 1536 mod 1024 is 512, so both rules fit this file. The signature goes first and 1520 bytes are
  // hashed, where the copier rule would leave 1024.
  Bytes nes_headered = pattern(1024 + 512, 4);
  memcpy(nes_headered.data(), "NES\x1A", 4);
  Case cases[] = {
      {"iNES header in a ROM-sized file", nes, 16},
      {"16 bytes or fewer are hashed whole", tiny, 0},
      {"iNES wins over the copier rule", nes_headered, 16},
      {"512 mod 1024", pattern(2048 + 512, 5), 512},
      {"plain", pattern(4096, 6), 0},
  };
  for (const Case& c : cases) {
    write_bytes(dir.file("rom.bin"), c.file);
    // The expectation is built from the bytes after the skip, so a match proves that the model
    // dropped exactly that many.
    const Bytes hashed(c.file.begin() + (long)c.skip, c.file.end());
    expect_image(hashed, true);
    m->check_crc32 = 1;
    m->expected_crc32 = crc32_compute(hashed.data(), hashed.size());
    launcher_model_set_rom(m.get(), dir.file("rom.bin").c_str());
    EXPECT_EQ(m->sha256_matched, 1) << c.name;
    EXPECT_EQ(m->sha1_matched, 1) << c.name;
    EXPECT_EQ(m->crc32_matched, 1) << c.name;
  }
}

TEST_F(RomFixture, Sha1EntriesMatchInEitherCaseAndExactLength) {
  const Bytes image = pattern(8192, 7);
  write_bytes(dir.file("g.sfc"), image);
  const std::string hex = sha1_hex_of(image.data(), image.size());
  std::string upper = hex;
  for (char& ch : upper) ch = (char)toupper((unsigned char)ch);
  // No SHA-256 is set here, so the verdict follows the SHA-1 alone. The 41- and 39-character
  // entries agree with the true text as far as the shorter one goes and must still fail; the forty
  // zeros have the right length and fail on their value.
  struct Case {
    std::string entry;
    int matched;
  } cases[] = {{upper, 1}, {hex, 1}, {hex + "0", 0}, {hex.substr(0, 39), 0}, {std::string(40, '0'), 0}};
  for (const Case& c : cases) {
    const char* list[2] = {nullptr, c.entry.c_str()};  // a null entry is passed over
    m->sha1_digests = list;
    m->sha1_count = 2;
    launcher_model_set_rom(m.get(), dir.file("g.sfc").c_str());
    EXPECT_EQ(m->sha1_matched, c.matched) << c.entry;
    EXPECT_EQ(m->rom_sha1_text, hex);
    EXPECT_EQ(launcher_model_rom_verified(m.get()), c.matched);
  }
}

TEST_F(RomFixture, NoExpectationsNeverVerifyAndNeverBlockPlay) {
  write_bytes(dir.file("any.sfc"), pattern(1000, 8));
  launcher_model_set_rom(m.get(), dir.file("any.sfc").c_str());
  // Verified and playable are separate answers: with nothing to compare, the ROM cannot be called
  // verified, yet a readable file may be played.
  EXPECT_EQ(launcher_model_rom_verified(m.get()), 0);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 1);
  EXPECT_STREQ(m->rom_sha1_text, "") << "no SHA-1 list, no SHA-1 text";
  lm_persist_cart_rom(m.get());
  const std::string full = std::filesystem::canonical(dir.file("any.sfc")).string();
  EXPECT_EQ(read_text(dir.file("work/rom.cfg")), full + "\n");
  EXPECT_EQ(read_text(dir.file("bin/rom.cfg")), full + "\n");
  // Only the first line is the ROM's: the user's other lines and the line
  // end stay.
  write_text(dir.file("bin/rom.cfg"), "/old.sfc\r\n# mine\r\n");
  lm_persist_cart_rom(m.get());
  EXPECT_EQ(read_text(dir.file("bin/rom.cfg")), full + "\r\n# mine\r\n");
}

TEST_F(RomFixture, EmptyOrMissingPathsAndThePlayRule) {
  // A stale path is planted first; otherwise the check below would pass on a field that had been
  // empty all along.
  snprintf(m->patched_rom_path, sizeof m->patched_rom_path, "/cache/x.sfc");
  launcher_model_set_rom(m.get(), "");
  EXPECT_EQ(m->rom_chosen, 0);
  EXPECT_STREQ(m->rom_display_name, "(none)");
  EXPECT_STREQ(m->rom_size_label, "--");
  EXPECT_STREQ(m->patched_rom_path, "") << "the prepared copy is dropped";
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);

  launcher_model_set_rom(m.get(), dir.file("gone.sfc").c_str());
  // rom_chosen says that a path was given, not that it opens. The missing file therefore counts as
  // chosen, and play is refused by the separate launch check.
  EXPECT_EQ(m->rom_chosen, 1);
  EXPECT_STREQ(m->rom_size_label, "--");
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
  write_bytes(dir.file("empty.sfc"), {});
  launcher_model_set_rom(m.get(), dir.file("empty.sfc").c_str());
  EXPECT_STREQ(m->rom_size_label, "--");

  write_bytes(dir.file("ok.sfc"), pattern(2048, 9));
  launcher_model_set_rom(m.get(), dir.file("ok.sfc").c_str());
  // Play must be possible at this point, so that each refusal below can be put down to the fields
  // changed after it.
  ASSERT_EQ(launcher_model_can_launch(m.get()), 1);
  HalcynLauncherCCustomContentProvider provider{};
  m->content_provider = &provider;
  for (int state : {kContentImporting, kContentReview}) {
    m->content_status.state = state;
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0) << state;
  }
  m->content_status.state = kContentComplete;
  m->offers_rom_patch = 1;
  m->settings.rom_patch_enabled = 1;
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0) << "a patch switched on without a file";
  m->settings.rom_patch_enabled = 0;
  m->job_running = 1;
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
  m->job_running = 0;

  // A subchannel file is never an image.
  launcher_model_set_rom(m.get(), "/x/track.SBI");
  // The refused pick leaves the earlier ROM in place, and the upper-case extension shows that the
  // check ignores case.
  EXPECT_STREQ(m->rom_path, dir.file("ok.sfc").c_str());
  EXPECT_STREQ(m->media_status, "Select a supported disc first, then select its matching SBI file.");
}

TEST_F(RomFixture, Msu1OfferNeedsACrcMatch) {
  const Bytes image = pattern(4096, 10);
  write_bytes(dir.file("g.sfc"), image);
  m->offers_msu1 = 1;
  m->msu1_patch = "msu1.ips";
  launcher_model_set_rom(m.get(), dir.file("g.sfc").c_str());
  EXPECT_EQ(m->msu1_patch_offer, 0) << "no CRC-32 expectation";
  m->check_crc32 = 1;
  m->expected_crc32 = crc32_compute(image.data(), image.size());
  // The offer is worked out inside the pick, so a change of the fields needs a new
  // launcher_model_set_rom before it shows.
  launcher_model_set_rom(m.get(), dir.file("g.sfc").c_str());
  EXPECT_EQ(m->msu1_patch_offer, 1);
  m->msu1_patch_handled = 1;
  launcher_model_set_rom(m.get(), dir.file("g.sfc").c_str());
  EXPECT_EQ(m->msu1_patch_offer, 0) << "a handled offer stays down";
}

TEST_F(RomFixture, RememberedRomCandidatesInOrder) {
  // One byte each is enough: the picker has to find a file that opens, and no digest is set here.
  write_bytes(dir.file("a.sfc"), {1});
  write_bytes(dir.file("b.sfc"), {2});
  write_bytes(dir.file("c.sfc"), {3});
  write_bytes(dir.file("d.sfc"), {4});
  char out[1024];
  // The default path wins when it opens.
  write_text(dir.file("work/my.cfg"), dir.file("b.sfc") + "\r\n");
  // my.cfg already names b.sfc, so this result proves the order and not merely that the default is
  // usable.
  lm_pick_initial_rom(dir.file("a.sfc").c_str(), "my.cfg", out, sizeof out);
  EXPECT_EQ(std::string(out), dir.file("a.sfc"));
  // Then the host's sidecar (CR LF stripped) ...
  lm_pick_initial_rom(dir.file("none.sfc").c_str(), "my.cfg", out, sizeof out);
  EXPECT_EQ(std::string(out), dir.file("b.sfc"));
  // ... whose vanished file is skipped for "rom.cfg", found beside the
  // executable when the current folder has none ...
  write_text(dir.file("work/my.cfg"), dir.file("gone.sfc") + "\n");
  write_text(dir.file("bin/rom.cfg"), dir.file("c.sfc") + "\n");
  lm_pick_initial_rom("", "my.cfg", out, sizeof out);
  EXPECT_EQ(std::string(out), dir.file("c.sfc"));
  // ... then "disc.cfg".
  std::filesystem::remove(dir.file("bin/rom.cfg"));
  write_text(dir.file("work/disc.cfg"), dir.file("d.sfc") + "\n");
  lm_pick_initial_rom(nullptr, "my.cfg", out, sizeof out);
  EXPECT_EQ(std::string(out), dir.file("d.sfc"));
  std::filesystem::remove(dir.file("work/disc.cfg"));
  lm_pick_initial_rom("keep.sfc", "my.cfg", out, sizeof out);
  EXPECT_STREQ(out, "keep.sfc") << "nothing remembered: the default unchanged";
}

TEST_F(RomFixture, PersistOnlyWhenEveryExpectationMatched) {
  const Bytes image = pattern(4096, 11);
  write_bytes(dir.file("g.sfc"), image);
  expect_image(image, true);
  m->rom_sidecar_name = "rom.cfg";
  std::string wrong(40, 'a');
  const char* wrong_list[1] = {wrong.c_str()};
  m->sha1_digests = wrong_list;
  launcher_model_set_rom(m.get(), dir.file("g.sfc").c_str());
  ASSERT_EQ(m->sha256_matched, 1);
  lm_persist_cart_rom(m.get());
  EXPECT_FALSE(std::filesystem::exists(dir.file("work/rom.cfg"))) << "the SHA-1 did not match";
  m->sha1_digests = sha1_list;
  // The match flags are set during the pick, so the right list takes effect only after picking
  // again.
  launcher_model_set_rom(m.get(), dir.file("g.sfc").c_str());
  lm_persist_cart_rom(m.get());
  EXPECT_EQ(read_text(dir.file("work/rom.cfg")), dir.file("g.sfc") + "\n");
  EXPECT_EQ(read_text(dir.file("bin/rom.cfg")), dir.file("g.sfc") + "\n");
  char back[1024];
  ASSERT_EQ(lm_try_cached_rom_name("rom.cfg", back), 1);
  EXPECT_EQ(std::string(back), dir.file("g.sfc"));
}

TEST(LauncherRomPaths, CandidatesStemsAndNames) {
  // A name holding a slash, a backslash or a drive colon is taken as a path of its own and the
  // folder is left off; otherwise folder and name are joined with a slash.
  struct Candidate {
    const char* folder;
    const char* name;
    int ok;
    const char* out;
  } candidates[] = {
      {"/opt/g", "rom.cfg", 1, "/opt/g/rom.cfg"}, {"/opt/g", "sub/rom.cfg", 1, "sub/rom.cfg"},
      {"/opt/g", "a\\rom.cfg", 1, "a\\rom.cfg"},  {"/opt/g", "C:rom.cfg", 1, "C:rom.cfg"},
      {nullptr, "rom.cfg", 1, "rom.cfg"},         {"", "rom.cfg", 1, "rom.cfg"},
      {"/opt/g", "", 0, ""},
  };
  for (const Candidate& c : candidates) {
    // The "x" shows that a failure clears the buffer: the empty name returns 0 and must leave ""
    // behind.
    char out[64] = "x";
    EXPECT_EQ(lm_cache_candidate_path(c.folder, c.name, out, sizeof out), c.ok) << c.name;
    EXPECT_STREQ(out, c.out) << c.name;
  }
  // "/a/long/folder/rom.cfg" needs 22 characters and a terminator, far over 8 bytes; the call must
  // fail rather than report a cut path as good.
  char small[8];
  EXPECT_EQ(lm_cache_candidate_path("/a/long/folder", "rom.cfg", small, sizeof small), 0) << "overflow";

  // The stem is the last path part, in lower case and without its last extension.
  // "Game.Backup-2024.SFC" loses just ".SFC", a leading dot starts a name and not an extension,
  // and the dot in "/a.b" belongs to a folder.
  struct Stem {
    const char* path;
    const char* stem;
  } stems[] = {{"/x/Game.Backup-2024.SFC", "game.backup-2024"}, {"C:\\r\\ROM", "rom"}, {".hidden", ".hidden"},
               {"/a.b/noext", "noext"}, {"", ""}};
  for (const Stem& s : stems) {
    char out[128];
    EXPECT_EQ(lm_path_stem(s.path, out), (int)strlen(s.stem));
    EXPECT_STREQ(out, s.stem) << s.path;
  }
  EXPECT_EQ(lm_same_cache_name("/a/ROM.CFG", "C:\\b\\rom.cfg"), 1);
  EXPECT_EQ(lm_same_cache_name("rom.cfg", "disc.cfg"), 0);
  EXPECT_EQ(lm_same_cache_name("", "rom.cfg"), 0);
}

// The verdict's reason for each way a chosen file can fail, through the
// model on real files, and for the errors a root test cannot make (a file
// that opens but cannot be read) through the reason function itself.
TEST_F(RomFixture, VerdictReasonSaysWhy) {
  const Bytes image = pattern(524288, 21);
  Bytes headered(512 + image.size(), 0xEE);
  memcpy(headered.data() + 512, image.data(), image.size());
  Bytes other = image;
  other[77] ^= 1;
  write_bytes(dir.file("good.sfc"), image);
  write_bytes(dir.file("headered.smc"), headered);
  write_bytes(dir.file("other.sfc"), other);
  write_bytes(dir.file("short.sfc"), pattern(1000, 2));
  ASSERT_EQ(mkfifo(dir.file("pipe.sfc").c_str(), 0644), 0);
  std::filesystem::create_directory(dir.file("folder.sfc"));
  expect_image(image, false);
  HalcynLauncherCHost host{};
  // This also admits 524,288 + 512 = 524,800 bytes, which lets headered.smc pass; the 1000 bytes
  // of short.sfc fit neither size.
  host.rom_expected_size = 524288;
  host.rom_expected_name = "Sorvex (USA)";
  m->host = &host;
  struct Case {
    std::string file;
    const char* reason;
  } const cases[] = {
      {"good.sfc", ""},
      {"headered.smc", ""},
      {"missing.sfc", "file not found"},
      {"gone/missing.sfc", "file not found"},
      {"pipe.sfc", "not a regular file"},
      {"folder.sfc", "not a regular file"},
      {"short.sfc", "wrong size: 1,000 bytes (the Sorvex (USA) ROM has 524,288, or 524,800 with a copier header)"},
      {"other.sfc", "a different ROM (its SHA-256 does not match)"},
  };
  for (const Case& c : cases) {
    launcher_model_set_rom(m.get(), dir.file(c.file).c_str());  // a pipe must not block here
    EXPECT_STREQ(m->rom_reason, c.reason) << c.file;
    // An empty reason stands for a good file: !c.reason[0] is 1 for "" and 0 for the other texts,
    // so the reason, the verdict and the play rule are held to agree.
    EXPECT_EQ(launcher_model_rom_verified(m.get()), !c.reason[0]) << c.file;
    EXPECT_EQ(launcher_model_can_launch(m.get()), !c.reason[0]) << c.file;
  }
  if (geteuid() != 0) {
    write_bytes(dir.file("locked.sfc"), image);
    ASSERT_EQ(chmod(dir.file("locked.sfc").c_str(), 0), 0);
    launcher_model_set_rom(m.get(), dir.file("locked.sfc").c_str());
    EXPECT_STREQ(m->rom_reason, "cannot be read: Permission denied");
  }
  char out[192];
  LmRomOpenResult r{};
  // The size is still 0 here, which is wrong for 524,288, yet the answer must name the open error:
  // errors come before the size rule.
  r.regular = 1;
  r.open_errno = EACCES;
  lm_rom_verdict_reason(&r, 524288, "Sorvex (USA)", out, sizeof out);
  EXPECT_STREQ(out, "cannot be read: Permission denied");
  r.open_errno = 0;
  r.read_errno = EIO;
  lm_rom_verdict_reason(&r, 524288, "Sorvex (USA)", out, sizeof out);
  EXPECT_STREQ(out, "cannot be read: Input/output error");
  // Without a size rule a wrong-sized file is simply a different ROM.
  r = LmRomOpenResult{};
  r.regular = 1;
  r.size = 1000;
  lm_rom_verdict_reason(&r, 0, nullptr, out, sizeof out);
  EXPECT_STREQ(out, "a different ROM (its SHA-256 does not match)");
  r.hashes_matched = 1;
  lm_rom_verdict_reason(&r, 0, nullptr, out, sizeof out);
  EXPECT_STREQ(out, "");
}

namespace {
// Returns the errno the open should seem to fail with, or 0 to let it go on. Faking EACCES by name
// works for root as well, where mode bits would not stop the read.
int refuse_unreadable(const char* path) { return strstr(path, "unreadable") ? EACCES : 0; }
}  // namespace

// Every file a user or a file names, given as a FIFO, a folder, a device or
// a file no one may read: the launcher's ROM pick, rom.cfg, config.ini, the
// bindings files and the save import return at once (a blocking open would
// hang this test) and leave one line saying why; a 1 GiB sparse ROM is
// refused on its size before a byte is read.
TEST_F(RomFixture, UserNamedFilesThatAreNotRegularAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo(file("fifo.sfc").c_str(), 0600), 0);
  std::filesystem::create_directories(file("folder.sfc"));
  write_bytes(file("unreadable.sfc"), pattern(524288, 1));
  {
    FILE* big = fopen(file("big.sfc").c_str(), "wb");
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(ftruncate(fileno(big), (off_t)1 << 30), 0);
    fclose(big);
  }
  HalcynLauncherCHost size_host{};
  size_host.rom_expected_size = 524288;
  size_host.rom_expected_name = "Sorvex (USA)";
  // The model keeps a pointer to this local, so the last line of the test sets it back to null.
  m->host = &size_host;
  expect_image(pattern(524288, 1), false);
  platform_file_set_open_seam(refuse_unreadable);
  // The long form in why, with the path in it, is what the settings, bindings and import messages
  // carry; verdict is the short form for the ROM reason.
  struct Case {
    std::string path;
    std::string why;
    const char* verdict;
  } cases[] = {
      {file("fifo.sfc"), file("fifo.sfc") + " is not a regular file (a FIFO, device or socket)", "not a regular file"},
      {file("folder.sfc"), file("folder.sfc") + " is a folder, not a file", "not a regular file"},
      {"/dev/zero", "/dev/zero is not a regular file (a FIFO, device or socket)", "not a regular file"},
      {file("unreadable.sfc"), "cannot read " + file("unreadable.sfc") + ": Permission denied",
       "cannot be read: Permission denied"},
  };
  for (const Case& c : cases) {
    launcher_model_set_rom(m.get(), c.path.c_str());
    // The ROM pick gives one reason, the verdict's: no media line beside it.
    EXPECT_STREQ(m->media_status, "") << c.path;
    EXPECT_STREQ(m->rom_reason, c.verdict) << c.path;
    EXPECT_STREQ(m->rom_size_label, "--") << c.path;
    EXPECT_EQ(launcher_model_can_launch(m.get()), 0) << c.path;

    // rom.cfg as this thing, or naming it: no remembered ROM.
    char out[1024] = "";
    EXPECT_EQ(lm_try_cached_rom_name(c.path.c_str(), out), 0) << c.path;
    write_text(file("work/rom.cfg"), c.path + "\n");
    EXPECT_EQ(lm_try_cached_rom_name("rom.cfg", out), 0) << c.path;

    // config.ini and the bindings file as this thing: defaults and one line.
    HalcynLauncherCHost host{};
    host.system_name = "SUPER NINTENDO";
    host.ini_path = c.path.c_str();
    HalcynLauncherCSettings settings{};
    // 77 is a marker set before loading: a config file that cannot be read must leave the values
    // already in place.
    settings.volume = 77;
    testing::internal::CaptureStderr();
    launcher_settings_load(&settings, &host);
    std::string binds_text;
    EXPECT_FALSE(bindfile_read_all(c.path.c_str(), &binds_text, true)) << "the opener of every bindings store";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.volume, 77) << c.path;
    EXPECT_NE(log.find("[hui] settings not read: " + c.why + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[binds] bindings not read: " + c.why + "\n"), std::string::npos) << log;

    // A save import from this thing touches neither the save nor its backup.
    write_text(file("save.srm"), "current");
    // The path is relative to the work folder, so it names the save.srm just written one level up.
    m->sram_path = "../save.srm";
    launcher_model_import_sram(m.get(), c.path.c_str());
    EXPECT_EQ(read_text(file("save.srm")), "current") << c.path;
    EXPECT_FALSE(std::filesystem::exists(file("save.srm.bak"))) << c.path;
    EXPECT_EQ(m->sram_status, "Not imported: " + c.why);
    m->sram_path = nullptr;
  }
  // The seam is not tied to the fixture, so it is taken off here; left on, it would reach later
  // tests in the same process.
  platform_file_set_open_seam(nullptr);

  launcher_model_set_rom(m.get(), file("big.sfc").c_str());
  // One reason, the verdict's: no media line beside it.
  EXPECT_STREQ(m->media_status, "");
  EXPECT_STREQ(m->rom_reason,
               "wrong size: 1,073,741,824 bytes (the Sorvex (USA) ROM has 524,288, or 524,800 with a copier header)");
  // The label is filled although the ROM is refused, since the length is known without reading:
  // 1,073,741,824 / 1,048,576 = 1024 MB, times 8 = 8192 Mbit.
  EXPECT_STREQ(m->rom_size_label, "1024.00 MB (8192 Mbit)");
  EXPECT_EQ(m->sha256_matched, 0);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0);
  // Both accepted sizes still verify.
  write_bytes(file("ok.sfc"), pattern(524288, 1));
  launcher_model_set_rom(m.get(), file("ok.sfc").c_str());
  EXPECT_STREQ(m->media_status, "");
  EXPECT_EQ(launcher_model_rom_verified(m.get()), 1);
  m->host = nullptr;
}
