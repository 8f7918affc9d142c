// The translator as a program: it refuses, naming the address, a manifest
// that the decoded code contradicts, and a bad command line or input; a
// refusal leaves no output files behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/sha256.h"

namespace {

// Each test works in a temporary directory of its own and runs the translator, or CMake, as a
// separate process through the shell. It judges the run by the exit status, the text on stderr and
// the files left behind. Run starts the process, Translate builds its command line around a
// manifest text, and Exists looks for the results in the same directory.
struct Translator : ::testing::Test {
  std::string dir;
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/translate816-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // The name is the same on each call, so a later manifest replaces the earlier one, and messages
  // can be matched by "m.manifest:2:".
  std::string Manifest(const std::string& body) {
    const std::string path = dir + "/m.manifest";
    FILE* f = fopen(path.c_str(), "w");
    fputs(body.c_str(), f);
    fclose(f);
    return path;
  }
  // Runs the translator (or `program`); answers its exit status and fills
  // its stderr.
  int Run(const std::string& args, std::string* err, const char* program = SORVEX_TRANSLATOR) {
    // The order of the redirections matters: stderr is first pointed at the pipe, then stdout
    // alone goes to /dev/null. The other way round both would be discarded.
    const std::string cmd = std::string(program) + " " + args + " 2>&1 >/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    err->clear();
    char buf[512];
    while (fgets(buf, sizeof buf, p)) *err += buf;
    // The pipe has been read to its end by now, so the child cannot be stuck on a full pipe while
    // pclose waits for it.
    const int status = pclose(p);
    // -1 stands for a process that did not exit normally; it equals none of the statuses the tests
    // expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Output goes to the directory that also holds the manifest. Nothing is cleared between calls,
  // so files of a successful call would still be there after a refused one in the same test.
  int Translate(const std::string& manifest_body, std::string* err, const std::string& banks = "00,03,1E") {
    return Run("--rom " SORVEX_TEST_ROM_DIR "/shape_zephane.sfc --manifest " + Manifest(manifest_body) + " --out " +
                   dir + " --banks " + banks,
               err);
  }
  bool Exists(const std::string& name) {
    struct stat st;
    return stat((dir + "/" + name).c_str(), &st) == 0;
  }
};

TEST_F(Translator, WritesTheModuleFiles) {
  std::string err;
  EXPECT_EQ(Translate("module m\nroutine 00:F9FA M1X1\nreturn 00:F9FA 00:FA0E RTS\n", &err), 0) << err;
  // Each bank listed gets its file, with the bank in lower case, even 03 and 1E, for which this
  // manifest has no routine.
  for (const char* f : {"bank00_v2.cpp", "bank03_v2.cpp", "bank1e_v2.cpp", "dispatch_v2.cpp", "routines_v2.h"})
    EXPECT_TRUE(Exists(f)) << f;
}

TEST_F(Translator, RefusesContradictionsNamingTheAddress) {
  // The first row differs from the manifest accepted above only in the RTS address, $00:FA0D in
  // place of $00:FA0E.
  const struct {
    const char* manifest;
    const char* message;
  } cases[] = {
      {"module m\nroutine 00:F9FA M1X1\nreturn 00:F9FA 00:FA0D RTS\n", "has no RTS at $00:FA0D"},
      {"module m\nroutine 00:F883 M1X1\nroutine 00:F9FA M1X1\ncall 00:F883 00:F883 JSR 00:F9FB\n",
       "calls $00:F9FA, not $00:F9FB"},
      {"module m\nroutine 00:F883 M1X1\nroutine 00:F9FA M1X1\ncall 00:F883 00:F883 JSR 00:F9FA M0X0\n",
       "tests variant M0X0 of $00:F9FA"},
      {"module m\nthunk 00:F9FA M1X1 03:97EA\n", "thunk $00:F9FA: LDA at $00:F9FA"},
      {"module m\nthunk 00:9EF0 M0X0 03:97EA\n", "jumps to $03:97EA, which has no translated M0X0 variant"},
      {"module m\nthunk 00:9EF0 M0X0 03:9680\nroutine 03:9680 M0X0\n", "does not end in JML $03:9680"},
      {"module m\nroutine 00:F9FA M1X1\njump 00:F9FA 00:F9FA\n", "has no JMP (abs) at $00:F9FA"},
  };
  for (const auto& c : cases) {
    std::string err;
    // Status 1 is a refused manifest or input; a bad command line gives 2.
    EXPECT_EQ(Translate(c.manifest, &err), 1) << c.manifest;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_FALSE(Exists("dispatch_v2.cpp")) << c.manifest;
  }
}

// Widths are never guessed, but code that needs one not known is no
// refusal: a handler whose first instruction needs M hands it over.
TEST_F(Translator, AnUnknownWidthIsAHandOverNotARefusal) {
  std::string err;
  EXPECT_EQ(Translate("module m\nnmi 00:F9FA\n", &err), 0) << err;
  EXPECT_TRUE(Exists("dispatch_v2.cpp"));
}

TEST_F(Translator, RefusesBadManifestsAndInputs) {
  std::string err;
  EXPECT_EQ(Translate("module m\nroutine 00:F9FA M2X1\n", &err), 1);
  EXPECT_NE(err.find("m.manifest:2: unknown variant 'M2X1'"), std::string::npos) << err;
  EXPECT_EQ(Translate("routine 00:F9FA M1X1\n", &err), 1);
  EXPECT_NE(err.find("no 'module' statement"), std::string::npos) << err;
  EXPECT_EQ(Translate("module m\nroutine 00:F9FA M1X1\nroutine 00:F9FA M1X1\n", &err), 1);
  EXPECT_NE(err.find("$00:F9FA is listed twice"), std::string::npos) << err;
  EXPECT_EQ(Translate("module m\nbogus 1\n", &err), 1);
  EXPECT_NE(err.find(":2: unknown statement 'bogus'"), std::string::npos) << err;
  // The routine is in bank $00 while the bank list holds 03 alone. Run clears err on each call, so
  // a message of an earlier call cannot satisfy this check.
  EXPECT_EQ(Translate("module m\nroutine 00:F9FA M1X1\n", &err, "03"), 1);
  EXPECT_NE(err.find("bank $00, which --banks does not list"), std::string::npos) << err;
  // In the LoROM layout the cartridge's ROM appears at $8000 and above in bank $00, so $1000 is
  // outside it.
  EXPECT_EQ(Translate("module m\nroutine 00:1000 M1X1\n", &err), 1);
  EXPECT_NE(err.find("code at $00:1000 does not lie in the cartridge's ROM"), std::string::npos) << err;
  EXPECT_EQ(Run("--rom " + dir + "/missing.sfc --manifest " + Manifest("module m\n") + " --out " + dir + " --banks 00",
                &err),
            1);
  EXPECT_NE(err.find("cannot open cartridge image"), std::string::npos) << err;
}

// The build's module step (cmake/TranslateModule.cmake) on the base game's
// synthetic cartridge: a refused image is one line and the build goes on
// with the module's rows and no variants; an image with a copier header is
// checked without it and translated.
TEST_F(Translator, ModuleBuildRefusesInOneLineAndGoesOnInterpreted) {
  const std::string rom = SORVEX_TEST_ROM_DIR "/module_main.sfc";
  std::string bytes;
  {
    FILE* f = fopen(rom.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
  }
  // Writes by length, not as a C string, so the zero bytes of an image survive; answers the full
  // path.
  auto write = [&](const std::string& name, const std::string& data) {
    FILE* f = fopen((dir + "/" + name).c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return dir + "/" + name;
  };
  uint8_t sum[32];
  char hex[65];
  sha256_compute(bytes.data(), bytes.size(), sum);
  sha256_hex(sum, hex);
  // The digest is that of the bare image, also for the copier row, which can pass only if the
  // header is taken off before hashing. The file ends in a newline, which the step has to accept.
  const std::string digest = write("module_main.sha256", std::string(hex) + "\n");
  // 512 bytes in front of 524288 make the 524800 that the size message names as the other accepted
  // length.
  const std::string copier = write("copier.sfc", std::string(512, '\0') + bytes);
  const std::string shorter = write("short.sfc", bytes.substr(0, 1000));
  const std::string contradicting = write("contradicting.manifest", "module main\nroutine 00:1000 M1X1\n");
  // A directory exists under its name but cannot be read as an image; it has to give the same
  // message as a missing file.
  ASSERT_EQ(mkdir((dir + "/folder.sfc").c_str(), 0700), 0);
  const std::string manifest = SORVEX_SOURCE_DIR "/generated/main/main.manifest";
  // A row gives its digest either through a file or as text; the wrong digest is the one passed as
  // text.
  const struct {
    const char* what;
    std::string rom, expected_file, expected, manifest;
    const char* message;  // null: translated
  } cases[] = {
      {"missing", dir + "/missing.sfc", digest, "", manifest, "cannot be read"},
      {"short", shorter, digest, "", manifest, "is 1000 bytes, not 524288 (or 524800 with a copier header)"},
      {"wrong digest", rom, "", std::string(64, '0'), manifest, "does not match the expected SHA-256"},
      {"refused by the translator", rom, digest, "", contradicting,
       "was refused by the translator (translate816: code at $00:1000 does not lie in the cartridge's ROM"},
      {"a folder", dir + "/folder.sfc", digest, "", manifest, "cannot be read"},
      {"copier header", copier, digest, "", manifest, nullptr},
      {"plain", rom, digest, "", manifest, nullptr},
  };
  for (const auto& c : cases) {
    const std::string out = dir + "/out";
    // A fresh output directory per row, so that the files checked below come from this row's run.
    ASSERT_EQ(system(("rm -rf '" + out + "' && mkdir '" + out + "'").c_str()), 0);
    std::string err;
    // CMake takes the -D definitions into account for a script only when they stand before -P.
    const int status = Run("-DROM=" + c.rom + " -DSIZE=524288 -DEXPECTED=" + c.expected + " -DEXPECTED_FILE=" +
                               c.expected_file + " -DTRANSLATOR=" SORVEX_TRANSLATOR " -DMANIFEST=" + c.manifest +
                               " -DOUT_DIR=" + out + " -DBANKS=00,02,03 -DFALLBACK=" SORVEX_SOURCE_DIR
                               "/generated/main/dispatch_v2.cpp -P " SORVEX_SOURCE_DIR "/cmake/TranslateModule.cmake",
                           &err, SORVEX_CMAKE);
    // A refused image is still status 0, since the build must go on; the refusal shows in stderr
    // and in the dispatch file.
    EXPECT_EQ(status, 0) << c.what << ": " << err;
    std::string dispatch;
    // If the file is missing, dispatch stays empty and both branches below fail on the text they
    // look for.
    if (FILE* f = fopen((out + "/dispatch_v2.cpp").c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) dispatch.append(buf, n);
      fclose(f);
    }
    for (const char* file : {"bank00_v2.cpp", "bank02_v2.cpp", "bank03_v2.cpp", "routines_v2.h"})
      EXPECT_TRUE(Exists("out/" + std::string(file))) << c.what << ": " << file;
    if (c.message) {
      EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
      // The table must hold the row's address but no translated variant of it, so the call is left
      // to the interpreter.
      EXPECT_EQ(dispatch.find("bank_00_808C_M1X1"), std::string::npos) << c.what;
      EXPECT_NE(dispatch.find("0x00808C"), std::string::npos) << c.what << ": the rows stay";
    } else {
      EXPECT_EQ(err, "") << c.what;
      EXPECT_NE(dispatch.find("bank_00_808C_M1X1"), std::string::npos) << c.what;
    }
  }
}

// The satellite module's call and return sites join its manifest when it
// is built from an image: an image laid out as the edition is (the shape
// cartridge) is translated, one whose code lacks a site is refused.
TEST_F(Translator, SatelliteSitesAreCheckedAgainstTheImage) {
  const struct {
    const char* rom;
    const char* message;  // null: translated
  } cases[] = {
      {SORVEX_TEST_ROM_DIR "/shape_zephane.sfc", nullptr},
      {SORVEX_TEST_ROM_DIR "/module_zephane.sfc", "the routine $00:808C has no JSR at $00:80B9"},
  };
  // The expected digest is computed from the very image under test, so the checksum cannot be the
  // reason for a refusal and the sites are what is being tested.
  for (const auto& c : cases) {
    std::string bytes;
    FILE* f = fopen(c.rom, "rb");
    ASSERT_NE(f, nullptr) << c.rom;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    uint8_t digest[32];
    char hex[65];
    sha256_compute(bytes.data(), bytes.size(), digest);
    sha256_hex(digest, hex);
    const std::string out = dir + "/out";
    ASSERT_EQ(system(("rm -rf '" + out + "' && mkdir '" + out + "'").c_str()), 0);
    std::string err;
    EXPECT_EQ(Run(std::string("-DROM=") + c.rom + " -DSIZE=1048576 -DEXPECTED=" + hex +
                      " -DTRANSLATOR=" SORVEX_TRANSLATOR " -DMANIFEST=" SORVEX_SOURCE_DIR
                      "/generated/zephane/zephane.manifest -DSITES=" SORVEX_SOURCE_DIR
                      "/generated/zephane/zephane_sites.manifest -DOUT_DIR=" + out +
                      " -DBANKS=00,03,1E -DFALLBACK=" SORVEX_SOURCE_DIR
                      "/generated/zephane/dispatch_v2.cpp -P " SORVEX_SOURCE_DIR "/cmake/TranslateModule.cmake",
                  &err, SORVEX_CMAKE),
              0)
        << err;
    if (c.message) EXPECT_NE(err.find(c.message), std::string::npos) << err;
    else EXPECT_EQ(err, "") << c.rom;
    // The bank file is there for both rows, translated or refused, so that a build can compile the
    // same list of files.
    EXPECT_EQ(Exists("out/bank1e_v2.cpp"), true);
  }
}

TEST_F(Translator, BadCommandLineGivesUsageAndStatus2) {
  std::string err;
  EXPECT_EQ(Run("", &err), 2);
  EXPECT_NE(err.find("usage: translate816"), std::string::npos);
  // None of the named files exists, yet the status is 2 and not the 1 of an unreadable image: the
  // arguments are judged before a file is opened.
  EXPECT_EQ(Run("--rom x --manifest y --out z --banks 0G", &err), 2);
  EXPECT_EQ(Run("--rom x --manifest y --out z --banks 00 --map exhirom", &err), 2);
  EXPECT_EQ(Run("--frobnicate 1", &err), 2);
}

}  // namespace
