/*
 * Tidies paths purely as text by splitting them into parts and joining these again from the root;
 * as links are not resolved, "/a/link/.." becomes "/a" wherever the link leads.
 */
#include "dos/host_path.h"

namespace twinscan {

std::vector<std::string> HostPathComponents(const std::string& path) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!components.empty()) components.pop_back();
    } else if (!part.empty() && part != ".") {
      components.push_back(part);
    }
    start = end + 1;
  }
  return components;
}

std::string JoinHostPath(const std::string& root, const std::vector<std::string>& components) {
  std::string path = root;
  for (const std::string& part : components) {
    // A root of "/" already ends in the separator, so "a" below it gives "/a" and not "//a".
    if (path.empty() || path.back() != '/') path += '/';
    path += part;
  }
  return path.empty() ? "/" : path;
}

std::string NormaliseHostPath(const std::string& path, const std::string& base) {
  const std::string absolute = !path.empty() && path[0] == '/' ? path : base + "/" + path;
  return JoinHostPath("/", HostPathComponents(absolute));
}

}  // namespace twinscan
