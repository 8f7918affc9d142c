// The import review form of the custom-content page, against the fake
// converter: the form built from its report (every refusal of the
// builder), the review slots, the checks of submitted answers, the answers
// JSON the re-run hands the converter, and cancelling.
#include <gtest/gtest.h>

#include <cstring>

#include "content/import/launcher_providers.h"
#include "content/import/launcher_providers_internal.h"
#include "tests/content/course_pack_util.h"
#include "import_test_util.h"
#include "launcher/halcyn_launcher_providers.h"

namespace fs = std::filesystem;
using Field = HalcynLauncherCCustomContentField;
using Value = HalcynLauncherCCustomContentValue;
using Status = HalcynLauncherCCustomContentStatus;

namespace {

// Drives the custom-content page through its table of callbacks while a fake converter plays the
// script that control_fake gives it. The helpers build report JSON; ask starts an import with it
// and waits for the worker, after which answers, set and submit play the user filling in the form.
// A state of 4 means a review is waiting, 1 a run in progress, 2 installed, 3 refused and 0
// cancelled. Fields, options and answers exist only while a review waits, so a test has to reach
// state 4 first.
const std::string kTarget(64, 'a');
const std::string kInput(64, 'b');

// The arguments are pasted in as raw JSON text, so a value holding a quote or backslash must
// arrive already escaped.
std::string text(const char* id, const char* label, const char* value) {
  return std::string(R"({"id":")") + id + R"(","label":")" + label + R"(","value":")" + value + R"(","type":"text"})";
}
// Both cups are offered whatever value is, so slot(1, "cup-a") starts on a valid choice. The id
// ends in the course number.
std::string slot(int n, const char* value) {
  const std::string id = "cup_for_slot_" + std::to_string(n);
  return R"({"id":")" + id + R"(","label":"Course )" + std::to_string(n) + R"( cup","value":")" + value +
         R"(","type":"choice","options":[{"value":"cup-a","label":"Cup A"},{"value":"cup-b","label":"Cup B"}]})";
}
std::string report(const std::string& fields, const std::string& target = kTarget) {
  return R"({"review":{"target_sha256":")" + target + R"(","input_sha256":")" + kInput +
         R"(","description":"Name your cups.","fields":[)" + fields + "]}}";
}
// The usual form: pack name, author, two cups, two courses.
std::string form() {
  // Each cup starts with one course, so the form can be submitted unchanged and a refusal test
  // needs to spoil just one thing.
  return report(text("pack_name", "Pack name", "Detected") + "," + text("author", "Author", "") + "," +
                text("cup_a_name", "Cup 1 name", "Cup A") + "," + text("cup_b_name", "Cup 2 name", "Cup B") + "," +
                slot(1, "cup-a") + "," + slot(2, "cup-b"));
}

class ContentReviewTest : public cit::ImportTest {
 protected:
  fs::path patch;
  const HalcynLauncherCCustomContentProvider* page = nullptr;

