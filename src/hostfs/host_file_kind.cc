// What the file layers call the kinds of entry, for messages on every host.
#include "hostfs/host_fs.h"

namespace twinscan {

const char* HostFileKindText(HostFileKind kind) {
  switch (kind) {
    case HostFileKind::kRegular: return "a regular file";
    case HostFileKind::kDirectory: return "a directory";
    case HostFileKind::kSymbolicLink: return "a symbolic link";
    case HostFileKind::kPipe: return "a FIFO";
    case HostFileKind::kDevice: return "a device";
    case HostFileKind::kBlockDevice: return "a block device";
    case HostFileKind::kSocket: return "a socket";
    case HostFileKind::kOther: break;
  }
  return "not a regular file";
}

const GuardedFile* GuardedFileOf(const GuardedFiles& files, const HostFileId& id) {
  for (const GuardedFile& file : files) {
    if (file.id.SameFileAs(id)) return &file;
  }
  return nullptr;
}

}  // namespace twinscan
