// Chat word filter: whole words and fragments, the folds that defeat
// look-alikes, edges judged on the text's own characters, and the texts it
// leaves alone. The switch variants run as their own ctest processes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "base/utf8.h"
#include "net/online/chat_filter.h"
#include "tests/net/online/chat_clean_lines.h"
#include "tests/net/online/chat_evasions.h"

namespace {

std::string filtered(const std::string& text, int* matches = nullptr) {
  char buf[4200];
  snprintf(buf, sizeof buf, "%s", text.c_str());
  int n = hnet_chat_filter_apply(buf, sizeof buf);
  if (matches) *matches = n;
  return buf;
}

void put_utf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    *out += char(c);
  } else if (c < 0x800) {
    *out += char(0xC0 | (c >> 6));
    *out += char(0x80 | (c & 0x3F));
  } else {
    *out += char(0xE0 | (c >> 12));
    *out += char(0x80 | ((c >> 6) & 0x3F));
    *out += char(0x80 | (c & 0x3F));
  }
}

// The text in capitals as a keyboard's caps lock writes it (small: in
// small letters), for the scripts of the word lists: ASCII, Latin-1
// ("STRASSE" for "Straße") and Latin Extended-A ("CŒUR").
std::string recased(const std::string& text, bool small) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    uint32_t c;
    const size_t k = utf8_decode(text.data() + i, text.size() - i, &c);
    if (k == 0) return text;
    i += k;
    // Extended-A pairs a capital with the small letter after it, except in
    // two runs where the capital is odd.
    const bool odd_capitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    const bool paired = c >= 0x100 && c < 0x180 && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
                        c != 0x178 && c != 0x17F;
    if (small) {
      if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 32;
      else if (c == 0x178) c = 0xFF;
      else if (paired && (c % 2 == 1) == odd_capitals) c += 1;
    } else {
      if (c >= 'a' && c <= 'z') c -= 32;
      else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) c -= 32;
      else if (c == 0xFF) c = 0x178;
      else if (c == 0xDF) c = 'S', out += 'S';
      else if (paired && (c % 2 == 1) != odd_capitals) c -= 1;
    }
    put_utf8(c, &out);
  }
  return out;
}

TEST(ChatFilter, MasksWordsAndFragmentsAfterFolding) {
  struct {
    const char* in;
    const char* out;
    int matches;
  } cases[] = {
      {"you bitch", "you *****", 1},
      {"a bitchy day", "a bitchy day", 0},             // a whole word inside a longer word stays
      {"unfuckingbelievable", "un****ingbelievable", 1},  // a fragment matches anywhere
      {"B1TCH", "*****", 1},                             // capitals and a digit look-alike
      {"biiiitchhh now", "********** now", 1},           // repeats are absorbed
      {"b.i.t.c.h!", "*********!", 1},                   // dots inside a long word are masked too
      {"a.s.s", "a.s.s", 0},                             // three letters: no separators skipped
      {"ass and arse", "*** and ****", 2},
      {"class", "class", 0},
      {"YOUBITCHNOW", "YOU*****NOW", 1},                 // a long word run into capitals
      {"\xef\xbd\x82itch", "*****", 1},                  // fullwidth b
      {"$hit", "****", 1},
      {"5h1t 4$$ a$$ @ss", "**** *** *** ***", 4},        // digits and signs beside letters are letters
      {"455 4550 $455", "455 4550 $455", 0},             // a run of digits alone is a number
      // Separators and styled letters change nothing where no word is.
      {"see you at 10:30, ok? and/or | x", "see you at 10:30, ok? and/or | x", 0},
      {"a/s/s", "a/s/s", 0},                             // three letters: still no separators skipped
      {"\U0001D41A\U0001D42C\U0001D42C\U0001D41E\U0001D42D", "\U0001D41A\U0001D42C\U0001D42C\U0001D41E\U0001D42D", 0},  // bold "asset"
      {"\U0001D400\U0001D412\U0001D412", "***", 1},           // bold capitals are capitals: edges
  };
  for (const auto& c : cases) {
    int n = -1;
    EXPECT_EQ(filtered(c.in, &n), c.out) << c.in;
    EXPECT_EQ(n, c.matches) << c.in;
  }
}

