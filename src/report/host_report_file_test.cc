/*
 * Drives HostReportFile through in-memory, fault-injecting and native file systems, then checks
 * the bytes, directory entries, open descriptors, returned numbers and failure texts it leaves. A
 * report goes from Create through Write to a temporary file beside its name; Finish makes that
 * file whole and Commit renames it into place, while Close alone does both. Methods return 0 or an
 * error number, so later steps run only while the number is 0. Reports on a descriptor the caller
 * opened have no temporary file, and when held they send their bytes at Release. Each file system
 * is declared before the report that uses it, because the report's destructor may still call the
 * host.
 */
#include "report/host_report_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_testing.h"
#include "fixtures/wildcat_fixture.h"
#include "hostfs/memory_fs.h"
#include "hostfs/native_host.h"
#include "run/run_errors.h"

namespace twinscan {
namespace {

// Fails the n-th Write call with the given errno.
class FailingWrites final : public HostFsWrapper {
 public:
  // `fail_at` counts from 1, since Write increments before it compares; with 0 no call matches and
  // the wrapper merely counts.
  FailingWrites(HostFs& target, int fail_at, int error)
      : HostFsWrapper(target), fail_at_(fail_at), error_(error) {}
  std::int64_t Write(int fd, const void* buffer, std::size_t count) override {
    // The failing call is counted but not passed on, so the target gets none of its bytes. Calls
    // after it go through again, which would show up a writer that carried on past the failure.
    if (++writes_ == fail_at_) return -error_;
    return HostFsWrapper::Write(fd, buffer, count);
  }
  int writes() const { return writes_; }

