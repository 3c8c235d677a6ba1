#include "terminal/host_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>

#include "terminal/ansi_renderer.h"
#include "terminal/host_charset.h"
#include "terminal/host_console_core.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_choices.h"
#include "terminal/terminfo.h"
#include "terminal/transcript.h"

namespace twinscan {
namespace {

// ---- Process-wide state the signal handler and the exit hook can reach.

volatile std::sig_atomic_t g_pending_signal = 0;
volatile std::sig_atomic_t g_resized = 0;
// After a stop: the terminal shows what the shell wrote, so the next
// presentation draws the whole screen again.
volatile std::sig_atomic_t g_redraw = 0;
volatile std::sig_atomic_t g_raw_active = 0;
// The run holds the keyboard raw (from its set-up to its restore), also
// while a stop has given it back for a while.
volatile std::sig_atomic_t g_raw_wanted = 0;
volatile std::sig_atomic_t g_output_active = 0;  // terminal set up for the run
int g_input_fd = 0;
int g_output_fd = 1;
struct termios g_saved_termios;
struct termios g_raw_termios;
bool g_exit_hook_registered = false;

// Signals that end the run, and the resize.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH};
constexpr std::size_t kSignalCount = sizeof(kHandledSignals) / sizeof(kHandledSignals[0]);
struct sigaction g_previous_actions[kSignalCount];
// The stderr line a second signal writes on its way out, made beforehand:
// the handler may only write it. Its parts: the run's failure, if any, the
// interruption ("interrupted (Interrupt)", after "twinscan: " or after the
// failure and "; "), and a note on what became of the report.
constexpr std::size_t kLineSize = 96;
char g_interrupted[kSignalCount][kLineSize];
std::size_t g_interrupted_lengths[kSignalCount];
constexpr std::size_t kExitTextSize = 1024;
char g_exit_failure[kExitTextSize];
char g_exit_note[kExitTextSize];
// Set to 0 while a text is written, so that a handler never reads half of one.
volatile std::sig_atomic_t g_exit_failure_length = 0;
volatile std::sig_atomic_t g_exit_note_length = 0;
void (*g_abrupt_end_hook)() = nullptr;
// Suspending (Ctrl-Z, SIGTSTP) and going on (SIGCONT).
struct sigaction g_previous_tstp;
struct sigaction g_previous_cont;
struct sigaction g_suspend_action;
bool g_suspend_handled = false;
// A reader that went away must not kill the run before it has put the
// terminal back: while the console is set up a write to a closed pipe is an
// error (EPIPE), not a signal.
struct sigaction g_previous_sigpipe;
bool g_handlers_installed = false;
// Written by the handler, watched by every key wait: a signal that comes
// just before a wait begins still ends it.
int g_wake_pipe[2] = {-1, -1};

// Writes everything, retrying after signals and short writes; gives up on
// a real error (a terminal that hung up).
void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd p = {fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void WriteAll(int fd, std::string_view text) { WriteAll(fd, text.data(), text.size()); }

// Async-signal-safe: only write and tcsetattr.
void RestoreTerminalState(int bottom_row) {
  if (g_output_active != 0) {
    g_output_active = 0;
    const char* end = AnsiRenderer::EndSequence();
    WriteAll(g_output_fd, end, std::strlen(end));
    // The line end that leaves the screen above the shell's next prompt.
    char move[32] = "\x1b[";
    std::size_t at = 2;
    char digits[12];
    int n = 0;
    int row = std::max(bottom_row, 1);
    while (row > 0 && n < 11) {
      digits[n++] = static_cast<char>('0' + row % 10);
      row /= 10;
    }
    while (n > 0) move[at++] = digits[--n];
    const char tail[] = ";1H\r\n";
    for (char c : tail) {
      if (c != '\0') move[at++] = c;
    }
    WriteAll(g_output_fd, move, at);
  }
  if (g_raw_active != 0) {
    // The drain can be cut short by a signal (a resize); try again then.
    while (::tcsetattr(g_input_fd, TCSADRAIN, &g_saved_termios) != 0 && errno == EINTR) {
    }
    g_raw_active = 0;
  }
}

void Wake() {
  if (g_wake_pipe[1] < 0) return;
  const int saved_errno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_wake_pipe[1], &byte, 1);  // full: already awake
  errno = saved_errno;
}

// Empties the wake pipe; true when it held anything.
bool DrainWake() {
  if (g_wake_pipe[0] < 0) return false;
  bool woken = false;
  char bytes[64];
  while (::read(g_wake_pipe[0], bytes, sizeof bytes) > 0) woken = true;
  return woken;
}

void OnSignal(int signal_number) {
  if (signal_number == SIGWINCH) {
    g_resized = 1;
    Wake();
    return;
  }
  if (g_pending_signal != 0) {
    // The run did not get out after the first one: put the terminal back
    // here, say why the run ends, and let the signal do what it does by
    // default.
    const int saved_errno = errno;
    RestoreTerminalState(999);
    if (g_abrupt_end_hook != nullptr) g_abrupt_end_hook();
    const auto failure_length = static_cast<std::size_t>(g_exit_failure_length);
    const auto note_length = static_cast<std::size_t>(g_exit_note_length);
    // The texts as they stood when their lengths were set.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      if (kHandledSignals[i] != signal_number) continue;
      if (failure_length > 0) {
        WriteAll(STDERR_FILENO, g_exit_failure, failure_length);
        WriteAll(STDERR_FILENO, "; ", 2);
      } else {
        WriteAll(STDERR_FILENO, "twinscan: ", 10);
      }
      WriteAll(STDERR_FILENO, g_interrupted[i], g_interrupted_lengths[i]);
      if (note_length > 0) WriteAll(STDERR_FILENO, g_exit_note, note_length);
      WriteAll(STDERR_FILENO, "\n", 1);
    }
    struct sigaction default_action;
    std::memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal_number, &default_action, nullptr);
    ::raise(signal_number);
    errno = saved_errno;
    return;
  }
  g_pending_signal = signal_number;
  Wake();
}

