// The whole program, run as a sysop would: the built binary in a temporary
// BBS tree reached through the drive map, keys on standard input, and the
// report, the final screen, the stderr line and the exit status checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "fixtures/wildcat_fixture.h"

namespace twinscan {
namespace {

namespace fs = std::filesystem;
using e2e::ProcessResult;
using fixtures::AllFilesPlan;
using fixtures::DayNumberOf;
using fixtures::FileEntry;
using fixtures::MakewildPlan;

// The final screen as rows of characters (1-based), decoded from UTF-8.
class Transcript {
 public:
  explicit Transcript(const std::string& out) {
    std::u32string row;
    for (std::size_t i = 0; i < out.size();) {
      const auto c = static_cast<unsigned char>(out[i]);
      char32_t cp = c;
      std::size_t len = 1;
      if (c >= 0xF0) {
        cp = c & 0x07u;
        len = 4;
      } else if (c >= 0xE0) {
        cp = c & 0x0Fu;
        len = 3;
      } else if (c >= 0xC0) {
        cp = c & 0x1Fu;
        len = 2;
      }
      for (std::size_t k = 1; k < len && i + k < out.size(); ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(out[i + k]) & 0x3Fu);
      }
      i += len;
      if (cp == U'\n') {
        rows_.push_back(row);
        row.clear();
      } else {
        row.push_back(cp);
      }
    }
    if (!row.empty()) rows_.push_back(row);
  }
  std::size_t rows() const { return rows_.size(); }
  // The ASCII text at (row, column), as long as `length`; blanks past a
  // trimmed row's end.
  std::string At(int row, int column, std::size_t length) const {
    std::string text;
    if (row < 1 || static_cast<std::size_t>(row) > rows_.size()) return "<no row>";
    const std::u32string& r = rows_[static_cast<std::size_t>(row - 1)];
    for (std::size_t k = 0; k < length; ++k) {
      const std::size_t at = static_cast<std::size_t>(column - 1) + k;
      const char32_t cp = at < r.size() ? r[at] : U' ';
      text.push_back(cp < 128 ? static_cast<char>(cp) : '#');
    }
    return text;
  }
  // Whether `text` stands centred on `row` as the console centres it.
  bool Centred(int row, const std::string& text) const {
    const int column = 40 - static_cast<int>(text.size()) / 2;
    return At(row, column, text.size()) == text;
  }
  bool RowBlankInside(int row) const { return At(row, 2, 77) == std::string(77, ' '); }
  std::string Row(int row) const { return At(row, 1, 80); }

