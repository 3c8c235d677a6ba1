#include "dos/dos_services.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "dos/dos_testing.h"
#include "hostfs/memory_fs.h"

namespace twinscan {
namespace {

using ::testing::HasSubstr;

// Stands for a caller's fixed-length text. Being all spaces, it shows exactly how far a service
// wrote: the bytes after the result's NUL must still be blanks, and after a failure all 67 must
// be.
const std::string kBlanks(67, ' ');

// Drive C: is the tree, the program starts in C:\BBS.
class DosServicesTest : public ::testing::Test {
 protected:
  // The names on disk are deliberately of mixed case, so an upper-case DOS name such as TEN.DAT
  // has to be matched to ten.dat. In ten.dat the byte at offset n is the digit n, which makes a
  // read's text show where it began. The counts in CountsEveryKindOfEntryThatMatches depend on
  // exactly these entries of bbs.
  void SetUp() override {
    tree_.WriteFile("bbs/MAKEWILD.DAT", "setup");
    tree_.WriteFile("bbs/ten.dat", "0123456789");
    tree_.MakeDir("bbs/files");
    tree_.WriteFile("bbs/.hidden.dat", "h");
    tree_.WriteFile("bbs/README", "r");
    tree_.MakeDir("empty");
  }

  // Replaces the fixture's services, so a reference from an earlier Start is dead after the next
  // one. `cwd` is relative to the tree and must name a directory that SetUp or the test has made;
  // `path` goes in as the host's PATH, unchanged.
  DosServices& Start(const std::string& cwd = "bbs", const std::string& path = "") {
    services_ = std::make_unique<DosServices>(
        fs_, DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_C", tree_.root()}}), tree_.Path(cwd)),
        path);
    return *services_;
  }

  // Expects success but does not stop the test; after a failure the caller goes on with whatever
  // the handle holds, normally 0, which is never a handle. The default mode 64 opens for reading;
  // 65 is used below for writing alone and 66 for both.
  std::uint16_t OpenOrFail(DosServices& dos, const std::string& name, int code = 0, int mode = 64) {
    std::uint16_t handle = 0;
    EXPECT_EQ(dos.OpenFile(code, name, mode, 0, handle), 0) << name;
    return handle;
  }

  // The host reads from now on are counted by ReadsSinceMark.
  void MarkReads() { mark_ = fs_.log().size(); }
  // Counts log entries from the marked index on, so it relies on the log only growing. A read that
  // the rule made fail is logged too and counts like one that went through.
  int ReadsSinceMark() const {
    return static_cast<int>(
        std::count_if(fs_.log().begin() + static_cast<std::ptrdiff_t>(mark_), fs_.log().end(),
                      [](const CallRecord& call) { return call.call == HostCall::kRead; }));
  }
  // Host reads fail with `error`, as on a faulty disk: every one, or only
  // the `nth` from now; 0 lets them all through again.
  void FailReads(int error, int nth = 0) {
    // The count lives behind a shared pointer because the lambda cannot change its own captured
    // copies, and copies of the rule must go on counting together. Each FailReads starts again
    // from zero, so `nth` is counted from the latest call. An `error` of 0 gives -0, which is the
    // answer that lets a call through.
    auto seen = std::make_shared<int>(0);
    fs_.FailWhen([error, nth, seen](const CallRecord& call) {
      if (call.call != HostCall::kRead) return 0;
      return nth == 0 || ++*seen == nth ? -error : 0;
    });
  }

