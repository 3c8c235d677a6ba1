/*
 * Turns the command line and the text listing into the plans from which the two Wildcat files are
 * built. ParseArguments fills an Options, and ParseListing makes one entry of each line that is
 * neither blank nor a comment, checking its numbers with ParseNumber and its date with ParseDate.
 * MakewildFor and AllFilesFor then combine the options and entries into one plan per file, and
 * nothing here writes to disk. Bad input is reported by exceptions: UsageError for arguments,
 * ListingError with a line number for the listing.
 */
#include "listing.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <limits>
#include <sstream>

namespace twinscan::mkwildcat {
namespace {

// A whole decimal number within [low, high]; anything else is invalid.
bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars accepts a leading minus but no plus, so one plus is stepped over first.
  if (first != last && *first == '+') ++first;
  // Stopping short of the end means trailing text: "12x" stores 12 in value yet returns false.
  // Callers may therefore use value only after a true result. Numbers too large for long long come
  // back as an error, not wrapped.
  const auto [end, error] = std::from_chars(first, last, value);
  return error == std::errc() && end == last && first != last && value >= low && value <= high;
}

}  // namespace

// The limits quoted in this text are enforced separately by ParseListing and ParseArguments, so a
// change to either has to be made here too.
const char kUsage[] =
    "usage: twinscan-mkwildcat [OPTION]... [LISTING]\n"
    "Writes MAKEWILD.DAT and ALLFILES.DAT, the Wildcat BBS files that twinscan\n"
    "reads, from a plain listing of files (standard input when LISTING is \"-\"\n"
    "or missing).\n"
    "\n"
    "The listing has one file a line, its fields separated by blanks:\n"
    "  NAME SIZE DATE AREA [STATUS]\n"
    "  NAME    the DOS file name, 1 to 12 characters (PKZ204G.EXE)\n"
    "  SIZE    the size in bytes (-2147483648 to 2147483647)\n"
    "  DATE    mm/dd/yyyy, yyyy-mm-dd (1900-01-01 to 2079-06-05) or \"none\"\n"
    "  AREA    the file area number, 0 to 65535\n"
    "  STATUS  0 for a live record (the default); any other number marks it deleted\n"
    "Blank lines and lines starting with # are skipped.\n"
    "\n"
    "Options:\n"
    "  --makewild-version N  the MAKEWILD layout, 3 or 4 (default 4)\n"
    "  --version-text TEXT   the version text stored (default 3.90 or 4.10)\n"
    "  --bbs-name TEXT       the BBS name, up to 30 characters\n"
    "  --allfiles-dir TEXT   where ALLFILES.DAT lives, as a DOS directory with its\n"
    "                        trailing backslash (default C:\\WILDCAT\\)\n"
    "  --max-area N          the highest file area (default: the highest in the listing)\n"
    "  --record-length N     the length of an ALLFILES.DAT record (default 256)\n"
    "  --out DIR             write both files into DIR (default the current directory)\n"
    "  --makewild-out DIR    write MAKEWILD.DAT into DIR\n"
    "  --allfiles-out DIR    write ALLFILES.DAT into DIR\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "An option's value may also follow an \"=\" (--out=DIR); \"--\" ends the options.\n"
    "\n"
    "Exit status: 0 written, 1 a file could not be written, 2 a bad option or line.\n";

const char kTryHelp[] = "Try 'twinscan-mkwildcat --help' for more information.\n";