 private:
  std::vector<std::u32string> rows_;
};

std::string ReportLineFor(const std::string& name, const std::string& date, const std::string& size,
                          const std::string& area) {
  return std::string(18, ' ') + name + "  " + date + "  " + size + std::string(5, ' ') + area +
         "\r\n";
}

// The report centres a text of length L behind floor(40 - L / 2) spaces.
std::string Header(const std::string& bbs_name, const std::string& title) {
  const std::string crlf = "\r\n";
  return std::string(79, '=') + crlf + std::string((80 - bbs_name.size()) / 2, ' ') + bbs_name +
         crlf + " " + crlf + std::string((80 - title.size()) / 2, ' ') + title + crlf +
         std::string(79, '-') + crlf + std::string(19, ' ') +
         "File Name      Date         Size     Area" + crlf + std::string(79, '=') + crlf;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A BBS tree: drive C: at <tmp>/C, the BBS in C:\WILDCAT, run from there.
class Bbs {
 public:
  Bbs() : drive_(tmp_.path() / "C"), bbs_(drive_ / "WILDCAT") {
    fs::create_directories(bbs_);
    env_ = {{"TWINSCAN_DRIVE_C", drive_.string()}, {"PATH", "/usr/bin:/bin"}};
    cwd_ = bbs_;
  }
  const fs::path& drive() const { return drive_; }
  const fs::path& dir() const { return bbs_; }
  void Setenv(const std::string& name, const std::string& value) { env_[name] = value; }
  void Unsetenv(const std::string& name) { env_.erase(name); }
  void RunFrom(const fs::path& cwd) { cwd_ = cwd; }

  void WriteMakewild(const MakewildPlan& plan, const fs::path& where = {}) {
    fixtures::WriteBytes((where.empty() ? bbs_ : where) / "MAKEWILD.DAT",
                         fixtures::MakewildBytes(plan));
  }
  void WriteAllFiles(const AllFilesPlan& plan) {
    fixtures::WriteBytes(bbs_ / "ALLFILES.DAT", fixtures::AllFilesBytes(plan));
  }
  ProcessResult Run(const std::string& keys, std::vector<std::string> args = {},
                    bool unprivileged = false) {
    e2e::ProcessOptions options;
    options.args = std::move(args);
    options.cwd = cwd_.string();
    options.env = env_;
    options.input = keys;
    options.as_unprivileged_user = unprivileged;
    return e2e::RunProcess(TWINSCAN_BINARY, options);
  }
  std::string Report() const { return ReadFile(cwd_ / "TWINSCAN.RPT"); }
  bool HasReport() const { return fs::exists(fs::symlink_status(cwd_ / "TWINSCAN.RPT")); }

 private:
  fixtures::TempDir tmp_;
  fs::path drive_;
  fs::path bbs_;
  fs::path cwd_;
  std::map<std::string, std::string> env_;
};

// A small file base: two versions of one program, one name with two
// extensions, a deleted record and an area above the maximum.
FileEntry Entry(const std::string& name, std::int32_t size, std::uint16_t day, std::uint16_t area,
                std::int32_t status = 0) {
  FileEntry entry;
  entry.name = name;
  entry.size = size;
  entry.day_number = day;
  entry.area = area;
  entry.status = status;
  return entry;
}

std::vector<FileEntry> SmallFileBase() {
  const std::uint16_t d1 = DayNumberOf(1993, 2, 1);
  const std::uint16_t d2 = DayNumberOf(1994, 11, 30);
  return {
      Entry("PKZ204G.ZIP", 190000, d1, 12),
      Entry("ARJ241.EXE", 5000, d2, 3),
      Entry("PKZ204G.EXE", 202574, d1, 12),
      Entry("GONE.ZIP", 10, d1, 3, 1),  // deleted
      Entry("ARJ250.EXE", 123456, d2, 3),
      Entry("FAR.ZIP", 99, d1, 51),  // above the maximum area
      Entry("README", 0, d2, 1),
  };
}

MakewildPlan SetupFile(int version) {
  MakewildPlan plan;
  plan.version = version;
  plan.version_text = version == 4 ? "4.10" : "3.90";
  plan.bbs_name = "DEMO BBS";
  plan.all_files_dir = "C:\\WILDCAT\\";
  plan.max_file_area = 50;
  return plan;
}

AllFilesPlan Files(int version, std::vector<FileEntry> records) {
  AllFilesPlan plan;
  plan.version = version;
  plan.record_length = 200;
  plan.records = std::move(records);
  return plan;
}

void ExpectClosingLines(const Transcript& screen) {
  EXPECT_TRUE(screen.Centred(22, ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<")) << screen.Row(22);
  EXPECT_TRUE(screen.Centred(23, " Program will terminate in 5 seconds - or strike any key "))
      << screen.Row(23);
}

TEST(EndToEndTest, FixedModeOnVersion4WritesTheReportAndTheScreen) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  const ProcessResult r = bbs.Run("5 ");  // the mode key, then a key that ends the sort pause
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bbs.Report(), Header("DEMO BBS", "Listing of files where 5 characters match") +
                              ReportLineFor("PKZ204G .EXE", "02/01/93", " 202,574", "   12") +
                              ReportLineFor("PKZ204G .ZIP", "02/01/93", " 190,000", "   12") +
                              "\r\n");

  const Transcript screen(r.out);
  ASSERT_EQ(screen.rows(), 24u) << r.out;
  EXPECT_EQ(screen.At(1, 1, 3), "###") << "the frame's corner and line";
  EXPECT_TRUE(screen.Centred(2, " TWINSCAN version 1.20, for Wildcat 4.x & 3.x BBS data files "));
  EXPECT_TRUE(screen.Centred(8, "DEMO BBS")) << screen.Row(8);
  EXPECT_TRUE(screen.Centred(10, "Reading MAKEWILD.DAT"));
  EXPECT_EQ(screen.At(12, 26, 31), "Reading file records:         5") << screen.Row(12);
  EXPECT_TRUE(screen.Centred(14, "Sorting File Data"));
  EXPECT_TRUE(screen.Centred(16, "Writing output file: TWINSCAN.RPT"));
  EXPECT_TRUE(screen.Centred(18, "Output file is complete."));
  EXPECT_TRUE(screen.Centred(20, "Comparing the first 5 characters")) << screen.Row(20);
  EXPECT_TRUE(screen.Centred(22, "System memory allows processing up to 13049 files."));
  EXPECT_TRUE(screen.Centred(23, "Remove memory resident software if more files are needed."));
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no escape sequence in a transcript";
  EXPECT_EQ(r.out.find('\a'), std::string::npos) << "no bell in a transcript";
}

TEST(EndToEndTest, SmartModeOnVersion3) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(3));
  bbs.WriteAllFiles(Files(3, SmallFileBase()));
  const ProcessResult r = bbs.Run("s ");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // ARJ241/ARJ250 share ARJ and a digit follows; so do PKZ110-style names.
  EXPECT_EQ(bbs.Report(),
            Header("DEMO BBS", "Listing of files where the leading non-numeric characters match") +
                ReportLineFor("ARJ241  .EXE", "11/30/94", "   5,000", "    3") +
                ReportLineFor("ARJ250  .EXE", "11/30/94", " 123,456", "    3") + "\r\n" +
                ReportLineFor("PKZ204G .EXE", "02/01/93", " 202,574", "   12") +
                ReportLineFor("PKZ204G .ZIP", "02/01/93", " 190,000", "   12") + "\r\n");
  const Transcript screen(r.out);
  EXPECT_TRUE(screen.Centred(20, "SmartMode comparison enabled")) << screen.Row(20);
}

