/*
 * Exercises PosixHostFs against the real file system: the tests build scratch trees, call the
 * layer, and compare what comes back with an exact negative errno or with what std::filesystem and
 * streams show of the same tree. Failures arrive as return values, so a refused call is checked
 * like a successful one. The last tests pass a stop callback and show when a pending stop cuts a
 * call short. The one with signals changes process-wide state, the SIGALRM handler, the real-time
 * timer and g_alarms, so it cannot run beside another user of these in one process.
 */
#include "dos/host_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>

#include "dos/dos_testing.h"

namespace twinscan {
namespace {

TEST(PosixHostFsTest, ListsEntriesWithTheirKind) {
  TempTree tree;
  tree.WriteFile("file.txt", "x");
  tree.MakeDir("dir");
  std::filesystem::create_directory_symlink(tree.Path("dir"), tree.Path("link"));
  // The target does not exist, so following this link fails; the listing must still succeed and
  // report the entry as no directory.
  std::filesystem::create_symlink(tree.Path("gone"), tree.Path("dangling"));
  PosixHostFs fs;
  std::vector<HostDirEntry> entries;
  ASSERT_EQ(fs.ListDirectory(tree.root(), entries), 0);
  // The host lists entries in no set order, so they are sorted by name: dangling, dir, file.txt
  // and link become indexes 0 to 3.
  std::sort(entries.begin(), entries.end(),
            [](const HostDirEntry& a, const HostDirEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 4u) << "no . and ..";
  EXPECT_EQ(entries[0].name, "dangling");
  EXPECT_FALSE(entries[0].is_directory);
  EXPECT_TRUE(entries[1].is_directory);
  EXPECT_FALSE(entries[2].is_directory);
  EXPECT_EQ(entries[3].name, "link");
  EXPECT_TRUE(entries[3].is_directory) << "a link counts as what it points to";

  EXPECT_EQ(fs.ListDirectory(tree.Path("none"), entries), -ENOENT);
  EXPECT_EQ(fs.ListDirectory(tree.Path("file.txt"), entries), -ENOTDIR);
  bool is_directory = false;
  EXPECT_EQ(fs.IsDirectory(tree.Path("link"), is_directory), 0);
  EXPECT_TRUE(is_directory);
  EXPECT_EQ(fs.IsDirectory(tree.Path("none"), is_directory), -ENOENT);
}

TEST(PosixHostFsTest, ReadsWritesAndSeeks) {
  TempTree tree;
  PosixHostFs fs;
  const int fd = fs.Open(tree.Path("f"), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fs.Write(fd, "hello", 5), 5);
  EXPECT_EQ(fs.Seek(fd, 1, SEEK_SET), 1);
  char buffer[8] = {};
  // Seeking to 1 leaves four of the five bytes, so a request for eight comes back short with 4
  // instead of failing.
  EXPECT_EQ(fs.Read(fd, buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "ello");
  EXPECT_EQ(fs.Seek(fd, -1, SEEK_SET), -EINVAL);
  EXPECT_EQ(fs.Close(fd), 0);
  EXPECT_EQ(fs.Close(fd), -EBADF);
  EXPECT_EQ(fs.Open(tree.Path("none/f"), O_RDONLY, 0), -ENOENT);

  EXPECT_EQ(fs.MakeDirectory(tree.Path("d"), 0755), 0);
  EXPECT_EQ(fs.MakeDirectory(tree.Path("d"), 0755), -EEXIST);
  EXPECT_EQ(fs.RemoveDirectory(tree.Path("d")), 0);
  EXPECT_EQ(fs.RemoveDirectory(tree.Path("d")), -ENOENT);
}

TEST(PosixHostFsTest, KnowsTheCurrentDirectory) {
  PosixHostFs fs;
  EXPECT_EQ(fs.CurrentDirectory(), std::filesystem::current_path().string());
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PosixHostFsTest, TellsWhatAnEntryAndAnOpenFileAre) {
  TempTree tree;
  tree.WriteFile("file", "x");
  tree.MakeDir("dir");
  std::filesystem::create_symlink(tree.Path("file"), tree.Path("link"));
  tree.MakeFifo("fifo");
  PosixHostFs fs;
  static const struct {
    const char* path;  // relative to the tree, or absolute
    HostFileKind entry;
    HostFileKind opened;  // what the open file is (a link: its target)
  } cases[] = {
      {"file", HostFileKind::kRegular, HostFileKind::kRegular},
      {"dir", HostFileKind::kDirectory, HostFileKind::kDirectory},
      {"link", HostFileKind::kSymbolicLink, HostFileKind::kRegular},
      {"fifo", HostFileKind::kPipe, HostFileKind::kPipe},
      {"/dev/null", HostFileKind::kDevice, HostFileKind::kDevice},
  };
  for (const auto& c : cases) {
    const std::string path = c.path[0] == '/' ? c.path : tree.Path(c.path);
    HostFileKind kind = HostFileKind::kOther;
    EXPECT_EQ(fs.EntryKind(path, kind), 0) << c.path;
    EXPECT_EQ(kind, c.entry) << c.path;
    // Without O_NONBLOCK a FIFO would wait here for a writer.
    const int fd = fs.Open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    ASSERT_GE(fd, 0) << c.path;
    EXPECT_EQ(fs.KindOf(fd, kind), 0) << c.path;
    EXPECT_EQ(kind, c.opened) << c.path;
    EXPECT_EQ(fs.Close(fd), 0);
  }
  HostFileKind kind = HostFileKind::kOther;
  EXPECT_EQ(fs.EntryKind(tree.Path("none"), kind), -ENOENT);
  EXPECT_EQ(fs.KindOf(-1, kind), -EBADF);
  EXPECT_STREQ(HostFileKindText(HostFileKind::kPipe), "a FIFO");
}

TEST(PosixHostFsTest, RenameReplacesALinkOrAHardLinkAndNeverWritesThroughIt) {
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    TempTree tree;
    tree.WriteFile("database", "the BBS's own file");
    if (hard) {
      std::filesystem::create_hard_link(tree.Path("database"), tree.Path("report"));
    } else {
      std::filesystem::create_symlink(tree.Path("database"), tree.Path("report"));
    }
    // This is a separate file, which matters in the hard link case: POSIX rename does nothing when
    // both names already belong to the same file.
    tree.WriteFile("new", "the new report");
    PosixHostFs fs;
    EXPECT_EQ(fs.Rename(tree.Path("new"), tree.Path("report")), 0);
    EXPECT_EQ(Contents(tree.Path("database")), "the BBS's own file");
    EXPECT_EQ(Contents(tree.Path("report")), "the new report");
    HostFileKind kind = HostFileKind::kOther;
    EXPECT_EQ(fs.EntryKind(tree.Path("report"), kind), 0);
    EXPECT_EQ(kind, HostFileKind::kRegular);
    EXPECT_EQ(fs.EntryKind(tree.Path("new"), kind), -ENOENT);
  }
}

TEST(PosixHostFsTest, RemoveTakesTheEntryAndSyncWantsAnOpenFile) {
  TempTree tree;
  tree.WriteFile("file", "x");
  tree.MakeDir("dir");
  std::filesystem::create_symlink(tree.Path("file"), tree.Path("link"));
  PosixHostFs fs;
  EXPECT_EQ(fs.Remove(tree.Path("link")), 0);
  EXPECT_TRUE(std::filesystem::exists(tree.Path("file"))) << "not what the link pointed to";
  EXPECT_EQ(fs.Remove(tree.Path("link")), -ENOENT);
  // EISDIR is Linux's answer to unlinking a directory; POSIX names EPERM.
  EXPECT_EQ(fs.Remove(tree.Path("dir")), -EISDIR);
  EXPECT_EQ(fs.Rename(tree.Path("none"), tree.Path("x")), -ENOENT);
  const int fd = fs.Open(tree.Path("file"), O_WRONLY | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fs.Sync(fd), 0);
  EXPECT_EQ(fs.Close(fd), 0);
  EXPECT_EQ(fs.Sync(fd), -EBADF);
}

TEST(PosixHostFsTest, ALongListingEndsWhenAStopIsRequested) {
  TempTree tree;
  // The stop is noticed somewhere within 600 entries but not within 10, so the two sizes must stay
  // on either side of how often the listing asks.
  for (int i = 0; i < 600; ++i) tree.WriteFile("many/f" + std::to_string(i), "");
  for (int i = 0; i < 10; ++i) tree.WriteFile("few/f" + std::to_string(i), "");
  bool stop = false;
  PosixHostFs fs([&] { return stop; });
  std::vector<HostDirEntry> entries;
  EXPECT_EQ(fs.ListDirectory(tree.Path("many"), entries), 0);
  EXPECT_EQ(entries.size(), 600u);
  stop = true;
  EXPECT_TRUE(fs.StopRequested());
  EXPECT_EQ(fs.ListDirectory(tree.Path("many"), entries), -EINTR);
  // The 600 entries of the earlier call are gone too: a listing cut short leaves no partial or
  // stale result.
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(fs.ListDirectory(tree.Path("few"), entries), 0) << "a short one is soon done";
  EXPECT_EQ(entries.size(), 10u);
  // A default object holds an empty function, which StopRequested has to test first, since calling
  // it would throw.
  EXPECT_FALSE(PosixHostFs().StopRequested());
}

volatile std::sig_atomic_t g_alarms = 0;
void OnAlarm(int) { g_alarms = g_alarms + 1; }

// Opens a FIFO for reading, which waits for a writer; an alarm interrupts
// the wait again and again. A writer comes after `writer_after` unless the
// open has returned by then.
int OpenFifoAcrossASignal(PosixHostFs& fs, const std::string& fifo,
                          std::chrono::milliseconds writer_after) {
  struct sigaction action {};
  action.sa_handler = OnAlarm;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the open sees EINTR
  struct sigaction previous {};
  // The handler goes in before the timer starts, because an unhandled SIGALRM ends the process.
  sigaction(SIGALRM, &action, &previous);
  FifoWriterLater writer(fifo, writer_after);
  // Zeroed for each run, as a count left by an earlier one would make a callback that reads it ask
  // for a stop at once.
  g_alarms = 0;
  itimerval timer{};
  timer.it_value.tv_usec = 50000;  // 50 ms
  // Repeating matters: an alarm that fires before the open has begun to wait interrupts nothing,
  // and the next one does.
  timer.it_interval.tv_usec = 50000;
  setitimer(ITIMER_REAL, &timer, nullptr);
  const int fd = fs.Open(fifo, O_RDONLY | O_CLOEXEC, 0);
  itimerval off{};
  // A zero time disarms the timer. This comes before the old handler is put back, or a late alarm
  // could meet the default action and end the process.
  setitimer(ITIMER_REAL, &off, nullptr);
  writer.Done();
  sigaction(SIGALRM, &previous, nullptr);
  return fd;
}

TEST(PosixHostFsTest, ARetryAfterASignalThatEndsTheRunGivesUpAtOnce) {
  TempTree tree;
  const std::string fifo = tree.Path("fifo");
  tree.MakeFifo("fifo");
  // A signal that asks the run to end: the open gives up with EINTR.
  PosixHostFs stopping([] { return g_alarms != 0; });
  // The first alarm is due after 50 ms, long before the writer at 5 s, which only keeps a failing
  // test from hanging.
  EXPECT_EQ(OpenFifoAcrossASignal(stopping, fifo, std::chrono::seconds(5)), -EINTR);
  // Any other signal: the open goes on waiting until the writer comes.
  PosixHostFs carrying_on([] { return false; });
  // With alarms every 50 ms and the writer at 300 ms, the open has to survive several
  // interruptions before it succeeds.
  const int fd = OpenFifoAcrossASignal(carrying_on, fifo, std::chrono::milliseconds(300));
  EXPECT_GE(fd, 0);
  EXPECT_GT(g_alarms, 0) << "the wait was interrupted";
  if (fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace twinscan
