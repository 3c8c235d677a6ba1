// mkwildcat: writes MAKEWILD.DAT and ALLFILES.DAT from a plain listing of
// files, for trying twinscan out and for the demo tree. It is built and
// installed as twinscan-mkwildcat, the name its messages give.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/diagnostic_text.h"
#include "listing.h"
#include "mkwildcat/wildcat_files.h"

#ifndef TWINSCAN_VERSION
#error "TWINSCAN_VERSION comes from the build: project(twinscan VERSION ...)"
#endif

namespace {

// These exit codes are also spelled out in the usage text, so the two must change together.
// Showing the help returns kWritten as well.
constexpr int kWritten = 0;
constexpr int kWriteFailed = 1;
constexpr int kBadInput = 2;

constexpr char kName[] = "twinscan-mkwildcat";
constexpr char kVersionText[] = "twinscan-mkwildcat " TWINSCAN_VERSION "\n";

// --help and --version: a text that did not reach stdout (a full disk) is
// a failure, as for twinscan.
int PrintText(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "%s: cannot write to stdout: %s\n", kName, std::strerror(errno));
    return kWriteFailed;
  }
  return kWritten;
}

// A path from a text of the command line, which is UTF-8 on every host
// (on Windows the manifest makes UTF-8 the code page of the C runtime's
// texts, whereas a std::string would be taken in the C locale's).
std::filesystem::path PathOf(const std::string& text) {
#ifdef _WIN32
  std::u8string utf8;
  for (const char c : text) utf8 += static_cast<char8_t>(c);
  return utf8;
#else
  return text;
#endif
}

std::string TextOf(const std::filesystem::path& path) {
#ifdef _WIN32
  std::string text;
  for (const char8_t c : path.u8string()) text += static_cast<char>(c);
  return text;
#else
  return path.string();
#endif
}

}  // namespace

int main(int argc, char** argv) {
  using namespace twinscan;
  mkwildcat::Options options;
  try {
    options = mkwildcat::ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const mkwildcat::UsageError& e) {
    // The line quotes the command line: its bytes that are not printable
    // ASCII are shown escaped, so that it stays one line.
    std::cerr << kName << ": " << PrintableText(e.what()) << "\n"
              << (e.hint() ? mkwildcat::kTryHelp : "");
    return kBadInput;
  }
  if (options.help) return PrintText(mkwildcat::kUsage);
  if (options.show_version) return PrintText(kVersionText);

  std::vector<wildcat_files::FileEntry> entries;
  const std::string source = options.listing == "-" ? "standard input" : options.listing;
  try {
    if (options.listing == "-") {
      entries = mkwildcat::ParseListing(std::cin);
    } else {
      std::ifstream in(PathOf(options.listing));
      if (!in) {
        std::cerr << kName << ": cannot read " << options.listing << "\n";
        return kBadInput;
      }
      entries = mkwildcat::ParseListing(in);
    }
  } catch (const mkwildcat::ListingError& e) {
    std::cerr << kName << ": " << source << ", " << e.what() << "\n";
    return kBadInput;
  } catch (const std::exception& e) {  // a name that is no path of this host
    std::cerr << kName << ": cannot read " << PrintableText(source) << ": " << e.what() << "\n";
    return kBadInput;
  }

  try {
    const std::filesystem::path makewild = PathOf(options.makewild_out) / "MAKEWILD.DAT";
    const std::filesystem::path allfiles = PathOf(options.allfiles_out) / "ALLFILES.DAT";
    wildcat_files::WriteBytes(
        makewild, wildcat_files::MakewildBytes(mkwildcat::MakewildFor(options, entries)));
    wildcat_files::WriteBytes(
        allfiles, wildcat_files::AllFilesBytes(mkwildcat::AllFilesFor(options, entries)));
    std::cout << kName << ": " << entries.size() << " records: " << TextOf(makewild) << ", "
              << TextOf(allfiles) << "\n";
  } catch (const std::exception& e) {
    std::cerr << kName << ": " << e.what() << "\n";
    return kWriteFailed;
  }
  return kWritten;
}
