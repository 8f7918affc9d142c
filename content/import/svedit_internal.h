// What the editor-project compiler's units share: the project file helpers
// (trim, number, text, the resolver), the picture record and its decoder,
// the Tiled XML and key=value readers, the AI path writer, the graphics
// and settings conversions, the reconstruction metadata reader, and the
// track steps with the layout encoder and row compaction, and the steps'
// sentences. Every check throws std::runtime_error with a short message;
// the compile's steps turn what fails in them into one sentence about the
// project (Said, built in svedit_sentences.cpp), which only
// SorvexSveditReadCached (svedit.cpp) catches. Nothing here keeps state
// between calls.
#pragma once
#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace sneshalcyn::svedit {

// Project files (and every file a project names) are below this size.
constexpr uint64_t kSourceLimit = 16777216;

// The messages of the file checks, which the sentences put in the user's words.
inline constexpr char kOversized[] = "Oversized editor source";
inline constexpr char kCannotRead[] = "Cannot read ";
inline constexpr char kAbsolutePath[] = "Absolute component path";
inline constexpr char kEscapesPack[] = "Component escapes pack";
inline constexpr char kBadLine[] = "Invalid property line";
inline constexpr char kDuplicateKey[] = "Duplicate property";

using Props = std::map<std::string, std::string>;

// s without tab, line feed, carriage return and space at both ends.
std::string trim(const std::string& s);
// Trimmed base-10 value of at most maximum, the whole text used. The C
// library's 32-bit unsigned conversion is kept on purpose: "-n" wraps
// modulo 2^32 and a value beyond 32 bits is std::out_of_range("stoul").
uint32_t number(const std::string& s, uint32_t maximum);
// Every byte of a regular file smaller than kSourceLimit.
std::string text(const std::filesystem::path& path);
// Little-endian u16 into the record bytes.
inline void put16(uint8_t* record, size_t offset, uint32_t value) {
  record[offset] = uint8_t(value);
  record[offset + 1] = uint8_t(value >> 8);
}

// Resolves project-relative names to paths that stay inside the pack root.
struct Files {
  std::filesystem::path root;    // weakly canonical pack root
  std::filesystem::path folder;  // the project's folder as passed
  std::string project = "the project";  // the project as its user knows it: its path in the pack
  std::filesystem::path get(const std::string& name) const;
};

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// A decoded picture: pixels always; indices and palette only for pictures
// stored with a colour table.
struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> indices;
  std::vector<Rgb> palette;
  std::vector<Rgb> pixels;
};
// Decodes a PNG, GIF or BMP file (format by content) of at most 512 x 512.
Image image(const std::filesystem::path& path);
// The same over bytes already read (the path names them only for errors).
Image image_bytes(const std::string& bytes);

// One parsed TMX/TSX document, freed with the record.
class Xml {
 public:
  explicit Xml(const std::filesystem::path& path);
  // The same over bytes already read; url names them in libxml2's output.
  Xml(const std::string& bytes, const std::string& url);
  ~Xml();
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;
  _xmlNode* root() const;

 private:
  _xmlDoc* doc_ = nullptr;
};
// True for an element node with this name.
bool named(const _xmlNode* node, const char* name);
// The attribute's text, empty when missing.
std::string attr(const _xmlNode* element, const char* name);
// Tile layer name (every layer when name is empty) of the TMX map root,
// width x height u32 values, later non-zero tiles winning.
std::vector<uint32_t> layer(const _xmlNode* root, const std::string& name, uint32_t width, uint32_t height);
// Comma-separated decimal numbers of at most maximum; empty fields skipped.
std::vector<uint32_t> csv(const std::string& text, uint32_t maximum);
// key<separator>value lines into a map; keys unique.
Props props(const std::string& text, char separator);
// The value of a key the file must hold; a missing key fails with "the
// <file> has no <key>", the file named as the user knows it.
const std::string& prop(const Props& keys, const char* key, const char* file);

// Validates the AI path file's text and writes the record's AI tables.
void checkpoints(const std::string& text, uint8_t* record);

// The graphics and settings steps in the compiler's order (palette to
// intro name), reading keys and files of the project.
void graphics(const Props& keys, const Files& files, uint8_t* record);
// The single steps, over decoded inputs.
void graphics_palette(const Image& picture, uint8_t* record);
void graphics_track_tiles(const Image& picture, uint8_t* record);
void graphics_horizon_tiles(const Image& picture, uint8_t* record);
void graphics_horizon_maps(const std::vector<uint32_t>& foreground, const std::vector<uint32_t>& background,
                           uint8_t* record);
