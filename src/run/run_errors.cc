// The two exception types through which a run's failures reach the
// controller's one catch, and the two ways of raising them by design name.
#include "run/run_errors.h"

#include <string>
#include <utility>

namespace twinscan {
namespace {

// What each number means, for the message of what(); the error screen shows
// only the number.
const char* ErrorMeaning(std::int16_t error_number) {
  switch (error_number) {
    case 0: return "fatal error";
    case error_number::kArgumentOutOfRange: return "argument out of range";
    case error_number::kOverflow: return "numeric overflow";
    case error_number::kOutOfMemory: return "out of memory";
    case error_number::kOutOfStringSpace: return "out of room for texts";
    case error_number::kBadFileNameOrNumber: return "bad file name or number";
    case error_number::kFileNotFound: return "file not found";
    case error_number::kDeviceIo: return "device input/output error";
    case error_number::kDiskFull: return "disk full";
    case error_number::kBadFileName: return "bad file name";
    case error_number::kTooManyFiles: return "too many files open";
    case error_number::kDeviceUnavailable: return "device unavailable";
    case error_number::kPermissionDenied: return "permission denied";
    case error_number::kDiskNotReady: return "disk not ready";
    case error_number::kDiskMedia: return "disk-media error";
    case error_number::kPathFileAccess: return "path or file access error";
    case error_number::kPathNotFound: return "path not found";
    default: return "unnamed error";
  }
}

std::string RunErrorSummary(std::int16_t error_number, const std::string& host_detail) {
  std::string summary =
      "error " + std::to_string(error_number) + " (" + ErrorMeaning(error_number) + ")";
  if (!host_detail.empty()) summary += ": " + host_detail;
  return summary;
}

// A number as the error lines print it: a leading space stands where a
// minus sign would be.
std::string SignedText(std::int32_t n) {
  return n < 0 ? std::to_string(n) : " " + std::to_string(n);
}

std::string ECodeSummary(ECode code, std::int32_t element, const std::string& host_detail) {
  std::string summary = ECodeText(code, element);
  if (!host_detail.empty()) summary += " (" + host_detail + ")";
  return summary;
}

}  // namespace

RunError::RunError(std::int16_t error_number, std::string host_detail)
    : std::runtime_error(RunErrorSummary(error_number, host_detail)),
      error_number_(error_number),
      host_detail_(std::move(host_detail)) {}

RunError::RunError(std::int16_t error_number, std::string host_detail, const std::string& summary)
    : std::runtime_error(summary),
      error_number_(error_number),
      host_detail_(std::move(host_detail)) {}

ECodeError::ECodeError(ECode code, std::int32_t element, std::string host_detail)
    : std::runtime_error(ECodeSummary(code, element, host_detail)),
      code_(code),
      element_(element),
      host_detail_(std::move(host_detail)) {}

std::string ECodeText(ECode code, std::int32_t element) {
  return "ECode error:" + SignedText(code) + ", Element:" + SignedText(element);
}

void FatalError(RunState& state, std::string error_text, std::string host_detail) {
  state.ErrorText = std::move(error_text);
  std::string summary = state.ErrorText.empty() ? RunErrorSummary(0, host_detail) : state.ErrorText;
  if (!state.ErrorText.empty() && !host_detail.empty()) summary += " (" + host_detail + ")";
  throw RunError(0, std::move(host_detail), summary);
}

void ReportECode(ECode code, std::int32_t element, std::string host_detail) {
  throw ECodeError(code, element, std::move(host_detail));
}

}  // namespace twinscan
