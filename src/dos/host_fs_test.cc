#include "dos/host_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/dos_testing.h"

namespace twinscan {
namespace {

TEST(PosixHostFsTest, ListsEntriesWithTheirKind) {
  TempTree tree;
  tree.WriteFile("file.txt", "x");
  tree.MakeDir("dir");
  std::filesystem::create_directory_symlink(tree.Path("dir"), tree.Path("link"));
  std::filesystem::create_symlink(tree.Path("gone"), tree.Path("dangling"));
  PosixHostFs fs;
  std::vector<HostDirEntry> entries;
  ASSERT_EQ(fs.ListDirectory(tree.root(), entries), 0);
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

}  // namespace
}  // namespace twinscan
