// Fuzz target: one byte of choices, then a DOSBox configuration file, read
// by ReadDosboxConfig from an in-memory tree. The choice byte's bit 0 takes
// Windows paths, bit 1 gives no home directory, bit 2 names the file
// relative to the current directory; a seed's first byte is an ASCII digit
// ('0' for none of them). What the reader gives must be what
// ParseDosboxConfig makes of the same bytes, and must agree with the lines
// of the file: each drive and warning on a line that can give it, paths made
// as the rules say, warnings one printable line each.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dosbox_config.h"
#include "fuzz/fuzz_check.h"
#include "hostfs/host_path.h"
#include "hostfs/memory_fs.h"

namespace {

using twinscan::DosboxConfig;
using twinscan::DosboxMount;
using twinscan::DosboxWarning;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The file's lines as the reader numbers them (split at LF, from 1), in
// lower case and without their double quotes, which only join words.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line;
    for (const char c : Lower(text.substr(start, end - start))) {
      if (c != '"') line += c;
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool Printable(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f) return false;
  }
  return true;
}

bool SameMount(const std::optional<DosboxMount>& a, const std::optional<DosboxMount>& b) {
  if (!a || !b) return !a && !b;
  return a->host_path == b->host_path && a->written == b->written && a->line == b->line;
}

bool SameWarning(const DosboxWarning& a, const DosboxWarning& b) {
  return a.line == b.line && a.kind == b.kind && a.letter == b.letter && a.path == b.path &&
         a.text == b.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  twinscan::fuzz::ByteReader choices(data, size);
  const std::uint8_t choice = choices.Byte();
  const bool windows = (choice & 1) != 0;
  const bool no_home = (choice & 2) != 0;
  const bool relative = (choice & 4) != 0;
  const std::string text =
      size > 1 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : "";

  twinscan::DosboxConfigOptions options;
  options.style = windows ? twinscan::HostPathStyle::kWindows : twinscan::HostPathStyle::kPosix;
  const std::string home = windows ? "C:\\Users\\fuzz" : "/home/fuzz";
  if (!no_home) options.home = home;
  // MemoryFs spells its paths the POSIX way whatever the style parsed.
  const std::string path = relative ? "dosbox.conf" : "/home/fuzz/dosbox/dosbox.conf";
  const std::string directory = relative ? "" : "/home/fuzz/dosbox/";

  twinscan::MemoryFs fs;
  FUZZ_CHECK(fs.AddFile("/home/fuzz/dosbox/dosbox.conf", text));
  FUZZ_CHECK(fs.SetCurrentDirectory("/home/fuzz/dosbox"));
  twinscan::DosboxReadError error;
  const std::optional<DosboxConfig> read = ReadDosboxConfig(fs, path, options, error);
  FUZZ_CHECK(fs.OpenCount() == 0);
  if (text.size() > twinscan::kDosboxConfigMaxBytes) {
    FUZZ_CHECK(!read);
    FUZZ_CHECK(error.host_errno == 0 && !error.text.empty());
    return 0;
  }
  FUZZ_CHECK(read);
  FUZZ_CHECK(error.host_errno == 0 && error.text.empty());
  const DosboxConfig& config = *read;

  // What the file gave is what its bytes give.
  const DosboxConfig parsed = ParseDosboxConfig(text, path, options);
  for (int drive = 1; drive <= 26; ++drive) {
    FUZZ_CHECK(SameMount(config.Drive(drive), parsed.Drive(drive)));
  }
  FUZZ_CHECK(config.warnings.size() == parsed.warnings.size());
  for (std::size_t i = 0; i < config.warnings.size(); ++i) {
    FUZZ_CHECK(SameWarning(config.warnings[i], parsed.warnings[i]));
  }
  FUZZ_CHECK(config.autoexec_line == parsed.autoexec_line);
  FUZZ_CHECK(config.mount_lines == parsed.mount_lines);

  const std::vector<std::string> lines = Lines(text);
  const auto line_count = static_cast<int>(lines.size());
  FUZZ_CHECK(config.autoexec_line >= 0 && config.autoexec_line <= line_count);
  if (config.autoexec_line > 0) {
    FUZZ_CHECK(lines[static_cast<std::size_t>(config.autoexec_line - 1)].find("autoexec") !=
               std::string::npos);
  }

  int mapped = 0;
  for (int drive = 1; drive <= 26; ++drive) {
    const std::optional<DosboxMount>& mount = config.Drive(drive);
    if (!mount) continue;
    ++mapped;
    FUZZ_CHECK(config.autoexec_line > 0 && mount->line > config.autoexec_line);
    FUZZ_CHECK(mount->line <= line_count);
    const std::string& line = lines[static_cast<std::size_t>(mount->line - 1)];
    FUZZ_CHECK(line.find("mount") != std::string::npos);
    FUZZ_CHECK(line.find(static_cast<char>('a' + drive - 1)) != std::string::npos);
    FUZZ_CHECK(!mount->written.empty());
    // The path as the rules make it from what was written.
    const std::string& written = mount->written;
    const auto separator = [windows](char c) { return c == '/' || (windows && c == '\\'); };
    if (written[0] == '~') {
      FUZZ_CHECK(!no_home);
      FUZZ_CHECK(written.size() == 1 || separator(written[1]));
      FUZZ_CHECK(mount->host_path == (written.size() == 1 ? home : home + written.substr(1)));
    } else if (separator(written[0]) ||
               (windows && written.size() >= 2 && written[1] == ':' &&
                Lower(written.substr(0, 1)).find_first_of("abcdefghijklmnopqrstuvwxyz") == 0)) {
      FUZZ_CHECK(mount->host_path == written);
    } else {
      FUZZ_CHECK(mount->host_path == directory + written);
    }
  }
  FUZZ_CHECK(mapped <= config.mount_lines);
  FUZZ_CHECK(config.MountsAny() == (mapped > 0));
  FUZZ_CHECK(config.NothingMountedText().empty() == (mapped > 0));

  int previous_line = 0;
  for (const DosboxWarning& warning : config.warnings) {
    // One warning a line at most, in the order of the lines.
    FUZZ_CHECK(warning.line > previous_line && warning.line <= line_count);
    FUZZ_CHECK(config.autoexec_line > 0 && warning.line > config.autoexec_line);
    previous_line = warning.line;
    FUZZ_CHECK(lines[static_cast<std::size_t>(warning.line - 1)].find("mount") !=
               std::string::npos);
    FUZZ_CHECK(warning.letter == 0 || (warning.letter >= 'A' && warning.letter <= 'Z'));
    FUZZ_CHECK(!warning.text.empty() && Printable(warning.text));
  }
  return 0;
}
