// What the end-to-end tests share: a BBS tree in a temporary directory,
// the built program run in it, and readers of the final screen and of the
// report.
#ifndef TWINSCAN_TESTS_E2E_E2E_SUPPORT_H_
#define TWINSCAN_TESTS_E2E_E2E_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "e2e/process.h"
#include "fixtures/wildcat_fixture.h"

// AddressSanitizer's shadow memory takes terabytes of address space.
#if defined(__SANITIZE_ADDRESS__)
#define TWINSCAN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TWINSCAN_ADDRESS_SANITIZER 1
#endif
#endif

namespace twinscan::e2e {

namespace fs = std::filesystem;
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

inline std::string ReportLineFor(const std::string& name, const std::string& date,
                                 const std::string& size, const std::string& area) {
  return std::string(18, ' ') + name + "  " + date + "  " + size + std::string(5, ' ') + area +
         "\r\n";
}

// The report centres a text of length L behind floor(40 - L / 2) spaces.
inline std::string Header(const std::string& bbs_name, const std::string& title) {
  const std::string crlf = "\r\n";
  return std::string(79, '=') + crlf + std::string((80 - bbs_name.size()) / 2, ' ') + bbs_name +
         crlf + " " + crlf + std::string((80 - title.size()) / 2, ' ') + title + crlf +
         std::string(79, '-') + crlf + std::string(19, ' ') +
         "File Name      Date         Size     Area" + crlf + std::string(79, '=') + crlf;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a report after the seven of its header: its pairs, or its
// groups' lines.
inline std::vector<std::string> ReportBody(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (int header = 0; header < 7 && at != std::string::npos; ++header) {
    at = report.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  while (at != std::string::npos && at < report.size()) {
    const std::size_t end = report.find("\r\n", at);
    lines.push_back(report.substr(at, end - at));
    at = end == std::string::npos ? end : end + 2;
  }
  return lines;
}

// Names in a directory other than the BBS's own files and the report: what
// a run left behind.
inline std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "MAKEWILD.DAT" && name != "ALLFILES.DAT" && name != "TWINSCAN.RPT") {
      names.push_back(name);
    }
  }
  return names;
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
  // A run from the BBS's directory with its settings and `keys` on stdin;
  // the caller may add to the options before Run.
  ProcessOptions Options(const std::string& keys) const {
    ProcessOptions options;
    options.cwd = cwd_.string();
    options.env = env_;
    options.input = keys;
    return options;
  }
  ProcessResult Run(const ProcessOptions& options) const {
    return RunProcess(TWINSCAN_BINARY, options);
  }
  ProcessResult Run(const std::string& keys, std::vector<std::string> args = {},
                    bool unprivileged = false) const {
    ProcessOptions options = Options(keys);
    options.args = std::move(args);
    options.as_unprivileged_user = unprivileged;
    return Run(options);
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
inline FileEntry Entry(const std::string& name, std::int32_t size, std::uint16_t day,
                       std::uint16_t area, std::int32_t status = 0) {
  FileEntry entry;
  entry.name = name;
  entry.size = size;
  entry.day_number = day;
  entry.area = area;
  entry.status = status;
  return entry;
}

inline std::vector<FileEntry> SmallFileBase() {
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

inline MakewildPlan SetupFile(int version) {
  MakewildPlan plan;
  plan.version = version;
  plan.version_text = version == 4 ? "4.10" : "3.90";
  plan.bbs_name = "DEMO BBS";
  plan.all_files_dir = "C:\\WILDCAT\\";
  plan.max_file_area = 50;
  return plan;
}

inline AllFilesPlan Files(int version, std::vector<FileEntry> records) {
  AllFilesPlan plan;
  plan.version = version;
  plan.record_length = 200;
  plan.records = std::move(records);
  return plan;
}

inline void ExpectClosingLines(const Transcript& screen) {
  EXPECT_TRUE(screen.Centred(22, ">>PLEASE WRITE DOWN THE ERROR INFORMATION<<")) << screen.Row(22);
  EXPECT_TRUE(screen.Centred(23, " Program will terminate in 5 seconds - or strike any key "))
      << screen.Row(23);
}

}  // namespace twinscan::e2e

#endif  // TWINSCAN_TESTS_E2E_E2E_SUPPORT_H_
