// The report file's text output: create, write, finish, commit. The new
// report takes the place of an earlier one only when it is whole: Finish
// puts its bytes where they go (on the disk), short of the name, and
// Commit gives it the name; a failure, or a run that ends before Commit,
// gives it up (Discard), so that the earlier report stays as it was. Two
// files written together (the report and the CSV list) are both finished
// before either is committed, so that a failure of one leaves both earlier
// files. Each call returns 0 or the run's error number for the failure (61
// disk full, 70 permission denied, ...), so that the writer can hand it to
// the error trap.
#ifndef TWINSCAN_REPORT_REPORT_FILE_H_
#define TWINSCAN_REPORT_REPORT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace twinscan {

class ReportFile {
 public:
  virtual ~ReportFile() = default;
  virtual std::int16_t Create(const std::string& name) = 0;
  // A failed Write gives the file up. Bytes that fit the room the file
  // keeps open in its own buffer are put there at once; the rest go the
  // file's own way (WriteBytes).
  std::int16_t Write(std::string_view bytes) {
    if (char* const at = TakeRoom(bytes.size())) {
      std::memcpy(at, bytes.data(), bytes.size());
      return 0;
    }
    return WriteBytes(bytes);
  }

  // Where a Write of `size` bytes would put them in the room at once: that
  // room, taken, for the caller to fill before its next call on the file
  // (it then stands for the Writes of what it holds). Elsewhere nullptr,
  // and the caller Writes. Rooms taken one after another, with no other
  // call on the file between, lie one after another, and what was put in
  // them stays there until such a call.
  char* TakeRoom(std::size_t size) {
    if (size >= room_left_) return nullptr;
    char* const at = room_;
    room_ += size;
    room_left_ -= size;
    return at;
  }
  // Everything that can fail short of taking the name: the bytes handed
  // over, put on the disk, the file closed. A failure gives it up. A file
  // that is not open: nothing to do, 0.
  virtual std::int16_t Finish() = 0;
  // Puts the finished file in place of the earlier report (an open one is
  // finished first); a failure gives it up. Nothing to commit: 0.
  virtual std::int16_t Commit() = 0;
  // Finish and Commit in one.
  std::int16_t Close() { return Commit(); }
  // Gives up the file being written or finished, if any; the earlier report
  // stays. A committed file stays as it is.
  virtual void Discard() = 0;
  // Whether the file takes Writes: created, neither finished nor given up.
  virtual bool IsOpen() const = 0;
  // Whether the last file created has been committed: it is in place.
  virtual bool IsCommitted() const = 0;
  // The last failure in host terms ("TWINSCAN.RPT (/bbs/TWINSCAN.RPT): No
  // space left on device", and what became of the earlier report), for the
  // line on stderr.
  virtual std::string LastFailure() const = 0;
  // What becomes of the file, were the run to end now, for the stderr
  // line: "; the earlier TWINSCAN.RPT is left as it was", "; the new
  // TWINSCAN.RPT is complete and in place", ... "" before it is created.
  virtual std::string Fate() const = 0;

 protected:
  ReportFile() = default;
  ReportFile(const ReportFile&) = default;
  ReportFile& operator=(const ReportFile&) = default;

  virtual std::int16_t WriteBytes(std::string_view bytes) = 0;

  // The room Write fills: `left` bytes from `at`, of which a Write takes
  // fewer than are left (none: nullptr and 0). The file takes it back,
  // through room(), before it looks at its buffer in any other way.
  void SetRoom(char* at, std::size_t left) {
    room_ = at;
    room_left_ = left;
  }
  char* room() const { return room_; }

 private:
  char* room_ = nullptr;
  std::size_t room_left_ = 0;
};

// Every line of the report and the list ends so.
inline constexpr std::string_view kLineEnd = "\r\n";

// A writer's use of a ReportFile: each throws RunError with the failure's
// error number and LastFailure when the file refuses. A line goes in a
// Write of its own, with CR LF after it, so a failing Write costs only it.
void CreateOrThrow(ReportFile& file, const std::string& name);
void PutLine(ReportFile& file, std::string line);
// The same for a line that the caller has made whole, its line end too.
void PutWholeLine(ReportFile& file, std::string_view line);
void FinishOrThrow(ReportFile& file);
void CommitOrThrow(ReportFile& file);

// The one table from a host error (an errno, or a marked Windows code) to
// the run's error number.
std::int16_t ReportErrorNumber(int host_errno);
#ifdef _WIN32
// Its Windows half, for the codes of the Windows file layer.
std::int16_t WindowsReportErrorNumber(int host_error);
#endif

}  // namespace twinscan

#endif  // TWINSCAN_REPORT_REPORT_FILE_H_
