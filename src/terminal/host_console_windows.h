// The Windows console's part of HostConsole that can be tested alone: one
// key event of the console as the PC keyboard gave it.
#ifndef TWINSCAN_TERMINAL_HOST_CONSOLE_WINDOWS_H_
#define TWINSCAN_TERMINAL_HOST_CONSOLE_WINDOWS_H_

#include <optional>

#include "console/platform.h"

namespace twinscan {

// The key of a console key press: its character (0 for keys
// without one), virtual-key code and control-key state, as ReadConsoleInput
// gives them. The keys come out as the terminal's decoder gives them: Esc,
// Enter, Tab and Backspace with their scan codes, Alt with a letter or digit
// as character 0 and the Alt scan code, the cursor, editing and function
// keys as extended keys, a character beyond ASCII as its CP437 byte (0 when
// CP437 lacks it). Nothing for a press of Shift, Ctrl, Alt or a lock key
// alone. The caller joins the two halves of a surrogate pair.
std::optional<Key> WindowsConsoleKey(char32_t character, unsigned short virtual_key,
                                     unsigned long control_state);

}  // namespace twinscan

#endif  // TWINSCAN_TERMINAL_HOST_CONSOLE_WINDOWS_H_