  // The order of these members is their order of life: the services go first, then the layer they
  // call, then the host, and the tree last, so files still open are closed before their directory
  // is removed.
  TempTree tree_;
  PosixHostFs host_;
  FaultyFs fs_{host_};
  std::size_t mark_ = 0;
  std::unique_ptr<DosServices> services_;
};

// The result carries no leading backslash, so the root's is the empty text. Only the NUL is
// written, and 1 + 66 makes up the 67 bytes of the caller's text. The expected string needs its
// explicit length, as a plain literal would end at the NUL.
TEST_F(DosServicesTest, CurrentDirectoryAtTheRootIsALoneNul) {
  DosServices& dos = Start("");
  std::int16_t drive = 0;
  std::string text = kBlanks;
  EXPECT_EQ(dos.DirectoryOp(1, drive, text), 0);
  EXPECT_EQ(drive, 3);
  EXPECT_EQ(text, std::string("\0", 1) + std::string(66, ' '));
}

TEST_F(DosServicesTest, CurrentDirectoryGoesOverTheStartOfTheText) {
  DosServices& dos = Start("bbs/files");
  // The low byte 0 asks for the default drive and comes back as 3 for C:, while the high byte 0x12
  // is kept: 0x1200 becomes 0x1203.
  std::int16_t drive = 0x1200;  // only the low byte is DOS's to write
  std::string text = kBlanks;
  EXPECT_EQ(dos.DirectoryOp(1, drive, text), 0);
  EXPECT_EQ(drive, 0x1203);
  // Nine characters and the NUL take ten bytes, and the other 57 of the 67 stay blank.
  EXPECT_EQ(text, std::string("BBS\\FILES\0", 10) + std::string(57, ' '));

  drive = 3;
  text = "xx";  // too short for the result: it grows, nothing is written past it
  EXPECT_EQ(dos.DirectoryOp(1, drive, text), 0);
  EXPECT_EQ(text, std::string("BBS\\FILES\0", 10));

  // Drive 7 is G:, which is not mapped, hence 271 = 256 + 15, DOS's invalid drive. The text is
  // left alone, but the drive is still written: it comes back as the current one, 3.
  drive = 7;
  text = kBlanks;
  EXPECT_EQ(dos.DirectoryOp(1, drive, text), 271);
  EXPECT_EQ(text, kBlanks);
  EXPECT_EQ(drive, 3);
}

// The steps build on each other: NEW is made, entered, refused removal while it is current, left
// by way of "..", and only then removed. The statuses are 256 plus DOS's 5 (access denied), 3
// (path not found), 16 (current directory) and 1 (invalid function).
TEST_F(DosServicesTest, DirectoryOperationsChangeMakeAndRemove) {
  DosServices& dos = Start();
  std::int16_t drive = 0;
  std::string path = "NEW";
  EXPECT_EQ(dos.DirectoryOp(3, drive, path), 0);
  EXPECT_TRUE(std::filesystem::is_directory(tree_.Path("bbs/NEW")));
  EXPECT_EQ(dos.DirectoryOp(3, drive, path), 261) << "it exists";
  // A directory is made one level at a time: NOPE is missing, so the path to NEW is not found and
  // nothing is created.
  path = "NOPE\\NEW";
  EXPECT_EQ(dos.DirectoryOp(3, drive, path), 259);

  // The lower-case spelling has to find the directory made as NEW, and the current directory is
  // then reported in upper case.
  path = "new";
  EXPECT_EQ(dos.DirectoryOp(2, drive, path), 0);
  std::string text = kBlanks;
  dos.DirectoryOp(1, drive, text);
  EXPECT_EQ(text.substr(0, 8), std::string("BBS\\NEW\0", 8));
  path = "C:\\BBS\\NEW";
  EXPECT_EQ(dos.DirectoryOp(4, drive, path), 272) << "the current directory stays";

  // The name ends at its first NUL, so "junk" is never looked at and the path counts as empty. The
  // length 5 is needed to get the bytes after the NUL into the string at all.
  path = std::string("\0junk", 5);
  EXPECT_EQ(dos.DirectoryOp(2, drive, path), 0) << "an empty path changes nothing";
  path = "..";
  EXPECT_EQ(dos.DirectoryOp(2, drive, path), 0);
  path = "NEW";
  EXPECT_EQ(dos.DirectoryOp(4, drive, path), 0);
  EXPECT_FALSE(std::filesystem::exists(tree_.Path("bbs/NEW")));
  EXPECT_EQ(dos.DirectoryOp(4, drive, path), 259);
  // The name resolves to an existing file, by way of a directory and back. As it is no directory,
  // the removal answers path not found rather than access denied.
  path = "FILES\\..\\MAKEWILD.DAT";
  EXPECT_EQ(dos.DirectoryOp(4, drive, path), 259);
  path = "\\NOWHERE";
  EXPECT_EQ(dos.DirectoryOp(2, drive, path), 259);
  EXPECT_EQ(dos.DirectoryOp(9, drive, path), 257);
  EXPECT_EQ(drive, 3);
}

// Numbers 0 to 4 are DOS's standard handles, so the first file gets 5. The lowest free number is
// handed out again: after 5 is closed the next open returns 5, although 6 is still in use.
TEST_F(DosServicesTest, OpensGivingSmallHandlesFromFive) {
  DosServices& dos = Start();
  const std::uint16_t first = OpenOrFail(dos, "MAKEWILD.DAT");
  // The 15 bytes are the 14 of the path and a NUL, as a fixed-length caller would pass it; the
  // drive, the backslashes and the lower case all have to be accepted.
  const std::uint16_t second = OpenOrFail(dos, std::string("c:\\bbs\\ten.dat\0", 15));
  EXPECT_EQ(first, 5);
  EXPECT_EQ(second, 6);
  std::uint8_t bytes[5] = {};
  std::uint16_t count = sizeof bytes;
  ASSERT_EQ(dos.TransferBlock(first, 0, 0, bytes, count), 0);
  EXPECT_EQ(std::string(bytes, bytes + count), "setup");
  std::uint16_t handle = first;
  // An empty name turns the call into a close of the handle passed in; code, mode and attribute
  // are not looked at.
  EXPECT_EQ(dos.OpenFile(0, "", 0, 0, handle), 0);
  EXPECT_EQ(handle, first) << "closing leaves the caller's variable alone";
  EXPECT_EQ(OpenOrFail(dos, "TEN.DAT"), 5) << "a closed number is given again";
  // Reading through the reused number shows that neither the position nor the bytes read ahead for
  // the old file survive the close: "setup" must not come back, and reading starts at offset 0.
  count = sizeof bytes;
  ASSERT_EQ(dos.TransferBlock(first, 0, 0, bytes, count), 0);
  EXPECT_EQ(std::string(bytes, bytes + count), "01234") << "the number reads its new file";
}

TEST_F(DosServicesTest, OpenRefusesWithDosStatuses) {
  DosServices& dos = Start();
  // Statuses of 256 and more carry a DOS error: 258 is file not found, 259 path not found, 261
  // access denied, 268 invalid access mode and 271 invalid drive. An unknown code gives the small
  // status 1 instead. A missing file and a missing directory are told apart, so NODIR\MAKEWILD.DAT
  // gives 259 where MISSING.DAT gives 258.
  static const struct {
    int code;
    const char* name;
    int mode;
    ECode status;
  } cases[] = {
      {0, "MISSING.DAT", 64, 258},     {0, "NODIR\\MAKEWILD.DAT", 64, 259},
      {0, "Q:\\MAKEWILD.DAT", 0, 271}, {0, "FILES", 0, 261},
      {4, "MAKEWILD.DAT", 0, 1},       {-1, "MAKEWILD.DAT", 0, 1},
      {0, "MAKEWILD.DAT", 3, 268},     {0, "MAKEWILD.DAT", 0x50, 268},
      {1, "NODIR\\NEW.DAT", 0, 259},   {1, "FILES", 0, 261},
  };
  for (const auto& c : cases) {
    // 99 is no number the service would give here, so any write to the handle on a refused open
    // would show.
    std::uint16_t handle = 99;
    EXPECT_EQ(dos.OpenFile(c.code, c.name, c.mode, 0, handle), c.status) << c.name;
    EXPECT_EQ(handle, 99) << c.name;
  }
  EXPECT_THAT(dos.LastFailure(), HasSubstr("FILES"));
}

TEST_F(DosServicesTest, AFailureSaysOnWhichDriveThePathWasMissing) {
  DosServices& dos = Start();
  // A path that is missing on a mapped drive names that drive, given or current, as 3 for C:. An
  // unmapped drive names none, because no path was looked for; the message then tells which
  // variable to set, whatever the case of the drive letter.
  static const struct {
    const char* name;
    int drive;  // LastFailureDrive
    const char* says;
  } cases[] = {
      {"MISSING.DAT", 3, "file not found"},
      {"C:\\NODIR\\X.DAT", 3, "path not found"},
      {"Q:\\MAKEWILD.DAT", 0,
       "open Q:\\MAKEWILD.DAT: drive Q: is not mapped; set TWINSCAN_DRIVE_Q to the host "
       "directory that stands for Q:\\"},
      {"q:X.DAT", 0, "drive Q: is not mapped; set TWINSCAN_DRIVE_Q"},
  };
  for (const auto& c : cases) {
    std::uint16_t handle = 0;
    EXPECT_NE(dos.OpenFile(0, c.name, 64, 0, handle), 0) << c.name;
    EXPECT_EQ(dos.LastFailureDrive(), c.drive) << c.name;
    EXPECT_THAT(dos.LastFailure(), HasSubstr(c.says)) << c.name;
  }
  // A failure of another kind names no drive.
  std::uint16_t handle = 0;
  EXPECT_EQ(dos.OpenFile(0, "MAKEWILD.DAT", 3, 0, handle), 268);
  EXPECT_EQ(dos.LastFailureDrive(), 0);
  std::string result = kBlanks;
  EXPECT_EQ(dos.FindOnPath("NOWHERE.DAT", 0, result), 258);
  EXPECT_EQ(dos.LastFailureDrive(), 3) << "the search began on the current drive";
  // Drives count from A: as 1, so Q: is 17. The message must name the same variable as when the
  // letter came from a path.
  std::int16_t drive = 17;  // Q:
  std::string text = kBlanks;
  EXPECT_EQ(dos.DirectoryOp(1, drive, text), 271);
  EXPECT_THAT(dos.LastFailure(), HasSubstr("set TWINSCAN_DRIVE_Q"));
}

// Opening a FIFO for reading normally blocks until a writer comes, so the kind of file has to be
// found out without waiting. The links matter as well: what decides is the file a link leads to,
// so a link to a device is refused and one to ten.dat opens.
TEST_F(DosServicesTest, OnlyARegularFileOpensAndAFifoOrADeviceIsRefusedAtOnce) {
  tree_.MakeFifo("bbs/FIFO.DAT");
  std::filesystem::create_symlink("/dev/urandom", tree_.Path("bbs/RANDOM.DAT"));
  std::filesystem::create_symlink(tree_.Path("bbs/ten.dat"), tree_.Path("bbs/LINKED.DAT"));
  // Should the open wait for a writer after all, one comes, and the open
  // succeeds where it must be refused.
  FifoOpenerLater writer(tree_.Path("bbs/FIFO.DAT"), std::chrono::seconds(5));
  DosServices& dos = Start();
  static const struct {
    int code;
    const char* name;
    ECode status;
    const char* reason;
  } cases[] = {
      {0, "FIFO.DAT", 261, "not a regular file but a FIFO"},
      {3, "FIFO.DAT", 261, "not a regular file but a FIFO"},
      {0, "RANDOM.DAT", 261, "not a regular file but a device"},
      {2, "RANDOM.DAT", 261, "not a regular file but a device"},
      {0, "LINKED.DAT", 0, ""},  // a link to a regular file is one
  };
  for (const auto& c : cases) {
    std::uint16_t handle = 99;
    EXPECT_EQ(dos.OpenFile(c.code, c.name, 64, 0, handle), c.status) << c.name;
    if (c.status != 0) {
      EXPECT_EQ(handle, 99) << c.name;
      EXPECT_THAT(dos.LastFailure(), HasSubstr(c.reason));
      // The message has to hold the host path as well as the reason, so that whoever reads it can
      // find the odd file.
      EXPECT_THAT(dos.LastFailure(), HasSubstr(tree_.Path("bbs/") + c.name));
    } else {
      // Closing the one open that succeeds frees number 5 again, which the check on the next
      // handle below relies on.
      std::int16_t rc = 0;
      dos.CloseHandle(handle, rc);
    }
  }
  writer.Done();
  // No descriptor was kept: the refused opens closed what they had.
  std::size_t open_fds = 0;
  // The iterator holds a descriptor of its own while it runs. It does so in both counts, so it
  // cancels out and the difference of one is ten.dat.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++open_fds;
  }
  const std::uint16_t handle = OpenOrFail(dos, "ten.dat");
  EXPECT_EQ(handle, 5) << "the refused opens took no handle";
  std::size_t after = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++after;
  }
  EXPECT_EQ(after, open_fds + 1);
}

