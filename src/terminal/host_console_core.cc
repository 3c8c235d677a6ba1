// The members of HostConsole that are the same on every host; each host's
// file makes its core.
#include "terminal/host_console_core.h"

#include "terminal/host_console.h"

namespace twinscan {

HostConsole::~HostConsole() { core_->Restore(); }

ConsolePlatform& HostConsole::platform() { return core_->platform(); }

bool HostConsole::terminal_output() const { return core_->terminal_output(); }

bool HostConsole::terminal_input() const { return core_->terminal_input(); }

void HostConsole::Restore() { core_->Restore(); }

void HostConsole::Finish(const ScreenModel& screen) { core_->Finish(screen); }

}  // namespace twinscan
