// Test helpers of the DOS services: an environment of given variables,
// beside the host file layer's doubles.
#ifndef TWINSCAN_DOS_DOS_TESTING_H_
#define TWINSCAN_DOS_DOS_TESTING_H_

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "dos/drive_map.h"
#include "hostfs/hostfs_testing.h"

namespace twinscan {

// An environment of just the given variables.
inline DriveMap::EnvLookup Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace twinscan

#endif  // TWINSCAN_DOS_DOS_TESTING_H_
