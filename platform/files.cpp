// Files: CR+LF text writers, line and record readers, name matching, locks.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <time.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/system.h"
#include "platform/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

constexpr size_t kChunk = kReadBlock;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  ///< UTF-8

[[noreturn]] void fail(const char* what, const std::string& name, int error) {
  throw SystemFailure(std::string(what) + " file \"" + name + "\": " + std::strerror(error));
}

// After a call failed with `error`: true when it is to be made again (a
// signal other than Ctrl+C came); Ctrl+C ends the wait as a break.
bool tryAgain(int error) {
  if (error != EINTR) return false;
  if (breakRequested()) throw Interrupted{};
  return true;
}

// Reads up to `count` bytes of `fd` to `at`. Returns how many were read (0
// at the end).
size_t readSome(int fd, char* at, size_t count, const std::string& name) {
  ssize_t n;
  do {
    n = ::read(fd, at, count);
  } while (n < 0 && tryAgain(errno));
  if (n < 0) fail("Cannot read", name, errno);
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
  if (fd < 0) fail("Cannot open", name, errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    int error = errno;
    ::close(fd);
    fail("Cannot read", name, error);
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    fail("Cannot read", name, EISDIR);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw SystemFailure("Cannot read file \"" + name + "\": Not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A symbolic link that the kernel's protected_symlinks rule follows: one
// outside a folder that is sticky and writable by others, or one that
// belongs to the user running the program or to the folder's owner. In
// such a folder anyone may make a link of any name, and following it by
// hand would let its maker choose the file an output replaces.
bool trustedLink(const std::string& path, const struct stat& link) {
  struct stat folder {};
  const std::string where = folderOf(path);
  if (::stat(where.empty() ? "." : where.c_str(), &folder) != 0) return false;
  const mode_t shared = S_ISVTX | S_IWOTH;
  if ((folder.st_mode & shared) != shared) return true;
  return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// Where an output named `name` lands: kReplaced with the name's chain of
// symbolic links followed (a dangling link leads to the name it points
// at). kDirect when the output is to be written directly: it exists and
// is no regular file, or the name or a link on the way lies under /dev or
// /proc (such as /dev/stdout), or the chain is too long to follow. A file
// with more than one (hard) link is written in place too, so that all its
// names still show the one file. kOtherUsersLink when a link on the way
// is one trustedLink refuses.
enum class Landing { kReplaced, kDirect, kOtherUsersLink };

Landing outputTarget(const std::string& name, std::string& target) {
  std::string path = name;
  for (int hop = 0; hop < 40; ++hop) {
    if (path.empty() || path.back() == '/') return Landing::kDirect;  // fails as it is
    if (startsWith(path, "/dev/") || startsWith(path, "/proc/")) return Landing::kDirect;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      target = path;  // not there yet (or the folder is not): created new
      return Landing::kReplaced;
    }
    if (S_ISLNK(info.st_mode)) {
      if (!trustedLink(path, info)) return Landing::kOtherUsersLink;
      std::vector<char> link(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
      ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
      if (n <= 0 || static_cast<size_t>(n) >= link.size()) return Landing::kDirect;
      std::string to(link.data(), static_cast<size_t>(n));
      path = to[0] == '/' ? to : folderOf(path) + to;
      continue;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink > 1) return Landing::kDirect;
    target = path;
    return Landing::kReplaced;
  }
  return Landing::kDirect;
}

std::string otherUsersLinkLine(const std::string& name) {
  return "Cannot write file \"" + name +
         "\": it is a symbolic link of another user in a shared folder";
}

// The descriptor that a name of the form /dev/stdout, /dev/stderr,
// /dev/fd/N or /proc/self/fd/N stands for, or -1.
int standardStreamNumber(const std::string& name) {
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!startsWith(name, prefix)) continue;
    const std::string digits = name.substr(std::strlen(prefix));
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return -1;
    }
    return std::stoi(digits);
  }
  return -1;
}

// Creates ".<name>.korvant-XXXXXX" beside `target`, new and not through a
// link; the file name part is shortened when the whole would be too long.
int createTemporary(const std::string& target, std::string& created) {
  static const char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t counter = 0;
  const std::string folder = folderOf(target);
  std::string base = target.substr(folder.size());
  const size_t room = NAME_MAX - std::strlen("..korvant-XXXXXX");
  if (base.size() > room) base.resize(room);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seed = (static_cast<uint64_t>(::getpid()) << 32) ^
                  static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20);
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t x = seed + 0x9E3779B97F4A7C15ull * ++counter;  // splitmix64
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    std::string path = folder + "." + base + ".korvant-";
    for (int i = 0; i < 6; ++i, x /= 62) path += kLetters[x % 62];
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      created = path;
      return fd;
    }
    if (errno != EEXIST && !tryAgain(errno)) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool exists(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0;
}

