/*
 * Runs PosixHostFs against the real file system: the tests build files, directories, links and
 * FIFOs in a TempTree, make the calls and compare the results with exact counts or minus errno.
 * Set-up, and reading contents back, go around the layer through std::filesystem and streams, so
 * that a mistake in it cannot confirm itself. The last two tests drive the stop callback, one with
 * a plain flag during listings and the other with alarms that interrupt an open waiting on a FIFO.
 */
#include "hostfs/host_fs.h"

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

#include "hostfs/hostfs_testing.h"

namespace twinscan {
namespace {

TEST(PosixHostFsTest, ListsEntriesWithTheirKind) {
  TempTree tree;
  tree.WriteFile("file.txt", "x");
  tree.MakeDir("dir");
  std::filesystem::create_directory_symlink(tree.Path("dir"), tree.Path("link"));
  // The target never exists, so the lookup behind this link fails; the entry must still be listed,
  // as no directory.
  std::filesystem::create_symlink(tree.Path("gone"), tree.Path("dangling"));
  PosixHostFs fs;
  std::vector<HostDirEntry> entries;
  ASSERT_EQ(fs.ListDirectory(tree.root(), entries), 0);
  // readdir promises no order. Sorted by name the entries are dangling, dir, file.txt and link,
  // which the indexes below count on.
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
  // Five bytes are in the file and the position is 1, so a read that asks for 8 gets the 4 that
  // are left.
  EXPECT_EQ(fs.Read(fd, buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "ello");
  // A position before the start of the file is refused.
  EXPECT_EQ(fs.Seek(fd, -1, SEEK_SET), -EINVAL);
  EXPECT_EQ(fs.Close(fd), 0);
  // Nothing has been opened since the first close, so the number still belongs to no file.
  EXPECT_EQ(fs.Close(fd), -EBADF);
  EXPECT_EQ(fs.Open(tree.Path("none/f"), O_RDONLY, 0), -ENOENT);

  EXPECT_EQ(fs.MakeDirectory(tree.Path("d"), 0755), 0);
  EXPECT_EQ(fs.MakeDirectory(tree.Path("d"), 0755), -EEXIST);
  EXPECT_EQ(fs.RemoveDirectory(tree.Path("d")), 0);
  EXPECT_EQ(fs.RemoveDirectory(tree.Path("d")), -ENOENT);
}

TEST(PosixHostFsTest, KnowsTheCurrentDirectoryOrWhyNot) {
  PosixHostFs fs;
  std::string cwd;
  EXPECT_EQ(fs.CurrentDirectory(cwd), 0);
  EXPECT_EQ(cwd, std::filesystem::current_path().string());
  // A directory removed while the process stands in it has no path.
  const std::filesystem::path here = std::filesystem::current_path();
  {
    TempTree tree;
    tree.MakeDir("gone");
    std::filesystem::current_path(tree.Path("gone"));
    std::filesystem::remove(tree.Path("gone"));
    // Filled beforehand to show that a failure empties the string instead of leaving an old path
    // in it.
    cwd = "stale";
    EXPECT_EQ(fs.CurrentDirectory(cwd), -ENOENT);
    EXPECT_EQ(cwd, "");
    // The current directory belongs to the whole process, so step back out before the next test
    // runs in a directory that is gone.
    std::filesystem::current_path(here);
  }
}

// Reads a whole file without the layer under test. A file that cannot be opened gives "", which
// none of the expected texts equals.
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
  // Each entry is asked about three ways: as itself, with links followed, and through an open
  // descriptor. The last two must agree, since an open follows links too.
  for (const auto& c : cases) {
    const std::string path = c.path[0] == '/' ? c.path : tree.Path(c.path);
    HostEntryStatus status;
    EXPECT_EQ(fs.EntryStatus(path, /*follow_link=*/false, status), 0) << c.path;
    EXPECT_EQ(status.kind, c.entry) << c.path;
    EXPECT_EQ(fs.EntryStatus(path, /*follow_link=*/true, status), 0) << c.path;
    EXPECT_EQ(status.kind, c.opened) << c.path << ", followed";
    // Without O_NONBLOCK a FIFO would wait here for a writer.
    const int fd = fs.Open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    ASSERT_GE(fd, 0) << c.path;
    HostEntryStatus opened;
    EXPECT_EQ(fs.StatusOf(fd, opened), 0) << c.path;
    EXPECT_EQ(opened.kind, c.opened) << c.path;
    EXPECT_EQ(fs.Close(fd), 0);
  }
  HostEntryStatus status;
  EXPECT_EQ(fs.EntryStatus(tree.Path("none"), false, status), -ENOENT);
  std::filesystem::create_symlink(tree.Path("none"), tree.Path("dangling"));
  // The link itself is there to be described; only following it finds nothing.
  EXPECT_EQ(fs.EntryStatus(tree.Path("dangling"), false, status), 0);
  EXPECT_EQ(fs.EntryStatus(tree.Path("dangling"), true, status), -ENOENT);
  EXPECT_EQ(fs.StatusOf(-1, status), -EBADF);
  EXPECT_STREQ(HostFileKindText(HostFileKind::kPipe), "a FIFO");
  EXPECT_STREQ(HostFileKindText(HostFileKind::kBlockDevice), "a block device");
}

TEST(PosixHostFsTest, TellsAFilesNamesAndPermissionBitsAndSetsTheBits) {
  TempTree tree;
  tree.WriteFile("file", "x");
  // Both names lead to one inode, so asking by either gives a count of 2.
  std::filesystem::create_hard_link(tree.Path("file"), tree.Path("second name"));
  tree.WriteFile("alone", "y");
  PosixHostFs fs;
  HostEntryStatus status;
  ASSERT_EQ(fs.EntryStatus(tree.Path("file"), false, status), 0);
  EXPECT_EQ(status.links, 2u);
  ASSERT_EQ(fs.EntryStatus(tree.Path("alone"), false, status), 0);
  EXPECT_EQ(status.links, 1u);
  const int fd = fs.Open(tree.Path("alone"), O_WRONLY | O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // fchmod does not apply the umask, so the bits must read back exactly. They are set through the
  // descriptor and read by path, which shows that the file itself changed.
  for (const int bits : {0600, 0640, 0604}) {
    EXPECT_EQ(fs.SetPermissions(fd, bits), 0);
    ASSERT_EQ(fs.EntryStatus(tree.Path("alone"), false, status), 0);
    EXPECT_EQ(status.permissions, bits);
  }
  EXPECT_EQ(fs.Close(fd), 0);
  EXPECT_EQ(fs.SetPermissions(fd, 0600), -EBADF);
}

// Rename swaps the directory entry and never opens what the old one led to. Had it written through
// the link, "database" would hold the new report's text.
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
    tree.WriteFile("new", "the new report");
    PosixHostFs fs;
    EXPECT_EQ(fs.Rename(tree.Path("new"), tree.Path("report")), 0);
    EXPECT_EQ(Contents(tree.Path("database")), "the BBS's own file");
    EXPECT_EQ(Contents(tree.Path("report")), "the new report");
    HostEntryStatus status;
    EXPECT_EQ(fs.EntryStatus(tree.Path("report"), false, status), 0);
    // Asked without following links, a regular file here proves that the symbolic link itself was
    // replaced.
    EXPECT_EQ(status.kind, HostFileKind::kRegular);
    EXPECT_EQ(fs.EntryStatus(tree.Path("new"), false, status), -ENOENT);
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
  // EISDIR is Linux's answer to unlink on a directory; POSIX names EPERM for it.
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
  // With "." and "..", 600 files take 602 turns of the listing loop and one more to find the end,
  // so it passes the checks at turns 256 and 512.
  for (int i = 0; i < 600; ++i) tree.WriteFile("many/f" + std::to_string(i), "");
  for (int i = 0; i < 10; ++i) tree.WriteFile("few/f" + std::to_string(i), "");
  bool stop = false;
  PosixHostFs fs([&] { return stop; });
  std::vector<HostDirEntry> entries;
  EXPECT_EQ(fs.ListDirectory(tree.Path("many"), entries), 0);
  EXPECT_EQ(entries.size(), 600u);
  stop = true;
  EXPECT_TRUE(fs.StopRequested());
  // The listing stops at turn 256 with entries already gathered, and those must be dropped.
  EXPECT_EQ(fs.ListDirectory(tree.Path("many"), entries), -EINTR);
  EXPECT_TRUE(entries.empty());
  // Ten files need only 13 turns, so the loop ends before its first check although the stop is
  // still requested.
  EXPECT_EQ(fs.ListDirectory(tree.Path("few"), entries), 0) << "a short one is soon done";
  EXPECT_EQ(entries.size(), 10u);
  // Built without a callback, the layer never reports a stop.
  EXPECT_FALSE(PosixHostFs().StopRequested());
}

// Opens a FIFO for reading, which waits for a writer; an alarm interrupts
// the wait again and again. A writer comes after `writer_after` unless the
// open has returned by then.
int OpenFifoAcrossASignal(PosixHostFs& fs, const std::string& fifo,
                          std::chrono::milliseconds writer_after) {
  // Both helpers must exist before the open, which blocks this thread, and they last until its
  // result has been taken.
  FifoOpenerLater writer(fifo, writer_after);
  RepeatingAlarm alarms;
  return fs.Open(fifo, O_RDONLY | O_CLOEXEC, 0);
}

TEST(PosixHostFsTest, ARetryAfterASignalThatEndsTheRunGivesUpAtOnce) {
  TempTree tree;
  const std::string fifo = tree.Path("fifo");
  tree.MakeFifo("fifo");
  // A signal that asks the run to end: the open gives up with EINTR.
  PosixHostFs stopping([] { return RepeatingAlarm::Count() != 0; });
  // The writer is five seconds away, so the open can end with -EINTR only because an alarm came
  // and the callback then answered true.
  EXPECT_EQ(OpenFifoAcrossASignal(stopping, fifo, std::chrono::seconds(5)), -EINTR);
  // Any other signal: the open goes on waiting until the writer comes.
  PosixHostFs carrying_on([] { return false; });
  // Here 300 milliseconds leave time for alarms to strike before the writer lets the open succeed.
  const int fd = OpenFifoAcrossASignal(carrying_on, fifo, std::chrono::milliseconds(300));
  EXPECT_GE(fd, 0);
  // Without this check the open could have passed with no interruption, and the retry would have
  // gone untested.
  EXPECT_GT(RepeatingAlarm::Count(), 0) << "the wait was interrupted";
  if (fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace twinscan
