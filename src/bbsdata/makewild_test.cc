/*
 * Checks ReadMakewildSetup from end to end: a planned MAKEWILD.DAT is written to a temporary drive
 * C:, the reader runs over the real DOS services, and the run state or the raised error is
 * compared. A fatal end shows as a RunError with number 0 and its text in ErrorText, while a
 * refused open, read or close shows as an ECodeError. Tests that need one outcome share the
 * fixture's drive and state. Tables whose cases each write another file build a drive and a state
 * per case, so that nothing carries over.
 */
#include "bbsdata/makewild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "bbsdata/bbsdata_testing.h"
#include "fixtures/wildcat_fixture.h"
#include "run/run_errors.h"
#include "run/run_testing.h"

namespace twinscan {
namespace {

using fixtures::MakewildBytes;
using fixtures::MakewildPlan;

// The reader keeps its own copies of these texts in an unnamed namespace, so they are spelled out
// again here and must match to the letter.
constexpr char kNotFound[] = "Unable to locate MAKEWILD.DAT in the DOS path.";
constexpr char kNoMaxArea[] = "Unable to determine maximum file areas number.";

// `version` chooses the layout the fields are written in, while `version_text` is what the reader
// judges by, so a test can set the two apart. The area 20 lies within the limits of both layouts,
// 1000 and 32760, and so passes unless a test changes it.
MakewildPlan Plan(int version, std::string version_text) {
  MakewildPlan plan;
  plan.version = version;
  plan.version_text = std::move(version_text);
  plan.bbs_name = "The Night Owl BBS";
  plan.all_files_dir = "C:\\WILDCAT\\";
  plan.max_file_area = 20;
  return plan;
}

class MakewildTest : public ::testing::Test {
 protected:
  // Runs the reader with the current directory `cwd` on C: and the host PATH `path`.
  void Read(const std::string& cwd, const std::string& path = "") {
    // Services creates `cwd` when it is not there, so a test may name a directory it wrote nothing
    // to, such as WORK.
    auto dos = drive_.Services(cwd, path);
    ReadMakewildSetup(state_, *dos);
  }
  // The fatal error's text, or "(none)" when the reader returned.
  std::string FatalText(const std::string& cwd, const std::string& path = "") {
    try {
      Read(cwd, path);
    } catch (const RunError& e) {
      // Number 0 marks a fatal error with its own text; a field outside its block would arrive
      // here with 5.
      EXPECT_EQ(e.ErrorNumber(), 0);
      return state_.ErrorText;
    }
    return "(none)";
  }