 private:
  int fail_at_;
  // Kept as a positive errno and negated on return, as host calls report failure by a negative
  // value.
  int error_;
  int writes_ = 0;
};

// Reads the file through the host interface in pieces of up to 4096 bytes. Any failure to open
// gives "<missing>", so an empty file and an absent one compare differently.
std::string Contents(HostFs& fs, const std::string& path) {
  const int fd = fs.Open(path, O_RDONLY, 0);
  if (fd < 0) return "<missing>";
  std::string out;
  char buffer[4096];
  for (;;) {
    const std::int64_t n = fs.Read(fd, buffer, sizeof buffer);
    // 0 is the end of the file and a negative value an error; both stop the loop, so after an
    // error the text read so far is returned.
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  // Closing matters to the callers that check OpenCount afterwards: a descriptor left open here
  // would be counted against the report.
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
  // The same object is used for a second report, so Close must leave nothing behind that stops a
  // new Create.
  ASSERT_EQ(file.Create("R.TXT"), 0);
  EXPECT_TRUE(file.IsOpen());
  ASSERT_EQ(file.Write("one\r\n"), 0);
  ASSERT_EQ(file.Write("two\r\n"), 0);
  EXPECT_EQ(Contents(fs, "/R.TXT"), "old\r\n") << "the old one stays until the new one is whole";
  ASSERT_EQ(file.Close(), 0);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Close(), 0) << "closing twice is harmless";
  EXPECT_EQ(Contents(fs, "/R.TXT"), "one\r\ntwo\r\n");
  EXPECT_EQ(fs.Names("/"), std::vector<std::string>{"R.TXT"}) << "no file left beside it";
}

// Matches the hidden name a new file gets: "/bbs/.R.TXT.7" matches, while "/bbs/R.TXT" and the
// directory "/bbs" do not.
bool IsTemporary(const std::string& path) { return path.find("/.R.TXT.") != std::string::npos; }

// A full quota where the host has one (Windows' C runtime has no EDQUOT).
#ifdef EDQUOT
constexpr int kQuotaFull = EDQUOT;
#else
// Either value must come out as the same number, 61, so the table's close case holds on both kinds
// of host.
constexpr int kQuotaFull = ENOSPC;
#endif

// Each row spoils one kind of host call and states the number and words expected. The new file's
// creation fails with EROFS or EIO here, not EACCES or EPERM, because over an earlier report those
// two make Create write in place instead of failing.
TEST(HostReportFileTest, AnyFailureGivesTheNewFileUpAndLeavesTheEarlierOne) {
  static const struct {
    const char* what;
    // Compared as text with HostCallName, so a misspelt name would match no call and the count of
    // spoiled calls below would be 0.
    const char* call;
    bool temporary;  // a call on the file being written, else on R.TXT
    int error;
    std::int16_t number;
    const char* verb;  // "" when the directory refuses the new file
  } cases[] = {
      {"looking at what stands there", "EntryStatus", false, EIO, 57, "create"},
      {"a report the run may not write", "Open", false, EACCES, 70, "create"},
      {"creating the new file", "Open", true, EROFS, 70, ""},
      {"creating the new file", "Open", true, EIO, 57, "create"},
      {"giving it the earlier report's bits", "SetPermissions", true, EPERM, 70, "create"},
      {"a full disk", "Write", true, ENOSPC, 61, "write"},
      {"a file-size limit", "Write", true, EFBIG, 61, "write"},
      {"putting it on the disk", "Sync", true, EIO, 57, "write"},
      {"closing it", "Close", true, kQuotaFull, 61, "close"},
      {"giving it the name", "Rename", true, EBUSY, 75, "finish"},
  };
  for (const bool earlier : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (earlier ? ", with an earlier report" : ""));
      // Without an earlier report there is none to open or take bits from.
      if (!earlier && std::string(c.call) == "Open" && !c.temporary) continue;
      if (!earlier && std::string(c.call) == "SetPermissions") continue;
      MemoryFs memory;
      memory.AddDirectory("/bbs");
      memory.SetCurrentDirectory("/bbs");
      if (earlier) memory.AddFile("/bbs/R.TXT", "earlier\r\n");
      FaultyFs fs(memory);
      // The callback sees each host call and returns a negative errno to spoil it or 0 to let it
      // pass. Both the call's name and the kind of path must match, so a "Close" row for the
      // temporary file leaves the closing of its directory alone.
      fs.FailWhen([&c](const CallRecord& call) {
        return HostCallName(call.call) == std::string(c.call) &&
                       IsTemporary(call.path) == c.temporary
                   ? -c.error
                   : 0;
      });
      HostReportFile file(fs, 8);  // small: the first write already reaches the host
      std::int16_t number = file.Create("R.TXT");
      // Three lines of six bytes make 18, more than the buffer's eight, so a failing host write
      // comes out in this loop and not first at Finish. From here on `number` keeps the first
      // failure, as each later step is skipped once it is not 0.
      for (int i = 0; number == 0 && i < 3; ++i) number = file.Write("line\r\n");
      if (number == 0) number = file.Finish();
      if (number == 0) number = file.Commit();
      // Exactly one spoiled call shows that the fault was reached, and also that the cleanup did
      // not repeat the failed call, such as closing the same file twice.
      EXPECT_EQ(std::count_if(fs.log().begin(), fs.log().end(),
                              [](const CallRecord& call) { return call.spoiled; }),
                1);
      EXPECT_EQ(number, c.number);
      EXPECT_FALSE(file.IsOpen());
      EXPECT_EQ(memory.FileContents("/bbs/R.TXT"),
                earlier ? std::optional<std::string>("earlier\r\n") : std::nullopt);
      EXPECT_EQ(memory.Names("/bbs").size(), earlier ? 1u : 0u) << "the new file was removed";
      // Counts the directory held for the rename as well as the file, so a failure at any step in
      // the table must let go of both.
      EXPECT_EQ(memory.OpenCount(), 0u);
      const std::string failure = file.LastFailure();
      // An empty verb stands for a refusal by the directory, where the message names the directory
      // first; the other rows name the report and its full path.
      const std::string what = *c.verb == '\0'
                                   ? "cannot create a new file in /bbs beside R.TXT: "
                                   : std::string("cannot ") + c.verb + " R.TXT (/bbs/R.TXT): ";
      // A result of 0 from find means the failure text starts with these words; the note on what
      // became of the earlier report follows them.
      EXPECT_EQ(failure.find(what + std::strerror(c.error)), 0u) << failure;
      // When EntryStatus itself fails, the writer cannot tell whether an earlier report exists, so
      // its message must claim neither "earlier" nor "no R.TXT was written".
      const bool known = std::string(c.call) != "EntryStatus";
      EXPECT_NE(failure.find(!known    ? "; R.TXT is left as it was"
                             : earlier ? "; the earlier R.TXT is left as it was"
                                       : "; no R.TXT was written"),
                std::string::npos)
          << failure;
      EXPECT_EQ(file.Write("late"), 52) << "nothing more after the failure";
    }
  }
}

