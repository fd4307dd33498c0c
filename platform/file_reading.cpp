// Files read: the Keyword file and data file line reader, the record reader
// of fixed-length records, and whole reads of a file's bytes.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_calls.h"
#include "platform/line_ends.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

constexpr size_t kChunk = kReadBlock;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  ///< UTF-8

// Reads up to `count` bytes of `fd` to `at`. Returns how many were read (0
// at the end).
size_t readSome(int fd, char* at, size_t count, const std::string& name) {
  ssize_t n;
  do {
    n = ::read(fd, at, count);
  } while (n < 0 && tryAgain(errno));
  if (n < 0) failOnFile("Cannot read", name, errno);
  return static_cast<size_t>(n);
}

// Reads up to `count` bytes of `fd` into `buf` from position `at` on; `buf`
// then ends behind the bytes read. Returns how many were read (0 at the end).
size_t readInto(int fd, std::string& buf, size_t at, size_t count, const std::string& name) {
  buf.resize(at + count);
  size_t n;
  try {
    n = readSome(fd, &buf[at], count, name);
  } catch (...) {
    buf.resize(at);
    throw;
  }
  buf.resize(at + n);
  return n;
}

// Makes room for `count` bytes behind the first `end` of `buf`, whose size
// only grows: the bytes of the room are not cleared again on each read.
char* roomBehind(std::string& buf, size_t end, size_t count) {
  if (buf.size() < end + count) buf.resize(end + count);
  return &buf[end];
}

// Every file read is read from its start to its end, some of them more
// than once: only a regular file can be. The opening does not wait (for
// the writer of a pipe) before that is known.
int openForReading(const std::string& name) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && tryAgain(errno));
  if (fd < 0) failOnFile("Cannot open", name, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    failOnFile("Cannot read", name, error);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    failOnFile("Cannot read", name, EISDIR);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw SystemFailure("Cannot read file \"" + name + "\": Not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

LineReader::~LineReader() { close(); }

void LineReader::start(int fd, const std::string& name, bool stopAtCode26) {
  name_ = name;
  fd_ = fd;
  buf_.clear();
  end_ = 0;
  pos_ = 0;
  eof_ = false;
  stopAtCode26_ = stopAtCode26;
  hitCode26_ = false;
  markChecked_ = false;
}

void LineReader::open(const std::string& name, bool stopAtCode26) {
  close();
  start(openForReading(name), name, stopAtCode26);
}

void LineReader::adopt(int fd, const std::string& name, bool stopAtCode26) {
  close();
  start(fd, name, stopAtCode26);  // taken over even when it cannot be read
  if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) failOnFile("Cannot read", name, fd_ < 0 ? EBADF : errno);
}

void LineReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buf_.clear();
  end_ = 0;
  pos_ = 0;
  eof_ = true;
}

