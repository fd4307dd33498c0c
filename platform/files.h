// Files: text writers with CR+LF lines, the data and Keyword file readers,
// name matching, and the lock on the shared head file (defined by concern in
// file_reading.cpp, file_writing.cpp and file_paths.cpp).
#ifndef KORVANT_PLATFORM_FILES_H_
#define KORVANT_PLATFORM_FILES_H_

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

/// An operating-system failure that no rule of the program handles; the
/// message is one line naming the file and the system's reason.
struct SystemFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// Thrown when a wait of the operating system (a read, a write, the opening
/// of a pipe) is ended by Ctrl+C: the run ends as a break.
struct Interrupted {};

/// Writes a text file of lines ending in CR+LF. Every failure throws
/// SystemFailure naming the file as given.
///
/// An output file is written under a temporary name in its own folder,
/// ".<file name>.korvant-XXXXXX" (created new, never through a link), and
/// takes its own name only when close() is called, so that an earlier file
/// of that name stays whole until the new one is complete. A symbolic link
/// to a regular file has its target replaced, not the link. A file that
/// exists and is no regular file (a device such as /dev/null, a pipe,
/// /dev/stdout) is written directly. discard(), or the destructor before
/// close(), removes the temporary file.
class TextWriter {
 public:
  TextWriter() = default;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();

  void create(const std::string& name);
  /// Writes directly to `fd` (taken over), emptied first.
  void adopt(int fd, const std::string& name);
  void writeLine(std::string_view line);
  /// Room for a line of at most `most` characters (its line end included)
  /// at the end of the buffer; the caller writes the line there and hands
  /// its end to endLine, which adds the line end.
  char* lineSpace(size_t most) {
    if (buffer_.size() - used_ < most) grow(most);
    return &buffer_[used_];
  }
  void endLine(char* end) {
    end[0] = '\r';
    end[1] = '\n';
    used_ = static_cast<size_t>(end + 2 - buffer_.data());
    if (used_ >= kFlushAt && !inMemory_) flushBuffer();
  }
  /// Writes text that already holds its line ends, as writeLine writes them.
  void writeText(std::string_view text);
  /// Keeps what is written in memory instead of a file (a worker's rating
  /// writer): nothing is written out, and the bytes are read with kept().
  void keepInMemory() { inMemory_ = true; }
  std::string_view kept() const { return std::string_view(buffer_.data(), used_); }
  size_t keptSize() const { return used_; }
  /// Forgets what was kept after its first `size` bytes.
  void keepOnly(size_t size) { used_ = size; }
  /// finish() and publish().
  void close();
  /// Flushes and closes; a temporary file keeps its temporary name. A
  /// failure throws SystemFailure (and the temporary file is removed).
  void finish();
  /// Gives a finished temporary file its name (nothing to do for a file
  /// written directly); a failure throws SystemFailure.
  void publish();
  /// publish() of two finished outputs as a pair: afterwards both new
  /// files have their names, or, when a failure is thrown, both names show
  /// the files they showed before (a name that was free is free again).
  /// An earlier file is exchanged with the new one and removed only once
  /// both are in place. (On a file system that cannot exchange two names,
  /// an output is renamed over its earlier file, which then cannot be put
  /// back.)
  static void publishTogether(TextWriter& first, TextWriter& second);
  /// Closes without giving the file its name: the temporary file is
  /// removed (a file written directly keeps what was written).
  void discard();
  void swap(TextWriter& other) noexcept;
  bool isOpen() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }
  /// The temporary name being written, or empty when written directly.
  const std::string& temporaryName() const { return temporary_; }

 private:
  static constexpr size_t kFlushAt = size_t{1} << 18;  ///< bytes held before they are written
  void flushBuffer();
  /// Writes `size` bytes of `text` to the file.
  void writeOut(const char* text, size_t size);
  void grow(size_t most);
  /// How publishTogether placed the new file.
  enum Placed { kNotPlaced, kExchanged, kNewName, kReplaced };
  /// Puts the finished temporary file at its name; false with errno set
  /// when it cannot.
  bool place(Placed& how);
  /// Undoes place(): the earlier file (or no file) is at the name again.
  void unplace(Placed how);
  int fd_ = -1;
  std::string name_;       ///< as given, for messages
  std::string final_;      ///< the path the temporary file is renamed to
  std::string temporary_;  ///< empty: written directly
  std::string buffer_;      ///< its first used_ bytes wait to be written
  size_t used_ = 0;
  bool inMemory_ = false;  ///< keepInMemory
};

