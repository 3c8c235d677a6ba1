#include "hostfs/abrupt_end.h"

#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include "hostfs/host_fs_windows.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace twinscan {
namespace {

// A run writes at most a few outputs at a time.
constexpr int kSlots = 8;
#ifdef _WIN32
constexpr std::size_t kNameRoom = 32768;  // a long path, in UTF-16
using NameChar = wchar_t;
#else
constexpr std::size_t kNameRoom = 256;  // one name, NAME_MAX and its NUL
using NameChar = char;
#endif

struct Slot {
  // Set last when kept and first when forgotten, so that a handler never
  // reads a name being written.
  volatile std::sig_atomic_t used = 0;
  int dir_fd = -1;
  NameChar name[kNameRoom] = {};
};

Slot g_slots[kSlots];

class ProcessRemovals final : public AbruptEndRemovals {
 public:
  int Keep(int dir_fd, const std::string& name, const std::string& host_path) override {
    for (int i = 0; i < kSlots; ++i) {
      Slot& slot = g_slots[i];
      if (slot.used != 0) continue;
#ifdef _WIN32
      (void)dir_fd;
      (void)name;
      const std::wstring wide = WideHostPath(host_path);
      if (wide.empty() || wide.size() >= kNameRoom) return -1;
      std::memcpy(slot.name, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
#else
      (void)host_path;
      if (name.empty() || name.size() >= kNameRoom || dir_fd < 0) return -1;
      std::memcpy(slot.name, name.c_str(), name.size() + 1);
      slot.dir_fd = dir_fd;
#endif
      slot.used = 1;
      return i;
    }
    return -1;
  }
  void Forget(int number) override {
    if (number >= 0 && number < kSlots) g_slots[number].used = 0;
  }
};

}  // namespace

AbruptEndRemovals& ProcessAbruptEndRemovals() {
  static ProcessRemovals removals;
  return removals;
}

void RemoveFilesAtAbruptEnd() {
  for (Slot& slot : g_slots) {
    if (slot.used == 0) continue;
#ifdef _WIN32
    ::DeleteFileW(slot.name);
#else
    ::unlinkat(slot.dir_fd, slot.name, 0);
#endif
    slot.used = 0;
  }
}

}  // namespace twinscan