// A rename could not put a file over a directory, so Create refuses with 75 before a temporary
// file is made; the single entry left in /bbs shows that.
TEST(HostReportFileTest, ADirectoryAtTheNameIsRefusedAtOnce) {
  MemoryFs fs;
  fs.AddDirectory("/bbs/R.TXT");
  fs.SetCurrentDirectory("/bbs");
  HostReportFile file(fs);
  EXPECT_EQ(file.Create("R.TXT"), 75);
  // No earlier report is "left as it was": the name holds none.
  EXPECT_EQ(file.LastFailure(), "cannot create R.TXT (/bbs/R.TXT): it is a directory");
  EXPECT_EQ(fs.Names("/bbs"), std::vector<std::string>{"R.TXT"});
}

TEST(HostReportFileTest, TwoRunsAtOnceEachWriteTheirOwnFileAndTheLastWholeOneStays) {
  MemoryFs fs;
  fs.SetCurrentDirectory("/");
  for (const bool same_tag : {false, true}) {
    SCOPED_TRACE(same_tag ? "the same tag" : "tags of their own");
    // Tags that name no process: neither file is taken for one left by a
    // run that has ended.
    HostReportFile first(fs, 4, "a");
    HostReportFile second(fs, 4, same_tag ? "a" : "b");
    ASSERT_EQ(first.Create("R.TXT"), 0);
    ASSERT_EQ(second.Create("R.TXT"), 0);
    // With equal tags the second Create finds the first one's name taken and must choose another.
    EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(first.Write("first\r\n"), 0);
      ASSERT_EQ(second.Write("second\r\n"), 0);
    }
    ASSERT_EQ(first.Close(), 0);
    EXPECT_EQ(Contents(fs, "/R.TXT"), "first\r\nfirst\r\nfirst\r\n");
    // The second close renames over the report the first has just put in place; the last to commit
    // wins whole.
    ASSERT_EQ(second.Close(), 0);
    EXPECT_EQ(Contents(fs, "/R.TXT"), "second\r\nsecond\r\nsecond\r\n");
    EXPECT_EQ(fs.Names("/"), std::vector<std::string>{"R.TXT"});
  }
}

// The tag "7" first gives "/.R.TXT.7", which is taken, so Create goes on to "/.R.TXT.7-1". The old
// file must be neither truncated nor removed.
TEST(HostReportFileTest, TheNameOfAFileLeftBehindIsPassedOver) {
  MemoryFs fs;
  fs.AddFile("/.R.TXT.7", "left by a killed run");
  fs.SetCurrentDirectory("/");
  HostReportFile file(fs, HostReportFile::kBufferSize, "7");
  ASSERT_EQ(file.Create("R.TXT"), 0);
  EXPECT_EQ(file.TemporaryPath(), "/.R.TXT.7-1");
  ASSERT_EQ(file.Write("new\r\n"), 0);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(Contents(fs, "/R.TXT"), "new\r\n");
  EXPECT_EQ(Contents(fs, "/.R.TXT.7"), "left by a killed run") << "not another run's to remove";
}

