/*
 * Keeps a tree of files and directories in memory and answers file calls on it, giving zero, a
 * count, a position or a descriptor on success and a negative errno value on failure. Paths are
 * made absolute against the current directory and walked from the root by name. An open descriptor
 * shares ownership of its node, so it goes on working after the name is renamed or removed.
 * Position, access and append mode belong to the descriptor, while bytes, permissions and owners
 * belong to the node and are seen through every descriptor on it. Permission bits are recorded and
 * reported, but no call here consults them.
 */
#include "hostfs/memory_fs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "hostfs/host_path.h"

namespace twinscan {

MemoryFs::MemoryFs() : root_(std::make_shared<Node>()) { root_->is_directory = true; }

MemoryFs::~MemoryFs() = default;

// Walks one component at a time and returns null with the reason in error, or the node with error
// set to 0. The kind of the final node is not checked, so callers that need a file or a directory
// must test it themselves.
std::shared_ptr<MemoryFs::Node> MemoryFs::Find(const std::string& path, int& error) const {
  std::shared_ptr<Node> node = root_;
  for (const std::string& part : HostPathComponents(NormaliseHostPath(path, cwd_))) {
    // Tests the node about to be searched, not the one being looked for. With a file at /d/f, the
    // path /d/f/x fails here at x with -ENOTDIR, while /d/f itself is found.
    if (!node->is_directory) {
      error = -ENOTDIR;
      return nullptr;
    }
    const auto it = node->children.find(part);
    if (it == node->children.end()) {
      error = -ENOENT;
      return nullptr;
    }
    node = it->second;
  }
  error = 0;
  return node;
}

// Finds the directory that holds, or would hold, the last component, and hands that component back
// in name. The entry itself need not exist, which is what lets the creating calls use this; those
// that need it look it up afterwards.
std::shared_ptr<MemoryFs::Node> MemoryFs::Parent(const std::string& path, std::string& name,
                                                 int& error) const {
  const std::string full = NormaliseHostPath(path, cwd_);
  std::vector<std::string> parts = HostPathComponents(full);
  if (parts.empty()) {  // the root has no parent
    // Find never gives this code, so callers can take it to mean the root and turn it into the one
    // that suits their own call.
    error = -EEXIST;
    return nullptr;
  }
  name = parts.back();
  parts.pop_back();
  std::shared_ptr<Node> parent = Find(JoinHostPath("/", parts), error);
  if (parent && !parent->is_directory) {
    error = -ENOTDIR;
    return nullptr;
  }
  return parent;
}

// Creates each missing directory on the way and accepts those already there. A file in the way
// gives false before anything has been created, because nothing can collide below a directory that
// was just made.
bool MemoryFs::AddDirectory(const std::string& path) {
  std::shared_ptr<Node> node = root_;
  for (const std::string& part : HostPathComponents(NormaliseHostPath(path, cwd_))) {
    std::shared_ptr<Node>& child = node->children[part];
    if (!child) {
      child = std::make_shared<Node>();
      child->is_directory = true;
    }
    if (!child->is_directory) return false;
    node = child;
  }
  return true;
}

// Makes the parent directories as needed. An existing file keeps its node and only has its bytes
// replaced, so descriptors already open on it see the new contents.
bool MemoryFs::AddFile(const std::string& path, const std::string& contents) {
  std::vector<std::string> parts = HostPathComponents(NormaliseHostPath(path, cwd_));
  if (parts.empty()) return false;
  const std::string name = parts.back();
  parts.pop_back();
  const std::string dir = JoinHostPath("/", parts);
  if (!AddDirectory(dir)) return false;
  int error = 0;
  std::shared_ptr<Node> parent = Find(dir, error);
  // Indexing inserts an empty entry when the name is new, and it must be filled before returning:
  // the walks elsewhere follow children without testing for null.
  std::shared_ptr<Node>& child = parent->children[name];
  if (child && child->is_directory) return false;
  if (!child) child = std::make_shared<Node>();
  child->data = contents;
  return true;
}

bool MemoryFs::SetCurrentDirectory(const std::string& path) {
  int error = 0;
  const std::shared_ptr<Node> node = Find(path, error);
  if (!node || !node->is_directory) return false;
  // The new path is resolved against the old directory, so "sub" from /d becomes /d/sub. The text
  // is kept rather than the node, and relative paths are looked up by name each time.
  cwd_ = NormaliseHostPath(path, cwd_);
  return true;
}

// A missing path and a file both give an empty list, the same as an empty directory.
std::vector<std::string> MemoryFs::Names(const std::string& path) const {
  int error = 0;
  const std::shared_ptr<Node> node = Find(path, error);
  std::vector<std::string> names;
  if (node && node->is_directory) {
    for (const auto& [name, child] : node->children) names.push_back(name);
  }
  return names;
}

// An empty file gives an empty string, which differs from the nullopt for a missing path or a
// directory.
std::optional<std::string> MemoryFs::FileContents(const std::string& path) const {
  int error = 0;
  const std::shared_ptr<Node> node = Find(path, error);
  if (!node || node->is_directory) return std::nullopt;
  return node->data;
}

// Settles on an existing or a newly made node first, and only then hands out a descriptor, so a
// failed open uses up no number.
int MemoryFs::Open(const std::string& path, int flags, int mode) {
  const int access = flags & O_ACCMODE;
  int error = 0;
  std::shared_ptr<Node> node = Find(path, error);
  if (node) {
    if ((flags & O_CREAT) != 0 && (flags & O_EXCL) != 0) return -EEXIST;
    if (node->is_directory && access != O_RDONLY) return -EISDIR;
    // Truncation needs write access and acts on the shared node, so other descriptors on the file
    // see it emptied too.
    if ((flags & O_TRUNC) != 0 && access != O_RDONLY) node->data.clear();
  } else {
    // -ENOENT may mean that the last name is missing or that a directory before it is. Parent
    // tells them apart: creating /x/f without /x still fails there.
    if (error != -ENOENT || (flags & O_CREAT) == 0) return error;
    std::string name;
    std::shared_ptr<Node> parent = Parent(path, name, error);
    if (!parent) return error;
    node = std::make_shared<Node>();
    // No umask is applied: a mode of 0666 is stored as 0666.
    node->permissions = mode & 0777;
    parent->children[name] = node;
  }
  const int fd = next_fd_++;
  // The last field, the directory path, stays empty here, which is how PathAt tells these
  // descriptors from those made by OpenDirectory. Numbers only go up, so a closed one is not
  // handed out again and later use gives -EBADF.
  open_[fd] = OpenFile{node, access, (flags & O_APPEND) != 0, 0, {}};
  return fd;
}

// The pointer refers to the table's own entry, so changes to the position stick, and it must not
// be used once the descriptor is closed.
MemoryFs::OpenFile* MemoryFs::Descriptor(int fd) {
  const auto it = open_.find(fd);
  return it == open_.end() ? nullptr : &it->second;
}

int MemoryFs::Close(int fd) { return open_.erase(fd) == 1 ? 0 : -EBADF; }

std::int64_t MemoryFs::Read(int fd, void* buffer, std::size_t count) {
  OpenFile* file = Descriptor(fd);
  if (file == nullptr || file->access == O_WRONLY) return -EBADF;
  if (file->node->is_directory) return -EISDIR;
  const std::string& data = file->node->data;
  // A seek may leave the position past the end. Without this test the unsigned subtraction below
  // would wrap to a huge count.
  if (file->position >= data.size()) return 0;
  const auto start = static_cast<std::size_t>(file->position);
  // With ten bytes, position 8 and a count of 4, this gives 2.
  const std::size_t n = std::min(count, data.size() - start);
  std::memcpy(buffer, data.data() + start, n);
  file->position += n;
  return static_cast<std::int64_t>(n);
}

std::int64_t MemoryFs::Write(int fd, const void* buffer, std::size_t count) {
  OpenFile* file = Descriptor(fd);
  // This also keeps directories out, since they can be opened only for reading.
  if (file == nullptr || file->access == O_RDONLY) return -EBADF;
  std::string& data = file->node->data;
  // Done on every write, so an appending descriptor writes at the current end even after a seek or
  // after another descriptor made the file longer.
  if (file->append) file->position = data.size();
  // Everything lives in memory: a file far past its end would not fit.
  if (file->position > (std::uint64_t{1} << 32)) return -EFBIG;
  const auto start = static_cast<std::size_t>(file->position);
  // Fills any gap left by a seek with zeros. Writing 2 bytes at position 5 of a 3-byte file makes
  // it 7 long, with bytes 3 and 4 zero. Writing inside the file leaves its length alone.
  if (data.size() < start + count) data.resize(start + count, '\0');
  std::memcpy(data.data() + start, buffer, count);
  file->position += count;
  return static_cast<std::int64_t>(count);
}

std::int64_t MemoryFs::Seek(int fd, std::int64_t offset, int whence) {
  OpenFile* file = Descriptor(fd);
  if (file == nullptr) return -EBADF;
  std::int64_t base = 0;
  if (whence == SEEK_CUR) {
    base = static_cast<std::int64_t>(file->position);
  } else if (whence == SEEK_END) {
    base = static_cast<std::int64_t>(file->node->data.size());
  } else if (whence != SEEK_SET) {
    return -EINVAL;
  }
  // Checks the range before adding, so that the sum cannot overflow. From the end of a 10-byte
  // file, -10 gives position 0 and -11 is refused. Positions past the end are allowed.
  if (offset < -base || offset > std::numeric_limits<std::int64_t>::max() - base) return -EINVAL;
  file->position = static_cast<std::uint64_t>(base + offset);
  return base + offset;
}

int MemoryFs::ListDirectory(const std::string& path, std::vector<HostDirEntry>& entries) {
  // Cleared before the lookup, so a failed call leaves no entries from an earlier one.
  entries.clear();
  int error = 0;
  const std::shared_ptr<Node> node = Find(path, error);
  if (!node) return error;
  if (!node->is_directory) return -ENOTDIR;
  for (const auto& [name, child] : node->children) entries.push_back({name, child->is_directory});
  return 0;
}

// On failure is_directory is left as the caller set it, so the return value has to be tested
// first.
int MemoryFs::IsDirectory(const std::string& path, bool& is_directory) {
  int error = 0;
  const std::shared_ptr<Node> node = Find(path, error);
  if (!node) return error;
  is_directory = node->is_directory;
  return 0;
}

// Unlike AddDirectory this makes one level only, and a name already taken, by a file or a
// directory, is an error. The mode is ignored and the node keeps its default permissions.
int MemoryFs::MakeDirectory(const std::string& path, int /*mode*/) {
  std::string name;
  int error = 0;
  std::shared_ptr<Node> parent = Parent(path, name, error);
  if (!parent) return error;
  std::shared_ptr<Node>& child = parent->children[name];
  if (child) return -EEXIST;
  child = std::make_shared<Node>();
  child->is_directory = true;
  return 0;
}

int MemoryFs::RemoveDirectory(const std::string& path) {
  std::string name;
  int error = 0;
  std::shared_ptr<Node> parent = Parent(path, name, error);
  // The root cannot be removed, and is reported as busy rather than as existing.
  if (!parent) return error == -EEXIST ? -EBUSY : error;
  const auto it = parent->children.find(name);
  if (it == parent->children.end()) return -ENOENT;
  if (!it->second->is_directory) return -ENOTDIR;
  if (!it->second->children.empty()) return -ENOTEMPTY;
  parent->children.erase(it);
  return 0;
}

// The identity follows the node and not the name: it survives a rename, and two descriptors on one
// file report the same one. It is distinct only while the node lives, as a freed address can be
// used again.
void MemoryFs::Describe(const std::shared_ptr<Node>& node, HostEntryStatus& status) {
  status.kind = node->is_directory ? HostFileKind::kDirectory : HostFileKind::kRegular;
  status.links = 1;
  status.permissions = node->permissions;
  // A node is its own identity, on the one volume there is.
  status.id = {1, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node.get())), true};
  status.size = node->data.size();
  status.owner = node->owner;
  status.group = node->group;
}

