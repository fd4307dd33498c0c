// Files: CR+LF text writers, line and record readers, name matching, locks.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

namespace {

constexpr size_t kChunk = 1 << 18;

[[noreturn]] void fail(const char* what, const std::string& name, int error) {
  throw SystemFailure(std::string(what) + " file \"" + name + "\": " + std::strerror(error));
}

int openForReading(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("Cannot open", name, errno);
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    ::close(fd);
    fail("Cannot read", name, EISDIR);
  }
  return fd;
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

TextWriter::~TextWriter() {
  if (fd_ >= 0) {
    try {
      flushBuffer();
    } catch (const SystemFailure&) {
      // the run is already stopping; the first failure was reported
    }
    ::close(fd_);
  }
}

void TextWriter::create(const std::string& name) {
  if (fd_ >= 0) close();
  name_ = name;
  fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) fail("Cannot create", name, errno);
  buffer_.clear();
}

void TextWriter::writeLine(std::string_view line) {
  buffer_.append(line);
  buffer_.append("\r\n", 2);
  if (buffer_.size() >= kChunk) flushBuffer();
}

void TextWriter::flushBuffer() {
  size_t done = 0;
  while (done < buffer_.size()) {
    ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      buffer_.clear();
      fail("Cannot write", name_, error);
    }
    done += static_cast<size_t>(n);
  }
  buffer_.clear();
}

void TextWriter::close() {
  if (fd_ < 0) return;
  int fd = fd_;
  try {
    flushBuffer();
  } catch (...) {
    ::close(fd);
    fd_ = -1;
    throw;
  }
  fd_ = -1;
  if (::close(fd) != 0) fail("Cannot write", name_, errno);
}

// ---------------------------------------------------------------- line reader

LineReader::~LineReader() { close(); }

void LineReader::open(const std::string& name, bool stopAtCode26) {
  close();
  name_ = name;
  fd_ = openForReading(name);
  buf_.clear();
  pos_ = 0;
  eof_ = false;
  stopAtCode26_ = stopAtCode26;
  hitCode26_ = false;
}

void LineReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buf_.clear();
  pos_ = 0;
  eof_ = true;
}

// Appends the next chunk of the file; false when nothing more came.
bool LineReader::fill() {
  if (eof_ || fd_ < 0) return false;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  size_t old = buf_.size();
  buf_.resize(old + kChunk);
  ssize_t n;
  do {
    n = ::read(fd_, &buf_[old], kChunk);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    int error = errno;
    buf_.resize(old);
    fail("Cannot read", name_, error);
  }
  buf_.resize(old + static_cast<size_t>(n));
  if (n == 0) eof_ = true;
  return n > 0;
}

bool LineReader::atEnd() {
  if (hitCode26_) return true;
  while (pos_ >= buf_.size()) {
    if (!fill()) return true;
  }
  return stopAtCode26_ && buf_[pos_] == 26;
}

bool LineReader::readLine(std::string& line) {
  line.clear();
  if (atEnd()) {
    hitCode26_ = hitCode26_ || (pos_ < buf_.size() && buf_[pos_] == 26);
    return false;
  }
  size_t scanFrom = pos_;
  for (;;) {
    const char* base = buf_.data();
    size_t end = buf_.size();
    size_t i = scanFrom;
    // find the first CR, LF (or code 26) from scanFrom
    while (i < end) {
      char c = base[i];
      if (c == '\n' || c == '\r' || (c == 26 && stopAtCode26_)) break;
      ++i;
    }
    if (i < end) {
      char c = base[i];
      line.assign(base + pos_, i - pos_);
      if (c == 26) {
        hitCode26_ = true;
        pos_ = i;
        return true;
      }
      if (c == '\r') {
        if (i + 1 >= buf_.size()) {
          size_t keep = i - pos_;
          fill();  // may move the buffer
          i = pos_ + keep;
        }
        pos_ = (i + 1 < buf_.size() && buf_[i + 1] == '\n') ? i + 2 : i + 1;
      } else {
        pos_ = i + 1;
      }
      return true;
    }
    size_t scanned = end - pos_;
    if (!fill()) {
      line.assign(buf_.data() + pos_, buf_.size() - pos_);
      pos_ = buf_.size();
      return true;
    }
    scanFrom = pos_ + scanned;
  }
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
}

void DataReader::close() {
  lines_.close();
  if (recordFd_ >= 0) ::close(recordFd_);
  recordFd_ = -1;
  buf_.clear();
  pos_ = 0;
}

bool DataReader::next(std::string& line) {
  if (recordLength_ <= 0) return lines_.readLine(line);
  line.clear();
  if (recordFd_ < 0) return false;
  size_t want = static_cast<size_t>(recordLength_);
  while (buf_.size() - pos_ < want && !eof_) {
    if (pos_ > 0) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    size_t old = buf_.size();
    size_t chunk = std::max(kChunk, want);
    buf_.resize(old + chunk);
    ssize_t n;
    do {
      n = ::read(recordFd_, &buf_[old], chunk);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      int error = errno;
      buf_.resize(old);
      fail("Cannot read", name_, error);
    }
    buf_.resize(old + static_cast<size_t>(n));
    if (n == 0) eof_ = true;
  }
  size_t have = std::min(want, buf_.size() - pos_);
  if (have == 0) return false;
  line.assign(buf_.data() + pos_, have);  // a final partial record comes back shortened
  pos_ += have;
  return true;
}

// ---------------------------------------------------------------- head lock

HeadLock::~HeadLock() { release(); }

bool HeadLock::acquire(const std::string& name) {
  release();
  for (;;) {
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fail("Cannot create", name, errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return false;
      fail("Cannot lock", name, error);
    }
    // The run that held the lock may have deleted the file between our
    // open and our lock: then the lock is on a file that no longer has
    // the name, and another run could lock a new file of that name.
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || (::stat(name.c_str(), &named) != 0 && errno != ENOENT)) {
      int error = errno;
      ::close(fd);
      fail("Cannot lock", name, error);
    }
    if (named.st_nlink > 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      return true;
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

bool anyFileMatches(const std::string& pattern) {
  if (pattern.find_first_of("*?") == std::string::npos) return !findExistingFile(pattern).empty();
  size_t slash = pattern.rfind('/');
  std::string dir = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  std::string where = dir;
  if (!dir.empty()) {
    where = findExistingFile(dir);
    if (where.empty()) return false;
  }
  for (const std::string& entry : sortedEntries(where)) {
    if (::fnmatch(last.c_str(), entry.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) return true;
  }
  return false;
}

bool fileExists(const std::string& name) { return !findExistingFile(name).empty(); }

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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
    if (n < 0 && errno == EINTR) continue;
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

void deleteFile(const std::string& name) { ::unlink(name.c_str()); }

}  // namespace platform
