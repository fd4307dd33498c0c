// The element table and its label texts: $LABEL in both passes.
#ifndef KORVANT_FORMATTING_ELEMENT_TABLE_H_
#define KORVANT_FORMATTING_ELEMENT_TABLE_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formatting/element_index.h"
#include "run/run_state.h"

namespace fmt {

/// The elements of the run: one slot per element, numbered from 1 in the
/// order they were first defined, each with its facet, element number and
/// store record of label texts, and an index that answers lookups as an
/// ordered search of the slots would. Only the procedures of
/// formatting/element_table.cpp change it, so the index always agrees
/// with the slots; everyone else reads it through the accessors.
class ElementTable {
 public:
  /// Elements the run may hold (KORVANT_MAX_ELEMENTS, lowered by the free
  /// memory); set before createElementArrays.
  int capacity() const { return capacity_; }
  void setCapacity(int most);
  /// Slots in use, 1..count().
  int count() const { return count_; }
  /// Store records of label texts in use, 1..recordCount().
  int recordCount() const { return recordCount_; }

  /// Facet of a slot; -1 once it was merged into an earlier slot.
  int facetOf(int slot) const { return facet_[static_cast<size_t>(slot)]; }
  /// Element number of a slot; 0 while it has none.
  int32_t numberOf(int slot) const { return number_[static_cast<size_t>(slot)]; }
  /// Store record of a slot's label texts; 0: none.
  int recordOf(int slot) const { return labelRecord_[static_cast<size_t>(slot)]; }
  /// Label text / further-field text of store record r (empty outside 1..recordCount()).
  const std::string& labelText(int record) const {
    if (record < 1 || record > recordCount_ || static_cast<size_t>(record) >= labelText_.size()) {
      return kNoText;
    }
    return labelText_[static_cast<size_t>(record)];
  }
  const std::string& labelExtra(int record) const {
    if (record < 1 || record > recordCount_ || static_cast<size_t>(record) >= labelExtra_.size()) {
      return kNoText;
    }
    return labelExtra_[static_cast<size_t>(record)];
  }

  /// The element number the last $LABEL of facet f named, which the
  /// ratings are written for (0: no element; -1: no $LABEL of the facet yet).
  int32_t currentElement(int facet) const { return current_[static_cast<size_t>(facet)]; }
  /// The current elements of facets 0..kFacetLimit (entry f for facet f).
  const int32_t* currentElements() const { return current_.data(); }
  /// Facets 1..facets all have a current element (0 or more).
  bool everyFacetHasElement(int facets) const {
    int32_t signs = 0;  // the sign bit of any entry below 0
    if (facets <= 4) {  // the usual counts, without a loop
      if (facets >= 1) signs |= current_[1];
      if (facets >= 2) signs |= current_[2];
      if (facets >= 3) signs |= current_[3];
      if (facets >= 4) signs |= current_[4];
      return signs >= 0;
    }
    for (int f = 1; f <= facets; ++f) signs |= current_[static_cast<size_t>(f)];
    return signs >= 0;
  }
  void setCurrentElement(int facet, int32_t element) {
    current_[static_cast<size_t>(facet)] = element;
  }
  /// Elements of facet f found so far, as the console counts them.
  int elementsOfFacet(int facet) const { return facetCount_[static_cast<size_t>(facet)]; }
  /// Highest element number given to facet f by a definition.
  int32_t highestNumber(int facet) const { return facetMaxNumber_[static_cast<size_t>(facet)]; }
  /// The slot a definition of facet f and element number n (> 0) finds by
  /// its number; 0 when there is none, or while the index is to be built
  /// again (after orderAndNumber).
  int slotOfNumber(int facet, int32_t number) const {
    if (numbered_ || facet < 1 || facet >= kIndexedFacets || number <= 0) return 0;
    return index_.firstOfNumber(facet, number);
  }

  /// The element number the second pass finds for `label` in facet f: that
  /// of the first slot of the facet with the label; -1: no slot has it.
  /// It reads the label index, the slots' numbers and the label texts
  /// only, so many threads may ask at once while nothing changes the
  /// table; `probe` is where a label short enough to be a key is copied.
  int32_t numberOfLabel(int facet, std::string_view label, std::string& probe) const;
  /// The slots of facet f with this label (nullptr: none), read as
  /// numberOfLabel reads them.
  const LabelSlots* slotsOfLabel(int facet, std::string_view label, std::string& probe) const;