TEST(EndToEndTest, MakewildFoundAlongThePath) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  const fs::path elsewhere = bbs.drive() / "WORK";
  fs::create_directories(elsewhere);
  bbs.RunFrom(elsewhere);
  bbs.Setenv("PATH", "/usr/bin::" + bbs.dir().string() + "/");
  const ProcessResult r = bbs.Run("8 ");
  EXPECT_EQ(r.exit_status, 0) << r.err << r.out;
  EXPECT_NE(bbs.Report().find("PKZ204G .EXE"), std::string::npos);
}

TEST(EndToEndTest, MakewildNotFound) {
  Bbs bbs;
  const ProcessResult r = bbs.Run("5 x");
  EXPECT_EQ(r.exit_status, 1);
  const Transcript screen(r.out);
  EXPECT_TRUE(screen.Centred(20, "Unable to locate MAKEWILD.DAT in the DOS path.")) << r.out;
  EXPECT_TRUE(screen.RowBlankInside(21));
  ExpectClosingLines(screen);
  EXPECT_FALSE(bbs.HasReport());
  EXPECT_NE(r.err.find("twinscan: "), std::string::npos);
  EXPECT_NE(r.err.find("MAKEWILD.DAT"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
}

TEST(EndToEndTest, SetupFailuresEndOnTheirTexts) {
  static const struct {
    const char* version_text;
    int layout;
    std::uint16_t max_area;
    const char* row20;
  } cases[] = {
      {"5.0", 4, 50, "Unsupported MAKEWILD version: 5.0"},
      {"4.10", 4, 0, "Unable to determine maximum file areas number."},
      {"3.90", 3, 1001, "Unable to determine maximum file areas number."},
  };
  for (const auto& c : cases) {
    Bbs bbs;
    MakewildPlan plan = SetupFile(c.layout);
    plan.version_text = c.version_text;
    plan.max_file_area = c.max_area;
    bbs.WriteMakewild(plan);
    bbs.WriteAllFiles(Files(c.layout, SmallFileBase()));
    const ProcessResult r = bbs.Run("5x");
    EXPECT_EQ(r.exit_status, 1) << c.row20;
    const Transcript screen(r.out);
    EXPECT_TRUE(screen.Centred(20, c.row20)) << screen.Row(20);
    ExpectClosingLines(screen);
    EXPECT_NE(r.err.find("twinscan: "), std::string::npos);
    // The line names the setup file on the host too.
    EXPECT_NE(r.err.find((bbs.dir() / "MAKEWILD.DAT").string()), std::string::npos) << r.err;
    EXPECT_FALSE(bbs.HasReport());
  }
}

TEST(EndToEndTest, AllFilesMissingShowsTheECodeLineAndSaysWhereOnStderr) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  const ProcessResult r = bbs.Run("5");
  EXPECT_EQ(r.exit_status, 1);
  const Transcript screen(r.out);
  EXPECT_TRUE(screen.Centred(22, "ECode error: 258, Element: 1")) << screen.Row(22);
  EXPECT_TRUE(screen.RowBlankInside(21));
  EXPECT_TRUE(screen.RowBlankInside(23));
  EXPECT_NE(r.err.find("C:\\WILDCAT\\ALLFILES.DAT"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find((bbs.dir() / "ALLFILES.DAT").string()), std::string::npos) << r.err;
  EXPECT_FALSE(bbs.HasReport());
}

TEST(EndToEndTest, StoreFullShowsTheElementThatDidNotFit) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  std::vector<FileEntry> many;
  for (int i = 0; i < 100; ++i) {
    many.push_back(Entry("F" + std::to_string(1000 + i) + ".ZIP", i, 30000, 1));
  }
  bbs.WriteAllFiles(Files(4, many));
  // 3,600 bytes for the store: 100 records announced, 78 fit its heap.
  bbs.Setenv("TWINSCAN_MEMORY", std::to_string(65536 + 3600));
  const ProcessResult r = bbs.Run("5");
  EXPECT_EQ(r.exit_status, 1);
  const Transcript screen(r.out);
  EXPECT_TRUE(screen.Centred(22, "ECode error: 10, Element: 79")) << screen.Row(22);
  EXPECT_TRUE(screen.RowBlankInside(23));
  EXPECT_NE(r.err.find("full"), std::string::npos) << r.err;
  EXPECT_FALSE(bbs.HasReport());
}

TEST(EndToEndTest, RecordLengthTooShortIsTraceback5) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  AllFilesPlan files = Files(4, SmallFileBase());
  files.record_length = 150;  // enough for version 3 records, not for 4
  bbs.WriteAllFiles(files);
  const ProcessResult r = bbs.Run("5x");
  EXPECT_EQ(r.exit_status, 1);
  const Transcript screen(r.out);
  EXPECT_TRUE(screen.Centred(21, " ++ TRACEBACK: 5")) << screen.Row(21);
  EXPECT_TRUE(screen.RowBlankInside(20)) << "the locating text is not in force any more";
  ExpectClosingLines(screen);
}

