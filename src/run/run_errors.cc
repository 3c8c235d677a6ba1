// The run's error numbers and their meanings, and the two exception types
// through which its failures reach the controller's one catch.
#include "run/run_errors.h"

#include <string>
#include <utility>

#include "store/record_store.h"

namespace twinscan {
namespace {

// Builds what() for a numbered error: 61 with a detail gives "error 61 (disk full): " and the
// detail, while an empty detail drops the colon too, as in "error 70 (permission denied)".
std::string ErrorNumberText(std::int16_t error_number, const std::string& host_detail) {
  std::string text =
      "error " + std::to_string(error_number) + " (" + ErrorNumberMeaning(error_number) + ")";
  if (!host_detail.empty()) text += ": " + host_detail;
  return text;
}

// The stderr line's account of a failed call: the refusal in host terms
// (or its DOS error number when the host said nothing), or what the
// store's code means.
std::string ECodeLine(ECode code, std::int64_t element, const std::string& host_detail) {
  std::string line = "ECode " + std::to_string(code) + " at element " + std::to_string(element);
  // Codes from kRefusedBase up are that base plus a DOS error number, so 259 without a detail
  // reads "DOS error 3". Lower codes are the store's own, and for them the host detail is left out
  // of the line.
  if (code >= kRefusedBase) {
    line += host_detail.empty() ? ": DOS error " + std::to_string(code - kRefusedBase)
                                : ": " + host_detail;
  } else {
    line += std::string(": ") + StoreCodeMeaning(code);
  }
  return line;
}

}  // namespace

const char* ErrorNumberMeaning(std::int16_t error_number) {
  namespace e = error_number;
  switch (error_number) {
    case e::kFatal: return "fatal error";
    case e::kArgumentOutOfRange: return "an argument out of range";
    case e::kOverflow: return "numeric overflow";
    case e::kOutOfMemory: return "out of memory";
    case e::kOutOfStringSpace: return "out of room for texts";
    case e::kInternalError: return "internal error";
    case e::kBadFileNameOrNumber: return "bad file name or number";
    case e::kFileNotFound: return "file not found";
    case e::kDeviceIo: return "device input/output error";
    case e::kDiskFull: return "disk full";
    case e::kBadFileName: return "bad file name";
    case e::kTooManyFiles: return "too many files open";
    case e::kDeviceUnavailable: return "device unavailable";
    case e::kPermissionDenied: return "permission denied";
    case e::kDiskNotReady: return "disk not ready";
    case e::kDiskMedia: return "disk-media error";
    case e::kPathFileAccess: return "path or file access error";
    case e::kPathNotFound: return "path not found";
    // Reached by a number with no case above, such as 99, so the caller always gets a printable
    // text.
    default: return "unnamed error";
  }
}

std::string ECodeText(ECode code, std::int64_t element) {
  // No blank is written after the colons because SignedText brings its own: 258 gives "error:
  // 258", but -1 gives "error:-1".
  return "ECode error:" + SignedText(code) + ", Element:" + SignedText(element);
}

// The base class is initialized first, so the message is made from host_detail before the last
// initializer moves it away.
RunError::RunError(std::int16_t error_number, std::string host_detail)
    : std::runtime_error(ErrorNumberText(error_number, host_detail)),
      error_number_(error_number),
      host_detail_(std::move(host_detail)) {}

// Here what() is the error text alone; the detail is kept beside it and can be read through
// HostDetail.
RunError::RunError(const std::string& error_text, std::string host_detail)
    : std::runtime_error(error_text),
      error_number_(error_number::kFatal),
      host_detail_(std::move(host_detail)) {}

ECodeError::ECodeError(ECode code, std::int64_t element, std::string host_detail)
    : std::runtime_error(ECodeLine(code, element, host_detail)),
      code_(code),
      element_(element),
      host_detail_(std::move(host_detail)) {}

void FatalError(RunState& state, std::string error_text, std::string host_detail) {
  // Stored before the throw, so the text is in the state when the catch runs. The exception is
  // then built from the state's copy, as error_text has been moved from.
  state.ErrorText = std::move(error_text);
  throw RunError(state.ErrorText, std::move(host_detail));
}

// Callers rely on this not returning: AppendRecord goes straight on to count the slot after its
// check.
void ReportECode(ECode code, std::int64_t element, std::string host_detail) {
  throw ECodeError(code, element, std::move(host_detail));
}

}  // namespace twinscan
