// Readers of the editor project's text formats: Tiled TMX/TSX documents
// through libxml2 (from memory, no network, no DTDs), their CSV tile layers,
// comma-separated number lists and key<separator>value property lines.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>

#include "content/data_pack.h"
#include "content/import/svedit_internal.h"

using sneshalcyn::data_pack::check;

namespace sneshalcyn::svedit {

Xml::Xml(const std::filesystem::path& path) : Xml(text(path), path.filename().string()) {}

// libxml2's own words for the parse error, on one line of printable ASCII:
// the file's bytes it may quote are not shown raw.
static std::string parse_error(xmlParserCtxtPtr ctxt) {
  const xmlError* e = ctxt ? xmlCtxtGetLastError(ctxt) : nullptr;
  if (!e || !e->message) return {};
  std::string said;
  for (const char* c = e->message; *c; c++) said += (*c >= 0x20 && *c < 0x7F) ? *c : *c == '\n' ? ' ' : '?';
  while (!said.empty() && said.back() == ' ') said.pop_back();
  return "line " + std::to_string(e->line) + ": " + said;
}

Xml::Xml(const std::string& bytes, const std::string& url) {
  // XML_PARSE_NONET: no network, no DTD loading, entities kept as
  // references; a document that declares a DTD is refused after the parse.
  // NOERROR and NOWARNING keep libxml2 from printing to the terminal: its
  // message goes into the sentence instead.
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  check(ctxt != nullptr, "Invalid Tiled XML");
  doc_ = xmlCtxtReadMemory(ctxt, bytes.data(), int(bytes.size()), url.c_str(), nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  const std::string said = doc_ ? std::string() : parse_error(ctxt);
  xmlFreeParserCtxt(ctxt);
  check(doc_ != nullptr, said.empty() ? std::string("Invalid Tiled XML") : "Invalid Tiled XML (" + said + ")");
  if (doc_->intSubset || doc_->extSubset) {
    xmlFreeDoc(doc_);
    doc_ = nullptr;
    throw std::runtime_error("XML DTDs are not supported");
  }
}

Xml::~Xml() {
  if (doc_) xmlFreeDoc(doc_);
}

xmlNode* Xml::root() const { return xmlDocGetRootElement(doc_); }

std::string attr(const xmlNode* element, const char* name) {
  xmlChar* value = xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
  if (!value) return {};
  std::string s(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return s;
}

bool named(const xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE && strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

static std::string content(xmlNode* node) {
  xmlChar* value = xmlNodeGetContent(node);
  if (!value) return {};
  std::string s(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return s;
}

std::vector<uint32_t> layer(const xmlNode* root, const std::string& name, uint32_t width, uint32_t height) {
  std::vector<uint32_t> tiles(size_t(width) * height, 0);
  bool counted = false;
  for (xmlNode* l = root ? root->children : nullptr; l; l = l->next) {
    if (!named(l, "layer")) continue;
    if (!name.empty() && attr(l, "name") != name) continue;
    counted = true;
    check(number(attr(l, "width"), 65535) == width && number(attr(l, "height"), 65535) == height,
          "Tiled layer dimensions differ");
    for (xmlNode* d = l->children; d; d = d->next) {
      if (!named(d, "data")) continue;
      check(attr(d, "encoding") == "csv" && attr(d, "compression").empty(), "Use CSV Tiled layers");
      const std::vector<uint32_t> values = csv(content(d), 0xFFFFFFFFu);
      check(values.size() == tiles.size(), "Tiled layer pixel count differs");
      for (size_t i = 0; i < values.size(); ++i)
        if (values[i]) tiles[i] = values[i];
    }
  }
  check(counted, "Missing Tiled layer: " + name);
  return tiles;
}

std::vector<uint32_t> csv(const std::string& text, uint32_t maximum) {
  std::vector<uint32_t> values;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string field = trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!field.empty()) values.push_back(number(field, maximum));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return values;
}

const std::string& prop(const Props& keys, const char* key, const char* file) {
  const auto it = keys.find(key);
  check(it != keys.end(), std::string("the ") + file + " has no " + key);
  return it->second;
}

Props props(const std::string& text, char separator) {
  Props map;
  // A leading byte-order mark says the file is UTF-8; it is no part of the
  // first key.
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    const size_t sep = line.find(separator);
    check(sep != std::string::npos, kBadLine);
    check(map.emplace(line.substr(0, sep), line.substr(sep + 1)).second, kDuplicateKey);
  }
  return map;
}

}  // namespace sneshalcyn::svedit
