#include "report/host_report_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "dos/memory_fs.h"
#include "run/run_errors.h"

namespace twinscan {
namespace {

// Fails the n-th Write call with the given errno.
class FailingWrites final : public HostFsWrapper {
 public:
  FailingWrites(HostFs& target, int fail_at, int error)
      : HostFsWrapper(target), fail_at_(fail_at), error_(error) {}
  std::int64_t Write(int fd, const void* buffer, std::size_t count) override {
    if (++writes_ == fail_at_) return -error_;
    return HostFsWrapper::Write(fd, buffer, count);
  }
  int writes() const { return writes_; }

 private:
  int fail_at_;
  int error_;
  int writes_ = 0;
};

std::string Contents(HostFs& fs, const std::string& path) {
  const int fd = fs.Open(path, O_RDONLY, 0);
  if (fd < 0) return "<missing>";
  std::string out;
  char buffer[4096];
  for (;;) {
    const std::int64_t n = fs.Read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  fs.Close(fd);
  return out;
}

TEST(HostReportFileTest, WritesInWholeLinesAndReplacesAnOldFile) {
  MemoryFs fs;
  fs.SetCurrentDirectory("/");
  HostReportFile file(fs);
  ASSERT_EQ(file.Create("R.TXT"), 0);
  ASSERT_EQ(file.Write("old\r\n"), 0);
  ASSERT_EQ(file.Close(), 0);
  ASSERT_EQ(file.Create("R.TXT"), 0);
  EXPECT_TRUE(file.IsOpen());
  ASSERT_EQ(file.Write("one\r\n"), 0);
  ASSERT_EQ(file.Write("two\r\n"), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Close(), 0) << "closing twice is harmless";
  EXPECT_EQ(Contents(fs, "/R.TXT"), "one\r\ntwo\r\n");
}

TEST(HostReportFileTest, AFailedWriteKeepsTheLinesOfTheWritesBeforeIt) {
  MemoryFs memory;
  memory.SetCurrentDirectory("/");
  FailingWrites fs(memory, 2, ENOSPC);
  HostReportFile file(fs);
  ASSERT_EQ(file.Create("R.TXT"), 0);
  const std::string line(100, 'x');
  std::int16_t error = 0;
  std::size_t lines = 0;
  // Enough lines for the buffer to go to the host twice.
  while (error == 0 && lines < 2000) {
    error = file.Write(line + "\r\n");
    ++lines;
  }
  EXPECT_EQ(error, 61);
  EXPECT_NE(file.LastFailure().find("/R.TXT"), std::string::npos) << file.LastFailure();
  EXPECT_EQ(file.Close(), 0) << "the failure was reported once";
  const std::string kept = Contents(memory, "/R.TXT");
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.size() % (line.size() + 2), 0u) << "only whole lines reach the file";
  EXPECT_LE(kept.size(), HostReportFile::kBufferSize);
}

TEST(HostReportFileTest, CreateAndCloseFailuresGiveTheirNumbers) {
  MemoryFs fs;
  fs.SetCurrentDirectory("/");
  HostReportFile file(fs);
  EXPECT_EQ(file.Create("NO/SUCH/DIR.RPT"), 76);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Write("x"), 52) << "writing to a file that is not open";
  // The buffer reaches the host only at the close, which reports the write.
  FailingWrites failing(fs, 1, EIO);
  HostReportFile late(failing);
  ASSERT_EQ(late.Create("R.TXT"), 0);
  ASSERT_EQ(late.Write("line\r\n"), 0);
  EXPECT_EQ(late.Close(), 57);
  EXPECT_FALSE(late.IsOpen());
}

// A host whose writes take no bytes and give no reason, until the 100th,
// which fails: a writer that asked again after nothing was taken would
// spin for ever on a host that keeps answering 0.
class TakesNothing final : public HostFsWrapper {
 public:
  using HostFsWrapper::HostFsWrapper;
  std::int64_t Write(int, const void*, std::size_t) override { return ++writes_ < 100 ? 0 : -EIO; }
  int writes() const { return writes_; }