// A directory the host will not let us into, or whose disk is failing:
// the stat of every path below it fails with `stat_errno`, and the listing
// of it and of what lies below it with `list_errno`, as they are at the
// time of the call (0: the host's own answer).
FaultyFs::Rule RefusalsAt(std::string dir, const int& stat_errno, const int& list_errno) {
  // The two error numbers are captured by reference, so a test can change them while the rule is
  // installed; they must therefore outlive it. The "/" added to the prefix keeps a sibling such as
  // LOCKED2 out, and it also leaves the stat of `dir` itself to the host, while the listing of
  // `dir` is refused.
  return [dir = std::move(dir), &stat_errno, &list_errno](const CallRecord& call) {
    const bool below = call.path.rfind(dir + "/", 0) == 0;
    if (call.call == HostCall::kIsDirectory && below) return -stat_errno;
    if (call.call == HostCall::kListDirectory && (below || call.path == dir)) return -list_errno;
    return 0;
  };
}

TEST_F(DosServicesTest, AHostThatRefusesALookupGivesItsReasonNotNotFound) {
  tree_.WriteFile("bbs/LOCKED/X.DAT", "x");
  tree_.WriteFile("bbs/LOCKED/SUB/Y.DAT", "y");
  // An open stats the name first and lists the directory only if the stat finds nothing, so the
  // first refusal met decides its status: EACCES becomes 261 and EIO 339. With EIO on the stat and
  // a working listing, LOCKED\X.DAT fails to open with 339 and yet counts as 1, because the count
  // goes by the listing alone. ENOENT is no refusal, so there the listing still finds the file.
  static const struct {
    const char* name;
    int stat_errno;  // 0: the host's own answer
    int list_errno;
    ECode status;
    int count;  // what CountMatching makes of the name: it lists, it does not stat
    // The directory whose refusal the count reports, and the reason; "" for none.
    const char* refused_dir;
    int refusal_errno;
  } cases[] = {
      {"LOCKED\\X.DAT", EACCES, EACCES, 261, 0, "LOCKED", EACCES},
      {"LOCKED\\X.DAT", EIO, EIO, 339, 0, "LOCKED", EIO},
      {"LOCKED\\X.DAT", EIO, 0, 339, 1, "", 0},  // the open does not go on to the listing
      {"LOCKED\\SUB\\Y.DAT", EACCES, 0, 261, 0, "LOCKED/SUB", EACCES},  // a directory on the way
      {"LOCKED\\MISSING.DAT", 0, EACCES, 261, 0, "LOCKED", EACCES},     // no listing to look in
      {"LOCKED\\MISSING.DAT", 0, EIO, 339, 0, "LOCKED", EIO},
      {"LOCKED\\x.dat", 0, EIO, 339, 0, "LOCKED", EIO},  // another spelling needs the listing
      {"LOCKED\\X.DAT", ENOENT, 0, 0, 1, "", 0},         // "not there" falls back to the listing
      {"LOCKED\\MISSING.DAT", ENOENT, 0, 258, 0, "", 0},
  };
  for (const auto& c : cases) {
    // A layer and services of its own for each row keep the refusals and the last failure of one
    // row out of the next. The rule refers to the row's error numbers, which is sound because the
    // table is static.
    FaultyFs refusing(host_);
    refusing.FailWhen(RefusalsAt(tree_.Path("bbs/LOCKED"), c.stat_errno, c.list_errno));
    DosServices dos(
        refusing,
        DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_C", tree_.root()}}), tree_.Path("bbs")),
        "");
    const std::string what = std::string(c.name) + " " + std::strerror(c.stat_errno) + " / " +
                             std::strerror(c.list_errno);
    std::uint16_t handle = 0;
    EXPECT_EQ(dos.OpenFile(0, c.name, 64, 0, handle), c.status) << what;
    if (c.status == 0) {
      EXPECT_EQ(dos.OpenFile(0, "", 0, 0, handle), 0) << what;
    } else if (c.status != 258) {
      // The stat comes before the listing, so where both are refused its reason is the one that
      // must be told.
      const int reason = c.stat_errno != 0 ? c.stat_errno : c.list_errno;
      EXPECT_THAT(dos.LastFailure(), HasSubstr(std::strerror(reason))) << what;
    }
    EXPECT_EQ(dos.CountMatching(c.name), c.count) << what;
    EXPECT_EQ(dos.LastSearchRefusal(), c.refused_dir[0] == '\0'
                                           ? ""
                                           : tree_.Path(std::string("bbs/") + c.refused_dir) +
                                                 ": " + std::strerror(c.refusal_errno))
        << what;
    // After a refused search this one must wipe the kept refusal: GONE lies outside LOCKED, so the
    // host answers plainly that it is not there.
    EXPECT_EQ(dos.CountMatching("GONE\\X.DAT"), 0);
    EXPECT_EQ(dos.LastSearchRefusal(), "") << "a missing directory is an answer";
  }
}

TEST_F(DosServicesTest, ARefusedLookOnTheWayIsTheHostsReason) {
  tree_.MakeDir("bbs/LOCKED/SUB");
  // It starts at 0 so that the services can start inside LOCKED\SUB undisturbed; the later
  // assignments reach the installed rule through its reference. The listing is never refused here,
  // so each status comes from the look at the directory alone.
  int stat_errno = 0;
  const int list_errno = 0;
  FaultyFs refusing(host_);
  refusing.FailWhen(RefusalsAt(tree_.Path("bbs/LOCKED"), stat_errno, list_errno));
  DosServices dos(refusing,
                  DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_C", tree_.root()}}),
                                            tree_.Path("bbs/LOCKED/SUB")),
                  "");
  std::int16_t drive = 0;
  std::string path = ".";  // the current directory is looked at again
  stat_errno = EACCES;
  EXPECT_EQ(dos.DirectoryOp(2, drive, path), 261);
  EXPECT_THAT(dos.LastFailure(), HasSubstr(std::strerror(EACCES)));
  stat_errno = EIO;
  EXPECT_EQ(dos.DirectoryOp(2, drive, path), 339);
  stat_errno = ENOENT;
  EXPECT_EQ(dos.DirectoryOp(2, drive, path), 259) << "gone: the path is not found";
  // Going up works although the disk is failing, because only paths below LOCKED are refused. It
  // also moves the current directory to LOCKED, so the SUB that follows is looked up from there
  // and meets the refusal.
  stat_errno = EIO;
  path = "..";
  EXPECT_EQ(dos.DirectoryOp(2, drive, path), 0) << "LOCKED itself is not below LOCKED";
  path = "SUB";
  EXPECT_EQ(dos.DirectoryOp(2, drive, path), 339);
}

// The two ways to close report the same DOS error 6 differently: the empty name through OpenFile
// gives 256 + 6 = 262, CloseHandle the plain 6.
TEST_F(DosServicesTest, ClosingAHandleThatIsNotOpen) {
  DosServices& dos = Start();
  std::uint16_t handle = 9;
  EXPECT_EQ(dos.OpenFile(0, "", 0, 0, handle), 262);
  std::int16_t rc = -1;
  dos.CloseHandle(9, rc);
  EXPECT_EQ(rc, 6);
  dos.CloseHandle(0, rc);
  EXPECT_EQ(rc, 6) << "0 is never a handle";

  handle = OpenOrFail(dos, "MAKEWILD.DAT");
  dos.CloseHandle(handle, rc);
  EXPECT_EQ(rc, 0);
  // The variable still holds the closed number, so both ways of closing are tried on a stale
  // handle. Neither may take it for an open one.
  dos.CloseHandle(handle, rc);
  EXPECT_EQ(rc, 6);
  EXPECT_EQ(dos.OpenFile(0, "", 0, 0, handle), 262);
}

