#include "control/settings.h"

#include <algorithm>
#include <cstring>

#ifndef TWINSCAN_VERSION
#error "TWINSCAN_VERSION comes from the build: project(twinscan VERSION ...)"
#endif

namespace twinscan {

const char kUsageLine[] = "usage: twinscan [--help | --version]";

const char kVersionText[] = "twinscan " TWINSCAN_VERSION "\n";

const char kHelpText[] =
    "usage: twinscan [--help | --version]\n"
    "\n"
    "Lists the files of a Wildcat BBS (3.x or 4.x) whose names agree in their\n"
    "first 2 to 8 characters, or in their leading run of capital letters\n"
    "(SmartMode), as candidates for duplicates. It finds MAKEWILD.DAT in the\n"
    "current directory or along PATH, reads ALLFILES.DAT from the directory\n"
    "that MAKEWILD.DAT names, and writes TWINSCAN.RPT in the current directory.\n"
    "It asks one question: the number of characters to compare, or S.\n"
    "\n"
    "Settings (environment):\n"
    "  TWINSCAN_DRIVE_A .. TWINSCAN_DRIVE_Z  host directory of a DOS drive\n"
    "  TWINSCAN_MEMORY    working memory in bytes (default and most 535317)\n"
    "  NO_COLOR           set and not empty: monochrome colours\n"
    "  PATH               searched for MAKEWILD.DAT\n"
    "\n"
    "Keys come from standard input; when it is not a terminal each byte is a\n"
    "key, so  printf 5 | twinscan  runs a scan comparing 5 characters.\n"
    "\n"
    "Exit status: 0 report complete, 1 the run ended on an error screen,\n"
    "2 bad command line or setting, 3 cancelled at the prompt,\n"
    "128+n ended by signal n.\n";

std::optional<std::int64_t> ParseMemorySetting(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // Leading zeros are digits like any other: 000535317 is 535317.
  const std::size_t first = std::min(text.find_first_not_of('0'), text.size() - 1);
  if (text.size() - first > 10) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text.substr(first)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 2147483647) return std::nullopt;
  return value;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  if (argc <= 1) return CommandLine::kRun;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return CommandLine::kHelp;
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return CommandLine::kVersion;
  return CommandLine::kUsageError;
}

}  // namespace twinscan
