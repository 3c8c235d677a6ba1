/*
 * Pins the errno side of the host error mapping: the DOS number an errno turns into, and whether
 * it means a missing or a taken name.
 */
#include "hostfs/host_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace twinscan {
namespace {

TEST(DosErrorNumberTest, HostErrorsMeanWhatTheyMeantOnDos) {
  static const struct {
    int host_errno;
    int dos_error;
  } cases[] = {
      {ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4},  {EACCES, 5},       {EPERM, 5},
      {EISDIR, 5},  {EROFS, 5},   {EEXIST, 5}, {EBADF, 6},   {ENOMEM, 8},       {ETXTBSY, 32},
      {ENOSPC, 39}, {EIO, 83},    {ENXIO, 83}, {EINVAL, 87}, {ENAMETOOLONG, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DosErrorNumber(c.host_errno), c.dos_error) << std::strerror(c.host_errno);
  }
}

TEST(HostErrorTest, ARefusalTellsAMissingNameAndATakenOne) {
  static const struct {
    int host_errno;
    bool not_found;
    bool exists;
  } cases[] = {
      {ENOENT, true, false},  {ENOTDIR, true, false}, {EEXIST, false, true},
      {EACCES, false, false}, {EISDIR, false, false}, {ELOOP, false, false},
  };
  // The two questions are answered apart from the DOS numbers: ENOTDIR and ELOOP both map to 3,
  // yet only ENOTDIR counts as not found.
  for (const auto& c : cases) {
    EXPECT_EQ(HostErrorMeansNotFound(c.host_errno), c.not_found) << std::strerror(c.host_errno);
    EXPECT_EQ(HostErrorMeansExists(c.host_errno), c.exists) << std::strerror(c.host_errno);
  }
}

TEST(DosErrorNumberTest, AnErrorOutsideTheTableIsAGeneralFailure) {
  // EHOSTUNREACH has no table entry, so the search runs out and falls back to 31.
  EXPECT_EQ(DosErrorNumber(EHOSTUNREACH), dos_error::kGeneralFailure);
}

TEST(DosErrorNumberTest, ADeviceFaultGivesTheStatusOfAFailedCall) {
  // EIO maps to 83, and 339 - 83 fixes kRefusedBase at 256.
  EXPECT_EQ(RefusedStatus(DosErrorNumber(EIO)), 339);
}

}  // namespace
}  // namespace twinscan
