// The writer of Wildcat data files that twinscan-mkwildcat is made of, and
// that the tests, the fuzz seeds and the demo tree are built with:
// MAKEWILD.DAT in the version 3 or 4 layout and ALLFILES.DAT with a header
// and fixed-length record slots, each with room for deliberate damage.
#ifndef TWINSCAN_TOOLS_MKWILDCAT_WILDCAT_FILES_H_
#define TWINSCAN_TOOLS_MKWILDCAT_WILDCAT_FILES_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace twinscan::wildcat_files {

using Bytes = std::vector<std::uint8_t>;

// One byte put over whatever the builder wrote there; offsets past the end
// of the file grow it (with zero bytes in between).
struct RawByte {
  std::size_t offset;
  std::uint8_t value;
};

struct MakewildPlan {
  int version = 4;  // 3 or 4: which offsets the fields go to
  std::string version_text = "4.10";
  std::string bbs_name = "TEST BBS";
  std::string all_files_dir = "C:\\WILDCAT\\";
  std::uint16_t max_file_area = 50;
  // Length bytes written instead of the texts' own lengths.
  std::optional<std::uint8_t> version_length;
  std::optional<std::uint8_t> bbs_name_length;
  std::optional<std::uint8_t> all_files_dir_length;
  // The file's length; unset means 1280 bytes, the whole setup block.
  std::optional<std::size_t> total_size;
  std::vector<RawByte> raw_bytes;  // applied last
};

// Offsets of the MAKEWILD.DAT fields for a version.
struct MakewildOffsets {
  std::size_t version_text = 0;
  std::size_t bbs_name;
  std::size_t all_files_dir;
  std::size_t max_file_area;
};
MakewildOffsets MakewildOffsetsFor(int version);

Bytes MakewildBytes(const MakewildPlan& plan);

struct FileEntry {
  std::string name;  // at most 12 characters are written
  std::int32_t size = 0;
  std::uint16_t day_number = 0;
  std::uint16_t area = 1;
  std::int32_t status = 0;                  // 0 is a live record
  std::optional<std::uint8_t> name_length;  // in place of the name's own length
};

struct AllFilesPlan {
  int version = 4;                    // chooses the area's offset: 143 (3) or 162 (4)
  std::uint16_t record_length = 200;  // written into the header at offset 12
  // The slot length the records are laid out with; unset means record_length.
  std::optional<std::size_t> slot_length;
  std::vector<FileEntry> records;         // records 1, 2, 3, ...
  std::size_t partial_tail = 0;           // bytes of an incomplete slot after the last record
  std::optional<std::size_t> total_size;  // cut or grow the file to this length
  std::vector<RawByte> raw_bytes;         // applied last
};

inline constexpr std::size_t kAllFilesAreaOffsetVersion3 = 143;
inline constexpr std::size_t kAllFilesAreaOffsetVersion4 = 162;

// Fields that do not fit a slot are cut at the slot's end, so that a short
// RecordLength gives records that really are short. The header is written
// last, so its RecordLength survives slots that overlap it.
Bytes AllFilesBytes(const AllFilesPlan& plan);

// The day number of a calendar date, counted from 1 January 1900 (day 0).
std::uint16_t DayNumberOf(int year, int month, int day);

// Writes `bytes` to `path`, creating its directories; throws on failure.
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadBytes(const std::filesystem::path& path);

}  // namespace twinscan::wildcat_files

#endif  // TWINSCAN_TOOLS_MKWILDCAT_WILDCAT_FILES_H_
