#include "report/seen_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/short_copy.h"
#include "hostfs/host_error.h"

namespace twinscan {
namespace {

constexpr char kHeaderText[] = "twinscan-seen 1\n";
constexpr std::string_view kHeaderLine(kHeaderText, sizeof kHeaderText - 2);
constexpr std::string_view kFormatName = "twinscan-seen ";
// The longest first line worth reading to tell a seen file of another
// version: "twinscan-seen " and a number.
constexpr std::size_t kHeaderLimit = 64;
constexpr std::size_t kSmallestBlock = 64;
// A record line that ends in CR LF.
constexpr std::size_t kLongestLine = kSeenLineBytes + 1;
// Where the fields of a record line lie.
constexpr std::size_t kSizeOffset = kSeenRecordBytes + 1;
constexpr std::size_t kSizeDigits = 10;
constexpr std::size_t kDayOffset = kSizeOffset + kSizeDigits + 1;
constexpr std::size_t kDayDigits = 5;
constexpr std::size_t kEndOffset = kDayOffset + kDayDigits;
static_assert(kEndOffset + 1 == kSeenLineBytes);

// "000" to "999", for three digits at a time, each in four bytes (the
// fourth of no meaning) so that one load and one store put it.
constexpr std::array<char, 4000> kDigitTriples = [] {
  std::array<char, 4000> triples{};
  for (std::size_t n = 0; n < 1000; ++n) {
    triples[4 * n] = static_cast<char>('0' + n / 100);
    triples[4 * n + 1] = static_cast<char>('0' + n / 10 % 10);
    triples[4 * n + 2] = static_cast<char>('0' + n % 10);
  }
  return triples;
}();

// Three digits at out[0..2], and a byte of no meaning at out[3], which the
// caller writes after.
void PutThreeAndOne(std::uint32_t value, char* out) {
  std::memcpy(out, &kDigitTriples[4 * static_cast<std::size_t>(value)], 4);
}

// "0000" to "9999", for four digits at a time.
constexpr std::array<char, 40000> kDigitQuads = [] {
  std::array<char, 40000> quads{};
  for (std::size_t n = 0; n < 10000; ++n) {
    quads[4 * n] = static_cast<char>('0' + n / 1000);
    quads[4 * n + 1] = static_cast<char>('0' + n / 100 % 10);
    quads[4 * n + 2] = static_cast<char>('0' + n / 10 % 10);
    quads[4 * n + 3] = static_cast<char>('0' + n % 10);
  }
  return quads;
}();

void PutFour(std::uint32_t value, char* out) {
  std::memcpy(out, &kDigitQuads[4 * static_cast<std::size_t>(value)], 4);
}

// A size in its 10 digits, zero-padded, from the left; it writes the byte
// after its digits too.
void PutSizeDigitsAndOne(std::uint32_t size, char* out) {
  const std::uint32_t millions = size / 1000000;  // 0 to 4294
  const std::uint32_t rest = size - millions * 1000000;
  const std::uint32_t thousands = rest / 1000;
  PutFour(millions, out);
  PutThreeAndOne(thousands, out + 4);
  PutThreeAndOne(rest - thousands * 1000, out + 7);
}

// A day in its 5 digits, zero-padded.
void PutDayDigits(std::uint16_t day, char* out) {
  const std::uint32_t tens = day / 10u;  // 0 to 6553
  PutFour(tens, out);
  out[4] = static_cast<char>('0' + (day - tens * 10));
}

bool TakeDigits(const char* text, std::size_t width, std::uint64_t& value) {
  value = 0;
  for (std::size_t k = 0; k < width; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(text[k] - '0');
  }
  return true;
}

// Eight bytes from `bytes` on, the first in the low byte.
std::uint64_t LoadWord(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

constexpr std::uint64_t kOnes = 0x0101010101010101;

// Whether each byte of the word is a digit.
constexpr bool AllDigits(std::uint64_t word) {
  constexpr std::uint64_t kNibbles = 0xF0 * kOnes;
  constexpr std::uint64_t kZeros = 0x30 * kOnes;
  return (word & kNibbles) == kZeros && ((word + 0x06 * kOnes) & kNibbles) == kZeros;
}

static_assert(AllDigits(0x3938373635343332) && !AllDigits(0x3938373635343a32) &&
              !AllDigits(0x3938372f35343332));

// Whether the line at `p`, 51 bytes, is well formed: checked a word at a
// time, its size and day read as text (which, of a fixed width, orders as
// the number does). False for anything else, and the careful reading then
// says what.
[[gnu::always_inline]] inline bool QuickShape(const char* p) {
  if constexpr (std::endian::native != std::endian::little) {
    return false;
  } else {
    // Bytes 34 to 41: eight digits of the size; 42 to 49: its last two, a
    // blank, the five of the day (the blank checked, then read as a zero).
    const std::uint64_t head = LoadWord(p + kSizeOffset);
    const std::uint64_t tail = LoadWord(p + kSizeOffset + 8);
    if (p[kSeenRecordBytes] != ' ' || (tail >> 16 & 0xFF) != ' ' || p[kEndOffset] != '\n') {
      return false;
    }
    if (!AllDigits(head) || !AllDigits(tail ^ std::uint64_t{0x10} << 16)) return false;
    return (p[kSizeOffset] < '4' || std::memcmp(p + kSizeOffset, "4294967295", kSizeDigits) <= 0) &&
           (p[kDayOffset] < '6' || std::memcmp(p + kDayOffset, "65535", kDayDigits) <= 0);
  }
}

// The records' order as memcmp has it, eight bytes at a time.
[[gnu::always_inline]] inline int CompareRecords(const char* a, const char* b) {
  if constexpr (std::endian::native == std::endian::little) {
    for (std::size_t k = 0; k + 8 <= kSeenRecordBytes; k += 8) {
      const std::uint64_t x = LoadWord(a + k);
      const std::uint64_t y = LoadWord(b + k);
      if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    return static_cast<unsigned char>(a[kSeenRecordBytes - 1]) -
           static_cast<unsigned char>(b[kSeenRecordBytes - 1]);
  } else {
    return std::memcmp(a, b, kSeenRecordBytes);
  }
}

// The order of two well-formed lines, on their text: the record's bytes,
// the day's digits, the size's.
int CompareLines(const char* a, const char* b) {
  const int bytes = CompareRecords(a, b);
  if (bytes != 0) return bytes;
  const int days = std::memcmp(a + kDayOffset, b + kDayOffset, kDayDigits);
  if (days != 0) return days;
  return std::memcmp(a + kSizeOffset, b + kSizeOffset, kSizeDigits);
}

}  // namespace

std::string SeenHeader() { return std::string(kHeaderText); }

void PutSeenLine(const char* record33, std::uint32_t size, std::uint16_t day, char* out51) {
  // In order, each part over the byte of no meaning that the one before
  // left.
  std::memcpy(out51, record33, kSeenRecordBytes);
  out51[kSeenRecordBytes] = ' ';
  PutSizeDigitsAndOne(size, out51 + kSizeOffset);
  out51[kDayOffset - 1] = ' ';
  PutDayDigits(day, out51 + kDayOffset);
  out51[kEndOffset] = '\n';
}

int CompareSeen(const char* record33_a, std::uint32_t size_a, std::uint16_t day_a,
                const char* record33_b, std::uint32_t size_b, std::uint16_t day_b) {
  // As unsigned bytes, as the run's sort compares them.
  const int bytes = CompareRecords(record33_a, record33_b);
  if (bytes != 0) return bytes;
  if (day_a != day_b) return day_a < day_b ? -1 : 1;
  if (size_a != size_b) return size_a < size_b ? -1 : 1;
  return 0;
}

SeenFileReader::SeenFileReader(HostFs& fs, std::size_t block_bytes)
    : fs_(fs), block_bytes_(std::max(block_bytes, kSmallestBlock)) {}

SeenFileReader::~SeenFileReader() { Close(); }

void SeenFileReader::Close() {
  if (fd_ >= 0) fs_.Close(fd_);
  fd_ = -1;
  std::vector<char>().swap(buffer_);
  has_current_ = false;
  if (state_ != State::kFailed) state_ = State::kClosed;
}

bool SeenFileReader::Fail(std::uint64_t line, std::string reason) {
  error_.line = line;
  error_.reason = std::move(reason);
  state_ = State::kFailed;
  // Nothing more is read from a file that failed.
  Close();
  return false;
}

SeenFileReader::OpenResult SeenFileReader::Open(const std::string& host_path) {
  Close();
  state_ = State::kClosed;
  error_ = {};
  record_count_ = 0;
  seen_count_ = 0;
  merged_lines_ = 0;
  line_number_ = 0;
  // Not O_NOFOLLOW: the run reads what a link leads to, and replaces the
  // link itself at its end.
  const int fd = fs_.Open(host_path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    if (HostErrorMeansNotFound(-fd)) return OpenResult::kMissing;
    Fail(0, "cannot open it: " + HostErrorText(-fd));
    return OpenResult::kRefused;
  }
  fd_ = fd;
  HostEntryStatus status;
  const int stat_result = fs_.StatusOf(fd_, status);
  if (stat_result < 0) {
    Fail(0, "cannot tell what it is: " + HostErrorText(-stat_result));
    return OpenResult::kRefused;
  }
  if (status.kind != HostFileKind::kRegular) {
    Fail(0, status.kind == HostFileKind::kOther
                ? std::string("it is not a regular file")
                : std::string("it is ") + HostFileKindText(status.kind) + ", not a seen file");
    return OpenResult::kRefused;
  }
  buffer_.assign(block_bytes_, 0);
  next_ = 0;
  end_ = 0;
  at_end_ = false;
  if (!Fill(kHeaderLimit)) return OpenResult::kRefused;

  const std::string_view start(buffer_.data(), std::min(end_, kHeaderLimit));
  const std::size_t line_end = start.find('\n');
  std::string_view first = start.substr(0, line_end);
  if (first.ends_with('\r')) first.remove_suffix(1);
  if (line_end != std::string_view::npos && first == kHeaderLine) {
    header_bytes_ = line_end + 1;
    next_ = header_bytes_;
    line_number_ = 1;
    state_ = State::kOpened;
    return OpenResult::kOpened;
  }
  if (end_ == 0) {
    Fail(1, "not a twinscan seen file: it is empty");
  } else if (line_end == std::string_view::npos && first == kHeaderLine) {
    Fail(1, "cut short: its first line has no line end");
  } else if (line_end != std::string_view::npos && first.starts_with(kFormatName) &&
             first.size() > kFormatName.size() &&
             first.find_first_not_of("0123456789", kFormatName.size()) == std::string::npos) {
    Fail(1, "a twinscan seen file of format " + std::string(first.substr(kFormatName.size())) +
                ", which this twinscan cannot read (it reads format 1)");
  } else {
    Fail(1, "not a twinscan seen file: its first line is not \"twinscan-seen 1\"");
  }
  return OpenResult::kRefused;
}

bool SeenFileReader::Fill(std::size_t wanted) {
  if (end_ - next_ >= wanted || at_end_) return true;
  if (next_ > 0) {
    // What is left of the buffer moves to its front: at most one line.
    std::memmove(buffer_.data(), buffer_.data() + next_, end_ - next_);
    end_ -= next_;
    next_ = 0;
  }
  while (end_ - next_ < wanted && !at_end_) {
    const std::int64_t got = fs_.Read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (got < 0) return Fail(0, "cannot read it: " + HostErrorText(static_cast<int>(-got)));
    if (got == 0) {
      at_end_ = true;
    } else {
      end_ += static_cast<std::size_t>(got);
    }
  }
  return true;
}

[[gnu::always_inline]] inline int SeenFileReader::TakeLine(const char*& line) {
  // Most lines are whole in the buffer and well formed: taken at once. The
  // merge checks only that each line stands where Validate found one.
  if (end_ - next_ >= kLongestLine) {
    const char* p = buffer_.data() + next_;
    if (p[kSeenRecordBytes] == ' ' && p[kDayOffset - 1] == ' ' && p[kEndOffset] == '\n') {
      line = p;
      next_ += kSeenLineBytes;
      ++line_number_;
      return 1;
    }
  }
  return NextLine(line);
}

int SeenFileReader::NextLine(const char*& line) {
  if (end_ - next_ < kLongestLine && !Fill(kLongestLine)) return -1;
  const std::size_t available = end_ - next_;
  if (available == 0) return 0;
  const char* p = buffer_.data() + next_;
  const std::uint64_t number = line_number_ + 1;
  // The careful reading, which says what is wrong.
  const auto fault = [&](std::string reason) {
    Fail(number, std::move(reason));
    return -1;
  };
  const auto cut_short = [&]() {
    return fault("cut short: the file ends " + std::to_string(available) +
                 (available == 1 ? " byte" : " bytes") +
                 " into the line (a record line is 51 bytes)");
  };
  if (available < kSeenLineBytes) {
    if (p[0] == '\n' || (p[0] == '\r' && available >= 2 && p[1] == '\n')) {
      return fault("an empty line (a record line is 51 bytes)");
    }
    return cut_short();
  }
  std::uint64_t size = 0;
  std::uint64_t day = 0;
  if (p[kSeenRecordBytes] != ' ') return fault("no blank after the record's 33 bytes");
  if (!TakeDigits(p + kSizeOffset, kSizeDigits, size)) return fault("the size is not 10 digits");
  if (p[kDayOffset - 1] != ' ') return fault("no blank after the size");
  if (!TakeDigits(p + kDayOffset, kDayDigits, day)) return fault("the day is not 5 digits");
  std::size_t length = kSeenLineBytes;
  if (p[kEndOffset] == '\r') {
    if (available < kLongestLine) return cut_short();
    ++length;
  }
  if (p[length - 1] != '\n') return fault("it does not end after the day");
  if (size > 0xFFFFFFFFu) {
    return fault("size " + std::string(p + kSizeOffset, kSizeDigits) + " is above 4294967295");
  }
  if (day > 0xFFFFu)
    return fault("day " + std::string(p + kDayOffset, kDayDigits) + " is above 65535");
  line = p;
  next_ += length;
  line_number_ = number;
  return 1;
}

bool SeenFileReader::Validate() {
  if (state_ != State::kOpened) return false;
  // The line before, where the buffer holds it; kept aside only when the
  // buffer may move before the next is read, which TakeLine's quick way
  // never does.
  char kept[kEndOffset];
  const char* before = nullptr;
  for (;;) {
    // The lines whole in the buffer and well formed, in order, are taken
    // in a loop of their own, which keeps its count in registers.
    {
      const char* p = buffer_.data() + next_;
      const char* const end = buffer_.data() + end_;
      std::uint64_t taken = 0;
      while (end - p >= static_cast<std::ptrdiff_t>(kLongestLine) && QuickShape(p) &&
             (before == nullptr || CompareLines(p, before) >= 0)) {
        before = p;
        p += kSeenLineBytes;
        ++taken;
      }
      next_ = static_cast<std::size_t>(p - buffer_.data());
      line_number_ += taken;
      record_count_ += taken;
    }
    const char* line = nullptr;
    int got = 0;
    const char* const p = buffer_.data() + next_;
    if (end_ - next_ >= kLongestLine && QuickShape(p)) {
      line = p;
      next_ += kSeenLineBytes;
      ++line_number_;
      got = 1;
    } else {
      if (before != nullptr) {
        CopyShort(kept, before, kEndOffset);
        before = kept;
      }
      got = NextLine(line);
    }
    if (got < 0) return false;
    if (got == 0) break;
    if (before != nullptr && CompareLines(line, before) < 0) {
      return Fail(line_number_,
                  "out of order: it sorts before line " + std::to_string(line_number_ - 1));
    }
    before = line;
    ++record_count_;
  }
  state_ = State::kValidated;
  return true;
}

bool SeenFileReader::Rewind() {
  const std::int64_t sought = fs_.Seek(fd_, 0, SEEK_SET);
  if (sought < 0) {
    return Fail(0,
                "cannot read it again from its start: " + HostErrorText(static_cast<int>(-sought)));
  }
  next_ = 0;
  end_ = 0;
  at_end_ = false;
  if (!Fill(header_bytes_)) return false;
  if (end_ < header_bytes_ || std::string_view(buffer_.data(), kHeaderLine.size()) != kHeaderLine) {
    return Fail(1, "the file changed while the run read it: its first line is gone");
  }
  next_ = header_bytes_;
  line_number_ = 1;
  return true;
}

[[gnu::always_inline]] inline void SeenFileReader::Advance() {
  if (merged_lines_ == record_count_) {
    // Lines past those that Validate counted are not read.
    has_current_ = false;
    state_ = State::kDone;
    return;
  }
  const int got = TakeLine(current_);
  has_current_ = got == 1;
  if (got == 1) {
    ++merged_lines_;
  } else if (got == 0) {
    Fail(line_number_ + 1, "the file changed while the run read it: it ends after line " +
                               std::to_string(line_number_));
  } else if (error_.line != 0) {
    // A read that failed is the host's fault; a bad line, a change.
    error_.reason = "the file changed while the run read it: " + error_.reason;
  }
}

bool SeenFileReader::ContainsLine(const char* line51) {
  if (state_ == State::kValidated) {
    if (!Rewind()) return false;
    state_ = State::kMerging;
    Advance();
  }
  while (has_current_) {
    // Both lines are well formed: their day and size digits order as the
    // numbers do, and most lines are found whole, as two words equal.
    int order = CompareRecords(current_, line51);
    if (order == 0 &&
        (LoadWord(current_ + kSizeOffset) != LoadWord(line51 + kSizeOffset) ||
         LoadWord(current_ + kSizeOffset + 8) != LoadWord(line51 + kSizeOffset + 8))) {
      order = std::memcmp(current_ + kDayOffset, line51 + kDayOffset, kDayDigits);
      if (order == 0)
        order = std::memcmp(current_ + kSizeOffset, line51 + kSizeOffset, kSizeDigits);
    }
    if (order > 0) return false;
    Advance();
    if (order == 0) {
      ++seen_count_;
      return true;
    }
  }
  return false;
}

bool SeenFileReader::Contains(const char* record33, std::uint32_t size, std::uint16_t day) {
  // By the line the record has in the file.
  char line[kSeenLineBytes];
  PutSeenLine(record33, size, day, line);
  return ContainsLine(line);
}

}  // namespace twinscan
