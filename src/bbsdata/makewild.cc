#include "bbsdata/makewild.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/dos_text.h"
#include "bbsdata/fields.h"
#include "run/run_errors.h"

namespace twinscan {
namespace {

constexpr char kMakewildName[] = "MAKEWILD.DAT";
constexpr char kNotFoundText[] = "Unable to locate MAKEWILD.DAT in the DOS path.";
constexpr char kUnsupportedText[] = "Unsupported MAKEWILD version: ";
constexpr char kNoMaxAreaText[] = "Unable to determine maximum file areas number.";

constexpr std::size_t kSetupLength = 1280;
// The length of the texts the services fill: 67 blanks.
constexpr std::size_t kServiceTextLength = 67;

struct Layout {
  std::size_t bbs_name;
  std::size_t all_files_dir;
  std::size_t max_file_area;
  std::int32_t area_limit;
};
constexpr Layout kVersion3 = {64, 95, 801, 1000};
constexpr Layout kVersion4 = {99, 130, 1105, 32760};

constexpr std::size_t kVersionMaximum = 5;
constexpr std::size_t kBbsNameMaximum = 30;
constexpr std::size_t kAllFilesDirMaximum = 65;

// The directory of MAKEWILD.DAT as the open wants it: upper case, with a
// drive and a trailing backslash.
std::string DirectoryText(std::string found, std::int16_t drive) {
  found = AsciiUpper(std::move(found));
  if (found.size() < 3 || found[1] != ':' || found[2] != '\\') {
    // Only the low byte of the drive number is the service's answer.
    const char letter = static_cast<char>(64 + (drive & 0xFF));
    found = std::string{letter, ':', '\\'} + found;
  }
  if (found.back() != '\\') found.push_back('\\');
  return found;
}

// The search starts on the current drive: when the host root stands in for
// it, the message says so.
std::string WithStandIn(const DosServices& dos, std::string detail) {
  const std::string stand_in = dos.drives().RootStandInText();
  if (!stand_in.empty()) detail += "; " + stand_in;
  return detail;
}

}  // namespace

void ReadMakewildSetup(RunState& state, DosServices& dos) {
  // Shown by the error trap for any failure while the file is being located.
  state.ErrorText = kNotFoundText;

  std::int16_t drive = directory_op::kDefaultDrive;
  std::string current(kServiceTextLength, ' ');
  // The status is not tested: the text decides.
  dos.DirectoryOp(directory_op::kCurrentDirectory, drive, current);

  std::string found;
  if (dos.CountMatching(kMakewildName) > 0) {
    found = BeforeNul(current);
  } else {
    // A current directory the host refuses to read, or whose path is too
    // long for it, may well hold the file: the line says so.
    const std::string refusal = dos.LastSearchRefusal();
    const std::string blanks(kServiceTextLength, ' ');
    std::string on_path = blanks;
    dos.FindOnPath(kMakewildName, kPlainFiles, on_path);  // status not tested: the text decides
    if (on_path == blanks) {
      const std::string path_part =
          " a PATH directory that lies on a DOS drive (see TWINSCAN_DRIVE_A to _Z)";
      FatalError(
          state, kNotFoundText,
          WithStandIn(dos, refusal.empty()
                               ? "MAKEWILD.DAT is neither in the current directory (" +
                                     dos.drives().HostWorkingDirectory() + ") nor in" + path_part
                               : "MAKEWILD.DAT cannot be looked for in the current "
                                 "directory (" +
                                     refusal + "), and it is not in" + path_part));
    }
    found = BeforeNul(on_path);
  }

  const std::string full_name = DirectoryText(found, drive) + kMakewildName;
  if (dos.CountMatching(full_name) == 0) {
    FatalError(state, kNotFoundText, WithStandIn(dos, full_name + " does not exist"));
  }
  state.ErrorText.clear();

  const std::vector<std::uint8_t> setup = OpenAndReadHead(state, dos, full_name, kSetupLength);
  std::uint16_t handle = state.DataHandle;
  const ECode code = dos.OpenFile(open_file::kIgnored, open_file::kCloseHandle, open_file::kIgnored,
                                  open_file::kIgnored, handle);
  // Closed or not, the handle is given up: a second close by the shutdown
  // could only fail again.
  state.DataHandle = 0;
  if (code != 0) ReportECode(code, 1, dos.LastFailure());

  const std::string version(TextField(setup, 0, kVersionMaximum).text);
  if (!version.empty() && version[0] == '4') {
    state.MakewildVersion = 4;
  } else if (version.find("3.") != std::string::npos) {
    state.MakewildVersion = 3;
  } else {
    FatalError(state, kUnsupportedText + version,
               full_name + " (" + dos.HostPathOf(full_name) + "): MAKEWILD version \"" + version +
                   "\" is neither 3.x nor 4.x");
  }
  const Layout& layout = state.MakewildVersion == 4 ? kVersion4 : kVersion3;

  state.BbsName = TextField(setup, layout.bbs_name, kBbsNameMaximum).text;
  state.AllFilesDir = TextField(setup, layout.all_files_dir, kAllFilesDirMaximum).text;

  state.MaxFileArea = WordField(setup, layout.max_file_area);
  const std::int32_t stored = state.MaxFileArea;
  if (state.MaxFileArea > layout.area_limit) state.MaxFileArea = 0;
  if (state.MaxFileArea == 0) {
    FatalError(state, kNoMaxAreaText,
               full_name + " (" + dos.HostPathOf(full_name) + "): the highest file area is " +
                   std::to_string(stored) + ", not from 1 to " + std::to_string(layout.area_limit));
  }
}

}  // namespace twinscan
