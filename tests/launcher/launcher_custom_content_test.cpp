// The custom-content page drawn headless over the scripted content
// provider: the import's states and progress, which import buttons a
// provider's slots allow, the buttons held while the built-in browser is
// open, the pick that leads to the import confirmation, and the name a
// picked path proposes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/ui/launcher_custom_content.h"
#include "tests/fakes/fake_content_provider.h"
#include "tests/launcher/launcher_page_fixture.h"

namespace {

// Value-initialised, so the fields not written here stay zero. The extension list carries a stray
// space, an empty piece and a trailing tab; the browse test expects it to reach the dialog as
// "*.zip;*.ips".
HalcynLauncherCCustomContentType content_type(const char* id, int folder) {
  HalcynLauncherCCustomContentType t{};
  snprintf(t.id, sizeof t.id, "%s", id);
  snprintf(t.label, sizeof t.label, "Import");
  snprintf(t.extensions, sizeof t.extensions, " *.zip ,, *.ips\t");
  snprintf(t.filter_label, sizeof t.filter_label, "Sorvex custom content");
  t.folder = folder;
  return t;
}

}  // namespace

// The model holds a raw pointer to the fake's table, so a test changes what the page shows by
// editing fake.script and drawing another frame.
struct CustomContent : LauncherPageFixture {
  FakeContentProvider fake{kFakeContentGame};
  void SetUp() override {
    // The base set-up has to come first, because the lines below already write through m.
    LauncherPageFixture::SetUp();
    fake.script.types = {content_type("file", 0)};
    m->content_provider = &fake.table;
    m->view = 10;
  }
};

// Each row gives a provider state with its progress and the text it must draw. A null colour means
// only the text is checked. While importing, progress -1 reads "Working..." and 37 reads "37%".
TEST_F(CustomContent, StatesProgressAndColours) {
  struct Case {
    int state, progress;
    const char* text;
    const LauncherColor* colour;
  } const cases[] = {
      {1, -1, "Working...", nullptr},
      {1, 37, "37%", nullptr},
      {2, -1, "Import complete.", &th.ok},
      {3, -1, "Import failed.", &th.warn},
      {4, -1, "A few details need your review.", &th.accent},
  };
  for (const Case& c : cases) {
    // The status goes into the provider rather than the model, so the row also covers the page
    // fetching it during frame().
    fake.script.status = fake_content_status(c.state, c.progress);
    frame();
    EXPECT_TRUE(shows(c.text)) << c.text;
    if (c.colour) {
      EXPECT_TRUE(shows_in(c.text, *c.colour)) << c.text;
    }
    // The success row drew th.ok one pass earlier, so this also fails if that colour lingers into
    // the failure's frame.
    if (c.state == 3) {
      EXPECT_FALSE(drew_colour(th.ok)) << "a failure shows nothing in ok";
    }
  }
  fake.script.status = fake_content_status(1, 50);
  frame();
  EXPECT_TRUE(shows("Importing custom content..."));
  // Idle with neither a message nor entries falls back to the empty-list text.
  fake.script.status = fake_content_status(0, -1);
  frame();
  EXPECT_FALSE(shows("Import failed."));
  EXPECT_TRUE(shows("No custom content installed yet."));
}

// A running import offers "Cancel import" under its step line; a click
// reaches the provider's cancel slot. An idle page with a message (the
// outcome of a cancel) shows it muted; without one it shows nothing.
TEST_F(CustomContent, CancelImportWhileRunningAndItsOutcome) {
  fake.script.status =
      fake_content_status(kContentImporting, 40, "Checking and importing your content...", "Unpacking: 10 of 20 bytes");
  frame();
  EXPECT_TRUE(shows("Unpacking: 10 of 20 bytes"));
  EXPECT_TRUE(shows("40%"));
  ImVec2 at;
  ASSERT_NE(window("/body_"), nullptr);
  // ASSERT ends the test here if the button is not found, so the click below cannot go to a
  // meaningless position.
  ASSERT_TRUE(find("/body_", id_in(window("/body_"), {}, "Cancel import"), &at)) << text;
  click(at);
  EXPECT_EQ(fake.log.count("reviewCancel"), 1);

  fake.script.status = fake_content_status(kContentIdle, 0, "Import cancelled. No content was installed.");
  frame();
  frame();
  EXPECT_TRUE(shows_in("Import cancelled. No content was installed.", th.text_muted)) << text;
  EXPECT_FALSE(shows("Cancel import"));
  // A second import after the cancelled one brings the button back, so the earlier cancel leaves
  // nothing that hides it.
  fake.script.status = fake_content_status(kContentImporting, 40);
  frame();
  frame();
  EXPECT_TRUE(shows("Cancel import")) << text;
}