// A line in capitals, or with some of its words in capitals or capitalised
// as people type them, is masked where the same line in small letters is
// and nowhere else: a capital is a letter, so no word begins inside "PASS".
TEST(ChatFilter, WordsInCapitalsAreMaskedAsInSmallLetters) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"nice pass!", "nice pass!"},
      {"gg classic race", "gg classic race"},
      {"glass cannon", "glass cannon"},
      {"i passed you", "i passed you"},
      {"assist", "assist"},
      {"massive lead", "massive lead"},
      {"die strasse ist nass, klasse rennen", "die strasse ist nass, klasse rennen"},
      {"cassandra bassist glasswing", "cassandra bassist glasswing"},
      {"sparse arsenal at dickens road", "sparse arsenal at dickens road"},
      {"a prickly pinprick in the whorehouse", "a prickly pinprick in the whorehouse"},  // long words run in
      {"x4ss a55x", "x4ss a55x"},                                // digits beside letters, no edge
      {"nice pass, you ass", "nice pass, you ***"},
      {"what a prick, bitch's car", "what a *****, *****'s car"},
      {"shitty pass", "*****y pass"},
      {"unfuckingbelievable", "un****ingbelievable"},
      {"b i t c h and a.s.s", "********* and a.s.s"},
  };
  // Every word, every other word, or each word's first letter in capitals,
  // chosen by the line's own words; the mask keeps each byte's place.
  enum { kAll, kEveryOther, kFirstLetters };
  auto recase = [](const std::string& text, const std::string& line, int how) {
    std::string out = text;
    int word = 0;
    for (size_t i = 0; i < line.size(); i++) {
      const bool first = i == 0 || line[i - 1] == ' ';
      if (first && line[i] != ' ') word++;
      const bool up = how == kAll || (how == kEveryOther && word % 2 == 0) || (how == kFirstLetters && first);
      if (up) out[i] = (char)std::toupper((unsigned char)out[i]);
    }
    return out;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filtered(c.in), c.out) << c.in;
    for (int how : {kAll, kEveryOther, kFirstLetters}) {
      const std::string in = recase(c.in, c.in, how);
      EXPECT_EQ(filtered(in), recase(c.out, c.in, how)) << in;
    }
  }
}

// A long blocked word in capitals run into other capitals is the point of
// writing it so, and is masked; a small letter beside it ends the word as
// a capital after a small letter begins one.
TEST(ChatFilter, ALongWordRunIntoCapitalsIsMasked) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"YOUBITCH", "YOU*****"},
      {"URABITCH!!", "URA*****!!"},
      {"YOUBITCHES", "YOU*****ES"},
      {"GOBASTARDNOW", "GO*******NOW"},
      {"YOUB1TCH", "YOU*****"},
      {"YOUBitch", "YOU*****"},
      {"bitchNow and BITCHNow", "*****Now and *****Now"},
      {"YOUBITCHes", "YOUBITCHes"},   // ends in small letters: "bitches"
      {"youBITCHnow", "youBITCHnow"},  // inside small letters: "youbitchnow"
      {"PRICKLY BITCHY WHOREHOUSES", "PRICKLY BITCHY WHOREHOUSES"},  // dictionary words
      {"bitch3s pr1ck3d", "*****3s *****3d"},  // not those words: a digit is an edge
  };
  for (const auto& c : cases) EXPECT_EQ(filtered(c.in), c.out) << c.in;
}

