// File names: where an output lands, names found without regard to letter
// case, and the tests whether two names are one file.
#include "platform/files.h"

#include <dirent.h>
#include <fnmatch.h>
#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file_calls.h"
#include "platform/text.h"

namespace platform {

// Works on names through stat, lstat and readlink, opening folders only to list them. Two paths
// run through it: for outputs, outputTarget follows a link chain one hop at a time, and the
// comparison and refusal functions build on its answer; for lookups, findExistingFile resolves a
// name part by part, and the pattern, creation and existence functions call it. No state is kept
// between calls, so an answer holds only for the moment it was taken. Most failures come back as
// an empty string or false.
bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The rest of a path is always path.substr(folderOf(path).size()), and the result can be put
// straight before another name: "a/b.txt" gives "a/", "/x" gives "/", "x" gives "".
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

namespace {

// A symbolic link that the kernel's protected_symlinks rule follows: one
// outside a folder that is sticky and writable by others, or one that
// belongs to the user running the program or to the folder's owner. In
// such a folder anyone may make a link of any name, and following it by
// hand would let its maker choose the file an output replaces.
bool trustedLink(const std::string& path, const struct stat& link) {
  struct stat folder {};
  const std::string where = folderOf(path);
  // A folder that cannot be examined counts as one whose links are not followed, so the output is
  // refused.
  if (::stat(where.empty() ? "." : where.c_str(), &folder) != 0) return false;
  const mode_t shared = S_ISVTX | S_IWOTH;
  // Both bits have to be set: mode 1777 goes on to the owner test, while 0755 and 0777 return
  // here.
  if ((folder.st_mode & shared) != shared) return true;
  return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

}  // namespace

Landing outputTarget(const std::string& name, std::string& target) {
  std::string path = name;
  // The limit also ends a chain that runs in a circle, such as a to b to a.
  for (int hop = 0; hop < 40; ++hop) {
    if (path.empty() || path.back() == '/') return Landing::kDirect;  // fails as it is
    // Tested on each hop and before lstat, because /dev/stdout is itself a link and would
    // otherwise be followed.
    if (startsWith(path, "/dev/") || startsWith(path, "/proc/")) return Landing::kDirect;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      target = path;  // not there yet (or the folder is not): created new
      return Landing::kReplaced;
    }
    if (S_ISLNK(info.st_mode)) {
      if (!trustedLink(path, info)) return Landing::kOtherUsersLink;
      // Some links report size 0, hence PATH_MAX. The extra byte tells a complete text from a cut
      // one: if readlink fills the whole buffer, the link may be longer than was read.
      std::vector<char> link(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
      ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
      if (n <= 0 || static_cast<size_t>(n) >= link.size()) return Landing::kDirect;
      std::string to(link.data(), static_cast<size_t>(n));
      // A relative link counts from the folder that holds it: "out/a" pointing to "b.txt" leads to
      // "out/b.txt".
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

namespace {

// Follows links, so a dangling link does not exist here, although lstat in outputTarget would find
// it.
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
  // readdir gives no fixed order; sorting makes the same entry win each time when several differ
  // only in case.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// An exact spelling wins at each part, and only a missing one is searched for: "DATA/List.txt" can
// become "data/list.txt". The first match is kept without going back, even if a later part then
// fails. A final "/" is kept, which anyFileMatches needs when it appends entries.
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

// Only the folder is matched without regard to case; the last part stays as typed. With a folder
// "out", "OUT/New.txt" becomes "out/New.txt", even if "out/new.txt" exists.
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
  // Wildcards work in the last part only; the folder is looked up literally.
  std::string dir = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  std::string where = dir;
  if (!dir.empty()) {
    where = findExistingFile(dir);
    if (where.empty()) return false;
  }
  for (const std::string& entry : sortedEntries(where)) {
    // FNM_PERIOD keeps a leading * or ? from matching names that begin with a dot, which includes
    // the temporary files createTemporary makes beside an output.
    if (::fnmatch(last.c_str(), entry.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0 &&
        !isDirectory(where + entry)) {
      return true;
    }
  }
  return false;
}

// True for a folder as well, unlike anyFileMatches.
bool fileExists(const std::string& name) { return !findExistingFile(name).empty(); }

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // Inode numbers are unique only within one device, so both are compared; two hard links to a
  // file count as the same.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string resolvedOutputPath(const std::string& name) {
  std::string target;
  // outputTarget leaves target unset unless the answer is kReplaced.
  if (outputTarget(name, target) != Landing::kReplaced) target = name;
  std::string folder = folderOf(target);
  const std::string base = target.substr(folder.size());
  std::string found = folder.empty() ? "." : findExistingFile(folder);
  if (found.empty()) found = folder;
  char resolved[PATH_MAX];
  // realpath needs an existing path, so only the folder goes through it, as the file may not be
  // there yet. In /data, "out.txt" and "../data/out.txt" both become "/data/out.txt".
  if (::realpath(found.c_str(), resolved) != nullptr) folder = resolved;
  return folder + "/" + base;
}

bool sameOutputFile(const std::string& a, const std::string& b) {
  const std::string ta = trimmed(a);
  const std::string tb = trimmed(b);
  if (ta.empty() || tb.empty()) return false;
  if (ta == tb) return true;
  struct stat sa {}, sb {};
  // When both exist, device and inode decide; otherwise the places where they would land are
  // compared.
  if (::stat(ta.c_str(), &sa) == 0 && ::stat(tb.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  return resolvedOutputPath(ta) == resolvedOutputPath(tb);
}

bool nameTooLong(const std::string& name) {
  struct stat info {};
  return !name.empty() && ::lstat(name.c_str(), &info) != 0 && errno == ENAMETOOLONG;
}

std::string outputRefusal(const std::string& name) {
  if (nameTooLong(name)) return "Cannot create file \"" + name + "\": " + std::strerror(ENAMETOOLONG);
  std::string target;
  if (outputTarget(name, target) == Landing::kOtherUsersLink) return otherUsersLinkLine(name);
  // The name itself may be short while a link leads to one that is too long. An unset target is
  // empty and passes.
  if (nameTooLong(target)) return "Cannot create file \"" + name + "\": " + std::strerror(ENAMETOOLONG);
  return "";
}

std::string programFolder() {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // A completely filled buffer may hold a cut path, so it counts as a failure.
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return std::string();
  path.resize(static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace platform
