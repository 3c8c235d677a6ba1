// The DOS services over the in-memory file layer, with the refusals in the
// codes of the host the tests run on (errno, or Windows' own codes), so that
// what the services make of a host's codes is tested on every host.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "dos/dos_services.h"
#include "dos/dos_testing.h"
#include "dos/drive_map.h"
#include "hostfs/host_error.h"
#include "hostfs/memory_fs.h"

#ifdef _WIN32
#include <winerror.h>
#endif

namespace twinscan {
namespace {

#ifdef _WIN32
const int kGone = WindowsHostError(ERROR_PATH_NOT_FOUND);
const int kRefused = WindowsHostError(ERROR_ACCESS_DENIED);
#else
const int kGone = ENOENT;
const int kRefused = EACCES;
#endif

// A search tells the host's refusal in the host's own words, beside the
// directory's path; a directory that went away is an answer, not a
// refusal. The look on the way (is it a directory?) and the listing alike.
TEST(DosServicesMemoryTest, ASearchToldARefusalInTheHostsWordsAndAGoneDirectoryNone) {
  static const struct {
    const char* what;
    int look_error;  // the look at /C/BBS on the way
    int list_error;  // the listing of /C/BBS
    int count;
    bool refused;
  } cases[] = {
      {"the listing refused", 0, kRefused, 0, true},
      {"the directory gone before its listing", 0, kGone, 0, false},
      {"the look on the way refused", kRefused, 0, 0, true},
      {"the host answers", 0, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFs memory;
    memory.AddFile("/C/BBS/SUB/X.DAT", "x");
    memory.SetCurrentDirectory("/C");
    FaultyFs fs(memory);
    fs.FailWhen([&c](const CallRecord& call) {
      if (call.call == HostCall::kIsDirectory && call.path == "/C/BBS/SUB") return -c.look_error;
      if (call.call == HostCall::kListDirectory && call.path == "/C/BBS/SUB") return -c.list_error;
      return 0;
    });
    DosServices dos(fs, DriveMap::FromEnvironment(Env({{"TWINSCAN_DRIVE_C", "/C"}}), "/C"), "");
    EXPECT_EQ(dos.CountMatching("C:\\BBS\\SUB\\X.DAT"), c.count);
    const int reason = c.look_error != 0 ? c.look_error : c.list_error;
    EXPECT_EQ(dos.LastSearchRefusal(), c.refused ? "/C/BBS/SUB: " + HostErrorText(reason) : "");
  }
}

}  // namespace
}  // namespace twinscan
