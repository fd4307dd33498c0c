// File names the user typed, found part by part in any letter case.
#include "platform/typed_paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "platform/files.h"

namespace platform {

namespace {

bool entryExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The entries of `folder` ("" for the current folder) equal to `part` in
// any letter case: how many (two is enough to know), and the first one.
int entriesMatching(const std::string& folder, const std::string& part, std::string& first) {
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (d == nullptr) return 0;
  int count = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, part.c_str()) != 0) continue;
    if (count++ == 0) first = e->d_name;
    if (count > 1) break;
  }
  ::closedir(d);
  return count;
}

}  // namespace

TypedMatch findTypedPath(const std::string& name, const std::string& letters, std::string& path) {
  const bool sameName =
      letters.size() == name.size() && ::strcasecmp(letters.c_str(), name.c_str()) == 0;
  const std::string& typed = sameName ? letters : name;
  path.clear();
  size_t start = 0;
  if (!typed.empty() && typed[0] == '/') {
    path = "/";
    start = 1;
  }
  for (;;) {
    const size_t slash = typed.find('/', start);
    const bool last = slash == std::string::npos;
    const std::string part = typed.substr(start, last ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || entryExists(path + part)) {
      path += part;
    } else {
      std::string match;
      const int count = entriesMatching(path, part, match);
      if (count > 1) return TypedMatch::kAmbiguous;
      if (count == 0) {
        if (last) {
          path += part;  // made new with the letters as typed
        } else {
          path.clear();
        }
        return TypedMatch::kMissing;
      }
      path += match;
    }
    if (last) break;
    path += '/';
    start = slash + 1;
  }
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? TypedMatch::kFound : TypedMatch::kMissing;
}

bool samePlaceAnyCase(const std::string& a, const std::string& b) {
  const std::string pa = resolvedOutputPath(a);
  const std::string pb = resolvedOutputPath(b);
  const size_t slashA = pa.rfind('/');
  const size_t slashB = pb.rfind('/');
  return slashA == slashB && pa.compare(0, slashA, pb, 0, slashB) == 0 &&
         ::strcasecmp(pa.c_str() + slashA + 1, pb.c_str() + slashB + 1) == 0;
}

}  // namespace platform
