// The custom-content glue of the model against the scripted provider:
// imports and their refusals, the status mirror, the review form, submit,
// cancel and the content folder.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "launcher/launcher_model.h"
#include "tests/fakes/fake_content_provider.h"

namespace {

// FakeContentProvider gives the model a table of callbacks, answers them from p->script and
// records the calls in p->log. A test writes the script, calls a launcher_model_custom_content
// function and then checks the model's copy of the status, its message and the logged calls. A
// change to the scripted status reaches the model at the next poll, whether the test polls or an
// import does.
struct ContentFixture : testing::Test {
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  std::unique_ptr<FakeContentProvider> p;

  // slots says which callbacks the table offers, so a test can take one bit away to get a provider
  // without it. Provider and model both start afresh, which drops the earlier script, log, status
  // and message.
  void use(uint32_t slots) {
    p = std::make_unique<FakeContentProvider>(slots);
    memset(m.get(), 0, sizeof(LauncherModel));
    // -1 stands for progress that is not known; the 0 left by memset would be a real value.
    m->content_status.progress = -1;
    m->content_provider = &p->table;
    snprintf(m->rom_path, sizeof m->rom_path, "%s", "/roms/game.sfc");
  }
  void SetUp() override { use(kFakeContentGame); }
  // A review of n text fields "k0".."k<n-1>" with defaults "d0"...
  void script_review(int n) {
    // The count is set apart from the field list, so a test can make the two disagree, as the
    // 300-field case does.
    p->script.review_count = n;
    p->script.fields.clear();
    for (int i = 0; i < n; i++) {
      char key[16], value[16];
      snprintf(key, sizeof key, "k%d", i);
      snprintf(value, sizeof value, "d%d", i);
      p->script.fields.push_back(fake_content_field(key, value));
    }
    // The form itself is loaded by the next poll, when the model sees the review state.
    p->script.status = fake_content_status(kContentReview, 50, "Review");
  }
};

}  // namespace

TEST_F(ContentFixture, ImportStartsTheProviderWithTheChosenRom) {
  ASSERT_TRUE(launcher_model_custom_content_import(m.get(), "pack", "/in/pack.zip", nullptr));
  const FakeCall* start = p->log.last("start");
  ASSERT_NE(start, nullptr);
  // The ROM path comes from the model, and the null last argument reaches the provider as an empty
  // string.
  EXPECT_EQ(start->args, (std::vector<std::string>{"pack", "/in/pack.zip", "/roms/game.sfc", ""}));
  EXPECT_EQ(m->content_status.state, kContentImporting);
  EXPECT_EQ(m->content_status.progress, -1);
  EXPECT_STREQ(m->content_status.message, "Importing custom content...");
  EXPECT_EQ(launcher_model_custom_content_busy(m.get()), 1);
  EXPECT_EQ(launcher_model_can_launch(m.get()), 0) << "PLAY waits for the import";
}

TEST_F(ContentFixture, ImportRefusalsNameTheirReasonAndDoNotStart) {
  struct Case {
    int state;
    const char* type;
    const char* path;
    const char* message;
  } cases[] = {
      {kContentImporting, "pack", "/a", "Wait for the current import to finish."},
      {kContentReview, "pack", "/a", "Complete or cancel the content review first."},
      {kContentIdle, "", "/a", "Choose a supported file or folder to import."},
      {kContentIdle, "pack", nullptr, "Choose a supported file or folder to import."},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the counts below cover this one import.
    p->log.clear();
    // The model learns this state from the poll the import makes, so a refusal rests on the
    // provider's present state and not on the model's older copy.
    p->script.status = fake_content_status(c.state, -1);
    EXPECT_FALSE(launcher_model_custom_content_import(m.get(), c.type, c.path, nullptr));
    EXPECT_STREQ(m->content_message, c.message);
    EXPECT_EQ(p->log.count("start"), 0) << c.message;
    EXPECT_EQ(p->log.count("status"), 1) << "one poll first";
  }
  // A failed start takes the provider's error, or the fallback.
  p->script.status = fake_content_status(kContentIdle, -1);
  p->script.start_result = 0;
  EXPECT_FALSE(launcher_model_custom_content_import(m.get(), "pack", "/a", nullptr));
  EXPECT_STREQ(m->content_message, "The importer could not start.");
  // The start still fails, but the provider now has a text of its own, which takes the place of
  // the fallback.
  p->script.last_error = "Unsupported archive.";
  EXPECT_FALSE(launcher_model_custom_content_import(m.get(), "pack", "/a", nullptr));
  EXPECT_STREQ(m->content_message, "Unsupported archive.");

  use(kFakeContentGame & ~kFakeContentEntry);  // not an available provider
  // Without the entry slot the provider does not count as available, and the import gives up
  // before it polls.
  EXPECT_FALSE(launcher_model_custom_content_import(m.get(), "pack", "/a", nullptr));
  EXPECT_EQ(p->log.count("status"), 0);
}

