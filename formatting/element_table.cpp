// The element table and its label texts: $LABEL in both passes.
#include "formatting/element_table.h"

#include <algorithm>
#include <string_view>

#include "driver/run_support.h"
#include "expressions/number_text.h"
#include "platform/text.h"

namespace fmt {

namespace {

const std::string kEmptyText;

// ---------------------------------------------------------------------------
// Index upkeep. Every change to a slot's facet, number or label goes through
// these, so the index always answers as an ordered search of the slots would.

void insertSorted(std::vector<int>& slots, int slot) {
  if (slots.empty() || slots.back() < slot) {  // new slots come last
    slots.push_back(slot);
    return;
  }
  auto at = std::lower_bound(slots.begin(), slots.end(), slot);
  if (at == slots.end() || *at != slot) slots.insert(at, slot);
}

void eraseSorted(std::vector<int>& slots, int slot) {
  auto at = std::lower_bound(slots.begin(), slots.end(), slot);
  if (at != slots.end() && *at == slot) slots.erase(at);
}

bool indexedFacet(int facet) { return facet >= 1 && facet < kIndexedFacets; }

uint64_t numberKey(int facet, int32_t number) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(facet)) << 32) |
         static_cast<uint32_t>(number);
}

const std::string& labelOfSlot(const driver::RunState& state, int slot) {
  return readLabelText(state, state.elementLabelRecord[static_cast<size_t>(slot)]);
}

void indexNumber(driver::RunState& state, int slot) {
  int facet = state.elementFacet[static_cast<size_t>(slot)];
  int32_t number = state.elementNumber[static_cast<size_t>(slot)];
  if (!indexedFacet(facet) || number == 0) return;
  ++state.elementIndex.numberChanges;
  state.elementIndex.byNumber.insert(numberKey(facet, number), slot);
}

/// The first slot of a facet holding a number (0: none), remembered while
/// the numbers of the index stay as they are.
int firstSlotWithNumber(driver::RunState& state, int facet, int32_t number) {
  ElementIndex& index = state.elementIndex;
  const uint64_t key = numberKey(facet, number);
  ElementIndex::RecentNumber& recent =
      index.recentNumbers[(key ^ (key >> 29)) % index.recentNumbers.size()];
  if (recent.key == key && recent.changes == index.numberChanges) return recent.slot;
  const int slot = index.byNumber.first(key);
  recent = {key, index.numberChanges, slot};
  return slot;
}

void unindexNumber(driver::RunState& state, int slot) {
  int facet = state.elementFacet[static_cast<size_t>(slot)];
  int32_t number = state.elementNumber[static_cast<size_t>(slot)];
  if (!indexedFacet(facet) || number == 0) return;
  ++state.elementIndex.numberChanges;
  state.elementIndex.byNumber.erase(numberKey(facet, number), slot);
}

void indexLabel(driver::RunState& state, int slot) {
  int facet = state.elementFacet[static_cast<size_t>(slot)];
  const std::string& label = labelOfSlot(state, slot);
  if (!indexedFacet(facet) || label.empty()) return;
  LabelSlots& slots = state.elementIndex.byLabel[static_cast<size_t>(facet)][label];
  insertSorted(slots.all, slot);
  if (state.elementNumber[static_cast<size_t>(slot)] == 0) insertSorted(slots.unnumbered, slot);
}

void unindexLabel(driver::RunState& state, int slot) {
  int facet = state.elementFacet[static_cast<size_t>(slot)];
  const std::string& label = labelOfSlot(state, slot);
  if (!indexedFacet(facet) || label.empty()) return;
  auto& byLabel = state.elementIndex.byLabel[static_cast<size_t>(facet)];
  auto found = byLabel.find(label);
  if (found == byLabel.end()) return;
  eraseSorted(found->second.all, slot);
  eraseSorted(found->second.unnumbered, slot);
}

LabelSlots* findLabel(driver::RunState& state, int facet, const std::string& label) {
  if (!indexedFacet(facet)) return nullptr;
  auto& byLabel = state.elementIndex.byLabel[static_cast<size_t>(facet)];
  auto found = byLabel.find(label);
  return found == byLabel.end() ? nullptr : &found->second;
}

