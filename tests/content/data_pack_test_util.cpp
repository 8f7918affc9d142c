// Shared helpers of the data-pack tests (see the header).
#include "data_pack_test_util.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/crc32.h"
#include "base/sha256.h"
#include "platform/files.h"

namespace dpt {

// Builds the packs that tests read, from payload bytes up to whole archives. The payload's digest
// goes into envelope, and make_folder_pack and make_zip_pack store that envelope beside the same
// payload so the two agree. Archives come by two routes: write_zip drives libarchive, while
// write_raw_zip lays out RawEntry values exactly as given, false sizes and checksums included. The
// ASSERT macros in these helpers return only from the helper itself, so a calling test records the
// failure and runs on.
const uint8_t kBaseRom[32] = {0xbf, 0x16, 0xc3, 0xc8, 0x67, 0xc5, 0x8e, 0x2a, 0xb0, 0x61, 0xc7,
                              0x0d, 0x92, 0x95, 0xb6, 0x93, 0x0d, 0x63, 0xf2, 0x9f, 0x81, 0xcc,
                              0x98, 0x6f, 0x5e, 0xca, 0xe0, 0x3a, 0xd0, 0xad, 0x18, 0xd2};

std::string base_rom_hex() {
  // A digest of 32 bytes makes 64 hex digits, plus one byte for the terminator.
  char t[65];
  sha256_hex(kBaseRom, t);
  return t;
}

std::string sha256_hex_of(const std::string& bytes) {
  uint8_t d[32];
  sha256_compute(bytes.data(), bytes.size(), d);
  char t[65];
  sha256_hex(d, t);
  return t;
}

std::string envelope(const std::string& id, const std::string& title, const std::string& payload,
                     const std::string& payload_file) {
  // The arguments are pasted in unescaped, so they must hold no quotes, backslashes or control
  // characters. The digest is taken from payload itself, so the file it names has to hold exactly
  // those bytes.
  return "{\"format\":\"sneshalcyn.data-pack\",\"version\":1,\"game\":\"sorvex\",\"id\":\"" + id +
         "\",\"title\":\"" + title + "\",\"base_rom_sha256\":\"" + base_rom_hex() +
         "\",\"requires\":[\"sorvex-course-v1\"],\"payload\":{\"format\":\"sorvex.course-index\",\"file\":\"" +
         payload_file + "\",\"sha256\":\"" + sha256_hex_of(payload) + "\"}}";
}

void write_file(const fs::path& path, const std::string& bytes) {
  // An ofstream does not create folders, so the parents come first.
  fs::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), (std::streamsize)bytes.size());
  ASSERT_TRUE(f.good()) << path;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void make_folder_pack(const fs::path& dir, const std::string& id, const std::string& payload) {
  write_file(dir / "pack.json", envelope(id, "Pack " + id, payload));
  write_file(dir / "courses.json", payload);
}

void write_zip(const fs::path& path, const std::vector<ZipItem>& items, bool encrypt) {
  platform_thread_utf8_names();  // the writer, like the readers, needs UTF-8 names in this thread
  archive* a = archive_write_new();
  ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
  // Encryption is set up before the archive is opened, ahead of the first entry.
  if (encrypt) {
    ASSERT_EQ(archive_write_set_options(a, "zip:encryption=zipcrypt"), ARCHIVE_OK);
    ASSERT_EQ(archive_write_set_passphrase(a, "secret"), ARCHIVE_OK);
  }
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const ZipItem& it : items) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, it.name.c_str());
    if (it.kind == ZipItem::kDir) {
      archive_entry_set_filetype(e, AE_IFDIR);
      archive_entry_set_perm(e, 0755);
    } else if (it.kind == ZipItem::kSymlink) {
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_perm(e, 0777);
      archive_entry_set_symlink(e, it.link.c_str());
    } else {
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      // A regular file declares its size in the header, so this comes before archive_write_header.
      archive_entry_set_size(e, (la_int64_t)it.data.size());
    }
    ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    if (it.kind == ZipItem::kFile && !it.data.empty()) {
      ASSERT_EQ(archive_write_data(a, it.data.data(), it.data.size()), (la_ssize_t)it.data.size());
    }
    archive_entry_free(e);
  }
  // Closing writes the central directory, so its result is checked before the handle is freed.
  ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
  archive_write_free(a);
}

