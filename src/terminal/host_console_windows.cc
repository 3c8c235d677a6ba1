// HostConsole on Windows: the console API behind the same platform.
//
// Output: the terminal back end when standard output is a console that
// takes ANSI sequences (virtual-terminal processing, Windows 10 and later)
// and TERM is not "dumb"; the text goes out as UTF-16 through WriteConsoleW,
// so the console's code page does not matter. Else the headless back end,
// as on POSIX: the final screen as UTF-8 text at the end. Input: key events
// from ReadConsoleInput when standard input is a console (line input and
// echo off, Ctrl-C left to the control handler), else one key per byte.
//
// Ctrl-C, Ctrl-Break and closing the console (or logging off, shutting
// down) reach a control handler on a thread of the system's, which records
// them as SIGINT, SIGBREAK and SIGTERM and wakes every wait; the run leaves
// through its shutdown. A second one before the console is put back puts it
// back there and ends the process. The console's modes are put back on
// every way out.
#include "terminal/host_console_windows.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "terminal/ansi_renderer.h"
#include "terminal/charset.h"
#include "terminal/host_console.h"
#include "terminal/host_console_core.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal_choices.h"
#include "terminal/transcript.h"
#include "text/cp437.h"

namespace twinscan {

namespace {

// ---- Process-wide state the control handler and the exit hook can reach.

std::atomic<int> g_pending_signal{0};
// After the run's last line: a signal is held off until the process ends.
std::atomic<bool> g_signals_ended{false};
// What a second signal does and writes on its way out (the control
// handler runs in a thread of its own, so these are guarded, not prepared).
std::mutex g_exit_mutex;
std::string g_exit_failure;
std::string g_exit_note;
void (*g_abrupt_end_hook)() = nullptr;
std::atomic<bool> g_resized{false};
// Set when a signal comes, and left set: every later wait ends at once.
HANDLE g_wake = nullptr;
HANDLE g_input = INVALID_HANDLE_VALUE;
// The console the live screen is drawn on: standard output's, or the
// process's own console (CONOUT$) when standard output goes elsewhere.
HANDLE g_output = INVALID_HANDLE_VALUE;
DWORD g_saved_input_mode = 0;
DWORD g_saved_output_mode = 0;
std::atomic<bool> g_input_mode_set{false};
std::atomic<bool> g_output_mode_set{false};
std::atomic<bool> g_output_active{false};  // the console set up for the run
bool g_exit_hook_registered = false;
bool g_handler_installed = false;

// What a console takes in one WriteConsoleW, in UTF-16 units.
constexpr std::size_t kConsoleChunk = 8192;

// The code page the bytes of a charset are in, for a console that takes
// UTF-16: the CP437 bytes as they are, else UTF-8 (ASCII is both).
UINT CodePageOf(const std::optional<CharsetName>& charset) {
  return charset == CharsetName::kCp437 ? 437 : CP_UTF8;
}

std::wstring Utf16(std::string_view text, UINT code_page) {
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  if (size > 0) {
    ::MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          size);
  }
  return wide;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         ::GetConsoleMode(handle, &mode) != 0;
}

// Writes all of a text: to a console as UTF-16 (read from `code_page`),
// whatever the console's own code page; to a file or pipe as the bytes.
// Gives up on a real error.
void WriteAll(HANDLE handle, std::string_view text, UINT code_page = CP_UTF8) {
  if (IsConsole(handle)) {
    const std::wstring wide = Utf16(text, code_page);
    std::size_t done = 0;
    while (done < wide.size()) {
      std::size_t chunk = std::min(kConsoleChunk, wide.size() - done);
      // Never between the halves of a surrogate pair.
      if (done + chunk < wide.size() && wide[done + chunk - 1] >= 0xD800 &&
          wide[done + chunk - 1] <= 0xDBFF) {
        --chunk;
      }
      DWORD written = 0;
      if (::WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(chunk), &written,
                          nullptr) == 0 ||
          written == 0) {
        return;
      }
      done += written;
    }
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (::WriteFile(handle, text.data(),
                    static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20)), &written,
                    nullptr) == 0 ||
        written == 0) {
      return;
    }
    text.remove_prefix(written);
  }
}

