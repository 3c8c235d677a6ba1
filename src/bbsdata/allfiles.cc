#include "bbsdata/allfiles.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "bbsdata/fields.h"
#include "run/file_record.h"
#include "run/run_errors.h"
#include "text/text_format.h"

namespace twinscan {
namespace {

constexpr std::size_t kHeaderLength = 16;
constexpr std::size_t kRecordLengthOffset = 12;

// Where the fields lie in a record block of ALLFILES.DAT.
constexpr std::size_t kStatusOffset = 0;
constexpr std::size_t kSizeOffset = 4;
constexpr std::size_t kNameOffset = 8;
constexpr std::size_t kNameMaximum = 12;
constexpr std::size_t kDateOffset = 36;
constexpr std::size_t kAreaOffsetVersion3 = 143;
constexpr std::size_t kAreaOffsetVersion4 = 162;

using file_record::kAreaWidth;
using file_record::kBaseWidth;
using file_record::kExtensionWidth;
static_assert(kDateTextWidth == file_record::kDateWidth);
static_assert(kSizeTextWidth == file_record::kSizeWidth);

// NAME.EXT splits at its first dot, unless the dot comes first (.PROFILE):
// such a name, like one without a dot, is all base. Each part is cut or
// blank-padded to its width.
void PutNamePart(std::string_view name, char* out) {
  std::string_view base = name;
  std::string_view extension;
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos && dot != 0) {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  std::memset(out, ' ', file_record::kNameWidth);
  base.copy(out, kBaseWidth);
  out[kBaseWidth] = '.';
  extension.copy(out + kBaseWidth + 1, kExtensionWidth);
}

// Eight bytes at a time, the first byte in the lowest bits.
constexpr std::uint64_t kEachByte = 0x0101010101010101;
constexpr std::uint64_t kBlankBytes = kEachByte * ' ';

// Where the first dot lies among the eight bytes, or 8 when none is one.
// The lowest byte flagged is exactly the first dot: a byte above it may be
// flagged falsely, by the borrow, but none below.
std::size_t FirstDot(std::uint64_t bytes) {
  const std::uint64_t zero_at_dots = bytes ^ (kEachByte * '.');
  const std::uint64_t flags = (zero_at_dots - kEachByte) & ~zero_at_dots & (kEachByte << 7);
  return static_cast<std::size_t>(std::countr_zero(flags)) / 8;  // 64 / 8 when none
}

// The bits of the first n bytes, for n from 0 to 8.
constexpr std::array<std::uint64_t, 9> kFirstBytes = [] {
  std::array<std::uint64_t, 9> masks{};
  for (std::size_t n = 1; n <= 8; ++n) masks[n] = masks[n - 1] << 8 | 0xFF;
  return masks;
}();

// Blanks in the bytes after the first n.
constexpr std::array<std::uint64_t, 9> kBlanksAfter = [] {
  std::array<std::uint64_t, 9> blanks{};
  for (std::size_t n = 0; n <= 8; ++n) blanks[n] = kBlankBytes & ~kFirstBytes[n];
  return blanks;
}();

// The first `n` (0 to 8) of the eight bytes, the others blanks.
std::uint64_t KeptThenBlanks(std::uint64_t bytes, std::size_t n) {
  return (bytes & kFirstBytes[n]) | kBlanksAfter[n];
}

// PutNamePart for a name in a block that holds every field, so that the
// 15 bytes from the name's first can be read whatever its length: a word at
// a time, the base as eight bytes and the dot with the extension as four,
// which saves a search for the dot and two copies of a few bytes a record.
void PutNameOfWholeBlock(std::string_view name, char* out) {
  if constexpr (std::endian::native != std::endian::little) {
    PutNamePart(name, out);
    return;
  }
  if (name.empty()) {  // a length above the maximum: nothing to read
    PutNamePart(name, out);
    return;
  }
  std::uint64_t head = 0;
  std::memcpy(&head, name.data(), 8);
  std::size_t dot = FirstDot(head);
  if (dot == 8) {
    std::uint64_t tail = kBlankBytes;
    std::memcpy(&tail, name.data() + 8, kNameMaximum - 8);
    dot += FirstDot(tail);
  }
  // A dot in the cells after the name is no part of it.
  std::size_t base_length = std::min(name.size(), kBaseWidth);
  std::uint64_t dot_and_extension = (kBlankBytes & ~std::uint64_t{0xFF}) | '.';
  if (dot != 0 && dot < name.size()) {
    base_length = std::min(dot, kBaseWidth);
    std::memcpy(&dot_and_extension, name.data() + dot, 4);
    dot_and_extension =
        KeptThenBlanks(dot_and_extension, std::min(name.size() - dot, 1 + kExtensionWidth));
  }
  const std::uint64_t base = KeptThenBlanks(head, base_length);
  std::memcpy(out, &base, kBaseWidth);
  std::memcpy(out + kBaseWidth, &dot_and_extension, 1 + kExtensionWidth);
}

// The area right-aligned in its five cells; areas are 1 to 32760 here.
void PutArea(std::int32_t area, char* out) {
  PutWordText(static_cast<std::uint16_t>(area), out, kAreaWidth);
}

// How PutRecordFields reads a block: each field checked, one that does not
// lie inside the block raising error 5 ...
class CheckedFields {
 public:
  explicit CheckedFields(std::span<const std::uint8_t> block) : block_(block) {}
  TextFieldValue Text(std::size_t offset, std::size_t max_length) const {
    return TextField(block_, offset, max_length);
  }
  static void PutName(std::string_view name, char* out) { PutNamePart(name, out); }
  std::int32_t Word(std::size_t offset) const { return WordField(block_, offset); }
  std::int32_t Long(std::size_t offset) const { return LongField(block_, offset); }

