// The files a run is writing that must not outlive an abrupt end of the
// process: a second signal, whose handler can only unlink what was made
// ready for it beforehand. A file is kept here from its creation until it
// takes its name or is removed.
#ifndef TWINSCAN_HOSTFS_ABRUPT_END_H_
#define TWINSCAN_HOSTFS_ABRUPT_END_H_

#include <string>

namespace twinscan {

class AbruptEndRemovals {
 public:
  virtual ~AbruptEndRemovals() = default;
  // The file `name` in the directory of `dir_fd` (at `host_path`), to be
  // removed should the process end abruptly; a number to Forget it by, or
  // -1 when it cannot be kept (it then stays after such an end).
  virtual int Keep(int dir_fd, const std::string& name, const std::string& host_path) = 0;
  virtual void Forget(int number) = 0;
};

// The process's own list, for files on the host's real file system.
AbruptEndRemovals& ProcessAbruptEndRemovals();
// Removes every file of that list. Async-signal-safe: a signal handler
// calls it on its way out.
void RemoveFilesAtAbruptEnd();

}  // namespace twinscan

#endif  // TWINSCAN_HOSTFS_ABRUPT_END_H_
