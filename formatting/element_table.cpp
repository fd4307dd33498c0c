// The element table and its label texts: $LABEL in both passes.
#include "formatting/element_table.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "run/fault.h"
#include "run/run_support.h"
#include "expressions/number_text.h"
#include "platform/system.h"
#include "platform/text.h"

namespace run {

void ElementTableDeleter::operator()(fmt::ElementTable* table) const { delete table; }

ElementTableHandle makeElementTable() { return ElementTableHandle(new fmt::ElementTable()); }

}  // namespace run

namespace fmt {

namespace {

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

}  // namespace

// Index upkeep. Every change to a slot's facet, number or label goes through
// these, so the index always answers as an ordered search of the slots would.

void ElementTable::indexNumber(int slot) {
  int facet = facetOf(slot);
  int32_t number = numberOf(slot);
  if (!indexedFacet(facet) || number == 0) return;
  index_.forgetNumber(facet, number);
  index_.byNumber.insert(ElementIndex::numberKey(facet, number), slot);
}

void ElementTable::unindexNumber(int slot) {
  int facet = facetOf(slot);
  int32_t number = numberOf(slot);
  if (!indexedFacet(facet) || number == 0) return;
  index_.forgetNumber(facet, number);
  index_.byNumber.erase(ElementIndex::numberKey(facet, number), slot);
}

/// The first slot of a facet holding a number (> 0); 0: none.
int ElementTable::firstSlotWithNumber(int facet, int32_t number) {
  if (!indexedFacet(facet)) return 0;
  return index_.firstOfNumber(facet, number);
}

void ElementTable::indexLabel(int slot) {
  int facet = facetOf(slot);
  const std::string& label = labelOfSlot(slot);
  if (!indexedFacet(facet) || label.empty()) return;
  const size_t f = static_cast<size_t>(facet);
  // a new long label's key views this slot's text
  LabelSlots& slots = label.size() > ElementIndex::kLongLabel
                          ? index_.byLongLabel[f].try_emplace(std::string_view(label)).first->second
                          : index_.byLabel[f][label];
  insertSorted(slots.all, slot);
  if (numberOf(slot) == 0) insertSorted(slots.unnumbered, slot);
}

void ElementTable::unindexLabel(int slot) {
  int facet = facetOf(slot);
  const std::string& label = labelOfSlot(slot);
  if (!indexedFacet(facet) || label.empty()) return;
  if (label.size() <= ElementIndex::kLongLabel) {
    auto& byLabel = index_.byLabel[static_cast<size_t>(facet)];
    auto found = byLabel.find(label);
    if (found == byLabel.end()) return;
    eraseSorted(found->second.all, slot);
    eraseSorted(found->second.unnumbered, slot);
    return;
  }
  auto& byLabel = index_.byLongLabel[static_cast<size_t>(facet)];
  auto found = byLabel.find(label);
  if (found == byLabel.end()) return;
  eraseSorted(found->second.all, slot);
  eraseSorted(found->second.unnumbered, slot);
  if (found->first.data() != label.data()) return;  // the key views another slot's text
  if (found->second.all.empty()) {
    byLabel.erase(found);
    return;
  }
  auto entry = byLabel.extract(found);
  entry.key() = labelOfSlot(entry.mapped().all.front());
  byLabel.insert(std::move(entry));
}

LabelSlots* ElementTable::findLabel(int facet, const std::string& label) {
  if (!indexedFacet(facet)) return nullptr;
  if (label.size() > ElementIndex::kLongLabel) return findLabel(facet, std::string_view(label));
  auto& byLabel = index_.byLabel[static_cast<size_t>(facet)];
  auto found = byLabel.find(label);
  return found == byLabel.end() ? nullptr : &found->second;
}

LabelSlots* ElementTable::findLabel(int facet, std::string_view label) {
  if (!indexedFacet(facet)) return nullptr;
  if (label.size() <= ElementIndex::kLongLabel) {
    probe_.assign(label.data(), label.size());
    return findLabel(facet, probe_);
  }
  auto& byLabel = index_.byLongLabel[static_cast<size_t>(facet)];
  auto found = byLabel.find(label);
  return found == byLabel.end() ? nullptr : &found->second;
}

const LabelSlots* ElementTable::slotsOfLabel(int facet, std::string_view label,
                                             std::string& probe) const {
  if (!indexedFacet(facet)) return nullptr;
  if (label.size() <= ElementIndex::kLongLabel) {
    probe.assign(label.data(), label.size());
    const auto& byLabel = index_.byLabel[static_cast<size_t>(facet)];
    const auto found = byLabel.find(probe);
    return found == byLabel.end() ? nullptr : &found->second;
  }
  const auto& byLabel = index_.byLongLabel[static_cast<size_t>(facet)];
  const auto found = byLabel.find(label);
  return found == byLabel.end() ? nullptr : &found->second;
}

int32_t ElementTable::numberOfLabel(int facet, std::string_view label, std::string& probe) const {
  const LabelSlots* slots = slotsOfLabel(facet, label, probe);
  if (slots == nullptr || slots->all.empty()) return -1;
  return numberOf(slots->all.front());
}

void ElementTable::setNumber(int slot, int32_t number) {
  int32_t old = numberOf(slot);
  if (old == number) return;
  touch(facetOf(slot));
  unindexNumber(slot);
  number_[static_cast<size_t>(slot)] = number;
  indexNumber(slot);
  if ((old == 0) != (number == 0)) {
    int facet = facetOf(slot);
    const std::string& label = labelOfSlot(slot);
    LabelSlots* found = findLabel(facet, label);
    if (found == nullptr || label.empty()) return;
    LabelSlots& slots = *found;
    if (number == 0) {
      insertSorted(slots.unnumbered, slot);
    } else {
      eraseSorted(slots.unnumbered, slot);
    }
  }
}

void ElementTable::setFacet(int slot, int facet) {
  touch(facetOf(slot));
  touch(facet);
  unindexNumber(slot);
  unindexLabel(slot);
  facet_[static_cast<size_t>(slot)] = facet;
  indexNumber(slot);
  indexLabel(slot);
}

/// Takes the next store record for a slot, with empty texts.
int ElementTable::allocateRecord(int slot) {
  touch(facetOf(slot));
  int record = ++recordCount_;
  size_t size = static_cast<size_t>(record) + 1;
  if (labelText_.size() < size) labelText_.resize(size);
  if (labelExtra_.size() < size) labelExtra_.resize(size);
  if (index_.recordSlot.size() < size) index_.recordSlot.resize(size);
  labelText_[static_cast<size_t>(record)].clear();
  labelExtra_[static_cast<size_t>(record)].clear();
  index_.recordSlot[static_cast<size_t>(record)] = slot;
  labelRecord_[static_cast<size_t>(slot)] = record;
  return record;
}

/// Takes the next slot (already counted by announceElement) for a new
/// element of `facet`, doubling the slot arrays when they are full (up to
/// slots 0..capacity_).
int ElementTable::addSlot(int facet) {
  const int slot = count_;
  const size_t needed = static_cast<size_t>(slot) + 1;
  if (facet_.size() < needed) {
    const size_t most = static_cast<size_t>(std::max(capacity_, slot)) + 1;
    const size_t size = std::min(std::max(needed, 2 * facet_.size()), most);
    facet_.resize(size, 0);
    number_.resize(size, 0);
    labelRecord_.resize(size, 0);
    order_.resize(size, 0);
  }
  facet_[static_cast<size_t>(slot)] = 0;
  number_[static_cast<size_t>(slot)] = 0;
  labelRecord_[static_cast<size_t>(slot)] = 0;
  setFacet(slot, facet);
  return slot;
}

/// Builds the index again from the slots: after orderAndNumber, which
/// numbers the slots without keeping the number lookups in step.
void ElementTable::reindex() {
  ++changes_;
  index_.clear();
  index_.recordSlot.assign(static_cast<size_t>(recordCount_) + 1, 0);
  for (int slot = 1; slot <= count_; ++slot) {
    int record = recordOf(slot);
    if (record >= 1 && record <= recordCount_) {
      index_.recordSlot[static_cast<size_t>(record)] = slot;
    }
    indexNumber(slot);
    indexLabel(slot);
  }
  numbered_ = false;
}

namespace {

// Evaluation of $LABEL values.

/// Evaluates a wrapped value; a failure ends the run, shown on the value.
/// The result is a view, valid until the next evaluation.
void evaluateOrFault(run::RunState& state, char command, const run::Fields& fields, int i,
                     std::string_view& result, int64_t lineNumber) {
  const std::string& value = fields.value(i);
  if (!run::evaluateWrappedViewInRun(state, command, value, result, fields.site(i))) {
    run::raiseFault(state, state.evaluation.faultMessage, value, state.evaluation.faultColumn - 3,
                    lineNumber);
  }
}

/// The facet of value 1 (both passes).
int evaluateFacet(run::RunState& state, const run::Fields& fields, int highestFacet,
                  int64_t lineNumber, const std::string& sourceText) {
  std::string_view value;
  evaluateOrFault(state, 'I', fields, 1, value, lineNumber);
  int facet = run::toInteger16(value);
  if (facet > highestFacet || facet < 1) {
    run::raiseFault(state,
                       "Facet number outside range 1 thru" + expr::signedText(highestFacet) +
                           ":" + fields.value(1),
                       sourceText, 0, lineNumber);
  }
  return facet;
}

/// The element number of value 2 (0 when it is empty).
int32_t evaluateNumber(run::RunState& state, const run::Fields& fields,
                       int64_t lineNumber, const std::string& sourceText) {
  const std::string& written = fields.value(2);
  if (written.empty()) return 0;
  std::string_view value;
  // the line a notice of a field read as an expression shows in its advice
  struct NumberOf {
    run::Evaluation& evaluation;
    ~NumberOf() { evaluation.labelNumberOf = nullptr; }
  } numberOf{state.evaluation};
  state.evaluation.labelNumberOf = &fields;
  evaluateOrFault(state, 'I', fields, 2, value, lineNumber);
  int32_t number = run::toInteger32(value);
  if (number < 0) {
    run::raiseFault(state,
                       "Invalid element ordinal number: " + std::string(value) + " from " + written,
                       sourceText, 0, lineNumber);
  }
  return number;
}

/// A control code in a label or a further field (a line end taken in with
/// a record, a TAB) would break the label file's lines: the run stops, as
/// for a rating, each code shown as "^" and its letter.
void refuseControlCodes(run::RunState& state, std::string_view text, int64_t lineNumber,
                        const std::string& sourceText) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32) {
      run::raiseFault(state, "Invalid character in label: " + controlCodesShown(text),
                      sourceText, 0, lineNumber);
    }
  }
}