TEST(EndToEndTest, ReportOnAFullDiskIsTraceback61) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  fs::create_symlink("/dev/full", bbs.dir() / "TWINSCAN.RPT");
  const ProcessResult r = bbs.Run("5 x");
  EXPECT_EQ(r.exit_status, 1);
  const Transcript screen(r.out);
  EXPECT_TRUE(screen.Centred(21, " ++ TRACEBACK: 61")) << screen.Row(21);
  ExpectClosingLines(screen);
  EXPECT_FALSE(screen.Centred(18, "Output file is complete."));
  EXPECT_NE(r.err.find("TWINSCAN.RPT"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
}

TEST(EndToEndTest, ReportAccessRefusedIsTheDosErrorDisplay) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  // The BBS directory is readable but not writable for the run's user.
  fs::permissions(bbs.dir().parent_path().parent_path(), fs::perms(0755));
  fs::permissions(bbs.drive(), fs::perms(0755));
  fs::permissions(bbs.dir(), fs::perms(0555));
  const ProcessResult r = bbs.Run("5 x", {}, /*unprivileged=*/true);
  fs::permissions(bbs.dir(), fs::perms(0755));
  EXPECT_EQ(r.exit_status, 1) << r.err;
  const Transcript screen(r.out);
  EXPECT_TRUE(screen.Centred(22, "DOS REFUSES ACCESS TO TARGET FILE - CHECK DIRECTORY"))
      << screen.Row(22);
  EXPECT_TRUE(screen.Centred(23, "Program will terminate in 15 seconds - or strike any key"))
      << screen.Row(23);
  EXPECT_TRUE(screen.RowBlankInside(21));
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
  EXPECT_FALSE(bbs.HasReport());
}

