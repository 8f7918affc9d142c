// The import review form of the custom-content page: the form built from
// the converter's conversion-report.json when it asks for the user's
// answers, the page's five review slots, the checks of the submitted
// answers and the compact answers JSON that re-runs the import.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <map>
#include <set>

#include "content/content_internal.h"
#include "content/data_pack.h"
#include "content/import/launcher_providers_internal.h"

namespace fs = std::filesystem;
namespace dp = sneshalcyn::data_pack;
namespace cpg = sorvex::content_page;
using Field = HalcynLauncherCCustomContentField;
using Option = HalcynLauncherCCustomContentOption;

namespace {

// Carries an import that needs the user's answers from the report to the re-run. buildReview turns
// the report into a Review, whose fields and option lists run in parallel by index. The page reads
// the form held in g_content.review through reviewCount, reviewField and reviewOption.
// reviewSubmit checks the answers on a copy, stores that copy as the new form and queues the
// import again with the answers as JSON, while reviewCancel drops the form or asks a running
// import to stop. The shared form is read and replaced under g_content.lock, and checks fail by
// throwing.
constexpr uint64_t kReportMax = 8388608;
constexpr size_t kListMax = 256;
constexpr size_t kIdMax = 95;
constexpr size_t kValueMax = 255;

const char kDefaultDescription[] = "Check the cup names and course assignments, then choose Import courses.";

// False for a missing key, a value that is no array, an empty array or more than 256 items, so
// callers can index the key afterwards without another test. The value passed in must be a JSON
// object.
bool listSized(const rapidjson::Value& object, const char* key) {
  auto m = object.FindMember(key);
  return m != object.MemberEnd() && m->value.IsArray() && !m->value.Empty() && m->value.Size() <= kListMax;
}

// The option list of a choice field; the field's default must be one of them.
std::vector<Option> reviewChoices(const rapidjson::Value& field, const std::string& value) {
  cpg::require(listSized(field, "options"), "Invalid import review choices.");
  std::vector<Option> options;
  std::set<std::string> seen;
  bool known = false;
  for (const rapidjson::Value& o : field["options"].GetArray()) {
    cpg::require(o.IsObject(), "Invalid import review choice.");
    const std::string v = dp::string(o, "value");
    // Values must be unique so that an answer picks out exactly one option. Labels may repeat.
    cpg::require(v.size() <= kValueMax && seen.insert(v).second, "Invalid import review choice.");
    Option option;
    memset(&option, 0, sizeof option);
    utf8_copy_text(option.value, v);
    utf8_copy_text(option.label, dp::string(o, "label"));
    options.push_back(option);
    known = known || v == value;
  }
  // Without this the form could open with a default that the submit check would then refuse.
  cpg::require(known, "Unknown default review choice.");
  return options;
}

}  // namespace

// Builds the whole form or throws; a half-read report is never returned. The content path, ROM
// path and name are kept in it because the re-run needs the paths and the form needs the name.
cpg::Review cpg::buildReview(const fs::path& report, const std::string& content, const std::string& rom,
                             const std::string& name) {
  const std::string text = dp::read(report, kReportMax);
  rapidjson::Document doc;
  dp::parse_json(doc, text.data(), text.size(), "Invalid import review report.");
  auto found = doc.FindMember("review");
  require(found != doc.MemberEnd() && found->value.IsObject(), "Missing import review.");
  const rapidjson::Value& review = found->value;
  require(listSized(review, "fields"), "Invalid import review fields.");

  Review out;
  out.contentPath = content;
  out.romPath = rom;
  out.contentName = name;
  out.targetSha256 = dp::string(review, "target_sha256");
  out.inputSha256 = dp::string(review, "input_sha256");
  // 64 is the length of a SHA-256 in hex. Only the length is tested here; both texts go back
  // unchanged in the answers JSON.
  require(out.targetSha256.size() == 64 && out.inputSha256.size() == 64, "Import review has no source identity.");
  out.description = review.HasMember("description") ? dp::string(review, "description") : kDefaultDescription;

  std::set<std::string> ids;
  for (const rapidjson::Value& f : review["fields"].GetArray()) {
    require(f.IsObject(), "Invalid import review field.");
    Field field;
    // Zeroing also sets kind to 0, which stands for a text field; only a choice sets it to 1. A
    // field without a description keeps an empty help text.
    memset(&field, 0, sizeof field);
    const std::string id = dp::string(f, "id");
    std::string value = dp::string(f, "value");
    require(!id.empty() && id.size() <= kIdMax && ids.insert(id).second, "Invalid or repeated review field.");
    // A name given by the caller wins over the report's own. It is put in before the length check,
    // so it is held to the same limit.
    if (id == "pack_name" && !name.empty()) value = name;
    require(value.size() <= kValueMax, "Review value is too long.");
    utf8_copy_text(field.id, id);
    utf8_copy_text(field.label, dp::string(f, "label"));
    utf8_copy_text(field.default_value, value);
    if (f.HasMember("description")) utf8_copy_text(field.help, dp::string(f, "description"));
    const std::string type = dp::string(f, "type");
    require(type == "text" || type == "choice", "Unsupported review control.");
    std::vector<Option> options;
    if (type == "choice") {
      field.kind = 1;
      options = reviewChoices(f, value);
      field.option_count = static_cast<int32_t>(options.size());
    }
    // Both lists grow together, with an empty option list for a text field, because reviewAnswers
    // and reviewOption use one index for both.
    out.fields.push_back(field);
    out.options.push_back(std::move(options));
  }
  return out;
}

