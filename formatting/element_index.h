// Lookup indexes over the element table that give the same first slot as a
// search of the slots in order.
#ifndef KORVANT_FORMATTING_ELEMENT_INDEX_H_
#define KORVANT_FORMATTING_ELEMENT_INDEX_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fmt {

/// Facets the index can hold: 0..255 (facet 0 and merged slots, facet -1,
/// are never indexed).
constexpr int kIndexedFacets = 256;

/// Slots by a 64-bit key (facet << 32 | element number), each key's slots
/// ascending: a flat open-addressed table holding the first slot of each
/// key in place, with further slots of a key (rare) in a list beside it.
/// A lookup is one hash and usually one comparison; the table doubles when
/// it is half full, so the cost per element stays the same at any count.
class NumberIndex {
 public:
  /// The lowest slot of `key`, or 0.
  int first(uint64_t key) const {
    if (places_.empty()) return 0;
    const size_t mask = places_.size() - 1;
    for (size_t at = hashOf(key) & mask;; at = (at + 1) & mask) {
      const Place& p = places_[at];
      if (p.key == key) return p.first;
      if (p.key == kEmpty) return 0;
    }
  }
  /// Adds `slot` (> 0) to the slots of `key`; nothing when it is there.
  void insert(uint64_t key, int slot);
  /// Takes `slot` from the slots of `key`, if it is there.
  void erase(uint64_t key, int slot);
  void clear() {
    places_.clear();
    more_.clear();
    freeMore_.clear();
    used_ = 0;
    filled_ = 0;
  }
  /// Keys with at least one slot.
  size_t size() const { return used_; }

 private:
  static constexpr uint64_t kEmpty = ~uint64_t{0};      ///< never a key: facets are below 2^31
  static constexpr uint64_t kErased = ~uint64_t{0} - 1;  ///< a key that was taken out
  struct Place {
    uint64_t key = kEmpty;
    int32_t first = 0;   ///< the lowest slot
    uint32_t more = 0;   ///< 1 + index into more_ of the further slots; 0: none
  };
  static size_t hashOf(uint64_t key) {
    key ^= key >> 29;
    key *= 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(key ^ (key >> 32));
  }
  Place* find(uint64_t key);
  void grow();

  std::vector<Place> places_;             ///< a power of two in size, or empty
  std::vector<std::vector<int>> more_;    ///< further slots of a key, ascending
  std::vector<uint32_t> freeMore_;        ///< lists of more_ not in use
  size_t used_ = 0;                       ///< places holding a key
  size_t filled_ = 0;                     ///< places holding a key or kErased
};

/// The slots of one facet that carry one label text, each list ascending,
/// so the front is the slot an ordered search would find first.
struct LabelSlots {
  std::vector<int> all;         ///< every slot of the facet with this label
  std::vector<int> unnumbered;  ///< the subset whose element number is 0
};

/// The lookups of an ElementTable (formatting/element_table.h), which
/// keeps them in step with its slots and label texts.
struct ElementIndex {
  /// (facet << 32 | number) -> slots of that facet holding that non-zero
  /// number, ascending.
  NumberIndex byNumber;
  /// Labels above this many bytes are long: held once, in the store.
  static constexpr size_t kLongLabel = 256;
  /// Entry f: label text -> slots of facet f with that (non-empty) label,
  /// for labels of up to kLongLabel bytes. Entries are never erased, so
  /// references to them stay valid.
  std::vector<std::unordered_map<std::string, LabelSlots>> byLabel =
      std::vector<std::unordered_map<std::string, LabelSlots>>(kIndexedFacets);
  /// As byLabel for the long labels, whose keys view the stored label text
  /// of one of their slots. Before that slot leaves the entry or its text
  /// changes, the key is moved to another slot's text, or the entry, then
  /// empty, is erased; moving a key leaves the entry in place, so
  /// references to an entry stay valid while it has slots.
  std::vector<std::unordered_map<std::string_view, LabelSlots>> byLongLabel =
      std::vector<std::unordered_map<std::string_view, LabelSlots>>(kIndexedFacets);
  /// Store record -> the slot whose texts it holds (0: none).
  std::vector<int> recordSlot;
  /// The lookups of byNumber made last, 64 per facet (by the low six
  /// bits of the number): a place is cleared whenever the slots of its
  /// number change, so what it holds is what byNumber would answer.
  struct RecentNumber {
    int32_t number = 0;  ///< 0: the place is empty (numbers looked up are above 0)
    int slot = 0;        ///< the first slot of the number, or 0: none
  };
  static constexpr int kRecentPerFacet = 64;
  /// Entry f: the places of facet f, made on its first lookup.
  mutable std::vector<std::array<RecentNumber, kRecentPerFacet>> recentNumbers;

  static uint64_t numberKey(int facet, int32_t number) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(facet)) << 32) |
           static_cast<uint32_t>(number);
  }
  static size_t placeOf(int32_t number) {
    return static_cast<size_t>(number) & (kRecentPerFacet - 1);
  }
  /// The first slot of facet `facet` (1..255) holding `number` (> 0), or 0.
  int firstOfNumber(int facet, int32_t number) const {
    const size_t f = static_cast<size_t>(facet);
    if (f >= recentNumbers.size()) recentNumbers.resize(f + 1);
    RecentNumber& recent = recentNumbers[f][placeOf(number)];
    if (recent.number == number) return recent.slot;
    const int slot = byNumber.first(numberKey(facet, number));
    recent = {number, slot};
    return slot;
  }
  /// To be called when the slots of `number` in `facet` change.
  void forgetNumber(int facet, int32_t number) {
    const size_t f = static_cast<size_t>(facet);
    if (f >= recentNumbers.size()) return;
    RecentNumber& recent = recentNumbers[f][placeOf(number)];
    if (recent.number == number) recent = RecentNumber();
  }

  void clear() {
    byNumber.clear();
    recentNumbers.clear();
    for (auto& facet : byLabel) facet.clear();
    byLabel.resize(kIndexedFacets);
    for (auto& facet : byLongLabel) facet.clear();
    byLongLabel.resize(kIndexedFacets);
    recordSlot.clear();
  }
};

}  // namespace fmt

#endif  // KORVANT_FORMATTING_ELEMENT_INDEX_H_
