// The --seen file: the records that a run kept, which it writes at its end
// and the next run reads at its start to tell new records from those seen.
//
// The format, plain text:
//
//   twinscan-seen 1                 the first line: the format and its version
//   RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR SSSSSSSSSS DDDDD
//
// then one line a record: its 33 bytes as the run keeps them (code page
// 437, any byte at all: read by their fixed length, never searched for a
// line end), a blank, the exact size as 10 decimal digits (the database's
// 32-bit size read as unsigned, zero-padded), a blank, the day number as 5
// decimal digits (0 to 65535; 65535 is a day nobody knows), LF: 51 bytes.
// The lines are in ascending order of the record's bytes (as unsigned
// bytes), then the day number, then the size; equal lines may repeat, one a
// record. The program writes LF; a line that ends in CR LF instead (a copy
// made in text mode) reads the same. Nothing may follow the last line end.
#ifndef TWINSCAN_REPORT_SEEN_FILE_H_
#define TWINSCAN_REPORT_SEEN_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hostfs/host_fs.h"

namespace twinscan {

inline constexpr std::size_t kSeenRecordBytes = 33;
inline constexpr std::size_t kSeenLineBytes = 51;

// "twinscan-seen 1\n", the file's first line.
std::string SeenHeader();

// The line of a record into out51[0..50], its LF included.
void PutSeenLine(const char* record33, std::uint32_t size, std::uint16_t day, char* out51);

// The order of the file's lines: the record's bytes as unsigned bytes,
// then the day, then the size. Negative, zero or positive as a is before,
// equal to or after b.
int CompareSeen(const char* record33_a, std::uint32_t size_a, std::uint16_t day_a,
                const char* record33_b, std::uint32_t size_b, std::uint16_t day_b);

// What is wrong with a seen file: the line, from 1 for the header (0 when
// the fault is the file's as a whole, as when it cannot be read), and the
// reason. Printed as "FILE:3: reason", or "FILE: reason" for line 0.
struct SeenFileError {
  std::uint64_t line = 0;
  std::string reason;
};

// Reads a seen file twice, both times front to back in blocks, with memory
// of one block whatever the file's size: once to check it whole
// (Validate), once to answer, for the run's records in the file's order,
// whether each is in the file (Contains).
class SeenFileReader {
 public:
  static constexpr std::size_t kDefaultBlockBytes = std::size_t{256} * 1024;
  // `block_bytes` is how much one read asks for (at least 64).
  explicit SeenFileReader(HostFs& fs, std::size_t block_bytes = kDefaultBlockBytes);
  ~SeenFileReader();
  SeenFileReader(const SeenFileReader&) = delete;
  SeenFileReader& operator=(const SeenFileReader&) = delete;

  enum class OpenResult {
    kOpened,   // a seen file of this format: Validate is next
    kMissing,  // no file of that name: every record of the run is new
    kRefused,  // error() says why: not a seen file, a directory, unreadable
  };
  // Opens the file and reads its first line. REQUIRES: nothing open.
  OpenResult Open(const std::string& host_path);

  // Reads the whole file and checks every line: 51 bytes (52 with CR LF),
  // digits where digits go, a day up to 65535, a size up to 4294967295, in
  // order. False and the first bad line in error(). REQUIRES: Open answered
  // kOpened, and Validate has not been called since.
  bool Validate();
  // How many record lines Validate found.
  std::uint64_t RecordCount() const { return record_count_; }

  // Whether the file holds this record, with this exact size and day, that
  // no earlier call has taken: each line answers at most one call, so of
  // two equal records of the run against one line, the first is in the
  // file and the second is new. REQUIRES: Validate answered true, and the
  // calls come in the file's order (CompareSeen), equal ones next to each
  // other; a call out of order may answer false for a record that is
  // there. Reads the file again from its start at the first call. Should
  // the file change between the two passes so that its lines no longer
  // stand where they stood (a blank or a line end gone, the file shorter),
  // or a read fail, every later call answers false and Failed() tells; the
  // digits are not checked again.
  bool Contains(const char* record33, std::uint32_t size, std::uint16_t day);
  // The same for the record whose line PutSeenLine made at `line51`: the
  // lines' text is what is compared, which orders as the numbers do.
  bool ContainsLine(const char* line51);
  // How many calls of Contains answered true.
  std::uint64_t SeenCount() const { return seen_count_; }
  // Whether something went wrong after Open: error() says what, and the
  // file is closed.
  bool Failed() const { return state_ == State::kFailed; }

  const SeenFileError& error() const { return error_; }

  // Gives the file back; so does the destructor. A file that is to be
  // replaced is closed first, since Windows renames no file over one that
  // is open.
  void Close();

 private:
  enum class State { kClosed, kOpened, kValidated, kMerging, kDone, kFailed };
  // Reads until the buffer holds `wanted` bytes past `next_` or the file
  // ends; false on a host error (error_ set).
  bool Fill(std::size_t wanted);
  // The next record line: 1 and `line` its first 50 bytes (the record,
  // the size and the day as the file has them), there in the buffer until
  // the next is read; 0 at the end of the file; -1 on a fault (error_ set,
  // its line number given). TakeLine, for the merge, takes a whole line at
  // once where its blanks and line end stand where they should (its digits
  // were checked by Validate) and leaves the rest, and the careful reading
  // that says what is wrong, to NextLine.
  int TakeLine(const char*& line);
  int NextLine(const char*& line);
  // The merge's next line into current_ (has_current_ false past the last).
  void Advance();
  // Starts reading from the first record line again.
  bool Rewind();
  bool Fail(std::uint64_t line, std::string reason);

  HostFs& fs_;
  std::size_t block_bytes_;
  int fd_ = -1;
  State state_ = State::kClosed;
  std::vector<char> buffer_;
  std::size_t next_ = 0;  // the first byte of the buffer not yet taken
  std::size_t end_ = 0;   // the end of the bytes read into the buffer
  bool at_end_ = false;   // the file has no bytes past end_
  std::size_t header_bytes_ = 0;
  std::uint64_t line_number_ = 0;  // of the last line taken
  std::uint64_t record_count_ = 0;
  std::uint64_t seen_count_ = 0;
  // The merge: the file's line that the next call is held against.
  const char* current_ = nullptr;
  bool has_current_ = false;
  std::uint64_t merged_lines_ = 0;
  SeenFileError error_;
};

}  // namespace twinscan

#endif  // TWINSCAN_REPORT_SEEN_FILE_H_
