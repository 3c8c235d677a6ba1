// The report on the host's own POSIX file system: what stands at its name
// is replaced, never written through, with the earlier report's permission
// bits, or written in place where its directory takes no new file; a name
// the user gave that leads to a FIFO, a device or a descriptor is written
// into and kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dos/dos_testing.h"
#include "hostfs/host_fs.h"
#include "report/host_report_file.h"
#include "run/run_errors.h"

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
    FifoOpenerLater unblock(tree.Path("R.TXT"), std::chrono::seconds(5));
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

// A report file for a name the user gave.
HostReportFile NamedFile(HostFs& fs) {
  return HostReportFile(fs, HostReportFile::kBufferSize, "new", HostPaths(HostPathStyle::kPosix),
                        HostReportFile::Target::kNamed);
}

bool IsTemporaryOf(const std::string& path, const std::string& name) {
  return path.find("/." + name + ".") != std::string::npos;
}

// Permission bits as the host has them.
int BitsOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

TEST(HostReportFileTest, TheNewReportTakesTheEarlierOnesPermissionBits) {
  // Bits the umask would take away (0666) and bits it would leave (0644)
  // alike; a link at the name is replaced, and what it led to gives no bits.
  // A file that root writes is never left for everyone to write.
  const mode_t umask_before = ::umask(022);
  const int for_everyone = ::geteuid() == 0 ? 0664 : 0666;
  const struct {
    const char* what;
    int earlier;  // -1: none; -2: a link to a file of 0600
    int expected;
  } cases[] = {
      {"private", 0600, 0600},
      {"for the group", 0640, 0640},
      {"for everyone", 0666, for_everyone},
      {"read-only (root may write)", 0444, 0444},
      {"no earlier report", -1, 0644},
      {"a link at the name", -2, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    if (c.earlier == -2) {
      tree.WriteFile("private", "x");
      std::filesystem::permissions(tree.Path("private"), std::filesystem::perms(0600));
      std::filesystem::create_symlink(tree.Path("private"), tree.Path("R.TXT"));
    } else if (c.earlier >= 0) {
      tree.WriteFile("R.TXT", "earlier");
      std::filesystem::permissions(tree.Path("R.TXT"), std::filesystem::perms(c.earlier));
    }
    PosixHostFs fs;
    HostReportFile file(fs);
    ASSERT_EQ(file.Create(tree.Path("R.TXT")), 0) << file.LastFailure();
    ASSERT_EQ(file.Write("new\r\n"), 0);
    ASSERT_EQ(file.Close(), 0) << file.LastFailure();
    EXPECT_EQ(HostContents(tree.Path("R.TXT")), "new\r\n");
    EXPECT_EQ(BitsOf(tree.Path("R.TXT")), c.expected);
    if (c.earlier == -2) {
      EXPECT_EQ(BitsOf(tree.Path("private")), 0600);
    }
  }
  ::umask(umask_before);
}

// Keeps the ranges that the host is asked to start putting on the disk.
class RecordedWriteBacks final : public HostFsWrapper {
 public:
  explicit RecordedWriteBacks(HostFs& target) : HostFsWrapper(target) {}
  void StartWriteBack(int fd, std::int64_t offset, std::int64_t length) override {
    ranges.emplace_back(offset, length);
    HostFsWrapper::StartWriteBack(fd, offset, length);
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
};

TEST(HostReportFileTest, ALargeReportIsPutOnTheDiskAsItGrowsAndAStreamIsNot) {
  // 20 MiB of lines: the host is asked for each stretch of 8 MiB or more in
  // turn, from the start, never past what was written; the file holds every
  // byte. A pipe is no file on the disk and is asked for nothing.
  const std::string line(62, 'x');
  const std::size_t lines = (std::size_t{20} << 20) / line.size();
  TempTree tree;
  PosixHostFs host;
  {
    RecordedWriteBacks fs(host);
    HostReportFile file(fs);
    ASSERT_EQ(file.Create(tree.Path("R.TXT")), 0) << file.LastFailure();
    for (std::size_t i = 0; i < lines; ++i) ASSERT_EQ(file.Write(line), 0);
    ASSERT_EQ(file.Close(), 0) << file.LastFailure();
    EXPECT_EQ(std::filesystem::file_size(tree.Path("R.TXT")), lines * line.size());
    ASSERT_EQ(fs.ranges.size(), 2U);
    std::int64_t next = 0;
    for (const auto& [offset, length] : fs.ranges) {
      EXPECT_EQ(offset, next);
      EXPECT_GE(length, std::int64_t{8} << 20);
      next = offset + length;
    }
    EXPECT_LE(next, static_cast<std::int64_t>(lines * line.size()));
  }
  {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    RecordedWriteBacks fs(host);
    HostReportFile file = HostReportFile::OnDescriptor(fs, ends[1], /*hold=*/false);
    ASSERT_EQ(file.Create("-"), 0) << file.LastFailure();
    std::thread drain([&] {
      char buffer[65536];
      while (::read(ends[0], buffer, sizeof buffer) > 0) {
      }
    });
    std::int16_t written = 0;
    for (std::size_t i = 0; i < lines && written == 0; ++i) written = file.Write(line);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(file.Close(), 0) << file.LastFailure();
    ::close(ends[1]);
    drain.join();
    ::close(ends[0]);
    EXPECT_TRUE(fs.ranges.empty());
  }
}

TEST(HostReportFileTest, OnlyAPlainFileReachedWithoutALinkIsWrittenInPlace) {
  // The directory refuses the new file, as for a user who may write the
  // report but not its directory (root is never refused, so the refusal is
  // the fault layer's). A second name or a link at the name would have the
  // run write some other file: that is refused instead.
  static const struct {
    const char* what;
    std::function<void(const TempTree&)> make;
    bool in_place;
  } cases[] = {
      {"a plain file", [](const TempTree& t) { t.WriteFile("R.TXT", "earlier"); }, true},
      {"another name of the database",
       [](const TempTree& t) {
         std::filesystem::create_hard_link(t.Path("ALLFILES.DAT"), t.Path("R.TXT"));
       },
       false},
      {"a link to the database",
       [](const TempTree& t) {
         std::filesystem::create_symlink(t.Path("ALLFILES.DAT"), t.Path("R.TXT"));
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    tree.WriteFile("ALLFILES.DAT", "the database");
    c.make(tree);
    struct stat before {};
    ASSERT_EQ(::lstat(tree.Path("R.TXT").c_str(), &before), 0);
    PosixHostFs host;
    FaultyFs fs(host);
    fs.FailWhen([](const CallRecord& call) {
      return call.call == HostCall::kOpen && IsTemporaryOf(call.path, "R.TXT") ? -EACCES : 0;
    });
    HostReportFile file(fs);
    std::int16_t number = file.Create(tree.Path("R.TXT"));
    if (number == 0) number = file.Write("the report\r\n");
    if (number == 0) number = file.Close();
    EXPECT_EQ(HostContents(tree.Path("ALLFILES.DAT")), "the database");
    struct stat after {};
    ASSERT_EQ(::lstat(tree.Path("R.TXT").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same entry either way";
    if (c.in_place) {
      EXPECT_EQ(number, 0) << file.LastFailure();
      EXPECT_EQ(HostContents(tree.Path("R.TXT")), "the report\r\n");
    } else {
      EXPECT_EQ(number, error_number::kPermissionDenied);
      EXPECT_EQ(file.LastFailure().find("cannot create a new file in " + tree.root() + " beside " +
                                        tree.Path("R.TXT") + ": Permission denied"),
                0u)
          << file.LastFailure();
    }
  }
}

// Reads a FIFO on a thread of its own, opened before any writer comes,
// until a writer has come and closed it, or for ten seconds at most: a run
// that replaced the FIFO instead never ends the reader's wait.
class FifoReader {
 public:
  explicit FifoReader(const std::string& fifo)
      : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << fifo;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    thread_ = std::thread([this] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (fd_ >= 0 && std::chrono::steady_clock::now() < end) {
        struct pollfd p = {fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
          bytes_.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
          break;  // the writer has gone
        }
      }
    });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  ~FifoReader() {
    Bytes();
    if (fd_ >= 0) ::close(fd_);
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  // What came, once the writer has gone.
  const std::string& Bytes() {
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }

 private:
  int fd_;
  std::string bytes_;
  std::thread thread_;
};

TEST(HostReportFileTest, ANameTheUserGaveThatLeadsToAStreamIsWrittenIntoAndKept) {
  // A FIFO (with its reader), a link to one, a terminal-like device node
  // (a copy of /dev/null's, made in the scratch tree) and a full one
  // (/dev/full's), and the names of open descriptors: each is written into
  // and stays what it was; none is replaced by a file.
  enum class Reads { kFifo, kPipe, kFile, kNothing };
  static const struct {
    const char* what;
    std::function<bool(const TempTree&)> make;  // false: cannot be made here
    const char* name;  // "" for R.TXT in the tree; "fd" for /dev/fd/<a pipe>
    Reads reads;
    std::int16_t number;
    std::size_t entries;  // in the tree afterwards
  } cases[] = {
      {"a FIFO", [](const TempTree& t) { return ::mkfifo(t.Path("R.TXT").c_str(), 0600) == 0; }, "",
       Reads::kFifo, 0, 1},
      {"a link to a FIFO",
       [](const TempTree& t) {
         std::filesystem::create_symlink(t.Path("fifo"), t.Path("R.TXT"));
         return ::mkfifo(t.Path("fifo").c_str(), 0600) == 0;
       },
       "", Reads::kFifo, 0, 2},
      {"a character device",
       [](const TempTree& t) {
         return ::mknod(t.Path("R.TXT").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
       },
       "", Reads::kNothing, 0, 1},
      {"a device that is always full",
       [](const TempTree& t) {
         return ::mknod(t.Path("R.TXT").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
       },
       "", Reads::kNothing, error_number::kDiskFull, 1},
      {"/dev/fd/N", [](const TempTree&) { return true; }, "/dev/fd/", Reads::kPipe, 0, 0},
      {"/proc/self/fd/N", [](const TempTree&) { return true; }, "/proc/self/fd/", Reads::kPipe, 0,
       0},
      // Behind the descriptor a stored file: the report goes on where the
      // descriptor stands, and the name (a link into /proc) is never replaced.
      {"/dev/fd/N of a file", [](const TempTree&) { return true; }, "/dev/fd/", Reads::kFile, 0, 1},
      {"/proc/self/fd/N of a file", [](const TempTree&) { return true; }, "/proc/self/fd/",
       Reads::kFile, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    if (!c.make(tree)) {
      std::cout << c.what << ": cannot be made here (mknod needs root), left out\n";
      continue;
    }
    struct stat before {};
    ASSERT_EQ(::lstat(tree.Path("R.TXT").c_str(), &before) == 0, *c.name == '\0');
    int pipe_ends[2] = {-1, -1};
    std::string name = tree.Path("R.TXT");
    if (c.reads == Reads::kPipe) {
      ASSERT_EQ(::pipe(pipe_ends), 0);
      name = c.name + std::to_string(pipe_ends[1]);
    }
    int file_fd = -1;
    if (c.reads == Reads::kFile) {
      file_fd = ::open(tree.Path("out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(file_fd, 0);
      ASSERT_EQ(::write(file_fd, "already there\r\n", 15), 15);
      name = c.name + std::to_string(file_fd);
    }
    std::optional<FifoReader> reader;
    if (c.reads == Reads::kFifo) reader.emplace(tree.Path("R.TXT"));
    PosixHostFs fs;
    HostReportFile file = NamedFile(fs);
    std::int16_t number = file.Create(name);
    if (number == 0) number = file.Write("the report\r\n");
    if (number == 0) number = file.Close();
    EXPECT_EQ(number, c.number) << file.LastFailure();
    if (c.reads == Reads::kFifo) {
      EXPECT_EQ(reader->Bytes(), "the report\r\n");
    }
    if (c.reads == Reads::kPipe) {
      EXPECT_NE(::fcntl(pipe_ends[1], F_GETFD), -1) << "a given descriptor stays open";
      ::close(pipe_ends[1]);
      char buffer[64];
      const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
      EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
                "the report\r\n");
      ::close(pipe_ends[0]);
    } else if (c.reads == Reads::kFile) {
      EXPECT_NE(::fcntl(file_fd, F_GETFD), -1) << "a given descriptor stays open";
      ::close(file_fd);
      EXPECT_EQ(HostContents(tree.Path("out")), "already there\r\nthe report\r\n");
    } else {
      struct stat after {};
      ASSERT_EQ(::lstat(tree.Path("R.TXT").c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "the same entry";
      EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tree.root())) {
      ++entries;
    }
    EXPECT_EQ(entries, c.entries) << "nothing made beside it";
  }
}

TEST(HostReportFileTest, ABlockDeviceTheUserNamedIsRefusedAndTheirLinkToAFileIsReplaced) {
  {
    TempTree tree;
    if (::mknod(tree.Path("disk").c_str(), S_IFBLK | 0600, makedev(7, 200)) != 0) {
      std::cout << "a block device cannot be made here (mknod needs root), left out\n";
    } else {
      PosixHostFs fs;
      HostReportFile file = NamedFile(fs);
      EXPECT_EQ(file.Create(tree.Path("disk")), error_number::kPermissionDenied);
      EXPECT_NE(file.LastFailure().find("it is a block device"), std::string::npos)
          << file.LastFailure();
      struct stat st {};
      ASSERT_EQ(::lstat(tree.Path("disk").c_str(), &st), 0);
      EXPECT_TRUE(S_ISBLK(st.st_mode)) << "the node stays";
    }
  }
  // A link the user named that leads to a stored file: the link is
  // replaced, as for TWINSCAN.RPT, and the file it led to stays.
  TempTree tree;
  tree.WriteFile("elsewhere.rpt", "someone's file");
  std::filesystem::create_symlink(tree.Path("elsewhere.rpt"), tree.Path("R.TXT"));
  PosixHostFs fs;
  HostReportFile file = NamedFile(fs);
  ASSERT_EQ(file.Create(tree.Path("R.TXT")), 0) << file.LastFailure();
  ASSERT_EQ(file.Write("the report\r\n"), 0);
  ASSERT_EQ(file.Close(), 0) << file.LastFailure();
  EXPECT_EQ(HostContents(tree.Path("elsewhere.rpt")), "someone's file");
  EXPECT_TRUE(
      std::filesystem::is_regular_file(std::filesystem::symlink_status(tree.Path("R.TXT"))));
  EXPECT_EQ(HostContents(tree.Path("R.TXT")), "the report\r\n");
}

TEST(HostReportFileTest, AFifoWithoutAReaderIsWaitedForOnlyUntilASignalEndsTheRun) {
  TempTree tree;
  tree.MakeFifo("R.TXT");
  // A reader after a long while lets an open that ignored the signal go.
  FifoOpenerLater unblock(tree.Path("R.TXT"), std::chrono::seconds(5), O_RDONLY | O_NONBLOCK);
  PosixHostFs fs([] { return RepeatingAlarm::Count() != 0; });
  HostReportFile file = NamedFile(fs);
  std::int16_t number = 0;
  {
    RepeatingAlarm alarms;
    number = file.Create(tree.Path("R.TXT"));
  }
  unblock.Done();
  EXPECT_NE(number, 0) << "the open ended with the signal";
  EXPECT_NE(file.LastFailure().find(std::strerror(EINTR)), std::string::npos) << file.LastFailure();
  EXPECT_FALSE(file.IsOpen());
  struct stat st {};
  ASSERT_EQ(::lstat(tree.Path("R.TXT").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO stays";
}

}  // namespace
}  // namespace twinscan