/// The label of value 3, trimmed (empty when value 3 is empty), each comma
/// and the blanks after it made one blank; the first such label of the run
/// is named in a notice. The label is a view of the value (valid until the
/// next evaluation) or of `plain`, so that a long one is not copied.
std::string_view evaluateLabel(run::RunState& state, const run::Fields& fields,
                               int64_t lineNumber, const std::string& sourceText,
                               std::string& plain) {
  const std::string& written = fields.value(3);
  if (written.empty()) return std::string_view();
  std::string_view value;
  evaluateOrFault(state, 'U', fields, 3, value, lineNumber);
  const std::string_view label = platform::trimBlanks(value);
  if (!labelNeedsCare(label)) return label;
  refuseControlCodes(state, label, lineNumber, sourceText);
  if (!state.notices->commaInLabel.load(std::memory_order_acquire)) {
    run::giveNoticeOnce(state, state.notices->commaInLabel,
                        "Commas in labels are written as blanks, first: " + std::string(label));
  }
  commasAsBlanks(label, plain);
  return plain;
}

/// The values after the third, each behind ","; one that cannot be
/// evaluated is taken as written and leaves no fault pending.
std::string evaluateFurtherFields(run::RunState& state, const run::Fields& fields,
                                  int64_t lineNumber, const std::string& sourceText) {
  std::string further;
  std::string value;
  for (int i = 4; i <= fields.count(); ++i) {
    further += ',';
    if (!run::evaluateWrappedInRun(state, 'U', fields.value(i), value)) {
      value = fields.value(i);
      state.evaluation.faultMessage.clear();
      state.evaluation.faultColumn = 0;
    }
    refuseControlCodes(state, platform::trimBlanks(value), lineNumber, sourceText);
    further += value;
  }
  return further;
}