// The host's own file layer tells a taken name in its own terms (EEXIST,
// or Windows' "file exists"): each is passed over all the same.
TEST(HostReportFileTest, NamesLeftBehindOnTheHostsOwnFilesArePassedOver) {
  fixtures::TempDir dir;
  const auto host_path = [&dir](const char* name) {
    // make_preferred turns the separators into the host's own, so the string can be compared
    // exactly with TemporaryPath.
    return (dir.path() / name).make_preferred().string();
  };
  const fixtures::Bytes left = {'o', 'l', 'd'};
  // With both the plain tag and "-1" taken, the next free name is "-2"; this checks that the
  // search goes on past one collision.
  for (const char* name : {".R.TXT.7", ".R.TXT.7-1"}) fixtures::WriteBytes(dir.path() / name, left);
  NativeHostFs fs;
  HostReportFile file(fs, HostReportFile::kBufferSize, "7", HostPaths(NativeHostLayout().style));
  ASSERT_EQ(file.Create(host_path("R.TXT")), 0) << file.LastFailure();
  EXPECT_EQ(file.TemporaryPath(), host_path(".R.TXT.7-2"));
  ASSERT_EQ(file.Write("new\r\n"), 0);
  ASSERT_EQ(file.Close(), 0) << file.LastFailure();
  EXPECT_EQ(fixtures::ReadBytes(dir.path() / "R.TXT"),
            (fixtures::Bytes{'n', 'e', 'w', '\r', '\n'}));
  for (const char* name : {".R.TXT.7", ".R.TXT.7-1"}) {
    EXPECT_EQ(fixtures::ReadBytes(dir.path() / name), left) << name << " is not this run's";
  }
}

TEST(HostReportFileTest, DiscardGivesTheNewFileUp) {
  MemoryFs fs;
  fs.AddFile("/R.TXT", "earlier");
  fs.SetCurrentDirectory("/");
  HostReportFile file(fs);
  ASSERT_EQ(file.Create("R.TXT"), 0);
  ASSERT_EQ(file.Write("unfinished\r\n"), 0);
  file.Discard();
  EXPECT_FALSE(file.IsOpen());
  // Close after Discard succeeds without doing anything: it must not bring the abandoned text into
  // place.
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(Contents(fs, "/R.TXT"), "earlier");
  EXPECT_EQ(fs.Names("/"), std::vector<std::string>{"R.TXT"});
  {
    // Goes out of scope while still open, so the destructor has to close and remove the new file
    // as Discard does.
    HostReportFile dropped(fs);
    ASSERT_EQ(dropped.Create("R.TXT"), 0);
  }
  EXPECT_EQ(fs.Names("/"), std::vector<std::string>{"R.TXT"}) << "nor when it goes away";
  EXPECT_EQ(fs.OpenCount(), 0u);
}

TEST(HostReportFileTest, CreateAndCloseFailuresGiveTheirNumbers) {
  MemoryFs fs;
  fs.SetCurrentDirectory("/");
  HostReportFile file(fs);
  // The missing directory is told apart from other failures to create by its own number, 76, and
  // leaves the object closed.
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
  // The write fails inside Close, before the rename, so the name must never have appeared.
  EXPECT_FALSE(fs.FileContents("/R.TXT").has_value());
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

// A write that returns 0 carries no errno, yet it is reported as a full disk, with the text of
// ENOSPC. The line waits in the buffer until Close, so the one host write happens there.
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
  EXPECT_TRUE(memory.Names("/").empty()) << "the new file was removed";
}

// A host that cannot tell its current directory.
class NoCurrentDirectory final : public HostFsWrapper {
 public:
  using HostFsWrapper::HostFsWrapper;
  int CurrentDirectory(std::string& path) override {
    // Emptied so that a caller which overlooked the error could not go on with an old path.
    path.clear();
    return -ENOENT;
  }
};

// The bare name is handed to the host, which resolves it against its own current directory, /bbs.
// Joining it to an empty directory as "/R.TXT" would put the report at the root.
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
  EXPECT_EQ(memory.Names("/bbs"), std::vector<std::string>{"R.TXT"});
}