  /// Puts the slots in the order of the label file (by facet; within a
  /// facet the numbered elements by number, then the unnumbered ones, each
  /// kind by label text) and numbers each unnumbered element one above the
  /// highest number before it in its facet. Only lookups by label (those
  /// of the second pass) stay in step with the new numbers; a definition
  /// after it builds the index again first.
  void orderAndNumber();
  /// Slot k (1..count()) of the label-file order; valid after orderAndNumber.
  int slotInOrder(int k) const { return order_[static_cast<size_t>(k)]; }
  /// Counts the changes that bear on facet f (1..255): its slots, their
  /// numbers and label texts, its highest number, and every change of the
  /// whole table. While it stays the same, every lookup of the facet
  /// answers as it did. The current elements are not counted.
  uint64_t changes(int facet) const {
    return changes_ + facetChanges_[static_cast<size_t>(facet)];
  }
  /// The index is to be built again before the next definition (after
  /// orderAndNumber): lookups by number answer nothing meanwhile.
  bool indexOutOfDate() const { return numbered_; }

 private:
  friend void createElementArrays(run::RunState& state);
  friend void defineElement(run::RunState& state, const run::Fields& fields, int highestFacet,
                            int64_t lineNumber, const std::string& sourceText);
  friend void enterElement(run::RunState& state, int facet, int32_t number,
                           const std::string& label, const std::string& further,
                           const std::string& numberText, int64_t lineNumber,
                           const std::string& sourceText);
  friend void findElement(run::RunState& state, const run::Fields& fields, int highestFacet,
                          int64_t lineNumber, const std::string& sourceText);
  friend void announceElement(run::RunState& state, int facet);
  friend void writeLabelText(run::RunState& state, int record, const std::string& text);
  friend void writeLabelText(run::RunState& state, int record, std::string&& text);
  friend void writeLabelExtra(run::RunState& state, int record, const std::string& text);

  // Index upkeep: every change to a slot's facet, number or label goes
  // through these.
  const std::string& labelOfSlot(int slot) const { return labelText(recordOf(slot)); }
  void indexNumber(int slot);
  void unindexNumber(int slot);
  void indexLabel(int slot);
  void unindexLabel(int slot);
  int firstSlotWithNumber(int facet, int32_t number);
  LabelSlots* findLabel(int facet, const std::string& label);
  LabelSlots* findLabel(int facet, std::string_view label);
  void storeLabelText(int record, std::string&& text);
  void setNumber(int slot, int32_t number);
  void setFacet(int slot, int facet);
  int allocateRecord(int slot);
  int addSlot(int facet);
  void mergeLaterDuplicates(run::RunState& state, int slot, int facet, const std::string& label,
                            const std::string& sourceText);
  void reindex();
  /// A change that bears on facet f; a slot of no facet (0: new, -1:
  /// merged) is found by no lookup.
  void touch(int facet) {
    if (facet >= 1 && facet <= run::kFacetLimit) ++facetChanges_[static_cast<size_t>(facet)];
  }
  /// A change of the label texts of record r.
  void touchRecord(int record);

