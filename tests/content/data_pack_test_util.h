// Helpers the data-pack tests share: a fresh folder per test, file and
// envelope writers, and two ZIP writers. libarchive's writer makes ordinary
// archives; the raw writer lays out the few header fields by hand, for
// archives libarchive would never write (sizes that lie, a wrong CRC, names
// that are not UTF-8).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/watchdog.h"

namespace dpt {

namespace fs = std::filesystem;

// 32 bytes every test uses as the base-ROM digest, and its text.
extern const uint8_t kBaseRom[32];
std::string base_rom_hex();
std::string sha256_hex_of(const std::string& bytes);

// {"format":...,"payload":{...}} of the content import's template, filled
// with this id and title and the digest of payload.
std::string envelope(const std::string& id, const std::string& title, const std::string& payload,
                     const std::string& payload_file = "courses.json");

void write_file(const fs::path& path, const std::string& bytes);
std::string slurp(const fs::path& path);

// A folder pack with pack.json and its payload file.
void make_folder_pack(const fs::path& dir, const std::string& id, const std::string& payload);

struct ZipItem {
  enum Kind { kFile, kDir, kSymlink };
  std::string name;
  std::string data;
  Kind kind;
  std::string link;  // symlink target
  ZipItem(std::string n, std::string d = "", Kind k = kFile, std::string l = "")
      : name(std::move(n)), data(std::move(d)), kind(k), link(std::move(l)) {}
};
// Written with libarchive (deflate), optionally with encrypted entries.
void write_zip(const fs::path& path, const std::vector<ZipItem>& items, bool encrypt = false);
// A ZIP pack: pack.json (under prefix) and its payload, plus extra items.
void make_zip_pack(const fs::path& path, const std::string& id, const std::string& payload,
                   const std::string& prefix = "", std::vector<ZipItem> extra = {});

struct RawEntry {
  std::string name;
  std::string data;          // bytes stored in the archive
  uint16_t method = 0;       // 0 stored, 8 deflate
  uint32_t crc = 0;
  uint32_t compressed = 0;
  uint32_t size = 0;         // declared uncompressed size
  bool dir = false;
};
// A stored entry with true sizes and CRC.
RawEntry raw_stored(const std::string& name, const std::string& data);
// A deflate entry of no data that declares size bytes: a tiny archive whose
// header claims a huge file.
RawEntry raw_claims(const std::string& name, uint32_t size);
void write_raw_zip(const fs::path& path, const std::vector<RawEntry>& entries);

// Per-test folder under the temporary directory, removed afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  TestWatchdog watchdog{"a pack or course file"};
  fs::path dir;
  void SetUp() override;
  void TearDown() override;
};

}  // namespace dpt
