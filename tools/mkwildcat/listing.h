// mkwildcat's inputs: the plain listing of files (one a line) and the
// command line, turned into the plans of the fixture builder.
#ifndef TWINSCAN_TOOLS_MKWILDCAT_LISTING_H_
#define TWINSCAN_TOOLS_MKWILDCAT_LISTING_H_

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "mkwildcat/wildcat_files.h"

namespace twinscan::mkwildcat {

// A bad line of the listing; `line` counts from 1.
class ListingError : public std::runtime_error {
 public:
  ListingError(int line, const std::string& message)
      : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

// A mistake on the command line, worded as twinscan words its own. `hint`:
// the pointer to --help follows (an option that does not exist or lacks
// its value), not for a value out of range.
class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message, bool hint = true)
      : std::runtime_error(message), hint_(hint) {}
  bool hint() const { return hint_; }

 private:
  bool hint_;
};

// One file a line: NAME SIZE DATE AREA [STATUS], separated by blanks or
// tabs. DATE is mm/dd/yyyy, yyyy-mm-dd or "none" (no date). STATUS is 0 for
// a live record (the default); anything else marks it deleted. Blank lines
// and lines starting with "#" are skipped.
std::vector<wildcat_files::FileEntry> ParseListing(std::istream& in);

// The day number of a listing's date text; throws std::invalid_argument.
std::uint16_t ParseDate(const std::string& text);

struct Options {
  // -h/--help and -V/--version, which act at once, as twinscan's do.
  bool help = false;
  bool show_version = false;
  std::string listing = "-";  // "-" is standard input
  std::string makewild_out = ".";
  std::string allfiles_out = ".";
  int version = 4;
  std::string version_text;  // empty: "3.90" or "4.10" by version
  std::string bbs_name = "TWINSCAN DEMO BBS";
  std::string all_files_dir = "C:\\WILDCAT\\";
  int max_area = -1;  // -1: the highest area in the listing
  std::uint16_t record_length = 256;
};

// The arguments after the program name, in the GNU conventions that
// twinscan follows too: --name=VALUE or --name VALUE, "--" ends the
// options. The first mistake throws UsageError.
Options ParseArguments(const std::vector<std::string>& args);

extern const char kUsage[];
// The usage error's pointer to the help.
extern const char kTryHelp[];

// The two files' bytes for the options and the listing's entries.
wildcat_files::MakewildPlan MakewildFor(const Options& options,
                                        const std::vector<wildcat_files::FileEntry>& entries);
wildcat_files::AllFilesPlan AllFilesFor(const Options& options,
                                        const std::vector<wildcat_files::FileEntry>& entries);

}  // namespace twinscan::mkwildcat

#endif  // TWINSCAN_TOOLS_MKWILDCAT_LISTING_H_
