// The variable store: names and values in order of first assignment.
#ifndef KORVANT_EXPRESSIONS_VARIABLES_H_
#define KORVANT_EXPRESSIONS_VARIABLES_H_

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace expr {

/// The Vstack. Kept as structured entries, so a value may hold any byte
/// (codes 1 and 2 included) without corrupting the store; the text form
/// with its marks is only rendered for listings.
struct Variables {
  std::vector<std::pair<std::string, std::string>> entries;  ///< store order
  std::unordered_map<std::string, size_t> index;             ///< name -> entry
  /// Places of names lately assigned, by the place of the name text (an
  /// assignment line names the same variable every time); checked by name.
  std::array<std::pair<const char*, size_t>, 64> recentPlaces{};

  /// Counts the times the store was emptied. Names are only ever added in
  /// between, so a place found for a name stays its place while this
  /// count is the same.
  size_t generation = 0;

  void clear() {
    ++generation;
    entries.clear();
    index.clear();
    recentPlaces.fill({nullptr, 0});
  }
  bool empty() const { return entries.empty(); }
};

/// Looks a name up (already in capitals). Returns nullptr when unknown.
const std::string* lookupVariable(const Variables& vars, std::string_view name);

/// Stores `value` under `name` exactly as given (callers give capitals).
/// A new name goes to the end; a known one keeps its place. Returns an
/// empty message (the structured store cannot fail).
std::string assignVariable(Variables& vars, const std::string& name, std::string value);

/// assignVariable of a copy of `value`, which may lie in the store itself.
void assignVariableText(Variables& vars, const std::string& name, std::string_view value);

/// The store as one text: code 1, name, code 2, value, code 2 per entry.
std::string vstackText(const Variables& vars);

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_VARIABLES_H_