namespace {

std::string answerTrimmed(const char* text) {
  std::string s(text);
  const char* kSpace = " \t\r\n";
  const size_t first = s.find_first_not_of(kSpace);
  // A blank text needs its own exit, since substr would throw at npos.
  if (first == std::string::npos) return "";
  // For two spaces, "Star Cup" and a space, first is 2 and the last kept index is 9, so 9 - 2 + 1
  // = 8 characters remain.
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The limit counts bytes, not characters, so names with accents reach it sooner. Reading the bytes
// as unsigned keeps UTF-8 letters from being taken for control characters.
bool answerNameValid(const std::string& answer) {
  if (answer.empty() || answer.size() > kIdMax) return false;
  for (unsigned char c : answer)
    if (c == '|' || c < 0x20) return false;
  return true;
}

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// One compact object: the source identity, then every answer by key.
std::string answersJson(const cpg::Review& review, const std::map<std::string, std::string>& answers) {
  // The values come out sorted by key, since the map is ordered, and not in form order. Lengths
  // are passed explicitly and the writer does the escaping, so quotes in a name are fine.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("target_sha256");
  w.String(review.targetSha256.data(), static_cast<rapidjson::SizeType>(review.targetSha256.size()));
  w.Key("input_sha256");
  w.String(review.inputSha256.data(), static_cast<rapidjson::SizeType>(review.inputSha256.size()));
  w.Key("values");
  w.StartObject();
  for (const auto& [key, value] : answers) {
    w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  }
  w.EndObject();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Checks the answers against the form (the copy takes them as its
// values) and returns the answers JSON.
std::string reviewAnswers(cpg::Review& copy, const HalcynLauncherCCustomContentValue* values, int count) {
  // Equal counts, no repeated id and the lookup of each field below together prove that the
  // answers match the form exactly, with no unknown key left over.
  cpg::require(values && count >= 0 && static_cast<size_t>(count) == copy.fields.size(),
               "Complete the import details first.");
  std::map<std::string, std::string> answers;
  for (int i = 0; i < count; ++i) {
    // The arrays have a fixed size and come from the caller. A terminator must be found inside
    // them before they are read as C strings.
    cpg::require(memchr(values[i].id, 0, sizeof values[i].id) && memchr(values[i].value, 0, sizeof values[i].value),
                 "An import value is too long.");
    cpg::require(answers.emplace(values[i].id, answerTrimmed(values[i].value)).second, "Repeated import field.");
  }
  std::map<std::string, int> cups;
  for (size_t i = 0; i < copy.fields.size(); ++i) {
    Field& field = copy.fields[i];
    const std::string key = field.id, label = field.label;
    auto it = answers.find(key);
    cpg::require(it != answers.end(), "An import field is missing.");
    std::string& answer = it->second;
    // This must come before the name check, which refuses an empty answer. Other fields have no
    // such fallback.
    if (key == "author" && answer.empty()) answer = "Unknown author";
    cpg::require(answerNameValid(answer), label + ": use a name shorter than 96 bytes without | or line breaks.");
    if (field.kind == 1) {
      bool offered = false;
      for (const Option& o : copy.options[i]) offered = offered || answer == o.value;
      cpg::require(offered, "Choose one of the available options for " + label + ".");
    }
    // Prefix and suffix take 4 + 5 = 9 characters, so a longer key has a non-empty middle:
    // "cup_2_name" has 10 and registers the cup "cup-2" with no courses yet.
    if (startsWith(key, "cup_") && key.size() > 9 && key.compare(key.size() - 5, 5, "_name") == 0)
      cups.emplace("cup-" + key.substr(4, key.size() - 9), 0);
    // The copy takes the trimmed answer as its default, so a reopened form shows what was entered.
    utf8_copy_text(field.default_value, answer);
  }
  // A second pass, because a slot may refer to a cup whose name field comes later in the form. An
  // answer "cup-2" for a slot adds one course to that cup.
  for (const auto& [key, answer] : answers) {
    if (!startsWith(key, "cup_for_slot_")) continue;
    auto cup = cups.find(answer);
    cpg::require(cup != cups.end(), "Choose a named cup for every course.");
    ++cup->second;
  }
  // A named cup that no slot uses still has 0 and is refused here, as is one with six courses.
  for (const auto& [id, courses] : cups)
    cpg::require(courses >= 1 && courses <= 5,
                 "Each cup needs between one and five courses. Check the course assignments.");
  return answersJson(copy, answers);
}

}  // namespace

int cpg::reviewCount(void*) {
  std::lock_guard<std::mutex> hold(g_content.lock);
  return static_cast<int>(g_content.review.fields.size());
}

int cpg::reviewField(void*, int index, Field* out) {
  std::lock_guard<std::mutex> hold(g_content.lock);
  // The field is copied out under the lock, so the page holds no reference into a form that a
  // submit or cancel may replace.
  if (!out || index < 0 || static_cast<size_t>(index) >= g_content.review.fields.size()) return 0;
  *out = g_content.review.fields[index];
  return 1;
}

// Finds the field by its id, then the option by index. Returns 0 for an unknown id, for an index
// past the end and for a text field, whose list is empty, so a caller can count up until it gets
// 0.
int cpg::reviewOption(void*, const char* key, int index, Option* out) {
  if (!out || !key || index < 0) return 0;
  std::lock_guard<std::mutex> hold(g_content.lock);
  const Review& r = g_content.review;
  for (size_t i = 0; i < r.fields.size(); ++i) {
    if (strcmp(r.fields[i].id, key) != 0) continue;
    if (static_cast<size_t>(index) >= r.options[i].size()) return 0;
    *out = r.options[i][index];
    return 1;
  }
  return 0;
}

int cpg::reviewSubmit(void*, const HalcynLauncherCCustomContentValue* values, int count) {
  try {
    // The answers are checked on a private copy without holding the lock. If a check throws, the
    // stored form still has its earlier values and the user can correct the input.
    Review copy;
    {
      std::lock_guard<std::mutex> hold(g_content.lock);
      require(g_content.status.state == kContentReview, "There is no import waiting for details.");
      copy = g_content.review;
    }
    const std::string json = reviewAnswers(copy, values, count);
    {
      // The form comes back with these values if the re-run fails.
      std::lock_guard<std::mutex> hold(g_content.lock);
      g_content.review = copy;
    }
    // Called after the lock has been released. The empty third argument is passed as it is, and
    // the result of queueing becomes the result of the submit.
    return queueImport(copy.contentPath, copy.romPath, "", json);
  } catch (const std::exception& e) {
    g_content.lastError = sneshalcyn::data_pack::sentence(e);
    return 0;
  }
}

int cpg::reviewCancel(void*) {
  std::lock_guard<std::mutex> hold(g_content.lock);
  // A running import stops before its next step; the worker then says so.
  if (g_content.status.state == kContentImporting) {
    // Only a request: the state stays importing and the form is left alone here.
    g_content.cancel = true;
    g_content.lastError.clear();
    utf8_copy_text(g_content.status.detail, kCancelling);
    return 1;
  }
  if (g_content.status.state != kContentReview) {
    g_content.lastError = "There is no pending import to cancel.";
    return 0;
  }
  // With the form emptied, reviewCount gives 0.
  g_content.review = Review{};
  g_content.lastError.clear();
  // The status is wiped before the message is written; the other way round the message would be
  // lost.
  memset(&g_content.status, 0, sizeof g_content.status);
  utf8_copy_text(g_content.status.message, "Import cancelled. No content was installed.");
  return 1;
}
