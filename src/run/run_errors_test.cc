/*
 * Checks the texts and values that a run's failures carry. ECodeText gives the screen's line,
 * while what() of ECodeError and RunError gives the account for stderr, so the two wordings are
 * tested apart. ReportECode and FatalError are called for their throw, and the caught exception is
 * then read back. FatalError also writes ErrorText into the RunState, which is checked after the
 * catch.
 */
#include "run/run_errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "run/run_testing.h"

namespace twinscan {
namespace {

using ::testing::HasSubstr;

// The blank after each colon stands where a plus sign would, so a negative number closes up to the
// colon. Elements reach 2147483648, which needs the 64-bit field.
TEST(ECodeTextTest, SpaceBeforeEachNumberUnlessNegative) {
  static const struct {
    ECode code;
    std::int64_t element;
    const char* text;
  } cases[] = {
      {258, 1, "ECode error: 258, Element: 1"},
      {10, 9558, "ECode error: 10, Element: 9558"},
      {-1, 1, "ECode error:-1, Element: 1"},
      {8, -32768, "ECode error: 8, Element:-32768"},
      {0, 0, "ECode error: 0, Element: 0"},
      // A wide store's records: past 16 bits, and one past its count.
      {10, 65536, "ECode error: 10, Element: 65536"},
      {10, 1000001, "ECode error: 10, Element: 1000001"},
      {8, 2147483648, "ECode error: 8, Element: 2147483648"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ECodeText(c.code, c.element), c.text) << c.code << " " << c.element;
  }
}

// The detail appears twice: by itself through HostDetail, and after the code and element in
// what().
TEST(ReportECodeTest, ThrowsCodeElementAndDetail) {
  const std::optional<ECodeError> e =
      CaughtECodeError([&] { ReportECode(259, 1, "/bbs/ALLFILES.DAT: No such file or directory"); },
                       "ReportECode returned");
  if (e) {
    EXPECT_EQ(e->Code(), 259);
    EXPECT_EQ(e->Element(), 1);
    EXPECT_EQ(e->HostDetail(), "/bbs/ALLFILES.DAT: No such file or directory");
    EXPECT_STREQ(e->what(), "ECode 259 at element 1: /bbs/ALLFILES.DAT: No such file or directory");
  }
}

// With no detail, 259 falls back to its DOS error number, 3. With one, as for 261, the detail
// takes that number's place. Codes 8 and 10 are the store's own and get its meaning.
TEST(ECodeErrorTest, WhatIsTheStderrLinesAccountOfTheCall) {
  static const struct {
    ECode code;
    std::int32_t element;
    const char* detail;
    const char* what;
  } cases[] = {
      {259, 1, "", "ECode 259 at element 1: DOS error 3"},
      {261, 7, "C:\\X (/c/X): Permission denied",
       "ECode 261 at element 7: C:\\X (/c/X): Permission denied"},
      {8, 4, "", "ECode 8 at element 4: more records than the store was set up for"},
      // A store code says what the store meant; no host detail belongs to it.
      {10, 9558, "ignored", "ECode 10 at element 9558: the record store's memory is full"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(ECodeError(c.code, c.element, c.detail).what(), c.what) << c.code;
  }
}

TEST(FatalErrorTest, SetsErrorTextAndThrowsNumberZero) {
  RunState state;
  try {
    FatalError(state, "Unable to determine maximum file areas number.");
    // Fails the test if the call comes back, since a missing throw would otherwise skip the checks
    // in the handler.
    FAIL() << "FatalError returned";
  } catch (const RunError& e) {
    EXPECT_EQ(e.ErrorNumber(), 0);
    EXPECT_TRUE(e.HostDetail().empty());
    EXPECT_THAT(e.what(), HasSubstr("Unable to determine maximum file areas number."));
  }
  // Read after the handler, to show that the text outlives the exception in the state.
  EXPECT_EQ(state.ErrorText, "Unable to determine maximum file areas number.");
}

// The path goes into the exception alone; ErrorText must hold the message without it, as the last
// check shows.
TEST(FatalErrorTest, KeepsHostDetailApartFromErrorText) {
  RunState state;
  try {
    FatalError(state, "Unsupported MAKEWILD version: 5.00", "/bbs/MAKEWILD.DAT");
    FAIL() << "FatalError returned";
  } catch (const RunError& e) {
    EXPECT_EQ(e.HostDetail(), "/bbs/MAKEWILD.DAT");
    EXPECT_THAT(e.what(), HasSubstr("Unsupported MAKEWILD version: 5.00"));
  }
  EXPECT_EQ(state.ErrorText, "Unsupported MAKEWILD version: 5.00");
}

TEST(RunErrorTest, MessageNamesNumberMeaningAndDetail) {
  const RunError e(61, "TWINSCAN.RPT (/bbs/TWINSCAN.RPT): No space left on device");
  EXPECT_EQ(e.ErrorNumber(), 61);
  EXPECT_EQ(e.HostDetail(), "TWINSCAN.RPT (/bbs/TWINSCAN.RPT): No space left on device");
  EXPECT_STREQ(e.what(),
               "error 61 (disk full): TWINSCAN.RPT (/bbs/TWINSCAN.RPT): No space left on device");
  // An empty detail leaves neither a colon nor a blank after the closing bracket.
  EXPECT_STREQ(RunError(70, "").what(), "error 70 (permission denied)");
}

// The list is kept by hand, so a new constant in error_number has to be added here as well as to
// the switch.
TEST(ErrorNumberMeaningTest, EveryNamedNumberHasAMeaning) {
  namespace e = error_number;
  static const std::int16_t numbers[] = {
      e::kFatal,
      e::kArgumentOutOfRange,
      e::kOverflow,
      e::kOutOfMemory,
      e::kOutOfStringSpace,
      e::kInternalError,
      e::kBadFileNameOrNumber,
      e::kFileNotFound,
      e::kDeviceIo,
      e::kDiskFull,
      e::kBadFileName,
      e::kTooManyFiles,
      e::kDeviceUnavailable,
      e::kPermissionDenied,
      e::kDiskNotReady,
      e::kDiskMedia,
      e::kPathFileAccess,
      e::kPathNotFound,
  };
  for (const std::int16_t n : numbers) {
    // "unnamed error" is the switch's default, so getting it here means that a listed number has
    // no case.
    EXPECT_STRNE(ErrorNumberMeaning(n), "unnamed error") << n;
  }
  EXPECT_STREQ(ErrorNumberMeaning(e::kInternalError), "internal error");
  EXPECT_STREQ(ErrorNumberMeaning(e::kArgumentOutOfRange), "an argument out of range");
  // 99 is not among the named numbers and shows the default itself.
  EXPECT_STREQ(ErrorNumberMeaning(99), "unnamed error");
}

}  // namespace
}  // namespace twinscan
