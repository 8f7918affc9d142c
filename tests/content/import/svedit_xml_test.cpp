// The editor project's readers: Tiled documents and layers, number lists
// and property lines.
#include <libxml/tree.h>

#include <stdexcept>

#include "svedit_test_util.h"

namespace {

using namespace svt;
namespace sv = sneshalcyn::svedit;

// Parses and reads inside one call, so whatever the constructor or the layer lookup throws leaves
// through here, where the refusal table below can catch it with error_of.
std::vector<uint32_t> read_layer(const std::string& doc, const std::string& name, uint32_t w, uint32_t h) {
  const sv::Xml xml(doc, "test.tmx");
  return sv::layer(xml.root(), name, w, h);
}

using SveditXml = SveditTest;

TEST_F(SveditXml, DocumentsWithADtdAreRefused) {
  // One text carries its DTD inside and uses the entity it declares, the other only points to one
  // elsewhere. Both get the same message, so a DOCTYPE is enough for a refusal wherever its
  // content would come from.
  const std::string doctype = "<?xml version=\"1.0\"?>\n<!DOCTYPE map [<!ENTITY e \"x\">]>\n<map>&e;</map>\n";
  const std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE map SYSTEM \"http://127.0.0.1:9/x.dtd\">\n<map/>\n";
  EXPECT_EQ(error_of([&] { sv::Xml x(doctype, "a.tmx"); }), "XML DTDs are not supported");
  EXPECT_EQ(error_of([&] { sv::Xml x(external, "a.tmx"); }), "XML DTDs are not supported");
  // The parser's own words, on one printable line; a raw byte it quotes is shown as "?".
  EXPECT_EQ(error_of([&] { sv::Xml x("<map>", "a.tmx"); }),
            "Invalid Tiled XML (line 1: Premature end of data in tag map line 1)");
  EXPECT_EQ(error_of([&] { sv::Xml x("", "a.tmx"); }), "Invalid Tiled XML (line 1: Document is empty)");
  const std::string said = error_of([&] { sv::Xml x("<map>\n<\xC3\xA9\xFF/></map>", "a.tmx"); });
  EXPECT_EQ(said.rfind("Invalid Tiled XML (line 2: ", 0), 0u) << said;
  // Works whether char is signed or not: a byte of 0x80 or more is either negative or above 0x7E.
  for (char c : said) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << said;
  write_file(dir / "m.tmx", tmx({{"L", 1, 1, {5}}}));
  const sv::Xml file(dir / "m.tmx");
  EXPECT_EQ(sv::attr(xmlFirstElementChild(file.root()), "name"), "L");
  EXPECT_EQ(sv::attr(file.root(), "missing"), "");
}

TEST_F(SveditXml, LayersMergeAndAreMatchedExactly) {
  const std::string two = tmx({{"A", 2, 2, {1, 2, 3, 4}}, {"B", 2, 2, {0, 9, 0, 8}}});
  // An empty name merges all layers in document order, and a zero cell lets the earlier layer
  // show: 1,2,3,4 under 0,9,0,8 gives 1,9,3,8.
  EXPECT_EQ(read_layer(two, "", 2, 2), (std::vector<uint32_t>{1, 9, 3, 8}));
  EXPECT_EQ(read_layer(two, "A", 2, 2), (std::vector<uint32_t>{1, 2, 3, 4}));
  // Flip flags live in the top bits: the whole u32 range passes.
  EXPECT_EQ(read_layer(tmx({{"A", 1, 1, {0xFFFFFFFFu}}}), "A", 1, 1), std::vector<uint32_t>{0xFFFFFFFFu});

  // An empty expected text means that nothing is thrown. An empty compression attribute therefore
  // counts as none, while an absent encoding is refused.
  const struct {
    std::string doc, name, expected;
  } cases[] = {
      {tmx({{"Foreground ", 1, 1, {1}}}), "Foreground", "Missing Tiled layer: Foreground"},
      {tmx({}), "", "Missing Tiled layer: "},
      {tmx({{"A", 2, 1, {1, 2}}}), "A", "Tiled layer dimensions differ"},
      {tmx({{"A", 1, 1, {1, 2}}}), "A", "Tiled layer pixel count differs"},
      {tmx({{"A", 1, 1, {1}, "encoding=\"base64\""}}), "A", "Use CSV Tiled layers"},
      {tmx({{"A", 1, 1, {1}, ""}}), "A", "Use CSV Tiled layers"},
      {tmx({{"A", 1, 1, {1}, "encoding=\"csv\" compression=\"zlib\""}}), "A", "Use CSV Tiled layers"},
      {tmx({{"A", 1, 1, {1}, "encoding=\"csv\" compression=\"\""}}), "A", ""},
      {tmx({{"A", 1, 1, {1}, "encoding=\"CSV\""}}), "A", "Use CSV Tiled layers"},
  };
  // Each row asks for 1 by 1, so the 2 by 1 layer fails on its dimensions and the 1 by 1 layer
  // with two numbers on its count.
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { read_layer(c.doc, c.name, 1, 1); }), c.expected) << c.doc;
}

TEST_F(SveditXml, CsvSkipsEmptyFieldsAndBoundsValues) {
  EXPECT_EQ(sv::csv("1, 2,, 3", 9), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(sv::csv("1,2,\n3,4,\r\n", 9), (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(sv::csv(" , ", 9), std::vector<uint32_t>{});
  EXPECT_EQ(error_of([] { sv::csv("70000", 65535); }), "Numeric value out of range");
  // Blanks around a number are dropped, but one inside a field is not a separator.
  EXPECT_EQ(error_of([] { sv::csv("1 2", 65535); }), "Numeric value out of range");
  // "stoul" is the what() text of the standard library's own exception, passed on unchanged.
  EXPECT_EQ(error_of([] { sv::csv("1,x", 65535); }), "stoul");
}

TEST_F(SveditXml, PropertyLines) {
  // The first separator splits the line, so "c=d=e" gives "c" and "d=e". Blanks on both sides stay
  // in key and value, and a line holding only a carriage return is skipped like an empty one.
  const sv::Props p = sv::props("\n a = b \nc=d=e\n\r\nempty=\n", '=');
  EXPECT_EQ(p, (sv::Props{{"a ", " b"}, {"c", "d=e"}, {"empty", ""}}));
  EXPECT_EQ(sv::props("K:v", ':'), (sv::Props{{"K", "v"}}));
  EXPECT_EQ(error_of([] { sv::props("a=1\na=2", '='); }), "Duplicate property");
  // Keys differ by case, so this is no duplicate.
  EXPECT_EQ(error_of([] { sv::props("a=1\nA=2", '='); }), "");
  EXPECT_EQ(error_of([] { sv::props("# comment", '='); }), "Invalid property line");
}

}  // namespace