TEST_F(DosServicesTest, CreateEmptiesAndOpenAtEndStandsOnTheLastByte) {
  DosServices& dos = Start();
  // Creating opens for reading and writing whatever the mode says: the helper passes 64, a reading
  // mode, and the write below still succeeds.
  std::uint16_t handle = OpenOrFail(dos, "NEW.DAT", 1);
  std::uint8_t bytes[] = {'a', 'b', 'c'};
  std::uint16_t count = 3;
  EXPECT_EQ(dos.TransferBlock(handle, 1, 0, bytes, count), 0);
  EXPECT_EQ(count, 3);
  std::int16_t rc = 0;
  dos.CloseHandle(handle, rc);

  // The file holds "abc", so the open stands at offset 2. Of the four bytes asked for only the 'c'
  // is left, and the count comes back as 1. Standing past the last byte would have given 0.
  handle = OpenOrFail(dos, "NEW.DAT", 3, 2);
  std::uint8_t got[4] = {};
  count = 4;
  EXPECT_EQ(dos.TransferBlock(handle, 0, 0, got, count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(got[0], 'c');
  dos.CloseHandle(handle, rc);

  handle = OpenOrFail(dos, "new.dat", 1);  // an existing file is emptied
  std::uint64_t size = 99;
  EXPECT_EQ(dos.FileSize(handle, size), 0);
  EXPECT_EQ(size, 0u);
  dos.CloseHandle(handle, rc);
  // The file is empty now and has no last byte to stand on, yet the open must succeed. Unlike the
  // create, it honours the reading mode 64, so the write is refused.
  handle = OpenOrFail(dos, "NEW.DAT", 3);
  count = 4;
  EXPECT_EQ(dos.TransferBlock(handle, 1, 0, bytes, count), 261) << "opened for reading";
  dos.CloseHandle(handle, rc);
}

// Adds an open handle on ten.dat, for reading only, and a shorthand for reads. `dos_` points into
// the base fixture's services, so a test here must not call Start again; one that needs to write
// closes `handle_` and opens another.
class TransferTest : public DosServicesTest {
 protected:
  void SetUp() override {
    DosServicesTest::SetUp();
    dos_ = &Start();
    handle_ = OpenOrFail(*dos_, "TEN.DAT");
  }
  // Reads `count` bytes; the bytes read as text, or "<status>" on failure.
  std::string Read(std::uint64_t position, std::uint16_t count, int code = 0) {
    std::vector<std::uint8_t> buffer(count);
    std::uint16_t n = count;
    // `n` goes in as the size of the buffer and comes back as the bytes read, so the text is cut
    // to it; a short read gives a short text and never the zeros behind it.
    const ECode status = dos_->TransferBlock(handle_, code, position, buffer.data(), n);
    if (status != 0) return "<" + std::to_string(status) + ">";
    return std::string(buffer.begin(), buffer.begin() + n);
  }
  void CheckReadsAgainstPlainReads(bool in_place);
  DosServices* dos_ = nullptr;
  std::uint16_t handle_ = 0;
};

TEST_F(TransferTest, PositionZeroContinuesWhereTheLastReadEnded) {
  EXPECT_EQ(Read(0, 3), "012");
  EXPECT_EQ(Read(0, 3), "345");
  // An explicit position also moves the place where the next read goes on: this one ends at offset
  // 9, so the next, asking for five, gets only the last byte.
  EXPECT_EQ(Read(8, 1), "8");
  EXPECT_EQ(Read(0, 5), "9") << "short at the end, no error";
  EXPECT_EQ(Read(0, 5), "");
  std::uint64_t size = 0;
  EXPECT_EQ(dos_->FileSize(handle_, size), 0);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(Read(0, 4), "0123") << "FileSize puts the position back to the start";
  EXPECT_EQ(Read(50, 4), "") << "beyond the end: nothing, no error";
  // From offset 1 nine bytes are left of the 1280 asked for. Offset 0 cannot be asked for by
  // position, since 0 means the current one.
  EXPECT_EQ(Read(1, 1280), "123456789");
}

TEST_F(TransferTest, RefusesBadCodesAndHandles) {
  std::uint8_t buffer[4] = {};
  std::uint16_t count = 4;
  // 3 is a small status of the call's own, not a DOS error. It wins over a bad handle, so 77 with
  // code 2 gives 3 as well and only a valid code brings out 262.
  EXPECT_EQ(dos_->TransferBlock(handle_, 2, 0, buffer, count), 3);
  EXPECT_EQ(dos_->TransferBlock(77, 2, 0, buffer, count), 3) << "the code is checked first";
  EXPECT_EQ(dos_->TransferBlock(77, 0, 0, buffer, count), 262);
  EXPECT_EQ(dos_->TransferBlock(handle_, 1, 0, buffer, count), 261) << "opened for reading";
  EXPECT_EQ(count, 4);
  EXPECT_THAT(dos_->LastFailure(), HasSubstr(tree_.Path("bbs/ten.dat")));
}

TEST_F(TransferTest, ADeviceFaultIsStatus339) {
  FailReads(EIO);
  std::uint8_t buffer[4] = {};
  std::uint16_t count = 4;
  EXPECT_EQ(dos_->TransferBlock(handle_, 0, 2, buffer, count), 339);
  EXPECT_EQ(count, 4) << "a failed read leaves the count";
  // The whole text is compared here: the operation, the DOS name as the caller gave it, the host
  // path it resolved to and the system's reason.
  EXPECT_EQ(dos_->LastFailure(),
            "read TEN.DAT (" + tree_.Path("bbs/ten.dat") + "): Input/output error");
  // The fault must not stick to the handle: once the host reads again, the same position gives its
  // bytes.
  FailReads(0);
  EXPECT_EQ(Read(2, 2), "23");
}

TEST_F(TransferTest, AFaultPastTheBytesAskedForIsNotTheTransfers) {
  // The read-ahead's first host read brings all ten bytes; its second, which
  // would only have found the end, fails. A plain read of four bytes never
  // made that second call, so the transfer succeeds.
  MarkReads();
  // The bytes wanted, offsets 1 to 4, are all in what the first host read brings, so the failure
  // of the second must not reach the caller. The count of two below shows that the second read was
  // really tried.
  FailReads(EIO, 2);
  EXPECT_EQ(Read(1, 4), "1234");
  EXPECT_EQ(ReadsSinceMark(), 2);
  // A fault among the bytes asked for is the transfer's.
  FailReads(EIO, 1);
  // Position 11 lies beyond the ten bytes already held, so the read has to go to the host and
  // meets the fault. A position inside them could have been served without any host read.
  std::uint8_t buffer[4] = {};
  std::uint16_t count = 4;
  EXPECT_EQ(dos_->TransferBlock(handle_, 0, 11, buffer, count), 339);
}

TEST_F(TransferTest, HeaderedTransfersCarryTheMarkAndTheCount) {
  std::int16_t rc = 0;
  dos_->CloseHandle(handle_, rc);
  handle_ = OpenOrFail(*dos_, "BLOCK.DAT", 1);
  std::uint8_t data[] = {'x', 'y', 'z'};
  std::uint16_t count = 3;
  // The count covers the buffer's bytes only: 3 goes in and comes back, although ten bytes reach
  // the file.
  EXPECT_EQ(dos_->TransferBlock(handle_, 11, 0, data, count), 0);
  EXPECT_EQ(count, 3);
  // The header holds the mark byte, two zero bytes, the low 16 bits of the buffer's address and
  // the count, both low byte first. The address differs from run to run, so the expected bytes are
  // worked out from `data` itself.
  const auto offset = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(data));
  const std::string expected_header = {
      '\xFD', 0, 0, static_cast<char>(offset & 0xFF), static_cast<char>(offset >> 8), 3, 0};
  // Position 0 is "where the file stands", so the way back to the start is
  // FileSize.
  std::uint64_t size = 0;
  ASSERT_EQ(dos_->FileSize(handle_, size), 0);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(Read(0, 10), expected_header + "xyz");
  ASSERT_EQ(dos_->FileSize(handle_, size), 0);
  // Seven bytes are skipped and three delivered, which leaves the position at 10. The next such
  // read finds not even a header, and that is an empty result rather than an error.
  EXPECT_EQ(Read(0, 3, 10), "xyz") << "the header is read and skipped";
  EXPECT_EQ(Read(0, 3, 10), "") << "nothing after the block";
}

TEST_F(TransferTest, AWriteIsSeenByTheNextRead) {
  std::int16_t rc = 0;
  dos_->CloseHandle(handle_, rc);
  handle_ = OpenOrFail(*dos_, "TEN.DAT", 0, 66);
  // This read is there to fill the read-ahead before the write, so that stale bytes could show. It
  // leaves the position at 4, but the write below gives its own, 3, and ends at 5.
  EXPECT_EQ(Read(0, 4), "0123");
  std::uint8_t patch[] = {'A', 'B'};
  std::uint16_t count = 2;
  EXPECT_EQ(dos_->TransferBlock(handle_, 1, 3, patch, count), 0);
  EXPECT_EQ(Read(0, 2), "56") << "the write moved the position on";
  // The bytes at 3 and 4 were read ahead as "34" and then overwritten in the file. The services
  // have to drop or update what they hold, or "123456" would come back.
  EXPECT_EQ(Read(1, 6), "12AB56") << "the read-ahead holds the written bytes";
}

// A disk with `room` bytes left, whose writes take at most `chunk` bytes
// each; once it is full a write fails with ENOSPC.
class FullDiskFs : public HostFsWrapper {
 public:
  explicit FullDiskFs(HostFs& target) : HostFsWrapper(target) {}
  // Passes on the smallest of what is asked, what is left and one chunk, and takes from the room
  // only what the target really wrote, so the room cannot fall below zero. Both fields start at 0;
  // a test has to set `chunk` along with `room`, or each write would move nothing.
  std::int64_t Write(int fd, const void* buffer, std::size_t count) override {
    if (room == 0) return -ENOSPC;
    const std::int64_t n = HostFsWrapper::Write(fd, buffer, std::min({count, room, chunk}));
    if (n > 0) room -= static_cast<std::size_t>(n);
    return n;
  }
  std::size_t room = 0;
  std::size_t chunk = 0;
};

TEST_F(DosServicesTest, AFullDiskGivesAShortWriteNotAnError) {
  // A transfer that gets something onto the disk succeeds with a smaller count; 295 comes only
  // when nothing went. The header uses up room but is not counted: with 9 bytes of room, 7 go to
  // the header and 2 to the buffer's bytes, so the count is 2 and the file 9 long. With 3 the
  // header itself is cut, and the count is 0 with status 0.
  static const struct {
    int code;
    std::size_t room;
    std::size_t chunk;
    ECode status;
    std::uint16_t count;  // as it comes back
    std::size_t on_disk;  // bytes in the file afterwards
  } cases[] = {
      {1, 4, 100, 0, 4, 4},     // one write takes four, the next finds the disk full
      {1, 6, 2, 0, 6, 6},       // three writes of two
      {1, 10, 3, 0, 10, 10},    // room enough
      {1, 0, 100, 295, 10, 0},  // nothing goes: disk full, the count left alone
      {11, 3, 100, 0, 0, 3},    // the header cut short: nothing of the buffer
      {11, 9, 100, 0, 2, 9},    // the header and two bytes
  };
  std::uint8_t data[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  for (const auto& c : cases) {
    FullDiskFs disk(host_);
    disk.room = c.room;
    disk.chunk = c.chunk;
    DosServices dos(
        disk,
        DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_C", tree_.root()}}), tree_.Path("bbs")),
        "");
    const std::string what = std::to_string(c.code) + " into " + std::to_string(c.room);
    // Creating the file again in each row empties what the last row left, so the sizes checked
    // below start from zero.
    std::uint16_t handle = OpenOrFail(dos, "FULL.DAT", 1);
    std::uint16_t count = 10;
    EXPECT_EQ(dos.TransferBlock(handle, c.code, 0, data, count), c.status) << what;
    EXPECT_EQ(count, c.count) << what;
    EXPECT_EQ(std::filesystem::file_size(tree_.Path("bbs/FULL.DAT")), c.on_disk) << what;
    if (c.code == 1) {
      std::string written(c.on_disk, '\0');
      std::ifstream(tree_.Path("bbs/FULL.DAT"), std::ios::binary)
          .read(written.data(), static_cast<std::streamsize>(written.size()));
      EXPECT_EQ(written, std::string("0123456789").substr(0, c.on_disk)) << what;
    }
    // The disk is full after each row, the one with room enough included, since its ten bytes took
    // all ten. With nothing written the status is now 295.
    count = 1;
    EXPECT_EQ(dos.TransferBlock(handle, 1, 0, data, count), 295) << what << ": the disk is full";
    // With room for one more byte, the next transfer goes on right after
    // what was written.
    disk.room = 1;
    std::uint8_t mark = 'X';
    EXPECT_EQ(dos.TransferBlock(handle, 1, 0, &mark, count), 0) << what;
    EXPECT_EQ(count, 1) << what;
    // The file is expected to be one byte longer than before with the mark at its end. A position
    // moved on by the bytes asked for rather than those written would have left a gap before the
    // mark.
    std::string contents(c.on_disk + 1, '\0');
    std::ifstream(tree_.Path("bbs/FULL.DAT"), std::ios::binary)
        .read(contents.data(), static_cast<std::streamsize>(contents.size()));
    EXPECT_EQ(contents.back(), 'X') << what;
    std::int16_t rc = 0;
    dos.CloseHandle(handle, rc);
    EXPECT_EQ(rc, 0) << what;
  }
}

// Checks each read against a plain pread of the same file: TransferBlock's,
// or ReadBlock's when `in_place`, whose bytes may lie in the read-ahead.
void TransferTest::CheckReadsAgainstPlainReads(bool in_place) {
  TempTree& tree = tree_;
  DosServices& dos = *dos_;
  // A fixed seed gives the same walk on each run, so the step number in a failure message is
  // enough to come back to it.
  std::mt19937 random(20240601);
  std::string contents(1 << 20, '\0');
  for (char& c : contents) c = static_cast<char>(random());
  tree.WriteFile("bbs/big.dat", contents);
  const std::uint16_t handle = OpenOrFail(dos, "BIG.DAT");
  const int plain = ::open(tree.Path("bbs/big.dat").c_str(), O_RDONLY);
  ASSERT_GE(plain, 0);

  // A model of the position the services keep for the handle. It follows the same rules, so a
  // difference in where they stand shows up as wrong bytes at the next step that goes on from
  // there.
  std::uint64_t current = 0;
  for (int step = 0; step < 3000; ++step) {
    const int kind = static_cast<int>(random() % 10);
    std::uint64_t position = 0;  // most steps go on where the last ended
    // May land up to 999 bytes past the end, where both sides must read nothing. By chance it can
    // also be 0, which then means the current position, as `at` below allows for.
    if (kind == 0) position = random() % (contents.size() + 1000);
    if (kind == 1) position = current + random() % 5000 + 1;
    // Steps back by less than both the current offset and 300000, so the result is at least 1 and
    // never turns into the "current position" 0. The test on `current` also keeps the remainder
    // from dividing by zero.
    if (kind == 2 && current > 0)
      position = current - random() % std::min<std::uint64_t>(current, 300000);
    // Most reads are short, down to none at all. In each fiftieth step the size may be anything up
    // to 65535, the most the count can hold, so that reads larger than the usual ones are covered
    // too.
    const auto size = static_cast<std::uint16_t>(random() % (step % 50 == 0 ? 65536 : 700));
    // FileSize puts the position back to the start, so the model has to follow. Kind 3 sets no
    // position of its own, which makes this step read from offset 0.
    if (kind == 3) {
      std::uint64_t ignored = 0;
      ASSERT_EQ(dos.FileSize(handle, ignored), 0);
      current = 0;
    }
    const std::uint64_t at = position != 0 ? position : current;
    std::vector<std::uint8_t> expected(size), got(size);
    // pread takes its offset as an argument and leaves the descriptor's own alone, so this side
    // has no position that could drift.
    const ssize_t want = ::pread(plain, expected.data(), size, static_cast<off_t>(at));
    std::uint16_t count = size;
    if (in_place) {
      const std::uint8_t* bytes = nullptr;
      ASSERT_EQ(dos.ReadBlock(handle, position, got.data(), count, bytes), 0) << "step " << step;
      // Checked before the copy, because a larger count would run past the end of `got`.
      ASSERT_LE(count, size) << "step " << step;
      std::copy_n(bytes, count, got.begin());
    } else {
      ASSERT_EQ(dos.TransferBlock(handle, 0, position, got.data(), count), 0) << "step " << step;
    }
    ASSERT_EQ(count, want) << "step " << step << " at " << at;
    expected.resize(count);
    got.resize(count);
    ASSERT_EQ(got, expected) << "step " << step << " at " << at;
    // Holds past the end too: a read at a far offset gives 0 bytes and leaves the position there,
    // not at the end of the file.
    current = at + count;
  }
  ::close(plain);
}

TEST_F(TransferTest, ReadAheadGivesWhatPlainReadsGive) { CheckReadsAgainstPlainReads(false); }

TEST_F(TransferTest, ReadBlockGivesWhatPlainReadsGive) { CheckReadsAgainstPlainReads(true); }

// ReadBlock fails as TransferBlock's read does, and a failed read leaves
// the count as it was.
TEST_F(TransferTest, ReadBlockRefusesWhatTransferBlockRefuses) {
  // A second handle on the same file, mode 65, lets the refused read be tried while the fixture's
  // own handle stays readable for the other rows.
  const std::uint16_t write_only = OpenOrFail(*dos_, "TEN.DAT", 0, 65);
  static const struct {
    const char* what;
    bool write_only;
    std::uint16_t handle;  // else the test's own, or the write-only one
    bool fault;
    ECode status;
  } cases[] = {{"no such handle", false, 77, false, 262},
               {"a write-only handle", true, 0, false, 261},
               {"a device fault", false, 0, true, 339}};
  for (const auto& c : cases) {
    const std::uint16_t handle = c.write_only ? write_only : c.handle != 0 ? c.handle : handle_;
    // The rule is set anew for each row; an error of 0 takes the fault away. No row before the
    // last reads through the fixture's handle, so nothing is held yet that could serve the read
    // without the faulty host.
    FailReads(c.fault ? EIO : 0);
    std::uint8_t buffer[4] = {};
    const std::uint8_t* bytes = nullptr;
    std::uint16_t count = 4;
    EXPECT_EQ(dos_->ReadBlock(handle, 2, buffer, count, bytes), c.status) << c.what;
    EXPECT_EQ(count, 4) << c.what;
    EXPECT_EQ(dos_->TransferBlock(handle, 0, 2, buffer, count), c.status) << c.what;
  }
  FailReads(0);
  std::int16_t rc = 0;
  dos_->CloseHandle(write_only, rc);
  // Position 0 goes on where the last read ended, whichever call made it.
  std::uint8_t buffer[3] = {};
  const std::uint8_t* bytes = nullptr;
  std::uint16_t count = 3;
  // The bytes are copied into a string at once, because `bytes` is good only until the next call
  // on the handle. This read ends at 7, so TransferBlock goes on with "78" and the next ReadBlock
  // finds only the "9".
  ASSERT_EQ(dos_->ReadBlock(handle_, 4, buffer, count, bytes), 0);
  EXPECT_EQ(std::string(bytes, bytes + count), "456");
  EXPECT_EQ(Read(0, 2), "78");
  count = 3;
  ASSERT_EQ(dos_->ReadBlock(handle_, 0, buffer, count, bytes), 0);
  EXPECT_EQ(std::string(bytes, bytes + count), "9") << "short at the end, no error";
}

// A file walked in records as the reader walks ALLFILES.DAT: the records
// the read-ahead holds whole taken at once, the next one read by ReadBlock
// (which fills the read-ahead again), every record's bytes those of a
// plain read, and position 0 going on after the last record taken.
TEST_F(TransferTest, HeldRecordsAreWhatPlainReadsGive) {
  std::mt19937 random(7);
  std::string contents(3 << 20, '\0');
  for (char& c : contents) c = static_cast<char>(random());
  tree_.WriteFile("bbs/walk.dat", contents);
  for (const std::uint16_t length :
       {std::uint16_t{200}, std::uint16_t{1}, std::uint16_t{4096}, std::uint16_t{65535}}) {
    SCOPED_TRACE(length);
    const std::uint16_t handle = OpenOrFail(*dos_, "WALK.DAT");
    std::uint64_t at = length;  // the header's slot is not walked
    std::size_t runs = 0;
    std::vector<std::uint8_t> buffer(length);
    while (at + length <= contents.size()) {
      const std::uint8_t* bytes = nullptr;
      std::size_t held = dos_->HeldRecords(handle, at, length, bytes);
      if (held != 0) {
        ++runs;
      } else {
        std::uint16_t count = length;
        ASSERT_EQ(dos_->ReadBlock(handle, at, buffer.data(), count, bytes), 0) << at;
        ASSERT_EQ(count, length) << at;
        held = 1;
      }
      ASSERT_LE(at + held * length, contents.size()) << at;
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(bytes), held * length),
                contents.substr(at, held * length))
          << at;
      at += held * length;
    }
    // Reads held whole were taken in runs, never a record split between
    // the read-ahead and the file.
    if (length <= 4096) {
      EXPECT_GT(runs, 0U);
    }
    // What is left is less than a record; position 0 reads it.
    std::uint8_t rest[65535];
    std::uint16_t count = length;
    const std::uint8_t* bytes = nullptr;
    ASSERT_EQ(dos_->ReadBlock(handle, 0, rest, count, bytes), 0);
    EXPECT_EQ(count, contents.size() - at);
    std::int16_t rc = 0;
    dos_->CloseHandle(handle, rc);
  }
  // Nothing held: no such handle, a write-only one, position 0 or a
  // length of 0, and a position past what the read-ahead holds.
  const std::uint16_t write_only = OpenOrFail(*dos_, "TEN.DAT", 0, 65);
  const std::uint8_t* bytes = nullptr;
  EXPECT_EQ(dos_->HeldRecords(77, 2, 2, bytes), 0U);
  EXPECT_EQ(dos_->HeldRecords(write_only, 2, 2, bytes), 0U);
  std::uint8_t buffer[2] = {};
  std::uint16_t count = 2;
  ASSERT_EQ(dos_->ReadBlock(handle_, 2, buffer, count, bytes), 0);
  EXPECT_EQ(dos_->HeldRecords(handle_, 0, 2, bytes), 0U);
  EXPECT_EQ(dos_->HeldRecords(handle_, 4, 0, bytes), 0U);
  EXPECT_EQ(dos_->HeldRecords(handle_, 1 << 30, 2, bytes), 0U);
  ASSERT_EQ(dos_->HeldRecords(handle_, 4, 2, bytes), 3U);  // 45 67 89 of 0123456789
  EXPECT_EQ(std::string(bytes, bytes + 6), "456789");
  std::int16_t rc = 0;
  dos_->CloseHandle(write_only, rc);
}

