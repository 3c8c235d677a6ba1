/*
 * Reads the text of a DOSBox configuration and works out which host directory each drive letter
 * stands for once its [autoexec] section has run. ReadDosboxConfig opens, checks and loads the
 * file, then hands the text to ParseDosboxConfig, which runs a Parser made for that one text. The
 * parser goes line by line, splits a mount or imgmount line into words, sorts options from the
 * rest and updates a table of 26 letters, so the order of the lines decides the result. What it
 * cannot honour becomes a warning with its line number, and parsing goes on; only a failure to
 * read the file gives no configuration at all.
 */
#include "dos/dosbox_config.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "base/diagnostic_text.h"
#include "base/dos_text.h"
#include "hostfs/host_error.h"

namespace twinscan {
namespace {

// How much of a line a warning shows before "...".
constexpr std::size_t kShownLineLength = 120;
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerText(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = Lower(c);
  return lower;
}

// The result is a view into the caller's text, so it lives only as long as that text does.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The quotes themselves are not kept in `text`, so `quoted` is the only trace of them. It lets a
// directory named "-u" in quotes be told from the option -u.
struct Word {
  std::string text;
  bool quoted = false;  // a double quote stood in it: never an option
};

// The words of a line; `unclosed` tells of a quote without its partner (the
// last word then runs to the end of the line).
std::vector<Word> SplitWords(std::string_view line, bool& unclosed) {
  std::vector<Word> words;
  unclosed = false;
  std::size_t i = 0;
  while (i < line.size()) {
    if (IsBlank(line[i])) {
      ++i;
      continue;
    }
    // A quote may open or close in the middle of a word, and the pieces join: /my" games"/x is the
    // one word /my games/x. An empty pair of quotes still makes a word, with empty text.
    Word word;
    bool in_quotes = false;
    for (; i < line.size() && (in_quotes || !IsBlank(line[i])); ++i) {
      if (line[i] == '"') {
        in_quotes = !in_quotes;
        word.quoted = true;
      } else {
        word.text += line[i];
      }
    }
    // Set anew for each word, but an open quote swallows the blanks up to the end of the line, so
    // only the last word can leave it true.
    unclosed = in_quotes;
    words.push_back(std::move(word));
  }
  return words;
}

// The command a first word names, lower case: "Z:\MOUNT.COM" and
// "mount.com" are "mount".
std::string CommandName(std::string_view word) {
  // The drive goes first, then everything up to the last slash of either kind, so that
  // "Z:MOUNT.COM", with no slash, is also "mount".
  if (word.size() >= 2 && word[1] == ':') word.remove_prefix(2);
  const std::size_t slash = word.find_last_of("\\/");
  if (slash != std::string_view::npos) word.remove_prefix(slash + 1);
  std::string name = LowerText(word);
  for (const char* extension : {".com", ".exe"}) {
    const std::string_view ext(extension);
    // The strict comparison keeps a name that is nothing but an extension, such as ".com", from
    // becoming empty.
    if (name.size() > ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) {
      name.resize(name.size() - ext.size());
    }
  }
  return name;
}

// 'A' .. 'Z' for "c", "C" or "c:"; 0 for anything else.
char DriveLetter(std::string_view word) {
  if (word.empty() || word.size() > 2 || (word.size() == 2 && word[1] != ':')) return 0;
  const char c = AsciiUpper(word[0]);
  return c >= 'A' && c <= 'Z' ? c : 0;
}

// A word of the file as a message shows it: printable, quoted when it has
// blanks or is empty.
std::string Shown(std::string_view word) {
  std::string shown = PrintableText(word);
  bool blank = word.empty();
  for (const char c : word) blank = blank || IsBlank(c);
  return blank ? "\"" + shown + "\"" : shown;
}

// The line (from its command on) as a message shows it.
std::string ShownLine(std::string_view line) {
  std::string shown = PrintableText(line);
  // The cut is made after PrintableText, so the limit holds for what is shown: 117 characters and
  // the three dots make 120.
  if (shown.size() > kShownLineLength) shown = shown.substr(0, kShownLineLength - 3) + "...";
  return shown;
}

// `positional` points into the vector of words given to SortWords, which must outlive this and
// stay unchanged. The pointers keep each word's text as written, with its case, since it may be a
// path.
struct Options {
  bool unmount = false;
  bool lists_or_moves = false;  // -cd, -z: no mount of a directory
  std::string type;             // -t, lower case
  std::vector<const Word*> positional;
};

// Sorts the words after the command into options (and their values) and
// the rest. `valued` names the options that take the next word.
Options SortWords(const std::vector<Word>& words, std::initializer_list<std::string_view> valued) {
  Options options;
  // Word 0 is the command itself.
  for (std::size_t i = 1; i < words.size(); ++i) {
    const Word& word = words[i];
    // A lone "-" is too short to be an option and counts as a positional word.
    if (word.quoted || word.text.size() < 2 || word.text[0] != '-') {
      options.positional.push_back(&word);
      continue;
    }
    const std::string name = LowerText(std::string_view(word.text).substr(1));
    if (name == "u") options.unmount = true;
    if (name == "cd" || name == "z") options.lists_or_moves = true;
    bool takes_value = false;
    for (const std::string_view v : valued) takes_value = takes_value || name == v;
    // The value is skipped whatever it looks like, so it cannot be taken for a letter or a
    // directory: "mount -t dir c /games" leaves just c and /games. When the option is the last
    // word there is no value to take, and `type` stays empty.
    if (takes_value && i + 1 < words.size()) {
      ++i;
      if (name == "t") options.type = LowerText(words[i].text);
    }
  }
  return options;
}

// Good for a single Parse, which moves the gathered configuration out at its end.
class Parser {
 public:
  Parser(std::string_view config_path, const DosboxConfigOptions& options)
      : options_(options), directory_(DirectoryOf(config_path)) {}

