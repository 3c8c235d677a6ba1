// floor: the least a program can do for twinscan's core job, as a floor
// for its instruction count: read MAKEWILD.DAT and ALLFILES.DAT (version 4,
// as bench_tree writes them), build the 33-character record of each live
// file, sort the records and write the report of neighbours whose first
// MATCH characters agree, with the report's header, to REPORT (made new
// beside it, synced and renamed over it, as twinscan replaces its report).
//
//   floor BBS_DIR MATCH REPORT
//
// Plain code on purpose, libc alone and one thread: the file read in
// blocks of 1 MiB; the dates from a table of a four-year cycle's days and
// the digits a pair at a time from a table of pairs, both made at start;
// the records radix-sorted on their first eight bytes (a pass a byte, from
// the last, skipped where every record has the same byte there) and those
// whose eight agree put in order by the rest (insertion for a few, qsort
// for more); the report written in blocks
// of 64 KiB. No screen, no checks beyond what the bench's files need.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kRecord = 33;
constexpr unsigned kName = 12;

unsigned Le16(const unsigned char* p) { return p[0] | p[1] << 8u; }
std::uint32_t Le32(const unsigned char* p) {
  return p[0] | p[1] << 8u | p[2] << 16u | static_cast<std::uint32_t>(p[3]) << 24u;
}

void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// "00" to "99".
char pairs[200];

const char* Pair(std::size_t n) { return pairs + std::size_t{2} * n; }

// The day's mm/dd/ and the year's place in its four-year cycle, for each
// day of a cycle that starts on 1 January of a leap year.
struct CycleDay {
  char month_day[6];
  unsigned char year;
};
CycleDay cycle[1461];