/// Bytes a reader takes from a file at a time.
constexpr size_t kReadBlock = 1 << 18;

/// Size, modification time and change time of a file (to the nanosecond).
struct FileStamp {
  int64_t size = -1;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  int64_t changeSeconds = 0;
  int64_t changeNanoseconds = 0;
  bool operator==(const FileStamp& o) const {
    return size == o.size && seconds == o.seconds && nanoseconds == o.nanoseconds &&
           changeSeconds == o.changeSeconds && changeNanoseconds == o.changeNanoseconds;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

/// Reads a text file line by line. A line ends at LF, CR+LF or a lone CR;
/// the line end is not part of the line. With `stopAtCode26` a character
/// with code 26 ends the text. A UTF-8 byte-order mark (EF BB BF) at the
/// very start of the file is skipped.
class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  /// Opens for reading; throws SystemFailure when it cannot.
  void open(const std::string& name, bool stopAtCode26);
  /// Reads `fd` (taken over) from its start.
  void adopt(int fd, const std::string& name, bool stopAtCode26);
  /// Reads the next line; false at the end of the file.
  bool readLine(std::string& line);
  /// As readLine, appending the line to `text` instead (nothing at the end).
  bool appendLine(std::string& text);
  /// True when no further line can be read.
  bool atEnd();
  /// For whoever splits lines itself (usualLine of platform/line_ends.h):
  /// the bytes read from the file and not yet gone past, at least `least`
  /// of them where the file has them; empty before the start of the file
  /// has been looked at (for a byte-order mark), once code 26 is met and
  /// when closed. Valid until the next call on the reader.
  std::string_view heldAhead(size_t least);
  /// Goes past the first `count` bytes of heldAhead, which end at a line end.
  void skipHeld(size_t count);
  bool stopsAtCode26() const { return stopAtCode26_; }
  /// The number of lines readLine would still give, found by reading the
  /// rest of the file in large blocks; the reader is then at the end.
  /// `beforeBlock`, when given, is called with `context` before each block.
  int64_t countRemaining(void (*beforeBlock)(void*), void* context);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }

 private:
  /// Appends the usual line (whole in the buffer, ended by LF, or by CR
  /// with the byte after it in the buffer too) and goes past it; false,
  /// with nothing done, for any other.
  bool appendUsualLine(std::string& line);
  /// appendLine of a line appendUsualLine does not take: across the end
  /// of the buffer, at the end of the file or at code 26.
  bool appendOtherLine(std::string& line);
  bool fill();
  size_t lengthAhead() const;
  /// Starts on `fd` (taken over), nothing read yet.
  void start(int fd, const std::string& name, bool stopAtCode26);
  void skipMark();
  int fd_ = -1;
  std::string name_;
  std::string buf_;  ///< its first end_ bytes are read from the file
  size_t end_ = 0;
  size_t pos_ = 0;
  bool eof_ = false;
  bool stopAtCode26_ = false;
  bool hitCode26_ = false;
  bool markChecked_ = false;  ///< the start of the file was looked at for a byte-order mark
};

/// The $Input file, in line mode (recordLength 0) or as records of a fixed
/// number of bytes; a final partial record comes back shortened. In both
/// modes a UTF-8 byte-order mark at the very start of the file is skipped.
class DataReader {
 public:
  void open(const std::string& name, int recordLength);
  /// Next line or record; false at the end.
  bool next(std::string& line) {
    if (recordLength_ <= 0) return lines_.readLine(line);
    return nextRecord(line);
  }
  /// In line mode: as next, appending the line to `text` instead.
  bool appendNextLine(std::string& text) { return lines_.appendLine(text); }
  /// In line mode, LineReader::heldAhead and skipHeld (every line ends
  /// at code 26 too); in record mode nothing is held.
  std::string_view heldAhead(size_t least) {
    return recordLength_ <= 0 ? lines_.heldAhead(least) : std::string_view();
  }
  void skipHeld(size_t count) { lines_.skipHeld(count); }
  bool stopsAtCode26() const { return lines_.stopsAtCode26(); }
  /// The number of lines or records next() would still give; the reader
  /// is then at the end. `beforeBlock` as for LineReader::countRemaining.
  int64_t countRemaining(void (*beforeBlock)(void*), void* context);
  void close();
  bool isOpen() const { return lines_.isOpen() || recordFd_ >= 0; }
  /// Size, modification and change time of the open file (size -1 when
  /// closed).
  FileStamp stamp() const;
  ~DataReader();