std::vector<std::string> sortedEntries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// ---------------------------------------------------------------- writers

namespace {

#if defined(RENAME_EXCHANGE) && defined(RENAME_NOREPLACE)
int exchangeNames(const std::string& a, const std::string& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}
int renameToFreeName(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}
#else  // a system without renameat2: replaced as by rename alone
int exchangeNames(const std::string&, const std::string&) {
  errno = ENOSYS;
  return -1;
}
int renameToFreeName(const std::string&, const std::string&) {
  errno = ENOSYS;
  return -1;
}
#endif

}  // namespace

TextWriter::~TextWriter() {
  try {
    discard();
  } catch (...) {
    // the run is already stopping; the first failure was reported
  }
}

void TextWriter::create(const std::string& name) {
  if (fd_ >= 0) discard();
  name_ = name;
  final_.clear();
  temporary_.clear();
  used_ = 0;
  std::string target;
  const Landing landing = outputTarget(name, target);
  if (landing == Landing::kOtherUsersLink) throw SystemFailure(otherUsersLinkLine(name));
  if (landing == Landing::kDirect) {
    // The console (or another open stream) named as a file shares its
    // place: opened anew, a console that is a file would be emptied.
    const int stream = standardStreamNumber(name);
    if (stream >= 0) {
      fd_ = ::fcntl(stream, F_DUPFD_CLOEXEC, 3);
      if (fd_ >= 0) return;
    }
    do {
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd_ < 0 && tryAgain(errno));
    if (fd_ < 0) fail("Cannot create", name, errno);
    return;
  }
  struct stat earlier {};
  const bool replacing = ::stat(target.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
  fd_ = createTemporary(target, temporary_);
  if (fd_ < 0) fail("Cannot create", name, errno);
  if (replacing) {
    // The new file belongs to whom the earlier one belonged, as far as the
    // system lets this user give it (else its group alone, else neither),
    // and is as private (or as open) as the earlier one.
    if (::fchown(fd_, earlier.st_uid, earlier.st_gid) != 0) {
      if (::fchown(fd_, static_cast<uid_t>(-1), earlier.st_gid) != 0) {
        // kept by the user running the program, as sed -i keeps it
      }
    }
    ::fchmod(fd_, earlier.st_mode & 07777);
  }
  final_ = target;
}

void TextWriter::adopt(int fd, const std::string& name) {
  if (fd_ >= 0) discard();
  name_ = name;
  final_.clear();
  temporary_.clear();
  used_ = 0;
  fd_ = fd;
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) fail("Cannot create", name, errno);
}

void TextWriter::writeLine(std::string_view line) {
  char* at = lineSpace(line.size() + 2);
  if (!line.empty()) std::memcpy(at, line.data(), line.size());
  endLine(at + line.size());
}

void TextWriter::writeText(std::string_view text) {
  if (text.empty()) return;
  char* at = lineSpace(text.size());
  std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  if (used_ >= kFlushAt && !inMemory_) flushBuffer();
}

void TextWriter::grow(size_t most) {
  // Lines are written out once kFlushAt bytes are held, so the buffer
  // never needs more than that and one line; kept in memory, it doubles.
  const size_t doubled =
      inMemory_ ? 2 * buffer_.size() : std::min(2 * buffer_.size(), kFlushAt + most);
  buffer_.resize(std::max({used_ + most, doubled, size_t{4096}}));
}