// Safe from the control handler's thread: each part is done once.
void RestoreConsoleState(int bottom_row) {
  if (g_output_active.exchange(false)) {
    // The line end that leaves the screen above the shell's next prompt.
    const std::string end = std::string(AnsiRenderer::EndSequence()) + "\x1b[" +
                            std::to_string(std::max(bottom_row, 1)) + ";1H\r\n";
    WriteAll(g_output, end);
  }
  if (g_output_mode_set.exchange(false)) ::SetConsoleMode(g_output, g_saved_output_mode);
  if (g_input_mode_set.exchange(false)) ::SetConsoleMode(g_input, g_saved_input_mode);
}

BOOL WINAPI OnControl(DWORD event) {
  int signal_number = 0;
  switch (event) {
    case CTRL_C_EVENT: signal_number = SIGINT; break;
    case CTRL_BREAK_EVENT: signal_number = SIGBREAK; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: signal_number = SIGTERM; break;
    default: return FALSE;
  }
  if (g_signals_ended.load()) {
    if (signal_number == SIGTERM) ::Sleep(INFINITE);
    return TRUE;
  }
  int none = 0;
  if (!g_pending_signal.compare_exchange_strong(none, signal_number)) {
    // The run did not get out after the first one: put the console back
    // here, remove what it was writing, say why the run ends, and end the
    // process as the signal asks.
    RestoreConsoleState(999);
    if (g_abrupt_end_hook != nullptr) g_abrupt_end_hook();
    const std::string interrupted = std::string("interrupted (") + SignalText(signal_number) + ")";
    std::string line;
    {
      const std::lock_guard<std::mutex> lock(g_exit_mutex);
      line = (g_exit_failure.empty() ? "twinscan: " + interrupted
                                     : g_exit_failure + "; " + interrupted) +
             g_exit_note + "\n";
    }
    WriteAll(::GetStdHandle(STD_ERROR_HANDLE), line);
    ::ExitProcess(static_cast<UINT>(128 + signal_number));
  }
  if (g_wake != nullptr) ::SetEvent(g_wake);
  if (signal_number == SIGTERM) {
    // Windows ends the process as soon as this returns; the run ends it
    // itself, through its shutdown, when main returns.
    ::Sleep(INFINITE);
  }
  return TRUE;
}

void RestoreAtExit() { RestoreConsoleState(999); }

bool ConsoleSize(HANDLE handle, int& columns, int& rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (::GetConsoleScreenBufferInfo(handle, &info) == 0) return false;
  columns = info.srWindow.Right - info.srWindow.Left + 1;
  rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return columns > 0 && rows > 0;
}

// Waits for `handle` or a signal, at most `timeout_ms` (-1: no limit);
// true when `handle` is ready.
bool WaitFor(HANDLE handle, int timeout_ms) {
  const HANDLE handles[2] = {handle, g_wake};
  const DWORD ready = ::WaitForMultipleObjects(
      2, handles, FALSE, timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
  return ready == WAIT_OBJECT_0;
}

// ---- The platform's parts.

class HostInterrupts : public InterruptSource {
 public:
  int PendingSignal() const override { return g_pending_signal.load(); }
};

class HostClock : public Clock {
 public:
  float SecondsSinceMidnight() override { return PcClockReading(Now()); }
  int MillisecondsToNextReading() override { return MillisecondsToNextPcReading(Now()); }
  void Sleep(int milliseconds) override {
    ::WaitForSingleObject(g_wake, static_cast<DWORD>(std::max(milliseconds, 0)));
  }

 private:
  static double Now() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    return now.wHour * 3600.0 + now.wMinute * 60.0 + now.wSecond + now.wMilliseconds / 1000.0;
  }
};

// Keys from the console's input events.
class ConsoleKeys : public KeySource {
 public:
  explicit ConsoleKeys(HANDLE input) : input_(input) {}