TEST_F(TransferTest, WalkingAFileCostsFewHostReads) {
  const std::string contents(4 << 20, 'r');
  tree_.WriteFile("bbs/big.dat", contents);
  const std::uint16_t handle = OpenOrFail(*dos_, "BIG.DAT");
  std::uint64_t size = 0;
  // The size is asked before the mark, so whatever the host does for it is not counted against the
  // walk.
  ASSERT_EQ(dos_->FileSize(handle, size), 0);
  MarkReads();
  constexpr std::uint16_t kRecord = 100;
  std::uint64_t records = 0;
  // Starts at the second record, because position 0 would mean "where the file stands". The
  // 4,194,304 bytes hold 41,943 whole records, so 41,942 are counted, and the loop ends at offset
  // 4,194,300, where four bytes are left.
  for (std::uint64_t position = kRecord;; position += kRecord) {
    std::uint8_t record[kRecord];
    std::uint16_t count = kRecord;
    ASSERT_EQ(dos_->TransferBlock(handle, 0, position, record, count), 0);
    if (count < kRecord) break;
    ++records;
  }
  EXPECT_EQ(records, contents.size() / kRecord - 1);
  // About 42,000 records: one host read per record would be far above this.
  EXPECT_LT(ReadsSinceMark(), 100);
}

