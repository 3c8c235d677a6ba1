// TWINSCAN.RPT on the host, through the same file layer as the data files so
// that a test can make any of its calls fail. Lines are gathered in a buffer
// and handed to one descriptor in whole writes; what owns that descriptor
// is one of three:
// - a replacing file (the rule): created new beside the target (never
//   through a link, a FIFO or another name of some other file), with the
//   earlier report's permission bits, flushed and on the disk before it
//   takes the target's name, so that an earlier report stays as it was
//   until then, and after any failure;
// - the earlier report itself, truncated and written over, only where its
//   directory takes no new file and the report is a plain file (one name,
//   no link) that the run may write, as the program always did there;
// - a stream: a descriptor written straight into, never synced, renamed or
//   removed: one given (standard output), or a character device, a FIFO or
//   a socket that a name the user gave leads to.
// Whatever the owner, a target that is one of the files the run reads (its
// guarded files: MAKEWILD.DAT, ALLFILES.DAT, by any name) is refused before
// it is touched, and looked at again just before the rename. A signal that
// asks the run to end stops the file at its next flush, before its sync and
// before its rename, so that the earlier report stays.
#ifndef TWINSCAN_REPORT_HOST_REPORT_FILE_H_
#define TWINSCAN_REPORT_HOST_REPORT_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "hostfs/abrupt_end.h"
#include "hostfs/host_fs.h"
#include "hostfs/host_path.h"
#include "report/report_file.h"

namespace twinscan {

class HostReportFile final : public ReportFile {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

  // What the name given to Create is.
  enum class Target {
    // The program's own TWINSCAN.RPT: whatever stands at the name (a link,
    // a FIFO, a device node) is replaced, never written through.
    kReplaced,
    // A name the user gave (-o, --csv). A character device, a FIFO or a
    // socket there, or a link to one, is written straight into; a block
    // device is refused; /dev/stdout, /dev/stderr, /dev/fd/N and
    // /proc/self/fd/N are those descriptors themselves. Anything else (a
    // link to a regular file among them) is replaced, as for kReplaced.
    kNamed,
  };

  // `buffer_size`: how much is gathered before it goes to the host; a test
  // makes it small to see a report reach the host in several writes.
  // `temporary_tag`: makes the name of the file being written this run's
  // own (main passes the process id): ".TWINSCAN.RPT.<tag>" beside the target.
  // `paths`: how the host spells a path, so that a name given as a host
  // path ("/srv/bbs/X.RPT", "C:\BBS\X.RPT") is told from one relative to
  // the current directory.
  explicit HostReportFile(HostFs& fs, std::size_t buffer_size = kBufferSize,
                          std::string temporary_tag = "new",
                          HostPaths paths = HostPaths(HostPathStyle::kPosix),
                          Target target = Target::kReplaced)
      : ReportFile(buffer_size == 0 ? 1 : buffer_size),
        fs_(fs),
        temporary_tag_(std::move(temporary_tag)),
        paths_(paths),
        target_(target) {}
  ~HostReportFile() override;
  // Moved, the file being written goes with it: only one may give it up.
  HostReportFile(HostReportFile&& other) noexcept;
  HostReportFile& operator=(HostReportFile&&) = delete;

  // The report on a descriptor that is already open, such as standard
  // output: Create opens nothing, Finish closes nothing, and the name given
  // to Create is only what messages call it. With `hold`, no byte reaches
  // the descriptor before Release, so that a terminal showing the live
  // screen gets the report after the screen rather than inside it.
  static HostReportFile OnDescriptor(HostFs& fs, int fd, bool hold);

  bool IsOpen() const override { return state_ == State::kOpen; }
  bool IsCommitted() const override { return state_ == State::kCommitted; }
  std::string LastFailure() const override { return last_failure_; }
  std::string Fate() const override;

  // Hands what was held to the descriptor; 0 or the error number, with
  // LastFailure saying why. A report given up holds nothing.
  std::int16_t Release();

  // The host path of the replacing file being written, "" when none is.
  const std::string& TemporaryPath() const { return temporary_path_; }