// On a host with Windows paths a name is relative unless it names its drive
// or share, or starts at the drive's root.
TEST(HostReportFileTest, WindowsNamesAreTakenAgainstTheCurrentFolder) {
  static const struct {
    const char* name;
    const char* host_path;
  } cases[] = {
      {"TWINSCAN.RPT", "C:\\BBS\\TWINSCAN.RPT"}, {"OUT\\X.RPT", "C:\\BBS\\OUT\\X.RPT"},
      {"..\\OUT\\X.RPT", "C:\\OUT\\X.RPT"},      {"\\OUT\\X.RPT", "C:\\OUT\\X.RPT"},
      {"D:\\OUT\\X.RPT", "D:\\OUT\\X.RPT"},      {"d:/out/y.rpt", "D:\\out\\y.rpt"},
  };
  for (const auto& c : cases) {
    // A new host for each name, as several rows lead to the same path and an earlier row's report
    // could hide a failure.
    WindowsPathFs fs;
    fs.AddDirectory("C:\\BBS\\OUT");
    fs.AddDirectory("C:\\OUT");
    fs.AddDirectory("D:\\OUT");
    fs.AddDirectory("D:\\out");
    fs.SetCurrentDirectory("C:\\BBS");
    HostReportFile file(fs, HostReportFile::kBufferSize, "new", HostPaths(HostPathStyle::kWindows));
    ASSERT_EQ(file.Create(c.name), 0) << c.name;
    ASSERT_EQ(file.Write("one\r\n"), 0);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(fs.FileContents(c.host_path), "one\r\n") << c.name;
  }
  WindowsPathFs fs;
  fs.AddDirectory("C:\\");
  fs.SetCurrentDirectory("C:\\");
  HostReportFile file(fs, HostReportFile::kBufferSize, "new", HostPaths(HostPathStyle::kWindows));
  EXPECT_EQ(file.Create("E:\\NONE\\X.RPT"), error_number::kPathNotFound);
  // A name given as its whole host path is said once.
  EXPECT_EQ(file.LastFailure(),
            "cannot create E:\\NONE\\X.RPT: No such file or directory; no E:\\NONE\\X.RPT was "
            "written");
}

// The first two lines take 10 of the 12 bytes. The third needs 7 more, which would make 17, so the
// ten are sent first and the third line waits for Close.
TEST(HostReportFileTest, ASmallBufferGoesToTheHostInWholeLines) {
  MemoryFs memory;
  memory.SetCurrentDirectory("/");
  FailingWrites fs(memory, 0, 0);  // counts only
  HostReportFile file(fs, 12);
  ASSERT_EQ(file.Create("R.TXT"), 0);
  for (const char* line : {"one\r\n", "two\r\n", "three\r\n"}) ASSERT_EQ(file.Write(line), 0);
  EXPECT_EQ(fs.writes(), 1) << "one and two filled the buffer";
  // Read from the temporary file while it is still being written: it ends at a line end and lacks
  // the third line.
  EXPECT_EQ(Contents(memory, file.TemporaryPath()), "one\r\ntwo\r\n");
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(fs.writes(), 2);
  EXPECT_EQ(Contents(memory, "/R.TXT"), "one\r\ntwo\r\nthree\r\n");
}

// The first text is 27 bytes and bypasses the buffer of 12. Had the buffer grown to hold it, the
// 17 bytes of the next three lines would all fit and no second host write would be seen before
// Close.
TEST(HostReportFileTest, ALineLongerThanTheBufferLeavesTheBufferItsSize) {
  MemoryFs memory;
  memory.SetCurrentDirectory("/");
  FailingWrites fs(memory, 0, 0);  // counts only
  HostReportFile file(fs, 12);
  ASSERT_EQ(file.Create("R.TXT"), 0);
  ASSERT_EQ(file.Write("a line longer than twelve\r\n"), 0);
  EXPECT_EQ(fs.writes(), 1) << "a long line goes at once, whole";
  for (const char* line : {"one\r\n", "two\r\n", "three\r\n"}) ASSERT_EQ(file.Write(line), 0);
  EXPECT_EQ(fs.writes(), 2) << "one and two filled the buffer of twelve again";
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(Contents(memory, "/R.TXT"), "a line longer than twelve\r\none\r\ntwo\r\nthree\r\n");
}

