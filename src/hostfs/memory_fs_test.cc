/*
 * Checks MemoryFs through its HostFs calls, which answer as POSIX would: a count, an offset, a
 * descriptor or 0 on success, a negative errno on refusal. The fixture builds a small tree before
 * a test, and the steps of a test act on it in turn, so later expectations rest on earlier writes,
 * renames and closes. Helpers outside HostFs, such as AddFile, FileContents and Names, set the
 * tree up and look at it without a descriptor.
 */
#include "hostfs/memory_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace twinscan {
namespace {

class MemoryFsTest : public ::testing::Test {
 protected:
  // AddFile makes /bbs and /bbs/data on the way. The ten digits stand at the offsets they name, so
  // a read or write shows at once where it landed. GoogleTest makes a new fixture object for each
  // test, so no change carries over.
  void SetUp() override {
    ASSERT_TRUE(fs_.AddFile("/bbs/data/ALLFILES.DAT", "0123456789"));
    ASSERT_TRUE(fs_.AddDirectory("/bbs/empty"));
  }
  MemoryFs fs_;
};

TEST_F(MemoryFsTest, ReadsSeeksAndWrites) {
  const int fd = fs_.Open("/bbs/data/ALLFILES.DAT", O_RDWR, 0);
  ASSERT_GE(fd, 0);
  char buffer[8] = {};
  EXPECT_EQ(fs_.Read(fd, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // The end is offset 10: the read there gives 0 rather than an error, and two back from it is 8.
  EXPECT_EQ(fs_.Seek(fd, 0, SEEK_END), 10);
  EXPECT_EQ(fs_.Read(fd, buffer, 4), 0);
  EXPECT_EQ(fs_.Seek(fd, -2, SEEK_CUR), 8);
  // Overwrites offsets 8 and 9 and grows the file by two, which leaves the position at 12; 20 back
  // from there would be -8, hence the EINVAL below.
  EXPECT_EQ(fs_.Write(fd, "abcd", 4), 4);
  EXPECT_EQ(fs_.Seek(fd, -20, SEEK_CUR), -EINVAL);
  // A seek past the end (12) is accepted, and the write at 14 then fills the gap at 12 and 13 with
  // zero bytes.
  EXPECT_EQ(fs_.Seek(fd, 14, SEEK_SET), 14);
  EXPECT_EQ(fs_.Write(fd, "z", 1), 1);
  // The length 15 is given because the first zero byte would otherwise end the literal after 12
  // characters.
  EXPECT_EQ(fs_.FileContents("/bbs/data/ALLFILES.DAT"), std::string("01234567abcd\0\0z", 15));
  EXPECT_EQ(fs_.Close(fd), 0);
  EXPECT_EQ(fs_.Close(fd), -EBADF);
  EXPECT_EQ(fs_.Read(fd, buffer, 1), -EBADF);
}

TEST_F(MemoryFsTest, RefusesAsPosixDoes) {
  static const struct {
    const char* path;
    int flags;
    int result;
  } cases[] = {
      {"/bbs/none", O_RDONLY, -ENOENT},
      {"/none/x", O_RDWR | O_CREAT, -ENOENT},
      {"/bbs/data/ALLFILES.DAT/x", O_RDONLY, -ENOTDIR},
      {"/bbs/empty", O_WRONLY, -EISDIR},
      {"/bbs/data/ALLFILES.DAT", O_RDWR | O_CREAT | O_EXCL, -EEXIST},
  };
  for (const auto& c : cases) EXPECT_EQ(fs_.Open(c.path, c.flags, 0), c.result) << c.path;

  const int read_only = fs_.Open("/bbs/data/ALLFILES.DAT", O_RDONLY, 0);
  // The access mode is checked at the write itself: the descriptor is open, but not for this.
  EXPECT_EQ(fs_.Write(read_only, "x", 1), -EBADF);
  // A directory opens for reading, but its bytes cannot be read.
  const int dir = fs_.Open("/bbs/empty", O_RDONLY, 0);
  char byte = 0;
  EXPECT_EQ(fs_.Read(dir, &byte, 1), -EISDIR);
  // The five refused opens left no descriptor behind: the two counted are read_only and dir.
  EXPECT_EQ(fs_.OpenCount(), 2u);
}

TEST_F(MemoryFsTest, CreatesAndTruncatesRelativeToTheCurrentDirectory) {
  ASSERT_TRUE(fs_.SetCurrentDirectory("/bbs/data"));
  // The refused change must leave the current directory alone, which the query below confirms.
  EXPECT_FALSE(fs_.SetCurrentDirectory("/bbs/data/ALLFILES.DAT"));
  std::string cwd;
  EXPECT_EQ(fs_.CurrentDirectory(cwd), 0);
  EXPECT_EQ(cwd, "/bbs/data");
  // From /bbs/data the ".." leads to /bbs, so the file appears as /bbs/new.txt.
  const int fd = fs_.Open("../new.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fs_.Write(fd, "hi", 2), 2);
  EXPECT_EQ(fs_.FileContents("/bbs/new.txt"), "hi");
  // O_TRUNC empties the file at the open, before any write.
  const int again = fs_.Open("ALLFILES.DAT", O_WRONLY | O_TRUNC, 0);
  ASSERT_GE(again, 0);
  EXPECT_EQ(fs_.FileContents("/bbs/data/ALLFILES.DAT"), "");
  EXPECT_FALSE(fs_.AddFile("/bbs/new.txt/x", "")) << "a file is no directory";
}

TEST_F(MemoryFsTest, ListsAndChangesDirectories) {
  std::vector<HostDirEntry> entries;
  ASSERT_EQ(fs_.ListDirectory("/bbs", entries), 0);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "data");
  EXPECT_TRUE(entries[0].is_directory);
  EXPECT_EQ(fs_.ListDirectory("/bbs/data/ALLFILES.DAT", entries), -ENOTDIR);
  EXPECT_EQ(fs_.ListDirectory("/nowhere", entries), -ENOENT);

  // Starts as true so that the false below must have come from the call.
  bool is_directory = true;
  EXPECT_EQ(fs_.IsDirectory("/bbs/data/ALLFILES.DAT", is_directory), 0);
  EXPECT_FALSE(is_directory);
  EXPECT_EQ(fs_.IsDirectory("/bbs/nothing", is_directory), -ENOENT);

  EXPECT_EQ(fs_.MakeDirectory("/bbs/empty", 0777), -EEXIST);
  EXPECT_EQ(fs_.MakeDirectory("/bbs/new", 0777), 0);
  // The directory still holds ALLFILES.DAT, and a removal does not take children with it.
  EXPECT_EQ(fs_.RemoveDirectory("/bbs/data"), -ENOTEMPTY);
  EXPECT_EQ(fs_.RemoveDirectory("/bbs/data/ALLFILES.DAT"), -ENOTDIR);
  EXPECT_EQ(fs_.RemoveDirectory("/bbs/new"), 0);
  EXPECT_EQ(fs_.RemoveDirectory("/bbs/new"), -ENOENT);
}

TEST_F(MemoryFsTest, RenamesAndRemovesAsPosixDoes) {
  ASSERT_TRUE(fs_.AddFile("/bbs/old.rpt", "old"));
  ASSERT_TRUE(fs_.AddFile("/bbs/new.tmp", "new"));
  // Gives /bbs/empty a child, so that moving /bbs/data onto it is ENOTEMPTY; POSIX lets a
  // directory replace an empty one.
  ASSERT_TRUE(fs_.AddFile("/bbs/empty/inside", ""));
  const int reader = fs_.Open("/bbs/old.rpt", O_RDONLY, 0);
  ASSERT_GE(reader, 0);
  static const struct {
    const char* from;
    const char* to;
    int result;
  } renames[] = {
      {"/bbs/none", "/bbs/x", -ENOENT},        {"/bbs/new.tmp", "/nowhere/x", -ENOENT},
      {"/bbs/new.tmp", "/bbs/empty", -EISDIR}, {"/bbs/data", "/bbs/old.rpt", -ENOTDIR},
      {"/bbs/data", "/bbs/empty", -ENOTEMPTY}, {"/bbs/data", "/bbs/data/below", -EINVAL},
      {"/bbs/new.tmp", "/bbs/new.tmp", 0},     {"/bbs/new.tmp", "/bbs/old.rpt", 0},  // replaces it
  };
  // The rows share one tree and run in order. Renaming a file to itself changes nothing, so
  // new.tmp is still there for the last row, which moves it.
  for (const auto& c : renames) {
    EXPECT_EQ(fs_.Rename(c.from, c.to), c.result) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(fs_.FileContents("/bbs/old.rpt"), "new");
  EXPECT_FALSE(fs_.FileContents("/bbs/new.tmp").has_value());
  char buffer[4] = {};
  EXPECT_EQ(fs_.Read(reader, buffer, 3), 3) << "an open file keeps what it was";
  EXPECT_EQ(std::string(buffer, 3), "old");

  static const struct {
    const char* path;
    int result;
  } removes[] = {
      {"/bbs/none", -ENOENT}, {"/bbs/empty", -EISDIR},   {"/", -EISDIR},
      {"/bbs/old.rpt", 0},    {"/bbs/old.rpt", -ENOENT},
  };
  // Order counts here too: the first removal of old.rpt succeeds and the second finds nothing.
  for (const auto& c : removes) EXPECT_EQ(fs_.Remove(c.path), c.result) << c.path;
  EXPECT_EQ(fs_.Names("/bbs"), (std::vector<std::string>{"data", "empty"}));
}

TEST_F(MemoryFsTest, TellsKindsSyncsAndStopsWhenAsked) {
  HostEntryStatus status;
  EXPECT_EQ(fs_.EntryStatus("/bbs/data/ALLFILES.DAT", false, status), 0);
  EXPECT_EQ(status.kind, HostFileKind::kRegular);
  EXPECT_EQ(status.links, 1u);
  EXPECT_EQ(status.permissions, 0644);
  EXPECT_EQ(fs_.EntryStatus("/bbs/empty", true, status), 0);
  EXPECT_EQ(status.kind, HostFileKind::kDirectory);
  EXPECT_EQ(fs_.EntryStatus("/bbs/none", false, status), -ENOENT);
  // A plain read-only Open of a directory gives a descriptor that StatusOf and Sync accept until
  // it is closed.
  const int fd = fs_.Open("/bbs/empty", O_RDONLY, 0);
  EXPECT_EQ(fs_.StatusOf(fd, status), 0);
  EXPECT_EQ(status.kind, HostFileKind::kDirectory);
  EXPECT_EQ(fs_.Sync(fd), 0);
  EXPECT_EQ(fs_.Close(fd), 0);
  EXPECT_EQ(fs_.StatusOf(fd, status), -EBADF);
  EXPECT_EQ(fs_.Sync(fd), -EBADF);

  EXPECT_FALSE(fs_.StopRequested());
  fs_.RequestStop();
  EXPECT_TRUE(fs_.StopRequested());
}

TEST_F(MemoryFsTest, KeepsPermissionBitsItNeverEnforces) {
  // 0640 differs from the 0644 a node starts with, so the check below can tell the two apart.
  const int fd = fs_.Open("/bbs/made", O_WRONLY | O_CREAT | O_EXCL, 0640);
  ASSERT_GE(fd, 0);
  HostEntryStatus status;
  ASSERT_EQ(fs_.EntryStatus("/bbs/made", false, status), 0);
  EXPECT_EQ(status.permissions, 0640) << "a new file has its mode's bits";
  // The change goes through the descriptor and is read back by path: both reach the same entry.
  EXPECT_EQ(fs_.SetPermissions(fd, 0600), 0);
  ASSERT_EQ(fs_.EntryStatus("/bbs/made", false, status), 0);
  EXPECT_EQ(status.permissions, 0600);
  EXPECT_EQ(fs_.Close(fd), 0);
  EXPECT_EQ(fs_.SetPermissions(fd, 0600), -EBADF);
  EXPECT_TRUE(fs_.SetPermissionsOf("/bbs/data/ALLFILES.DAT", 0400));
  ASSERT_EQ(fs_.EntryStatus("/bbs/data/ALLFILES.DAT", false, status), 0);
  EXPECT_EQ(status.permissions, 0400);
  EXPECT_GE(fs_.Open("/bbs/data/ALLFILES.DAT", O_WRONLY, 0), 0) << "never enforced";
  EXPECT_FALSE(fs_.SetPermissionsOf("/bbs/none", 0600));
}

}  // namespace
}  // namespace twinscan