  DriveC drive_;
  // The state lives as long as the test, so after a throw the test can still look at ErrorText and
  // DataHandle.
  RunState state_ = [] {
    RunState s;
    s.ShareMode = 64;
    return s;
  }();
};

TEST_F(MakewildTest, FoundInTheCurrentDirectory) {
  drive_.Write("WILDCAT/MAKEWILD.DAT", MakewildBytes(Plan(4, "4.10")));
  Read("WILDCAT");
  EXPECT_EQ(state_.MakewildVersion, 4);
  EXPECT_EQ(state_.BbsName, "The Night Owl BBS");
  EXPECT_EQ(state_.AllFilesDir, "C:\\WILDCAT\\");
  EXPECT_EQ(state_.MaxFileArea, 20);
  EXPECT_EQ(state_.ErrorText, "");
  EXPECT_EQ(state_.DataHandle, 0);  // closed again
  EXPECT_EQ(drive_.fs.Opened().back(), drive_.Host("WILDCAT/MAKEWILD.DAT"));
}

TEST_F(MakewildTest, FoundInTheRootDirectory) {
  drive_.Write("MAKEWILD.DAT", MakewildBytes(Plan(3, "3.90")));
  // With an empty `cwd` the root itself is current, and the full name must still get just one
  // backslash before MAKEWILD.DAT.
  Read("");
  EXPECT_EQ(state_.MakewildVersion, 3);
  EXPECT_EQ(drive_.fs.Opened().back(), drive_.Host("MAKEWILD.DAT"));
}

TEST_F(MakewildTest, FoundOnlyOnThePath) {
  // A lower-case path entry is upper-cased and still found, case-insensitively.
  MakewildPlan first = Plan(4, "4.10");
  first.bbs_name = "FIRST";
  MakewildPlan second = Plan(4, "4.10");
  second.bbs_name = "SECOND";
  drive_.Write("bbs/MAKEWILD.DAT", MakewildBytes(first));
  drive_.Write("WC/MAKEWILD.DAT", MakewildBytes(second));
  // WORK holds no file, which sends the reader to the PATH. The first two entries yield nothing
  // and must be passed over without an error; of the two that hold the file the earlier one wins,
  // hence FIRST.
  Read("WORK", DriveC::PathVariable(
                   {"/nonexistent", drive_.Host("DOS"), drive_.Host("bbs"), drive_.Host("WC")}));
  EXPECT_EQ(state_.BbsName, "FIRST");
  EXPECT_EQ(state_.ErrorText, "");
  EXPECT_EQ(drive_.fs.Opened().back(), drive_.Host("bbs/MAKEWILD.DAT"));
}

TEST_F(MakewildTest, NotFoundAnywhere) {
  // The file is on the drive but neither in the current directory nor on the PATH, which shows
  // that the search does not go through other directories.
  drive_.Write("ELSEWHERE/MAKEWILD.DAT", MakewildBytes(Plan(4, "4.10")));
  EXPECT_EQ(FatalText("WORK", drive_.Host("DOS")), kNotFound);
  EXPECT_EQ(FatalText("WORK"), kNotFound);
  EXPECT_EQ(state_.DataHandle, 0);
}

TEST_F(MakewildTest, ACurrentDirectoryTheHostRefusesIsToldWithTheHostsReason) {
  // MAKEWILD.DAT is there, but the directory cannot be read (or its path
  // is too long for the host): the screen is the not-found one, and the
  // host detail says why rather than that the file is not there.
  for (const int error : {EACCES, ENAMETOOLONG}) {
    SCOPED_TRACE(std::strerror(error));
    DriveC drive;
    drive.Write("WILDCAT/MAKEWILD.DAT", MakewildBytes(Plan(4, "4.10")));
    const std::string cwd = drive.Host("WILDCAT");
    // The rule gives 0 to let a call through and a negative errno to fail it. Only the listing of
    // the current directory fails, so the search itself is refused although the file exists.
    drive.fs.FailWhen([&](const CallRecord& call) {
      return call.call == HostCall::kListDirectory && call.path == cwd ? -error : 0;
    });
    RunState state;
    auto dos = drive.Services("WILDCAT", "");
    try {
      ReadMakewildSetup(state, *dos);
      ADD_FAILURE() << "the reader returned";
    } catch (const RunError& e) {
      EXPECT_EQ(state.ErrorText, kNotFound);
      // The refusal, path and reason together, stands in parentheses. Had the search reported no
      // refusal, the detail would begin "MAKEWILD.DAT is neither in" instead, and this would not
      // be found.
      EXPECT_NE(e.HostDetail().find("MAKEWILD.DAT cannot be looked for in the current directory (" +
                                    cwd + ": " + std::strerror(error) + ")"),
                std::string::npos)
          << e.HostDetail();
    }
  }
}

// A text that starts with 4 is version 4; otherwise "3." anywhere in it makes version 3. So "43"
// passes as 4 and "13.1" as 3, while "3" lacks the dot and " 4.1" starts with a blank, and both
// are refused.
TEST_F(MakewildTest, VersionTexts) {
  static const struct {
    const char* text;
    // Replaces the length byte when set. Its presence is what counts below, not its value, so 0 is
    // an override too; 6 is one above the maximum of 5.
    std::optional<std::uint8_t> length;
    int layout;   // where the other fields are written
    int version;  // 0: unsupported
  } cases[] = {
      {"4.10", {}, 4, 4}, {"3.90", {}, 3, 3}, {"43", {}, 4, 4},  {"13.1", {}, 3, 3},
      {"4", {}, 4, 4},    {"3.", {}, 3, 3},   {"5.0", {}, 4, 0}, {"3", {}, 3, 0},
      {"v3.9", {}, 3, 3}, {" 4.1", {}, 4, 0}, {"4.10", 0, 4, 0}, {"4.10", 6, 4, 0},
  };
  for (const auto& c : cases) {
    DriveC drive;
    MakewildPlan plan = Plan(c.layout, c.text);
    plan.version_length = c.length;
    drive.Write("MAKEWILD.DAT", MakewildBytes(plan));
    RunState state;
    auto dos = drive.Services("", "");
    if (c.version != 0) {
      ReadMakewildSetup(state, *dos);
      EXPECT_EQ(state.MakewildVersion, c.version) << c.text;
      EXPECT_EQ(state.BbsName, "The Night Owl BBS") << c.text;
      EXPECT_EQ(state.MaxFileArea, 20) << c.text;
      continue;
    }
    // An unusable length byte gives an empty version text.
    const std::string shown = c.length ? "" : c.text;
    try {
      ReadMakewildSetup(state, *dos);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const RunError& e) {
      EXPECT_EQ(e.ErrorNumber(), 0);
      EXPECT_EQ(state.ErrorText, "Unsupported MAKEWILD version: " + shown) << c.text;
    }
  }
}

TEST_F(MakewildTest, TextLengthsAtTheirLimits) {
  MakewildPlan plan = Plan(4, "4.10");
  plan.bbs_name = std::string(30, 'B');
  plan.all_files_dir = std::string(65, 'D');
  drive_.Write("MAKEWILD.DAT", MakewildBytes(plan));
  Read("");
  EXPECT_EQ(state_.BbsName, std::string(30, 'B'));
  EXPECT_EQ(state_.AllFilesDir, std::string(65, 'D'));

  // One more than the maximum: dropped whole, not cut.
  plan.bbs_name = std::string(31, 'B');
  plan.all_files_dir = std::string(66, 'D');
  drive_.Write("MAKEWILD.DAT", MakewildBytes(plan));
  // The state still holds the names from the first read, so the empty results also show that a
  // dropped text overwrites the old value.
  Read("");
  EXPECT_EQ(state_.BbsName, "");
  EXPECT_EQ(state_.AllFilesDir, "");

  // Here the length bytes no longer follow the texts: 0 means no text, and 255 is far above the
  // maximum of 65.
  plan.bbs_name_length = 0;
  plan.all_files_dir_length = 255;
  drive_.Write("MAKEWILD.DAT", MakewildBytes(plan));
  Read("");
  EXPECT_EQ(state_.BbsName, "");
  EXPECT_EQ(state_.AllFilesDir, "");
}

// An area above its layout's limit is turned into 0 and then refused like a stored 0. The blanks'
// 8224 therefore passes in version 4, whose limit is 32760, but fails in version 3, whose limit is
// 1000. A file of 1106 bytes keeps only the low byte at offset 1105, 20 or 0x14, and the blank
// 0x20 becomes the high byte: 0x2014.
TEST_F(MakewildTest, MaximumFileArea) {
  static const struct {
    int version;
    std::uint16_t area;
    // The length of the file written; unset leaves it at the full 1280 bytes. The version 3 area
    // lies at 801 and 802, so 803 bytes are just enough for it.
    std::optional<std::size_t> total_size;
    std::int32_t expected;  // 0: fails
  } cases[] = {
      {3, 1, {}, 1},
      {3, 1000, {}, 1000},
      {3, 1001, {}, 0},
      {3, 0, {}, 0},
      {4, 1, {}, 1},
      {4, 32760, {}, 32760},
      {4, 32761, {}, 0},
      {4, 0, {}, 0},
      {4, 65535, {}, 0},
      // Short files: the area reads from the blanks of the setup block, 8224.
      {4, 20, 1105, 8224},
      {4, 20, 200, 8224},
      {3, 20, 801, 0},
      {3, 20, 100, 0},
      {4, 20, 1106, 0x2014},  // one byte of the file, one blank
      {3, 20, 803, 20},
  };
  for (const auto& c : cases) {
    DriveC drive;
    MakewildPlan plan = Plan(c.version, c.version == 3 ? "3.90" : "4.10");
    plan.max_file_area = c.area;
    plan.total_size = c.total_size;
    drive.Write("MAKEWILD.DAT", MakewildBytes(plan));
    RunState state;
    auto dos = drive.Services("", "");
    const std::string label = "version " + std::to_string(c.version) + " area " +
                              std::to_string(c.area) + " size " +
                              std::to_string(c.total_size.value_or(1280));
    if (c.expected != 0) {
      ReadMakewildSetup(state, *dos);
      EXPECT_EQ(state.MaxFileArea, c.expected) << label;
      continue;
    }
    try {
      ReadMakewildSetup(state, *dos);
      ADD_FAILURE() << "accepted " << label;
    } catch (const RunError& e) {
      EXPECT_EQ(e.ErrorNumber(), 0) << label;
      EXPECT_EQ(state.ErrorText, kNoMaxArea) << label;
    }
  }
}

// An empty file is still found by name, opened and read without an error, so it is the version
// check that ends the run.
TEST_F(MakewildTest, EmptyFileIsUnsupported) {
  drive_.Write("MAKEWILD.DAT", {});
  // Blanks everywhere: the version length byte is 32, above 5.
  EXPECT_EQ(FatalText(""), "Unsupported MAKEWILD version: ");
}

TEST_F(MakewildTest, ServiceFailuresReportElement1) {
  drive_.Write("MAKEWILD.DAT", MakewildBytes(Plan(4, "4.10")));
  static const struct {
    const char* what;
    bool fail_open, fail_read, fail_close;
    // A failed open never stores a handle, and the close clears DataHandle before its result is
    // tested. Only a failed read raises while the handle is still in the state.
    bool handle_left_open;
  } cases[] = {
      {"open", true, false, false, false},
      {"read", false, true, false, true},
      {"close", false, false, true, false},
  };
  for (const auto& c : cases) {
    // Each case sets its own rule on the shared drive; the file stays as written, so the host call
    // that fails is all that differs.
    drive_.fs.FailWhen([&c](const CallRecord& call) {
      if (call.call == HostCall::kOpen && c.fail_open) return -EACCES;
      if (call.call == HostCall::kRead && c.fail_read) return -EIO;
      if (call.call == HostCall::kClose && c.fail_close) return -EIO;
      return 0;
    });
    // A new state for each case, since the handle left by the failed read would spoil the
    // DataHandle check of the next one.
    RunState state;
    auto dos = drive_.Services("", "");
    const std::optional<ECodeError> e = CaughtECodeError(
        [&] { ReadMakewildSetup(state, *dos); }, std::string(c.what) + " failure not reported");
    // The checks on the error are skipped when none was caught, but those on the state below still
    // run.
    if (e) {
      EXPECT_GT(e->Code(), 256) << c.what;
      EXPECT_EQ(e->Element(), 1) << c.what;
      EXPECT_FALSE(e->HostDetail().empty()) << c.what;
    }
    // The locating text is gone once the file was found.
    EXPECT_EQ(state.ErrorText, "") << c.what;
    // The shutdown closes a file left open by a failed read.
    EXPECT_EQ(state.DataHandle != 0, c.handle_left_open) << c.what;
  }
}

}  // namespace
}  // namespace twinscan
