#include "dos/drive_map.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "base/dos_text.h"
#include "hostfs/host_error.h"
#include "hostfs/host_path.h"

namespace twinscan {

namespace {

constexpr int kDefaultRootDrive = 3;  // C:

bool IsDosSeparator(char c) { return c == '\\' || c == '/'; }

// Symlinked spellings of a directory must land on the same drive, so a path
// that exists is taken as the host knows it; one that does not is tidied.
// Windows paths are only tidied: its links are rare in a BBS tree, and the
// host's own form of a path there is a long-path name no user writes.
std::string CanonicalHostPath(const HostPaths& paths, const std::string& path,
                              const std::string& base) {
  std::string tidy = paths.Normalise(path, base);
#ifndef _WIN32
  if (paths.style() == HostPathStyle::kPosix) {
    char* real = ::realpath(tidy.c_str(), nullptr);
    if (real == nullptr) return tidy;
    std::string result = real;
    std::free(real);
    return result;
  }
#endif
  return tidy;
}

std::string DosText(const std::vector<std::string>& components) {
  std::string text;
  for (const std::string& part : components) {
    if (!text.empty()) text += '\\';
    text += AsciiUpper(part);
  }
  return text;
}

// The entry of a directory that a name stands for, or no entry: then
// `host_errno` is 0 when there is no such name, else why the host could
// not tell.
struct LookedUp {
  std::optional<HostDirEntry> entry;
  int host_errno = 0;
};

// The entry of `dir` that `name` stands for. A spelling of `spellings` (in
// their order) comes first when the host holds it: these are the names of
// directories the map has given DOS forms for, which are upper case and
// must lead back to where they were made even when a sibling's name
// differs only in case. Then the exact name (one stat, no listing), else
// the byte-wise smallest of the names that match ignoring case. Only a
// stat that finds no such name falls back to the listing: a refused one
// would refuse the listing as well, or hide what is wrong with the disk
// behind a "not found".
LookedUp Lookup(HostFs& fs, const HostPaths& paths, const std::string& dir, const std::string& name,
                const std::vector<std::string>& spellings) {
  bool is_directory = false;
  const int looked = fs.IsDirectory(paths.Join(dir, {name}), is_directory);
  if (looked == 0) {
    for (const std::string& spelling : spellings) {
      if (spelling == name) break;
      bool spelled_directory = false;
      const int other = fs.IsDirectory(paths.Join(dir, {spelling}), spelled_directory);
      if (other == 0) return {HostDirEntry{spelling, spelled_directory}, 0};
      if (!HostErrorMeansNotFound(-other)) return {std::nullopt, -other};
    }
    return {HostDirEntry{name, is_directory}, 0};
  }
  if (!HostErrorMeansNotFound(-looked)) return {std::nullopt, -looked};
  std::vector<HostDirEntry> entries;
  if (const int listed = fs.ListDirectory(dir, entries); listed != 0) {
    return {std::nullopt, HostErrorMeansNotFound(-listed) ? 0 : -listed};
  }
  for (const std::string& spelling : spellings) {
    for (const HostDirEntry& entry : entries) {
      if (entry.name == spelling) return {entry, 0};
    }
  }
  std::optional<HostDirEntry> best;
  for (const HostDirEntry& entry : entries) {
    if (EqualIgnoringAsciiCase(entry.name, name) && (!best || entry.name < best->name))
      best = entry;
  }
  return {best, 0};
}

// The name that `path` has after `components`, when it leads on through
// them and that name is `part` ignoring case.
void AddSpelling(const std::vector<std::string>& path, const std::vector<std::string>& components,
                 const std::string& part, std::vector<std::string>& spellings) {
  if (path.size() <= components.size()) return;
  if (!std::equal(components.begin(), components.end(), path.begin())) return;
  const std::string& next = path[components.size()];
  if (!EqualIgnoringAsciiCase(next, part)) return;
  if (std::find(spellings.begin(), spellings.end(), next) == spellings.end()) {
    spellings.push_back(next);
  }
}

}  // namespace

DriveMap DriveMap::FromEnvironment(const EnvLookup& env, const std::string& host_cwd,
                                   const HostLayout& host) {
  DriveMap map;
  map.paths_ = host.paths();
  const std::string top = host.style == HostPathStyle::kWindows ? "C:\\" : "/";
  map.host_cwd_ = CanonicalHostPath(map.paths_, host_cwd.empty() ? top : host_cwd, top);
  for (int i = 0; i < 26; ++i) {
    const std::optional<std::string> value = env(SettingName(i + 1));
    if (value && !value->empty()) {
      map.roots_[static_cast<std::size_t>(i)] =
          CanonicalHostPath(map.paths_, *value, map.host_cwd_);
    } else if (host.style == HostPathStyle::kWindows && ((host.drives >> i) & 1u) != 0) {
      map.roots_[static_cast<std::size_t>(i)] = std::string(1, static_cast<char>('A' + i)) + ":\\";
    }
  }
  std::vector<std::string> below;
  int drive = map.DriveHolding(map.host_cwd_, below);
  if (drive == 0) {
    // The host root (on Windows, the share or drive the run was started
    // on) stands in for the disk the program was started from.
    for (int letter = kDefaultRootDrive; letter <= 26 && drive == 0; ++letter) {
      if (!map.roots_[static_cast<std::size_t>(letter - 1)]) drive = letter;
    }
    for (int letter = 1; letter < kDefaultRootDrive && drive == 0; ++letter) {
      if (!map.roots_[static_cast<std::size_t>(letter - 1)]) drive = letter;
    }
    if (drive == 0) return map;  // all 26 letters taken elsewhere: C: at its root
    map.roots_[static_cast<std::size_t>(drive - 1)] = map.paths_.RootOf(map.host_cwd_);
    map.root_stand_in_ = drive;
    below = map.paths_.Components(map.host_cwd_);
  }
  map.current_drive_ = drive;
  map.current_dirs_[static_cast<std::size_t>(drive - 1)] = below;
  return map;
}

int DriveMap::DriveHolding(const std::string& host_path, std::vector<std::string>& below) const {
  int best = 0;
  std::size_t best_length = 0;
  for (int i = 0; i < 26; ++i) {
    const std::optional<std::string>& root = roots_[static_cast<std::size_t>(i)];
    std::vector<std::string> parts;
    if (!root || !paths_.Below(*root, host_path, parts)) continue;
    // Strictly longer only: of two drives on the same root the first letter wins.
    if (best == 0 || root->size() > best_length) {
      best = i + 1;
      best_length = root->size();
      below = parts;
    }
  }
  return best;
}

std::string DriveMap::SettingName(int drive) {
  // Not "TWINSCAN_DRIVE_" + letter: g++ 12's link-time optimiser takes
  // that join for an overflow of the literal's short buffer.
  std::string name = "TWINSCAN_DRIVE_?";
  name.back() = static_cast<char>('A' + drive - 1);
  return name;
}

std::string DriveMap::UnmappedDriveText(int drive) {
  if (drive < 1 || drive > 26) return "no such drive";
  const std::string letter(1, static_cast<char>('A' + drive - 1));
  return "drive " + letter + ": is not mapped; set " + SettingName(drive) +
         " to the host directory that stands for " + letter + ":\\";
}

std::string DriveMap::UnmappedText(int drive) const {
  if (paths_.style() != HostPathStyle::kWindows || drive < 1 || drive > 26) {
    return UnmappedDriveText(drive);
  }
  const std::string letter(1, static_cast<char>('A' + drive - 1));
  return "this host has no drive " + letter + ": and no setting maps it; set " +
         SettingName(drive) + " to the folder that stands for " + letter + ":\\";
}

std::string DriveMap::RootStandInText() const {
  if (root_stand_in_ == 0) return "";
  const std::string letter(1, static_cast<char>('A' + root_stand_in_ - 1));
  if (paths_.style() == HostPathStyle::kWindows) {
    return letter + ": was " + *roots_[static_cast<std::size_t>(root_stand_in_ - 1)] +
           ", as no drive letter or TWINSCAN_DRIVE_x setting holds the current directory";
  }
  return letter +
         ": was the host root /, as no TWINSCAN_DRIVE_x setting holds the current directory";
}

int DriveMap::CurrentDrive() const { return current_drive_; }

std::optional<std::string> DriveMap::DriveRoot(int drive) const {
  if (drive < 1 || drive > 26) return std::nullopt;
  return roots_[static_cast<std::size_t>(drive - 1)];
}

std::string DriveMap::CurrentDosDirectory(int drive) const {
  if (!DriveRoot(drive)) return "";
  return DosText(current_dirs_[static_cast<std::size_t>(drive - 1)]);
}

std::string DriveMap::CurrentHostDirectory(int drive) const {
  const std::optional<std::string> root = DriveRoot(drive);
  if (!root) return "";
  return paths_.Join(*root, current_dirs_[static_cast<std::size_t>(drive - 1)]);
}

int DriveMap::Place(const std::string& host_dir, std::vector<std::string>& below) const {
  // The path as written first: a link inside a drive (C:\BBS standing for a
  // directory elsewhere) is still reached through that drive. Only a path
  // that no drive holds is followed to where its links lead.
  const std::string tidy = paths_.Normalise(host_dir, host_cwd_);
  const int drive = DriveHolding(tidy, below);
  if (drive != 0) return drive;
  const std::string real = CanonicalHostPath(paths_, host_dir, host_cwd_);
  return real == tidy ? 0 : DriveHolding(real, below);
}

void DriveMap::PreferSpellingOf(const std::string& host_dir) {
  preferred_host_dir_ = host_dir;
  preferred_.clear();
  preferred_drive_ = host_dir.empty() ? 0 : Place(host_dir, preferred_);
}

std::optional<std::string> DriveMap::ToDos(const std::string& host_dir) const {
  std::vector<std::string> below;
  const int drive = Place(host_dir, below);
  if (drive == 0) return std::nullopt;
  return std::string(1, static_cast<char>('A' + drive - 1)) + ":\\" + DosText(below);
}

DriveMap::Resolved DriveMap::Resolve(HostFs& fs, const std::string& dos_path) const {
  std::vector<std::string> components;
  return ResolveComponents(fs, dos_path, components);
}

DriveMap::Resolved DriveMap::ResolveComponents(HostFs& fs, const std::string& dos_path,
                                               std::vector<std::string>& components) const {
  const std::string path = BeforeNul(dos_path);
  Resolved result;
  std::size_t start = 0;
  int drive = current_drive_;
  if (const int named = DriveNumberOf(path); named >= 0) {
    drive = named;
    start = 2;
  }
  const std::optional<std::string> root = DriveRoot(drive);
  if (!root) {
    result.host_path = path;
    result.error = dos_error::kInvalidDrive;
    return result;
  }
  result.drive = drive;

  std::vector<std::string> parts;
  for (std::size_t i = start; i <= path.size();) {
    std::size_t end = i;
    while (end < path.size() && !IsDosSeparator(path[end])) ++end;
    if (end > i) parts.push_back(path.substr(i, end - i));
    i = end + 1;
  }
  const bool absolute = start < path.size() && IsDosSeparator(path[start]);
  components =
      absolute ? std::vector<std::string>{} : current_dirs_[static_cast<std::size_t>(drive - 1)];

  bool ends_on_entry = false;  // the last part named an entry, not "." or ".."
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::string& part = parts[k];
    const bool last = k + 1 == parts.size();
    ends_on_entry = false;
    if (part == ".") continue;
    if (part == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    const std::string dir = paths_.Join(*root, components);
    std::vector<std::string> spellings;
    if (preferred_drive_ == drive) AddSpelling(preferred_, components, part, spellings);
    AddSpelling(current_dirs_[static_cast<std::size_t>(drive - 1)], components, part, spellings);
    const LookedUp looked = Lookup(fs, paths_, dir, part, spellings);
    const std::optional<HostDirEntry>& found = looked.entry;
    if (!found || (!last && !found->is_directory)) {
      std::vector<std::string> rest(parts.begin() + static_cast<std::ptrdiff_t>(k), parts.end());
      if (found) rest.front() = found->name;
      result.host_path = paths_.Join(dir, rest);
      if (looked.host_errno != 0) {
        result.error = DosErrorNumber(looked.host_errno);
        result.host_errno = looked.host_errno;
      } else {
        result.error = last ? dos_error::kFileNotFound : dos_error::kPathNotFound;
      }
      return result;
    }
    components.push_back(found->name);
    result.is_directory = found->is_directory;
    ends_on_entry = true;
  }
  result.host_path = paths_.Join(*root, components);
  if (!ends_on_entry) {
    // A drive's root or current directory, or where "." and ".." led: it
    // must still be a directory on the host.
    bool is_directory = false;
    const int looked = fs.IsDirectory(result.host_path, is_directory);
    if (looked != 0 && !HostErrorMeansNotFound(-looked)) {
      result.error = DosErrorNumber(-looked);
      result.host_errno = -looked;
      return result;
    }
    if (looked != 0 || !is_directory) {
      result.error = dos_error::kPathNotFound;
      return result;
    }
    result.is_directory = true;
  }
  return result;
}

bool DriveMap::SetCurrentDrive(int drive) {
  if (!DriveRoot(drive)) return false;
  current_drive_ = drive;
  return true;
}

int DriveMap::ChangeDirectory(HostFs& fs, const std::string& dos_path, int* host_errno) {
  std::vector<std::string> components;
  const Resolved resolved = ResolveComponents(fs, dos_path, components);
  if (host_errno != nullptr) *host_errno = resolved.host_errno;
  if (resolved.error == dos_error::kInvalidDrive || resolved.host_errno != 0) {
    return resolved.error;
  }
  // DOS says "path not found" for a missing last directory too.
  if (resolved.error != 0 || !resolved.is_directory) return dos_error::kPathNotFound;
  current_dirs_[static_cast<std::size_t>(resolved.drive - 1)] = components;
  return 0;
}

}  // namespace twinscan
