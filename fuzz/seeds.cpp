// Writes starting corpora for the fuzz targets into a folder:
// <dir>/course/ a valid course file, <dir>/patch/ IPS and BPS inputs in the
// patch target's framing (flag byte, 16-bit source length, patch),
// <dir>/envelope/ a pack.json the envelope target admits, <dir>/zip/ ZIP
// packs (deflated and stored, at the root and in a folder), <dir>/courses_json/
// a good course index and one nested far too deep, <dir>/svedit_image/ a
// palette PNG, a GIF, an 8-bit BMP and a Tiled map, <dir>/svedit/ the text
// files of a whole editor project (horizon and track TMX with shortcut
// objects, TSX, AI path, reconstruction metadata), <dir>/stun_response/ a
// STUN binding answer; and those of seeds_players.cpp.
#include <archive.h>
#include <archive_entry.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "content/course.h"
#include "data_pack_fuzz_common.h"
#include "framework/host_mesh_builder.h"
#include "fuzz_course.h"
#include "fuzz/seeds_players.h"
#include "base/crc32.h"
#include "base/sha256.h"

// A file that can't be opened is skipped without a message, so the folder in path has to exist
// before this runs. An older file of the same name is replaced.
static void seed_write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// libpng hands over the encoded file in several pieces, so each call appends to the vector that
// seed_png registered as the io pointer.
static void seed_png_append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// A 4 x 4 PNG of colour type 2 or 3 (with a 4-entry table).
static std::vector<uint8_t> seed_png(int colour_type) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports a write error by jumping back here, so this has to be set before the writing
  // calls. The caller then gets an empty vector and seed_write leaves an empty file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, seed_png_append, nullptr);
  png_set_IHDR(png, info, 4, 4, 8, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color plte[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, plte, 4);
  png_write_info(png, info);
  // 12 bytes fit four RGB pixels. With a palette a row is four one-byte indices, so libpng reads
  // just the first four bytes of each.
  uint8_t rows[4][12];
  png_bytep pointers[4];
  for (int y = 0; y < 4; y++) {
    // The remainder keeps each byte in 0 to 3, which as an index stays inside the 4-entry table.
    for (int x = 0; x < 12; x++) rows[y][x] = (uint8_t)((x + y) % 4);
    pointers[y] = rows[y];
  }
  png_write_image(png, pointers);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// BPS variable-length number: seven bits a byte, lowest first, with the top bit set on the last
// byte. 24 becomes 98; 300 becomes 2C 81.
static void seed_bps_num(std::vector<uint8_t>& out, uint64_t n) {
  for (;;) {
    const uint8_t x = n & 0x7F;
    n >>= 7;
    if (n == 0) {
      out.push_back(0x80 | x);
      return;
    }
    out.push_back(x);
    // Each continuation takes one off the rest, so that a number has just one encoding. For 300,
    // 300 >> 7 is 2 and is stored as 1; a reader gets 44 + (1 + 1) * 128 back.
    n--;
  }
}

static std::string seed_hex(const uint8_t digest[32]) {
  // 64 hex digits and the terminating zero.
  char t[65];
  sha256_hex(digest, t);
  return t;
}

// The envelope the fuzz targets' caller values admit.
static std::string seed_envelope() {
  uint8_t digest[32];
  // The digest leaves out the literal's terminating zero. It has to cover the same bytes that
  // seed_zip stores as courses.json, or the pack's sha256 would not match its payload.
  sha256_compute(kFuzzPayload, sizeof kFuzzPayload - 1, digest);
  return "{\"format\":\"sneshalcyn.data-pack\",\"version\":1,\"game\":\"sorvex\",\"id\":\"seed-pack\","
         "\"title\":\"Seed pack\",\"base_rom_sha256\":\"" + seed_hex(kFuzzBaseRom) +
         "\",\"requires\":[\"sorvex-course-v1\"],\"payload\":{\"format\":\"sorvex.course-index\","
         "\"file\":\"courses.json\",\"sha256\":\"" + seed_hex(digest) + "\"}}";
}

// Writes one pack with the same three files in either layout. The prefix is joined to the names as
// it is, so a folder needs its own slash: "p/" gives "p/pack.json".
static void seed_zip(const std::string& path, const std::string& prefix, bool stored) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // Options have to be set before the archive is opened. Without this one the entries use
  // libarchive's default compression.
  if (stored) archive_write_set_options(a, "zip:compression=store");
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) return;
  const std::string env = seed_envelope();
  const std::pair<std::string, std::string> files[] = {
      {"pack.json", env}, {"courses.json", kFuzzPayload}, {"music/a.pcm", std::string(300, 'm')}};
  // The folder gets an entry of its own, ahead of the files in it; a pack at the root has none.
  if (!prefix.empty()) {
    archive_entry* d = archive_entry_new();
    archive_entry_set_pathname_utf8(d, prefix.c_str());
    archive_entry_set_filetype(d, AE_IFDIR);
    archive_entry_set_perm(d, 0755);
    archive_write_header(a, d);
    archive_entry_free(d);
  }
  for (const auto& [name, bytes] : files) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname_utf8(e, (prefix + name).c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // The size goes into the header, and libarchive takes no more data for the entry than was
    // declared, so it has to be set before the header is written.
    archive_entry_set_size(e, (la_int64_t)bytes.size());
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The results of the mkdir calls are not checked, so a folder that already exists is reused.
  // Just the last path component is made; the parent of DIR has to be there.
  mkdir(dir.c_str(), 0755);
  mkdir((dir + "/course").c_str(), 0755);
  mkdir((dir + "/patch").c_str(), 0755);

  auto course = std::make_unique<SorvexCourse>();
  fuzz_fill_course(course.get());
  char msg[128];
  if (!SorvexCourseFileWrite((dir + "/course/valid.svc").c_str(), course.get(), msg, sizeof msg)) {
    fprintf(stderr, "%s\n", msg);
    return 1;
  }

  const std::vector<uint8_t> frame = {0x01, 0x0F, 0x00};  // source of 16 bytes
  std::vector<uint8_t> ips = frame;
  ips.insert(ips.end(), {'P', 'A', 'T', 'C', 'H'});
  // Offsets and sizes are big-endian. The first record puts the two bytes XY at offset 2. The
  // second has size 0, which marks a run: 4 times '*' at offset 9. After EOF comes the optional
  // three-byte size, here 32.
  const uint8_t rec[] = {0, 0, 2, 0, 2, 'X', 'Y', 0, 0, 9, 0, 0, 0, 4, '*', 'E', 'O', 'F', 0, 0, 0x20};
  ips.insert(ips.end(), rec, rec + sizeof rec);
  seed_write(dir + "/patch/ips", ips);

  std::vector<uint8_t> source(16);
  for (size_t i = 0; i < 16; i++) source[i] = (uint8_t)(i * 31 + 7);
  std::vector<uint8_t> bps = {'B', 'P', 'S', '1'};
  // Header numbers: source size, target size and metadata length. The command lengths below have
  // to add up to the target size: 4 + 2 + 6 + 12 = 24.
  seed_bps_num(bps, 16);
  seed_bps_num(bps, 24);
  seed_bps_num(bps, 0);
  // A command holds its action in the low two bits and its length less one above them. Source read
  // 4 is 3 << 2 | 0 = 12, written as 8C.
  seed_bps_num(bps, (4 - 1) << 2 | 0);  // source read 4
  seed_bps_num(bps, (2 - 1) << 2 | 1);  // target read 2
  bps.push_back('Q');
  bps.push_back('R');
  seed_bps_num(bps, (6 - 1) << 2 | 2);  // source copy 6 from +8
  // A copy's offset is relative and keeps its sign in the lowest bit, so 8 << 1 means 8 forward.
  // Source and target copies each have their own position, starting at 0, so both first offsets
  // here are also absolute.
  seed_bps_num(bps, 8 << 1);
  seed_bps_num(bps, (12 - 1) << 2 | 3);  // target copy 12 from +5
  seed_bps_num(bps, 5 << 1);
  // The expected output, built by hand from the same commands, because the patch has to carry its
  // checksum. A change to a command above needs the same change here.
  std::vector<uint8_t> target;
  target.insert(target.end(), source.begin(), source.begin() + 4);
  target.push_back('Q');
  target.push_back('R');
  target.insert(target.end(), source.begin() + 8, source.begin() + 14);
  // The copy overlaps its own output and has to go byte by byte. The target is 12 bytes long at
  // the start, so from i = 7 on it reads bytes that this loop appended.
  for (size_t i = 0; i < 12; i++) target.push_back(target[5 + i]);
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) bps.push_back((uint8_t)(v >> (8 * i)));
  };
  // The footer's order is fixed: source, target, then the patch itself. The last checksum covers
  // everything before it, the other two included, so it has to be computed after they are
  // appended.
  put32(crc32_compute(source.data(), source.size()));
  put32(crc32_compute(target.data(), target.size()));
  put32(crc32_compute(bps.data(), bps.size()));
  std::vector<uint8_t> framed = frame;
  framed.insert(framed.end(), bps.begin(), bps.end());
  seed_write(dir + "/patch/bps", framed);

  mkdir((dir + "/envelope").c_str(), 0755);
  mkdir((dir + "/zip").c_str(), 0755);
  const std::string env = seed_envelope();
  seed_write(dir + "/envelope/valid.json", std::vector<uint8_t>(env.begin(), env.end()));
  seed_zip(dir + "/zip/root-deflate.zip", "", false);
  seed_zip(dir + "/zip/folder-stored.zip", "p/", true);

  // courses.json for the index target: one good index over its fixed folder,
  // and nesting far past the limit.
  mkdir((dir + "/courses_json").c_str(), 0755);
  const std::string index = kFuzzIndex;
  seed_write(dir + "/courses_json/valid.json", std::vector<uint8_t>(index.begin(), index.end()));
  // Opening brackets alone, 65536 deep and never closed.
  seed_write(dir + "/courses_json/deep.json", std::vector<uint8_t>(65536, '['));

  // Editor-project pictures and a Tiled map for the picture and XML target.
  mkdir((dir + "/svedit_image").c_str(), 0755);
  seed_write(dir + "/svedit_image/palette.png", seed_png(PNG_COLOR_TYPE_PALETTE));
  seed_write(dir + "/svedit_image/rgb.png", seed_png(PNG_COLOR_TYPE_RGB));
  static const char gif[] =
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
  // The data holds zero bytes, so its length comes from the array, less the terminator, and not
  // from a string function.
  seed_write(dir + "/svedit_image/one.gif", std::vector<uint8_t>(gif, gif + sizeof gif - 1));
  // 54 bytes of headers, four 4-byte palette entries and one row, padded from one byte to four: 74
  // in all.
  std::vector<uint8_t> bmp(54 + 4 * 4 + 4, 0);  // 1 x 1, 8 bits, 4 colours
  // Pairs of offset and 32-bit little-endian value: pixel data at 70 (54 + 16), info header size
  // 40, width 1, height 1, 4 colours used.
  const uint32_t bmp_fields[][2] = {{10, 70}, {14, 40}, {18, 1}, {22, 1}, {46, 4}};
  for (const auto& f : bmp_fields)
    for (int i = 0; i < 4; i++) bmp[f[0] + i] = (uint8_t)(f[1] >> (8 * i));
  // One plane and 8 bits per pixel are 16-bit fields whose high bytes stay zero. The single pixel
  // at 70 is index 3, the last palette entry.
  bmp[0] = 'B', bmp[1] = 'M', bmp[26] = 1, bmp[28] = 8, bmp[70] = 3;
  seed_write(dir + "/svedit_image/eight.bmp", bmp);
  // 4294967295 has all 32 bits set, so the cell carries Tiled's flip flags as well as the largest
  // tile number.
  const std::string map =
      "<map><layer name=\"L\" width=\"4\" height=\"4\"><data encoding=\"csv\">"
      "1,2,3,4,\n5,6,7,8,\n0,0,0,0,\n4294967295,1,1,1</data></layer></map>";
  seed_write(dir + "/svedit_image/map.tmx", std::vector<uint8_t>(map.begin(), map.end()));

  // The text files of one editor project, for the same target.
  mkdir((dir + "/svedit").c_str(), 0755);
  const std::string terrain(2048, '0');
  // The counts in each file agree with one another: layers hold 4 x 4 cells, and the AI path's XY
  // has two numbers per point, so two points go with two entries in each list below. In the
  // horizon, 3221225473 is 0xC0000001, tile 1 with both the horizontal and vertical flip flags.
  // The metadata starts with a byte order mark.
  const std::string project[][2] = {
      {"horizon.tmx",
       "<?xml version=\"1.0\"?>\n<map><layer name=\"Foreground\" width=\"4\" height=\"4\"><data encoding=\"csv\">"
       "1,2,3,4,\n5,6,7,8,\n1,1,1,1,\n2,2,2,2</data></layer><layer name=\"Background\" width=\"4\" height=\"4\">"
       "<data encoding=\"csv\">0,0,0,0,\n0,0,0,0,\n0,0,0,0,\n0,0,0,3221225473</data></layer></map>\n"},
      {"track.tmx",
       "<map><layer name=\"T\" width=\"4\" height=\"4\"><data encoding=\"csv\">0,0,0,0,\n201,1,1,1,\n0,0,0,0,\n"
       "2,2,2,256</data></layer><objectgroup name=\"S\"><object name=\"J_1\" x=\"10.9\" y=\"4\" width=\"16\" "
       "height=\"8\"/><object name=\"Land_1\" x=\"100\" y=\"40\" width=\"32\" height=\"32\"><properties>"
       "<property name=\"v\" value=\"7\"/></properties></object><object name=\"J_2\" x=\"0\" y=\"0\" "
       "width=\"2\" height=\"2\"/><object name=\"L_2\" x=\"2\" y=\"2\" width=\"2\" height=\"2\"/>"
       "</objectgroup></map>\n"},
      {"tiles.tsx",
       "<tileset><tile id=\"1\"><properties><property name=\"MAIN\" value=\"1\"/><property name=\"BRANCH\" "
       "value=\"1\"/></properties></tile><tile id=\"200\"><properties><property name=\"PIT\" value=\"1\"/>"
       "<property name=\"WALL\" value=\"0\"/></properties></tile></tileset>\n"},
      {"path.aip",
       "MAIN_PATH:\nORIGIN:100,100\nXY:108,100,116,100\nPATH:0,32\nMAIN:1,1\nGREEN:1,1\nPURPLE:1,1\n"
       "BRANCH_PATH:\nORIGIN:100,100\nXY:108,108\nPATH:1\nMAIN:1\nGREEN:1\nPURPLE:1\n"},
      {"recon.json",
       "\xEF\xBB\xBF{\"format\":\"sorvex.reconstruction\",\"version\":1,\"groups\":{"
       "\"setting\":{\"files\":{\"TrackFile\":\"" + std::string(64, 'a') + "\"},\"properties\":{\"Music\":\"3\"},"
       "\"fields\":{\"setting\":69}},"
       "\"terrain\":{\"files\":{},\"properties\":{},\"fields\":{\"terrain\":\"" + terrain + "\"}},"
       "\"cycles\":{\"files\":{},\"properties\":{},\"fields\":{\"palette_cycles\":\"" + std::string(28, 'f') +
           "\",\"has_palette_cycles\":1,\"palette_cycle_count\":2}}}}"},
  };
  for (const auto& f : project) seed_write(dir + "/svedit/" + f[0], std::vector<uint8_t>(f[1].begin(), f[1].end()));

  // A textured two-limb mesh with a pose, for the mesh loader.
  mkdir((dir + "/mesh").c_str(), 0755);
  HostMeshBuilder* b = host_mesh_builder_create();
  const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};
  host_mesh_builder_add_texture(b, 2, 2, 0, 1, 0, 1, texels);
  host_mesh_builder_add_material(b, 0x0001 | 0x0004 | 0x0080, 0, nullptr, nullptr);
  host_mesh_builder_begin_display_list(b, "body");
  HostMeshVertex v[3] = {};
  for (int i = 0; i < 3; i++) {
    // Corners (0,0), (1,0) and (0,1) in the plane z = 4, with s and t twice x and y. Fields not
    // set here stay zero from the initialiser.
    v[i].x = (float)(i == 1), v[i].y = (float)(i == 2), v[i].z = 4;
    v[i].s = v[i].x * 2, v[i].t = v[i].y * 2;
    v[i].normal[2] = -127;
    v[i].colour[3] = 255;
  }
  host_mesh_builder_add_triangle(b, 0, v);
  const float zero[3] = {0, 0, 0}, one[3] = {1, 0, 0};
  host_mesh_builder_add_limb(b, -1, 0, zero, zero);
  host_mesh_builder_add_limb(b, 0, 0, one, zero);
  // Three values for each of the two limbs.
  const float pose[6] = {0, 0, 10, 0, 0, -10};
  host_mesh_builder_add_pose(b, "wave", zero, pose, 2);
  uint8_t* blob = nullptr;
  size_t blob_size = 0;
  // The finished blob belongs to this function. It is copied into the vector for writing, then
  // released with free, apart from the builder.
  if (!host_mesh_builder_finish(b, &blob, &blob_size, nullptr)) return 1;
  seed_write(dir + "/mesh/two-limbs", std::vector<uint8_t>(blob, blob + blob_size));
  free(blob);
  host_mesh_builder_destroy(b);
  // A STUN binding answer: MAPPED-ADDRESS, then XOR-MAPPED-ADDRESS and a
  // SOFTWARE attribute whose value needs padding.
  mkdir((dir + "/stun_response").c_str(), 0755);
  // The header's length 0x20 counts the attributes alone: 12 + 12 + 8. SOFTWARE declares 3 bytes,
  // but its padding byte counts in that total. The XOR form is the plain one combined with the
  // cookie 21 12 A4 42: port 0x1388 ^ 0x2112 = 0x329A. The transaction id 1 to 12 equals the
  // target's fixed one, so both of its passes match.
  seed_write(dir + "/stun_response/binding",
             {0x01, 0x01, 0x00, 0x20, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
              0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x13, 0x88, 0xCB, 0x00, 0x71, 0x07,
              0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0x32, 0x9A, 0xEA, 0x12, 0xD5, 0x45,
              0x80, 0x22, 0x00, 0x03, 's', 'v', 'x', 0});
  // False comes from the save-state writer alone; the other player and peer seeds are written even
  // then.
  if (!seeds_players_write(dir)) {
    fprintf(stderr, "fuzz_seeds: the save-state seeds could not be written\n");
    return 1;
  }
  return 0;
}