void MakeTables() {
  for (std::size_t n = 0; n < 100; ++n) {
    pairs[2 * n] = static_cast<char>('0' + n / 10);
    pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  static const std::size_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::size_t d = 0;
  for (std::size_t year = 0; year < 4; ++year) {
    for (std::size_t month = 0; month < 12; ++month) {
      const std::size_t days = kDays[month] + (month == 1 && year == 0 ? 1 : 0);
      for (std::size_t day = 1; day <= days; ++day, ++d) {
        std::memcpy(cycle[d].month_day, Pair(month + 1), 2);
        std::memcpy(cycle[d].month_day + 3, Pair(day), 2);
        cycle[d].month_day[2] = cycle[d].month_day[5] = '/';
        cycle[d].year = static_cast<unsigned char>(year);
      }
    }
  }
}

// mm/dd/yy of a day counted from 1 January 1900 (which is no leap year:
// from 1 March 1900 on, the days are counted as if it were one).
void PutDate(char* out, unsigned day_number) {
  if (day_number == 65535) {
    std::copy_n("00/00/00", 8, out);
    return;
  }
  const unsigned d = day_number < 59 ? day_number : day_number + 1;
  const CycleDay& c = cycle[d % 1461];
  std::memcpy(out, c.month_day, 6);
  std::memcpy(out + 6, Pair((4 * (d / 1461) + c.year) % 100), 2);
}

// Up to 999,999 with a comma, larger sizes bare, right-aligned in 8.
void PutSize(char* out, std::uint32_t size) {
  std::copy_n("        ", 8, out);
  char* end = out + 8;
  if (size <= 999999) {
    std::uint32_t high = size / 1000;
    std::uint32_t low = size % 1000;
    if (high != 0) {
      // The low group whole, behind a comma.
      std::memcpy(end - 2, Pair(low % 100), 2);
      end[-3] = static_cast<char>('0' + low / 100);
      end[-4] = ',';
      end -= 4;
      low = high;
    }
    do {
      *--end = static_cast<char>('0' + low % 10);
      low /= 10;
    } while (low != 0);
    return;
  }
  for (; size >= 100; size /= 100) {
    end -= 2;
    std::memcpy(end, Pair(size % 100), 2);
  }
  if (size >= 10) {
    std::memcpy(end - 2, Pair(size), 2);
  } else {
    end[-1] = static_cast<char>('0' + size);
  }
}

// The record of one slot of ALLFILES.DAT into `r`; false for one not kept.
bool Build(const unsigned char* slot, unsigned max_area, char* r) {
  if (Le32(slot) != 0 || slot[8] == 0) return false;
  const unsigned area = Le16(slot + 162);
  if (area < 1 || area > max_area) return false;
  std::copy_n("        .   ", 12, r);
  const unsigned length = slot[8] > kName ? 0 : slot[8];
  const char* name = reinterpret_cast<const char*>(slot + 9);
  // The first dot splits the name, unless it leads it.
  unsigned base = 0;
  while (base < length && name[base] != '.') ++base;
  if (base == 0) base = length;
  std::memcpy(r, name, base < 8 ? base : 8);
  if (base < length) {
    const unsigned extension = length - base - 1;
    std::memcpy(r + 9, name + base + 1, extension < 3 ? extension : 3);
  }
  PutDate(r + 12, Le16(slot + 36));
  PutSize(r + 20, Le32(slot + 4));
  std::copy_n("     ", 5, r + 28);
  char* end = r + kRecord;
  for (unsigned a = area; a != 0; a /= 10) *--end = static_cast<char>('0' + a % 10);
  return true;
}

// Two records by what follows their first eight bytes, for qsort.
const char* the_records;
int CompareRests(const void* a, const void* b) {
  const std::uint32_t first = *static_cast<const std::uint32_t*>(a);
  const std::uint32_t second = *static_cast<const std::uint32_t*>(b);
  return std::memcmp(the_records + kRecord * first + 8, the_records + kRecord * second + 8,
                     kRecord - 8);
}

struct Out {
  int fd;
  char buffer[65536];
  std::size_t used = 0;
  void Flush() {
    if (used != 0 && write(fd, buffer, used) != static_cast<ssize_t>(used)) Fail("write");
    used = 0;
  }
  void Put(const char* text, std::size_t length) {
    if (used + length + 2 > sizeof buffer) Flush();
    std::memcpy(buffer + used, text, length);
    std::copy_n("\r\n", 2, buffer + used + length);
    used += length + 2;
  }
  void Centred(const char* text, std::size_t length) {
    char line[128];
    const std::size_t lead = (80 - length) / 2;
    std::memset(line, ' ', lead);
    std::memcpy(line + lead, text, length);
    Put(line, lead + length);
  }
  void Record(const char* r) {
    char line[60];
    std::memset(line, ' ', sizeof line);
    std::memcpy(line + 18, r, 12);
    std::memcpy(line + 32, r + 12, 8);
    std::memcpy(line + 42, r + 20, 8);
    std::memcpy(line + 55, r + 28, 5);
    Put(line, sizeof line);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: floor BBS_DIR MATCH REPORT\n", stderr);
    return 2;
  }
  const std::size_t match = std::strtoul(argv[2], nullptr, 10);
  MakeTables();
  char path[4096];

  // MAKEWILD.DAT: the BBS name and the last file area.
  std::snprintf(path, sizeof path, "%s/MAKEWILD.DAT", argv[1]);
  unsigned char setup[1200];
  int fd = open(path, O_RDONLY);
  if (fd < 0 || read(fd, setup, sizeof setup) != sizeof setup) Fail(path);
  close(fd);
  const unsigned max_area = Le16(setup + 1105);

  // ALLFILES.DAT: its record length, then every slot after the first.
  std::snprintf(path, sizeof path, "%s/ALLFILES.DAT", argv[1]);
  fd = open(path, O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) Fail(path);
  constexpr std::size_t kBlock = 1 << 20;
  auto* block = static_cast<unsigned char*>(std::malloc(kBlock));
  std::size_t held = 0;
  for (ssize_t n; held < 14 && (n = read(fd, block + held, kBlock - held)) > 0;)
    held += static_cast<std::size_t>(n);
  const std::size_t length = held >= 14 ? Le16(block + 12) : 8224;
  const std::size_t slots = static_cast<std::size_t>(st.st_size) / length;
  auto* records = static_cast<char*>(std::malloc(kRecord * (slots + 1)));
  std::size_t count = 0;
  std::size_t at = length;  // where the next slot begins in the block
  for (;;) {
    while (at + length <= held) {
      if (Build(block + at, max_area, records + kRecord * count)) ++count;
      at += length;
    }
    std::memmove(block, block + at, held - at);
    held -= at;
    at = 0;
    const ssize_t n = read(fd, block + held, kBlock - held);
    if (n <= 0) break;
    held += static_cast<std::size_t>(n);
  }
  close(fd);

  // The sort: the first eight bytes of each record as a number, with the
  // record's number beside it, radix-sorted a byte at a time from the
  // last; then each run of equal heads by the rest of its records.
  struct Key {
    std::uint64_t head;
    std::uint32_t record;
  };
  Key* keys = static_cast<Key*>(std::malloc(sizeof(Key) * (count + 1)));
  Key* other = static_cast<Key*>(std::malloc(sizeof(Key) * (count + 1)));
  static std::size_t counts[8][256];
  for (std::size_t i = 0; i < count; ++i) {
    std::uint64_t head;
    std::memcpy(&head, records + kRecord * i, 8);
    head = __builtin_bswap64(head);
    keys[i] = {head, static_cast<std::uint32_t>(i)};
    for (int b = 0; b < 8; ++b) ++counts[b][(head >> (8 * b)) & 0xff];
  }
  for (int b = 0; b < 8; ++b) {
    std::size_t* c = counts[b];
    std::size_t sum = 0;
    bool one_value = false;
    for (int v = 0; v < 256; ++v) {
      if (c[v] == count) one_value = true;
      const std::size_t here = c[v];
      c[v] = sum;
      sum += here;
    }
    if (one_value) continue;
    for (std::size_t i = 0; i < count; ++i) other[c[(keys[i].head >> (8 * b)) & 0xff]++] = keys[i];
    Key* swap = keys;
    keys = other;
    other = swap;
  }
  auto* order = static_cast<std::uint32_t*>(std::malloc(4 * count + 4));
  for (std::size_t i = 0; i < count; ++i) order[i] = keys[i].record;
  the_records = records;
  for (std::size_t first = 0; first < count;) {
    std::size_t end = first + 1;
    while (end < count && keys[end].head == keys[first].head) ++end;
    if (end - first > 16) {
      std::qsort(order + first, end - first, sizeof *order, CompareRests);
    } else {
      for (std::size_t i = first + 1; i < end; ++i) {  // insertion: the run is short
        const std::uint32_t n = order[i];
        std::size_t j = i;
        for (; j > first && std::memcmp(records + kRecord * order[j - 1] + 8,
                                        records + kRecord * n + 8, kRecord - 8) > 0;
             --j) {
          order[j] = order[j - 1];
        }
        order[j] = n;
      }
    }
    first = end;
  }

  // The report, made new beside its name and renamed over it.
  char temporary[4200];
  std::snprintf(temporary, sizeof temporary, "%s.new", argv[3]);
  static Out out;
  out.fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out.fd < 0) Fail(temporary);
  char rule[79];
  std::memset(rule, '=', sizeof rule);
  out.Put(rule, sizeof rule);
  out.Centred(reinterpret_cast<const char*>(setup + 100), setup[99]);
  out.Put(" ", 1);
  char title[64];
  const int title_length =
      std::snprintf(title, sizeof title, "Listing of files where %zu characters match", match);
  out.Centred(title, static_cast<std::size_t>(title_length));
  std::memset(rule, '-', sizeof rule);
  out.Put(rule, sizeof rule);
  static const char kColumns[] = "                   File Name      Date         Size     Area";
  out.Put(kColumns, sizeof kColumns - 1);
  std::memset(rule, '=', sizeof rule);
  out.Put(rule, sizeof rule);
  for (std::size_t i = 1; i < count; ++i) {
    const char* previous = records + kRecord * order[i - 1];
    const char* current = records + kRecord * order[i];
    if (std::memcmp(previous, current, match) != 0) continue;
    out.Record(previous);
    out.Record(current);
    out.Put("", 0);
  }
  out.Flush();
  if (fsync(out.fd) != 0 || close(out.fd) != 0 || std::rename(temporary, argv[3]) != 0) {
    Fail(argv[3]);
  }
  return 0;
}