  std::optional<Key> TakeKey(int timeout_ms) override {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    while (queue_.empty() && !end_) {
      int left = -1;
      if (timeout_ms >= 0) {
        left = static_cast<int>(
            std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          deadline - std::chrono::steady_clock::now())
                                          .count()));
      }
      if (!WaitFor(input_, left)) return std::nullopt;  // no key in time, or a signal
      INPUT_RECORD records[64];
      DWORD count = 0;
      if (::ReadConsoleInputW(input_, records, 64, &count) == 0) {
        end_ = true;
        break;
      }
      bool resized = false;
      for (DWORD i = 0; i < count; ++i) resized |= Take(records[i]);
      if (queue_.empty() && (resized || left == 0)) return std::nullopt;
    }
    if (queue_.empty()) return std::nullopt;
    const Key key = queue_.front();
    queue_.pop_front();
    return key;
  }

  bool AtEnd() const override { return end_ && queue_.empty(); }

 private:
  // Queues the keys of one input event; true for a change of size.
  bool Take(const INPUT_RECORD& record) {
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      g_resized = true;
      return true;
    }
    if (record.EventType != KEY_EVENT || record.Event.KeyEvent.bKeyDown == 0) return false;
    const KEY_EVENT_RECORD& event = record.Event.KeyEvent;
    const wchar_t unit = event.uChar.UnicodeChar;
    auto character = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_surrogate_ = unit;
      return false;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (high_surrogate_ == 0) return false;
      character = 0x10000 + ((static_cast<char32_t>(high_surrogate_) - 0xD800) << 10) +
                  (static_cast<char32_t>(unit) - 0xDC00);
    }
    high_surrogate_ = 0;
    const std::optional<Key> key =
        WindowsConsoleKey(character, event.wVirtualKeyCode, event.dwControlKeyState);
    if (!key) return false;
    for (WORD n = 0; n < std::max<WORD>(event.wRepeatCount, 1); ++n) queue_.push_back(*key);
    return false;
  }

  HANDLE input_;
  bool end_ = false;
  wchar_t high_surrogate_ = 0;
  std::deque<Key> queue_;
};

// Keys from a pipe, a file or a device: one byte each. A pipe cannot be
// waited on with a time limit, so a reader thread makes each one-byte read,
// asked for one read at a time, and the wait sleeps on its answer. The
// thread ends with the console: a thread still inside a read or a wait when
// the process ends can make wine report a client error on stderr.
class StreamKeys : public KeySource {
 public:
  explicit StreamKeys(HANDLE input) : state_(std::make_shared<State>()) {
    state_->input = input;
    if (::GetFileType(input) != FILE_TYPE_PIPE) return;
    state_->asked = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    state_->answered = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (state_->asked == nullptr || state_->answered == nullptr) return;
    // The thread holds the state too: should it fail to end, it may still
    // be in a read when the console is gone.
    auto* held = new std::shared_ptr<State>(state_);
    thread_ = ::CreateThread(nullptr, 0, Reader, held, 0, nullptr);
    if (thread_ == nullptr) {
      delete held;
      return;
    }
    threaded_ = true;
  }

  ~StreamKeys() override {
    if (thread_ == nullptr) return;
    state_->quit = true;
    ::SetEvent(state_->asked);
    // A read that waits for input is cut short; tried a few times, since
    // the thread may not be in it yet.
    for (int tries = 0; tries < 10; ++tries) {
      ::CancelSynchronousIo(thread_);
      if (::WaitForSingleObject(thread_, 20) == WAIT_OBJECT_0) break;
    }
    ::CloseHandle(thread_);
  }
  StreamKeys(const StreamKeys&) = delete;
  StreamKeys& operator=(const StreamKeys&) = delete;

  std::optional<Key> TakeKey(int timeout_ms) override {
    if (end_) return std::nullopt;
    int byte = -1;
    if (!threaded_) {
      byte = ReadByte(state_->input);
    } else {
      if (!asked_) {
        ::SetEvent(state_->asked);
        asked_ = true;
      }
      if (!WaitFor(state_->answered, timeout_ms)) return std::nullopt;
      asked_ = false;
      byte = state_->byte;
    }
    if (byte < 0) {
      end_ = true;
      return std::nullopt;
    }
    return Key{static_cast<std::uint8_t>(byte), 0};
  }