void TextWriter::flushBuffer() {
  size_t done = 0;
  while (done < used_) {
    ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
    if (n < 0) {
      int error = errno;
      if (error == EINTR && !breakRequested()) continue;
      used_ = 0;
      if (error == EINTR) throw Interrupted{};
      fail("Cannot write", name_, error);
    }
    if (n == 0) {  // nothing taken: asking again would only spin
      used_ = 0;
      fail("Cannot write", name_, EIO);
    }
    done += static_cast<size_t>(n);
  }
  used_ = 0;
  // grown for one long line: given back, not kept for the rest of the run
  if (buffer_.size() > 4 * kFlushAt) std::string().swap(buffer_);
}

void TextWriter::close() {
  finish();
  publish();
}

void TextWriter::finish() {
  if (fd_ < 0) return;
  try {
    flushBuffer();
  } catch (...) {
    discard();
    throw;
  }
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    int error = errno;
    discard();
    fail("Cannot write", name_, error);
  }
}

void TextWriter::publish() {
  if (fd_ >= 0 || temporary_.empty()) return;
  if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
    int error = errno;
    discard();
    fail("Cannot write", name_, error);
  }
  temporary_.clear();
}

bool TextWriter::place(Placed& how) {
  how = kNotPlaced;
  if (fd_ >= 0 || temporary_.empty()) return true;  // written directly: nothing to place
  for (;;) {
    // The earlier file goes to the temporary name, where it is kept until
    // both outputs are in place.
    if (exchangeNames(temporary_, final_) == 0) {
      how = kExchanged;
      return true;
    }
    if (errno == ENOENT) {  // no earlier file: the name is taken new
      if (renameToFreeName(temporary_, final_) == 0) {
        how = kNewName;
        return true;
      }
      if (errno == EEXIST) continue;  // made meanwhile: exchanged after all
    }
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      // a file system that cannot exchange: replaced as by rename alone
      if (::rename(temporary_.c_str(), final_.c_str()) == 0) {
        how = kReplaced;
        return true;
      }
    }
    return false;
  }
}

void TextWriter::unplace(Placed how) {
  switch (how) {
    case kExchanged:
      exchangeNames(temporary_, final_);
      break;
    case kNewName:
      ::rename(final_.c_str(), temporary_.c_str());
      break;
    case kNotPlaced:
    case kReplaced:
      break;
  }
}

void TextWriter::publishTogether(TextWriter& first, TextWriter& second) {
  Placed firstHow = kNotPlaced;
  Placed secondHow = kNotPlaced;
  if (!first.place(firstHow)) {
    int error = errno;
    first.discard();
    second.discard();
    fail("Cannot write", first.name_, error);
  }
  if (!second.place(secondHow)) {
    int error = errno;
    first.unplace(firstHow);
    first.discard();
    second.discard();
    fail("Cannot write", second.name_, error);
  }
  // Both are in place: the earlier files, now under the temporary names,
  // go (a name taken new leaves nothing there).
  for (TextWriter* w : {&first, &second}) {
    if (!w->temporary_.empty()) ::unlink(w->temporary_.c_str());
    w->temporary_.clear();
  }
}

void TextWriter::discard() {
  if (fd_ >= 0) {
    int fd = fd_;
    if (temporary_.empty()) {
      // written directly: what is buffered still goes out
      try {
        flushBuffer();
      } catch (...) {
        fd_ = -1;
        ::close(fd);
        throw;
      }
    }
    fd_ = -1;
    ::close(fd);
  }
  used_ = 0;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

void TextWriter::swap(TextWriter& other) noexcept {
  std::swap(fd_, other.fd_);
  name_.swap(other.name_);
  final_.swap(other.final_);
  temporary_.swap(other.temporary_);
  buffer_.swap(other.buffer_);
  std::swap(used_, other.used_);
}

// ---------------------------------------------------------------- line reader

namespace {

/// The position of the first LF, CR (or, with `code26`, code 26) in
/// text[from, end), or `end`.
inline size_t findLineEnd(const char* text, size_t from, size_t end, bool code26) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i eof = _mm_set1_epi8(code26 ? 26 : '\n');
  for (; i + 16 <= end; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr)),
                                     _mm_cmpeq_epi8(chunk, eof));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  for (; i < end; ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r' || (c == 26 && code26)) return i;
  }
  return end;
}

}  // namespace