void setElementNumber(driver::RunState& state, int slot, int32_t number) {
  int32_t old = state.elementNumber[static_cast<size_t>(slot)];
  if (old == number) return;
  unindexNumber(state, slot);
  state.elementNumber[static_cast<size_t>(slot)] = number;
  indexNumber(state, slot);
  if ((old == 0) != (number == 0)) {
    int facet = state.elementFacet[static_cast<size_t>(slot)];
    const std::string& label = labelOfSlot(state, slot);
    if (!indexedFacet(facet) || label.empty()) return;
    LabelSlots& slots = state.elementIndex.byLabel[static_cast<size_t>(facet)][label];
    if (number == 0) {
      insertSorted(slots.unnumbered, slot);
    } else {
      eraseSorted(slots.unnumbered, slot);
    }
  }
}

void setElementFacet(driver::RunState& state, int slot, int facet) {
  unindexNumber(state, slot);
  unindexLabel(state, slot);
  state.elementFacet[static_cast<size_t>(slot)] = facet;
  indexNumber(state, slot);
  indexLabel(state, slot);
}

/// Takes the next store record for a slot, with empty texts.
int allocateRecord(driver::RunState& state, int slot) {
  int record = ++state.labelRecordCount;
  size_t size = static_cast<size_t>(record) + 1;
  if (state.labelText.size() < size) state.labelText.resize(size);
  if (state.labelExtra.size() < size) state.labelExtra.resize(size);
  if (state.elementIndex.recordSlot.size() < size) state.elementIndex.recordSlot.resize(size);
  state.labelText[static_cast<size_t>(record)].clear();
  state.labelExtra[static_cast<size_t>(record)].clear();
  state.elementIndex.recordSlot[static_cast<size_t>(record)] = slot;
  state.elementLabelRecord[static_cast<size_t>(slot)] = record;
  return record;
}

/// Makes sure the element arrays have a slot `slot` (at most maxElements),
/// doubling them when they are full.
void growElementArrays(driver::RunState& state, int slot) {
  const size_t needed = static_cast<size_t>(slot) + 1;
  if (state.elementFacet.size() >= needed) return;
  const size_t most = static_cast<size_t>(std::max(state.maxElements, slot)) + 1;
  const size_t size = std::min(std::max(needed, 2 * state.elementFacet.size()), most);
  state.elementFacet.resize(size, 0);
  state.elementNumber.resize(size, 0);
  state.elementLabelRecord.resize(size, 0);
  state.elementOrder.resize(size, 0);
}

// ---------------------------------------------------------------------------
// Evaluation of $LABEL values.

/// Evaluates a wrapped value; a failure ends the run, shown on the value.
/// The result is a view, valid until the next evaluation.
void evaluateOrFault(driver::RunState& state, char command, const driver::Fields& fields, int i,
                     std::string_view& result, int64_t lineNumber) {
  const std::string& value = fields.value(i);
  if (!driver::evaluateWrappedViewInRun(state, command, value, result, fields.site(i))) {
    driver::raiseFault(state, state.faultMessage, value, state.faultColumn - 3, lineNumber);
  }
}

/// The facet of value 1 (both passes).
int evaluateFacet(driver::RunState& state, const driver::Fields& fields, int highestFacet,
                  int64_t lineNumber, const std::string& sourceText) {
  std::string_view value;
  evaluateOrFault(state, 'I', fields, 1, value, lineNumber);
  int facet = driver::toInteger16(value);
  if (facet > highestFacet || facet < 1) {
    driver::raiseFault(state,
                       "Facet number outside range 1 thru" + expr::signedText(highestFacet) +
                           ":" + fields.value(1),
                       sourceText, 0, lineNumber);
  }
  return facet;
}

