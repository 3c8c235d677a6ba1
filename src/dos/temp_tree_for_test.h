// A scratch directory tree on the host for the tests of this folder,
// removed again when the test ends.
#ifndef TWINSCAN_DOS_TEMP_TREE_FOR_TEST_H_
#define TWINSCAN_DOS_TEMP_TREE_FOR_TEST_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "dos/drive_map.h"

namespace twinscan {

class TempTree {
 public:
  TempTree() {
    char pattern[] = "/tmp/twinscan_dos_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    // The tree as the host names it, so that paths compare equal to what
    // the drive map makes of them.
    root_ = std::filesystem::canonical(made != nullptr ? made : "/tmp").string();
  }
  ~TempTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + "/" + relative;
  }
  void MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(Path(relative));
  }
  void WriteFile(const std::string& relative, const std::string& contents) const {
    const std::filesystem::path path = Path(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << contents;
  }

 private:
  std::string root_;
};

// An environment of just the given variables.
inline DriveMap::EnvLookup Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace twinscan

#endif  // TWINSCAN_DOS_TEMP_TREE_FOR_TEST_H_
