/*
 * Builds the lists of file entries that the benchmarks scan. Both functions first draw a table of
 * name stems, then pick a stem for each entry and add digits, letters and an extension, so that
 * many names share their first characters and a scan finds pairs among them. Each call starts a
 * Draw with its own fixed seed and takes the draws in sequence, so a draw added, dropped or moved
 * changes the entries that follow it. `max_area` must be at least 1, since it is used as a
 * divisor.
 */
#include "bench/bench_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <random>
#include <string>
#include <string_view>

namespace twinscan::bench {
namespace {

// Plain remainders, so that the records are the same with every standard
// library (its distributions may differ).
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : random_(seed) {}
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }
  // Sizes spread evenly over the orders of magnitude from 1 KiB to 3 MiB.
  std::int32_t Size() { return static_cast<std::int32_t>(std::exp(log_size_(random_))); }
  std::uint16_t Date() {
    // Day 28 is in every month, so no draw can give a date that does not exist.
    return fixtures::DayNumberOf(1988 + static_cast<int>(Below(9)), 1 + static_cast<int>(Below(12)),
                                 1 + static_cast<int>(Below(28)));
  }

 private:
  std::mt19937 random_;
  // Natural logarithms: Size() raises e to the draw, so 7.0 gives about 1,097 bytes and 15.0 about
  // 3,269,000.
  std::uniform_real_distribution<double> log_size_{7.0, 15.0};
};

}  // namespace

std::vector<fixtures::FileEntry> LetterFamilyFiles(int live, std::uint16_t max_area) {
  Draw draw(1993);
  // An extension's repeats are its weight: ZIP is drawn 3 times in 10.
  static constexpr std::array<const char*, 10> kExtensions = {"ZIP", "ZIP", "ZIP", "ARJ", "LZH",
                                                              "EXE", "TXT", "GIF", "ZOO", "DOC"};
  std::vector<std::string> families;
  for (int f = 0; f < 2500; ++f) {
    std::string family;
    const std::uint32_t letters = 2 + draw.Below(5);
    for (std::uint32_t k = 0; k < letters; ++k)
      family.push_back(static_cast<char>('A' + draw.Below(26)));
    families.push_back(family);
  }
  std::vector<fixtures::FileEntry> entries;
  // Only live entries advance the count, so deleted ones come on top of `live`.
  for (int kept = 0; kept < live;) {
    fixtures::FileEntry entry;
    std::string base = families[draw.Below(static_cast<std::uint32_t>(families.size()))];
    if (draw.Below(3) != 0) base += std::to_string(draw.Below(300));
    if (draw.Below(4) == 0) base.push_back(static_cast<char>('A' + draw.Below(26)));
    // Six letters, three digits and a last letter make ten characters; the cut to eight turns
    // ABCDEF217K into ABCDEF21.
    base.resize(std::min<std::size_t>(base.size(), 8));
    entry.name = base + "." + kExtensions[draw.Below(kExtensions.size())];
    entry.size = draw.Size();
    entry.day_number = draw.Date();
    entry.area = static_cast<std::uint16_t>(1 + draw.Below(max_area));
    if (draw.Below(50) == 0) {
      entry.status = 1;  // deleted
    } else {
      ++kept;
    }
    entries.push_back(entry);
  }
  return entries;
}

std::vector<fixtures::FileEntry> ProgramFamilyFiles(int records, std::uint16_t max_area) {
  Draw draw(1994);
  static constexpr std::array<std::string_view, 96> kWords = {
      "PK",     "ZIP",    "ARJ",   "LHA",   "TEL",  "IX",    "QMO",   "DEM",   "TERM", "BBS",
      "WC",     "WILD",   "CAT",   "DOOR",  "MAIL", "NET",   "FIDO",  "QWK",   "OFF",  "LINE",
      "READ",   "ER",     "GIF",   "VIEW",  "VPIC", "PCX",   "DRAW",  "PAINT", "FONT", "SND",
      "MOD",    "PLAY",   "TRACK", "SCAN",  "VIR",  "CLEAN", "DISK",  "COPY",  "BACK", "UP",
      "CACHE",  "MEM",    "XMS",   "DOS",   "WIN",  "OS2",   "UTIL",  "TOOL",  "KIT",  "LIB",
      "PAS",    "ASM",    "EDIT",  "QED",   "WORD", "SPELL", "CALC",  "DB",    "BASE", "TAX",
      "HOME",   "GAME",   "TREK",  "STAR",  "WAR",  "CHESS", "GOLF",  "ROBO",  "MAZE", "QUEST",
      "EMPIRE", "TETRIS", "PAC",   "FRACT", "ICON", "MENU",  "SHELL", "FILE",  "FIND", "SORT",
      "LIST",   "DIR",    "TREE",  "MOUSE", "KEY",  "CLOCK", "CAL",   "PRINT", "FAX",  "MODEM",
      "COMM",   "ZMODEM", "LINK",  "NODE",  "ECHO", "BINK"};
  static constexpr std::array<std::string_view, 16> kExtensions = {
      "ZIP", "ZIP", "ZIP", "ZIP", "ZIP", "ARJ", "ARJ", "LZH",
      "EXE", "EXE", "TXT", "GIF", "ZOO", "DOC", "LHA", "COM"};
  constexpr int kMembersPerFamily = 8;
  // 11,226 records make 1,403 families; the floor of 1 keeps Below() from dividing by zero when
  // there are fewer than 8.
  const int family_count = std::max(1, records / kMembersPerFamily);
  std::vector<std::string> families;
  for (int f = 0; f < family_count; ++f) {
    std::string family(kWords[draw.Below(kWords.size())]);
    if (family.size() < 5 || draw.Below(2) == 0) family += kWords[draw.Below(kWords.size())];
    // Six characters leave room for at least two of the version within the eight of a DOS name.
    family.resize(std::min<std::size_t>(family.size(), 6));
    families.push_back(family);
  }
  std::vector<fixtures::FileEntry> entries;
  for (int n = 0; n < records; ++n) {
    fixtures::FileEntry entry;
    std::string base = families[draw.Below(static_cast<std::uint32_t>(families.size()))];
    // Versions as programs number them: 2, 21, 204, now and then with a
    // letter for a fix (204G); a few files come without one.
    if (draw.Below(8) != 0) {
      base += std::to_string(1 + draw.Below(9));
      if (draw.Below(3) != 0) base += std::to_string(draw.Below(10));
      if (draw.Below(4) == 0) base += std::to_string(draw.Below(10));
      if (draw.Below(6) == 0) base.push_back(static_cast<char>('A' + draw.Below(8)));
    }
    // The hyphen goes in before the cut below, so the name still ends at eight: PKZIP204 becomes
    // PKZI-P204, then PKZI-P20.
    if (draw.Below(40) == 0) base.insert(std::min<std::size_t>(base.size(), 4), 1, '-');
    base.resize(std::min<std::size_t>(base.size(), 8));
    entry.name = base + "." + std::string(kExtensions[draw.Below(kExtensions.size())]);
    if (draw.Below(50) == 0) {
      for (char& c : entry.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    entry.size = draw.Size();
    entry.day_number = draw.Date();
    entry.area = static_cast<std::uint16_t>(1 + draw.Below(max_area));
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace twinscan::bench