/// The element number of value 2 (0 when it is empty).
int32_t evaluateNumber(driver::RunState& state, const driver::Fields& fields,
                       int64_t lineNumber, const std::string& sourceText) {
  const std::string& written = fields.value(2);
  if (written.empty()) return 0;
  std::string_view value;
  evaluateOrFault(state, 'I', fields, 2, value, lineNumber);
  int32_t number = driver::toInteger32(value);
  if (number < 0) {
    driver::raiseFault(state,
                       "Invalid element ordinal number: " + std::string(value) + " from " + written,
                       sourceText, 0, lineNumber);
  }
  return number;
}

/// The label of value 3, trimmed (empty when value 3 is empty).
std::string evaluateLabel(driver::RunState& state, const driver::Fields& fields,
                          int64_t lineNumber) {
  const std::string& written = fields.value(3);
  if (written.empty()) return std::string();
  std::string_view value;
  evaluateOrFault(state, 'U', fields, 3, value, lineNumber);
  return platform::trimmed(value);
}

/// The values after the third, each behind ","; one that cannot be
/// evaluated is taken as written and leaves no fault pending.
std::string evaluateFurtherFields(driver::RunState& state, const driver::Fields& fields) {
  std::string further;
  std::string value;
  for (int i = 4; i <= fields.count(); ++i) {
    further += ',';
    if (driver::evaluateWrappedInRun(state, 'U', fields.value(i), value)) {
      further += value;
    } else {
      further += fields.value(i);
      state.faultMessage.clear();
      state.faultColumn = 0;
    }
  }
  return further;
}

void printWarning(driver::RunState& state, const std::string& line) {
  state.console.printEmptyLine();
  state.console.printLine(line);
}