void printWarning(run::RunState& state, const std::string& line) { state.console.warning(line); }

}  // namespace

/// Folds every later slot of the facet with the same label into `slot`,
/// as an ordered pass over the later slots would: an unnumbered slot
/// takes the number of the next one, an unnumbered later slot is merged
/// (facet -1, its further fields move over), and two different numbers
/// give the ambiguity warning.
void ElementTable::mergeLaterDuplicates(run::RunState& state, int slot, int facet,
                                        const std::string& label, const std::string& sourceText) {
  LabelSlots* slots = findLabel(facet, label);
  if (slots == nullptr) return;
  auto mergeInto = [&](int later) {
    setFacet(later, -1);
    int laterRecord = recordOf(later);
    const std::string& extra = labelExtra(laterRecord);
    if (!extra.empty()) {
      writeLabelExtra(state, recordOf(slot), extra);
      writeLabelExtra(state, laterRecord, std::string());
    }
  };
  // While the slot has no number, each later duplicate hands over its
  // number and is thereby merged.
  while (numberOf(slot) == 0) {
    auto next = std::upper_bound(slots->all.begin(), slots->all.end(), slot);
    if (next == slots->all.end()) return;
    int later = *next;
    int32_t moved = numberOf(later);
    setNumber(slot, moved);
    setNumber(later, 0);
    mergeInto(later);
  }
  // The slot has a number now: unnumbered duplicates are merged; numbered
  // ones only warn, so without warnings they need not be visited.
  const std::vector<int>& source = state.settings.warningLevel > 0 ? slots->all : slots->unnumbered;
  std::vector<int> later(std::upper_bound(source.begin(), source.end(), slot), source.end());
  if (later.empty()) return;
  std::string warning;
  for (int k : later) {
    if (numberOf(k) == 0) {
      mergeInto(k);
    } else if (state.settings.warningLevel > 0) {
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

// The label-file order and the numbering.

void ElementTable::orderAndNumber() {
  ++changes_;
  const int n = count_;
  for (int i = n; i >= 1; --i) order_[static_cast<size_t>(i)] = i;
  // Shell sort with Knuth's gaps 1, 4, 13, 40, ...: the largest below n,
  // worked out in single precision
  float k = std::floor(std::log(2.0f * static_cast<float>(n) + 0.1f) / std::log(3.0f));
  int gap = static_cast<int>(std::pow(3.0f, k) / 2.0f);
  // Slot y moves behind slot x when it comes after it: by facet, then by
  // number, an unnumbered slot behind every number of its facet, then by
  // label (by character codes; a proper prefix is smaller). The facet and
  // the number are one whole number, so labels are compared only where
  // both are equal.
  std::vector<int64_t> key(static_cast<size_t>(n) + 1);
  for (int slot = 1; slot <= n; ++slot) {
    if ((slot & 0xFFFF) == 0 && platform::breakRequested()) run::reportBreak();
    const int32_t number = numberOf(slot);
    const int64_t rank = number == 0 ? int64_t{1} << 32 : int64_t{number} + (int64_t{1} << 31);
    key[static_cast<size_t>(slot)] = int64_t{facetOf(slot)} * (int64_t{1} << 33) + rank;
  }
  auto after = [&](int y, int x) {
    const int64_t ky = key[static_cast<size_t>(y)];
    const int64_t kx = key[static_cast<size_t>(x)];
    if (ky != kx) return ky > kx;
    return labelOfSlot(y).compare(labelOfSlot(x)) > 0;
  };
  for (; gap >= 1; gap /= 3) {
    for (int i = gap + 1; i <= n; ++i) {
      // a sort of millions of elements takes seconds: Ctrl+C is looked at
      if ((i & 0xFFFF) == 0 && platform::breakRequested()) run::reportBreak();
      int x = order_[static_cast<size_t>(i)];
      int j = i - gap;
      while (j >= 1) {
        int y = order_[static_cast<size_t>(j)];
        if (!after(y, x)) break;
        order_[static_cast<size_t>(j + gap)] = y;
        j -= gap;
      }
      order_[static_cast<size_t>(j + gap)] = x;
    }
  }
  // In this order a facet's numbered elements come first, by number, so
  // an unnumbered one is numbered above every number of its facet. Merged
  // slots (facet -1) keep their numbers.
  int previous = 0;
  int32_t highest = 0;
  for (int at = 1; at <= n; ++at) {
    size_t j = static_cast<size_t>(order_[static_cast<size_t>(at)]);
    int facet = facet_[j];
    if (facet <= 0) continue;
    if (facet != previous) {
      highest = 0;
      previous = facet;
    }
    if (number_[j] == 0) {
      number_[j] = ++highest;
      int32_t& most = facetMaxNumber_[static_cast<size_t>(facet)];
      if (highest > most) most = highest;
    } else if (number_[j] > highest) {
      highest = number_[j];
    }
  }
  numbered_ = true;
}

// Arrays and label store.

void ElementTable::setCapacity(int most) {
  capacity_ = most;
  ++changes_;
}

void ElementTable::touchRecord(int record) {
  const size_t at = static_cast<size_t>(record);
  const int slot = at < index_.recordSlot.size() ? index_.recordSlot[at] : 0;
  if (slot >= 1 && static_cast<size_t>(slot) < labelRecord_.size() &&
      labelRecord_[static_cast<size_t>(slot)] == record) {
    touch(facetOf(slot));
  } else {
    ++changes_;
  }
}

const std::string ElementTable::kNoText;

void createElementArrays(run::RunState& state) {
  ElementTable& table = *state.elements;
  ++table.changes_;
  table.count_ = 0;
  table.recordCount_ = 0;
  table.numbered_ = false;
  // Slots beyond the usual capacity are added as elements arrive
  // (addSlot), so a large capacity costs nothing until it is used.
  size_t slots =
      static_cast<size_t>(std::min(std::max(table.capacity_, 0), run::kElementLimit)) + 1;
  table.facet_.assign(slots, 0);
  table.number_.assign(slots, 0);
  table.labelRecord_.assign(slots, 0);
  table.order_.assign(slots, 0);
  table.labelText_.assign(1, std::string());  // record 0 is never used
  table.labelExtra_.assign(1, std::string());
  table.index_.clear();
  table.index_.recordSlot.assign(1, 0);
}

const std::string& readLabelText(const run::RunState& state, int record) {
  return state.elements->labelText(record);
}

const std::string& readLabelExtra(const run::RunState& state, int record) {
  return state.elements->labelExtra(record);
}

void ElementTable::storeLabelText(int record, std::string&& text) {
  size_t at = static_cast<size_t>(record);
  if (labelText_.size() <= at) labelText_.resize(at + 1);
  // The slot that owns the record is indexed under its label.
  int slot = at < index_.recordSlot.size() ? index_.recordSlot[at] : 0;
  bool owned = slot >= 1 && static_cast<size_t>(slot) < labelRecord_.size() &&
               labelRecord_[static_cast<size_t>(slot)] == record;
  if (owned) unindexLabel(slot);
  touchRecord(record);
  labelText_[at] = std::move(text);
  if (owned) indexLabel(slot);
}

void writeLabelText(run::RunState& state, int record, const std::string& text) {
  if (record < 1) return;
  state.elements->storeLabelText(record, platform::trimmed(text));
}

void writeLabelText(run::RunState& state, int record, std::string&& text) {
  if (record < 1) return;
  platform::trimBlanksInPlace(text);
  state.elements->storeLabelText(record, std::move(text));
}

void writeLabelExtra(run::RunState& state, int record, const std::string& text) {
  if (record < 1) return;
  ElementTable& table = *state.elements;
  size_t at = static_cast<size_t>(record);
  if (table.labelExtra_.size() <= at) table.labelExtra_.resize(at + 1);
  table.touchRecord(record);
  table.labelExtra_[at] = platform::trimmed(text);
}

// Elements.

void announceElement(run::RunState& state, int facet) {
  ElementTable& table = *state.elements;
  if (table.count_ == 0) {
    state.console.printLine("Number of facet - number of elements found:");
  }
  ++table.count_;
  int count = ++table.facetCount_[static_cast<size_t>(facet)];
  state.console.print(expr::signedText(facet) + "-" + std::to_string(count));
}

void defineElement(run::RunState& state, const run::Fields& fields, int highestFacet,
                   int64_t lineNumber, const std::string& sourceText) {
  ElementTable& table = *state.elements;
  if (table.numbered_) table.reindex();
  if (fields.count() < 2 || (fields.value(2).empty() && fields.value(3).empty())) {
    run::raiseFault(state,
                       "Format must be $LABEL = facet number, element number, element name, ...",
                       sourceText, 0, lineNumber);
  }
  int facet = evaluateFacet(state, fields, highestFacet, lineNumber, sourceText);
  int32_t number = evaluateNumber(state, fields, lineNumber, sourceText);
  // the label outlives the evaluations of the further fields: a copy,
  // which the store takes over
  std::string plain;
  const std::string_view view = evaluateLabel(state, fields, lineNumber, sourceText, plain);
  std::string label = view.data() == plain.data() ? std::move(plain) : std::string(view);
  if (number == 0 && label.empty()) {
    table.current_[static_cast<size_t>(facet)] = 0;
    return;
  }
  std::string further = evaluateFurtherFields(state, fields, lineNumber, sourceText);
  table.current_[static_cast<size_t>(facet)] = 1;
  state.effects->defineElement(state, facet, number, label, further, fields.value(2), lineNumber,
                               sourceText);
}

void enterElement(run::RunState& state, int facet, int32_t number, const std::string& label,
                  const std::string& further, const std::string& numberText, int64_t lineNumber,
                  const std::string& sourceText) {
  ElementTable& table = *state.elements;
  int slot = 0;
  bool foundByNumber = false;
  if (number > 0 && table.facetMaxNumber_[static_cast<size_t>(facet)] >= number) {
    slot = table.firstSlotWithNumber(facet, number);
    foundByNumber = slot != 0;
  }
  if (slot == 0 && !label.empty()) {
    if (LabelSlots* slots = table.findLabel(facet, label)) {
      const std::vector<int>& candidates = number == 0 ? slots->all : slots->unnumbered;
      if (!candidates.empty()) {
        slot = candidates.front();
        table.mergeLaterDuplicates(state, slot, facet, label, sourceText);
      }
    }
  }
  if (slot == 0) {
    if (table.count_ >= table.capacity_) {
      run::raiseFault(state,
                         "More than" + expr::signedText(table.capacity_) +
                             " elements.  Reduce the size of your data.",
                         numberText, 0, lineNumber);
    }
    announceElement(state, facet);
    slot = table.addSlot(facet);
  }

  if (!foundByNumber && number > 0) {
    int32_t held = table.numberOf(slot);
    if (held == 0) {
      table.setNumber(slot, number);
      int32_t& highest = table.facetMaxNumber_[static_cast<size_t>(facet)];
      if (number > highest) highest = number;
      table.touch(facet);
    } else {
      run::raiseFault(state,
                         "Mismatch on element numbers:" + expr::signedText(number) + " (" +
                             label + ") and" + expr::signedText(held) + " (" +
                             table.labelOfSlot(slot) + ")",
                         numberText, 0, lineNumber);
    }
  }

  int record = table.recordOf(slot);
  if (!label.empty()) {
    if (record == 0) {
      record = table.allocateRecord(slot);
      writeLabelText(state, record, std::move(label));
    } else {
      const std::string& stored = table.labelText(record);
      if (stored != label && state.settings.warningLevel > 0) {
        std::string numberText = number > 0 ? std::to_string(number) : std::string();
        printWarning(state, "Ignoring differing element LABEL of " + label + " instead of " +
                                stored + " for element number " + numberText + " of facet " +
                                std::to_string(facet) + " from: " + stored + " on line" +
                                expr::signedText(lineNumber));
      }
    }
  }
  if (!further.empty()) {
    if (record == 0) record = table.allocateRecord(slot);
    writeLabelExtra(state, record, further);
  }
}

void findElement(run::RunState& state, const run::Fields& fields, int highestFacet,
                 int64_t lineNumber, const std::string& sourceText) {
  ElementTable& table = *state.elements;
  int facet = evaluateFacet(state, fields, highestFacet, lineNumber, sourceText);
  int32_t number = evaluateNumber(state, fields, lineNumber, sourceText);
  if (number > 0) {
    table.current_[static_cast<size_t>(facet)] = number;
    return;
  }
  std::string plain;
  const std::string_view label = evaluateLabel(state, fields, lineNumber, sourceText, plain);
  if (label.empty()) {
    table.current_[static_cast<size_t>(facet)] = 0;
    return;
  }
  // Lookups by label see every slot of the label, numbered or not, so they
  // hold after orderAndNumber too. A worker reads the run's table, with a
  // probe of its own.
  const int32_t found =
      state.effects->elementsToRead(state).numberOfLabel(facet, label, table.probe_);
  if (found < 0) {
    // the fault where the applying thread reaches the group in file order
    state.effects->needsTheRun(state);
    run::raiseFault(state, "Label not found: " + std::string(label), sourceText, 0, lineNumber);
  }
  table.current_[static_cast<size_t>(facet)] = found;
}

void commasAsBlanks(std::string_view label, std::string& out) {
  out.clear();
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] != ',') {
      out += label[i];
      continue;
    }
    out += ' ';
    while (i + 1 < label.size() && label[i + 1] == ' ') ++i;
  }
  const std::string_view trimmed = platform::trimBlanks(out);
  if (trimmed.size() != out.size()) out.assign(trimmed.data(), trimmed.size());
}

