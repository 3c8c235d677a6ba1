// The report on the host's own Windows file system: written beside its
// name and moved over it whole, so that what stood there (an earlier
// report, another name of the database) is replaced, never written
// through, and nothing else is left beside it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "hostfs/host_fs_windows.h"
#include "report/host_report_file.h"
#include "run/run_errors.h"

namespace twinscan {
namespace {

namespace fs = std::filesystem;

// Runs HostReportFile through WindowsHostFs on real files in a fresh temporary directory. Each
// test fills a Folder, calls Create, Write and Close in that order, then checks what the directory
// holds. One test covers a Close that takes the name over, the other a Close that cannot. The
// Folder is declared before the host and the report, so it is destroyed after them and removes the
// directory last.
class Folder {
 public:
  Folder() {
    std::random_device random;
    // create_directory gives false for a name already taken, so another number is tried. Only a
    // directory made here becomes root_, which matters because the destructor deletes that whole
    // tree.
    for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
      const fs::path candidate =
          fs::temp_directory_path() / ("twinscan_report_" + std::to_string(random()));
      std::error_code error;
      if (fs::create_directory(candidate, error)) root_ = candidate;
    }
    EXPECT_FALSE(root_.empty());
  }
  ~Folder() {
    // With an error code, a failed removal is not thrown out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  // A copy would delete the directory while the other object still used it.
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  fs::path Path(const std::string& name) const { return root_ / name; }
  std::string Host(const std::string& name) const { return Path(name).string(); }
  void Write(const std::string& name, const std::string& contents) const {
    // Binary mode keeps "\r\n" as given; text mode on Windows would write "\r\r\n". The stream
    // closes on return, so the next step sees the whole contents.
    std::ofstream out(Path(name), std::ios::binary);
    out << contents;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t Entries() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_)) ++count;
    return count;
  }

 private:
  fs::path root_;
};

TEST(HostReportFileWindowsTest, WhatStandsAtTheNameIsReplacedAndNeverWrittenThrough) {
  static const struct {
    const char* what;
    std::function<bool(const Folder&)> make;  // false: the host cannot make it here
  } cases[] = {
      {"nothing", [](const Folder&) { return true; }},
      {"an earlier report",
       [](const Folder& f) {
         f.Write("R.TXT", "an earlier, longer report\r\n");
         return true;
       }},
      {"another name of the database",
       [](const Folder& f) {
         // Both names now lead to one file, so writing in place at R.TXT would change the database
         // too. The link needs ALLFILES.DAT to exist, hence the database is written before make
         // runs.
         return ::CreateHardLinkW(f.Path("R.TXT").c_str(), f.Path("ALLFILES.DAT").c_str(),
                                  nullptr) != 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    folder.Write("ALLFILES.DAT", "the database");
    if (!c.make(folder)) {
      ADD_FAILURE() << "could not make " << c.what;
      continue;
    }
    // 1 for "nothing", 2 for the other cases; with the new file 2 or 3, and after Close 2 in every
    // case.
    const std::size_t before = folder.Entries();
    WindowsHostFs host;
    HostReportFile file(host, HostReportFile::kBufferSize, "new",
                        HostPaths(HostPathStyle::kWindows));
    ASSERT_EQ(file.Create(folder.Host("R.TXT")), 0) << file.LastFailure();
    ASSERT_EQ(file.Write("the report\r\n"), 0);
    EXPECT_EQ(folder.Entries(), before + 1) << "the report is written beside its name";
    ASSERT_EQ(file.Close(), 0) << file.LastFailure();
    EXPECT_EQ(folder.Read("ALLFILES.DAT"), "the database");
    EXPECT_EQ(folder.Read("R.TXT"), "the report\r\n");
    EXPECT_EQ(folder.Entries(), 2u) << "only the database and the report";
  }
}

TEST(HostReportFileWindowsTest, AFailedReportLeavesTheEarlierOneAndNothingBeside) {
  Folder folder;
  folder.Write("R.TXT", "the earlier report\r\n");
  WindowsHostFs host;
  HostReportFile file(host, HostReportFile::kBufferSize, "new", HostPaths(HostPathStyle::kWindows));
  ASSERT_EQ(file.Create(folder.Host("R.TXT")), 0) << file.LastFailure();
  ASSERT_EQ(file.Write("half a report\r\n"), 0);
  // The folder goes away under the run: the new file cannot take the name.
  const std::wstring moved = folder.Path("R.TXT").wstring() + L".kept";
  ASSERT_NE(::MoveFileExW(folder.Path("R.TXT").c_str(), moved.c_str(), 0), 0);
  // A file cannot be moved over a directory, so this makes the last step of Close fail.
  ASSERT_NE(::CreateDirectoryW(folder.Path("R.TXT").c_str(), nullptr), 0);
  EXPECT_NE(file.Close(), 0) << "a directory stands at the name";
  EXPECT_NE(file.LastFailure().find(folder.Host("R.TXT")), std::string::npos) << file.LastFailure();
  std::size_t temporary = 0;
  for (const auto& entry : fs::directory_iterator(folder.Path(""))) {
    // The earlier report, now R.TXT.kept, has no leading dot and is not counted.
    if (entry.path().filename().string().starts_with(".R.TXT.")) ++temporary;
  }
  EXPECT_EQ(temporary, 0u) << "the new file is removed";
}

}  // namespace
}  // namespace twinscan