TEST_F(ContentFixture, PollClampsProgressAndRejectsUnknownStates) {
  // 250 is held at 100 and -7 becomes -1, the value for unknown progress; 55, 0 and -1 itself pass
  // unchanged.
  struct Case {
    int progress, stored;
  } cases[] = {{250, 100}, {-7, -1}, {55, 55}, {-1, -1}, {0, 0}};
  for (const Case& c : cases) {
    p->script.status = fake_content_status(kContentImporting, c.progress, "Working");
    launcher_model_custom_content_poll(m.get());
    EXPECT_EQ(m->content_status.progress, c.stored) << c.progress;
  }
  // Texts the provider left unterminated end at their last byte.
  memset(p->script.status.message, 'x', sizeof p->script.status.message);
  // The scripted message is all x with no terminator, so the model's copy has to end itself: 255
  // characters and then the zero byte.
  launcher_model_custom_content_poll(m.get());
  EXPECT_EQ(strlen(m->content_status.message), 255u);

  // The model does not know state 5, so it drops the record and keeps the importing state left by
  // the loop above.
  p->script.status = fake_content_status(5, 10);
  launcher_model_custom_content_poll(m.get());
  EXPECT_STREQ(m->content_message, "The importer returned an unknown status.");
  EXPECT_EQ(m->content_status.state, kContentImporting) << "the bad record is not taken";
  // A status call that fails gets a different message from a record that cannot be used.
  p->script.status_result = 0;
  launcher_model_custom_content_poll(m.get());
  EXPECT_STREQ(m->content_message, "Could not read import status.");
}

TEST_F(ContentFixture, ReviewLoadsFieldsAndKeepsEditedAnswersWhileTheStateHolds) {
  script_review(3);
  launcher_model_custom_content_poll(m.get());
  ASSERT_EQ(m->review_ready, 1);
  EXPECT_EQ(m->review_field_count, 3);
  EXPECT_STREQ(m->review_values[2].id, "k2");
  EXPECT_STREQ(m->review_values[2].value, "d2");

  // Answers being typed live in review_values. Loading the form again at every poll would
  // overwrite them, so it is loaded on entering the review state and then left alone.
  snprintf(m->review_values[1].value, sizeof m->review_values[1].value, "%s", "edited");
  launcher_model_custom_content_poll(m.get());
  EXPECT_STREQ(m->review_values[1].value, "edited");
  EXPECT_EQ(p->log.count("reviewCount"), 1) << "the same state fetches nothing";

  ASSERT_EQ(launcher_model_custom_content_review_submit(m.get()), 1);
  ASSERT_EQ(p->submitted.size(), 3u);
  // Answers are sent in field order, so the edit to k1 arrives at index 1.
  EXPECT_STREQ(p->submitted[1].value, "edited");
  EXPECT_EQ(m->content_status.state, kContentImporting);
  EXPECT_STREQ(m->content_status.message, "Importing courses...");
  EXPECT_EQ(m->review_ready, 0);
  // The first submit moved the state to importing, so a second one is refused.
  EXPECT_EQ(launcher_model_custom_content_review_submit(m.get()), 0) << "no review any more";
}

TEST_F(ContentFixture, ReviewFormsThatCannotLoadSayWhy) {
  // A count out of range gets the first text, even though the script still holds three valid
  // fields. A field that cannot be used or fetched gets the second.
  const char* kTooMany = "Too many import details to review. Cancel and try again.";
  const char* kBroken = "Some import details could not be loaded. Cancel and try again.";
  struct Case {
    // Each function spoils one thing in an otherwise valid form of three fields, so the message
    // can be traced to that change.
    const char* what;
    void (*script)(FakeContentScript& s);
    const char* message;
  } cases[] = {
      {"300 fields", [](FakeContentScript& s) { s.review_count = 300; }, kTooMany},
      {"a negative count", [](FakeContentScript& s) { s.review_count = -1; }, kTooMany},
      {"a duplicate key", [](FakeContentScript& s) { snprintf(s.fields[1].id, sizeof s.fields[1].id, "k0"); }, kBroken},
      {"an empty key", [](FakeContentScript& s) { s.fields[2].id[0] = 0; }, kBroken},
      {"kind 2", [](FakeContentScript& s) { s.fields[0].kind = 2; }, kBroken},
      {"a choice without options", [](FakeContentScript& s) { s.fields[0].kind = 1; }, kBroken},
      {"a failed fetch", [](FakeContentScript& s) { s.field_fail_at = 1; }, kBroken},
  };
  for (const Case& c : cases) {
    // A new provider and model for each case, so no message or form is carried over from the one
    // before.
    use(kFakeContentGame);
    script_review(3);
    c.script(p->script);
    launcher_model_custom_content_poll(m.get());
    EXPECT_STREQ(m->content_message, c.message) << c.what;
    EXPECT_EQ(m->review_ready, 0) << c.what;
    // A form that did not load cannot be submitted, although the provider is in its review state.
    EXPECT_EQ(launcher_model_custom_content_review_submit(m.get()), 0) << c.what;
  }
  // A choice field needs the option slot.
  use(kFakeContentGame & ~kFakeContentReviewOption);
  // The choice field set up next has options; what is missing is the callback that would read
  // them.
  script_review(1);
  p->script.fields[0] = fake_content_field("league", "1", 1, 3);
  launcher_model_custom_content_poll(m.get());
  EXPECT_STREQ(m->content_message, kBroken);
}