// Texts of every length up to past the buffer, most of them taken in the
// buffer's room at once: every byte arrives in order, each text whole in
// one host write, and a file moved while it is being written goes on
// where it stood.
TEST(HostReportFileTest, TextsTakenInTheBuffersRoomReachTheHostWholeAndInOrder) {
  for (const std::size_t buffer_size : {1U, 7U, 16U, 64U, 4096U}) {
    SCOPED_TRACE(buffer_size);
    MemoryFs memory;
    memory.SetCurrentDirectory("/");
    RecordedWrites fs(memory);
    HostReportFile first(fs, buffer_size);
    ASSERT_EQ(first.Create("R.TXT"), 0);
    std::string expected;
    // Offsets in the whole output at which a text ended. They only grow, which the binary search
    // below relies on.
    std::vector<std::size_t> ends = {0};
    auto write = [&](HostReportFile& file, std::size_t length) {
      std::string text(length, ' ');
      // The starting letter moves on with each text that is not empty, so texts swapped, lost or
      // repeated change the output. The first text has length 5 and `ends` holds one entry, giving
      // "bcdef".
      for (std::size_t k = 0; k < length; ++k)
        text[k] = static_cast<char>('a' + (ends.size() + k) % 26);
      ASSERT_EQ(file.Write(text), 0);
      expected += text;
      if (length != 0) ends.push_back(expected.size());
    };
    // Every third length is replaced by 5, so short texts that fit the buffer fall between longer
    // ones that may not.
    for (std::size_t length = 0; length < 90; ++length) write(first, length % 3 == 0 ? 5 : length);
    // Moved while open and possibly with bytes still buffered: the new object must take over both,
    // and the old one must not remove the file when it is destroyed.
    HostReportFile file(std::move(first));
    // Tests before it decrements, so the unsigned length runs from 89 down to 0 and the loop ends
    // without using a wrapped value.
    for (std::size_t length = 90; length-- > 0;) write(file, length);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(Contents(memory, "/R.TXT"), expected);
    std::size_t at = 0;
    // Adding up the sizes gives the offset where each host write ended; it must be one of the text
    // ends.
    for (const std::size_t size : fs.sizes) {
      at += size;
      EXPECT_TRUE(std::binary_search(ends.begin(), ends.end(), at)) << "a write ends inside a text";
    }
    EXPECT_EQ(at, expected.size());
  }
}

// Room taken for the caller to fill is offered exactly where a Write of as
// many bytes would have gone into the buffer at once, and what the caller
// puts there reaches the host in order with the Writes around it.
TEST(HostReportFileTest, RoomIsTakenOnlyWhereAWriteWouldFitTheBuffer) {
  MemoryFs memory;
  memory.SetCurrentDirectory("/");
  RecordedWrites fs(memory);
  HostReportFile file(fs, 12);
  EXPECT_EQ(file.TakeRoom(3), nullptr) << "no room before Create";
  ASSERT_EQ(file.Create("R.TXT"), 0);
  // Two of twelve bytes are used, leaving ten. Room is given only if at least one byte stays free
  // afterwards: ten is refused and nine is granted, making eleven.
  ASSERT_EQ(file.Write("ab"), 0);
  EXPECT_EQ(file.TakeRoom(10), nullptr) << "ten would fill the ten left";
  char* const at = file.TakeRoom(9);
  ASSERT_NE(at, nullptr);
  // Taken room counts as written at once, and the next Write goes behind it, so the caller must
  // fill all nine bytes. copy adds no terminating zero.
  std::string_view("cdefghijk").copy(at, 9);
  EXPECT_TRUE(fs.sizes.empty()) << "taken room stays in the buffer";
  EXPECT_EQ(file.TakeRoom(1), nullptr) << "one byte is left and a Write would send the buffer";
  ASSERT_EQ(file.Write("l"), 0);
  EXPECT_EQ(fs.sizes, std::vector<std::size_t>({12})) << "the buffer filled, then sent";
  char* const next = file.TakeRoom(4);
  ASSERT_NE(next, nullptr) << "the buffer is empty again";
  std::string_view("mnop").copy(next, 4);
  ASSERT_EQ(file.Close(), 0);
  EXPECT_EQ(Contents(memory, "/R.TXT"), "abcdefghijklmnop");
  EXPECT_EQ(file.TakeRoom(1), nullptr) << "no room once closed";
}