 private:
  std::span<const std::uint8_t> block_;
};

// ... or, for a block known to hold every field, as each block of a real
// file does, without the checks.
class WholeFields {
 public:
  explicit WholeFields(const std::uint8_t* bytes) : bytes_(bytes) {}
  TextFieldValue Text(std::size_t offset, std::size_t max_length) const {
    return TextAt(bytes_ + offset, max_length, max_length);
  }
  static void PutName(std::string_view name, char* out) { PutNameOfWholeBlock(name, out); }
  std::int32_t Word(std::size_t offset) const { return WordAt(bytes_ + offset); }
  std::int32_t Long(std::size_t offset) const { return LongAt(bytes_ + offset); }

 private:
  const std::uint8_t* bytes_;
};

// The fields are read in this order: a block too short for a later field
// raises error 5 only for a record that gets that far.
template <typename Fields>
bool PutRecordFields(const Fields& fields, std::size_t area_offset, std::int32_t max_file_area,
                     char* out) {
  if (fields.Long(kStatusOffset) != 0) return false;

  const TextFieldValue name = fields.Text(kNameOffset, kNameMaximum);
  if (name.length_byte == 0) return false;
  Fields::PutName(name.text, out + file_record::kNameOffset);

  PutDateText(static_cast<std::uint16_t>(fields.Word(kDateOffset)), out + file_record::kDateOffset);

  const std::int32_t area = fields.Word(area_offset);
  if (area < 1 || area > max_file_area) return false;

  PutSizeText(fields.Long(kSizeOffset), out + file_record::kSizeOffset);
  PutArea(area, out + file_record::kAreaOffset);
  return true;
}

// A block too short for its area, which no real file has: the record is
// skipped, or a field raises error 5.
[[gnu::noinline]] bool PutShortBlockRecord(std::span<const std::uint8_t> block,
                                           std::size_t area_offset, std::int32_t max_file_area,
                                           char* out) {
  return PutRecordFields(CheckedFields(block), area_offset, max_file_area, out);
}

}  // namespace

void OpenAllFiles(RunState& state, DosServices& dos, AllFilesReader& reader) {
  // No separator goes in between: AllFilesDir is stored with its own.
  // A file shorter than the header leaves blanks, so RecordLength may read as 8224.
  const std::vector<std::uint8_t> header =
      OpenAndReadHead(state, dos, state.AllFilesDir + kAllFilesName, kHeaderLength);

  reader.RecordLength = static_cast<std::uint16_t>(WordField(header, kRecordLengthOffset));
  reader.block.assign(reader.RecordLength, ' ');
  reader.n = 1;
}

namespace {

// The record loop; `kPlain`: without the hooks and with nothing told of
// the kept records, the loop of a run without the weekly run's options,
// which carries none of their tests.
template <bool kPlain>
[[gnu::flatten]] void ReadRecords(RunState& state, DosServices& dos, AllFilesReader& reader,
                                  TextStore& store, RecordProgress* progress,
                                  const RecordKept& kept, const RecordHooks& hooks) {
  const std::uint16_t handle = state.DataHandle;
  reader.block.resize(reader.RecordLength, ' ');
  // What does not change in the loop is taken once: the record's bytes are
  // written through a char pointer, which could alias any of them, so the
  // compiler would read each again for every record.
  const std::uint16_t record_length = reader.RecordLength;
  const int makewild_version = state.MakewildVersion;
  const std::int32_t max_file_area = state.MaxFileArea;
  // A RecordLength of 0 leaves the block empty; the service still gets a
  // real address to read nothing into.
  std::uint8_t no_bytes = 0;
  std::uint8_t* const buffer = reader.block.empty() ? &no_bytes : reader.block.data();
  RecordFilter* const filter = hooks.filter;
  const bool exact_values_in_store = hooks.exact_values_in_store;
  const bool tell_kept = static_cast<bool>(kept);
  for (;;) {
    // 64 bits: a 32-bit position would wrap past 4 GiB and read early records again.
    const std::uint64_t position = reader.n * record_length;
    // The slots that the read-ahead holds whole are taken where they lie,
    // with no call a slot; else one slot is read, mostly also left in the
    // read-ahead rather than copied into the block. Either way the bytes
    // stay good only until the next call on the handle, so nothing below
    // may call the DOS services before it is done with them.
    const std::uint8_t* bytes = buffer;
    std::size_t slots = dos.HeldRecords(handle, position, record_length, bytes);
    if (slots == 0) {
      if (position == transfer::kCurrentPosition) {
        // Position 0 means "where the file stands", so bring it back to the start first.
        std::uint64_t size = 0;
        const ECode code = dos.FileSize(handle, size);
        if (code != 0) ReportECode(code, std::int64_t{state.RecordCount} + 1, dos.LastFailure());
      }
      std::uint16_t count = record_length;
      const ECode code = dos.ReadBlock(handle, position, buffer, count, bytes);
      if (code != 0) ReportECode(code, std::int64_t{state.RecordCount} + 1, dos.LastFailure());
      // A short read is the end of the file; a partial last slot is no record.
      if (count < record_length) return;
      slots = 1;
    }
    // Counted by slots, not bytes: a RecordLength of 0 still takes one.
    for (; slots != 0; --slots, bytes += record_length, ++reader.n) {
      const std::span<const std::uint8_t> block(bytes, record_length);
      std::array<char, file_record::kLength + (kPlain ? 0 : file_record::kExactValuesWidth)> record;
      if (!PutFileRecord(block, makewild_version, max_file_area, record.data())) continue;
      const std::string_view text(record.data(), file_record::kLength);
      if constexpr (kPlain) {
        AppendRecord(state, store, text);
      } else {
        if (filter != nullptr && filter->LeftOut(text)) continue;
        std::size_t length = file_record::kLength;
        // The record was built, so both fields lie inside the block.
        if (exact_values_in_store) {
          file_record::PutExactValues(LongAt(bytes + kSizeOffset),
                                      static_cast<std::uint16_t>(WordAt(bytes + kDateOffset)),
                                      record.data() + file_record::kLength);
          length = record.size();
        }
        AppendRecord(state, store, std::string_view(record.data(), length));
        if (tell_kept) {
          kept(std::string(text), LongAt(bytes + kSizeOffset),
               static_cast<std::uint16_t>(WordAt(bytes + kDateOffset)));
        }
      }
      if (progress != nullptr) progress->Counted(state.RecordCount);
    }
  }
}

}  // namespace

// Kept out of the caller, so that the record loop gets the inlining of a
// function of its own.
[[gnu::noinline]] void ReadFileRecords(RunState& state, DosServices& dos, AllFilesReader& reader,
                                       TextStore& store, RecordProgress* progress,
                                       const RecordKept& kept, const RecordHooks& hooks) {
  if (!kept && hooks.filter == nullptr && !hooks.exact_values_in_store) {
    ReadRecords<true>(state, dos, reader, store, progress, kept, hooks);
  } else {
    ReadRecords<false>(state, dos, reader, store, progress, kept, hooks);
  }
}

std::optional<std::string> BuildFileRecord(std::span<const std::uint8_t> block,
                                           int makewild_version, std::int32_t max_file_area) {
  std::string record(file_record::kLength, ' ');
  if (!PutFileRecord(block, makewild_version, max_file_area, record.data())) return std::nullopt;
  return record;
}

[[gnu::flatten]] bool PutFileRecord(std::span<const std::uint8_t> block, int makewild_version,
                                    std::int32_t max_file_area, char* out) {
  const std::size_t area_offset = makewild_version == 3 ? kAreaOffsetVersion3 : kAreaOffsetVersion4;
  // The area lies furthest in: a block that holds it holds every field.
  // Read without their checks and with the texts made inline (flattened),
  // the fields of a record cost a check and a call less each.
  static_assert(kAreaOffsetVersion3 > kDateOffset && kAreaOffsetVersion3 > kSizeOffset &&
                kAreaOffsetVersion3 > kNameOffset + kNameMaximum);
  if (block.size() < area_offset + 2) {
    return PutShortBlockRecord(block, area_offset, max_file_area, out);
  }
  return PutRecordFields(WholeFields(block.data()), area_offset, max_file_area, out);
}

}  // namespace twinscan