// Returns the day number of a date in either form, or throws std::invalid_argument, which
// ParseListing turns into a ListingError carrying the line number.
std::uint16_t ParseDate(const std::string& text) {
  if (text == "none") return 65535;
  long long a = 0, b = 0, c = 0;
  int year = 0, month = 0, day = 0;
  // The length test must come first, since it makes the indexing and the substr calls valid. Fixed
  // separator positions also mean 2/1/1993 is refused while 02/01/1993 is taken. The ranges are
  // coarse: 02/30/1994 passes them, and anything finer is left to DayNumberOf.
  if (text.size() == 10 && text[2] == '/' && text[5] == '/' &&
      ParseNumber(text.substr(0, 2), 1, 12, a) && ParseNumber(text.substr(3, 2), 1, 31, b) &&
      ParseNumber(text.substr(6, 4), 1900, 2079, c)) {
    month = static_cast<int>(a), day = static_cast<int>(b), year = static_cast<int>(c);
  } else if (text.size() == 10 && text[4] == '-' && text[7] == '-' &&
             ParseNumber(text.substr(0, 4), 1900, 2079, a) &&
             ParseNumber(text.substr(5, 2), 1, 12, b) && ParseNumber(text.substr(8, 2), 1, 31, c)) {
    year = static_cast<int>(a), month = static_cast<int>(b), day = static_cast<int>(c);
  } else {
    throw std::invalid_argument("date \"" + text + "\" is not mm/dd/yyyy, yyyy-mm-dd or none");
  }
  try {
    return wildcat_files::DayNumberOf(year, month, day);
  } catch (const std::invalid_argument& e) {
    // Thrown again so that the message quotes the date as it was written.
    throw std::invalid_argument("date \"" + text + "\": " + e.what());
  }
}

std::vector<wildcat_files::FileEntry> ParseListing(std::istream& in) {
  std::vector<wildcat_files::FileEntry> entries;
  std::string line;
  // The count advances for skipped lines as well, so the number in an error matches the line in
  // the file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string field; fields >> field;) f.push_back(field);
    // The empty test guards f[0]. Because the first field is examined, not the first character of
    // the line, an indented # also starts a comment.
    if (f.empty() || f[0][0] == '#') continue;
    if (f.size() < 4 || f.size() > 5) {
      throw ListingError(number, "expected NAME SIZE DATE AREA [STATUS], found " +
                                     std::to_string(f.size()) + " fields");
    }
    wildcat_files::FileEntry e;
    e.name = f[0];
    if (e.name.size() > 12) {
      throw ListingError(number, "name \"" + e.name + "\" is longer than 12 characters");
    }
    long long value = 0;
    // The bounds passed here make the narrowing cast below lossless; area and status follow the
    // same pattern, reusing value.
    if (!ParseNumber(f[1], std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max(), value)) {
      throw ListingError(number, "size \"" + f[1] + "\" is not a 32-bit whole number");
    }
    e.size = static_cast<std::int32_t>(value);
    try {
      e.day_number = ParseDate(f[2]);
    } catch (const std::invalid_argument& error) {
      throw ListingError(number, error.what());
    }
    if (!ParseNumber(f[3], 0, 65535, value)) {
      throw ListingError(number, "area \"" + f[3] + "\" is not a number from 0 to 65535");
    }
    e.area = static_cast<std::uint16_t>(value);
    // Without a fifth field the entry keeps its initial status, which the usage text gives as 0, a
    // live record.
    if (f.size() == 5) {
      if (!ParseNumber(f[4], std::numeric_limits<std::int32_t>::min(),
                       std::numeric_limits<std::int32_t>::max(), value)) {
        throw ListingError(number, "status \"" + f[4] + "\" is not a 32-bit whole number");
      }
      e.status = static_cast<std::int32_t>(value);
    }
    entries.push_back(e);
  }
  return entries;
}

