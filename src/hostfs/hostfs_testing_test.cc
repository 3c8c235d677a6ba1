// The double itself: a sweep over a double that spoils the wrong call, or
// spoils it differently than it says, would prove nothing.
#include "hostfs/hostfs_testing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "hostfs/memory_fs.h"

namespace twinscan {
namespace {

// The file system is rebuilt for each case, so numbering restarts: the opening is call 1, the call
// under test is call 2 and meets the fault, and its repeat is call 3. One pass therefore shows
// both that the fault lands and that it is spent afterwards.
TEST(FaultyFsTest, NumbersAndLogsEveryCallAndFailsOnlyTheArmedOne) {
  // Each call once, on a fresh file system, with call 2 of the sequence (and
  // nothing else) made to fail.
  struct Case {
    HostCall call;
    // The wide return type lets calls that give an int and calls that give a byte count or
    // position share one table. The descriptor comes from call 1, and cases that work on paths
    // ignore it.
    std::function<std::int64_t(FaultyFs&, int fd)> make;
  };
  const Case cases[] = {
      {HostCall::kOpen, [](FaultyFs& fs, int) { return fs.Open("/d/f", O_RDONLY, 0); }},
      {HostCall::kClose, [](FaultyFs& fs, int fd) { return fs.Close(fd); }},
      {HostCall::kRead,
       [](FaultyFs& fs, int fd) {
         char b[4];
         return fs.Read(fd, b, sizeof b);
       }},
      {HostCall::kWrite, [](FaultyFs& fs, int fd) { return fs.Write(fd, "xy", 2); }},
      {HostCall::kSeek, [](FaultyFs& fs, int fd) { return fs.Seek(fd, 1, SEEK_SET); }},
      {HostCall::kListDirectory,
       [](FaultyFs& fs, int) {
         std::vector<HostDirEntry> entries;
         return fs.ListDirectory("/d", entries);
       }},
      {HostCall::kIsDirectory,
       [](FaultyFs& fs, int) {
         bool is_directory = false;
         return fs.IsDirectory("/d", is_directory);
       }},
      {HostCall::kCurrentDirectory,
       [](FaultyFs& fs, int) {
         std::string path;
         return fs.CurrentDirectory(path);
       }},
      {HostCall::kMakeDirectory, [](FaultyFs& fs, int) { return fs.MakeDirectory("/e", 0777); }},
      {HostCall::kRemoveDirectory, [](FaultyFs& fs, int) { return fs.RemoveDirectory("/e"); }},
      {HostCall::kStatusOf,
       [](FaultyFs& fs, int fd) {
         HostEntryStatus status;
         return fs.StatusOf(fd, status);
       }},
      {HostCall::kEntryStatus,
       [](FaultyFs& fs, int) {
         HostEntryStatus status;
         return fs.EntryStatus("/d/f", false, status);
       }},
      {HostCall::kSetPermissions, [](FaultyFs& fs, int fd) { return fs.SetPermissions(fd, 0600); }},
      {HostCall::kSync, [](FaultyFs& fs, int fd) { return fs.Sync(fd); }},
      {HostCall::kRename, [](FaultyFs& fs, int) { return fs.Rename("/d/f", "/d/g"); }},
      {HostCall::kRemove, [](FaultyFs& fs, int) { return fs.Remove("/d/f"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(HostCallName(c.call));
    MemoryFs memory;
    memory.AddFile("/d/f", "abcdef");
    memory.SetCurrentDirectory("/d");
    FaultyFs fs(memory);
    fs.Arm(2, Fault::kError, EIO);
    const int fd = fs.Open("/d/f", O_RDWR, 0);  // call 1, never spoiled
    ASSERT_GE(fd, 0);
    // Made on the memory file system directly, so that it takes no number. Made through the double
    // it would be call 2 and would take the fault meant for the removal.
    if (c.call == HostCall::kRemoveDirectory) memory.MakeDirectory("/e", 0777);
    EXPECT_EQ(c.make(fs, fd), -EIO);  // call 2
    EXPECT_TRUE(fs.struck());
    // Only the armed code is ruled out, not every failure. The repeated close, for one, finds its
    // descriptor already gone.
    EXPECT_NE(c.make(fs, fd), -EIO) << "call 3 goes through";
    // An assertion that stops the test, because the checks below index the log at 1 and 2.
    ASSERT_EQ(fs.log().size(), 3u);
    EXPECT_EQ(fs.log()[1].call, c.call);
    EXPECT_TRUE(fs.log()[1].spoiled);
    EXPECT_FALSE(fs.log()[2].spoiled);
    if (c.call == HostCall::kRead || c.call == HostCall::kWrite) {
      EXPECT_EQ(fs.log()[1].path, "/d/f") << "descriptors are logged by their path";
    }
    if (c.call == HostCall::kClose) {
      EXPECT_EQ(memory.OpenCount(), 0u) << "a failed close still lets the descriptor go";
    }
    if (c.call == HostCall::kRename) {
      EXPECT_EQ(fs.log()[1].to, "/d/g");
      EXPECT_TRUE(memory.FileContents("/d/g").has_value()) << "the third call renamed it";
    }
  }
}

// The halving is taken from what the call could really move, which is not always the size it was
// asked for.
TEST(FaultyFsTest, AShortReadOrWriteMovesHalfAndLeavesTheRestForTheNextCall) {
  MemoryFs memory;
  memory.AddFile("/f", "0123456789");
  FaultyFs fs(memory);
  fs.Arm(2, Fault::kShort);
  const int fd = fs.Open("/f", O_RDWR, 0);
  char b[16] = {};
  // Sixteen bytes are asked for but the file holds ten, so half is 5 and not 8.
  EXPECT_EQ(fs.Read(fd, b, sizeof b), 5);
  EXPECT_EQ(std::string(b, 5), "01234");
  EXPECT_EQ(fs.Read(fd, b, sizeof b), 5);
  EXPECT_EQ(std::string(b, 5), "56789");
  // The logged offset is where a read began, not where it ended: the short read starts at 0 and
  // the next at 5.
  EXPECT_EQ(fs.log()[1].offset, 0);
  EXPECT_EQ(fs.log()[2].offset, 5);

  // Arming counts from the first call ever made on the double, not from this line. The open and
  // two reads were calls 1 to 3, so the seek is 4 and the write is 5.
  fs.Arm(5, Fault::kShort);
  EXPECT_EQ(fs.Seek(fd, 0, SEEK_SET), 0);  // call 4
  EXPECT_EQ(fs.Write(fd, "abcd", 4), 2);   // call 5
  EXPECT_EQ(memory.FileContents("/f"), "ab23456789");
  // A short transfer leaves the file's length alone; a cut comes only with the end-of-file fault.
  EXPECT_FALSE(fs.cut().has_value());
}

TEST(FaultyFsTest, AnEndOfFileReadCutsItsFileForTheRestOfTheRun) {
  MemoryFs memory;
  memory.AddFile("/f", "0123456789");
  FaultyFs fs(memory);
  // Call 3 is the second read, since the open is call 1 and the first read is call 2.
  fs.Arm(3, Fault::kEndOfFile);
  const int fd = fs.Open("/f", O_RDONLY, 0);
  char b[16] = {};
  EXPECT_EQ(fs.Read(fd, b, 2), 2);  // before the fault: untouched
  // The read starts at 2 with eight bytes left and delivers half of them, so the cut falls at 2 +
  // 4 = 6.
  EXPECT_EQ(fs.Read(fd, b, 8), 4);  // 2345, and the file ends at 6
  EXPECT_EQ(std::string(b, 4), "2345");
  ASSERT_TRUE(fs.cut().has_value());
  EXPECT_EQ(fs.cut()->path, "/f");
  EXPECT_EQ(fs.cut()->length, 6u);
  EXPECT_EQ(fs.Read(fd, b, 8), 0);
  // The end is now measured from the cut, so seeking there gives 6 although ten bytes were added.
  EXPECT_EQ(fs.Seek(fd, 0, SEEK_END), 6);
  EXPECT_EQ(fs.Seek(fd, 4, SEEK_SET), 4);
  EXPECT_EQ(fs.Read(fd, b, 8), 2) << "up to the cut";
  EXPECT_EQ(std::string(b, 2), "45");
}

TEST(FaultyFsTest, ARuleFailsTheCallsItNamesAndNoOthers) {
  MemoryFs memory;
  memory.AddFile("/d/f", "0123456789");
  FaultyFs fs(memory);
  // The rule is asked about each call and returns 0 to let it through or a negative code to fail
  // it. The three codes differ, so each result below shows which branch answered.
  fs.FailWhen([](const CallRecord& c) {
    if (c.call == HostCall::kSeek && c.whence == SEEK_END) return -EIO;
    if (c.call == HostCall::kRead && c.offset >= 4) return -ENOSPC;
    if (c.call == HostCall::kClose && c.path == "/d/f") return -EBADF;
    return 0;
  });
  const int fd = fs.Open("/d/f", O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  char b[4];
  // This read begins at offset 0 and passes the rule; it moves the position to 4, which is what
  // makes the next one match.
  EXPECT_EQ(fs.Read(fd, b, sizeof b), 4);
  EXPECT_EQ(fs.Read(fd, b, sizeof b), -ENOSPC) << "read at offset 4";
  EXPECT_EQ(fs.Seek(fd, 0, SEEK_END), -EIO);
  // The same kind of call as the line before with another whence, which shows that the rule sees
  // the arguments and not just the call.
  EXPECT_EQ(fs.Seek(fd, 1, SEEK_SET), 1);
  EXPECT_EQ(fs.BytesRead(), 4u) << "only what the reads that went through delivered";
  EXPECT_EQ(fs.Close(fd), -EBADF);
  EXPECT_EQ(memory.OpenCount(), 0u) << "the failed close still let the descriptor go";
  EXPECT_EQ(fs.Opened(), std::vector<std::string>{"/d/f"});
  std::vector<bool> spoiled;
  for (const CallRecord& c : fs.log()) spoiled.push_back(c.spoiled);
  // In order: open, read at 0, read at 4, seek to the end, seek to 1, close. Calls failed by a
  // rule are marked as spoiled just as armed ones are.
  EXPECT_EQ(spoiled, (std::vector<bool>{false, false, true, true, false, true}));
  EXPECT_FALSE(fs.struck()) << "nothing was armed";
}

}  // namespace
}  // namespace twinscan
