/*
 * Turns path text into a root and a list of components, then joins them again, using nothing but
 * the strings, apart from the DriveFolder callback. One splitter serves both styles and drops
 * empty parts, "." and "..", so joining its output gives a tidy path. The Windows half first cuts
 * the root off, which keeps ".." from ever climbing into the drive or share. HostPaths picks the
 * POSIX or Windows branch by its style; Normalise is the step that accepts untidy input, and Below
 * relies on both its paths having been through it.
 */
#include "hostfs/host_path.h"

#include "base/dos_text.h"

namespace twinscan {

namespace {

// The components of `text` split at `separator`, "" and "." dropped and
// ".." taking one back, onto `components`.
void AddComponents(const std::string& text, char separator, std::vector<std::string>& components) {
  // `start` may equal the size: an empty text or one ending in a separator then yields one last
  // empty part, which is dropped. When no separator is left, `end` is the size, so `start` passes
  // it and the loop stops.
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    if (part == "..") {
      // This can take back components a previous call put in the vector, which is how "..\X" added
      // after "BBS\FILES" gives BBS, X. On an empty vector ".." is ignored.
      if (!components.empty()) components.pop_back();
    } else if (!part.empty() && part != ".") {
      components.push_back(part);
    }
    start = end + 1;
  }
}

}  // namespace

std::vector<std::string> HostPathComponents(const std::string& path) {
  std::vector<std::string> components;
  AddComponents(path, '/', components);
  return components;
}

std::string JoinHostPath(const std::string& root, const std::vector<std::string>& components) {
  std::string path = root;
  for (const std::string& part : components) {
    // The test keeps a root of "/" from giving "//bbs".
    if (path.empty() || path.back() != '/') path += '/';
    path += part;
  }
  return path.empty() ? "/" : path;
}

std::string NormaliseHostPath(const std::string& path, const std::string& base) {
  // Doubled slashes from this join vanish in the split. Against "/a/b", "../x/./y" becomes
  // "/a/b/../x/./y" and then "/a/x/y"; an empty path gives the base itself.
  const std::string absolute = !path.empty() && path[0] == '/' ? path : base + "/" + path;
  return JoinHostPath("/", HostPathComponents(absolute));
}

namespace {

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view start) {
  return EqualIgnoringAsciiCase(text.substr(0, start.size()), start);
}

// Components of a Windows path text whose separators are all "\".
void AddWindowsComponents(const std::string& text, std::vector<std::string>& components) {
  AddComponents(text, '\\', components);
}

// A Windows path as its root and the text after it: "C:\" (the letter in
// upper case), "\\server\share", "\" for a path rooted on no drive, or ""
// for a relative one. The long-path forms ("\\?\C:\x", "\\?\UNC\s\sh\x")
// name the same places as the short ones.
struct WindowsRoot {
  std::string root;
  std::string rest;
  // A drive without its root ("C:BBS", "C:"): the rest is below the
  // drive's current folder, not its root.
  bool drive_relative = false;
};

WindowsRoot SplitWindowsRoot(const std::string& path) {
  std::string p = path;
  for (char& c : p) {
    if (c == '/') c = '\\';
  }
  if (p.starts_with("\\\\?\\UNC\\")) {
    // Eight characters go and two backslashes come back, so "\\?\UNC\s\sh\x" becomes "\\s\sh\x"
    // and is split as a share below.
    p = "\\\\" + p.substr(8);
  } else if ((p.starts_with("\\\\?\\") || p.starts_with("\\\\.\\")) && p.size() >= 6 &&
             p[5] == ':') {
    p = p.substr(4);
  }
  if (DriveNumberOf(p) > 0) {
    // For "C:\x" the rest is "\x"; its leading backslash only makes an empty part. "C:" and
    // "C:BBS" have no backslash at index 2 and count as drive-relative.
    return {std::string(1, AsciiUpper(p[0])) + ":\\", p.substr(2), p.size() == 2 || p[2] != '\\'};
  }
  // This must come before the test for a single leading backslash, which a share also passes. In
  // "\\srv\pub\a\b" the share ends at index 9, giving the root "\\srv\pub" and the rest "a\b";
  // with nothing after the share, the whole text is the root.
  if (p.starts_with("\\\\")) {
    const std::size_t server_end = p.find('\\', 2);
    const std::size_t share_end =
        server_end == std::string::npos ? std::string::npos : p.find('\\', server_end + 1);
    if (share_end == std::string::npos) return {p, ""};
    return {p.substr(0, share_end), p.substr(share_end + 1)};
  }
  if (p.starts_with('\\')) return {"\\", p.substr(1)};
  return {"", p};
}

}  // namespace