  DosboxConfig Parse(std::string_view text);

 private:
  // What holds a letter: a directory (in config_.drives) or an image.
  struct Image {
    // A letter is held either here or in config_.drives, not in both: Mount and ImageMount look at
    // the two before they take a letter, and Unmount clears the two.
    bool held = false;
    int line = 0;
  };

  void Command(std::string_view line, int number);
  void Mount(std::string_view line, const std::vector<Word>& words, int number);
  void ImageMount(std::string_view line, const std::vector<Word>& words, int number);
  void Unmount(std::string_view line, const Options& sorted, int number);
  void Warn(int line, DosboxWarningKind kind, char letter, std::string path, std::string text);
  // The host path a mount line's path stands for; nullopt (and a warning)
  // when it cannot be told.
  std::optional<std::string> HostPath(const std::string& written, char letter, int number,
                                      std::string_view line);

  bool IsSeparator(char c) const { return HostPaths(options_.style).IsSeparator(c); }
  bool IsAbsolute(std::string_view path) const;
  // The part of `path` up to its last separator (on Windows, or its drive's
  // colon), "" when it has none.
  std::string DirectoryOf(std::string_view path) const;

  // A reference, so the caller's options must outlive the parser. It has to stand before
  // directory_, because members are initialized in this order and DirectoryOf already reads the
  // style from it.
  const DosboxConfigOptions& options_;
  std::string directory_;
  DosboxConfig config_;
  std::array<Image, 26> images_{};
};

bool Parser::IsAbsolute(std::string_view path) const {
  if (!path.empty() && IsSeparator(path[0])) return true;
  // On Windows "C:\BBS" is absolute and "C:BBS" is on drive C's current
  // folder: neither lies below the file's directory.
  return options_.style == HostPathStyle::kWindows && DriveNumberOf(path) > 0;
}

// The separator stays on the result, so HostPath can append to it directly: "/home/me/dosbox.conf"
// gives "/home/me/".
std::string Parser::DirectoryOf(std::string_view path) const {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return std::string(path.substr(0, i));
  }
  if (options_.style == HostPathStyle::kWindows && DriveNumberOf(path) >= 0) {
    return std::string(path.substr(0, 2));
  }
  return "";
}

void Parser::Warn(int line, DosboxWarningKind kind, char letter, std::string path,
                  std::string text) {
  config_.warnings.push_back({line, kind, letter, std::move(path), std::move(text)});
}

DosboxConfig Parser::Parse(std::string_view text) {
  // A UTF-8 byte order mark would otherwise hide a section header on the first line, which must
  // begin with "[".
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  bool in_autoexec = false;
  int number = 0;
  while (!text.empty()) {
    // Counted before any line is skipped, so blank lines and comments count too and the numbers,
    // from 1, match those of an editor.
    ++number;
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The carriage return of a DOS line end has to go before Trim, which takes off only spaces and
    // tabs.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty()) continue;
    // Whatever follows the "]" is ignored. Any other header ends the autoexec section, and a later
    // [autoexec] resumes it, while autoexec_line keeps the first one's number; 0 there means none
    // was found.
    if (line[0] == '[' && line.find(']') != std::string_view::npos) {
      const std::string_view name = Trim(line.substr(1, line.find(']') - 1));
      in_autoexec = LowerText(name) == "autoexec";
      if (in_autoexec && config_.autoexec_line == 0) config_.autoexec_line = number;
      continue;
    }
    if (!in_autoexec || line[0] == '#') continue;
    // In DOS batch files a leading "@" only keeps the command from being echoed, so "@mount c
    // /games" still mounts.
    if (line[0] == '@') line = Trim(line.substr(1));
    if (!line.empty()) Command(line, number);
  }
  // A member is not moved by a plain return, hence the explicit move.
  return std::move(config_);
}

void Parser::Command(std::string_view line, int number) {
  bool unclosed = false;
  const std::vector<Word> words = SplitWords(line, unclosed);
  if (words.empty()) return;
  const std::string command = CommandName(words[0].text);
  // Other commands are passed over without a warning, as the section may hold anything DOSBox can
  // run.
  if (command != "mount" && command != "imgmount") return;
  // Counted before the checks below, so a faulty mount line, or one with -u, counts as well.
  // NothingMountedText uses this to tell a section without mount lines from one whose lines left
  // nothing mounted.
  if (command == "mount") ++config_.mount_lines;
  if (unclosed) {
    Warn(number, DosboxWarningKind::kUnclosedQuote, 0, "",
         ShownLine(line) + ": a double quote is not closed; the line is left out");
    return;
  }
  if (command == "mount") {
    Mount(line, words, number);
  } else {
    ImageMount(line, words, number);
  }
}

void Parser::Unmount(std::string_view line, const Options& sorted, int number) {
  const char letter = sorted.positional.empty() ? 0 : DriveLetter(sorted.positional[0]->text);
  if (letter == 0) {
    Warn(number, DosboxWarningKind::kNotALetter, 0, "",
         ShownLine(line) + ": names no drive letter to unmount");
    return;
  }
  const auto index = static_cast<std::size_t>(letter - 'A');
  // Both tables are cleared, so either command's -u frees the letter whatever holds it. Freeing a
  // letter that nothing holds is no error and gives no warning.
  config_.drives[index].reset();
  images_[index] = {};
}

void Parser::Mount(std::string_view line, const std::vector<Word>& words, int number) {
  const Options sorted = SortWords(words, {"t", "label", "freesize", "size", "usecd", "z"});
  if (sorted.unmount) {
    Unmount(line, sorted, number);
    return;
  }
  const auto& rest = sorted.positional;
  // `mount` and `mount c` only tell what DOSBox has mounted; so does -cd,
  // and -z moves DOSBox's own drive.
  const bool has_options = rest.size() + 1 < words.size();
  const char letter = rest.empty() ? 0 : DriveLetter(rest[0]->text);
  // Without options the positional words and the command make up the whole line. "mount c" has one
  // and one, two of two words, and is passed over; "mount c -t dir" has one and one of four, so it
  // goes on to the warning about a missing directory.
  if (sorted.lists_or_moves ||
      (!has_options && (rest.empty() || (rest.size() == 1 && letter != 0)))) {
    return;
  }
  if (letter == 0) {
    Warn(number, DosboxWarningKind::kNotALetter, 0, "",
         rest.empty() ? ShownLine(line) + ": names no drive letter"
                      : ShownLine(line) + ": " + Shown(rest[0]->text) + " is not a drive letter");
    return;
  }
  // An empty path in quotes is refused here too; HostPath relies on that when it looks at the
  // first character.
  if (rest.size() < 2 || rest[1]->text.empty()) {
    Warn(number, DosboxWarningKind::kNoPath, letter, "",
         ShownLine(line) + ": names no directory for " + std::string(1, letter) + ":");
    return;
  }
  const std::string& written = rest[1]->text;
  // "mount c /my games" ends up here, with three positional words: c, /my and games.
  if (rest.size() > 2) {
    Warn(number, DosboxWarningKind::kExtraWords, letter, written,
         ShownLine(line) + ": more than one directory for " + std::string(1, letter) +
             ": (put a path with blanks in double quotes); the line is left out");
    return;
  }
  // Tested before the letter is looked up, so an overlay neither takes a free letter nor disturbs
  // the mount that has it.
  if (sorted.type == "overlay") {
    Warn(number, DosboxWarningKind::kOverlay, letter, written,
         ShownLine(line) + ": an overlay is not supported; its files are left out of " +
             std::string(1, letter) + ":");
    return;
  }
  const auto index = static_cast<std::size_t>(letter - 'A');
  const std::optional<DosboxMount>& standing = config_.drives[index];
  // The first mount wins. A later line gets the letter only after an unmount has cleared both
  // tables.
  if (standing || images_[index].held) {
    const int by = standing ? standing->line : images_[index].line;
    Warn(number, DosboxWarningKind::kAlreadyMounted, letter, written,
         ShownLine(line) + ": " + std::string(1, letter) + ": is mounted already by line " +
             std::to_string(by) + ", which DOSBox keeps (mount -u " +
             std::string(1, Lower(letter)) + " before this line replaces it)");
    return;
  }
  std::optional<std::string> host_path = HostPath(written, letter, number, line);
  // HostPath has already warned. The letter stays free, so a later line can still mount it.
  if (!host_path) return;
  config_.drives[index] = DosboxMount{std::move(*host_path), written, number};
}

// Takes a path that is not empty. The result is only put together as text: "." and ".." stay in
// it, and nothing here checks that the directory exists.
std::optional<std::string> Parser::HostPath(const std::string& written, char letter, int number,
                                            std::string_view line) {
  std::string path = written;
  if (path[0] == '~') {
    // "~bob/games" is refused with "~bob" in the message, while "~" and "~/games" go on to the
    // home directory below.
    if (path.size() > 1 && !IsSeparator(path[1])) {
      std::size_t end = 1;
      while (end < path.size() && !IsSeparator(path[end])) ++end;
      Warn(number, DosboxWarningKind::kOtherUsersHome, letter, written,
           ShownLine(line) + ": " + Shown(path.substr(0, end)) +
               " is not expanded (only ~ alone, for the home directory, is); the line is left "
               "out");
      return std::nullopt;
    }
    if (!options_.home || options_.home->empty()) {
      Warn(number, DosboxWarningKind::kNoHome, letter, written,
           ShownLine(line) +
               ": ~ stands for the home directory, and HOME is not set; the line "
               "is left out");
      return std::nullopt;
    }
    std::string home = *options_.home;
    // "/home/me/" and "~/x" make "/home/me/x"; a home of "/" stays "/".
    while (home.size() > 1 && IsSeparator(home.back()) && path.size() > 1) home.pop_back();
    // With a home of "/" and "~/x" the home becomes empty, so the result is "/x" and not "//x".
    // For "~" alone the home is used as it stands.
    if (home.size() == 1 && IsSeparator(home[0]) && path.size() > 1) home.clear();
    return home + path.substr(1);
  }
  if (IsAbsolute(path)) return path;
  // With the file at "/home/me/dosbox.conf", "games" becomes "/home/me/games".
  return directory_ + path;
}

// Mounts nothing, but notes the letter as held, so that a later mount on it is refused just as it
// would be after a directory mount.
void Parser::ImageMount(std::string_view line, const std::vector<Word>& words, int number) {
  const Options sorted = SortWords(words, {"t", "fs", "size", "label", "ide", "freesize"});
  if (sorted.unmount) {
    Unmount(line, sorted, number);
    return;
  }
  const auto& rest = sorted.positional;
  // The first word is a letter, or a number (0 to 3) for a drive to boot.
  const char letter = rest.empty() ? 0 : DriveLetter(rest[0]->text);
  // The same words twice: `images` as written, for the warning's path, and `shown` made printable,
  // for its text.
  std::string images;
  std::string shown;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    images += (i > 1 ? " " : "") + rest[i]->text;
    shown += " " + Shown(rest[i]->text);
  }
  const std::string drive = rest.empty() ? "" : " " + Shown(rest[0]->text);
  Warn(number, DosboxWarningKind::kImageMount, letter, images,
       "imgmount" + drive + shown +
           " is not supported (mount the image's files with mount instead)");
  // A number, a missing word or anything else that is not a letter has been warned about, but
  // there is no letter to hold.
  if (letter == 0) return;
  const auto index = static_cast<std::size_t>(letter - 'A');
  // DOSBox refuses an image on a letter that is mounted; the mount stays.
  if (!config_.drives[index] && !images_[index].held) images_[index] = {true, number};
}

}  // namespace