TEST_F(CustomContent, ImportButtonsNeedTypesTypeStartAndStatus) {
  frame();
  EXPECT_TRUE(shows("Import..."));
  EXPECT_FALSE(shows("Open folder")) << "the game's table has no open-folder slot";
  // Each pass takes one slot out of the full set. Losing a single one is enough to hide the import
  // button, while the status message and the installed entries are still drawn.
  for (uint32_t missing : {kFakeContentTypes, kFakeContentType, kFakeContentStart, kFakeContentStatus}) {
    FakeContentProvider partial(kFakeContentAll & ~missing);
    partial.script.types = {content_type("file", 0)};
    partial.script.status = fake_content_status(3, -1, "The pack is broken.");
    HalcynLauncherCCustomContentEntry e{};
    snprintf(e.id, sizeof e.id, "cup-7");
    partial.script.entries = {e};
    m->content_provider = &partial.table;
    // The provider without a status slot cannot be asked for its status, so the model's copy is
    // filled directly; otherwise that pass would have no message to show.
    m->content_status = partial.script.status;
    frame();
    EXPECT_FALSE(shows("Import...")) << missing;
    EXPECT_TRUE(shows("The pack is broken.")) << missing;
    EXPECT_TRUE(shows("cup-7")) << "an entry without a name shows its id";
  }
}

TEST_F(CustomContent, ImportButtonsWaitForTheBuiltInBrowserThenPickAName) {
  // With a file type and a folder type on the page, the pending type "file" checked below shows
  // that the click reached the first one.
  fake.script.types.push_back(content_type("folder", 1));
  frame();
  ImGuiWindow* body = window("/body_");
  ASSERT_NE(body, nullptr);
  ImVec2 at;
  ASSERT_TRUE(find("/body_", id_in(body, {}, "Import..."), &at));
  // An open browser its requester draws (the frame's modal stays shut).
  g_picker.open = g_picker.embedded = true;
  click(at);
  EXPECT_TRUE(dialog.titles.empty()) << "held while the browser is open";
  // Resetting the global picker releases the import buttons. The same click at the same position
  // then reaches the dialog.
  g_picker = BuiltinPickerState{};
  write_text(file("MyCourse.zip"), "PK");
  dialog.answers = {file("MyCourse.zip")};
  click(at);
  ASSERT_EQ(dialog.titles.size(), 1u);
  EXPECT_EQ(dialog.titles[0], "Import custom content");
  EXPECT_EQ(dialog.filters[0], "*.zip;*.ips") << "pieces trimmed, the empty one dropped";
  // A pick only stages the import: flag, type and proposed name are set, and the provider's start
  // is called after the confirmation is clicked.
  EXPECT_EQ(m->content_import_pending, 1);
  EXPECT_STREQ(m->content_pending_type, "file");
  EXPECT_STREQ(m->content_pending_name, "MyCourse");
  // The confirmation starts the import with the name.
  frame();
  EXPECT_TRUE(shows("This content will be checked before anything is installed."));
  ImGuiWindow* modal = window("Import custom content");
  ASSERT_NE(modal, nullptr);
  ASSERT_TRUE(find("Import custom content", id_in(modal, {}, "Import"), &at));
  click(at);
  ASSERT_NE(fake.log.last("start"), nullptr);
  EXPECT_EQ(fake.log.last("start")->args[3], "MyCourse");
  EXPECT_EQ(m->content_import_pending, 0);
}