// Appends the next chunk of the file; false when nothing more came.
bool LineReader::fill() {
  if (eof_ || fd_ < 0) return false;
  if (pos_ > 0) {
    std::memmove(&buf_[0], buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  size_t n = readSome(fd_, roomBehind(buf_, end_, kChunk), kChunk, name_);
  end_ += n;
  if (n == 0) eof_ = true;
  return n > 0;
}

// Files saved as UTF-8 by many editors and spreadsheets begin with a
// byte-order mark; it is not part of the first line. Looked at when the
// file is first read, so that opening alone reads nothing.
void LineReader::skipMark() {
  markChecked_ = true;
  while (end_ - pos_ < kByteOrderMark.size() && fill()) {
  }
  if (std::string_view(buf_.data(), end_).substr(pos_, kByteOrderMark.size()) == kByteOrderMark) {
    pos_ += kByteOrderMark.size();
  }
}

bool LineReader::atEnd() {
  if (!markChecked_) skipMark();
  if (hitCode26_) return true;
  while (pos_ >= end_) {
    if (!fill()) return true;
  }
  return stopAtCode26_ && buf_[pos_] == 26;
}

inline bool LineReader::appendUsualLine(std::string& line) {
  if (!markChecked_ || hitCode26_ || pos_ >= end_) return false;
  const char* base = buf_.data();
  size_t lineEnd, next;
  if (!usualLine(base, pos_, end_, stopAtCode26_, lineEnd, next)) return false;
  line.append(base + pos_, lineEnd - pos_);
  pos_ = next;
  return true;
}

std::string_view LineReader::heldAhead(size_t least) {
  if (!markChecked_ || hitCode26_ || fd_ < 0) return {};
  while (end_ - pos_ < least && fill()) {
  }
  return std::string_view(buf_.data() + pos_, end_ - pos_);
}

void LineReader::skipHeld(size_t count) { pos_ += std::min(count, end_ - pos_); }

bool LineReader::readLine(std::string& line) {
  line.clear();  // then an append: cheaper than the general assignment
  return appendUsualLine(line) || appendOtherLine(line);
}

bool LineReader::appendLine(std::string& line) {
  return appendUsualLine(line) || appendOtherLine(line);
}

// The bytes of the file behind those read so far, up to the first line
// end (or code 26), found with reads that leave the buffer and the file
// position as they are; 0 when they cannot be read (the line then grows
// as it is read).
size_t LineReader::lengthAhead() const {
  const off_t start = ::lseek(fd_, 0, SEEK_CUR);
  if (start < 0) return 0;
  std::string scratch(kChunk, '\0');
  size_t length = 0;
  for (;;) {
    ssize_t n;
    do {
      n = ::pread(fd_, &scratch[0], kChunk, start + static_cast<off_t>(length));
    } while (n < 0 && errno == EINTR && !breakRequested());
    if (n <= 0) return n < 0 ? 0 : length;
    const size_t got = static_cast<size_t>(n);
    const size_t i = findLineEnd(scratch.data(), 0, got, stopAtCode26_);
    length += i;
    if (i < got) return length;
  }
}

bool LineReader::appendOtherLine(std::string& line) {
  if (atEnd()) {
    hitCode26_ = hitCode26_ || (pos_ < end_ && buf_[pos_] == 26);
    return false;
  }
  size_t scanFrom = pos_;
  bool sized = false;
  for (;;) {
    const char* base = buf_.data();
    size_t end = end_;
    size_t i = scanFrom;
    i = findLineEnd(base, i, end, stopAtCode26_);  // the first CR, LF (or code 26)
    if (i < end) {
      char c = base[i];
      line.append(base + pos_, i - pos_);
      if (c == 26) {
        hitCode26_ = true;
        pos_ = i;
        return true;
      }
      if (c == '\r') {
        if (i + 1 >= end_) {
          size_t keep = i - pos_;
          fill();  // may move the buffer
          i = pos_ + keep;
        }
        pos_ = (i + 1 < end_ && buf_[i + 1] == '\n') ? i + 2 : i + 1;
      } else {
        pos_ = i + 1;
      }
      return true;
    }
    // No line end in what is held: that much of the line is taken now, so
    // that a long line is held once, in the line, and not also in a
    // buffer grown to its length. The line is first made room for as
    // long as it is, so that it does not grow by doubling.
    if (!sized && line.size() + (end - pos_) >= kChunk) {  // a long line, rare
      sized = true;
      line.reserve(line.size() + (end - pos_) + lengthAhead());
    }
    line.append(base + pos_, end - pos_);
    pos_ = end_;
    if (!fill()) return true;
    scanFrom = pos_;
  }
}

namespace {

/// Line ends in a stretch of text: LF, CR, and CR directly followed by LF
/// inside the stretch (a CR+LF is one line end).
struct LineEnds {
  int64_t lf = 0;
  int64_t cr = 0;
  int64_t crlf = 0;
};

#if defined(__SSE2__)
int64_t byteSum(__m128i counts) {
  const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
  return _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
}
#endif

void countLineEnds(const char* text, size_t size, LineEnds& ends) {
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time, each kind counted in byte-wide counters that
  // are summed before they can overflow.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  while (size - i >= 17) {  // the byte after the sixteen is looked at too
    const size_t rounds = std::min<size_t>((size - i - 1) / 16, 255);
    __m128i lfCount = _mm_setzero_si128();
    __m128i crCount = _mm_setzero_si128();
    __m128i pairCount = _mm_setzero_si128();
    for (size_t r = 0; r < rounds; ++r, i += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 1));
      const __m128i isCr = _mm_cmpeq_epi8(here, cr);
      lfCount = _mm_sub_epi8(lfCount, _mm_cmpeq_epi8(here, lf));
      crCount = _mm_sub_epi8(crCount, isCr);
      pairCount = _mm_sub_epi8(pairCount, _mm_and_si128(isCr, _mm_cmpeq_epi8(next, lf)));
    }
    ends.lf += byteSum(lfCount);
    ends.cr += byteSum(crCount);
    ends.crlf += byteSum(pairCount);
  }
#endif
  for (; i < size; ++i) {
    if (text[i] == '\n') {
      ++ends.lf;
    } else if (text[i] == '\r') {
      ++ends.cr;
      if (i + 1 < size && text[i + 1] == '\n') ++ends.crlf;
    }
  }
}

}  // namespace