TEST_F(DosServicesTest, FilesPastFourGibibytesAreReadToTheirEnd) {
  const std::string path = tree_.Path("bbs/huge.dat");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Lies just past what 32 bits can hold. An offset cut to 32 bits would become 100, inside the
  // hole, where there are zeros instead of "FAR".
  constexpr std::uint64_t kFar = (std::uint64_t{1} << 32) + 100;
  // Setting the length without writing leaves a hole, so the file takes hardly any disk space.
  // Where the file system cannot do this the test is skipped.
  const bool sparse = ::ftruncate(fd, static_cast<off_t>(kFar + 10)) == 0 &&
                      ::pwrite(fd, "FAR", 3, static_cast<off_t>(kFar)) == 3;
  ::close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse file of that size here";
  DosServices& dos = Start();
  const std::uint16_t handle = OpenOrFail(dos, "HUGE.DAT");
  std::uint64_t size = 0;
  EXPECT_EQ(dos.FileSize(handle, size), 0);
  EXPECT_EQ(size, kFar + 10);
  std::uint8_t got[20] = {};
  // Ten bytes are left from there: the three written and seven zeros. Asking for twenty shows that
  // the end is found correctly at this distance as well.
  std::uint16_t count = 20;
  EXPECT_EQ(dos.TransferBlock(handle, 0, kFar, got, count), 0);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 3), "FAR");
}

