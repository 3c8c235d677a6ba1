// The run's shared state: what the steps of one run read and write. The run
// controller owns the one instance and hands it by reference to each step.
#ifndef TWINSCAN_RUN_RUN_STATE_H_
#define TWINSCAN_RUN_RUN_STATE_H_

#include <cstdint>
#include <string>

namespace twinscan {

inline constexpr char kReportFileName[] = "TWINSCAN.RPT";

struct RunState {
  // The operator's choice: 2 to 8 leading characters, or 0 with SmartMode.
  std::int16_t MatchLength = 0;
  bool SmartMode = false;

  // Records stored so far (slots 1 to RecordCount) and the longest of them.
  // The count is 32-bit for the wide store; the block store never holds
  // more than 13,049, so a default run counts as it always has.
  std::int32_t RecordCount = 0;
  std::int16_t LongestRecord = 0;

  // 64 when the host's DOS version is 3.00 or later; the open mode of the data files.
  std::int16_t ShareMode = 0;

  // From MAKEWILD.DAT.
  int MakewildVersion = 0;
  std::string BbsName;      // 0 to 30 characters
  std::string AllFilesDir;  // 0 to 65 characters
  std::int32_t MaxFileArea = 0;

  // Shown on row 20 by the error trap when not empty.
  std::string ErrorText;

  // The open data file (MAKEWILD.DAT while it is read, then ALLFILES.DAT);
  // 0 when none is open. The shutdown closes it.
  std::uint16_t DataHandle = 0;

  // Set just before StoreAllocate is called; the shutdown frees the store then.
  bool StoreRequested = false;

  // What the report is created as and what the screen calls it.
  std::string ReportFileName = kReportFileName;
};

// The 26 capital letters and one space: what SmartMode counts as a letter.
inline constexpr char kLetterSet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ ";
inline constexpr std::int16_t kStoreNumber = 1;

}  // namespace twinscan

#endif  // TWINSCAN_RUN_RUN_STATE_H_