TEST_F(ContentFixture, CancelReturnsToIdleAndFailuresKeepTheReview) {
  script_review(2);
  launcher_model_custom_content_poll(m.get());
  // A refused cancel leaves the form loaded, so the player can try again, and the failing submit
  // below still has a form to send.
  p->script.cancel_result = 0;
  EXPECT_EQ(launcher_model_custom_content_review_cancel(m.get()), 0);
  EXPECT_STREQ(m->content_message, "This import could not be cancelled. Please try again.");
  EXPECT_EQ(m->review_ready, 1);
  p->script.submit_result = 0;
  EXPECT_EQ(launcher_model_custom_content_review_submit(m.get()), 0);
  EXPECT_STREQ(m->content_message, "Check the details below and try again.");

  p->script.cancel_result = 1;
  // A cancel that succeeds clears the form and the old message along with the state.
  EXPECT_EQ(launcher_model_custom_content_review_cancel(m.get()), 1);
  EXPECT_EQ(m->content_status.state, kContentIdle);
  EXPECT_EQ(m->review_field_count, 0);
  EXPECT_STREQ(m->content_message, "");
  EXPECT_EQ(launcher_model_custom_content_review_cancel(m.get()), 0) << "not in review";
}

TEST_F(ContentFixture, OpenFolderNeedsItsSlot) {
  // The earlier text makes it visible that a missing slot leaves the message alone.
  snprintf(m->content_message, sizeof m->content_message, "%s", "earlier");
  EXPECT_EQ(launcher_model_custom_content_open_folder(m.get(), "pack"), 0);
  EXPECT_STREQ(m->content_message, "earlier") << "the game's provider has no open-folder slot";

  use(kFakeContentAll);
  EXPECT_EQ(launcher_model_custom_content_open_folder(m.get(), "pack"), 1);
  EXPECT_EQ(p->log.last("openFolder")->args[0], "pack");
  // With the slot present a failure does write a message, unlike the missing slot above.
  p->script.open_folder_result = 0;
  EXPECT_EQ(launcher_model_custom_content_open_folder(m.get(), "pack"), 0);
  EXPECT_STREQ(m->content_message, "The content folder could not be opened.");
}

// Cancel of a running import: only in state 1, through the provider's
// cancel slot; the state stays until the provider says how the import
// ended, and a refusal says why.
TEST_F(ContentFixture, CancelOfARunningImportAsksTheProviderAndWaitsForIt) {
  p->script.status = fake_content_status(kContentComplete, 100);
  launcher_model_custom_content_poll(m.get());
  EXPECT_EQ(launcher_model_custom_content_cancel(m.get()), 0) << "nothing runs";
  // The state is checked first, so with the import complete the provider is not asked at all.
  EXPECT_EQ(p->log.count("reviewCancel"), 0);

  p->script.status = fake_content_status(kContentImporting, 30);
  launcher_model_custom_content_poll(m.get());
  // Set beforehand so that the accepted cancel can be seen to clear it.
  snprintf(m->content_message, sizeof m->content_message, "%s", "earlier");
  EXPECT_EQ(launcher_model_custom_content_cancel(m.get()), 1);
  // A running import is cancelled through the same callback as a review.
  EXPECT_EQ(p->log.count("reviewCancel"), 1);
  EXPECT_EQ(m->content_status.state, kContentImporting) << "the provider decides when it has stopped";
  EXPECT_STREQ(m->content_message, "");

  p->script.cancel_result = 0;
  // The state is still importing after the accepted cancel, so the model asks the provider again
  // and this time gets a refusal.
  EXPECT_EQ(launcher_model_custom_content_cancel(m.get()), 0);
  EXPECT_STREQ(m->content_message, "This import could not be cancelled. Please try again.");

  use(kFakeContentGame & ~kFakeContentReviewCancel);
  p->script.status = fake_content_status(kContentImporting, 30);
  launcher_model_custom_content_poll(m.get());
  EXPECT_EQ(launcher_model_custom_content_cancel(m.get()), 0) << "no cancel slot";
}