/// Folds every later slot of the facet with the same label into `slot`,
/// as an ordered pass over the later slots would: an unnumbered slot
/// takes the number of the next one, an unnumbered later slot is merged
/// (facet -1, its further fields move over), and two different numbers
/// give the ambiguity warning.
void mergeLaterDuplicates(driver::RunState& state, int slot, int facet, const std::string& label,
                          const std::string& sourceText) {
  LabelSlots* slots = findLabel(state, facet, label);
  if (slots == nullptr) return;
  auto mergeInto = [&](int later) {
    setElementFacet(state, later, -1);
    int laterRecord = state.elementLabelRecord[static_cast<size_t>(later)];
    const std::string& extra = readLabelExtra(state, laterRecord);
    if (!extra.empty()) {
      writeLabelExtra(state, state.elementLabelRecord[static_cast<size_t>(slot)], extra);
      writeLabelExtra(state, laterRecord, std::string());
    }
  };
  // While the slot has no number, each later duplicate hands over its
  // number and is thereby merged.
  while (state.elementNumber[static_cast<size_t>(slot)] == 0) {
    auto next = std::upper_bound(slots->all.begin(), slots->all.end(), slot);
    if (next == slots->all.end()) return;
    int later = *next;
    int32_t moved = state.elementNumber[static_cast<size_t>(later)];
    setElementNumber(state, slot, moved);
    setElementNumber(state, later, 0);
    mergeInto(later);
  }
  // The slot has a number now: unnumbered duplicates are merged; numbered
  // ones only warn, so without warnings they need not be visited.
  const std::vector<int>& source = state.warningLevel > 0 ? slots->all : slots->unnumbered;
  std::vector<int> later(std::upper_bound(source.begin(), source.end(), slot), source.end());
  if (later.empty()) return;
  std::string warning;
  for (int k : later) {
    if (state.elementNumber[static_cast<size_t>(k)] == 0) {
      mergeInto(k);
    } else if (state.warningLevel > 0) {
      if (warning.empty()) {
        warning = "Label " + label +
                  " without an element number is ambiguous.  Matching with first element with "
                  "same label of facet " +
                  std::to_string(facet) + " from: " + sourceText;
      }
      printWarning(state, warning);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Arrays and label store.

void createElementArrays(driver::RunState& state) {
  // Slots beyond the usual capacity are added as elements arrive
  // (growElementArrays), so a large capacity costs nothing until it is used.
  size_t slots =
      static_cast<size_t>(std::min(std::max(state.maxElements, 0), driver::kElementLimit)) + 1;
  state.elementFacet.assign(slots, 0);
  state.elementNumber.assign(slots, 0);
  state.elementLabelRecord.assign(slots, 0);
  state.elementOrder.assign(slots, 0);
  state.labelText.assign(1, std::string());  // record 0 is never used
  state.labelExtra.assign(1, std::string());
  state.elementIndex.clear();
  state.elementIndex.recordSlot.assign(1, 0);
}

const std::string& readLabelText(const driver::RunState& state, int record) {
  if (record < 1 || record > state.labelRecordCount ||
      static_cast<size_t>(record) >= state.labelText.size()) {
    return kEmptyText;
  }
  return state.labelText[static_cast<size_t>(record)];
}

const std::string& readLabelExtra(const driver::RunState& state, int record) {
  if (record < 1 || record > state.labelRecordCount ||
      static_cast<size_t>(record) >= state.labelExtra.size()) {
    return kEmptyText;
  }
  return state.labelExtra[static_cast<size_t>(record)];
}

void writeLabelText(driver::RunState& state, int record, const std::string& text) {
  if (record < 1) return;
  size_t at = static_cast<size_t>(record);
  if (state.labelText.size() <= at) state.labelText.resize(at + 1);
  // The slot that owns the record is indexed under its label.
  int slot = at < state.elementIndex.recordSlot.size() ? state.elementIndex.recordSlot[at] : 0;
  bool owned = slot >= 1 && static_cast<size_t>(slot) < state.elementLabelRecord.size() &&
               state.elementLabelRecord[static_cast<size_t>(slot)] == record;
  if (owned) unindexLabel(state, slot);
  state.labelText[at] = platform::trimmed(text);
  if (owned) indexLabel(state, slot);
}

void writeLabelExtra(driver::RunState& state, int record, const std::string& text) {
  if (record < 1) return;
  size_t at = static_cast<size_t>(record);
  if (state.labelExtra.size() <= at) state.labelExtra.resize(at + 1);
  state.labelExtra[at] = platform::trimmed(text);
}

void rebuildElementIndex(driver::RunState& state) {
  state.elementIndex.clear();
  state.elementIndex.recordSlot.assign(static_cast<size_t>(state.labelRecordCount) + 1, 0);
  for (int slot = 1; slot <= state.elementCount; ++slot) {
    int record = state.elementLabelRecord[static_cast<size_t>(slot)];
    if (record >= 1 && record <= state.labelRecordCount) {
      state.elementIndex.recordSlot[static_cast<size_t>(record)] = slot;
    }
    indexNumber(state, slot);
    indexLabel(state, slot);
  }
}

// ---------------------------------------------------------------------------
// Elements.

void announceElement(driver::RunState& state, int facet) {
  if (state.elementCount == 0) {
    state.console.printLine("Number of facet - number of elements found:");
  }
  ++state.elementCount;
  int count = ++state.facetElementCount[static_cast<size_t>(facet)];
  state.console.print(expr::signedText(facet) + "-" + std::to_string(count));
}

void defineElement(driver::RunState& state, const driver::Fields& fields, int highestFacet,
                   int64_t lineNumber, const std::string& sourceText) {
  if (fields.count() < 2 || (fields.value(2).empty() && fields.value(3).empty())) {
    driver::raiseFault(state,
                       "Format must be $LABEL = facet number, element number, element name, ...",
                       sourceText, 0, lineNumber);
  }
  int facet = evaluateFacet(state, fields, highestFacet, lineNumber, sourceText);
  int32_t number = evaluateNumber(state, fields, lineNumber, sourceText);
  std::string label = evaluateLabel(state, fields, lineNumber);
  if (number == 0 && label.empty()) {
    state.currentElement[static_cast<size_t>(facet)] = 0;
    return;
  }
  std::string further = evaluateFurtherFields(state, fields);
  state.currentElement[static_cast<size_t>(facet)] = 1;

  int slot = 0;
  bool foundByNumber = false;
  if (number > 0 && state.facetMaxNumber[static_cast<size_t>(facet)] >= number) {
    slot = firstSlotWithNumber(state, facet, number);
    foundByNumber = slot != 0;
  }
  if (slot == 0 && !label.empty()) {
    if (LabelSlots* slots = findLabel(state, facet, label)) {
      const std::vector<int>& candidates = number == 0 ? slots->all : slots->unnumbered;
      if (!candidates.empty()) {
        slot = candidates.front();
        mergeLaterDuplicates(state, slot, facet, label, sourceText);
      }
    }
  }
  if (slot == 0) {
    if (state.elementCount >= state.maxElements) {
      driver::raiseFault(state,
                         "More than" + expr::signedText(state.maxElements) +
                             " elements.  Reduce the size of your data.",
                         fields.value(2), 0, lineNumber);
    }
    announceElement(state, facet);
    slot = state.elementCount;
    growElementArrays(state, slot);
    state.elementFacet[static_cast<size_t>(slot)] = 0;
    state.elementNumber[static_cast<size_t>(slot)] = 0;
    state.elementLabelRecord[static_cast<size_t>(slot)] = 0;
    setElementFacet(state, slot, facet);
  }

  if (!foundByNumber && number > 0) {
    int32_t held = state.elementNumber[static_cast<size_t>(slot)];
    if (held == 0) {
      setElementNumber(state, slot, number);
      int32_t& highest = state.facetMaxNumber[static_cast<size_t>(facet)];
      if (number > highest) highest = number;
    } else {
      driver::raiseFault(state,
                         "Mismatch on element numbers:" + expr::signedText(number) + " (" +
                             label + ") and" + expr::signedText(held) + " (" +
                             labelOfSlot(state, slot) + ")",
                         fields.value(2), 0, lineNumber);
    }
  }

  int record = state.elementLabelRecord[static_cast<size_t>(slot)];
  if (!label.empty()) {
    if (record == 0) {
      record = allocateRecord(state, slot);
      writeLabelText(state, record, label);
      // The label file is read back with "," between fields.
      if (label.find(',') != std::string::npos) {
        printWarning(state, "Label holds a comma, read back as further fields: " + label);
      }
    } else {
      const std::string& stored = readLabelText(state, record);
      if (stored != label && state.warningLevel > 0) {
        std::string numberText = number > 0 ? std::to_string(number) : std::string();
        printWarning(state, "Ignoring differing element LABEL of " + label + " instead of " +
                                stored + " for element number " + numberText + " of facet " +
                                std::to_string(facet) + " from: " + stored + " on line" +
                                expr::signedText(lineNumber));
      }
    }
  }
  if (!further.empty()) {
    if (record == 0) record = allocateRecord(state, slot);
    writeLabelExtra(state, record, further);
  }
}

void findElement(driver::RunState& state, const driver::Fields& fields, int highestFacet,
                 int64_t lineNumber, const std::string& sourceText) {
  int facet = evaluateFacet(state, fields, highestFacet, lineNumber, sourceText);
  int32_t number = evaluateNumber(state, fields, lineNumber, sourceText);
  if (number > 0) {
    state.currentElement[static_cast<size_t>(facet)] = number;
    return;
  }
  std::string label = evaluateLabel(state, fields, lineNumber);
  if (label.empty()) {
    state.currentElement[static_cast<size_t>(facet)] = 0;
    return;
  }
  LabelSlots* slots = findLabel(state, facet, label);
  if (slots == nullptr || slots->all.empty()) {
    driver::raiseFault(state, "Label not found: " + label, sourceText, 0, lineNumber);
  }
  state.currentElement[static_cast<size_t>(facet)] =
      state.elementNumber[static_cast<size_t>(slots->all.front())];
}

void labelHandler(driver::RunState& state, const driver::Fields& fields) {
  if (state.firstPass) {
    defineElement(state, fields, state.facetCount, state.linesRead, state.keywordLineText());
  } else {
    findElement(state, fields, state.facetCount, state.linesRead, state.keywordLineText());
  }
}

}  // namespace fmt