// The tree has no links, so whether to follow one makes no difference.
int MemoryFs::EntryStatus(const std::string& path, bool /*follow_link*/, HostEntryStatus& status) {
  int error = 0;
  const std::shared_ptr<Node> node = Find(path, error);
  if (!node) return error;
  Describe(node, status);
  return 0;
}

int MemoryFs::StatusOf(int fd, HostEntryStatus& status) {
  const OpenFile* file = Descriptor(fd);
  if (file == nullptr) return -EBADF;
  Describe(file->node, status);
  return 0;
}

// Keeps the absolute path beside the node for the calls that take a directory descriptor. A later
// change of the current directory therefore does not alter where their names lead.
int MemoryFs::OpenDirectory(const std::string& path) {
  int error = 0;
  const std::shared_ptr<Node> node = Find(path, error);
  if (!node) return error;
  if (!node->is_directory) return -ENOTDIR;
  const int fd = next_fd_++;
  open_[fd] = OpenFile{node, O_RDONLY, false, 0, NormaliseHostPath(path, cwd_)};
  return fd;
}

// An empty result stands for an unknown descriptor or one that did not come from OpenDirectory;
// the callers turn it into -EBADF.
std::string MemoryFs::PathAt(int dir_fd, const std::string& name) {
  const OpenFile* dir = Descriptor(dir_fd);
  if (dir == nullptr || dir->directory_path.empty()) return "";
  return JoinHostPath(dir->directory_path, {name});
}

