// The drives that a DOSBox configuration file mounts: the `mount` lines of
// its [autoexec] section, read so that a sysop who runs the BBS under
// DOSBox need not copy them into TWINSCAN_DRIVE_x settings by hand.
//
// What is taken, line by line (lines end at LF; a CR before it, and a UTF-8
// byte order mark at the start of the file, are dropped):
// - Only lines of [autoexec] sections count. A section header is a line
//   that starts with "[" and has a "]"; names are case-blind and blanks
//   round them are dropped. A file with two [autoexec] sections has the
//   lines of both, in order.
// - Blank lines and lines whose first character is "#" are skipped; a
//   leading "@" (DOS's echo-off prefix) is dropped.
// - Words are split at blanks (spaces and tabs); a double quote starts and
//   ends a stretch in which blanks belong to the word, and the quotes
//   themselves are left out. A backslash is a path character, never an
//   escape.
// - The command is the first word, case-blind; "MOUNT", "mount.com" and
//   "Z:\MOUNT.COM" are all mount. Lines of any other command (c:, cd,
//   set, path, the BBS itself) are ignored, and so is the flow between
//   them: every mount line counts, whatever exit, goto or if stands before
//   it.
//
// `mount LETTER PATH [options]`, options before, between or after the
// other words:
// - LETTER: one letter with or without a colon (c, C, c:).
// - PATH: one word, quoted when it holds blanks. A leading "~" alone or
//   before a separator is the home directory; "~name" is not expanded (the
//   line is left out, with a warning). A relative path is taken from the
//   configuration file's directory: DOSBox takes it from the directory it
//   was started in, which the program cannot know, and a sysop keeps the
//   file beside the drives it mounts. Separators stay as written.
// - Options, case-blind, are ignored: -t TYPE, -label NAME, -freesize N,
//   -size SPEC, -usecd N, -z LETTER take the next word; any other word that
//   starts with "-" (-ioctl, -noioctl, -aspi, -nocachedir, -ro, ...) takes
//   none. A quoted word is never an option.
// - Of the types, -t overlay is not a drive of its own: the line is left
//   out with a warning. Every other type mounts its directory as it is.
// - `mount -u LETTER` ends the mount of that letter; one of a letter that
//   is not mounted does nothing. `mount`, `mount LETTER` and `mount -cd`
//   list what is mounted in DOSBox and mount nothing; so does
//   `mount -z LETTER`, which moves DOSBox's own drive.
// - A second mount of a mounted letter is left out with a warning: DOSBox
//   refuses it and keeps the first until a `mount -u`.
// `imgmount LETTER IMAGE...`: an image file is not a directory this program
// can read; each such line is a warning naming the letter and the images,
// and its letter counts as mounted (DOSBox refuses a mount of it) until an
// `imgmount -u` or `mount -u` of it.
//
// Every mount or imgmount line that cannot be taken as written (no letter,
// no directory, more than one, an unclosed quote) is a warning, never an
// error: the other lines still count.
#ifndef TWINSCAN_DOS_DOSBOX_CONFIG_H_
#define TWINSCAN_DOS_DOSBOX_CONFIG_H_

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostfs/host_fs.h"
#include "hostfs/host_path.h"

namespace twinscan {

struct DosboxConfigOptions {
  // What a leading "~" stands for (the caller's HOME); nullopt or "" when
  // there is none: a path with "~" is then left out with a warning.
  std::optional<std::string> home;
  // How the host spells paths: which are absolute, which characters
  // separate their parts.
  HostPathStyle style = HostPathStyle::kPosix;
};

// A drive the file mounts.
struct DosboxMount {
  // The host directory: "~" expanded, a relative path put after the
  // configuration file's directory as the caller named the file (so still
  // relative when that was a bare name: from the same directory as it).
  std::string host_path;
  // The path as the line has it, quotes left out.
  std::string written;
  int line = 0;  // 1 for the file's first line
};

enum class DosboxWarningKind {
  kImageMount,      // imgmount: images are not supported
  kOverlay,         // mount -t overlay: not a drive of its own
  kAlreadyMounted,  // the letter is mounted already; DOSBox keeps that mount
  kNotALetter,      // no drive letter, or a word that is none (cc, 1, c:\)
  kNoPath,          // a letter and options but no directory, or ""
  kExtraWords,      // more than one directory: an unquoted path with blanks?
  kUnclosedQuote,   // a double quote without its partner
  kNoHome,          // "~" with no home directory to put for it
  kOtherUsersHome,  // "~name": another user's home is not looked up
};

struct DosboxWarning {
  int line = 0;
  DosboxWarningKind kind = DosboxWarningKind::kNotALetter;
  // The drive the line names ('A' .. 'Z'), or 0 when it names none.
  char letter = 0;
  // kImageMount: the images as the line has them, one blank between two;
  // otherwise the directory, when the line names one.
  std::string path;
  // For a person, as in "dosbox.conf line 12: TEXT": printable ASCII
  // (bytes from the file as PrintableText shows them), one line.
  std::string text;
};

struct DosboxConfig {
  // Index 0 is A:.
  std::array<std::optional<DosboxMount>, 26> drives;
  std::vector<DosboxWarning> warnings;
  // The line of the first [autoexec] header; 0 when the file has none.
  int autoexec_line = 0;
  // The mount lines in [autoexec] sections, taken or not.
  int mount_lines = 0;

  // 1 = A; REQUIRES: 1 <= drive <= 26.
  const std::optional<DosboxMount>& Drive(int drive) const {
    return drives[static_cast<std::size_t>(drive - 1)];
  }
  bool MountsAny() const;
  // Why no drive is mapped ("has no [autoexec] section", "has no mount line
  // in its [autoexec] section (line 40)", "mounts no drive: ..."), for
  // "CONF TEXT"; "" when one is.
  std::string NothingMountedText() const;
};

// The drives that `text`, the contents of the configuration file
// `config_path` (as the caller named it), mounts.
DosboxConfig ParseDosboxConfig(std::string_view text, const std::string& config_path,
                               const DosboxConfigOptions& options);

// A configuration file is a few dozen kilobytes; one larger than this is
// not one.
inline constexpr std::size_t kDosboxConfigMaxBytes = std::size_t{1024} * 1024;

// Why a configuration file could not be read.
struct DosboxReadError {
  // The host's reason (an errno or a marked Windows code, see
  // host_error.h), or 0 when the file is not one to read (too large, a
  // FIFO, a device).
  int host_errno = 0;
  // HostErrorText of it ("No such file or directory", "Is a directory"), or
  // what is wrong ("is not a regular file (a FIFO)", "is larger than
  // 1048576 bytes"); printable, for "CONF: TEXT".
  std::string text;
};

// Reads the file `path` through `fs` (without waiting on a FIFO or a
// device) and parses it; nullopt, with `error` set, when it cannot be read.
std::optional<DosboxConfig> ReadDosboxConfig(HostFs& fs, const std::string& path,
                                             const DosboxConfigOptions& options,
                                             DosboxReadError& error);

}  // namespace twinscan

#endif  // TWINSCAN_DOS_DOSBOX_CONFIG_H_
