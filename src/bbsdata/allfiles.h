// ALLFILES.DAT: the header's record length, then one FileRecord for every
// live file in an accepted area, appended to the store as it is read.
#ifndef TWINSCAN_BBSDATA_ALLFILES_H_
#define TWINSCAN_BBSDATA_ALLFILES_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dos/dos_services.h"
#include "run/run_state.h"
#include "store/text_store.h"

namespace twinscan {

// The database's name in the directory MAKEWILD.DAT gives.
inline constexpr char kAllFilesName[] = "ALLFILES.DAT";

// Told RecordCount after each record stored, so that the run can show it.
// An interface rather than a std::function: its call, made for every
// record, costs less.
class RecordProgress {
 public:
  virtual void Counted(std::int32_t record_count) = 0;

 protected:
  ~RecordProgress() = default;
};

// Told of each record stored, with what its 33 characters do not hold
// whole: the file's size in bytes and its day number (65535 when unknown).
using RecordKept =
    std::function<void(const std::string& record, std::int32_t size, std::uint16_t day_number)>;

// Leaves records out of the run, as if the database did not hold them (the
// weekly run's --ignore names and areas, --areas, --exclude-areas): told
// each record before it is stored, or not.
class RecordFilter {
 public:
  virtual bool LeftOut(std::string_view record) = 0;

 protected:
  ~RecordFilter() = default;
};

// What the record loop does to each record beside storing it; none of it
// in a run without the options that ask for it.
struct RecordHooks {
  RecordFilter* filter = nullptr;
  // Each record stored with its exact values after its 33 characters
  // (file_record::PutExactValues), so that the store holds them and its
  // sort orders the records of one text by them.
  bool exact_values_in_store = false;
};

struct AllFilesReader {
  std::uint16_t RecordLength = 0;
  std::uint64_t n = 1;              // the next record
  std::vector<std::uint8_t> block;  // RecordLength bytes
};

// Opens ALLFILES.DAT (handle into state.DataHandle) and reads RecordLength.
void OpenAllFiles(RunState& state, DosServices& dos, AllFilesReader& reader);

// Reads every record to the end of the file, appending the kept ones; a
// null `progress` or an empty `kept` is told nothing.
void ReadFileRecords(RunState& state, DosServices& dos, AllFilesReader& reader, TextStore& store,
                     RecordProgress* progress, const RecordKept& kept = {},
                     const RecordHooks& hooks = {});

// The 33-character FileRecord of a record block, or nullopt when it is skipped.
std::optional<std::string> BuildFileRecord(std::span<const std::uint8_t> block,
                                           int makewild_version, std::int32_t max_file_area);
// The same written into out[0] to out[32], which the record loop keeps on
// its stack; false when the record is skipped (out is then undefined).
bool PutFileRecord(std::span<const std::uint8_t> block, int makewild_version,
                   std::int32_t max_file_area, char* out);

}  // namespace twinscan

#endif  // TWINSCAN_BBSDATA_ALLFILES_H_