void make_zip_pack(const fs::path& path, const std::string& id, const std::string& payload, const std::string& prefix,
                   std::vector<ZipItem> extra) {
  // The prefix is joined as it stands and must bring its own slash: "p/" gives "p/pack.json".
  // Extra items do not get the prefix.
  std::vector<ZipItem> items = {{prefix + "pack.json", envelope(id, "Pack " + id, payload)},
                                {prefix + "courses.json", payload}};
  items.insert(items.end(), extra.begin(), extra.end());
  write_zip(path, items);
}

RawEntry raw_stored(const std::string& name, const std::string& data) {
  RawEntry e;
  e.name = name;
  e.data = data;
  e.crc = crc32_compute(data.data(), data.size());
  // Method 0 stores the bytes unchanged, so both sizes are equal.
  e.compressed = e.size = (uint32_t)data.size();
  return e;
}

RawEntry raw_claims(const std::string& name, uint32_t size) {
  RawEntry e;
  e.name = name;
  // The explicit length keeps the second byte, a NUL. The crc stays 0, which is the right CRC-32
  // for no data.
  e.data = std::string("\x03\x00", 2);  // one empty final deflate block
  e.method = 8;
  e.compressed = 2;
  e.size = size;
  return e;
}

// ZIP numbers are little-endian: 0x0800 is written as 00 08.
static void put16(std::string& s, uint32_t v) {
  s.push_back((char)(v & 0xff));
  s.push_back((char)((v >> 8) & 0xff));
}
static void put32(std::string& s, uint32_t v) {
  // The low half goes first, so 0x04034b50 becomes the bytes 50 4b 03 04.
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

void write_raw_zip(const fs::path& path, const std::vector<RawEntry>& entries) {
  std::string out, central;
  for (const RawEntry& e : entries) {
    // Taken before the local header is appended, because the central record must point at that
    // header's first byte.
    const uint32_t offset = (uint32_t)out.size();
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0x0800);  // names are UTF-8
    put16(out, e.method);
    put32(out, 0);  // time, date
    put32(out, e.crc);
    put32(out, e.compressed);
    put32(out, e.size);
    put16(out, (uint32_t)e.name.size());
    put16(out, 0);
    out += e.name;
    out += e.data;
    put32(central, 0x02014b50);
    put16(central, 0x0314);  // made by Unix
    put16(central, 20);
    put16(central, 0x0800);
    put16(central, e.method);
    put32(central, 0);
    put32(central, e.crc);
    put32(central, e.compressed);
    put32(central, e.size);
    put16(central, (uint32_t)e.name.size());
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    // The Unix mode sits in the upper 16 bits: 040755 is a folder and 0100644 a regular file. The
    // 0x10 is the DOS folder attribute.
    put32(central, e.dir ? (0040755u << 16) | 0x10 : (0100644u << 16));
    put32(central, offset);
    central += e.name;
  }
  // Must be taken before the directory is appended, while out still ends where the directory will
  // start.
  const uint32_t central_at = (uint32_t)out.size();
  out += central;
  put32(out, 0x06054b50);
  put32(out, 0);
  // The count field has 16 bits, so this layout can describe at most 65535 entries.
  put16(out, (uint32_t)entries.size());
  put16(out, (uint32_t)entries.size());
  put32(out, (uint32_t)central.size());
  put32(out, central_at);
  // With no archive comment the end record is exactly 22 bytes, which a test relies on when it
  // counts back from the end.
  put16(out, 0);
  write_file(path, out);
}

void TempDirTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  // The process id keeps test programs running at the same time apart. Slashes, which
  // parameterised tests have in their names, were replaced so that this stays one folder.
  dir = fs::temp_directory_path() / ("sorvex_dp_" + std::to_string(getpid()) + "_" + name);
  // Clears what an earlier run with the same process id may have left.
  fs::remove_all(dir);
  fs::create_directories(dir);
}

void TearDown_dir(const fs::path& dir) {
  std::error_code ec;
  // A folder without write permission could not be emptied, so the owner's rights are restored
  // first. The error code keeps cleanup from throwing.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(dir, ec);
}

void TempDirTest::TearDown() { TearDown_dir(dir); }

}  // namespace dpt