TEST_F(DosServicesTest, CountsEveryKindOfEntryThatMatches) {
  tree_.WriteFile("bbs/makewild.bak", "b");
  tree_.WriteFile("bbs/files/ONE.ZIP", "1");
  DosServices& dos = Start();
  // The pattern is matched to the whole name, so WILD.DAT does not find MAKEWILD.DAT. "*.*" counts
  // the five entries from SetUp and makewild.bak, directories and names without an extension
  // included. A pattern without a name, with an unmapped drive or with a file where a directory
  // belongs counts 0 rather than failing.
  static const struct {
    const char* pattern;
    int count;
  } cases[] = {
      {"MAKEWILD.DAT", 1},
      {"makewild.dat", 1},
      {"MAKEWILD.*", 2},
      {"MAKE????.DAT", 1},
      {"MAKEWIL?.DAT", 1},
      {"MAKEWILD?.DAT", 1},  // "?" also stands for nothing at the end of a part
      {"M*X.DAT", 1},        // what follows "*" in a part is not looked at
      {"*.DAT", 3},          // the hidden file too
      {"*", 2},              // FILES and README: no extension
      {"*.*", 6},
      {"FILES", 1},
      {"C:\\BBS\\FILES\\*.ZIP", 1},
      {"\\bbs\\files\\one.zip", 1},
      {"FILES\\", 0},
      {"NODIR\\*.*", 0},
      {"Q:\\*.*", 0},
      {"TEN.DAT\\*.*", 0},
      {"", 0},
      {"WILD.DAT", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(dos.CountMatching(c.pattern), c.count) << c.pattern;
}

TEST_F(DosServicesTest, ReportsDos500) { EXPECT_EQ(Start().DosVersion(), 500); }

// ONLY.EXE stands in two directories with SECOND.EXE in just one of them, so the result shows
// which directory was searched first and whether the search went on. The dot file and the
// subdirectory are there for the attribute, which decides whether they may be found.
class FindOnPathTest : public DosServicesTest {
 protected:
  void SetUp() override {
    DosServicesTest::SetUp();
    tree_.WriteFile("tools/ONLY.EXE", "first");
    tree_.WriteFile("more/ONLY.EXE", "second");
    tree_.WriteFile("more/SECOND.EXE", "s");
    tree_.WriteFile("more/.secret", "s");
    tree_.MakeDir("more/SUBDIR");
  }
  // The result text before its NUL, or "<status>" when the search failed
  // (the text must then be untouched).
  std::string Find(DosServices& dos, const std::string& name, int attribute = 0) {
    std::string text = kBlanks;
    const ECode status = dos.FindOnPath(name, attribute, text);
    if (status != 0) {
      EXPECT_EQ(text, kBlanks) << name;
      return "<" + std::to_string(status) + ">";
    }
    EXPECT_EQ(text.size(), kBlanks.size());
    EXPECT_NE(text.find('\0'), std::string::npos);
    return text.substr(0, text.find('\0'));
  }
};

TEST_F(FindOnPathTest, AFileInTheCurrentDirectoryNeedsNoPath) {
  DosServices& dos = Start("bbs", "");
  EXPECT_EQ(Find(dos, "MAKEWILD.DAT"), "");
  EXPECT_EQ(Find(dos, "makewild.dat"), "");
  // ONLY.EXE does exist in the tree, but neither in the current directory nor on a PATH that is
  // empty.
  EXPECT_EQ(Find(dos, "ONLY.EXE"), "<258>");
  EXPECT_EQ(Find(dos, ""), "<258>");
  EXPECT_THAT(dos.LastFailure(), HasSubstr("empty"));
}

TEST_F(FindOnPathTest, GivesThePathElementInItsDosForm) {
  // {T} stands for the tree's root on the host. The result is the directory, not the file, in
  // upper case and on its drive; a slash at the end of the element is kept as a backslash, so
  // tools/ gives C:\TOOLS\. A search looks in the directory itself and not below it, so the root
  // alone does not find ONLY.EXE.
  static const struct {
    const char* path;
    const char* name;
    const char* result;
  } cases[] = {
      {"{T}/tools", "ONLY.EXE", "C:\\TOOLS"},
      {"{T}/tools/", "ONLY.EXE", "C:\\TOOLS\\"},
      {"{T}/more:{T}/tools", "ONLY.EXE", "C:\\MORE"},  // the first directory wins
      {"{T}/tools:{T}/more", "only.exe", "C:\\TOOLS"},
      {"{T}/tools:{T}/more", "SECOND.EXE", "C:\\MORE"},
      {"::{T}/nowhere::{T}/more:", "SECOND.EXE", "C:\\MORE"},  // empty elements passed over
      {"/elsewhere:{T}/more", "SECOND.EXE", "C:\\MORE"},       // on no drive: skipped
      {"../more", "SECOND.EXE", "C:\\MORE"},                   // relative to the host cwd
      {"{T}/", "ONLY.EXE", "<258>"},
      {"{T}/", "TOP.TXT", "C:\\"},
      {"{T}/more/SUBDIR/..", "SECOND.EXE", "C:\\MORE"},
      {"{T}/tools:{T}/more", "*.EXE", "C:\\TOOLS"},
      {"{T}/more", "SUBDIR", "<258>"},   // attribute 0: no directories
      {"{T}/more", ".secret", "<258>"},  // ... and no hidden files
      {"{T}/more", "SEC*.*", "C:\\MORE"},
      {"{T}/tools", "MISSING.EXE", "<258>"},
      {"", "ONLY.EXE", "<258>"},
  };
  tree_.WriteFile("TOP.TXT", "t");
  for (const auto& c : cases) {
    std::string path = c.path;
    // Puts in the root for each mark until none is left. This ends because the root's own path
    // does not contain the mark.
    for (std::size_t at; (at = path.find("{T}")) != std::string::npos;) {
      path.replace(at, 3, tree_.root());
    }
    DosServices& dos = Start("bbs", path);
    EXPECT_EQ(Find(dos, c.name), c.result) << c.path << " " << c.name;
  }
}

TEST_F(FindOnPathTest, AHiddenFileIsCountedButNotFound) {
  // Here the directory with the dot file is the current one, so a successful search gives the
  // empty text and no PATH is needed.
  DosServices& dos = Start("more", "");
  EXPECT_EQ(dos.CountMatching(".SECRET"), 1);
  EXPECT_EQ(Find(dos, ".SECRET"), "<258>");
  EXPECT_EQ(Find(dos, ".SECRET", 2), "") << "the hidden bit lets it in";
  EXPECT_EQ(Find(dos, "SUBDIR", 16), "");
}

TEST_F(FindOnPathTest, APathDirectoryThatIsALinkOnADriveIsSearched) {
  TempTree elsewhere;  // on no drive
  elsewhere.WriteFile("LINKED.EXE", "l");
  std::filesystem::create_directory_symlink(elsewhere.root(), tree_.Path("LINKS"));
  DosServices& dos = Start("bbs", tree_.Path("LINKS"));
  // The result must name the link, which has a DOS path on C:. The directory behind it is on no
  // drive, so resolving the link first would leave nothing to report.
  EXPECT_EQ(Find(dos, "LINKED.EXE"), "C:\\LINKS");
  EXPECT_EQ(dos.CountMatching("C:\\LINKS\\LINKED.EXE"), 1);
}

TEST_F(FindOnPathTest, EachAttributeBitLetsInItsOwnKindOfEntry) {
  tree_.MakeDir("more/.hidden_dir");
  // An entry is found when the attribute has the bit for each kind it is: 2 for hidden, 16 for a
  // directory. The hidden directory needs both, so 2 or 16 alone fails and 18 finds it. Bits that
  // do not apply do no harm: 0xF7 contains 2 and 16, and SECOND.EXE is found with any of the three
  // values.
  static const struct {
    const char* name;
    int attribute;
    bool found;
  } cases[] = {
      {"SECOND.EXE", 0, true},     {"SECOND.EXE", 2, true},    {"SECOND.EXE", 16, true},
      {".secret", 0, false},       {".secret", 2, true},       {".secret", 16, false},
      {".secret", 18, true},       {"SUBDIR", 0, false},       {"SUBDIR", 2, false},
      {"SUBDIR", 4, false},        {"SUBDIR", 16, true},       {"SUBDIR", 18, true},
      {".hidden_dir", 2, false},   {".hidden_dir", 16, false}, {".hidden_dir", 18, true},
      {".hidden_dir", 0xF7, true},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.name) + " with " + std::to_string(c.attribute);
    DosServices& here = Start("more", "");
    EXPECT_EQ(Find(here, c.name, c.attribute), c.found ? "" : "<258>") << what;
    EXPECT_EQ(here.CountMatching(c.name), 1) << what << ": a count lets every kind in";
    // This Start ends the services behind `here`, so everything asked of them has to come before
    // it.
    DosServices& on_path = Start("bbs", tree_.Path("more"));
    EXPECT_EQ(Find(on_path, c.name, c.attribute), c.found ? "C:\\MORE" : "<258>") << what;
  }
}

TEST_F(FindOnPathTest, OnlyTheVariableNamedPathIsRead) {
  // The environment's other variables never reach the service: the value
  // it is given is PATH's alone, so XPATH cannot be taken for it.
  DosServices& dos = Start("bbs", tree_.Path("more"));
  EXPECT_EQ(Find(dos, "ONLY.EXE"), "C:\\MORE");
}

TEST_F(FindOnPathTest, ThePathWorksOnAMemoryTree) {
  MemoryFs memory;
  memory.AddFile("/bbs/wc/MakeWild.Dat", "m");
  memory.AddDirectory("/home/sysop");
  DosServices dos(memory, DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_C", "/bbs"}}), "/bbs"),
                  "/bin:/bbs/wc");
  // /bin lies on no drive and is passed over. /bbs is the root of C:, so the element /bbs/wc
  // becomes C:\WC, and that form must lead back to the lower-case directory and the mixed-case
  // file.
  EXPECT_EQ(Find(dos, "MAKEWILD.DAT"), "C:\\WC");
  EXPECT_EQ(dos.CountMatching("C:\\WC\\MAKEWILD.DAT"), 1);
  std::uint16_t handle = 0;
  ASSERT_EQ(dos.OpenFile(0, "C:\\WC\\MAKEWILD.DAT", 64, 0, handle), 0);
  std::uint8_t byte = 0;
  std::uint16_t count = 1;
  EXPECT_EQ(dos.TransferBlock(handle, 0, 0, &byte, count), 0);
  EXPECT_EQ(byte, 'm');
  EXPECT_EQ(dos.OpenFile(0, "", 0, 0, handle), 0);
  // The memory tree counts its open files, so this shows that the close by empty name reached the
  // host layer.
  EXPECT_EQ(memory.OpenCount(), 0u);
}

// Counts the listings the services ask the host for.
class ListingCounter : public HostFsWrapper {
 public:
  using HostFsWrapper::HostFsWrapper;
  // Counts the call before passing it on, so a listing that fails is counted as well.
  int ListDirectory(const std::string& path, std::vector<HostDirEntry>& entries) override {
    ++listings;
    return HostFsWrapper::ListDirectory(path, entries);
  }
  int listings = 0;
};

TEST_F(FindOnPathTest, ASignalThatEndsTheRunStopsTheSearchOfALongPath) {
  // Both runs end with 258, so the status alone does not tell an interrupted search from one that
  // found nothing; the number of listings and the failure text do.
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop requested" : "no stop");
    MemoryFs memory;
    memory.AddDirectory("/c/bbs");
    std::string path;
    // None of the hundred directories holds the file looked for, so a search that is not stopped
    // has to list each of them.
    for (int i = 0; i < 100; ++i) {
      memory.AddFile("/c/d" + std::to_string(i) + "/OTHER.EXE", "x");
      path += (i == 0 ? "/c/d" : ":/c/d") + std::to_string(i);
    }
    ListingCounter counting(memory);
    DosServices dos(counting,
                    DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_C", "/c"}}), "/c/bbs"), path);
    if (stop) memory.RequestStop();
    EXPECT_EQ(Find(dos, "MAKEWILD.DAT"), "<258>");
    if (stop) {
      EXPECT_LE(counting.listings, 1) << "the current directory at most";
      EXPECT_THAT(dos.LastFailure(), HasSubstr("interrupted"));
    } else {
      EXPECT_GT(counting.listings, 100) << "the current directory and every PATH directory";
    }
  }
}

// The BBS's directory /x/c/wildcat and a PATH directory /x/c/bbs, each
// with an empty directory beside it whose name differs only in case: the
// upper-case DOS forms the services hand out must lead back to the
// directories they came from, as the setup reader uses them.
class CaseSiblingsTest : public ::testing::Test {
 protected:
  // The empty siblings are spelled exactly like the DOS forms. A lookup that prefers the exact
  // spelling would turn C:\WILDCAT into the empty directory and lose the file. The files' single
  // bytes, 'w' and 'b', tell which directory was reached.
  void SetUp() override {
    fs_.AddFile("/x/c/wildcat/MAKEWILD.DAT", "w");
    fs_.AddDirectory("/x/c/WILDCAT");
    fs_.AddFile("/x/c/bbs/MAKEWILD.DAT", "b");
    fs_.AddDirectory("/x/c/BBS");
    fs_.AddDirectory("/x/c/home");
  }
  std::unique_ptr<DosServices> Start(const std::string& cwd, const std::string& path) {
    return std::make_unique<DosServices>(
        fs_, DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_C", "/x/c"}}), cwd), path);
  }
  // The first byte of the file, or "<status>".
  std::string FirstByte(DosServices& dos, const std::string& name) {
    std::uint16_t handle = 0;
    if (const ECode status = dos.OpenFile(0, name, 64, 0, handle); status != 0) {
      return "<" + std::to_string(status) + ">";
    }
    std::uint8_t byte = 0;
    std::uint16_t count = 1;
    const ECode status = dos.TransferBlock(handle, 0, 0, &byte, count);
    // The handle is closed before the read's status is looked at, so a failed read does not leave
    // it open.
    EXPECT_EQ(dos.OpenFile(0, "", 0, 0, handle), 0);
    if (status != 0) return "<" + std::to_string(status) + ">";
    return std::string(1, static_cast<char>(byte));
  }
  static std::string Before(const std::string& text) { return text.substr(0, text.find('\0')); }

  MemoryFs fs_;
};

TEST_F(CaseSiblingsTest, TheCurrentDirectoryLeadsBackToItself) {
  const std::unique_ptr<DosServices> dos = Start("/x/c/wildcat", "");
  std::int16_t drive = 0;
  std::string text = kBlanks;
  dos->DirectoryOp(1, drive, text);
  const std::string full = "C:\\" + Before(text) + "\\MAKEWILD.DAT";
  EXPECT_EQ(full, "C:\\WILDCAT\\MAKEWILD.DAT");
  // Counting and opening resolve the path separately, so both are checked: each must reach the
  // lower-case directory with the file.
  EXPECT_EQ(dos->CountMatching(full), 1);
  EXPECT_EQ(FirstByte(*dos, full), "w");
}

TEST_F(CaseSiblingsTest, APathDirectoryLeadsBackToItself) {
  // In the second row both directories become C:\BBS, and the empty one comes first on the PATH.
  // The name must lead to the one where the file was found, not the one looked in first.
  static const struct {
    const char* path;
    const char* name;
    const char* found;
    const char* first_byte;  // of the MAKEWILD.DAT its DOS form then names
  } cases[] = {
      {"/x/c/bbs", "MAKEWILD.DAT", "C:\\BBS", "b"},
      {"/x/c/BBS:/x/c/bbs", "MAKEWILD.DAT", "C:\\BBS", "b"},  // one name, two directories
      {"/x/c/home:/x/c/bbs/", "MAKEWILD.DAT", "C:\\BBS\\", "b"},
      {"/x/c/WILDCAT", "MAKEWILD.DAT", "", "w"},  // the current directory's, found there
  };
  for (const auto& c : cases) {
    // An empty result is expected only from the current directory, so that row starts in wildcat.
    // The others start in home, which has no such file, so the search has to go on to the PATH.
    const std::unique_ptr<DosServices> dos =
        Start(std::string(c.found).empty() ? "/x/c/wildcat" : "/x/c/home", c.path);
    std::string text = kBlanks;
    EXPECT_EQ(dos->FindOnPath(c.name, 0, text), 0) << c.path;
    EXPECT_EQ(Before(text), c.found) << c.path;
    std::string full = Before(text);
    // Builds the full name as a caller would: an empty result stands for the current directory,
    // and a backslash is added unless the PATH element's own slash already gave one, as in
    // C:\BBS\.
    if (full.empty()) full = "C:\\WILDCAT";
    if (full.back() != '\\') full += '\\';
    full += c.name;
    EXPECT_EQ(dos->CountMatching(full), 1) << c.path;
    EXPECT_EQ(FirstByte(*dos, full), c.first_byte) << c.path;
  }
}

TEST_F(CaseSiblingsTest, AFailedSearchLeavesTheFoundDirectoryAsItWas) {
  // The order matters: the first search stops in bbs, while the failing one goes through both and
  // ends in the empty BBS. If each look changed what C:\BBS stands for, the file would be gone for
  // the open below.
  const std::unique_ptr<DosServices> dos = Start("/x/c/home", "/x/c/bbs:/x/c/BBS");
  std::string text = kBlanks;
  ASSERT_EQ(dos->FindOnPath("MAKEWILD.DAT", 0, text), 0);
  ASSERT_EQ(Before(text), "C:\\BBS");
  text = kBlanks;
  EXPECT_EQ(dos->FindOnPath("NONE.EXE", 0, text), 258) << "the last look was in /x/c/BBS";
  EXPECT_EQ(FirstByte(*dos, "C:\\BBS\\MAKEWILD.DAT"), "b");
}

}  // namespace
}  // namespace twinscan