  bool AtEnd() const override { return end_; }
  // Any such input may be endless (`type big.bin | twinscan`), as on POSIX.
  int RefusedKeyLimit() const override { return kRefusedBytesLimit; }

 private:
  // Shared with the reader thread; whichever lets go of it last closes
  // the events.
  struct State {
    State() = default;
    ~State() {
      for (HANDLE event : {asked, answered}) {
        if (event != nullptr) ::CloseHandle(event);
      }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE asked = nullptr;
    HANDLE answered = nullptr;
    std::atomic<bool> quit{false};
    int byte = -1;  // the last answer: a byte, or -1 for the end of the input
  };

  static DWORD WINAPI Reader(void* held) {
    const std::unique_ptr<std::shared_ptr<State>> owner(static_cast<std::shared_ptr<State>*>(held));
    State& state = **owner;
    for (;;) {
      ::WaitForSingleObject(state.asked, INFINITE);
      if (state.quit) return 0;
      state.byte = ReadByte(state.input);
      ::SetEvent(state.answered);
    }
  }

  static int ReadByte(HANDLE input) {
    unsigned char byte = 0;
    DWORD got = 0;
    if (::ReadFile(input, &byte, 1, &got, nullptr) == 0 || got == 0) return -1;
    return byte;
  }

  std::shared_ptr<State> state_;
  HANDLE thread_ = nullptr;
  bool threaded_ = false;
  bool asked_ = false;  // a read is out and its answer not yet taken
  bool end_ = false;
};

class TerminalDisplay final : public LiveDisplay {
 public:
  TerminalDisplay(HANDLE output, AnsiOptions options, UINT code_page)
      : LiveDisplay(std::move(options)), output_(output), code_page_(code_page) {
    MeasureConsole();
  }

 private:
  bool PresentNow() const override { return g_resized; }

  std::string Prepare() override {
    // The console tells its size only when asked; asking is cheap.
    g_resized = false;
    MeasureConsole();
    return g_output_active.exchange(true) ? "" : AnsiRenderer::StartSequence();
  }

  void Send(std::string_view bytes) override { WriteAll(output_, bytes, code_page_); }

  void MeasureConsole() {
    int columns = 80, rows = 24;
    if (!ConsoleSize(output_, columns, rows)) {
      columns = 80;
      rows = 24;
    }
    if (columns == columns_ && rows == this->rows()) return;
    columns_ = columns;
    Resize(columns, rows);
  }

  HANDLE output_;
  UINT code_page_;
  int columns_ = 0;
};

// The PC speaker's tones through Beep, on the console back end only (the
// headless one sounds nothing, as on POSIX); silent or not, a tone keeps
// its length, so tones in a row come one after another.
class HostSpeaker : public Speaker {
 public:
  HostSpeaker(bool audible, Clock& clock) : audible_(audible), clock_(clock) {}
  void Tone(int frequency, int ticks) override {
    const std::chrono::milliseconds length = ToneLength(ticks);
    const auto end = std::chrono::steady_clock::now() + length;
    // Beep takes 37 to 32767 Hz.
    if (audible_ && frequency >= 37 && frequency <= 32767 && length.count() > 0) {
      ::Beep(static_cast<DWORD>(frequency), static_cast<DWORD>(length.count()));
    }
    WaitOutTone(clock_, end, [] { return g_pending_signal.load() != 0; });
  }

