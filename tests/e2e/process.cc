/*
 * Starts a program with fork and execve, then feeds and drains its pipes from one poll loop until
 * its outputs end or the time runs out. An optional callback gets the pid on a second thread,
 * where the helpers that look a process up under /proc can watch for a given state. The child is
 * reaped only after that thread has been joined, so the pid cannot pass to another process while
 * the callback uses it.
 */
#include "e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace twinscan::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A process that is gone or only waits to be reaped.
bool Ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The name in parentheses may itself hold a ')', so the last one counts: in "42 (a) b) Z" it is
  // at index 8 and the state letter at 10. A stat file that cannot be read leaves the text empty,
  // which counts as ended.
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z';
}

}  // namespace

bool WaitWhileRunning(int pid, const std::function<bool()>& condition) {
  const auto give_up = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < give_up) {
    // Tested before the process is, so a condition that already holds wins even if the process has
    // ended.
    if (condition()) return true;
    if (Ended(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool HoldsOpen(int pid, const std::string& suffix) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    // A descriptor may be closed between the listing and this look; the error then skips the
    // entry.
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.size() >= suffix.size() &&
        target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

// Empty when the file cannot be read.
std::string WaitChannel(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

ProcessResult RunProcess(const std::string& binary, const ProcessOptions& options) {
  int in[2];
  int out[2];
  int err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv_text = {binary};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_text;
  for (const auto& [name, value] : options.env)
    env_text.emplace_back(name).append("=").append(value);
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  if (options.stdout_blocked) {
    // The smallest pipe there is, filled up.
    fcntl(out[1], F_SETPIPE_SZ, 4096);
    // Non-blocking only while filling, so that the write to a full pipe fails and ends the loop.
    // The child's copy shares these flags, so they are cleared again to make its write wait.
    fcntl(out[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, '.');
    while (write(out[1], filler.data(), filler.size()) > 0) {
    }
    fcntl(out[1], F_SETFL, 0);
  }

  // The directory a component at a time, should the whole path be too long
  // for one chdir; made before the fork, which may not allocate.
  std::vector<std::string> steps;
  for (const auto& part : std::filesystem::path(options.cwd)) steps.push_back(part.string());

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A session of its own, with no controlling terminal: what the program
    // draws "on the terminal" must not land on the one running the tests.
    setsid();
    if (!options.input_path.empty()) {
      // Opened before the chdir, so a relative path starts from the caller's directory.
      const int fd = open(options.input_path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) _exit(126);
      dup2(fd, in[0]);
    }
    // The copies made by dup2 on 0, 1 and 2 survive the exec; the O_CLOEXEC originals do not.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
      if (errno != ENAMETOOLONG) _exit(126);
      // "/a/b" is walked as "/", "a", "b".
      for (const std::string& step : steps) {
        if (chdir(step.c_str()) != 0) _exit(126);
      }
    }
    if (options.as_unprivileged_user && geteuid() == 0) {
      // The group goes first: once the user is no longer root, setgid would be refused.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
    }
    const auto set_limit = [](int resource, long bytes) {
      if (bytes < 0) return;
      const rlimit limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
      if (setrlimit(resource, &limit) != 0) _exit(126);
    };
    set_limit(RLIMIT_FSIZE, options.file_size_limit);
    set_limit(RLIMIT_AS, options.address_space_limit);
    // Returns only on failure. A relative binary is looked up from the new directory.
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  // While the parent held a write end, its read would never see the end of the output.
  close(out[1]);
  close(err[1]);

  // Feed the keys and drain both outputs at once, so no pipe fills up.
  ProcessResult result;
  std::size_t sent = 0;
  int in_fd = in[1];
  if (options.input.empty() || !options.input_path.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  // A write to a program that has stopped reading must return an error, not kill the tests.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread watcher;
  if (options.while_running) watcher = std::thread(options.while_running, static_cast<int>(pid));
  const auto hung_at = Clock::now() + std::chrono::seconds(options.hang_seconds);
  int open_outputs = options.stdout_blocked ? 1 : 2;
  while (open_outputs > 0 || in_fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(hung_at - Clock::now()).count();
    if (left <= 0 && !result.killed_as_hung) {
      kill(pid, SIGKILL);
      // The loop goes on after the kill, to collect what is still in the pipes.
      result.killed_as_hung = true;
      if (in_fd >= 0) {
        close(in_fd);
        in_fd = -1;
      }
    }
    pollfd fds[3];
    int n = 0;
    int out_index = -1;
    int err_index = -1;
    int in_index = -1;
    if (out[0] >= 0 && !options.stdout_blocked) {
      fds[n] = {out[0], POLLIN, 0};
      out_index = n++;
    }
    if (err[0] >= 0) {
      fds[n] = {err[0], POLLIN, 0};
      err_index = n++;
    }
    if (in_fd >= 0) {
      fds[n] = {in_fd, POLLOUT, 0};
      in_index = n++;
    }
    if (n == 0) break;
    if (poll(fds, static_cast<nfds_t>(n), left > 0 ? static_cast<int>(left) : 100) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int index, int& fd, std::string& to) {
      // Any event counts, since a hang-up without data must reach the read that returns 0 and
      // closes the descriptor.
      if (index < 0 || fds[index].revents == 0) return;
      char buffer[4096];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) {
        to.append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fd);
        fd = -1;
        --open_outputs;
      }
    };
    drain(out_index, out[0], result.out);
    drain(err_index, err[0], result.err);
    if (in_index >= 0 && fds[in_index].revents != 0) {
      const ssize_t put = write(in_fd, options.input.data() + sent, options.input.size() - sent);
      if (put > 0) sent += static_cast<std::size_t>(put);
      // Starting over keeps `sent` below the size, so the input closes only on a failed write or
      // at the time limit.
      if (put > 0 && sent == options.input.size() && options.repeat_input) sent = 0;
      if (put < 0 || sent == options.input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (watcher.joinable()) watcher.join();
  // A blocked output's read end stays open until here, as closing it sooner would make the child's
  // write fail instead of wait.
  if (out[0] >= 0) close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  // SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) result.exit_status = 128 + WTERMSIG(status);
  return result;
}

}  // namespace twinscan::e2e