  void SetUp() override {
    // The base fixture comes first, because the folders used below are ready only after it.
    cit::ImportTest::SetUp();
    patch = dir / "hack.ips";
    dpt::write_file(patch, "PATCH");
    page = SorvexContentProvider(mods.c_str(), program.c_str());
  }
  void TearDown() override {
    // The worker is stopped before the base fixture tears down, since a run could still be using
    // the test's files.
    SorvexContentShutdown();
    cit::ImportTest::TearDown();
  }
  Status status() {
    Status s;
    EXPECT_EQ(page->status(nullptr, &s), 1);
    return s;
  }
  // Starts an import whose converter asks with this report; the status
  // once the worker has ended.
  Status ask(const std::string& json, std::vector<std::string> more = {}, const char* name = "") {
    // With exit code 3 the converter asks for a review instead of finishing, and the page then
    // reads the report.
    more.push_back("exit=3");
    more.push_back("report=" + json);
    cit::control_fake(program, more);
    EXPECT_EQ(page->start(nullptr, "file", patch.c_str(), stock.c_str(), name), 1);
    // Serves as the wait for the worker. The page keeps its state across this call, so status,
    // review and submit still work afterwards.
    SorvexContentShutdown();
    return status();
  }
  // The form's current values as answers, in form order.
  std::vector<Value> answers() {
    std::vector<Value> out(page->reviewCount(nullptr));
    for (size_t i = 0; i < out.size(); ++i) {
      Field f;
      EXPECT_EQ(page->reviewField(nullptr, int(i), &f), 1);
      // Clears the whole record, so no stray bytes follow the copied strings.
      memset(&out[i], 0, sizeof out[i]);
      // These copies are unbounded and rely on the id and value buffers of Value being large
      // enough for the strings in Field.
      strcpy(out[i].id, f.id);
      strcpy(out[i].value, f.default_value);
    }
    return out;
  }
  void set(std::vector<Value>& values, const char* id, const std::string& value) {
    // An id that is not in the list changes nothing and reports nothing, so a misspelt id would
    // submit the form unchanged.
    for (Value& v : values)
      if (strcmp(v.id, id) == 0) snprintf(v.value, sizeof v.value, "%s", value.c_str());
  }
  // The refusal text of a submit, or "ok".
  std::string submit(const std::vector<Value>& values, int count = -1) {
    // A negative count means all values; an explicit one lets a test claim fewer than it holds.
    if (page->reviewSubmit(nullptr, values.data(), count < 0 ? int(values.size()) : count)) return "ok";
    return page->lastError(nullptr);
  }
};

}  // namespace

TEST_F(ContentReviewTest, FormFromTheReport) {
  const Status s = ask(form(), {}, "Typed name");
  ASSERT_EQ(s.state, 4) << s.detail;
  EXPECT_EQ(s.progress, 0);
  EXPECT_STREQ(s.message, "Review your courses");
  EXPECT_STREQ(s.detail, "Name your cups.");
  ASSERT_EQ(page->reviewCount(nullptr), 6);
  Field f;
  ASSERT_EQ(page->reviewField(nullptr, 0, &f), 1);
  EXPECT_STREQ(f.id, "pack_name");
  EXPECT_STREQ(f.default_value, "Typed name");  // the run's content name wins
  // Kind 0 is a text field and kind 1 a choice; only a choice has options.
  EXPECT_EQ(f.kind, 0);
  EXPECT_EQ(f.option_count, 0);
  ASSERT_EQ(page->reviewField(nullptr, 4, &f), 1);
  EXPECT_STREQ(f.label, "Course 1 cup");
  EXPECT_EQ(f.kind, 1);
  EXPECT_EQ(f.option_count, 2);
  // Six fields have the indexes 0 to 5, so 6 is the first one past the end.
  EXPECT_EQ(page->reviewField(nullptr, 6, &f), 0);
  EXPECT_EQ(page->reviewField(nullptr, -1, &f), 0);
  EXPECT_EQ(page->reviewField(nullptr, 0, nullptr), 0);
  HalcynLauncherCCustomContentOption o;
  ASSERT_EQ(page->reviewOption(nullptr, "cup_for_slot_1", 1, &o), 1);
  EXPECT_STREQ(o.value, "cup-b");
  EXPECT_STREQ(o.label, "Cup B");
  EXPECT_EQ(page->reviewOption(nullptr, "cup_for_slot_1", 2, &o), 0);
  EXPECT_EQ(page->reviewOption(nullptr, "cup_for_slot_1", -1, &o), 0);
  // The author field exists but is a text field, so even option 0 is refused.
  EXPECT_EQ(page->reviewOption(nullptr, "author", 0, &o), 0);
  EXPECT_EQ(page->reviewOption(nullptr, "nope", 0, &o), 0);
  EXPECT_EQ(page->reviewOption(nullptr, nullptr, 0, &o), 0);
  // A review waits: no other import starts.
  EXPECT_EQ(page->start(nullptr, "file", patch.c_str(), stock.c_str(), ""), 0);
  EXPECT_STREQ(page->lastError(nullptr), "Finish or cancel the current import first.");
}

