// The Windows file layer on the host's own file system: each call, and its
// failures in DOS terms through the Windows table.
#include "hostfs/host_fs_windows.h"

#include <gtest/gtest.h>
#include <windows.h>
#undef RemoveDirectory  // a name of HostFs's, not the Win32 call

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "hostfs/host_error.h"
#include "hostfs/host_error_windows.h"
#include "hostfs/hostfs_testing.h"

namespace twinscan {
namespace {

namespace fs = std::filesystem;

// Turns a negative result into its DOS number. Success, byte counts and descriptors included,
// becomes 0, so a call that wrongly succeeds shows up as 0 against the number expected.
int Dos(std::int64_t result) { return result < 0 ? DosErrorNumber(static_cast<int>(-result)) : 0; }

// Follows one descriptor from creation to reuse, with a second one on the same file to show that
// each keeps its own position.
TEST(WindowsHostFsTest, ReadsWritesSeeksAndClosesByDescriptor) {
  WindowsTempTree tree;
  WindowsHostFs host;
  const int fd = host.Open(tree.Path("f.dat"), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 3) << "the standard streams' numbers are never handed out";
  EXPECT_EQ(host.Write(fd, "hello", 5), 5);
  EXPECT_EQ(host.Seek(fd, 1, SEEK_SET), 1);
  char buffer[8] = {};
  // Eight bytes are asked for, but from offset 1 of "hello" four are left; a short read is not an
  // error.
  EXPECT_EQ(host.Read(fd, buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "ello");
  EXPECT_EQ(host.Read(fd, buffer, 8), 0) << "the end of the file";
  EXPECT_EQ(host.Seek(fd, 0, SEEK_END), 5);
  // Two back from the end at 5 gives 3.
  EXPECT_EQ(host.Seek(fd, -2, SEEK_CUR), 3);
  // 87 is ERROR_INVALID_PARAMETER, the system's answer to a position before the start of the file.
  EXPECT_EQ(Dos(host.Seek(fd, -1, SEEK_SET)), 87);
  // Opens while `fd` still has the file open for writing, which works because Open shares the file
  // for reading, writing and deleting.
  const int second = host.Open(tree.Path("F.DAT"), O_RDONLY, 0);
  ASSERT_GE(second, 0) << "names are case-blind";
  EXPECT_NE(second, fd);
  // Five bytes, since the second handle starts at 0 although the first now stands at 3.
  EXPECT_EQ(host.Read(second, buffer, 8), 5);
  EXPECT_EQ(host.Close(second), 0);
  EXPECT_EQ(host.Close(fd), 0);
  // Close emptied the slot, so HandleOf finds null and the number is refused without reaching
  // Windows.
  EXPECT_EQ(Dos(host.Close(fd)), 6) << "invalid handle";
  EXPECT_EQ(Dos(host.Read(fd, buffer, 1)), 6);
  // Both numbers are free by now, and Keep searches from the first slot, so the older one comes
  // back.
  EXPECT_EQ(host.Open(tree.Path("f.dat"), O_RDONLY, 0), fd) << "the lowest free number again";
}

// The report can go to standard output: descriptor 1, as on POSIX.
TEST(WindowsHostFsTest, TheStandardStreamsAreDescriptorsZeroToTwo) {
  // A pipe takes the place of standard output, so the test can read back what went through
  // descriptor 1.
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_NE(::CreatePipe(&read_end, &write_end, nullptr, 4096), 0);
  // Put back before the ASSERT further down, which could otherwise leave the test with the
  // process's output still redirected.
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, write_end);
  WindowsHostFs host;
  EXPECT_EQ(host.Write(1, "report\r\n", 8), 8);
  EXPECT_EQ(Dos(host.Close(1)), 6) << "not this layer's to close";
  EXPECT_EQ(host.Write(1, "more", 4), 4) << "still open";
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  char got[16] = {};
  DWORD count = 0;
  // Both writes wait in the pipe's buffer of 4096 bytes, so one read returns the 8 and the 4
  // together, 12 bytes in all.
  ASSERT_NE(::ReadFile(read_end, got, sizeof got, &count, nullptr), 0);
  EXPECT_EQ(std::string(got, count), "report\r\nmore");
  ::CloseHandle(read_end);
  ::CloseHandle(write_end);
}

// Runs refusals through the real file system, so that both the Win32 call and the translation of
// its error are tested.
TEST(WindowsHostFsTest, RefusalsAreTheirDosErrorNumbers) {
  WindowsTempTree tree;
  tree.WriteFile("there.txt", "t");
  WindowsHostFs host;
  static const struct {
    const char* relative;
    int flags;
    int dos_error;
  } cases[] = {
      {"none.txt", O_RDONLY, 2},                       // file not found
      {"none\\x.txt", O_RDONLY, 3},                    // path not found
      {"there.txt", O_WRONLY | O_CREAT | O_EXCL, 80},  // file exists
  };
  // A missing last name gives 2 and a missing folder on the way gives 3; DOS programs can tell the
  // two apart, so the numbers must not be merged.
  for (const auto& c : cases) {
    EXPECT_EQ(Dos(host.Open(tree.Path(c.relative), c.flags, 0666)), c.dos_error) << c.relative;
  }
  // A file made without write permission is read-only, as DOS's read-only
  // attribute asks.
  const int fd = host.Open(tree.Path("locked.txt"), O_WRONLY | O_CREAT | O_TRUNC, 0444);
  // The creating handle can write although the file is made read-only; the attribute holds for
  // later opens.
  ASSERT_GE(fd, 0);
  EXPECT_EQ(host.Close(fd), 0);
  const std::wstring locked = WideHostPath(tree.Path("locked.txt"));
  EXPECT_NE(::GetFileAttributesW(locked.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  ::SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);

  EXPECT_EQ(host.MakeDirectory(tree.Path("d"), 0755), 0);
  // Here Windows reports ERROR_ALREADY_EXISTS, which becomes 5, while the exclusive open above
  // gives 80 for a name that is taken.
  EXPECT_EQ(Dos(host.MakeDirectory(tree.Path("d"), 0755)), 5) << "it exists";
  EXPECT_EQ(Dos(host.MakeDirectory(tree.Path("none\\d"), 0755)), 3);
  tree.WriteFile("d\\inside.txt", "i");
  // ERROR_DIR_NOT_EMPTY has no number of its own here and is told as 5, access denied.
  EXPECT_EQ(Dos(host.RemoveDirectory(tree.Path("d"))), 5) << "not empty";
  fs::remove(FromUtf8(tree.Path("d\\inside.txt")));
  EXPECT_EQ(host.RemoveDirectory(tree.Path("d")), 0);
  // The parent still exists and just the last name is missing, hence 2 and not 3.
  EXPECT_EQ(Dos(host.RemoveDirectory(tree.Path("d"))), 2);
  // The minus turns the returned value back into the positive error that HostErrorText takes.
  const std::string reason = HostErrorText(-host.Open(tree.Path("none.txt"), O_RDONLY, 0));
  EXPECT_FALSE(reason.empty());
  // Windows ends its own message texts with a line break, which must not reach a one-line message.
  EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << "one line: " << reason;
}

// Checks a listing and the single-name query against the same entries, then against names that are
// not there.
TEST(WindowsHostFsTest, ListsEntriesWithTheirKindAndKnowsWhatIsNotThere) {
  WindowsTempTree tree;
  tree.WriteFile("file.txt", "x");
  tree.WriteFile("J\xC3\xBCrgen\\inside.txt", "u");  // a name beyond ASCII, in UTF-8
  WindowsHostFs host;
  std::vector<HostDirEntry> entries;
  ASSERT_EQ(host.ListDirectory(tree.root(), entries), 0);
  // The order of a listing is up to the file system, so it is sorted before comparing. By bytes
  // the capital "J" (0x4A) comes before "f" (0x66).
  std::sort(entries.begin(), entries.end(),
            [](const HostDirEntry& a, const HostDirEntry& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 2u) << "no . and ..";
  EXPECT_EQ(entries[0].name, "J\xC3\xBCrgen");
  EXPECT_TRUE(entries[0].is_directory);
  EXPECT_EQ(entries[1].name, "file.txt");
  EXPECT_FALSE(entries[1].is_directory);

  bool is_directory = false;
  EXPECT_EQ(host.IsDirectory(tree.Path("J\xC3\xBCrgen"), is_directory), 0);
  EXPECT_TRUE(is_directory);
  EXPECT_EQ(host.IsDirectory(tree.Path("FILE.TXT"), is_directory), 0);
  EXPECT_FALSE(is_directory);
  // A missing name, a missing folder on the way, and a file used as a folder. Windows may have
  // different codes for them, so the test asks what the error means and not its number.
  for (const std::string missing : {"none", "none\\deeper", "file.txt\\below"}) {
    const int listed = host.ListDirectory(tree.Path(missing), entries);
    ASSERT_LT(listed, 0) << missing;
    EXPECT_TRUE(HostErrorMeansNotFound(-listed)) << missing << ": " << HostErrorText(-listed);
    const int looked = host.IsDirectory(tree.Path(missing), is_directory);
    ASSERT_LT(looked, 0) << missing;
    EXPECT_TRUE(HostErrorMeansNotFound(-looked)) << missing << ": " << HostErrorText(-looked);
  }
}

// The calls behind the report's safe replacement and the data files'
// regular-file check.
TEST(WindowsHostFsTest, TellsKindsSyncsRenamesAndRemoves) {
  WindowsTempTree tree;
  tree.WriteFile("old.txt", "old");
  tree.WriteFile("new.txt", "new");
  WindowsHostFs host;
  HostEntryStatus status;
  EXPECT_EQ(host.EntryStatus(tree.Path("old.txt"), false, status), 0);
  EXPECT_EQ(status.kind, HostFileKind::kRegular);
  EXPECT_EQ(status.links, 1u);
  // 0666 stands for "not read-only", the most Windows can tell; it does not come from the mode of
  // a creating call.
  EXPECT_EQ(status.permissions, 0666);
  EXPECT_EQ(host.EntryStatus(tree.root(), true, status), 0);
  EXPECT_EQ(status.kind, HostFileKind::kDirectory);
  const int missing = host.EntryStatus(tree.Path("none.txt"), false, status);
  EXPECT_TRUE(missing < 0 && HostErrorMeansNotFound(-missing));
  HostEntryStatus opened;

  // O_NOFOLLOW on a plain file must pass the link check and open as usual. O_RDWR matters as well,
  // since the flush and the attribute change below need write access.
  const int file = host.Open(tree.Path("new.txt"), O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0);
  ASSERT_GE(file, 0);
  EXPECT_EQ(host.StatusOf(file, opened), 0);
  EXPECT_EQ(opened.kind, HostFileKind::kRegular);
  EXPECT_EQ(host.Sync(file), 0);
  // The one permission bit Windows has: read-only, and back.
  EXPECT_EQ(host.SetPermissions(file, 0444), 0);
  EXPECT_EQ(host.EntryStatus(tree.Path("new.txt"), false, status), 0);
  EXPECT_EQ(status.permissions, 0444);
  // 0644 goes in and 0666 comes out, because just the presence of a write bit is kept. The handle
  // was opened before the file became read-only, so it can still undo that.
  EXPECT_EQ(host.SetPermissions(file, 0644), 0);
  EXPECT_EQ(host.EntryStatus(tree.Path("new.txt"), false, status), 0);
  EXPECT_EQ(status.permissions, 0666);
  EXPECT_EQ(host.Close(file), 0);
  // A device name is a device wherever it is written, as on DOS.
  const int device = host.Open(tree.Path("NUL"), O_RDONLY, 0);
  ASSERT_GE(device, 0);
  EXPECT_EQ(host.StatusOf(device, opened), 0);
  EXPECT_EQ(opened.kind, HostFileKind::kDevice);
  EXPECT_EQ(host.Close(device), 0);
  EXPECT_EQ(Dos(host.StatusOf(device, opened)), 6);

  EXPECT_EQ(host.Rename(tree.Path("new.txt"), tree.Path("old.txt")), 0) << "replacing";
  std::ifstream in(FromUtf8(tree.Path("old.txt")), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
  // Closed before the file is removed below, because an open stream can keep Windows from deleting
  // it.
  in.close();
  // Error 2 shows that the first rename moved the file and left nothing under the old name.
  EXPECT_EQ(Dos(host.Rename(tree.Path("new.txt"), tree.Path("x.txt"))), 2);
  EXPECT_EQ(host.Remove(tree.Path("old.txt")), 0);
  EXPECT_EQ(Dos(host.Remove(tree.Path("old.txt"))), 2);
}

// Looks at one link both ways: as itself and as what it leads to, by status and by opening.
TEST(WindowsHostFsTest, ALinkIsNotOpenedThroughWhenTheCallSaysSo) {
  WindowsTempTree tree;
  tree.WriteFile("target.txt", "t");
  const std::wstring link = WideHostPath(tree.Path("link.txt"));
  // Windows asks for a privilege or developer mode; wine answers yes and
  // makes none.
  if (::CreateSymbolicLinkW(link.c_str(), WideHostPath(tree.Path("target.txt")).c_str(), 0) == 0 ||
      ::GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no symbolic links can be made here";
  }
  WindowsHostFs host;
  HostEntryStatus status;
  EXPECT_EQ(host.EntryStatus(tree.Path("link.txt"), false, status), 0);
  EXPECT_EQ(status.kind, HostFileKind::kSymbolicLink);
  EXPECT_EQ(host.EntryStatus(tree.Path("link.txt"), true, status), 0);
  EXPECT_EQ(status.kind, HostFileKind::kRegular) << "followed, what it leads to";
  // 3 is the DOS number for ERROR_CANT_RESOLVE_FILENAME, which Open returns after it has found a
  // link behind its handle and closed it.
  EXPECT_EQ(Dos(host.Open(tree.Path("link.txt"), O_WRONLY | O_NOFOLLOW, 0)), 3);
  const int through = host.Open(tree.Path("link.txt"), O_RDONLY, 0);
  EXPECT_GE(through, 0) << "without the flag the link leads to its file";
  if (through >= 0) host.Close(through);
}

// Lists the same folder twice, first to the end and then with a stop requested, so the one
// difference is the flag.
TEST(WindowsHostFsTest, ALongListingGivesUpWhenTheRunIsToEnd) {
  WindowsTempTree tree;
  // 300 files, more than the 256 entries between two checks, so the listing reaches a check; a
  // smaller folder would finish in spite of the flag.
  for (int i = 0; i < 300; ++i) tree.WriteFile("f" + std::to_string(i), "");
  bool stop = false;
  // The flag is captured by reference, so setting it later is seen by the host already built.
  WindowsHostFs host([&stop] { return stop; });
  std::vector<HostDirEntry> entries;
  EXPECT_EQ(host.ListDirectory(tree.root(), entries), 0);
  EXPECT_EQ(entries.size(), 300u);
  stop = true;
  EXPECT_TRUE(host.StopRequested());
  // Compared as a plain errno, since this result does not come from the Windows table.
  EXPECT_EQ(host.ListDirectory(tree.root(), entries), -EINTR);
  // The vector still held the 300 names of the first listing, so this shows they are cleared too.
  EXPECT_TRUE(entries.empty());
}

TEST(WindowsHostFsTest, PathsPastTheOldLengthLimitStillReachTheirFiles) {
  WindowsTempTree tree;
  std::string deep = tree.root();
  WindowsHostFs host;
  // Each round adds 41 characters, a backslash and a name of 40, so folders are made on both sides
  // of the 248 limit. From a short root the path ends between 300 and 340.
  while (deep.size() < 300) {
    deep += "\\" + std::string(40, 'd');
    ASSERT_EQ(host.MakeDirectory(deep, 0755), 0) << deep.size();
  }
  EXPECT_TRUE(WideHostPath(deep).starts_with(L"\\\\?\\"));
  // A short path gets its slashes turned and no prefix.
  EXPECT_EQ(WideHostPath("C:/short/path"), L"C:\\short\\path");
  const int fd = host.Open(deep + "\\FILE.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(host.Write(fd, "x", 1), 1);
  EXPECT_EQ(host.Close(fd), 0);
  std::vector<HostDirEntry> entries;
  // The listing adds "\*" to the prefixed path, which has to work in the long form too.
  ASSERT_EQ(host.ListDirectory(deep, entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "FILE.DAT");
}

TEST(WindowsHostFsTest, KnowsTheCurrentDirectoryTheDrivesAndTheEnvironment) {
  WindowsHostFs host;
  std::string cwd;
  EXPECT_EQ(host.CurrentDirectory(cwd), 0);
  EXPECT_EQ(cwd, Utf8(fs::current_path()));
  const std::uint32_t drives = WindowsHostFs::Drives();
  ASSERT_GE(cwd.size(), 2u);
  // A current directory on a network share has no drive letter, so there is no bit to look for.
  if (cwd[1] == ':') {
    // For "C:" the shift is 'C' - 'A' = 2, which tests the bit of value 4.
    EXPECT_NE(drives & (1u << (cwd[0] - 'A')), 0u) << "the current directory's drive is there";
  }
  ASSERT_NE(::SetEnvironmentVariableW(L"TWINSCAN_TEST_VALUE", L"C:\\Users\\J\u00fcrgen"), 0);
  // The wide character U+00FC must come back as the two UTF-8 bytes C3 BC.
  EXPECT_EQ(WindowsEnvironmentVariable("TWINSCAN_TEST_VALUE"), "C:\\Users\\J\xC3\xBCrgen");
  ::SetEnvironmentVariableW(L"TWINSCAN_TEST_VALUE", nullptr);
  // Setting a null value deletes the variable, and the answer has to be nullopt, not the empty
  // string of a variable that is set to nothing.
  EXPECT_EQ(WindowsEnvironmentVariable("TWINSCAN_TEST_VALUE"), std::nullopt);
}

// Checks the two steps a failure takes, from Windows code to host error and from there to DOS
// number, without touching a file.
TEST(WindowsErrorTest, WindowsCodesMeanWhatTheyMeantOnDos) {
  static const struct {
    unsigned long code;
    int dos_error;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},       {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_TOO_MANY_OPEN_FILES, 4},  {ERROR_ACCESS_DENIED, 5},
      {ERROR_INVALID_HANDLE, 6},       {ERROR_SHARING_VIOLATION, 32},
      {ERROR_LOCK_VIOLATION, 33},      {ERROR_HANDLE_DISK_FULL, 39},
      {ERROR_DISK_FULL, 39},           {ERROR_NOT_READY, 21},
      {ERROR_WRITE_PROTECT, 19},       {ERROR_ALREADY_EXISTS, 5},
      {ERROR_DIR_NOT_EMPTY, 5},        {ERROR_DIRECTORY, 3},
      {ERROR_FILENAME_EXCED_RANGE, 3}, {ERROR_IO_DEVICE, 83},
      {ERROR_NOT_ENOUGH_MEMORY, 8},    {ERROR_INVALID_PARAMETER, 87},
      {ERROR_NO_MORE_FILES, 18},       {ERROR_CALL_NOT_IMPLEMENTED, 1},
      {ERROR_OPERATION_ABORTED, 31},  // none of DOS's: a general failure
  };
  for (const auto& c : cases) {
    const int host_error = WindowsHostError(c.code);
    EXPECT_TRUE(IsWindowsHostError(host_error));
    EXPECT_EQ(DosErrorNumber(host_error), c.dos_error)
        << c.code << ": " << HostErrorText(host_error);
  }
  // The errno values the services make up themselves keep their own table.
  EXPECT_FALSE(IsWindowsHostError(ENOENT));
  // ENOENT and ERROR_FILE_NOT_FOUND are both 2, and here they agree.
  EXPECT_EQ(DosErrorNumber(ENOENT), 2);
  // EISDIR is 21 in the Windows C runtime, the same value as ERROR_NOT_READY, yet one must give 5
  // and the other 21. That is why a host error has to show which table it belongs to.
  EXPECT_EQ(DosErrorNumber(EISDIR), 5);
  ::SetLastError(ERROR_SUCCESS);
  // With the last error at 0 the result is still a failure number, so a call that failed without
  // giving a reason is not taken for success.
  EXPECT_EQ(DosErrorNumber(LastWindowsHostError()), 31) << "no reason is still a failure";
}

// What a refusal says about the name, in Windows' codes: the lookups and
// the exclusive create of the report's new file go by these.
TEST(WindowsErrorTest, WindowsCodesTellAMissingNameAndATakenOne) {
  static const struct {
    unsigned long code;
    bool not_found;
    bool exists;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, true, false}, {ERROR_PATH_NOT_FOUND, true, false},
      {ERROR_INVALID_NAME, true, false},   {ERROR_DIRECTORY, true, false},
      {ERROR_FILE_EXISTS, false, true},    {ERROR_ALREADY_EXISTS, false, true},
      {ERROR_ACCESS_DENIED, false, false}, {ERROR_SHARING_VIOLATION, false, false},
  };
  // The last two codes must answer no to both questions: access denied or a sharing violation does
  // not tell that a name is free, nor is it the refusal of an exclusive create.
  for (const auto& c : cases) {
    const int host_error = WindowsHostError(c.code);
    EXPECT_EQ(HostErrorMeansNotFound(host_error), c.not_found) << c.code;
    EXPECT_EQ(HostErrorMeansExists(host_error), c.exists) << c.code;
  }
}

}  // namespace
}  // namespace twinscan