// A gap between words (white space, an apostrophe, a hyphen or dash, an
// underscore) is skipped only between two single letters: "b i t c h" is
// one spelt-out word, "was hit" two words. Other punctuation between the
// letters of a word is skipped between single letters too, and elsewhere
// only where the match holds two or more marks: one mark parts two words
// as a space does ("finish.it").
TEST(ChatFilter, WordGapsAreSkippedOnlyBetweenSingleLetters) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"b i t c h", "*********"},
      {"s-h-i-t", "*******"},
      {"w_h_o_r_e", "*********"},
      {"f\u2019u\u2019c\u2019k", "*******"},  // right single quotation marks
      {"f \u2013 u \u2013 c \u2013 k", "*************"},  // en dashes with spaces: one gap each
      {"b  i  t  c  h", "*************"},
      {"sh it", "sh it"},      // a run of two before the gap
      {"b itch", "b itch"},    // a run of three after it
      {"bi tch", "bi tch"},
      {"fu-ck", "fu-ck"},
      {"sh'it", "sh'it"},
      {"was s h i t", "was *******"},  // the spelt-out word after a whole one
      {"bi/t:ch", "*******"},          // two marks inside runs of letters
      {"sh..it", "******"},
      {"s.h/it", "******"},            // one beside single letters, one not: two marks
      {"sh.it", "sh.it"},              // one mark after two letters parts two words
      {"fini.it bi.tch wh/ore", "fini.it bi.tch wh/ore"},
      {"sh. it", "sh. it"},  // a gap among the punctuation makes it a gap
  };
  for (const auto& c : cases) EXPECT_EQ(filtered(c.in), c.out) << c.in;
}

// A fragment inside a clean word's letters is left alone wherever they
// stand; the fragment is still masked beside them or elsewhere. Generated
// clean whole words count only as whole words.
TEST(ChatFilter, CleanWordsHoldingAFragmentAreLeftAlone) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"SCUNTHORPE", "SCUNTHORPE"},
      {"Scunthorpe's", "Scunthorpe's"},
      {"swankier", "swankier"},
      {"Shiitake", "Shiitake"},
      {"Schwankung", "Schwankung"},
      {"swankwank", "swank****"},     // the clean word ends where its letters do
      {"cunt in Scunthorpe", "**** in Scunthorpe"},
      {"xscunthorpe", "xscunthorpe"},  // inside a longer word too
      {"Temperaturschwankungen", "Temperaturschwankungen"},
      {"wanken wankende", "wanken wankende"},
      {"wanker wankenx", "****er ****enx"},  // not the clean whole word
      {"s.w.a.n.k", "s.*******"},     // spelt out, it is not the clean word
      {"wanker", "****er"},
      {"shitake", "****ake"},
  };
  for (const auto& c : cases) EXPECT_EQ(filtered(c.in), c.out) << c.in;
}

// The shared table of ordinary lines comes out as it went in.
TEST(ChatFilter, CleanLinesComeOutUnchanged) {
  for (const ChatCleanLine& c : k_chat_clean_lines) {
    int n = -1;
    EXPECT_EQ(filtered(c.text, &n), c.text) << c.why;
    EXPECT_EQ(n, 0) << c.text;
  }
}

