// Lookup indexes over the element table that give the same first slot as a
// search of the slots in order.
#ifndef KORVANT_FORMATTING_ELEMENT_INDEX_H_
#define KORVANT_FORMATTING_ELEMENT_INDEX_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace fmt {

/// Facets the index can hold: 0..255 (facet 0 and merged slots, facet -1,
/// are never indexed).
constexpr int kIndexedFacets = 256;

/// The slots of one facet that carry one label text, each list ascending,
/// so the front is the slot an ordered search would find first.
struct LabelSlots {
  std::vector<int> all;         ///< every slot of the facet with this label
  std::vector<int> unnumbered;  ///< the subset whose element number is 0
};

/// Kept in step with elementFacet, elementNumber, elementLabelRecord and
/// the label texts by the procedures of formatting/element_table.cpp; code
/// that writes those arrays directly must call fmt::rebuildElementIndex
/// before it looks elements up again.
struct ElementIndex {
  /// (facet << 32 | number) -> slots of that facet holding that non-zero
  /// number, ascending.
  std::unordered_map<uint64_t, std::vector<int>> byNumber;
  /// Entry f: label text -> slots of facet f with that (non-empty) label.
  /// Entries are never erased, so references to them stay valid.
  std::vector<std::unordered_map<std::string, LabelSlots>> byLabel =
      std::vector<std::unordered_map<std::string, LabelSlots>>(kIndexedFacets);
  /// Store record -> the slot whose elementLabelRecord it is (0: none).
  std::vector<int> recordSlot;
  /// Counts the changes of byNumber, so a remembered lookup knows it still holds.
  uint64_t numberChanges = 0;
  /// Recent lookups in byNumber: (facet << 32 | number) -> first slot (0: none).
  struct RecentNumber {
    uint64_t key = ~uint64_t{0};
    uint64_t changes = 0;
    int slot = 0;
  };
  std::vector<RecentNumber> recentNumbers = std::vector<RecentNumber>(64);

  void clear() {
    byNumber.clear();
    ++numberChanges;
    for (auto& facet : byLabel) facet.clear();
    byLabel.resize(kIndexedFacets);
    recordSlot.clear();
  }
};

}  // namespace fmt

#endif  // KORVANT_FORMATTING_ELEMENT_INDEX_H_
