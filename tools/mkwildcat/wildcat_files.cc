/*
 * Builds the bytes of MAKEWILD.DAT and ALLFILES.DAT in memory from a plan, and moves such bytes to
 * and from disk. Both builders start from a zeroed buffer, place the fields through a bounded
 * Writer, then apply the plan's total size and lastly its raw bytes, so that deliberate damage
 * overrides the regular content. DayNumberOf supplies the 16-bit dates that the records store.
 */
#include "mkwildcat/wildcat_files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace twinscan::wildcat_files {
namespace {

constexpr std::size_t kSetupLength = 1280;
constexpr std::size_t kHeaderRecordLengthOffset = 12;
// This and the offsets below count from the start of a record's slot. The name takes a length byte
// at 8 and characters from 9 to 20.
constexpr std::size_t kStatusOffset = 0;
constexpr std::size_t kSizeOffset = 4;
constexpr std::size_t kNameOffset = 8;
constexpr std::size_t kNameMaximum = 12;
constexpr std::size_t kDateOffset = 36;

// Writes bytes at `offset` of `out`, but never at or past `limit`.
class Writer {
 public:
  // The limit is relative to base, not to the buffer. Writer keeps a reference to the vector
  // itself, so it stays valid when Byte resizes it.
  Writer(Bytes& out, std::size_t base, std::size_t limit) : out_(out), base_(base), limit_(limit) {}

  // Bytes past the limit are dropped one by one, so a word or long that straddles it is written in
  // part.
  void Byte(std::size_t offset, std::uint8_t value) {
    if (offset >= limit_) return;
    const std::size_t at = base_ + offset;
    if (at >= out_.size()) out_.resize(at + 1, 0);
    out_[at] = value;
  }
  // Low byte first: 0x1234 is stored as 34 12.
  void Word(std::size_t offset, std::uint16_t value) {
    Byte(offset, static_cast<std::uint8_t>(value & 0xFF));
    Byte(offset + 1, static_cast<std::uint8_t>(value >> 8));
  }
  void Long(std::size_t offset, std::int32_t value) {
    // Unsigned bits give negative values their two's complement bytes: -5 becomes FB FF FF FF.
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
      Byte(offset + i, static_cast<std::uint8_t>(bits >> (8 * i) & 0xFF));
    }
  }
  void Text(std::size_t offset, const std::string& text, std::optional<std::uint8_t> length,
            std::size_t maximum) {
    // The length byte is not capped by maximum: a name of 20 characters stores 20 but only 12
    // characters follow.
    Byte(offset, length.value_or(static_cast<std::uint8_t>(text.size() & 0xFF)));
    for (std::size_t i = 0; i < text.size() && i < maximum; ++i) {
      Byte(offset + 1 + i, static_cast<std::uint8_t>(text[i]));
    }
  }

 private:
  Bytes& out_;
  std::size_t base_;
  std::size_t limit_;
};

void ApplyRaw(Bytes& bytes, const std::vector<RawByte>& raw) {
  for (const RawByte& r : raw) {
    if (r.offset >= bytes.size()) bytes.resize(r.offset + 1, 0);
    bytes[r.offset] = r.value;
  }
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

}  // namespace

MakewildOffsets MakewildOffsetsFor(int version) {
  // Any version other than 3 gets the version 4 layout. In both, the name's field spans 31 bytes
  // (95 - 64, 130 - 99): a length byte and 30 characters.
  if (version == 3) return {0, 64, 95, 801};
  return {0, 99, 130, 1105};
}

Bytes MakewildBytes(const MakewildPlan& plan) {
  Bytes bytes(kSetupLength, 0);
  const MakewildOffsets at = MakewildOffsetsFor(plan.version);
  // Texts of the stated maximum fit their fields; longer ones (for damage)
  // run on into the bytes after them, as far as the block goes.
  Writer w(bytes, 0, kSetupLength);
  // The fields go in ascending order, so where a long text runs into the next field, that field's
  // own bytes win.
  w.Text(at.version_text, plan.version_text, plan.version_length, kSetupLength);
  w.Text(at.bbs_name, plan.bbs_name, plan.bbs_name_length, kSetupLength);
  w.Text(at.all_files_dir, plan.all_files_dir, plan.all_files_dir_length, kSetupLength);
  w.Word(at.max_file_area, plan.max_file_area);
  // Resizing comes before the raw bytes, which may therefore lie beyond the cut and grow the file
  // again.
  if (plan.total_size) bytes.resize(*plan.total_size, 0);
  ApplyRaw(bytes, plan.raw_bytes);
  return bytes;
}

Bytes AllFilesBytes(const AllFilesPlan& plan) {
  // A separate slot length lets the header state one record length while the records are laid out
  // with another.
  const std::size_t slot = plan.slot_length.value_or(plan.record_length);
  const std::size_t area_offset =
      plan.version == 3 ? kAllFilesAreaOffsetVersion3 : kAllFilesAreaOffsetVersion4;
  // The extra slot is the header's, so the record at index i starts at slot * (i + 1).
  Bytes bytes(slot * (plan.records.size() + 1), 0);
  for (std::size_t i = 0; i < plan.records.size(); ++i) {
    const FileEntry& e = plan.records[i];
    Writer w(bytes, slot * (i + 1), slot);
    w.Long(kStatusOffset, e.status);
    w.Long(kSizeOffset, e.size);
    w.Text(kNameOffset, e.name, e.name_length, kNameMaximum);
    w.Word(kDateOffset, e.day_number);
    w.Word(area_offset, e.area);
  }
  bytes.resize(bytes.size() + plan.partial_tail, 0);
  // The largest size_t as limit means no cut: with a slot of 4 and no records, the buffer grows
  // from 4 to 14 bytes to hold the word at 12.
  Writer header(bytes, 0, static_cast<std::size_t>(-1));
  header.Word(kHeaderRecordLengthOffset, plan.record_length);
  if (plan.total_size) bytes.resize(*plan.total_size, 0);
  ApplyRaw(bytes, plan.raw_bytes);
  return bytes;
}

std::uint16_t DayNumberOf(int year, int month, int day) {
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes kMonthDays.
  if (year < 1900 || month < 1 || month > 12 || day < 1) {
    throw std::invalid_argument("date before 1900 or out of range");
  }
  const int month_length = kMonthDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
  if (day > month_length) throw std::invalid_argument("no such day in that month");
  long days = 0;
  for (int y = 1900; y < year; ++y) days += IsLeapYear(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += kMonthDays[m - 1] + (m == 2 && IsLeapYear(year) ? 1 : 0);
  // The first of a month adds nothing, which makes 1 January 1900 day 0 and 1 March 1900 day 31 +
  // 28 = 59.
  days += day - 1;
  // 65535 is the stored "no date"; 65534 (5 June 2079) is the last day.
  if (days > 65534) throw std::invalid_argument("date after 5 June 2079");
  return static_cast<std::uint16_t>(days);
}

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the test below also catches a write that fails only then, as
  // well as a failed open.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Stream buffer iterators take the bytes raw; formatted reading would skip whitespace bytes.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace twinscan::wildcat_files