void graphics_minimap(const Image& picture, uint8_t* record);
void settings_minimap_offset(const std::string& value, size_t offset, uint8_t* record);
void settings_music(const std::string& value, uint8_t* record);
void settings_horizon_shade(const std::string& value, uint8_t* record);
void settings_cycles(const std::string& value, uint8_t* record);
void settings_intro_name(const std::string& value, uint8_t* record);

// One row of the reconstruction metadata's field table: a group's field and
// where it lives in the course record (scalars are little-endian).
struct ReconField {
  const char* group;
  const char* name;
  uint32_t offset, size;
  bool scalar;
};
// The fixed table, in the order write stores a group's fields.
extern const ReconField kReconFields[23];

// The reconstruction metadata of a project: per group, whether its recorded
// inputs still match, and the recorded field contents to write over what the
// compile derived. Empty text: no groups.
class Reconstruction {
 public:
  Reconstruction(const std::string& text, const Files& files, const Props& keys);
  // Group name -> fresh; groups the document lacks are absent.
  const std::map<std::string, bool>& sections() const { return sections_; }
  // True when the document holds the group and it is fresh.
  bool applies(const std::string& group) const;
  // Stores the group's fields into the record in field-table order.
  void write(uint8_t* record, const std::string& group) const;
  // Contents of the files that "files" members name under keys the cache
  // key does not already read, in document order.
  const std::vector<std::string>& extra_inputs() const { return extra_; }

 private:
  rapidjson::Document doc_;
  std::map<std::string, bool> sections_;
  std::vector<std::string> extra_;
};

// The track's tile property planes from a TSX root.
void tile_properties(const _xmlNode* root, uint8_t* record);
// The track map's values must be tiles or empty cells (no flip flags).
void track_check(const std::vector<uint32_t>& map);
// The three layout tables as the encoder builds them.
struct Layout {
  std::vector<uint8_t> pool;    // metatile pool
  std::vector<uint8_t> blocks;  // chunk map, then the stored chunk lists
  std::vector<uint8_t> rows;    // row data
};
// Encodes a 1024 x 512 track map (compacting the rows when they overflow),
// then finishes it with layout_finish.
Layout layout_encode(const std::vector<uint32_t>& map);
// Pads the row data to a multiple of 18 and checks the engine capacities.
void layout_finish(Layout& layout);
// Copies the tables and their used lengths into the record.
void layout_store(const Layout& layout, uint8_t* record);
// Shortcut pairs from the object groups of the track map root.
void shortcuts(const _xmlNode* root, uint8_t* record);
// The track steps in the compiler's order: tile properties, the track map
// with its layout (or the fresh "layout" group), the shortcuts.
void track(const Props& keys, const Files& files, const Reconstruction& recon, uint8_t* record);
// Packs the row data by overlapping rows and rewrites the row pointers of
// the chunk table; both tables stay as they were on failure.
void compactRows(std::vector<uint8_t>& rows, std::vector<uint8_t>& blocks, const std::vector<uint8_t>& pool);

// The cache key over the project text, the reconstruction text and the
// named files' contents, in that order.
void cache_key(const std::vector<const std::string*>& inputs, uint8_t key[32]);

// A finished sentence about the project: a step wraps what fails in it
// into one, and nothing wraps it again.
class Said : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The sentences (svedit_sentences.cpp). About the file the project names
// under key (as written: value): what e says is wrong with it.
std::string said_file(const Files& files, const char* key, const std::string& value, const std::exception& e);
// About a setting key whose value the compile refused.
std::string said_setting(const Files& files, const char* key, const std::string& value);
// About the project file itself, whose bytes are text (empty when it could
// not be read), when reading or splitting it failed with e.
std::string said_project(const Files& files, const std::string& text, const std::exception& e);
// The required keys the project lacks, as one sentence; empty when none.
std::string said_missing_keys(const Files& files, const Props& keys);
// A Version line of another revision than 0.9.
std::string said_version(const Files& files, const std::string& value);

// Runs step(path) on the file the project names under key; what fails in
// it becomes one sentence naming the key and the file.
template <class F>
void file_step(const Files& files, const Props& keys, const char* key, F&& step) {
  const std::string& name = prop(keys, key, "project file");
  try {
    step(files.get(name));
  } catch (const Said&) {
    throw;
  } catch (const std::exception& e) {
    throw Said(said_file(files, key, name, e));
  }
}
// Runs step(value) on a setting key's value; a refusal becomes one
// sentence with the value and what the key takes.
template <class F>
void setting_step(const Files& files, const Props& keys, const char* key, F&& step) {
  const std::string& value = prop(keys, key, "project file");
  try {
    step(value);
  } catch (const Said&) {
    throw;
  } catch (const std::exception&) {
    throw Said(said_setting(files, key, value));
  }
}

}  // namespace sneshalcyn::svedit