LineReader::~LineReader() { close(); }

void LineReader::open(const std::string& name, bool stopAtCode26) {
  close();
  name_ = name;
  fd_ = openForReading(name);
  buf_.clear();
  end_ = 0;
  pos_ = 0;
  eof_ = false;
  stopAtCode26_ = stopAtCode26;
  hitCode26_ = false;
  markChecked_ = false;
}

void LineReader::adopt(int fd, const std::string& name, bool stopAtCode26) {
  close();
  name_ = name;
  fd_ = fd;
  if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0) fail("Cannot read", name, fd_ < 0 ? EBADF : errno);
  buf_.clear();
  end_ = 0;
  pos_ = 0;
  eof_ = false;
  stopAtCode26_ = stopAtCode26;
  hitCode26_ = false;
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
  const size_t end = end_;
  const size_t i = findLineEnd(base, pos_, end, stopAtCode26_);
  if (i >= end || (base[i] != '\n' && (base[i] != '\r' || i + 1 >= end))) return false;
  line.append(base + pos_, i - pos_);
  pos_ = base[i] == '\n' || base[i + 1] != '\n' ? i + 1 : i + 2;
  return true;
}

bool LineReader::readLine(std::string& line) {
  line.clear();  // then an append: cheaper than the general assignment
  return appendUsualLine(line) || appendOtherLine(line);
}

bool LineReader::appendLine(std::string& line) {
  return appendUsualLine(line) || appendOtherLine(line);
}

bool LineReader::appendOtherLine(std::string& line) {
  if (atEnd()) {
    hitCode26_ = hitCode26_ || (pos_ < end_ && buf_[pos_] == 26);
    return false;
  }
  size_t scanFrom = pos_;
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
    // buffer grown to its length.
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

// ---------------------------------------------------------------- data reader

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

// ---------------------------------------------------------------- head lock

HeadLock::~HeadLock() { release(); }

HeadLock::Result HeadLock::acquire(const std::string& name) {
  release();
  for (;;) {
    struct stat found {};
    if (::lstat(name.c_str(), &found) == 0) {
      if (S_ISLNK(found.st_mode)) return kSymbolicLink;
      if (!S_ISREG(found.st_mode)) return kNotRegular;
      // another user's file could hold lines that end up in our label file
      if (found.st_uid != ::geteuid()) return kOtherOwner;
    }
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
      int error = errno;
      if (error == ELOOP) return kSymbolicLink;  // made a link since the look above
      if (error == EISDIR || error == ENXIO) return kNotRegular;
      if (tryAgain(error)) continue;
      fail("Cannot create", name, error);
    }
    struct stat held {};
    if (::fstat(fd, &held) != 0) {
      int error = errno;
      ::close(fd);
      fail("Cannot lock", name, error);
    }
    if (!S_ISREG(held.st_mode)) {
      ::close(fd);
      return kNotRegular;
    }
    if (held.st_uid != ::geteuid()) {  // put there since the look above
      ::close(fd);
      return kOtherOwner;
    }
#ifndef __EMSCRIPTEN__  // the web edition has no locks: a page runs one run at a time
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return kInUse;
      if (tryAgain(error)) continue;
      fail("Cannot lock", name, error);
    }
#endif
    // The run that held the lock may have deleted the file between our
    // open and our lock: then the lock is on a file that no longer has
    // the name, and another run could lock a new file of that name.
    struct stat named {};
    if (::fstat(fd, &held) != 0 || (::lstat(name.c_str(), &named) != 0 && errno != ENOENT)) {
      int error = errno;
      ::close(fd);
      fail("Cannot lock", name, error);
    }
    if (named.st_nlink > 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      if (held.st_nlink != 1) {
        ::close(fd);
        return kManyLinks;
      }
      fd_ = fd;
      return kLocked;
    }
    ::close(fd);
  }
}

void HeadLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// ---------------------------------------------------------------- names

std::string findExistingFile(const std::string& name) {
  if (name.empty()) return "";
  if (exists(name)) return name;
  // match component by component, without regard to letter case
  std::string resolved;
  size_t start = 0;
  if (name[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos
                                                                      : slash - start);
    bool last = slash == std::string::npos;
    if (!part.empty()) {
      std::string candidate = resolved + part;
      if (!exists(candidate)) {
        std::string found;
        for (const std::string& entry : sortedEntries(resolved)) {
          if (::strcasecmp(entry.c_str(), part.c_str()) == 0) {
            found = entry;
            break;
          }
        }
        if (found.empty()) return "";
        candidate = resolved + found;
      }
      resolved = candidate;
      if (!last) resolved += '/';
    }
    if (last) break;
    start = slash + 1;
  }
  return exists(resolved) ? resolved : "";
}

std::string pathForCreating(const std::string& name) {
  size_t slash = name.rfind('/');
  if (slash == std::string::npos || slash == 0) return name;
  const std::string folder = name.substr(0, slash);
  if (exists(folder)) return name;
  const std::string found = findExistingFile(folder);
  if (found.empty() || !isDirectory(found)) return name;
  return found + name.substr(slash);
}

bool isDirectory(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool anyFileMatches(const std::string& pattern) {
  if (pattern.find_first_of("*?") == std::string::npos) {
    const std::string found = findExistingFile(pattern);
    return !found.empty() && !isDirectory(found);
  }
  size_t slash = pattern.rfind('/');
  std::string dir = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  std::string where = dir;
  if (!dir.empty()) {
    where = findExistingFile(dir);
    if (where.empty()) return false;
  }
  for (const std::string& entry : sortedEntries(where)) {
    if (::fnmatch(last.c_str(), entry.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0 &&
        !isDirectory(where + entry)) {
      return true;
    }
  }
  return false;
}

bool fileExists(const std::string& name) { return !findExistingFile(name).empty(); }

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string resolvedOutputPath(const std::string& name) {
  std::string target;
  if (outputTarget(name, target) != Landing::kReplaced) target = name;
  std::string folder = folderOf(target);
  const std::string base = target.substr(folder.size());
  std::string found = folder.empty() ? "." : findExistingFile(folder);
  if (found.empty()) found = folder;
  char resolved[PATH_MAX];
  if (::realpath(found.c_str(), resolved) != nullptr) folder = resolved;
  return folder + "/" + base;
}

bool sameOutputFile(const std::string& a, const std::string& b) {
  const std::string ta = trimmed(a);
  const std::string tb = trimmed(b);
  if (ta.empty() || tb.empty()) return false;
  if (ta == tb) return true;
  struct stat sa {}, sb {};
  if (::stat(ta.c_str(), &sa) == 0 && ::stat(tb.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return resolvedOutputPath(ta) == resolvedOutputPath(tb);
}

bool isTemporaryOutputName(const std::string& name) {
  const std::string base = name.substr(folderOf(name).size());
  const size_t tail = std::strlen(".korvant-XXXXXX");
  return base.size() > tail + 1 && base[0] == '.' &&
         base.compare(base.size() - tail, 9, ".korvant-") == 0;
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

bool nameTooLong(const std::string& name) {
  struct stat info {};
  return !name.empty() && ::lstat(name.c_str(), &info) != 0 && errno == ENAMETOOLONG;
}

std::string outputRefusal(const std::string& name) {
  if (nameTooLong(name)) return "Cannot create file \"" + name + "\": " + std::strerror(ENAMETOOLONG);
  std::string target;
  if (outputTarget(name, target) == Landing::kOtherUsersLink) return otherUsersLinkLine(name);
  if (nameTooLong(target)) return "Cannot create file \"" + name + "\": " + std::strerror(ENAMETOOLONG);
  return "";
}

void deleteFile(const std::string& name) { ::unlink(name.c_str()); }

std::string programFolder() {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return std::string();
  path.resize(static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace platform
