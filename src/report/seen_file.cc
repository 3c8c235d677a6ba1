#include "report/seen_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "dos/host_error.h"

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

void PutDigits(std::uint32_t value, char* out, std::size_t width) {
  for (std::size_t k = width; k-- > 0;) {
    out[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

bool TakeDigits(const char* text, std::size_t width, std::uint64_t& value) {
  value = 0;
  for (std::size_t k = 0; k < width; ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(text[k] - '0');
  }
  return true;
}

}  // namespace

std::string SeenHeader() { return std::string(kHeaderText); }

void PutSeenLine(const char* record33, std::uint32_t size, std::uint16_t day, char* out51) {
  std::memcpy(out51, record33, kSeenRecordBytes);
  out51[kSeenRecordBytes] = ' ';
  PutDigits(size, out51 + kSizeOffset, kSizeDigits);
  out51[kDayOffset - 1] = ' ';
  PutDigits(day, out51 + kDayOffset, kDayDigits);
  out51[kEndOffset] = '\n';
}

int CompareSeen(const char* record33_a, std::uint32_t size_a, std::uint16_t day_a,
                const char* record33_b, std::uint32_t size_b, std::uint16_t day_b) {
  // memcmp compares as unsigned bytes, as the run's sort does.
  const int bytes = std::memcmp(record33_a, record33_b, kSeenRecordBytes);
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

int SeenFileReader::NextLine(Line& line) {
  if (!Fill(kLongestLine)) return -1;
  const std::size_t available = end_ - next_;
  if (available == 0) return 0;
  const char* p = buffer_.data() + next_;
  const std::uint64_t number = line_number_ + 1;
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
  std::memcpy(line.record.data(), p, kSeenRecordBytes);
  line.size = static_cast<std::uint32_t>(size);
  line.day = static_cast<std::uint16_t>(day);
  next_ += length;
  line_number_ = number;
  return 1;
}

bool SeenFileReader::Validate() {
  if (state_ != State::kOpened) return false;
  Line lines[2];
  int previous = -1;
  for (;;) {
    Line& line = lines[previous == 0 ? 1 : 0];
    const int got = NextLine(line);
    if (got < 0) return false;
    if (got == 0) break;
    if (previous >= 0) {
      const Line& before = lines[previous];
      if (CompareSeen(line.record.data(), line.size, line.day, before.record.data(), before.size,
                      before.day) < 0) {
        return Fail(line_number_,
                    "out of order: it sorts before line " + std::to_string(line_number_ - 1));
      }
    }
    previous = previous == 0 ? 1 : 0;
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

bool SeenFileReader::Contains(const char* record33, std::uint32_t size, std::uint16_t day) {
  // The next line of the file into current_, or none past the lines that
  // Validate counted.
  const auto advance = [&] {
    if (merged_lines_ == record_count_) {
      has_current_ = false;
      state_ = State::kDone;
      return;
    }
    const int got = NextLine(current_);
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
  };
  if (state_ == State::kValidated) {
    if (!Rewind()) return false;
    state_ = State::kMerging;
    advance();
  }
  while (state_ == State::kMerging && has_current_) {
    const int order =
        CompareSeen(current_.record.data(), current_.size, current_.day, record33, size, day);
    if (order > 0) return false;
    advance();
    if (order == 0) {
      ++seen_count_;
      return true;
    }
  }
  return false;
}

}  // namespace twinscan
