/*
 * Holds the errno table to literal run numbers, then walks the in-memory report file through its
 * life: create, write, finish, commit, and the ways out of it. The two belong together, because
 * that file turns each failure it is told to make into a number through the same table. The other
 * report tests lean on this behaviour, above all on the earlier report outliving a failure.
 */
#include "report/report_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "report/report_testing.h"

namespace twinscan {
namespace {

// The numbers are literals and not the named constants, so that a changed constant fails here as
// well as a changed case.
TEST(ReportErrorNumberTest, MapsHostErrnoToRunErrorNumber) {
  static const struct {
    int host_errno;
    std::int16_t number;
  } cases[] = {
      {ENOSPC, 61},
#ifdef EDQUOT
      {EDQUOT, 61},
#endif
      {EFBIG, 61},
      {EACCES, 70},
      {EPERM, 70},
      {EROFS, 70},
      {ENOENT, 76},
      {ENOTDIR, 76},
      {EISDIR, 75},
      {EBUSY, 75},
      {ETXTBSY, 75},
      {ELOOP, 75},
      {EIO, 57},
      {EMFILE, 67},
      {ENFILE, 67},
      {ENAMETOOLONG, 64},
      {EINVAL, 64},
      {EBADF, 52},
      {ENXIO, 68},
      {ENODEV, 68},
#ifdef ENOMEDIUM
      {ENOMEDIUM, 71},
#endif
#ifdef EMEDIUMTYPE
      {EMEDIUMTYPE, 72},
#endif
      // Unnamed reasons, and a failure that gave none, are access errors:
      // never 0, which would read as success.
      {EAGAIN, 75},
      {EINTR, 75},
      {0, 75},
      {-1, 75},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReportErrorNumber(c.host_errno), c.number) << "errno " << c.host_errno;
  }
}

TEST(MemoryReportFileTest, KeepsBytesAndFailsTheWriteItWasToldTo) {
  MemoryReportFile file;
  file.SetEarlierReport("old\r\n");
  // Armed before Create, which sets the count of Writes back to 0 but leaves the failure armed:
  // "one" is Write 1, "two" is Write 2.
  file.FailWrite(2, ENOSPC);
  ASSERT_EQ(file.Create("TWINSCAN.RPT"), 0);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Write("one\r\n"), 0);
  EXPECT_EQ(file.Write("two\r\n"), 61);
  EXPECT_EQ(file.Written(), "one\r\n");
  EXPECT_EQ(file.LastFailure(), "TWINSCAN.RPT (memory): No space left on device");
  EXPECT_FALSE(file.IsOpen()) << "a failed write gives the file up";
  EXPECT_EQ(file.Close(), 0) << "closing a file given up does nothing";
  EXPECT_EQ(file.FinishCalls(), 0);
  // This is Write 3, past the armed one, so 52 comes from the file not being open (EBADF).
  EXPECT_EQ(file.Write("late"), 52) << "a closed file takes no bytes";
  EXPECT_EQ(file.Contents(), "old\r\n") << "the earlier report stays";
}

TEST(MemoryReportFileTest, OnlyASuccessfulCloseReplacesTheEarlierReport) {
  MemoryReportFile file;
  EXPECT_FALSE(file.HasReport());
  ASSERT_EQ(file.Create("TWINSCAN.RPT"), 0);
  ASSERT_EQ(file.Write("old"), 0);
  EXPECT_EQ(file.Contents(), "") << "not in place before the close";
  ASSERT_EQ(file.Close(), 0);
  EXPECT_TRUE(file.HasReport());
  EXPECT_EQ(file.Contents(), "old");

  ASSERT_EQ(file.Create("TWINSCAN.RPT"), 0);
  ASSERT_EQ(file.Write("given up"), 0);
  file.Discard();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Contents(), "old");
  EXPECT_EQ(file.DiscardCalls(), 1);

  ASSERT_EQ(file.Create("TWINSCAN.RPT"), 0);
  ASSERT_EQ(file.Write("not closed"), 0);
  file.FailFinish(EIO);
  EXPECT_EQ(file.Close(), 57);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Contents(), "old");

  // A failure stays armed across Create, so errno 0 has to take it back before the next round.
  file.FailFinish(0);
  ASSERT_EQ(file.Create("TWINSCAN.RPT"), 0);
  ASSERT_EQ(file.Write("finished"), 0);
  ASSERT_EQ(file.Finish(), 0);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Contents(), "old") << "finished is not yet in place";
  file.FailCommit(EBUSY);
  EXPECT_EQ(file.Commit(), 75);
  EXPECT_EQ(file.Contents(), "old");
  // The first Close and the refused Commit. The Close that failed in Finish returned before it was
  // counted as a commit.
  EXPECT_EQ(file.CommitCalls(), 2);

  file.FailCreate(EACCES);
  EXPECT_EQ(file.Create("TWINSCAN.RPT"), 70);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Contents(), "old");
}

}  // namespace
}  // namespace twinscan
