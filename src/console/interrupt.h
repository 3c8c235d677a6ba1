// Interrupted: how a signal (Ctrl-C, SIGTERM, SIGHUP) ends a run. The signal
// handler only records the signal; the console notices it at its next
// operation (every wait wakes for it) and throws this, so the run leaves
// through its one shutdown and exits with 128 + the signal number.
#ifndef TWINSCAN_CONSOLE_INTERRUPT_H_
#define TWINSCAN_CONSOLE_INTERRUPT_H_

#include <exception>

namespace twinscan {

class Interrupted : public std::exception {
 public:
  explicit Interrupted(int signal_number) : signal_number_(signal_number) {}
  int signal_number() const { return signal_number_; }
  const char* what() const noexcept override { return "interrupted by a signal"; }

 private:
  int signal_number_;
};

// The host's name for a signal, for the stderr line ("Interrupt").
const char* SignalText(int signal_number);

// Where the console learns of a signal that asks the run to end.
class InterruptSource {
 public:
  virtual ~InterruptSource() = default;
  // The number of the signal received, or 0 while none has come.
  virtual int PendingSignal() const = 0;
};

}  // namespace twinscan

#endif  // TWINSCAN_CONSOLE_INTERRUPT_H_