int MemoryFs::OpenAt(int dir_fd, const std::string& name, int flags, int mode) {
  const std::string path = PathAt(dir_fd, name);
  return path.empty() ? -EBADF : Open(path, flags, mode);
}

int MemoryFs::RenameAt(int dir_fd, const std::string& from, const std::string& to) {
  const std::string from_path = PathAt(dir_fd, from);
  const std::string to_path = PathAt(dir_fd, to);
  // Both paths come from the same descriptor, so testing one of them covers both.
  return from_path.empty() ? -EBADF : Rename(from_path, to_path);
}

int MemoryFs::RemoveAt(int dir_fd, const std::string& name) {
  const std::string path = PathAt(dir_fd, name);
  return path.empty() ? -EBADF : Remove(path);
}

// Growing fills with zeros and shrinking drops the tail. The positions of open descriptors do not
// move, so one may end up past the new end.
int MemoryFs::Truncate(int fd, std::int64_t length) {
  OpenFile* file = Descriptor(fd);
  if (file == nullptr || file->access == O_RDONLY) return -EBADF;
  if (length < 0 || length > (std::int64_t{1} << 32)) return -EINVAL;
  file->node->data.resize(static_cast<std::size_t>(length), '\0');
  return 0;
}

int MemoryFs::SetOwner(int fd, std::int64_t owner, std::int64_t group) {
  OpenFile* file = Descriptor(fd);
  if (file == nullptr) return -EBADF;
  // -1 leaves that owner or group as it is, so either can be changed alone.
  if (owner != -1) file->node->owner = owner;
  if (group != -1) file->node->group = group;
  return 0;
}

