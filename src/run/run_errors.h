// How a run's failures travel to the controller's one catch. The services
// below (dos/, store/) never throw: they return an ECode and the caller turns
// a non-zero one into an ECodeError through ReportECode.
#ifndef TWINSCAN_RUN_RUN_ERRORS_H_
#define TWINSCAN_RUN_RUN_ERRORS_H_

#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/ecode.h"
#include "run/run_state.h"
#include "text/text_format.h"

namespace twinscan {

// Error numbers of the run's own operations.
namespace error_number {
inline constexpr std::int16_t kFatal = 0;  // raised by FatalError, with ErrorText set
inline constexpr std::int16_t kArgumentOutOfRange = 5;
inline constexpr std::int16_t kOverflow = 6;
inline constexpr std::int16_t kOutOfMemory = 7;
inline constexpr std::int16_t kOutOfStringSpace = 14;
// A failure no table names (an unexpected exception inside the run).
inline constexpr std::int16_t kInternalError = 51;
inline constexpr std::int16_t kBadFileNameOrNumber = 52;
inline constexpr std::int16_t kFileNotFound = 53;
inline constexpr std::int16_t kDeviceIo = 57;
inline constexpr std::int16_t kDiskFull = 61;
inline constexpr std::int16_t kBadFileName = 64;
inline constexpr std::int16_t kTooManyFiles = 67;
inline constexpr std::int16_t kDeviceUnavailable = 68;
inline constexpr std::int16_t kPermissionDenied = 70;
inline constexpr std::int16_t kDiskNotReady = 71;
inline constexpr std::int16_t kDiskMedia = 72;
inline constexpr std::int16_t kPathFileAccess = 75;
inline constexpr std::int16_t kPathNotFound = 76;
}  // namespace error_number

// A few words on what an error number means, for the line on stderr.
const char* ErrorNumberMeaning(std::int16_t error_number);

// The screen's line for a failed call: "ECode error: 258, Element: 1".
std::string ECodeText(ECode code, std::int64_t element);

// The two ways a step ends the run, by design name; each throws one of the
// types below. FatalError sets ErrorText and raises error 0.
[[noreturn]] void FatalError(RunState& state, std::string error_text, std::string host_detail = {});
// Raises the "ECode error:" ending for `code` and element `element`.
[[noreturn]] void ReportECode(ECode code, std::int64_t element, std::string host_detail = {});

// An error of the run's own operations (screen, texts, the report file, a
// field outside its block), for the error trap.
class RunError : public std::runtime_error {
 public:
  // what() is "error 61 (disk full): <host detail>", the text of the line
  // on stderr.
  RunError(std::int16_t error_number, std::string host_detail);
  std::int16_t ErrorNumber() const { return error_number_; }
  // What failed in host terms, for the one line on stderr; may be empty.
  const std::string& HostDetail() const { return host_detail_; }

 private:
  friend void FatalError(RunState&, std::string, std::string);
  // Error 0, whose what() is the ErrorText it shows.
  RunError(const std::string& error_text, std::string host_detail);

  std::int16_t error_number_;
  std::string host_detail_;
};

// A service or store call returned a non-zero ECode; element tells which
// record (or 1 for the setup file and the database header), as large as a
// count of records can become and one more. what() is the text of the line
// on stderr ("ECode 259 at element 1: <host detail>", "ECode 10 at element
// 9558: <what the store's code means>"), to which the run adds only what it
// knows of the drives and the memory; the screen's line is ECodeText.
class ECodeError : public std::runtime_error {
 public:
  ECodeError(ECode code, std::int64_t element, std::string host_detail);
  ECode Code() const { return code_; }
  std::int64_t Element() const { return element_; }
  const std::string& HostDetail() const { return host_detail_; }

 private:
  ECode code_;
  std::int64_t element_;
  std::string host_detail_;
};

}  // namespace twinscan

#endif  // TWINSCAN_RUN_RUN_ERRORS_H_
