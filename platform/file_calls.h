// What the file readers, writers and name lookups of this folder share: a
// failed system call as a SystemFailure, the retry after a signal, and
// where an output lands. Included only by platform/file_*.cpp.
#ifndef KORVANT_PLATFORM_FILE_CALLS_H_
#define KORVANT_PLATFORM_FILE_CALLS_H_

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/system.h"

namespace platform {

/// Throws SystemFailure: "<what> file "<name>": <the system's reason>".
[[noreturn]] inline void failOnFile(const char* what, const std::string& name, int error) {
  throw SystemFailure(std::string(what) + " file \"" + name + "\": " + std::strerror(error));
}

/// After a call failed with `error`: true when it is to be made again (a
/// signal other than Ctrl+C came); Ctrl+C ends the wait as a break.
inline bool tryAgain(int error) {
  if (error != EINTR) return false;
  if (breakRequested()) throw Interrupted{};
  return true;
}

/// True when `text` begins with `prefix`.
bool startsWith(const std::string& text, const char* prefix);

/// The folder part of `path` with its final "/", or "" for a bare name.
std::string folderOf(const std::string& path);

/// Where an output named `name` lands: kReplaced with the name's chain of
/// symbolic links followed (a dangling link leads to the name it points
/// at). kDirect when the output is to be written directly: it exists and
/// is no regular file, or the name or a link on the way lies under /dev or
/// /proc (such as /dev/stdout), or the chain is too long to follow. A file
/// with more than one (hard) link is written in place too, so that all its
/// names still show the one file. kOtherUsersLink when a link on the way
/// is one the kernel's protected_symlinks rule would not follow.
enum class Landing { kReplaced, kDirect, kOtherUsersLink };

/// As above; `target` is set for kReplaced.
Landing outputTarget(const std::string& name, std::string& target);

/// The fault line of an output refused as kOtherUsersLink.
std::string otherUsersLinkLine(const std::string& name);

}  // namespace platform

#endif  // KORVANT_PLATFORM_FILE_CALLS_H_
