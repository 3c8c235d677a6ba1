// Apart from the rest: term.h defines macros named after every capability
// (columns, lines, bell, ...).
#include "terminal/terminfo.h"

#ifdef TWINSCAN_TINFO_SONAME
#include <dlfcn.h>
#include <term.h>
#endif

namespace twinscan {

#ifdef TWINSCAN_TINFO_SONAME

namespace {

// libtinfo's functions, loaded when a terminal first asks: a run without
// one (a script's, cron's) never loads the library, whose relocations
// would cost it as much as its whole start-up otherwise.
struct Tinfo {
  decltype(&setupterm) setup = nullptr;
  decltype(&tigetnum) number = nullptr;
  decltype(&set_curterm) set_current = nullptr;
  decltype(&del_curterm) remove = nullptr;
};

const Tinfo* LoadTinfo() {
  static const Tinfo* const loaded = []() -> const Tinfo* {
    void* library = ::dlopen(TWINSCAN_TINFO_SONAME, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Tinfo tinfo;
    // The POSIX way from a symbol's address to a function pointer.
    tinfo.setup = reinterpret_cast<decltype(&setupterm)>(::dlsym(library, "setupterm"));
    tinfo.number = reinterpret_cast<decltype(&tigetnum)>(::dlsym(library, "tigetnum"));
    tinfo.set_current = reinterpret_cast<decltype(&set_curterm)>(::dlsym(library, "set_curterm"));
    tinfo.remove = reinterpret_cast<decltype(&del_curterm)>(::dlsym(library, "del_curterm"));
    if (!tinfo.setup || !tinfo.number || !tinfo.set_current || !tinfo.remove) return nullptr;
    return &tinfo;
  }();
  return loaded;
}

}  // namespace

bool TerminfoBuiltIn() { return true; }

std::optional<int> TerminfoColors(const char* term, int fd) {
  if (term == nullptr || term[0] == '\0') return std::nullopt;
  const Tinfo* tinfo = LoadTinfo();
  if (tinfo == nullptr) return std::nullopt;
  // With a place for the error, setupterm says what went wrong instead of
  // printing it and ending the process.
  int error = 0;
  if (tinfo->setup(term, fd, &error) != 0) return std::nullopt;  // not OK
  const int colors = tinfo->number("colors");
  // The entry is read once, at start-up: nothing else uses it.
  tinfo->remove(tinfo->set_current(nullptr));
  return colors < 0 ? -1 : colors;
}

#else

bool TerminfoBuiltIn() { return false; }

std::optional<int> TerminfoColors(const char*, int) { return std::nullopt; }

#endif

}  // namespace twinscan
