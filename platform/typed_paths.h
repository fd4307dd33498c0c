// File names the user typed (on the command line or at the prompt): found
// part by part in any letter case, since the command line reaches the
// program in capitals.
#ifndef KORVANT_PLATFORM_TYPED_PATHS_H_
#define KORVANT_PLATFORM_TYPED_PATHS_H_

#include <string>

namespace platform {

enum class TypedMatch {
  kFound,      ///< every part names an existing entry: `path` is the file
  kMissing,    ///< a part names nothing: `path` is where the file is made, or empty
  kAmbiguous,  ///< a part matches more than one entry in any letter case
};

/// Follows `name` part by part from its folder (or from "/"). `letters` is
/// the name with the letters as typed (the name itself when it is no copy
/// of `name` in other letter case). A part that exists with the letters as
/// typed is taken; otherwise the one entry of its folder that matches it in
/// any letter case; more than one is kAmbiguous. When only the last part
/// is missing, `path` is the folders found and that part as typed (the
/// file a run creates); when a folder is missing, `path` is empty. "." and
/// ".." and empty parts are kept as they are. A link that leads nowhere
/// counts as missing, with its own name as the path.
TypedMatch findTypedPath(const std::string& name, const std::string& letters, std::string& path);

/// True when the names lead to one place, whether or not a file is there:
/// the same folder once folders are resolved and the links of the last
/// part followed, and file names equal in any letter case.
bool samePlaceAnyCase(const std::string& a, const std::string& b);

}  // namespace platform

#endif  // KORVANT_PLATFORM_TYPED_PATHS_H_
