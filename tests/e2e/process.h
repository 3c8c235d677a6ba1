// Runs the built program as a user would: in a directory, with settings in
// its environment, keys on its standard input, and its three streams and
// exit status caught. It runs in a session of its own, without a
// controlling terminal, as from cron.
#ifndef TWINSCAN_TESTS_E2E_PROCESS_H_
#define TWINSCAN_TESTS_E2E_PROCESS_H_

#include <map>
#include <string>
#include <vector>

namespace twinscan::e2e {

struct ProcessResult {
  int exit_status = -1;  // 128 + n when a signal ended it
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::vector<std::string> args;
  std::string cwd;
  std::map<std::string, std::string> env;  // the whole environment
  std::string input;                       // standard input, then its end
  bool as_unprivileged_user = false;       // drop root, so that permissions bite
};

ProcessResult RunProcess(const std::string& binary, const ProcessOptions& options);

}  // namespace twinscan::e2e

#endif  // TWINSCAN_TESTS_E2E_PROCESS_H_