 private:
  bool audible_;
  Clock& clock_;
};

bool HasAlt(unsigned long state) { return (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0; }
bool HasCtrl(unsigned long state) {
  return (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
}

}  // namespace

std::optional<Key> WindowsConsoleKey(char32_t character, unsigned short virtual_key,
                                     unsigned long control_state) {
  if (character != 0) {
    // Alt with a key of ASCII is the PC's Alt key; Ctrl with Alt is AltGr,
    // which types characters.
    if (character < 0x80 && HasAlt(control_state) && !HasCtrl(control_state)) {
      return Key{0, AltKeyScan(static_cast<std::uint8_t>(character))};
    }
    switch (character) {
      case 27: return Key{27, scan::kEsc};
      case 127:
      case 8: return Key{8, scan::kBackspace};
      case 13: return Key{13, scan::kEnter};
      case 9: return Key{9, scan::kTab};
      default: break;
    }
    if (character < 0x80) return Key{static_cast<std::uint8_t>(character), 0};
    const std::optional<std::uint8_t> byte = Cp437FromCodePoint(character);
    if (byte && *byte >= 0x80) return Key{*byte, 0};
    return Key{0, 0};
  }
  switch (virtual_key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL: return std::nullopt;
    // Keys some consoles send without their character (wine's Esc).
    case VK_ESCAPE: return Key{27, scan::kEsc};
    case VK_RETURN: return Key{13, scan::kEnter};
    case VK_BACK: return Key{8, scan::kBackspace};
    case VK_TAB: return Key{9, scan::kTab};
    case VK_UP: return Key{0, scan::kUp};
    case VK_DOWN: return Key{0, scan::kDown};
    case VK_LEFT: return Key{0, scan::kLeft};
    case VK_RIGHT: return Key{0, scan::kRight};
    case VK_HOME: return Key{0, scan::kHome};
    case VK_END: return Key{0, scan::kEnd};
    case VK_PRIOR: return Key{0, scan::kPgUp};
    case VK_NEXT: return Key{0, scan::kPgDn};
    case VK_INSERT: return Key{0, scan::kInsert};
    case VK_DELETE: return Key{0, scan::kDelete};
    case VK_CLEAR: return Key{0, scan::kCenter};
    case VK_F11: return Key{0, scan::kF11};
    case VK_F12: return Key{0, scan::kF12};
    default: break;
  }
  if (virtual_key >= VK_F1 && virtual_key <= VK_F10) {
    return Key{0, static_cast<std::uint8_t>(scan::kF1 + (virtual_key - VK_F1))};
  }
  return Key{0, 0};
}

bool StandardOutputIsTerminal() { return IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE)); }

int HostPendingSignal() { return g_pending_signal.load(); }

void SetAbruptEndHook(void (*hook)()) { g_abrupt_end_hook = hook; }

void SetSignalExitLine(const std::string& failure, const std::string& note) {
  const std::lock_guard<std::mutex> lock(g_exit_mutex);
  g_exit_failure = failure;
  g_exit_note = note;
}

int EndSignalHandling() {
  g_signals_ended.store(true);
  return g_pending_signal.load();
}

const char* SignalText(int signal_number) {
  switch (signal_number) {
    case SIGINT: return "Ctrl-C";
    case SIGBREAK: return "Ctrl-Break";
    case SIGTERM: return "the console was closed";
    default: return "a signal";
  }
}

namespace {

// The Windows host's console: the console API on the standard handles (or
// CONOUT$), with a control handler.
class WindowsConsole final : public HostConsoleCore {
 public:
  explicit WindowsConsole(const HostConsoleOptions& options);
  ~WindowsConsole() override {
    if (console_output_ != INVALID_HANDLE_VALUE) ::CloseHandle(console_output_);
  }

 private:
  void RestoreTerminal(int bottom_row) override { RestoreConsoleState(bottom_row); }
  void RestoreHandlers() override {
    if (g_handler_installed) {
      ::SetConsoleCtrlHandler(OnControl, FALSE);
      g_handler_installed = false;
    }
  }
  void WriteText(const ScreenModel& screen) override {
    WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), ScreenTranscript(screen, charset_), code_page_);
  }

  HANDLE console_output_ = INVALID_HANDLE_VALUE;  // CONOUT$, when opened for the screen
  // TWINSCAN_CHARSET's choice for the console and the text; UTF-8 without.
  Charset charset_;
  UINT code_page_ = CP_UTF8;
};