TEST_F(ContentReviewTest, BuilderRefusals) {
  const std::string name(96, 'n');
  const std::string ok = text("pack_name", "Pack name", "x");
  std::string many;
  // All 257 ids differ, so the refusal is about the number of fields and not about a repeated one.
  for (int i = 0; i < 257; ++i) many.append(i ? "," : "").append(text(cit::numbered("f", i).c_str(), "L", "v"));
  // The message is compared with the status detail; the headline is the same for every refusal in
  // the table.
  struct Case {
    std::string report;
    const char* message;
  } cases[] = {
      {"{}", "Missing import review."},
      {R"({"review":1})", "Missing import review."},
      {R"({"review":{"target_sha256":"x"}})", "Invalid import review fields."},
      {report(""), "Invalid import review fields."},
      {report(many), "Invalid import review fields."},
      {report(ok, "short"), "Import review has no source identity."},
      {report("1"), "Invalid import review field."},
      {report(text("", "L", "v")), "Invalid or repeated review field."},
      {report(text(name.c_str(), "L", "v")), "Invalid or repeated review field."},
      {report(ok + "," + ok), "Invalid or repeated review field."},
      {report(text("a", "L", std::string(256, 'v').c_str())), "Review value is too long."},
      {report(R"({"id":"a","value":"v","type":"text"})"), "Missing string: label"},
      {report(R"({"id":"a","label":"L","value":"v","type":"slider"})"), "Unsupported review control."},
      {report(R"({"id":"a","label":"L","value":"v","type":"choice"})"), "Invalid import review choices."},
      {report(R"({"id":"a","label":"L","value":"v","type":"choice","options":[]})"), "Invalid import review choices."},
      {report(R"({"id":"a","label":"L","value":"v","type":"choice","options":[1]})"), "Invalid import review choice."},
      {report(R"({"id":"a","label":"L","value":"v","type":"choice","options":[{"value":"v","label":"A"},)"
              R"({"value":"v","label":"B"}]})"),
       "Invalid import review choice."},
      {report(R"({"id":"a","label":"L","value":"w","type":"choice","options":[{"value":"v","label":"A"}]})"),
       "Unknown default review choice."},
  };
  // All cases share one page: a refused report leaves no review behind, so the next start is
  // accepted.
  for (const Case& c : cases) {
    const Status s = ask(c.report);
    EXPECT_EQ(s.state, 3) << c.message;
    EXPECT_EQ(s.progress, -1) << c.message;
    EXPECT_STREQ(s.message, "Could not prepare the import details.") << c.message;
    // The cut to 80 bytes keeps the report with 257 fields from flooding the output.
    EXPECT_STREQ(s.detail, c.message) << c.report.substr(0, 80);
    EXPECT_EQ(page->reviewCount(nullptr), 0);
  }
}

// The converter run refuses a report that is not a JSON object before it
// asks; the builder refuses it the same way when called on its own.
TEST_F(ContentReviewTest, BuilderRefusesAReportThatIsNotAnObject) {
  // One text does not parse and the other parses to an array; both get the same message.
  for (const char* text : {"not json", "[1]"}) {
    dpt::write_file(dir / "report.json", text);
    EXPECT_EQ(cit::refusal([&] { sorvex::content_page::buildReview(dir / "report.json", "", "", ""); }),
              "Invalid import review report.")
        << text;
  }
  // A missing report gives the pack file reader's own message, not the one about an invalid
  // report.
  EXPECT_EQ(cit::refusal([&] { sorvex::content_page::buildReview(dir / "none.json", "", "", ""); }),
            "Missing pack file");
}