int MemoryFs::SetPermissions(int fd, int permissions) {
  OpenFile* file = Descriptor(fd);
  if (file == nullptr) return -EBADF;
  // Bits above the nine permission bits are dropped: 04755 is stored as 0755.
  file->node->permissions = permissions & 0777;
  return 0;
}

bool MemoryFs::SetPermissionsOf(const std::string& path, int permissions) {
  int error = 0;
  const std::shared_ptr<Node> node = Find(path, error);
  if (!node) return false;
  node->permissions = permissions & 0777;
  return true;
}

// There is nothing to flush, so only the descriptor is checked.
int MemoryFs::Sync(int fd) { return Descriptor(fd) == nullptr ? -EBADF : 0; }

// Every check comes before the first change, so a failed rename leaves the tree as it was. A
// missing source is reported ahead of trouble with the target's path.
int MemoryFs::Rename(const std::string& from, const std::string& to) {
  std::string from_name, to_name;
  int error = 0;
  const std::shared_ptr<Node> from_parent = Parent(from, from_name, error);
  if (!from_parent) return error == -EEXIST ? -EBUSY : error;
  const auto moving = from_parent->children.find(from_name);
  if (moving == from_parent->children.end()) return -ENOENT;
  const std::shared_ptr<Node> to_parent = Parent(to, to_name, error);
  if (!to_parent) return error == -EEXIST ? -EBUSY : error;
  const std::shared_ptr<Node> node = moving->second;
  const std::string from_full = NormaliseHostPath(from, cwd_);
  const std::string to_full = NormaliseHostPath(to, cwd_);
  // Moving a directory below itself would cut it off from the root in a cycle. The added slash
  // limits the match to real descendants: /a to /a/b is refused, /a to /ab is not.
  if (node->is_directory && to_full.starts_with(from_full + "/")) return -EINVAL;
  if (const auto target = to_parent->children.find(to_name); target != to_parent->children.end()) {
    const std::shared_ptr<Node>& replaced = target->second;
    // Source and target are the same entry. Going on would store the node and then erase its only
    // name.
    if (replaced == node) return 0;
    if (replaced->is_directory && !node->is_directory) return -EISDIR;
    if (!replaced->is_directory && node->is_directory) return -ENOTDIR;
    if (replaced->is_directory && !replaced->children.empty()) return -ENOTEMPTY;
  }
  // The new name is set before the old one is erased. A file replaced here loses its name, but
  // descriptors open on it keep its node and bytes.
  to_parent->children[to_name] = node;
  from_parent->children.erase(from_name);
  return 0;
}

// Takes files only; directories go through RemoveDirectory. Just the name is erased, so open
// descriptors can still read and write the contents until they are closed.
int MemoryFs::Remove(const std::string& path) {
  std::string name;
  int error = 0;
  const std::shared_ptr<Node> parent = Parent(path, name, error);
  if (!parent) return error == -EEXIST ? -EISDIR : error;
  const auto it = parent->children.find(name);
  if (it == parent->children.end()) return -ENOENT;
  if (it->second->is_directory) return -EISDIR;
  parent->children.erase(it);
  return 0;
}

}  // namespace twinscan