// Reads the arguments from left to right, without the program name, which would be taken for the
// listing. Later options override earlier ones. Help and version return at once, so a mistake
// after them goes unreported, while one before them still throws.
Options ParseArguments(const std::vector<std::string>& args) {
  // Each name here needs its own branch in the chain below, because the final else treats whatever
  // is left as --allfiles-out.
  static const std::string kValueOptions[] = {
      "--makewild-version", "--version-text", "--bbs-name",     "--allfiles-dir", "--max-area",
      "--record-length",    "--out",          "--makewild-out", "--allfiles-out"};
  Options options;
  bool have_listing = false;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
#ifdef _WIN32
    // Windows' own way to ask for help; no Windows name holds a '?'.
    if (arg == "/?") {
      // Tested ahead of the operand check, so it asks for help even after "--".
      options.help = true;
      return options;
    }
#endif
    // A lone "-" is shorter than two characters and so counts as the listing operand, as does
    // anything after "--", even if it starts with a dash.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      if (have_listing) throw UsageError("extra operand '" + arg + "'");
      options.listing = arg;
      have_listing = true;
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // -h and -V are the only short options; each acts at once.
    if (arg[1] != '-') {
      if (arg[1] != 'h' && arg[1] != 'V') {
        throw UsageError(std::string("invalid option -- '") + arg[1] + "'");
      }
      (arg[1] == 'h' ? options.help : options.show_version) = true;
      return options;
    }
    const std::size_t equals = arg.find('=');
    // With no "=" present, equals is npos and substr takes the whole argument. Only the first "="
    // splits, so --bbs-name=A=B gives the value A=B.
    const std::string name = arg.substr(0, equals);
    if (name == "--help" || name == "--version") {
      if (equals != std::string::npos) {
        throw UsageError("option '" + name + "' doesn't allow an argument");
      }
      (name == "--help" ? options.help : options.show_version) = true;
      return options;
    }
    // Checked before a value is fetched, so an unknown option as the last argument is reported as
    // unrecognized, not as lacking its value.
    if (std::find(std::begin(kValueOptions), std::end(kValueOptions), name) ==
        std::end(kValueOptions)) {
      throw UsageError("unrecognized option '" + arg + "'");
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is consumed whatever it looks like: "--out --help" names a directory
      // called --help.
      value = args[++i];
    } else {
      throw UsageError("option '" + name + "' requires an argument");
    }
    // A value the option cannot take: named with the value, no pointer to
    // the help.
    const auto bad_value = [&](const std::string& what) {
      std::string message = name;
      message.append(" must be ").append(what).append(", not '").append(value).append("'");
      return UsageError(message, false);
    };
    long long number = 0;
    if (name == "--makewild-version") {
      if (!ParseNumber(value, 3, 4, number)) throw bad_value("3 or 4");
      options.version = static_cast<int>(number);
    } else if (name == "--version-text") {
      if (value.size() > 5) throw bad_value("at most 5 characters");
      options.version_text = value;
    } else if (name == "--bbs-name") {
      if (value.size() > 30) throw bad_value("at most 30 characters");
      options.bbs_name = value;
    } else if (name == "--allfiles-dir") {
      if (value.size() > 65) throw bad_value("at most 65 characters");
      options.all_files_dir = value;
    } else if (name == "--max-area") {
      if (!ParseNumber(value, 0, 65535, number)) throw bad_value("a number from 0 to 65535");
      options.max_area = static_cast<int>(number);
    } else if (name == "--record-length") {
      if (!ParseNumber(value, 0, 65535, number)) throw bad_value("a number from 0 to 65535");
      options.record_length = static_cast<std::uint16_t>(number);
    } else if (name == "--out") {
      // Sets both directories, so order matters: "--out a --makewild-out b" sends MAKEWILD.DAT to
      // b, but the reverse order sends both files to a.
      options.makewild_out = options.allfiles_out = value;
    } else if (name == "--makewild-out") {
      options.makewild_out = value;
    } else {
      options.allfiles_out = value;
    }
  }
  return options;
}

wildcat_files::MakewildPlan MakewildFor(const Options& options,
                                        const std::vector<wildcat_files::FileEntry>& entries) {
  wildcat_files::MakewildPlan plan;
  plan.version = options.version;
  // An empty text, even one given as "--version-text=", selects the default for the layout.
  plan.version_text = !options.version_text.empty() ? options.version_text
                      : options.version == 3        ? "3.90"
                                                    : "4.10";
  plan.bbs_name = options.bbs_name;
  plan.all_files_dir = options.all_files_dir;
  int max_area = options.max_area;
  // The command line accepts only 0 to 65535, so a negative value means the option was not given.
  // Areas 3, 15 and 7 then yield 15, and an empty listing yields 0. Deleted entries count too,
  // since status is not looked at.
  if (max_area < 0) {
    max_area = 0;
    for (const wildcat_files::FileEntry& e : entries) max_area = std::max<int>(max_area, e.area);
  }
  plan.max_file_area = static_cast<std::uint16_t>(max_area);
  return plan;
}

wildcat_files::AllFilesPlan AllFilesFor(const Options& options,
                                        const std::vector<wildcat_files::FileEntry>& entries) {
  wildcat_files::AllFilesPlan plan;
  plan.version = options.version;
  plan.record_length = options.record_length;
  // Copies every entry in listing order, deleted ones included, so their status reaches the plan.
  plan.records = entries;
  return plan;
}

}  // namespace twinscan::mkwildcat
