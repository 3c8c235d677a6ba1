// Runs the built program as a user would: in a directory, with settings in
// its environment, keys on its standard input, and its three streams and
// exit status caught. It runs in a session of its own, without a
// controlling terminal, as from cron.
#ifndef TWINSCAN_TESTS_E2E_PROCESS_H_
#define TWINSCAN_TESTS_E2E_PROCESS_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace twinscan::e2e {

struct ProcessResult {
  int exit_status = -1;  // 128 + n when a signal ended it
  std::string out;
  std::string err;
  // The run was still going after the time allowed and was killed: a hang.
  bool killed_as_hung = false;
};

struct ProcessOptions {
  std::vector<std::string> args;
  std::string cwd;
  std::map<std::string, std::string> env;  // the whole environment
  std::string input;                       // standard input, then its end
  bool repeat_input = false;               // ... or `input` again and again, without end
  std::string input_path;                  // else standard input from this file, if set
  bool as_unprivileged_user = false;       // drop root, so that permissions bite
  long file_size_limit = -1;               // RLIMIT_FSIZE in bytes, when not negative
  long address_space_limit = -1;           // RLIMIT_AS in bytes, when not negative
  // Standard output is a pipe that is full and never read while the
  // process runs: its next write waits for ever.
  bool stdout_blocked = false;
  // Called on a thread of its own once the process runs, with its pid (to
  // send it signals); the run's end is awaited after it returns.
  std::function<void(int pid)> while_running;
  // A run that has not ended after this long is killed (SIGKILL) and
  // counted as hung; no test waits on a hang for ever.
  int hang_seconds = 60;
};

// Waits until `condition` holds or the process `pid` has ended (or the
// hang limit passed); true when the condition held.
bool WaitWhileRunning(int pid, const std::function<bool()>& condition);
// Whether the process holds a file open whose path ends in `suffix`.
bool HoldsOpen(int pid, const std::string& suffix);
// The kernel's name for what the process waits in ("pipe_write", "anon_pipe_write", ...).
std::string WaitChannel(int pid);

ProcessResult RunProcess(const std::string& binary, const ProcessOptions& options);

}  // namespace twinscan::e2e

#endif  // TWINSCAN_TESTS_E2E_PROCESS_H_