// Letters held by an image do not count, since they give no host directory.
bool DosboxConfig::MountsAny() const {
  for (const auto& drive : drives) {
    if (drive) return true;
  }
  return false;
}

// The text is a predicate, to be put after the name of the file; it is empty when some drive is
// mounted. The cases go from the missing section to the mount lines that had no lasting effect.
std::string DosboxConfig::NothingMountedText() const {
  if (MountsAny()) return "";
  if (autoexec_line == 0) return "has no [autoexec] section";
  const std::string where = "its [autoexec] section (line " + std::to_string(autoexec_line) + ")";
  if (mount_lines == 0) return "has no mount line in " + where;
  return "mounts no drive in " + where + ": " +
         (warnings.empty() ? "each mount is undone by mount -u"
                           : "see the warnings about its mount lines");
}

DosboxConfig ParseDosboxConfig(std::string_view text, const std::string& config_path,
                               const DosboxConfigOptions& options) {
  return Parser(config_path, options).Parse(text);
}

std::optional<DosboxConfig> ReadDosboxConfig(HostFs& fs, const std::string& path,
                                             const DosboxConfigOptions& options,
                                             DosboxReadError& error) {
  // Cleared first, so that nothing from an earlier call remains in it after a success.
  error = {};
  // An errno wins over `text`, which is used only when the errno is 0; that is why callers with an
  // errno may pass "".
  const auto fail = [&error](int host_errno, std::string text) {
    error.host_errno = host_errno;
    error.text = host_errno != 0 ? PrintableText(HostErrorText(host_errno)) : std::move(text);
    return std::nullopt;
  };
  // O_NONBLOCK: a FIFO without a writer must not hold the run up.
  const int fd = fs.Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  // The file layer returns a failure as a negative errno, hence the change of sign here and for
  // the calls below.
  if (fd < 0) return fail(-fd, "");
  std::string text;
  int host_errno = 0;
  std::string problem;
  HostEntryStatus status;
  // Asked of the open descriptor and not of the path, so the answer is about the very file that is
  // read, even if the name is replaced meanwhile.
  const int stat_result = fs.StatusOf(fd, status);
  if (stat_result < 0) {
    host_errno = -stat_result;
  } else if (status.kind == HostFileKind::kDirectory) {
    host_errno = EISDIR;
  } else if (status.kind != HostFileKind::kRegular) {
    problem = std::string("is not a regular file (") + HostFileKindText(status.kind) + ")";
  } else if (status.size > kDosboxConfigMaxBytes) {
    problem = "is larger than " + std::to_string(kDosboxConfigMaxBytes) + " bytes";
  } else {
    for (;;) {
      const std::size_t held = text.size();
      // The text grows by a whole chunk to make room and is then cut back to what was really read,
      // so a short read leaves no zero bytes behind and a failed one adds nothing.
      text.resize(held + kReadChunk);
      const std::int64_t n = fs.Read(fd, text.data() + held, kReadChunk);
      text.resize(held + static_cast<std::size_t>(n > 0 ? n : 0));
      if (n < 0) {
        host_errno = static_cast<int>(-n);
        break;
      }
      if (n == 0) break;
      // The file grew while it was read.
      if (text.size() > kDosboxConfigMaxBytes) {
        problem = "is larger than " + std::to_string(kDosboxConfigMaxBytes) + " bytes";
        break;
      }
    }
  }
  // Each outcome after the open comes through here, so the descriptor is closed exactly once; a
  // new early return above would leak it.
  fs.Close(fd);
  if (host_errno != 0 || !problem.empty()) return fail(host_errno, std::move(problem));
  return ParseDosboxConfig(text, path, options);
}

}  // namespace twinscan
