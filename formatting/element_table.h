// The element table and its label texts: $LABEL in both passes.
#ifndef KORVANT_FORMATTING_ELEMENT_TABLE_H_
#define KORVANT_FORMATTING_ELEMENT_TABLE_H_

#include <cstdint>
#include <string>

#include "run/run_state.h"

namespace fmt {

/// Creates the element arrays with slots 0..maxElements (after Phase 2).
void createElementArrays(run::RunState& state);

/// First-pass $LABEL (and each element line of an earlier label file):
/// adds or updates one element. `highestFacet` is facetCount for $LABEL
/// and 255 for the label file; faults and warnings name `lineNumber` and
/// show `sourceText`.
void defineElement(run::RunState& state, const run::Fields& fields, int highestFacet,
                   int64_t lineNumber, const std::string& sourceText);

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
void writeLabelExtra(run::RunState& state, int record, const std::string& text);

/// Rebuilds the lookup index from the element arrays and the label texts;
/// needed only after code outside this file wrote those arrays directly.
/// (Numbering unnumbered elements needs no rebuild: the second pass looks
/// elements up by label only, and that part of the index ignores numbers.)
void rebuildElementIndex(run::RunState& state);

/// The $LABEL handler of the format program.
void labelHandler(run::RunState& state, const run::Fields& fields);

}  // namespace fmt

#endif  // KORVANT_FORMATTING_ELEMENT_TABLE_H_