TEST(EndToEndTest, EscOrTheEndOfInputCancelsAtThePrompt) {
  for (const std::string keys : {"\x1b", "19x\r", ""}) {
    Bbs bbs;
    bbs.WriteMakewild(SetupFile(4));
    bbs.WriteAllFiles(Files(4, SmallFileBase()));
    const ProcessResult r = bbs.Run(keys);
    EXPECT_EQ(r.exit_status, 3) << "keys: " << keys.size();
    EXPECT_EQ(r.err, "");
    const Transcript screen(r.out);
    EXPECT_TRUE(screen.Centred(14, " CANCELLED BY USER ")) << screen.Row(14);
    EXPECT_TRUE(screen.Centred(12, "Enter S for SmartMode, or # of matching characters [S,2-8]: "));
    EXPECT_EQ(screen.At(12, 70, 1), " ") << "nothing echoed";
    EXPECT_FALSE(bbs.HasReport());
  }
}

TEST(EndToEndTest, APoolTooLargeForTheStoreEndsBeforeTheScreenIsDrawn) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  bbs.Setenv("TWINSCAN_MEMORY", "535318");
  const ProcessResult r = bbs.Run("x");
  EXPECT_EQ(r.exit_status, 1);
  const Transcript screen(r.out);
  ExpectClosingLines(screen);
  EXPECT_EQ(screen.At(1, 1, 80), std::string(80, ' ')) << "no frame was drawn";
  EXPECT_NE(r.err.find("TWINSCAN_MEMORY"), std::string::npos) << r.err;
}

TEST(EndToEndTest, ThePoolTheStoreCanTakeProceeds) {
  Bbs bbs;
  bbs.WriteMakewild(SetupFile(4));
  bbs.WriteAllFiles(Files(4, SmallFileBase()));
  bbs.Setenv("TWINSCAN_MEMORY", "535317");
  const ProcessResult r = bbs.Run("\x1b");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_TRUE(Transcript(r.out).Centred(22, "System memory allows processing up to 13049 files."));
}

TEST(EndToEndTest, CommandLineAndSettingErrors) {
  Bbs bbs;
  ProcessResult r = bbs.Run("", {"--help"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.out.find("usage: twinscan"), std::string::npos);
  EXPECT_EQ(r.err, "");
  r = bbs.Run("", {"--version"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "twinscan 1.20\n");
  r = bbs.Run("", {"-x"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "usage: twinscan [--help | --version]\n");
  bbs.Setenv("TWINSCAN_MEMORY", "lots");
  r = bbs.Run("5");
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "") << "nothing drawn";
  EXPECT_NE(r.err.find("TWINSCAN_MEMORY"), std::string::npos);
}

}  // namespace
}  // namespace twinscan
