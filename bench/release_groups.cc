// The group key of each file name on standard input, one name a line, as
// the report's match keys give it: a line "HEX<TAB>TEXT" per name, the key's
// bytes in hex and as text, or "-<TAB>" where the name joins no group.
// bench/name_quality.py groups names by these keys.
//
//   release_groups [--mode=r|s|N] [--fold-case]   (default -r)
#include <array>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "report/match_key.h"
#include "run/file_record.h"

namespace {

namespace f = twinscan::file_record;

// The FileRecord of a DOS name as the ALLFILES.DAT reader makes it: split
// at the first dot unless the name starts with it, each part cut or padded
// to its width; the other columns hold a date, a size and an area.
std::string RecordOf(std::string_view name) {
  std::string_view base = name;
  std::string_view extension;
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos && dot != 0) {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  std::string record(f::kLength, ' ');
  base.substr(0, f::kBaseWidth).copy(record.data(), f::kBaseWidth);
  record[f::kBaseWidth] = '.';
  extension.substr(0, f::kExtensionWidth)
      .copy(record.data() + f::kBaseWidth + 1, f::kExtensionWidth);
  const std::string_view rest = "01/01/90       1    1";
  rest.copy(record.data() + f::kDateOffset, rest.size());
  return record;
}

int Usage() {
  std::cerr << "usage: release_groups [--mode=r|s|N] [--fold-case] < NAMES\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  twinscan::KeyMode mode = twinscan::KeyMode::Releases();
  bool fold_case = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--fold-case") {
      fold_case = true;
    } else if (arg == "--mode=r") {
      mode = twinscan::KeyMode::Releases();
    } else if (arg == "--mode=s") {
      mode = twinscan::KeyMode::Smart();
    } else if (arg.size() == 8 && arg.starts_with("--mode=") && arg[7] >= '2' && arg[7] <= '8') {
      mode = twinscan::KeyMode::Fixed(static_cast<std::uint8_t>(arg[7] - '0'));
    } else {
      return Usage();
    }
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const twinscan::MatchKey key = twinscan::KeyOf(RecordOf(line), mode, fold_case);
    if (!key.valid()) {
      std::cout << "-\t\n";
      continue;
    }
    std::array<char, 3> hex;
    for (const char c : key.text()) {
      std::snprintf(hex.data(), hex.size(), "%02X", static_cast<unsigned char>(c));
      std::cout << hex.data();
    }
    std::cout << '\t' << key.text() << '\n';
  }
  return std::cout.good() ? 0 : 1;
}
