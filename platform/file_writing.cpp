// Files written: text writers with CR+LF lines that replace an output only
// once it is complete, and the lock on the shared head file.
#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <time.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/file_calls.h"

namespace platform {

namespace {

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
    if (fd_ < 0) failOnFile("Cannot create", name, errno);
    return;
  }
  struct stat earlier {};
  const bool replacing = ::stat(target.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode);
  fd_ = createTemporary(target, temporary_);
  if (fd_ < 0) failOnFile("Cannot create", name, errno);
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
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) failOnFile("Cannot create", name, errno);
}

void TextWriter::writeLine(std::string_view line) {
  char* at = lineSpace(line.size() + 2);
  if (!line.empty()) std::memcpy(at, line.data(), line.size());
  endLine(at + line.size());
}

void TextWriter::writeText(std::string_view text) {
  if (text.empty()) return;
  if (text.size() >= kFlushAt && !inMemory_) {
    // a long text (a long label) is written from where it is, not copied
    flushBuffer();
    writeOut(text.data(), text.size());
    return;
  }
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

void TextWriter::writeOut(const char* text, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_, text + done, size - done);
    if (n < 0) {
      int error = errno;
      if (error == EINTR && !breakRequested()) continue;
      used_ = 0;
      if (error == EINTR) throw Interrupted{};
      failOnFile("Cannot write", name_, error);
    }
    if (n == 0) {  // nothing taken: asking again would only spin
      used_ = 0;
      failOnFile("Cannot write", name_, EIO);
    }
    done += static_cast<size_t>(n);
  }
}

void TextWriter::flushBuffer() {
  writeOut(buffer_.data(), used_);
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
    failOnFile("Cannot write", name_, error);
  }
}

void TextWriter::publish() {
  if (fd_ >= 0 || temporary_.empty()) return;
  if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
    int error = errno;
    discard();
    failOnFile("Cannot write", name_, error);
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
    failOnFile("Cannot write", first.name_, error);
  }
  if (!second.place(secondHow)) {
    int error = errno;
    first.unplace(firstHow);
    first.discard();
    second.discard();
    failOnFile("Cannot write", second.name_, error);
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
      failOnFile("Cannot create", name, error);
    }
    struct stat held {};
    if (::fstat(fd, &held) != 0) {
      int error = errno;
      ::close(fd);
      failOnFile("Cannot lock", name, error);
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
      failOnFile("Cannot lock", name, error);
    }
#endif
    // The run that held the lock may have deleted the file between our
    // open and our lock: then the lock is on a file that no longer has
    // the name, and another run could lock a new file of that name.
    struct stat named {};
    if (::fstat(fd, &held) != 0 || (::lstat(name.c_str(), &named) != 0 && errno != ENOENT)) {
      int error = errno;
      ::close(fd);
      failOnFile("Cannot lock", name, error);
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

bool isTemporaryOutputName(const std::string& name) {
  const std::string base = name.substr(folderOf(name).size());
  const size_t tail = std::strlen(".korvant-XXXXXX");
  return base.size() > tail + 1 && base[0] == '.' &&
         base.compare(base.size() - tail, 9, ".korvant-") == 0;
}

void deleteFile(const std::string& name) { ::unlink(name.c_str()); }

}  // namespace platform