TEST(HostReportFileTest, OnADescriptorItOpensAndClosesNothing) {
  MemoryFs memory;
  memory.SetCurrentDirectory("/");
  FailingWrites fs(memory, 0, 0);  // counts only
  // Opened by the test and not by the report, so it stays the test's to close and is the one
  // descriptor counted at the end.
  const int fd = memory.Open("/OUT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
  ASSERT_GE(fd, 0);
  HostReportFile file = HostReportFile::OnDescriptor(fs, fd, /*hold=*/false);
  // On a descriptor the name is just a label for messages; nothing is opened under it.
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
    // Succeeds even in the row where the disk is full, since nothing has gone to the host yet.
    // With held output a caller has to check Release as well to know that the report was written.
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(fs.writes(), 0) << "held through the close";
    EXPECT_EQ(file.Release(), c.released);
    EXPECT_EQ(Contents(memory, "/OUT"), c.contents);
    if (c.released != 0) {
      EXPECT_EQ(file.LastFailure(), "cannot write standard output: No space left on device");
    }
    // Holds after a failed release too: the bytes are dropped, not tried a second time.
    EXPECT_EQ(file.Release(), 0) << "released once";
  }
}

TEST(HostReportFileTest, AFinishedReportIsWholeButTakesTheNameOnlyWhenCommitted) {
  MemoryFs fs;
  fs.AddFile("/R.TXT", "earlier");
  fs.SetCurrentDirectory("/");
  HostReportFile file(fs);
  ASSERT_EQ(file.Create("R.TXT"), 0);
  ASSERT_EQ(file.Write("first\r\n"), 0);
  ASSERT_EQ(file.Finish(), 0);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Write("late"), 52) << "a finished file takes no more";
  EXPECT_EQ(Contents(fs, "/R.TXT"), "earlier") << "not in place before the commit";
  EXPECT_EQ(Contents(fs, file.TemporaryPath()), "first\r\n") << "yet whole beside it";
  EXPECT_EQ(fs.OpenCount(), 1u) << "and closed: only its directory is held, for the rename";
  // Between Finish and Commit the report can still be withdrawn; this removes the whole temporary
  // file and lets go of the directory.
  file.Discard();
  EXPECT_EQ(fs.OpenCount(), 0u);
  EXPECT_EQ(fs.Names("/"), std::vector<std::string>{"R.TXT"}) << "given up, it goes";
  EXPECT_EQ(Contents(fs, "/R.TXT"), "earlier");

  ASSERT_EQ(file.Create("R.TXT"), 0);
  ASSERT_EQ(file.Write("second\r\n"), 0);
  ASSERT_EQ(file.Finish(), 0);
  ASSERT_EQ(file.Commit(), 0);
  EXPECT_EQ(Contents(fs, "/R.TXT"), "second\r\n");
  // Once committed, the report is no longer Discard's to remove, so cleanup code may call it on
  // success as well.
  file.Discard();
  EXPECT_EQ(Contents(fs, "/R.TXT"), "second\r\n") << "a committed report stays";
  EXPECT_EQ(file.Commit(), 0) << "committing twice is harmless";
  EXPECT_EQ(fs.Names("/"), std::vector<std::string>{"R.TXT"});
}

// Release sends held bytes only if Commit came before Discard. Without the commit, Discard drops
// them and Release returns 0 with nothing written.
TEST(HostReportFileTest, HeldBytesOfAReportGivenUpAreNeverReleased) {
  for (const bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "committed" : "given up after its finish");
    MemoryFs memory;
    memory.SetCurrentDirectory("/");
    const int fd = memory.Open("/OUT", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    HostReportFile file = HostReportFile::OnDescriptor(memory, fd, /*hold=*/true);
    ASSERT_EQ(file.Create("standard output"), 0);
    ASSERT_EQ(file.Write("the report\r\n"), 0);
    ASSERT_EQ(file.Finish(), 0);
    if (committed) {
      ASSERT_EQ(file.Commit(), 0);
    }
    file.Discard();
    EXPECT_EQ(file.Release(), 0);
    EXPECT_EQ(Contents(memory, "/OUT"), committed ? "the report\r\n" : "");
    EXPECT_EQ(memory.OpenCount(), 1u) << "the descriptor stays open";
  }
}

bool IsTemporaryOf(const std::string& path, const std::string& name) {
  return path.find("/." + name + ".") != std::string::npos;
}

