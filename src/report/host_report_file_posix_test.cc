// The report on the host's own POSIX file system: what stands at its name
// is replaced, never written through.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "dos/dos_testing.h"
#include "dos/host_fs.h"
#include "report/host_report_file.h"

namespace twinscan {
namespace {

std::string HostContents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostReportFileTest, WhatStandsAtTheNameIsReplacedAndNeverWrittenThrough) {
  // A link to the BBS's own database, another name of it, a link that leads
  // nowhere, a FIFO (which an open would wait on for ever): each is
  // replaced by the report, and the file it led to is untouched.
  static const struct {
    const char* what;
    std::function<void(const TempTree&)> make;
  } cases[] = {
      {"a symbolic link",
       [](const TempTree& t) {
         std::filesystem::create_symlink(t.Path("ALLFILES.DAT"), t.Path("R.TXT"));
       }},
      {"a hard link",
       [](const TempTree& t) {
         std::filesystem::create_hard_link(t.Path("ALLFILES.DAT"), t.Path("R.TXT"));
       }},
      {"a dangling link",
       [](const TempTree& t) { std::filesystem::create_symlink(t.Path("GONE"), t.Path("R.TXT")); }},
      {"a FIFO", [](const TempTree& t) { t.MakeFifo("R.TXT"); }},
      {"a read-only report (root may write it)",
       [](const TempTree& t) {
         t.WriteFile("R.TXT", "old");
         std::filesystem::permissions(t.Path("R.TXT"), std::filesystem::perms::owner_read);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    tree.WriteFile("ALLFILES.DAT", "the database");
    c.make(tree);
    FifoWriterLater unblock(tree.Path("R.TXT"), std::chrono::seconds(5));
    PosixHostFs fs;
    HostReportFile file(fs);
    ASSERT_EQ(file.Create(tree.Path("R.TXT")), 0) << file.LastFailure();
    ASSERT_EQ(file.Write("the report\r\n"), 0);
    ASSERT_EQ(file.Close(), 0) << file.LastFailure();
    unblock.Done();
    EXPECT_EQ(HostContents(tree.Path("ALLFILES.DAT")), "the database");
    EXPECT_EQ(HostContents(tree.Path("R.TXT")), "the report\r\n");
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(tree.Path("R.TXT"))));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tree.root())) {
      ++entries;
    }
    EXPECT_EQ(entries, 2u) << "only the database and the report";
  }
}

}  // namespace
}  // namespace twinscan