// Async-signal-safe: the keyboard raw again (the shell may have reset it),
// and the whole screen drawn anew at the next presentation.
void TakeTerminalBack() {
  if (g_raw_wanted != 0) {
    while (::tcsetattr(g_input_fd, TCSADRAIN, &g_raw_termios) != 0 && errno == EINTR) {
    }
    g_raw_active = 1;
  }
  g_redraw = 1;
  Wake();
}

// Ctrl-Z or SIGTSTP: the terminal goes back as it was and the process
// stops; when it goes on, the terminal is taken again.
void OnSuspend(int) {
  const int saved_errno = errno;
  RestoreTerminalState(999);
  struct sigaction default_action;
  std::memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(SIGTSTP, &default_action, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(SIGTSTP);  // stopped here until SIGCONT
  ::sigaction(SIGTSTP, &g_suspend_action, nullptr);
  // Going on: after a stop, whether or not SIGCONT's handler ran, or
  // straight away when the stop was discarded (a process group without a
  // shell to resume it). Taking the terminal twice does no harm.
  TakeTerminalBack();
  errno = saved_errno;
}

// SIGCONT, after our own stop or anyone's: the terminal taken again; a
// wait that was running goes on.
void OnContinue(int) {
  const int saved_errno = errno;
  TakeTerminalBack();
  errno = saved_errno;
}

// `text` into `part`, cut short where it does not fit; its length.
template <std::size_t kSize>
std::size_t Prepared(const std::string& text, char (&part)[kSize]) {
  const std::size_t n = std::min(text.size(), kSize);
  std::memcpy(part, text.data(), n);
  return n;
}

// `text` into one of the exit line's parts, its length 0 while it is
// written (the fences keep the copy between the two stores of it).
void PrepareExitText(const std::string& text, char (&part)[kExitTextSize],
                     volatile std::sig_atomic_t& length) {
  length = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const std::size_t n = Prepared(text, part);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  length = static_cast<std::sig_atomic_t>(n);
}

void InstallHandlers() {
  if (g_handlers_installed) return;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    g_interrupted_lengths[i] = Prepared(
        std::string("interrupted (") + strsignal(kHandledSignals[i]) + ")", g_interrupted[i]);
  }
  int ends[2];
  if (g_wake_pipe[0] < 0 && ::pipe(ends) == 0) {
    for (int i = 0; i < 2; ++i) {
      // Never on 0 to 2: with a standard stream closed, the pipe would take
      // its number and the keys would be read from the pipe.
      const int fd = ::fcntl(ends[i], F_DUPFD_CLOEXEC, 3);
      ::close(ends[i]);
      if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      g_wake_pipe[i] = fd;
    }
    if (g_wake_pipe[0] < 0 || g_wake_pipe[1] < 0) {
      for (int& fd : g_wake_pipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
      }
    }
  }
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &g_previous_sigpipe);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked poll must wake
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    ::sigaction(kHandledSignals[i], &action, &g_previous_actions[i]);
  }
  // A stop that the parent told us to ignore (no job control) stays ignored.
  ::sigaction(SIGTSTP, nullptr, &g_previous_tstp);
  g_suspend_handled = g_previous_tstp.sa_handler != SIG_IGN;
  if (g_suspend_handled) {
    std::memset(&g_suspend_action, 0, sizeof g_suspend_action);
    g_suspend_action.sa_handler = OnSuspend;
    sigemptyset(&g_suspend_action.sa_mask);
    ::sigaction(SIGTSTP, &g_suspend_action, nullptr);
    struct sigaction on_continue;
    std::memset(&on_continue, 0, sizeof on_continue);
    on_continue.sa_handler = OnContinue;
    sigemptyset(&on_continue.sa_mask);
    ::sigaction(SIGCONT, &on_continue, &g_previous_cont);
  }
  g_handlers_installed = true;
}