TEST_F(ContentReviewTest, SubmitRefusals) {
  ASSERT_EQ(ask(form()).state, 4);
  // The field's label goes in front, so the expected text starts with "Cup 1 name".
  const char kName[] = ": use a name shorter than 96 bytes without | or line breaks.";
  // Each change spoils a fresh copy of valid answers in one way. Filling the whole value buffer
  // with 'x' leaves no terminator. Replacing the author's id leaves that field unanswered, which
  // is what gets reported. Moving course 2 to cup-a leaves cup-b with none, below the minimum of
  // one.
  struct Case {
    const char* what;
    std::function<void(std::vector<Value>&)> change;
    std::string message;
  } cases[] = {
      {"repeated key", [](std::vector<Value>& v) { strcpy(v[1].id, v[0].id); }, "Repeated import field."},
      {"unknown key", [](std::vector<Value>& v) { strcpy(v[1].id, "other"); }, "An import field is missing."},
      {"unterminated", [](std::vector<Value>& v) { memset(v[2].value, 'x', sizeof v[2].value); },
       "An import value is too long."},
      {"blanks only", [&](std::vector<Value>& v) { set(v, "cup_a_name", " \t  "); }, std::string("Cup 1 name") + kName},
      {"bar", [&](std::vector<Value>& v) { set(v, "cup_a_name", "A|B"); }, std::string("Cup 1 name") + kName},
      {"inner tab", [&](std::vector<Value>& v) { set(v, "cup_a_name", "A\tB"); }, std::string("Cup 1 name") + kName},
      {"too long", [&](std::vector<Value>& v) { set(v, "cup_a_name", std::string(96, 'c')); },
       std::string("Cup 1 name") + kName},
      {"not offered", [&](std::vector<Value>& v) { set(v, "cup_for_slot_1", "cup-c"); },
       "Choose one of the available options for Course 1 cup."},
      {"cup-b empty", [&](std::vector<Value>& v) { set(v, "cup_for_slot_2", "cup-a"); },
       "Each cup needs between one and five courses. Check the course assignments."},
  };
  for (const Case& c : cases) {
    // Read again for each case, which works because a refused submit leaves the review waiting
    // with its values unchanged.
    std::vector<Value> v = answers();
    c.change(v);
    EXPECT_EQ(submit(v), c.message) << c.what;
    EXPECT_EQ(status().state, 4) << c.what;
  }
  std::vector<Value> v = answers();
  // The array is complete, but the count says one fewer, so the count alone is refused.
  EXPECT_EQ(submit(v, int(v.size()) - 1), "Complete the import details first.");
  // Six is the right count for this form, so the refusal is for the null pointer.
  EXPECT_EQ(page->reviewSubmit(nullptr, nullptr, 6), 0);
  EXPECT_STREQ(page->lastError(nullptr), "Complete the import details first.");
}

TEST_F(ContentReviewTest, CupCourseCounts) {
  std::string fields = text("cup_a_name", "Cup 1 name", "A");
  // The slots are text fields here, not choices, so no option list limits their values. That lets
  // a cup without a name field reach the later checks.
  for (int i = 1; i <= 6; ++i) fields.append(",").append(text(cit::numbered("cup_for_slot_", i).c_str(), "Slot", "cup-a"));
  ASSERT_EQ(ask(report(fields)).state, 4);
  std::vector<Value> v = answers();
  // Six courses in cup-a are one over the limit of five.
  EXPECT_EQ(submit(v), "Each cup needs between one and five courses. Check the course assignments.");
  set(v, "cup_for_slot_6", "cup-z");
  // With course 6 moved away cup-a holds five, which is allowed, and the refusal is now about
  // cup-z, which has no name field.
  EXPECT_EQ(submit(v), "Choose a named cup for every course.");
}