int64_t LineReader::countRemaining(void (*beforeBlock)(void*), void* context) {
  if (!markChecked_) {
    if (beforeBlock) beforeBlock(context);  // skipMark reads the first block
    skipMark();
  }
  LineEnds ends;
  char last = '\n';  // the text so far ends at a line start
  bool stop = hitCode26_ || fd_ < 0;
  auto take = [&](const char* text, size_t size) {
    if (stopAtCode26_) {
      if (const void* code26 = std::memchr(text, 26, size)) {
        size = static_cast<size_t>(static_cast<const char*>(code26) - text);
        stop = true;
      }
    }
    if (size == 0) return;
    if (last == '\r' && text[0] == '\n') ++ends.crlf;  // a CR+LF across two blocks
    countLineEnds(text, size, ends);
    last = text[size - 1];
  };
  if (!stop && pos_ < end_) take(buf_.data() + pos_, end_ - pos_);
  while (!stop && !eof_ && fd_ >= 0) {
    if (beforeBlock) beforeBlock(context);
    pos_ = 0;
    size_t n = readSome(fd_, roomBehind(buf_, 0, kChunk), kChunk, name_);
    end_ = n;
    if (n == 0) eof_ = true;
    take(buf_.data(), n);
  }
  buf_.clear();
  end_ = 0;
  pos_ = 0;
  eof_ = true;
  // Every LF and every CR ends a line, a CR+LF once; so does the end of
  // the text after the last line end.
  return ends.lf + ends.cr - ends.crlf + ((last != '\n' && last != '\r') ? 1 : 0);
}

DataReader::~DataReader() { close(); }

void DataReader::open(const std::string& name, int recordLength) {
  close();
  name_ = name;
  // The data file is read three times from its start: a pipe or a device
  // cannot be, and opening a pipe would wait for a writer.
  struct stat info {};
  if (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    throw SystemFailure("Cannot read file \"" + name + "\": Not a regular file");
  }
  recordLength_ = recordLength;
  if (recordLength <= 0) {
    lines_.open(name, true);
    return;
  }
  recordFd_ = openForReading(name);
  buf_.clear();
  pos_ = 0;
  eof_ = false;
  markChecked_ = false;
}

// As LineReader::skipMark, for records: the first record starts after it.
void DataReader::skipMark() {
  markChecked_ = true;
  while (buf_.size() - pos_ < kByteOrderMark.size() && !eof_) {
    if (readInto(recordFd_, buf_, buf_.size(), kChunk, name_) == 0) eof_ = true;
  }
  if (std::string_view(buf_).substr(pos_, kByteOrderMark.size()) == kByteOrderMark) {
    pos_ += kByteOrderMark.size();
  }
}

void DataReader::close() {
  lines_.close();
  if (recordFd_ >= 0) ::close(recordFd_);
  recordFd_ = -1;
  buf_.clear();
  pos_ = 0;
}

bool DataReader::nextRecord(std::string& line) {
  line.clear();
  if (recordFd_ < 0) return false;
  if (!markChecked_) skipMark();
  size_t want = static_cast<size_t>(recordLength_);
  while (buf_.size() - pos_ < want && !eof_) {
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    size_t old = buf_.size();
    size_t chunk = std::max(kChunk, want);
    if (readInto(recordFd_, buf_, old, chunk, name_) == 0) eof_ = true;
  }
  size_t have = std::min(want, buf_.size() - pos_);
  if (have == 0) return false;
  line.assign(buf_.data() + pos_, have);  // a final partial record comes back shortened
  pos_ += have;
  return true;
}

FileStamp DataReader::stamp() const {
  FileStamp out;
  const int fd = recordFd_ >= 0 ? recordFd_ : lines_.descriptor();
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return out;
  out.size = static_cast<int64_t>(info.st_size);
  out.seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  out.nanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
  out.changeSeconds = static_cast<int64_t>(info.st_ctim.tv_sec);
  out.changeNanoseconds = static_cast<int64_t>(info.st_ctim.tv_nsec);
  return out;
}

int64_t DataReader::countRemaining(void (*beforeBlock)(void*), void* context) {
  if (recordLength_ <= 0) return lines_.countRemaining(beforeBlock, context);
  if (recordFd_ < 0) return 0;
  if (!markChecked_) {
    if (beforeBlock) beforeBlock(context);  // skipMark reads the first block
    skipMark();
  }
  uint64_t bytes = buf_.size() - pos_;
  while (!eof_) {
    if (beforeBlock) beforeBlock(context);
    pos_ = 0;
    size_t n = readInto(recordFd_, buf_, 0, kChunk, name_);
    if (n == 0) eof_ = true;
    bytes += n;
  }
  buf_.clear();
  pos_ = 0;
  // A final partial record counts as one.
  const uint64_t length = static_cast<uint64_t>(recordLength_);
  return static_cast<int64_t>((bytes + length - 1) / length);
}

int64_t fileLength(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

size_t readFileBytes(const std::string& name, int64_t offset, size_t count, std::string& out) {
  out.clear();
  int fd = openForReading(name);
  out.resize(count);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::pread(fd, &out[done], count - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n < 0 && tryAgain(errno)) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return done;
}

std::string readFilePrefix(const std::string& name, size_t limit) {
  std::string out;
  readFileBytes(name, 0, limit, out);
  return out;
}

FileStamp fileStamp(const std::string& name) {
  FileStamp out;
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return out;
  out.size = static_cast<int64_t>(info.st_size);
  out.seconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  out.nanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
  out.changeSeconds = static_cast<int64_t>(info.st_ctim.tv_sec);
  out.changeNanoseconds = static_cast<int64_t>(info.st_ctim.tv_nsec);
  return out;
}

}  // namespace platform