void RestoreSignalHandlers() {
  if (!g_handlers_installed) return;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    ::sigaction(kHandledSignals[i], &g_previous_actions[i], nullptr);
  }
  if (g_suspend_handled) {
    ::sigaction(SIGTSTP, &g_previous_tstp, nullptr);
    ::sigaction(SIGCONT, &g_previous_cont, nullptr);
  }
  ::sigaction(SIGPIPE, &g_previous_sigpipe, nullptr);
  g_handlers_installed = false;
}

void RestoreAtExit() { RestoreTerminalState(999); }

// The controlling terminal, opened for writing the screen, kept clear of 0
// to 2 like the wake pipe; -1 when there is none.
int OpenControllingTerminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return kept;
}

bool TerminalSize(int fd, int& columns, int& rows) {
  struct winsize size;
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

// ---- The platform's parts.

class HostInterrupts : public InterruptSource {
 public:
  int PendingSignal() const override { return g_pending_signal; }
};

class HostClock : public Clock {
 public:
  float SecondsSinceMidnight() override { return PcClockReading(Now()); }
  int MillisecondsToNextReading() override { return MillisecondsToNextPcReading(Now()); }
  void Sleep(int milliseconds) override { ::poll(nullptr, 0, std::max(milliseconds, 0)); }

 private:
  static double Now() {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    ::localtime_r(&now.tv_sec, &local);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
           static_cast<double>(now.tv_nsec) / 1e9;
  }
};

// Keys from a file descriptor: decoded escape sequences from a terminal,
// or one key per byte from anything else.
class FdKeys : public KeySource, private ByteSource {
 public:
  FdKeys(int fd, bool decode) : fd_(fd), decode_(decode) {}

  std::optional<Key> TakeKey(int timeout_ms) override {
    if (buffer_.empty()) {
      if (end_) return std::nullopt;
      if (!Fill(timeout_ms)) return std::nullopt;
    }
    const auto first = static_cast<std::uint8_t>(buffer_.front());
    buffer_.pop_front();
    if (!decode_) return Key{first, 0};
    return DecodeKey(first, *this);
  }

  bool AtEnd() const override { return end_ && buffer_.empty(); }
  // Keys from a terminal come from a person; any other input may be endless.
  int RefusedKeyLimit() const override { return decode_ ? 0 : kRefusedBytesLimit; }

 private:
  int NextByte(int timeout_ms) override {
    if (buffer_.empty()) {
      // A signal during a sequence must not cut it: its tail would leak.
      for (int tries = 0; tries < 3 && buffer_.empty() && !end_; ++tries) {
        if (Fill(timeout_ms)) break;
        if (!interrupted_) break;
      }
      if (buffer_.empty()) return -1;
    }
    const auto b = static_cast<std::uint8_t>(buffer_.front());
    buffer_.pop_front();
    return b;
  }

  // Waits for input and reads what is there; false when nothing came.
  bool Fill(int timeout_ms) {
    interrupted_ = false;
    struct pollfd p[2] = {{fd_, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
    const int ready = ::poll(p, g_wake_pipe[0] < 0 ? 1 : 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) {
        interrupted_ = true;
      } else {
        end_ = true;
      }
      return false;
    }
    if (ready == 0) return false;
    if (p[0].revents == 0) {
      // Only the wake pipe: a signal came, before or during the wait.
      DrainWake();
      interrupted_ = true;
      return false;
    }
    if ((p[0].revents & POLLNVAL) != 0) {
      end_ = true;
      return false;
    }
    char chunk[256];
    const ssize_t n = ::read(fd_, chunk, decode_ ? sizeof chunk : 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      interrupted_ = errno == EINTR;
      return false;
    }
    if (n <= 0) {
      end_ = true;
      return false;
    }
    buffer_.insert(buffer_.end(), chunk, chunk + n);
    return true;
  }

  int fd_;
  bool decode_;
  bool end_ = false;
  bool interrupted_ = false;
  std::deque<char> buffer_;
};

class TerminalDisplay final : public LiveDisplay {
 public:
  TerminalDisplay(int fd, AnsiOptions options) : LiveDisplay(std::move(options)), fd_(fd) {
    MeasureTerminal();
  }

  // The bell as a tone of a pitch and a length, where the terminal can be
  // told them.
  void Tone(int frequency, int milliseconds) {
    if (!closed()) WriteAll(fd_, renderer().ToneSequence(frequency, milliseconds));
  }

 private:
  bool PresentNow() const override { return g_resized != 0 || g_redraw != 0; }

  std::string Prepare() override {
    std::string out;
    if (g_redraw != 0) {
      // Back from a stop: the terminal's settings and every cell afresh.
      g_redraw = 0;
      g_resized = 1;
      out += AnsiRenderer::StartSequence();
      g_output_active = 1;
    }
    if (g_resized != 0) {
      g_resized = 0;
      MeasureTerminal();
    }
    if (g_output_active == 0) {
      out += AnsiRenderer::StartSequence();
      g_output_active = 1;
    }
    return out;
  }

  void Send(std::string_view bytes) override { WriteAll(fd_, bytes); }

  void MeasureTerminal() {
    int columns = 80, rows = 24;
    if (!TerminalSize(fd_, columns, rows)) {
      columns = 80;
      rows = 24;
    }
    Resize(columns, rows);
  }

  int fd_;
};

// The tones sound on the terminal, when there is one.
class HostSpeaker : public Speaker {
 public:
  HostSpeaker(TerminalDisplay* terminal, Clock& clock) : terminal_(terminal), clock_(clock) {}
  void Tone(int frequency, int ticks) override {
    const std::chrono::milliseconds length = ToneLength(ticks);
    if (frequency > 0 && terminal_ != nullptr) {
      terminal_->Tone(frequency, static_cast<int>(length.count()));
    }
    // The tone keeps its length, so tones in a row come one after another.
    WaitOutTone(clock_, std::chrono::steady_clock::now() + length,
                [] { return g_pending_signal != 0; });
  }

 private:
  TerminalDisplay* terminal_;
  Clock& clock_;
};

// The POSIX host's console: a terminal on file descriptors, with signal
// handlers and termios.
class PosixConsole final : public HostConsoleCore {
 public:
  explicit PosixConsole(const HostConsoleOptions& options);
  ~PosixConsole() override {
    if (terminal_fd_ >= 0) ::close(terminal_fd_);
  }

 private:
  void RestoreTerminal(int bottom_row) override {
    g_raw_wanted = 0;
    RestoreTerminalState(bottom_row);
  }
  void RestoreHandlers() override { RestoreSignalHandlers(); }
  void WriteText(const ScreenModel& screen) override {
    WriteAll(STDOUT_FILENO, ScreenTranscript(screen, text_charset_));
  }

  Charset text_charset_;
  int terminal_fd_ = -1;  // the controlling terminal, when opened for the screen
};

PosixConsole::PosixConsole(const HostConsoleOptions& options) {
  g_pending_signal = 0;
  g_resized = 0;
  g_input_fd = STDIN_FILENO;
  g_output_fd = STDOUT_FILENO;

  const char* term = std::getenv("TERM");
  terminal_input_ = ::isatty(g_input_fd) != 0;
  const ScreenRoute route = ChooseScreenRoute(StandardOutputIsTerminal(), terminal_input_, term,
                                              options.output_taken, options.mode_given);
  // -q: the text stays off a standard output that is no terminal.
  transcript_ = route.transcript && !options.quiet;
  text_charset_ = TextCharset(options.charset);
  if (route.live == ScreenRoute::Live::kStandardOutput) terminal_output_ = true;
  // No controlling terminal (cron, a daemon): the screen goes nowhere
  // live, and the transcript, if any, still goes to standard output.
  if (route.live == ScreenRoute::Live::kControllingTerminal &&
      (terminal_fd_ = OpenControllingTerminal()) >= 0) {
    g_output_fd = terminal_fd_;
    terminal_output_ = true;
  }
  if (route.prompt_line != ScreenRoute::Live::kNone) {
    const int fd = route.prompt_line == ScreenRoute::Live::kStandardOutput
                       ? STDOUT_FILENO
                       : (terminal_fd_ = OpenControllingTerminal());
    if (fd >= 0) {
      prompt_line_ = std::make_unique<PromptLineDisplay>(
          TerminalCharset(options.charset, LocaleCodeset()),
          [fd](std::string_view bytes) { WriteAll(fd, bytes); });
    }
  }

  int rows = 0;
  // One flag for both: a terminal that is to have no colours gets the
  // monochrome pairs, and those as bold and reverse video.
  const char* no_color = std::getenv("NO_COLOR");
  const bool color =
      HostColorFlag(no_color, term, terminal_output_,
                    terminal_output_ ? TerminfoColors(term, g_output_fd) : std::nullopt);
  TerminalDisplay* terminal = nullptr;
  if (terminal_output_) {
    int columns = 0, terminal_rows = 0;
    // A screen that ends as text keeps the 24 rows it always had; the live
    // one then takes the terminal's top rows.
    if (!transcript_ && TerminalSize(g_output_fd, columns, terminal_rows)) {
      rows = HostRows(terminal_rows);
    }
    auto display = std::make_unique<TerminalDisplay>(
        g_output_fd, AnsiOptions{TerminalCharset(options.charset, LocaleCodeset()), color,
                                 IsLinuxConsole(term)});
    terminal = display.get();
    terminal_ = std::move(display);
  }
  interrupts_ = std::make_unique<HostInterrupts>();
  clock_ = std::make_unique<HostClock>();
  adapter_ = std::make_unique<HostAdapter>(AdapterInfo{color, rows});
  keys_ = std::make_unique<FdKeys>(g_input_fd, terminal_input_);
  speaker_ = std::make_unique<HostSpeaker>(terminal, *clock_);

  if (!g_exit_hook_registered) {
    std::atexit(RestoreAtExit);
    g_exit_hook_registered = true;
  }
  InstallHandlers();
  DrainWake();  // left over from an earlier console
  if (terminal_input_ && route.take_keyboard && ::tcgetattr(g_input_fd, &g_saved_termios) == 0) {
    struct termios raw = g_saved_termios;
    // Keys one at a time, unechoed, Enter as CR, Ctrl-S/Ctrl-Q as keys;
    // ISIG stays so that Ctrl-C interrupts and Ctrl-Z suspends (the
    // terminal is put back while the run is stopped).
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_raw_termios = raw;
    if (::tcsetattr(g_input_fd, TCSADRAIN, &raw) == 0) {
      g_raw_active = 1;
      g_raw_wanted = 1;
    }
  }
  Assemble();
}

}  // namespace

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

int HostPendingSignal() { return g_pending_signal; }

void SetAbruptEndHook(void (*hook)()) { g_abrupt_end_hook = hook; }

void SetSignalExitLine(const std::string& failure, const std::string& note) {
  PrepareExitText(failure, g_exit_failure, g_exit_failure_length);
  PrepareExitText(note, g_exit_note, g_exit_note_length);
}

int EndSignalHandling() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : kHandledSignals) {
    if (signal_number != SIGWINCH) sigaddset(&held, signal_number);
  }
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
  return g_pending_signal;
}

const char* SignalText(int signal_number) { return ::strsignal(signal_number); }

HostConsole::HostConsole(HostConsoleOptions options)
    : core_(std::make_unique<PosixConsole>(options)) {}
}  // namespace twinscan
