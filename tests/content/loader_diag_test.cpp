// Pack-loader diagnostics: keeping, truncating and printing reports.
#include <gtest/gtest.h>

#include <string>

#include "content/loader_diag.h"

// Sends 65 reports through the process-wide list, which is cleared first so that earlier tests
// leave nothing in it. The first 64 are kept in order and the last is only printed; reading past
// the end gives an empty string, not null.
TEST(LoaderDiagnostics, KeepsSixtyFourAndPrintsEveryReport) {
  SorvexTracksDiagnosticsClear();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 65; i++) SorvexTracksReport(("pack " + std::to_string(i) + " refused").c_str());
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(SorvexTracksDiagnosticCount(), 64u);
  EXPECT_STREQ(SorvexTracksDiagnostic(0), "pack 0 refused");
  EXPECT_STREQ(SorvexTracksDiagnostic(63), "pack 63 refused");
  EXPECT_STREQ(SorvexTracksDiagnostic(64), "");
  EXPECT_NE(printed.find("[pack-loader] pack 64 refused\n"), std::string::npos);
  // A match at position 0 shows that nothing was printed ahead of the first report.
  EXPECT_EQ(printed.rfind("[pack-loader] pack 0 refused\n", 0), 0u);

  SorvexTracksDiagnosticsClear();
  EXPECT_EQ(SorvexTracksDiagnosticCount(), 0u);
  EXPECT_STREQ(SorvexTracksDiagnostic(0), "");
}

TEST(LoaderDiagnostics, LongTextKeptShortPrintedWhole) {
  SorvexTracksDiagnosticsClear();
  const std::string text(300, 'x');
  testing::internal::CaptureStderr();
  SorvexTracksReport(text.c_str());
  const std::string printed = testing::internal::GetCapturedStderr();
  // Of 300 characters the list keeps the first 255, while stderr gets the whole line.
  EXPECT_EQ(std::string(SorvexTracksDiagnostic(0)), text.substr(0, 255));
  EXPECT_EQ(printed, "[pack-loader] " + text + "\n");
  SorvexTracksDiagnosticsClear();
}