// Writing in place needs two things: a refusal by EACCES or EPERM, and an earlier report to write
// over. With EROFS, or with no report there, Create fails with 70 and changes nothing.
TEST(HostReportFileTest, ADirectoryThatTakesNoNewFileHasAPlainReportWrittenInPlace) {
  static const struct {
    const char* what;
    int refusal;   // of the new file's creation
    bool earlier;  // a TWINSCAN.RPT stands there
    std::int16_t number;
    const char* failure;  // "" for a report written in place
  } cases[] = {
      {"access refused", EACCES, true, 0, ""},
      {"not permitted", EPERM, true, 0, ""},
      {"a read-only file system", EROFS, true, 70,
       "cannot create a new file in /bbs beside R.TXT: Read-only file system; the earlier R.TXT "
       "is left as it was"},
      {"no earlier report", EACCES, false, 70,
       "cannot create a new file in /bbs beside R.TXT: Permission denied; no R.TXT was written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFs memory;
    memory.AddDirectory("/bbs");
    memory.SetCurrentDirectory("/bbs");
    // Longer than the new text, so without truncation its tail would remain after "new\r\n".
    if (c.earlier) memory.AddFile("/bbs/R.TXT", "a longer earlier report\r\n");
    FaultyFs fs(memory);
    fs.FailWhen([&c](const CallRecord& call) {
      // Refuses only the temporary name; opening R.TXT itself still works, which is what the
      // fallback needs.
      return call.call == HostCall::kOpen && IsTemporaryOf(call.path, "R.TXT") ? -c.refusal : 0;
    });
    HostReportFile file(fs);
    std::int16_t number = file.Create("R.TXT");
    if (number == 0) number = file.Write("new\r\n");
    if (number == 0) number = file.Close();
    EXPECT_EQ(number, c.number);
    EXPECT_EQ(file.LastFailure(), c.failure);
    EXPECT_EQ(memory.Names("/bbs").size(), c.earlier ? 1u : 0u) << "nothing beside it";
    EXPECT_EQ(memory.OpenCount(), 0u);
    if (*c.failure == '\0') {
      EXPECT_EQ(memory.FileContents("/bbs/R.TXT"), "new\r\n") << "truncated, then written";
      // The text went straight into R.TXT, so there is no second file and nothing to rename.
      EXPECT_TRUE(std::none_of(fs.log().begin(), fs.log().end(), [](const CallRecord& call) {
        return call.call == HostCall::kRename;
      }));
    } else if (c.earlier) {
      EXPECT_EQ(memory.FileContents("/bbs/R.TXT"), "a longer earlier report\r\n");
    }
  }
}

// Two faults together: the refused temporary file forces writing in place, then the disk is full.
// Create still returns 0, as the fallback succeeded.
TEST(HostReportFileTest, AReportWrittenInPlaceThatFailsSaysItIsIncomplete) {
  MemoryFs memory;
  memory.AddDirectory("/bbs");
  memory.SetCurrentDirectory("/bbs");
  memory.AddFile("/bbs/R.TXT", "earlier\r\n");
  FaultyFs fs(memory);
  fs.FailWhen([](const CallRecord& call) {
    if (call.call == HostCall::kOpen && IsTemporaryOf(call.path, "R.TXT")) return -EACCES;
    return call.call == HostCall::kWrite && call.path == "/bbs/R.TXT" ? -ENOSPC : 0;
  });
  HostReportFile file(fs, 8);
  ASSERT_EQ(file.Create("R.TXT"), 0);
  std::int16_t number = 0;
  for (int i = 0; number == 0 && i < 3; ++i) number = file.Write("line\r\n");
  EXPECT_EQ(number, error_number::kDiskFull);
  EXPECT_EQ(file.LastFailure(),
            "cannot write R.TXT (/bbs/R.TXT): No space left on device; R.TXT, written in place as "
            "its directory takes no new file, is left incomplete");
  // Opening in place had already truncated the file, so the earlier text cannot be kept. That is
  // why the message says "incomplete" here and not "left as it was".
  EXPECT_EQ(memory.FileContents("/bbs/R.TXT"), "") << "as the old program left it";
  EXPECT_EQ(memory.OpenCount(), 0u);
}

}  // namespace
}  // namespace twinscan
