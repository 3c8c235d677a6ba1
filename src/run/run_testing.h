// What the tests of several folders share about a run: a FileRecord built
// from its fields, as the ALLFILES.DAT reader builds it, and the ECodeError
// that a call must end with.
#ifndef TWINSCAN_RUN_RUN_TESTING_H_
#define TWINSCAN_RUN_RUN_TESTING_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "run/file_record.h"
#include "run/run_errors.h"

namespace twinscan {

// The base name padded to 8, ".", the extension padded to 3, the date, the
// size right-aligned in 8 and the area right-aligned in 5.
inline std::string Rec(const std::string& file_name, const std::string& date = "04/15/93",
                       const std::string& size = "12,345", int area = 1) {
  namespace f = file_record;
  const auto dot = file_name.find('.');
  std::string base = file_name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : file_name.substr(dot + 1);
  base.resize(f::kBaseWidth, ' ');
  ext.resize(f::kExtensionWidth, ' ');
  const std::string area_text = std::to_string(area);
  return base + "." + ext + date + std::string(f::kSizeWidth - size.size(), ' ') + size +
         std::string(f::kAreaWidth - area_text.size(), ' ') + area_text;
}

// The ECodeError that `call` must end with; a failure of the test, saying
// `what`, when it returns instead (and nullopt).
template <typename Call>
std::optional<ECodeError> CaughtECodeError(Call call, const std::string& what) {
  try {
    call();
  } catch (const ECodeError& error) {
    return error;
  }
  ADD_FAILURE() << what;
  return std::nullopt;
}

}  // namespace twinscan

#endif  // TWINSCAN_RUN_RUN_TESTING_H_