 private:
  void skipMark();
  bool nextRecord(std::string& line);
  LineReader lines_;
  int recordFd_ = -1;
  int recordLength_ = 0;
  std::string name_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
  bool markChecked_ = false;
};

/// An advisory lock on the head file "KORVANT.$$$", held from its creation
/// to the end of the run, so two runs in one directory cannot write into
/// each other's head text or outputs. The web edition takes no lock.
class HeadLock {
 public:
  enum Result { kLocked, kInUse, kSymbolicLink, kNotRegular, kManyLinks, kOtherOwner };
  /// Opens (creating it when absent, never through a link) and locks the
  /// file without waiting. Anything but a regular file with one link that
  /// belongs to the user running the program is refused before it is
  /// touched. Throws SystemFailure on other failures.
  /// The file is not emptied here.
  Result acquire(const std::string& name);
  void release();
  /// The locked file, open for reading and writing (-1 when not held).
  int descriptor() const { return fd_; }
  ~HeadLock();

 private:
  int fd_ = -1;
};

/// The name under which an existing file is found: the name itself when it
/// exists, else each path component matched without regard to letter case
/// in its directory (first match in name order). Empty when none is found.
std::string findExistingFile(const std::string& name);

/// The name under which a file is to be created: the folders of its path
/// matched without regard to letter case as findExistingFile matches
/// them, the last component as given. The name itself when its folder
/// exists as written or is not found.
std::string pathForCreating(const std::string& name);

/// True when the name is an existing folder.
bool isDirectory(const std::string& name);

/// The folder that holds the running program (no trailing "/"), or empty
/// when it cannot be told.
std::string programFolder();

/// True when some file that is not a folder matches the name, "*" and "?"
/// taken as wildcards in the last component, letters matched without
/// regard to case.
bool anyFileMatches(const std::string& pattern);

/// True when the name (after findExistingFile) is a readable regular file
/// or at least exists.
bool fileExists(const std::string& name);

/// True when both names exist and are the same file (device and inode).
bool sameFile(const std::string& a, const std::string& b);

/// The folder (found without regard to letter case, links resolved) and
/// file name where an output lands.
std::string resolvedOutputPath(const std::string& name);

/// True when two output names are one file: the same device and inode
/// when both exist, else the same folder and the same file name (blanks
/// at either end of a name do not count).
bool sameOutputFile(const std::string& a, const std::string& b);

/// True when `name` matches the temporary names of the outputs,
/// ".<file name>.korvant-XXXXXX".
bool isTemporaryOutputName(const std::string& name);

/// Length in bytes, or -1 when the file cannot be opened.
int64_t fileLength(const std::string& name);

/// Up to `limit` bytes from the start of the file (for the line-end check).
std::string readFilePrefix(const std::string& name, size_t limit);

/// Reads bytes of the file from `offset` on into `out` (at most `count`).
/// Returns the number of bytes read.
size_t readFileBytes(const std::string& name, int64_t offset, size_t count, std::string& out);

/// Size, modification and change time of the file of that name (size -1
/// when it cannot be looked at).
FileStamp fileStamp(const std::string& name);

/// True when the system refuses the name as too long: the whole path, or
/// one of its components.
bool nameTooLong(const std::string& name);

/// Why the output `name` may not be written, as one line, or empty when
/// it may: the name is too long, or on its way to the file lies a symbolic
/// link, in a folder that is sticky and writable by others, that belongs
/// neither to the user running the program nor to the folder's owner (the
/// links the kernel's protected_symlinks rule will not follow).
std::string outputRefusal(const std::string& name);

/// Deletes a file; a missing file is no failure.
void deleteFile(const std::string& name);

}  // namespace platform

#endif  // KORVANT_PLATFORM_FILES_H_