  // The files this file must never be: Create and Commit refuse a target
  // that is one of them (error 70). Read when the file is created, so that
  // the files opened until then count. Null: none.
  void Guard(const GuardedFiles* files) { guarded_ = files; }
  // Where the replacing file is kept while it is written, so that an abrupt
  // end of the process removes it (the process's own list, for a file on
  // the host's real file system). Null: nowhere.
  void RemoveAtAbruptEnd(AbruptEndRemovals* removals) { removals_ = removals; }

  // The name of the replacing file of `target_name` (a name in its
  // directory) for `tag`, and its `attempt`-th alternative: within the
  // host's 255 bytes a name, so that any name a report can have works.
  static std::string TemporaryName(const std::string& target_name, const std::string& tag,
                                   int attempt);
  // Whether two outputs would land in one stored file: `a` and `b` name
  // it (or one that does not exist yet) through any spelling or link. Two
  // names of one terminal, FIFO or device are not the same output. The
  // paths as Create takes them.
  static bool SameStoredFile(HostFs& fs, const HostPaths& paths, const std::string& a,
                             const std::string& b);

 private:
  enum class Owner { kReplacing, kInPlace, kStream };
  enum class State { kNone, kOpen, kFinished, kCommitted };
  // What stood at the target's name when the file was created.
  enum class Earlier { kUnknown, kSome, kNone };

  // Create's ways to the target, each 0 or the error number.
  std::int16_t CreateReplacing(const HostEntryStatus& earlier);
  std::int16_t OpenInPlace();
  // Tries names until one is free; 0, or -errno when the directory refuses.
  int CreateTemporary();
  // The path's directory part, with its separator ("" for a bare name).
  std::string DirectoryPrefix() const;
  // Removes the replacing files of this target that runs no longer running
  // left behind (a kill, a crash): regular files of the run's user only.
  void RemoveStaleTemporaries();
  // 0, or the refusal (error 70) of a target that is a guarded file.
  std::int16_t RefuseGuarded(const HostFileId& id);
  // 0, or the failure of a file that a signal has asked to stop.
  std::int16_t StopIfAsked();
  void CloseDirectory();
  // A character device, a FIFO or a socket that a name the user gave
  // leads to, opened to be written straight into.
  std::int16_t OpenNamedStream();
  std::int16_t CreateFile(const std::string& name) override;
  std::int16_t SendBytes(std::string_view bytes) override;
  std::int16_t FinishFile() override;
  std::int16_t CommitFile() override;
  void DiscardFile() override;
  // Writes all of `bytes` to `fd`, looking for a signal before each write.
  std::int16_t SendAll(int fd, std::string_view bytes);
  // Gives the file up and says so; returns the error number of `host_errno`.
  std::int16_t Fail(const char* what, int host_errno);
  std::int16_t FailWith(std::string text, std::int16_t error_number);
  std::string Where() const;

  HostFs& fs_;
  std::string temporary_tag_;
  HostPaths paths_;
  Target target_ = Target::kReplaced;
  int given_fd_ = -1;  // the descriptor of OnDescriptor, never closed here
  bool hold_ = false;
  Owner owner_ = Owner::kReplacing;
  State state_ = State::kNone;
  int fd_ = -1;  // the descriptor written while open
  // Bytes written to fd_ since it was opened, and how many of them the
  // host has been asked to start putting on the disk.
  std::int64_t sent_ = 0;
  std::int64_t written_back_ = 0;
  bool owns_fd_ = false;  // closed here (not a given one)
  Earlier earlier_ = Earlier::kUnknown;
  std::string name_;
  std::string host_path_;
  std::string temporary_path_;
  // The target's directory while a replacing file is written in it, and
  // the names there of the target and of that file.
  int dir_fd_ = -1;
  std::string dir_path_;
  std::string target_name_;
  std::string temporary_name_;
  const GuardedFiles* guarded_ = nullptr;
  AbruptEndRemovals* removals_ = nullptr;
  int removal_ = -1;
  // What a file that holds its bytes back (standard output beside the live
  // screen) has been sent, until Release.
  std::string held_;
  std::string last_failure_;
};

}  // namespace twinscan

#endif  // TWINSCAN_REPORT_HOST_REPORT_FILE_H_