std::string HostPaths::Normalise(const std::string& path, const std::string& base) const {
  if (style_ == HostPathStyle::kPosix) return NormaliseHostPath(path, base);
  WindowsRoot split = SplitWindowsRoot(path);
  std::vector<std::string> components;
  if (split.drive_relative) {
    std::string folder;
    if (SplitWindowsRoot(base).root == split.root) {
      folder = base;
    } else if (drive_folder_ != nullptr) {
      folder = drive_folder_(split.root[0]);
    }
    const WindowsRoot from = SplitWindowsRoot(folder);
    // An empty or unfitting folder adds nothing, so the path lands on the root of its drive. With
    // "D:\WORK" as the folder, "D:X" becomes "D:\WORK\X".
    if (from.root == split.root && !from.drive_relative)
      AddWindowsComponents(from.rest, components);
  } else if (split.root.empty() || split.root == "\\") {
    const WindowsRoot from = SplitWindowsRoot(base);
    // Only a relative path takes the folders of the base; a rooted one takes just its root.
    // Against "D:\WORK", "X" gives "D:\WORK\X" and "\X" gives "D:\X".
    if (split.root.empty()) AddWindowsComponents(from.rest, components);
    split.root = from.root;
  }
  // Added last and to the same vector, so that a leading ".." in the path takes back folders of
  // the base.
  AddWindowsComponents(split.rest, components);
  return Join(split.root, components);
}

std::string HostPaths::RootOf(const std::string& path) const {
  if (style_ == HostPathStyle::kPosix) return "/";
  return SplitWindowsRoot(path).root;
}

std::vector<std::string> HostPaths::Components(const std::string& path) const {
  if (style_ == HostPathStyle::kPosix) return HostPathComponents(path);
  std::vector<std::string> components;
  AddWindowsComponents(SplitWindowsRoot(path).rest, components);
  return components;
}

std::string HostPaths::Join(const std::string& root,
                            const std::vector<std::string>& components) const {
  if (style_ == HostPathStyle::kPosix) return JoinHostPath(root, components);
  std::string path = root;
  for (const std::string& part : components) {
    // An empty root gets no separator, so the result stays relative, where the POSIX join would
    // put "/" in front.
    if (!path.empty() && path.back() != '\\') path += '\\';
    path += part;
  }
  return path;
}

bool HostPaths::Below(const std::string& root, const std::string& path,
                      std::vector<std::string>& below) const {
  if (style_ == HostPathStyle::kPosix) {
    // "/" needs its own case: it already ends in the separator, so the boundary test below would
    // look for a second slash and refuse "/bbs".
    if (root == "/") {
      below = HostPathComponents(path);
      return true;
    }
    if (path == root) {
      below.clear();
      return true;
    }
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/') {
      below = HostPathComponents(path.substr(root.size()));
      return true;
    }
    return false;
  }
  if (!StartsWithIgnoringAsciiCase(path, root)) return false;
  // A drive root such as "C:\" ends in its own separator; after a share or folder the next
  // character must be one, so "C:\BBS" does not hold "C:\BBSX". `root` must not be empty here, and
  // on a false return `below` is left as it was.
  if (path.size() > root.size() && root.back() != '\\' && path[root.size()] != '\\') return false;
  below.clear();
  AddWindowsComponents(path.substr(root.size()), below);
  return true;
}

}  // namespace twinscan