TEST_F(CustomContent, PickedPathsAndProposedNames) {
  struct Case {
    const char* path;
    bool folder;
    const char* name;
  } const cases[] = {
      {"/home/a/MyCourse.zip", false, "MyCourse"}, {"/home/a/Cup/", true, "Cup"},
      {"C:\\Packs\\Cup\\", true, "Cup"},          {"/home/a/v1.2.svm", false, "v1.2"},
      {"/home/a/.hidden", false, ".hidden"},        {"/", true, "Custom content"},
  };
  char name[128];
  // A trailing separator is dropped and both slash kinds split the path, so "C:\\Packs\\Cup\\"
  // gives "Cup". A file loses just its last extension: "v1.2.svm" gives "v1.2". A leading dot is
  // no extension, and "/" leaves nothing, so the fallback name is used.
  for (const Case& c : cases) {
    content_display_name(c.path, c.folder, name, sizeof name);
    EXPECT_STREQ(name, c.name) << c.path;
  }
  // The path is 1 + 1100 + 4 = 1105 characters long. It is refused with a message and stages
  // nothing, rather than being cut to a different path.
  const std::string too_long = "/" + std::string(1100, 'x') + ".zip";
  content_picked(m.get(), "file", false, too_long.c_str());
  EXPECT_STREQ(m->content_message, "The selected path is too long to import.");
  EXPECT_EQ(m->content_import_pending, 0);
  content_picked(m.get(), "file", false, nullptr);
  EXPECT_EQ(m->content_import_pending, 0) << "a cancel does nothing";
}

TEST_F(CustomContent, ProviderTextsWithoutTerminatorsAreReadToTheFieldEnd) {
  HalcynLauncherCCustomContentEntry e{};
  snprintf(e.name, sizeof e.name, "Cup");
  // The memset fills the whole field and leaves no terminator, so reading it as a plain C string
  // would run on into the bytes behind it.
  memset(e.description, 'Q', sizeof e.description);
  snprintf(e.path, sizeof e.path, "PATHX");
  fake.script.entries = {e};
  frame();
  EXPECT_TRUE(shows(std::string(511, 'Q')));
  EXPECT_FALSE(shows("QPATHX")) << "never into the next field";
}

TEST_F(CustomContent, ReviewFormPreviewsRawValuesAndSubmitsTheAnswers) {
  fake.script.fields = {fake_content_field("cup", "custom-cup", 1, 2), fake_content_field("title", "My Cup", 0)};
  snprintf(fake.script.fields[1].help, sizeof fake.script.fields[1].help, "Shown on the course select.");
  HalcynLauncherCCustomContentOption knight{}, queen{};
  snprintf(knight.value, sizeof knight.value, "knight");
  snprintf(knight.label, sizeof knight.label, "Knight League");
  snprintf(queen.value, sizeof queen.value, "queen");
  // Options are listed per field in the same order as the fields: two for "cup", none for "title".
  fake.script.options = {{knight, queen}, {}};
  fake.script.review_count = 2;
  fake.script.status = fake_content_status(kContentReview, -1);
  frame();
  // The answers must be loaded into the model before one is overwritten below.
  ASSERT_EQ(m->review_ready, 1);
  EXPECT_TRUE(shows("Review your courses"));
  EXPECT_TRUE(shows("custom-cup")) << "a value no option has shows itself";
  EXPECT_TRUE(shows_in("Shown on the course select.", th.text_muted));
  // The answer an option gives is its value, not its label.
  snprintf(m->review_values[0].value, sizeof m->review_values[0].value, "knight");
  frame();
  EXPECT_TRUE(shows("Knight League"));
  ImGuiWindow* body = window("/body_");
  ASSERT_NE(body, nullptr);
  ImVec2 at;
  ASSERT_TRUE(find("/body_", id_in(body, {}, "##review_import"), &at));
  click(at);
  ASSERT_EQ(fake.submitted.size(), 2u);
  EXPECT_STREQ(fake.submitted[0].value, "knight");
  // A field nobody edited is submitted with the value the provider proposed.
  EXPECT_STREQ(fake.submitted[1].value, "My Cup");
  EXPECT_EQ(m->content_status.state, kContentImporting) << "then importing";
}