std::string controlCodesShown(std::string_view text) {
  std::string shown;
  for (char c : text) {
    const unsigned char code = static_cast<unsigned char>(c);
    if (code < 32) {
      shown += '^';
      shown += static_cast<char>(code + 64);
    } else {
      shown += c;
    }
  }
  return shown;
}

bool elementRequestChangesNothing(const ElementTable& table, int facet, int32_t number,
                                  std::string_view label, std::string_view further,
                                  int warningLevel) {
  if (!further.empty() || number < 0) return false;
  if (number == 0) {
    // Known by its label alone: the one slot of the facet with the label
    // is found, has no later duplicate to merge, and keeps its label.
    if (label.empty()) return false;
    std::string probe;
    const LabelSlots* slots = table.slotsOfLabel(facet, label, probe);
    return slots != nullptr && slots->all.size() == 1;
  }
  if (number > table.highestNumber(facet)) return false;
  const int slot = table.slotOfNumber(facet, number);
  if (slot == 0) return false;
  if (label.empty()) return true;
  const int record = table.recordOf(slot);
  if (record == 0) return false;
  return warningLevel <= 0 || table.labelText(record) == label;
}

ElementRequestWeight weighElementRequest(const ElementTable& table, int facet, int32_t number,
                                         std::string_view label, std::string_view further,
                                         int warningLevel) {
  using Weight = ElementRequestWeight;
  if (number < 0 || table.indexOutOfDate()) return Weight::kNeedsTheGroup;
  // the slot as enterElement finds it: by its number, else by its label
  int slot = 0;
  if (number > 0 && number <= table.highestNumber(facet)) slot = table.slotOfNumber(facet, number);
  const bool foundByNumber = slot != 0;
  bool changes = false;
  if (slot == 0 && !label.empty()) {
    std::string probe;
    if (const LabelSlots* slots = table.slotsOfLabel(facet, label, probe)) {
      const std::vector<int>& candidates = number == 0 ? slots->all : slots->unnumbered;
      if (!candidates.empty()) {
        // a later slot of the label would be merged into it, or warned about
        if (slots->all.size() != 1) return Weight::kNeedsTheGroup;
        slot = candidates.front();
      }
    }
  }
  if (slot == 0) {
    // a full table is a fault
    return table.count() >= table.capacity() ? Weight::kNeedsTheGroup : Weight::kNewSlot;
  }
  if (!foundByNumber && number > 0) {
    if (table.numberOf(slot) != 0) return Weight::kNeedsTheGroup;  // two numbers: a fault
    changes = true;
  }
  if (!label.empty()) {
    const int record = table.recordOf(slot);
    if (record == 0) {
      changes = true;
    } else if (warningLevel > 0 && table.labelText(record) != label) {
      return Weight::kNeedsTheGroup;  // the label is ignored, with a warning
    }
  }
  if (!further.empty()) changes = true;
  return changes ? Weight::kQuietChange : Weight::kChangesNothing;
}

void labelHandler(run::RunState& state, const run::Fields& fields) {
  if (state.pass.firstPass) {
    defineElement(state, fields, state.settings.facetCount, state.pass.linesRead,
                  state.reading.keywordLineText());
  } else {
    findElement(state, fields, state.settings.facetCount, state.pass.linesRead,
                state.reading.keywordLineText());
  }
}

}  // namespace fmt