// Every word of the distribution's English, German, French and Spanish
// lists (scripts/setup installs them): the filter masks only the words
// that are obscene in their own right, nothing else a dictionary holds;
// each word in capitals is masked exactly where it is in small letters.
// A quarter of a second for the million words.
TEST(ChatFilter, MasksNoDictionaryWordButTheObsceneOnes) {
  const char* lists[] = {"american-english", "british-english", "ngerman", "french", "spanish"};
  const std::set<std::string> obscene = {
      "Ass", "Bastard", "Dick", "Dick's", "arse", "arse's", "ass", "ass's", "bastard", "bastard's", "bitch",
      "bitch's", "bullshit", "bullshit's", "bullshits", "bullshitted", "bullshitting", "cunt", "cunt's", "cunts",
      "dick", "dick's", "fuck", "fuck's", "fucked", "fucker", "fucker's", "fuckers", "fucking", "fucks",
      "motherfucker", "motherfucker's", "motherfuckers", "motherfucking", "prick", "prick's", "shit", "shit's",
      "shits", "shittier", "shittiest", "shitting", "shitty", "slut", "slut's", "wank", "wanked", "wanking",
      "wanks", "whore", "whore's"};
  std::set<std::string> masked;
  int read = 0;
  for (const char* name : lists) {
    const std::string path = std::string("/usr/share/dict/") + name;
    FILE* f = fopen(path.c_str(), "r");
    if (!f) continue;
    read++;
    char line[256], buf[256];
    int small = 0, capitals = 0, capitals_only = 0;  // masked as written, in capitals, in capitals only
    while (fgets(line, sizeof line, f)) {
      line[strcspn(line, "\r\n")] = 0;
      memcpy(buf, line, sizeof buf);
      const bool as_written = hnet_chat_filter_apply(buf, sizeof buf) > 0;
      if (as_written) masked.insert(line), small++;
      // Against the same letters in small letters: "aß" in capitals is "ASS".
      const std::string up = recased(line, false), down = recased(up, true);
      snprintf(buf, sizeof buf, "%s", up.c_str());
      const bool in_capitals = hnet_chat_filter_apply(buf, sizeof buf) > 0;
      snprintf(buf, sizeof buf, "%s", down.c_str());
      const bool in_small = down == line ? as_written : hnet_chat_filter_apply(buf, sizeof buf) > 0;
      capitals += in_capitals;
      capitals_only += in_capitals && !as_written;
      EXPECT_EQ(in_capitals, in_small) << up << (in_capitals ? " is masked" : " is not masked") << ", " << down
                                       << (in_small ? " is" : " is not");
    }
    fclose(f);
    printf("%s: %d words masked as written, %d in capitals (%d of them not as written)\n", name, small,
           capitals, capitals_only);
  }
  if (read == 0) GTEST_SKIP() << "no word list under /usr/share/dict (scripts/setup installs them)";
  for (const std::string& w : masked) EXPECT_TRUE(obscene.count(w)) << w << " is masked";
  if (read == (int)(sizeof lists / sizeof lists[0])) {
    for (const std::string& w : obscene) EXPECT_TRUE(masked.count(w)) << w << " is not masked";
  }
}

TEST(ChatFilter, AnAccentedLetterOfTwoBytesBecomesOneAsterisk) {
  std::string in = "b\xc3\xaftch";  // bïtch
  std::string out = filtered(in);
  EXPECT_EQ(out, "*****");
  EXPECT_LT(out.size(), in.size());
}