  static const std::string kNoText;    ///< the text of records outside the store
  int capacity_ = run::kElementLimit;  ///< elements the run may hold
  int count_ = 0;                      ///< slots in use, from 1
  int recordCount_ = 0;                ///< store records in use, from 1
  // The slot arrays hold slots 0..count_ at least (slot 0 is never used);
  // they grow as elements arrive, up to slots 0..capacity_.
  std::vector<int> facet_;             ///< slot -> facet, -1 when merged
  std::vector<int32_t> number_;        ///< slot -> element number, 0: none yet
  std::vector<int> labelRecord_;       ///< slot -> store record of its texts, 0: none
  std::vector<int> order_;             ///< position 1..count_ -> slot, in label-file order
  /// record -> label text, trimmed. The text of a long label stays where
  /// it is as the records grow (a string moves its characters with it),
  /// so the label index can view it.
  std::vector<std::string> labelText_;
  std::vector<std::string> labelExtra_;  ///< record -> further fields, each behind ","
  ElementIndex index_;                 ///< lookups that match the ordered search
  std::string probe_;                  ///< a label looked up by a view
  /// Facet f -> the element its last $LABEL named (-1: none yet).
  std::array<int32_t, run::kFacetLimit + 1> current_{};
  std::array<int, run::kFacetLimit + 1> facetCount_{};         ///< facet f -> elements found
  std::array<int32_t, run::kFacetLimit + 1> facetMaxNumber_{};  ///< facet f -> highest number
  /// orderAndNumber has run: the numbers no longer agree with index_.byNumber
  /// and the unnumbered lists, which only definitions use (they reindex).
  bool numbered_ = false;
  uint64_t changes_ = 0;  ///< changes of the whole table (see changes())
  std::array<uint64_t, run::kFacetLimit + 1> facetChanges_{};  ///< facet f -> its own changes
};

/// Empties the table and creates its slots (after Phase 2).
void createElementArrays(run::RunState& state);

/// First-pass $LABEL (and each element line of an earlier label file):
/// adds or updates one element. `highestFacet` is facetCount for $LABEL
/// and 255 for the label file; faults and warnings name `lineNumber` and
/// show `sourceText`.
void defineElement(run::RunState& state, const run::Fields& fields, int highestFacet,
                   int64_t lineNumber, const std::string& sourceText);

/// The part of defineElement after the values are evaluated and the
/// facet's current element is set: the element added to the table or
/// updated (the effect `defineElement` of one thread, run/effects.h).
void enterElement(run::RunState& state, int facet, int32_t number, const std::string& label,
                  const std::string& further, const std::string& numberText, int64_t lineNumber,
                  const std::string& sourceText);

/// Second-pass $LABEL: sets the facet's current element number.
void findElement(run::RunState& state, const run::Fields& fields, int highestFacet,
                 int64_t lineNumber, const std::string& sourceText);

/// Counts a new element of facet f and shows it on the console.
void announceElement(run::RunState& state, int facet);

/// Label text / further-field text of store record r (empty below 1).
const std::string& readLabelText(const run::RunState& state, int record);
const std::string& readLabelExtra(const run::RunState& state, int record);
/// Stores a text (trimmed of blanks at both ends) in record r.
void writeLabelText(run::RunState& state, int record, const std::string& text);
/// As writeLabelText, taking the text over (a long label is not copied).
void writeLabelText(run::RunState& state, int record, std::string&& text);
void writeLabelExtra(run::RunState& state, int record, const std::string& text);

/// The $LABEL handler of the format program.
void labelHandler(run::RunState& state, const run::Fields& fields);

/// A label holding a comma or a control code, which defineElement and
/// findElement do not take as it stands (a comma would be read back from
/// the label file as a field's end, a control code as a line's).
inline bool labelNeedsCare(std::string_view label) {
  for (char c : label) {
    if (c == ',' || static_cast<unsigned char>(c) < 32) return true;
  }
  return false;
}

/// The label as an element takes it: each comma, with the blanks after it,
/// made one blank ("Lee, K." is "Lee K."), blanks at the ends trimmed.
void commasAsBlanks(std::string_view label, std::string& out);

/// The text with each control code shown as "^" and its letter: CR as ^M,
/// LF as ^J, TAB as ^I.
std::string controlCodesShown(std::string_view text);

/// True when defineElement with these values would change nothing in the
/// table and say nothing: an element known by its number that keeps its
/// label, or one known by its label alone that no other slot of the facet
/// shares. (A compiled $LABEL of one thread settles such a request without
/// the handler; anything else it leaves to defineElement itself.)
bool elementRequestChangesNothing(const ElementTable& table, int facet, int32_t number,
                                  std::string_view label, std::string_view further,
                                  int warningLevel);

/// What enterElement would do with a request, the table as it stands.
enum class ElementRequestWeight {
  kChangesNothing,  ///< nothing in the table changes and nothing is said
  kNewSlot,         ///< a new element, counted and announced; no fault, no warning
  kQuietChange,     ///< a number, label or further fields given to a slot; nothing said
  kNeedsTheGroup,   ///< a fault, a warning or a merge of slots: the handler does it
};

/// Weighs a first-pass element request for the applying thread of a
/// parallel pass, which enters the quiet ones with enterElement itself and
/// leaves the group of any other to the format program.
ElementRequestWeight weighElementRequest(const ElementTable& table, int facet, int32_t number,
                                         std::string_view label, std::string_view further,
                                         int warningLevel);

}  // namespace fmt

#endif  // KORVANT_FORMATTING_ELEMENT_TABLE_H_
