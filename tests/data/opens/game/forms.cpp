// A fixture for scripts/check-opens: each form an open of a user's file can
// take, then forms that open nothing.
#include <SDL.h>
#include <fcntl.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <fstream>

// Sets calls that open a file by path, through C, POSIX, SDL, C++ streams and image, font and
// archive libraries, beside lines that merely resemble them. Aliases and odd spacing hide some of
// the real opens. Strings, comments, uncompiled branches and calls on data already in hand make up
// most of the rest.
#define READ_OPEN fopen
#define SYS_OPEN open

void read_forms(const char* path, int folder, FILE* opened, const unsigned char* bytes) {
  unsigned char* px = stbi_load(path, &w, &h, &n, 4);
  FILE* big = fopen64(path, "rb");
  int at = openat(folder, path, O_RDONLY);
  SDL_RWops* rw = SDL_RWFromFile(path, "rb");
  std::basic_ifstream<char> chars(path);
  // The call spans two lines, so its path is not on the line that names it.
  int split = open(
      path, O_RDONLY);
  // The slashes in the address do not start a comment; the fopen after them is live code.
  const char* url = "http://example.org/"; FILE* web = fopen(url, "r");
  atlas->AddFontFromFileTTF(path, 16.0f);
  FT_New_Face(library, path, 0, &face);
  // A quoted double quote does not begin a string.
  const char quote = '"'; FILE* after_quote = fopen(path, "rb");
  // This apostrophe separates digits and does not begin a character literal.
  int count = 1'000; FILE* after_number = fopen(path, "rb");
  std::wifstream wide(path);
  int made = creat(path, 0644);
  SDL_Surface* picture = SDL_LoadBMP(path);
  SDL_AudioSpec* sound = SDL_LoadWAV(path, &spec, &buffer, &length);
  GifFileType* gif = DGifOpenFileName(path, &error);
  xmlDocPtr map = xmlReadFile(path, nullptr, 0);
  xmlDocPtr old_map = xmlParseFile(path);
  int png = png_image_begin_read_from_file(&image, path);
  hb_blob_t* blob = hb_blob_create_from_file(path);
  int zip = archive_read_open_filename(archive, path, 10240);
  gzFile packed = gzopen(path, "rb");
  // Takes a stream that is already open.
  unsigned char* decoded = stbi_load_from_file(opened, &w, &h, &n, 4);
  unsigned char* unpacked = stbi_load_from_memory(bytes, 4, &w, &h, &n, 4);
  const char* text = "fopen(path) in a string";
  /* fopen(path) in a block comment */
  settings.open(path);
  // Here open is a variable.
  bool open = count > 0;
  ImGui::BeginPopupModal("title", &open, 0);
  SDL_Surface* from_ops = SDL_LoadBMP_RW(rw, 0);
  const char* raw = R"x(fopen("in a raw string"))x";
  // writes and copies by name, and the other library opens
  int shot = stbi_write_png(path, w, h, 4, bytes, w * 4);
  FT_Open_Face(library, &args, 0, &face);
#if 0
#include <fstream>
  std::ifstream never_compiled(path);
#endif
  const char* listing = R"(
#include <fstream>
std::ifstream in_a_listing(path);
)";
}
