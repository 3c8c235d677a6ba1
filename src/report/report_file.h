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
#include <utility>

namespace twinscan {

// The bytes a file keeps before it sends them on: one buffer of a fixed
// capacity, owned by the ReportFile, so that a file itself only sends bytes.
class OutputBuffer {
 public:
  explicit OutputBuffer(std::size_t capacity) : capacity_(capacity) {}
  OutputBuffer(OutputBuffer&& other) noexcept { *this = std::move(other); }
  OutputBuffer& operator=(OutputBuffer&& other) noexcept {
    const std::size_t used = other.used();
    capacity_ = other.capacity_;
    bytes_ = std::move(other.bytes_);
    next_ = bytes_.data() + used;
    room_left_ = other.room_left_;
    open_ = other.open_;
    other.Close();
    return *this;
  }

  // Makes the buffer ready to keep bytes (its memory is taken here, once);
  // closed, it keeps none.
  void Open() {
    if (bytes_.size() < capacity_) bytes_.resize(capacity_);
    next_ = bytes_.data();
    room_left_ = capacity_;
    open_ = true;
  }
  void Close() {
    next_ = bytes_.data();
    room_left_ = 0;
    open_ = false;
  }
  void Clear() {
    next_ = bytes_.data();
    room_left_ = open_ ? capacity_ : 0;
  }

  // Room for `size` bytes after those kept, taken, for the caller to fill
  // before anything else is asked of the buffer; nullptr when the buffer
  // is closed or the bytes would not leave room after them (a buffer never
  // fills up in place: its last byte goes with a send).
  char* Room(std::size_t size) {
    if (size >= room_left_) return nullptr;
    char* const at = next_;
    next_ += size;
    room_left_ -= size;
    return at;
  }
  // Keeps `bytes` when they fit whole; false otherwise.
  bool Keep(std::string_view bytes) {
    if (!open_ || bytes.size() > room_left_) return false;
    std::memcpy(next_, bytes.data(), bytes.size());
    next_ += bytes.size();
    room_left_ -= bytes.size();
    return true;
  }
  // The `size` bytes kept just before `at` (a room Room gave), or nullptr
  // when fewer are kept before it.
  const char* Before(const char* at, std::size_t size) const {
    return static_cast<std::size_t>(at - bytes_.data()) >= size ? at - size : nullptr;
  }
  std::string_view Kept() const { return std::string_view(bytes_.data(), used()); }
  bool full() const { return open_ && room_left_ == 0; }
  std::size_t used() const { return static_cast<std::size_t>(next_ - bytes_.data()); }
  std::size_t capacity() const { return capacity_; }

 private:
  std::size_t capacity_ = 0;
  std::string bytes_;
  char* next_ = bytes_.data();  // where the next byte kept goes
  std::size_t room_left_ = 0;   // 0 while closed, or while full
  bool open_ = false;
};

class ReportFile {
 public:
  virtual ~ReportFile() = default;
  ReportFile& operator=(ReportFile&&) = delete;

  std::int16_t Create(const std::string& name) {
    buffer_.Close();
    const std::int16_t e = CreateFile(name);
    if (e == 0) buffer_.Open();
    return e;
  }
  // A failed Write gives the file up. Bytes that fit the file's buffer are
  // kept there; the rest, and a full buffer, are sent (SendBytes), each
  // text whole, in one send with the texts kept before it where they fit.
  std::int16_t Write(std::string_view bytes) {
    if (char* const at = buffer_.Room(bytes.size())) {
      std::memcpy(at, bytes.data(), bytes.size());
      return 0;
    }
    return WriteThrough(bytes);
  }
  // Room in the buffer for a Write of `size` bytes that the caller makes in
  // place: taken, for the caller to fill before its next call on the file
  // (it then stands for the Writes of what it holds); nullptr where the
  // bytes do not simply fit, and the caller Writes.
  char* TakeRoom(std::size_t size) { return buffer_.Room(size); }
  // TakeRoom's room, and in `before` the `before_size` bytes written just
  // before it while the buffer still holds them (nullptr when it does not):
  // so that a writer can copy a line it has just made instead of making it
  // again.
  char* TakeRoomAfter(std::size_t size, std::size_t before_size, const char*& before) {
    char* const at = buffer_.Room(size);
    before = at != nullptr ? buffer_.Before(at, before_size) : nullptr;
    return at;
  }

  // Everything that can fail short of taking the name: the bytes handed
  // over, put on the disk, the file closed. A failure gives it up. A file
  // that is not open: nothing to do, 0.
  std::int16_t Finish() {
    if (IsOpen()) {
      if (const std::int16_t e = SendKept(); e != 0) return e;
    }
    buffer_.Close();
    return FinishFile();
  }
  // Puts the finished file in place of the earlier report (an open one is
  // finished first); a failure gives it up. Nothing to commit: 0.
  std::int16_t Commit() {
    if (IsOpen()) {
      if (const std::int16_t e = Finish(); e != 0) return e;
    }
    return CommitFile();
  }
  // Finish and Commit in one.
  std::int16_t Close() { return Commit(); }
  // Gives up the file being written or finished, if any; the earlier report
  // stays. A committed file stays as it is.
  void Discard() {
    buffer_.Close();
    DiscardFile();
  }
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
  // `buffer_size`: how much is kept before it is sent; 0 sends every Write
  // as it comes.
  explicit ReportFile(std::size_t buffer_size) : buffer_(buffer_size) {}
  ReportFile(ReportFile&&) = default;

  // The file's own steps, which the ones above call at their moment.
  virtual std::int16_t CreateFile(const std::string& name) = 0;
  // Sends bytes on to where the file puts them; a failure gives it up.
  virtual std::int16_t SendBytes(std::string_view bytes) = 0;
  virtual std::int16_t FinishFile() = 0;
  virtual std::int16_t CommitFile() = 0;
  virtual void DiscardFile() = 0;

 private:
  std::int16_t SendKept() {
    if (buffer_.used() == 0) return 0;
    const std::int16_t e = SendBytes(buffer_.Kept());
    buffer_.Clear();
    return e;
  }
  // A Write that does not simply fit: what is kept goes first where both
  // would not fit, a full buffer goes at once, and a text longer than the
  // buffer goes on its own.
  std::int16_t WriteThrough(std::string_view bytes) {
    if (!IsOpen()) return SendBytes(bytes);  // the file says why not
    if (buffer_.used() + bytes.size() > buffer_.capacity()) {
      if (const std::int16_t e = SendKept(); e != 0) return e;
    }
    if (!buffer_.Keep(bytes)) return SendBytes(bytes);
    return buffer_.full() ? SendKept() : 0;
  }

  OutputBuffer buffer_;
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