WindowsConsole::WindowsConsole(const HostConsoleOptions& options) {
  g_pending_signal = 0;
  g_resized = false;
  if (g_wake == nullptr) g_wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::ResetEvent(g_wake);  // left over from an earlier console
  g_input = ::GetStdHandle(STD_INPUT_HANDLE);
  g_output = ::GetStdHandle(STD_OUTPUT_HANDLE);

  const char* term = std::getenv("TERM");
  terminal_input_ = IsConsole(g_input);
  const ScreenRoute route = ChooseConsoleRoute(IsConsole(g_output), terminal_input_, term,
                                               options.output_taken, options.mode_given);
  // -q: the text stays off a standard output that is no terminal.
  transcript_ = route.transcript && !options.quiet;
  HANDLE screen = INVALID_HANDLE_VALUE;
  if (route.live == ScreenRoute::Live::kStandardOutput) screen = g_output;
  // No console (a service, a detached process): the screen goes nowhere
  // live, and the transcript, if any, still goes to standard output.
  if (route.live == ScreenRoute::Live::kControllingTerminal ||
      route.prompt_line == ScreenRoute::Live::kControllingTerminal) {
    console_output_ =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
  }
  if (route.live == ScreenRoute::Live::kControllingTerminal) screen = console_output_;
  if (screen != INVALID_HANDLE_VALUE && ::GetConsoleMode(screen, &g_saved_output_mode) != 0 &&
      ::SetConsoleMode(screen, g_saved_output_mode | ENABLE_PROCESSED_OUTPUT |
                                   ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    g_output = screen;
    g_output_mode_set = true;
    terminal_output_ = true;
  }

  // The console takes every glyph (it is UTF-16), so without a setting the
  // screen goes in UTF-8, on the console and as text alike.
  charset_ = options.charset ? Charset::Named(*options.charset) : Charset();
  code_page_ = CodePageOf(options.charset);
  if (route.prompt_line != ScreenRoute::Live::kNone) {
    HANDLE line = route.prompt_line == ScreenRoute::Live::kStandardOutput
                      ? ::GetStdHandle(STD_OUTPUT_HANDLE)
                      : console_output_;
    if (line != INVALID_HANDLE_VALUE) {
      prompt_line_ = std::make_unique<PromptLineDisplay>(
          charset_, [line, code_page = code_page_](std::string_view bytes) {
            WriteAll(line, bytes, code_page);
          });
    }
  }
  int rows = 0;
  // One flag for both: a console that is to have no colours gets the
  // monochrome pairs, and those as bold and reverse video.
  const bool color = HostColorFlag(std::getenv("NO_COLOR"), term, terminal_output_);
  if (terminal_output_) {
    int columns = 0, console_rows = 0;
    // A screen that ends as text keeps the 24 rows it always had; the live
    // one then takes the console's top rows.
    if (!transcript_ && ConsoleSize(g_output, columns, console_rows)) {
      rows = HostRows(console_rows);
    }
    terminal_ = std::make_unique<TerminalDisplay>(g_output, AnsiOptions{charset_, color, false},
                                                  code_page_);
  }
  interrupts_ = std::make_unique<HostInterrupts>();
  clock_ = std::make_unique<HostClock>();
  adapter_ = std::make_unique<HostAdapter>(AdapterInfo{color, rows});
  if (terminal_input_) {
    keys_ = std::make_unique<ConsoleKeys>(g_input);
  } else {
    keys_ = std::make_unique<StreamKeys>(g_input);
  }
  speaker_ = std::make_unique<HostSpeaker>(terminal_output_, *clock_);

  if (!g_exit_hook_registered) {
    std::atexit(RestoreAtExit);
    g_exit_hook_registered = true;
  }
  if (!g_handler_installed) g_handler_installed = ::SetConsoleCtrlHandler(OnControl, TRUE) != 0;
  if (terminal_input_ && route.take_keyboard &&
      ::GetConsoleMode(g_input, &g_saved_input_mode) != 0) {
    // Keys one at a time, unechoed; Ctrl-C stays the control handler's.
    const DWORD raw =
        (g_saved_input_mode | ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT) &
        ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
    if (::SetConsoleMode(g_input, raw) != 0) g_input_mode_set = true;
  }
  Assemble();
}

}  // namespace

HostConsole::HostConsole(HostConsoleOptions options)
    : core_(std::make_unique<WindowsConsole>(options)) {}

}  // namespace twinscan
