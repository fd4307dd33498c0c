// The variable store: names and values in order of first assignment.
#ifndef KORVANT_EXPRESSIONS_VARIABLES_H_
#define KORVANT_EXPRESSIONS_VARIABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "expressions/text_scan.h"

namespace expr {

/// The number a value keeps beside its text: the value of a text of one to
/// seven digits without a leading zero ("0" itself is one), else -1.
inline int32_t plainNumberOf(std::string_view text) {
  const size_t n = text.size();
  if (n == 0 || static_cast<unsigned>(text[0]) - static_cast<unsigned>('0') > 9) return -1;
  if (n > 7 || (n > 1 && text[0] == '0')) return -1;
  int32_t v = 0;
  for (size_t k = 0; k < n; ++k) {
    const unsigned d = static_cast<unsigned>(text[k]) - static_cast<unsigned>('0');
    if (d > 9) return -1;
    v = v * 10 + static_cast<int32_t>(d);
  }
  return v;
}

/// A name of one to seven characters as one number (its characters and its
/// length), equal for equal names only; 0 for a longer or empty name.
inline uint64_t packedName(std::string_view name) {
  const size_t n = name.size();
  if (n == 0 || n > 7) return 0;
  uint64_t packed = static_cast<uint64_t>(n) << 56;
  for (size_t k = 0; k < n; ++k) {
    packed |= static_cast<uint64_t>(static_cast<unsigned char>(name[k])) << (8 * k);
  }
  return packed;
}

/// The Vstack. Kept as structured entries, so a value may hold any byte
/// (codes 1 and 2 included) without corrupting the store; the text form
/// with its marks is only rendered for listings.
struct Variables {
  std::vector<std::pair<std::string, std::string>> entries;  ///< store order
  std::unordered_map<std::string, size_t> index;             ///< name -> entry
  /// Places of names lately assigned, by the place of the name text (an
  /// assignment line names the same variable every time); checked by name.
  std::array<std::pair<const char*, size_t>, 64> recentPlaces{};
  /// What is kept beside each entry: its name packed (packedName),
  /// plainNumberOf its value (any number below 0 where it is not one) and
  /// the `group` the store stood at when the value was written. Every
  /// writer keeps it: the functions below, setVariableAt and
  /// storeTypedValue, which are the only ones that write `entries`.
  struct Kept {
    uint64_t name = 0;
    int32_t number = -1;
    uint32_t group = 0;
  };
  std::vector<Kept> kept;
  /// The entries that have what is kept beside them: entries and `kept`
  /// both hold at least so many. A place below it may be read without
  /// looking at either size.
  size_t count = 0;
  /// Written beside every value (Kept::group). A worker thread that runs
  /// many line groups on one store counts its groups here, so the values a
  /// group assigned are told from those of earlier groups without the
  /// store being emptied; 0 elsewhere.
  uint32_t group = 0;
  /// On a store that counts groups: the value each entry held before the
  /// group it was last written in first wrote it, and the group that value
  /// bears (0: the entry is newer than that group). So the store as it
  /// stood before the group in hand is still at hand, without a copy of it
  /// made for every group (keepPreviousValue).
  struct Previous {
    std::string value;
    uint32_t group = 0;
  };
  std::vector<Previous> previous;

  void clear() {
    count = 0;
    entries.clear();
    kept.clear();
    previous.clear();
    index.clear();
    recentPlaces.fill({nullptr, 0});
  }
  bool empty() const { return entries.empty(); }
  /// The number entry `at` keeps, or below 0 when its value is not one.
  int32_t numberAt(size_t at) const { return at < kept.size() ? kept[at].number : -1; }
};

/// Entry `at` holds a value written in the group in hand (Variables::group;
/// always on a store that counts no groups). A worker's store keeps the
/// values of earlier groups, which a name looked up in it does not find.
inline bool ofThisGroup(const Variables& vars, size_t at) {
  return vars.group == 0 || at >= vars.kept.size() || vars.kept[at].group == vars.group;
}

/// On a store that counts groups, before entry `at` (an existing one, with
/// what is kept beside it) is first written in the group in hand: its value
/// goes to Variables::previous, and the entry gets that slot's room, so
/// that nothing is copied; `value` is what is about to be written, which
/// may lie in the entry's own text (that one is copied instead).
void keepPreviousValue(Variables& vars, size_t at, const char* value);

/// keepPreviousValue where the store counts groups and the entry's value
/// is not of the group in hand.
[[gnu::always_inline]] inline void keepPreviousIfFirst(Variables& vars, size_t at,
                                                       const char* value) {
  // (on one thread both numbers are 0: one compare)
  const uint32_t group = vars.group;
  if (vars.kept.data()[at].group != group && group != 0) keepPreviousValue(vars, at, value);
}

/// Where one variable's entry lies in the store, and what proves it still
/// lies there: the entry at that place bears the name (compared as one
/// number, the name packed, for a name of up to seven characters). Names
/// stay with their entries until the store is emptied, and the store never
/// holds a name twice. Every fast path remembers a variable so.
struct VariableSlot {
  static constexpr size_t kNoPlace = static_cast<size_t>(-1);
  /// `packed` of a longer name: no entry bears it, so `held` never holds.
  static constexpr uint64_t kLongName = ~uint64_t{0};