TEST_F(ContentReviewTest, AnswersJsonAndReruns) {
  // A source identity with control characters shows their escapes.
  std::string target = kTarget;
  // The doubled backslashes put JSON escapes in the report. Once parsed they are two control
  // characters, so with the remaining 62 letters the identity still has 64 characters.
  target.replace(0, 2, "\\u0001\\u001f");
  // A valid pack for the fake converter to deliver in the second re-run, at the end of the test.
  const fs::path made = dir / "made";
  cpt::write_course(made / "c1.svc");
  cpt::folder_pack(made, "reviewed", cpt::index("reviewed", cpt::one_course("c1.svc")));
  // Replaces the 64 letters of the usual identity with the longer escaped text; the rest of the
  // form stays the same.
  const std::string json = form().replace(form().find(kTarget), 64, target);
  // The answered setting scripts the run that follows a submit. With 2 that run fails; the later 0
  // lets it succeed.
  ASSERT_EQ(ask(json, {"answered=2"}).state, 4);

  std::vector<Value> v = answers();
  set(v, "cup_a_name", "\t \"Quoted\" \\ Cup\r\n");
  // A failed re-run comes back to the same form with the submitted values.
  ASSERT_EQ(submit(v), "ok");
  EXPECT_EQ(status().state, 1);
  SorvexContentShutdown();
  Status s = status();
  EXPECT_EQ(s.state, 4);
  EXPECT_EQ(s.progress, 0);
  EXPECT_STREQ(s.message, "This file could not be imported.");
  ASSERT_EQ(page->reviewCount(nullptr), 6);
  Field f;
  ASSERT_EQ(page->reviewField(nullptr, 1, &f), 1);
  // The author was submitted empty. The default that replaced it is written back into the form, so
  // the user sees it on the next try.
  EXPECT_STREQ(f.default_value, "Unknown author");
  ASSERT_EQ(page->reviewField(nullptr, 2, &f), 1);
  // Tabs, blanks and line breaks at the ends are trimmed, while the quotes and the backslash
  // inside are kept. A tab between two letters would be refused.
  EXPECT_STREQ(f.default_value, "\"Quoted\" \\ Cup");
  const std::string want = std::string(R"({"target_sha256":")") + "\\u0001\\u001F" + std::string(62, 'a') +
                           R"(","input_sha256":")" + kInput +
                           R"(","values":{"author":"Unknown author","cup_a_name":"\"Quoted\" \\ Cup",)"
                           R"("cup_b_name":"Cup B","cup_for_slot_1":"cup-a","cup_for_slot_2":"cup-b",)"
                           R"("pack_name":"Detected"}})";
  EXPECT_EQ(dpt::slurp(program / "fake-answers.json"), want);

  // Submitting again, now the converter installs the pack.
  cit::control_fake(program, {"exit=3", "answered=0", "report=" + json, "pack=" + made.string()});
  // Submits what the form now holds, which shows that the values kept from the failed run are
  // accepted as they are.
  ASSERT_EQ(submit(answers()), "ok");
  SorvexContentShutdown();
  s = status();
  EXPECT_EQ(s.state, 2) << s.detail;
  EXPECT_EQ(page->reviewCount(nullptr), 0);
  // The old answers are complete, so this is refused only because no review is waiting any more.
  EXPECT_EQ(submit(v), "There is no import waiting for details.");
  EXPECT_EQ(page->reviewCancel(nullptr), 0);
  EXPECT_STREQ(page->lastError(nullptr), "There is no pending import to cancel.");
  // The refused submit and cancel changed the error text but not the finished status.
  EXPECT_EQ(status().state, 2);
}

TEST_F(ContentReviewTest, CancelDropsTheForm) {
  ASSERT_EQ(ask(form()).state, 4);
  EXPECT_EQ(page->reviewCancel(nullptr), 1);
  const Status s = status();
  EXPECT_EQ(s.state, 0);
  EXPECT_EQ(s.progress, 0);
  EXPECT_STREQ(s.message, "Import cancelled. No content was installed.");
  EXPECT_EQ(page->reviewCount(nullptr), 0);
  // A successful cancel leaves no error text; its message appears in the status alone.
  EXPECT_STREQ(page->lastError(nullptr), "");
  // The first cancel dropped the review, so a second one finds nothing to cancel.
  EXPECT_EQ(page->reviewCancel(nullptr), 0);
}