 private:
  int writes_ = 0;
};

TEST(HostReportFileTest, AWriteThatTakesNothingIsAFullDiskAtOnce) {
  MemoryFs memory;
  memory.SetCurrentDirectory("/");
  TakesNothing fs(memory);
  HostReportFile file(fs);
  ASSERT_EQ(file.Create("R.TXT"), 0);
  ASSERT_EQ(file.Write("line\r\n"), 0);
  EXPECT_EQ(file.Close(), error_number::kDiskFull);
  EXPECT_EQ(fs.writes(), 1) << "the host was not asked again";
  EXPECT_NE(file.LastFailure().find(std::strerror(ENOSPC)), std::string::npos)
      << file.LastFailure();
}

// A host that cannot tell its current directory.
class NoCurrentDirectory final : public HostFsWrapper {
 public:
  using HostFsWrapper::HostFsWrapper;
  std::string CurrentDirectory() override { return ""; }
};

TEST(HostReportFileTest, WithoutTheHostsDirectoryTheNameStaysRelative) {
  MemoryFs memory;
  memory.AddDirectory("/bbs");
  memory.SetCurrentDirectory("/bbs");
  NoCurrentDirectory fs(memory);
  HostReportFile file(fs);
  ASSERT_EQ(file.Create("R.TXT"), 0);
  ASSERT_EQ(file.Write("one\r\n"), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(Contents(memory, "/bbs/R.TXT"), "one\r\n");
  EXPECT_FALSE(memory.FileContents("/R.TXT").has_value()) << "not at the root";
}

TEST(HostReportFileTest, ASmallBufferGoesToTheHostInWholeLines) {
  MemoryFs memory;
  memory.SetCurrentDirectory("/");
  FailingWrites fs(memory, 0, 0);  // counts only
  HostReportFile file(fs, 12);
  ASSERT_EQ(file.Create("R.TXT"), 0);
  for (const char* line : {"one\r\n", "two\r\n", "three\r\n"}) ASSERT_EQ(file.Write(line), 0);
  EXPECT_EQ(fs.writes(), 1) << "one and two filled the buffer";
  EXPECT_EQ(Contents(memory, "/R.TXT"), "one\r\ntwo\r\n");
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(fs.writes(), 2);
  EXPECT_EQ(Contents(memory, "/R.TXT"), "one\r\ntwo\r\nthree\r\n");
}

TEST(HostReportFileTest, OnADescriptorItOpensAndClosesNothing) {
  MemoryFs memory;
  memory.SetCurrentDirectory("/");
  FailingWrites fs(memory, 0, 0);  // counts only
  const int fd = memory.Open("/OUT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  HostReportFile file = HostReportFile::OnDescriptor(fs, fd, /*hold=*/false);
  ASSERT_EQ(file.Create("standard output"), 0);
  EXPECT_EQ(Contents(memory, "/standard output"), "<missing>") << "no file of that name";
  ASSERT_EQ(file.Write("one\r\n"), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(Contents(memory, "/OUT"), "one\r\n");
  EXPECT_EQ(memory.OpenCount(), 1u) << "the descriptor stays open";
  EXPECT_EQ(file.Release(), 0) << "nothing was held";
  EXPECT_EQ(fs.writes(), 1);
}

TEST(HostReportFileTest, HeldBytesReachTheDescriptorOnlyWhenReleased) {
  static const struct {
    int fail_at;  // the host write that fails; 0 for none
    std::int16_t released;
    const char* contents;
  } cases[] = {
      {0, 0, "one\r\ntwo\r\n"},
      {1, error_number::kDiskFull, ""},
  };
  for (const auto& c : cases) {
    MemoryFs memory;
    memory.SetCurrentDirectory("/");
    FailingWrites fs(memory, c.fail_at, ENOSPC);
    const int fd = memory.Open("/OUT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    HostReportFile file = HostReportFile::OnDescriptor(fs, fd, /*hold=*/true);
    ASSERT_EQ(file.Create("standard output"), 0);
    ASSERT_EQ(file.Write("one\r\n"), 0);
    ASSERT_EQ(file.Write("two\r\n"), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(fs.writes(), 0) << "held through the close";
    EXPECT_EQ(file.Release(), c.released);
    EXPECT_EQ(Contents(memory, "/OUT"), c.contents);
    if (c.released != 0) {
      EXPECT_EQ(file.LastFailure(), "cannot write standard output: No space left on device");
    }
    EXPECT_EQ(file.Release(), 0) << "released once";
  }
}

}  // namespace
}  // namespace twinscan