  std::string name;     ///< in capitals
  uint64_t packed = kLongName;  ///< packedName(name), or kLongName
  size_t at = kNoPlace;  ///< the place where it was found last

  VariableSlot() = default;
  explicit VariableSlot(std::string variable) : name(std::move(variable)) {
    const uint64_t p = packedName(name);
    packed = p != 0 ? p : kLongName;
  }

  /// What is kept beside the entry at `place`, when it bears the name and
  /// the name has up to seven characters; nullptr: look again
  /// (heldByText, place). The course of every fast path: a compare or two,
  /// and no call. (A slot shared by many threads is only read: each keeps
  /// its places itself and passes them in.)
  [[gnu::always_inline]] const Variables::Kept* heldAt(const Variables& vars, size_t place) const {
    if (place >= vars.count) return nullptr;
    const Variables::Kept* kept = vars.kept.data() + place;
    return kept->name == packed ? kept : nullptr;
  }
  /// heldAt for a name of any length, a longer one compared as a text.
  [[gnu::noinline]] const Variables::Kept* heldByTextAt(const Variables& vars, size_t place) const {
    if (packed != kLongName) return heldAt(vars, place);
    if (place >= vars.count) return nullptr;
    const std::string& there = vars.entries[place].first;
    if (there.size() != name.size() || !scan::sameText(there, name)) return nullptr;
    return vars.kept.data() + place;
  }
  /// The entry's place, looked up by the name; kNoPlace when the store
  /// does not know the name.
  size_t placeIn(const Variables& vars) const;
  /// heldByTextAt, after finding `place` again when it does not hold.
  const Variables::Kept* locateAt(const Variables& vars, size_t& place) const {
    const Variables::Kept* kept = heldAt(vars, place);
    if (kept != nullptr) return kept;
    kept = heldByTextAt(vars, place);
    if (kept != nullptr) return kept;
    const size_t found = placeIn(vars);
    if (found != kNoPlace) place = found;
    return heldByTextAt(vars, place);
  }

  /// The same with the place the slot remembers itself (`at`).
  [[gnu::always_inline]] const Variables::Kept* held(const Variables& vars) const {
    return heldAt(vars, at);
  }
  const Variables::Kept* heldByText(const Variables& vars) const { return heldByTextAt(vars, at); }
  /// placeIn, remembered when found.
  size_t find(const Variables& vars) {
    const size_t found = placeIn(vars);
    if (found != kNoPlace) at = found;
    return found;
  }
  const Variables::Kept* locate(const Variables& vars) { return locateAt(vars, at); }
};

/// An empty store, for what reads no variables.
const Variables& noVariables();

/// Looks a name up (already in capitals). Returns nullptr when unknown.
const std::string* lookupVariable(const Variables& vars, std::string_view name);

/// Stores `value` under `name` exactly as given (callers give capitals).
/// A new name goes to the end; a known one keeps its place. Returns an
/// empty message (the structured store cannot fail).
std::string assignVariable(Variables& vars, const std::string& name, std::string value);

/// assignVariable of a copy of `value`, which may lie in the store itself.
void assignVariableText(Variables& vars, const std::string& name, std::string_view value);

/// Entry `at` (an existing one) gets `value`, which may be a part of its
/// own value; `number` is plainNumberOf(value).
void setVariableAt(Variables& vars, size_t at, std::string_view value, int32_t number);

/// The store as one text: code 1, name, code 2, value, code 2 per entry.
std::string vstackText(const Variables& vars);

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_VARIABLES_H_