// The tricks that pass a word by a reader unchanged: invisible characters
// inside it, marks on its letters, letters of other scripts that look the
// same. Each is seen through; invalid UTF-8 is repaired and filtered.
TEST(ChatFilter, InvisibleCharactersMarksAndLookAlikesDoNotHideAWord) {
  struct {
    std::string in;
    std::string out;
    int matches;
    const char* why;
  } cases[] = {
      {"bi\xE2\x80\x8Btch", "******", 1, "zero-width space U+200B"},
      {"bi\xE2\x80\x8Ctch", "******", 1, "zero-width non-joiner U+200C"},
      {"b\xE2\x80\x8Ditch", "******", 1, "zero-width joiner U+200D"},
      {"bit\xE2\x81\xA0" "ch", "******", 1, "word joiner U+2060"},
      {"\xEF\xBB\xBF" "bitch", "\xEF\xBB\xBF*****", 1, "a BOM U+FEFF before it stays, the word is masked"},
      {"bit\xC2\xAD" "ch", "******", 1, "soft hyphen U+00AD"},
      {"fu\xC2\xAD" "ck off", "***** off", 1, "soft hyphen inside a fragment"},
      {"bi\xCC\x88tch", "******", 1, "a combining diaeresis on the i"},
      {"b\xCC\x81\xCC\xA3itch", "*******", 1, "two combining marks"},
      {"\xD0\xB0ss", "***", 1, "Cyrillic a"},
      {"bit\xD1\x81h", "*****", 1, "Cyrillic es for c"},
      {"sh\xD1\x96t", "****", 1, "Cyrillic i"},
      {"\xD0\x90SS", "***", 1, "Cyrillic capital A"},
      {"wh\xCE\xBFre", "*****", 1, "Greek omicron"},
      {"\xCE\xB1ss", "***", 1, "Greek alpha"},
      {"pr\xCE\xB9\xD1\x81k", "*****", 1, "Greek iota and Cyrillic es"},
      {"\xD0\xBC\xD0\xB8\xD1\x80", "\xD0\xBC\xD0\xB8\xD1\x80", 0, "a Russian word stays"},
      {"zero\xE2\x80\x8Bwidth", "zero\xE2\x80\x8Bwidth", 0, "nothing to mask: the text as it was"},
      {"bitch \xC3", "***** \xEF\xBF\xBD", 1, "a cut sequence is repaired, the word still masked"},
      {"bi\xFFtch", "******", 1, "an invalid byte inside is repaired and the word runs across it"},
      {"\xC0\xAF" "fuck", "\xEF\xBF\xBD\xEF\xBF\xBD****", 1, "an overlong form before a fragment"},
      {"\xED\xA0\x80 shit", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD ****", 1, "a surrogate"},
  };
  for (const auto& c : cases) {
    int n = -1;
    EXPECT_EQ(filtered(c.in, &n), c.out) << c.why;
    EXPECT_EQ(n, c.matches) << c.why;
  }
}

// Every evasion of the shared table, amid other text: the word is masked
// and every other character kept, and what comes out is valid UTF-8.
TEST(ChatFilter, EvasionsAreMaskedAndTheRestOfTheLineKept) {
  for (const ChatEvasion& c : k_chat_evasions) {
    int n = -1;
    const std::string out = filtered(std::string("hi ") + c.in + " ok\u00E9", &n);
    EXPECT_EQ(out, std::string("hi ") + c.out + " ok\u00E9") << c.why;
    EXPECT_EQ(n, 1) << c.why;
    EXPECT_TRUE(utf8_valid(out.data(), out.size())) << c.why;
  }
}

TEST(ChatFilter, RepairsInvalidTextAndLeavesOverlongTextsAlone) {
  // A sequence cut by the buffer end (no terminator inside the size): the
  // repaired text keeps within the buffer, the word masked.
  char raw[8] = {'b', 'i', 't', 'c', 'h', ' ', (char)0xe2, (char)0x82};
  EXPECT_EQ(hnet_chat_filter_apply(raw, sizeof raw), 1);
  EXPECT_STREQ(raw, "***** ");
  // 1,025 code points are returned unchanged; 1,024 are filtered.
  std::string long_text = "bitch" + std::string(1019, ' ');
  EXPECT_EQ(filtered(long_text), std::string("*****") + std::string(1019, ' '));
  long_text += " ";
  EXPECT_EQ(filtered(long_text), long_text);
  EXPECT_EQ(hnet_chat_filter_apply(nullptr, 10), 0);
  char empty[4] = "";
  EXPECT_EQ(hnet_chat_filter_apply(empty, sizeof empty), 0);
}

TEST(ChatFilter, CopyCutsAndFiltersTheCopy) {
  char out[8];
  EXPECT_EQ(hnet_chat_filter_copy("bitch and more", out, sizeof out), 1);
  EXPECT_STREQ(out, "***** a");
  // Cut before a character that does not fit whole, not inside it.
  EXPECT_EQ(hnet_chat_filter_copy("ab\U0001F600", out, 6), 0);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(hnet_chat_filter_copy(nullptr, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(hnet_chat_filter_copy("x", nullptr, 4), 0);
}

TEST(ChatFilter, TheBuiltInListLoads) {
  EXPECT_GT(hnet_chat_filter_word_count(), 10);
  EXPECT_LE(hnet_chat_filter_word_count(), 1024);
}

// Run by ctest with HNET_CHAT_FILTER unset, "1" and "false".
TEST(ChatFilterEnv, TheSwitchDecidesAtLoading) {
  const char* env = getenv("HNET_CHAT_FILTER");
  bool off = env && env[0] && strchr("0fFnN", env[0]);
  char text[32] = "you bitch";
  EXPECT_EQ(hnet_chat_filter_apply(text, sizeof text), off ? 0 : 1);
  EXPECT_STREQ(text, off ? "you bitch" : "you *****");
  EXPECT_EQ(hnet_chat_filter_enabled(), off ? 0 : 1);
}

}  // namespace
