// Setup keyword actions, run while the command line and Keyword file are read.
#include "keywords/setup_actions.h"

#include <string>

#include "run/run_support.h"
#include "expressions/number_text.h"
#include "keywords/block_check.h"
#include "keywords/keyword_lines.h"
#include "platform/text.h"

namespace keywords {

namespace {

constexpr const char* kExpectedValue = "Expected format is: keyword = value";

/// Value 1 as an integer: the evaluated text of "$I(" value ")" in `text`
/// and its 16-bit value as result. The marker stands under the value, so
/// the error column loses the three characters of the wrapper.
int integerValueText(run::RunState& state, const run::Fields& fields, std::string& text) {
  const std::string& value = fields.value(1);
  if (value.empty()) keywordLineFault(state, kExpectedValue);
  if (!run::evaluateWithoutRecord(state, run::wrapValue('I', value), text)) {
    keywordFault(state, state.evaluation.faultMessage, value, state.evaluation.faultColumn - 3);
  }
  return run::toInteger16(text);
}

// ---- once-only file names and numbers

void setInput(run::RunState& state, const run::Fields& fields) {
  if (!takeOnceOnly(state, run::kInput)) return;
  state.settings.inputFileName = stringValue(state, fields.value(1));
  state.settings.inputOrigin = run::originOfName(state, state.settings.inputFileName);
}

void setOutput(run::RunState& state, const run::Fields& fields) {
  if (!takeOnceOnly(state, run::kOutput)) return;
  state.settings.outputFileName = stringValue(state, fields.value(1));
  state.settings.outputOrigin = run::originOfName(state, state.settings.outputFileName);
}

void setSpecInput(run::RunState& state, const run::Fields& fields) {
  if (!takeOnceOnly(state, run::kSpInput)) return;
  state.settings.specInputFileName = stringValue(state, fields.value(1));
  state.settings.specInputOrigin = run::originOfName(state, state.settings.specInputFileName);
}

void setSpecOutput(run::RunState& state, const run::Fields& fields) {
  if (!takeOnceOnly(state, run::kSpOutput)) return;
  state.settings.specOutputFileName = stringValue(state, fields.value(1));
  state.settings.specOutputOrigin = run::originOfName(state, state.settings.specOutputFileName);
}

void setLength(run::RunState& state, const run::Fields& fields) {
  if (!takeOnceOnly(state, run::kLength)) return;
  int length = integerValue(state, fields);
  // a negative length could never be used to read the $Input file
  if (length < 0) {
    keywordLineFault(state, "Record length must not be negative:" + expr::signedText(length));
  }
  state.settings.recordLength = length;
}

void setFacets(run::RunState& state, const run::Fields& fields) {
  if (!takeOnceOnly(state, run::kFacets)) return;
  state.settings.facetCount = integerValue(state, fields);
  // the line is written before the range check, so a bad count shows there too
  run::writeHeadLine(state, "Facets =" + expr::signedText(state.settings.facetCount));
  if (state.settings.facetCount < 1 || state.settings.facetCount > run::kFacetLimit) {
    keywordLineFault(state, "Valid facet range is 1 thru" + expr::signedText(run::kFacetLimit) +
                                ".  You specified" + expr::signedText(state.settings.facetCount));
  }
}

// ---- repeatable setup keywords

/// $FL = facet, label, label, ...: set now, or stored when a value depends
/// on the record (a variable or $S), to be evaluated for every line group.
void setFacetLabel(run::RunState& state, const run::Fields& fields) {
  std::string facetText;
  int facet = integerValueText(state, fields, facetText);
  if (facet > run::kFacetLimit || facet < 1) {
    keywordLineFault(state, "Facet number outside range 1 thru" +
                                expr::signedText(run::kFacetLimit) + ":" + facetText);
  }
  std::string label;
  for (int i = 2; i <= fields.count(); ++i) {
    if (i > 2) label += ',';
    label += stringValue(state, fields.value(i));
    if (state.evaluation.dependsOnRecord) break;
  }
  if (state.evaluation.dependsOnRecord) {
    storeFormatLine(state, fields);
  } else {
    state.settings.facetNames[static_cast<size_t>(facet)] = std::move(label);
  }
}

void setWarning(run::RunState& state, const run::Fields& fields) {
  state.settings.warningLevel = integerValue(state, fields);
  storeFormatLine(state, fields);
}

void setLabelsOnly(run::RunState& state, const run::Fields&) {
  state.settings.skipInputLabels = true;
}

void addHeadLine(run::RunState& state, const run::Fields& fields) {
  const std::string& value = fields.value(1);
  if (value.empty()) keywordLineFault(state, kExpectedValue);
  std::string text;
  if (!run::evaluateWithoutRecord(state, run::wrapValue('U', value), text)) {
    keywordFault(state, state.evaluation.faultMessage, value, state.evaluation.faultColumn - 3);
  }
  run::writeHeadLine(state, text);
}

void setSeparator(run::RunState& state, const run::Fields& fields) {
  std::string text = stringValue(state, fields.value(1));
  const std::string_view shown = platform::trimBlanks(text);
  char c = shown.empty() ? ' ' : shown[0];
  state.settings.separatorCode = static_cast<unsigned char>(c);
}

// ---- stored keywords that need only a value check

void storeNext(run::RunState& state, const run::Fields& fields) {
  storeFormatLine(state, fields);
}

void storeWithValue(run::RunState& state, const run::Fields& fields) {
  if (fields.value(1).empty()) keywordLineFault(state, kExpectedValue);
  storeFormatLine(state, fields);
}

/// $RATING = value [, replications]; a Keyword file without one writes no
/// ratings.
void storeRating(run::RunState& state, const run::Fields& fields) {
  if (fields.count() < 1 || fields.count() > 2) {
    keywordLineFault(state, "Format must be $RATING = value [,replications]");
  }
  state.program.ratingSeen = true;
  storeFormatLine(state, fields);
}

}  // namespace

// One row per keyword number, in table order.
constexpr SetupRow kSetupHandlers[run::kKeywordRows + 1] = {
    {run::kNoKeyword, nullptr},
    {run::kElseIf, checkElseIf},
    {run::kOutput, setOutput},
    {run::kSpInput, setSpecInput},
    {run::kSpOutput, setSpecOutput},
    {run::kLength, setLength},
    {run::kFacets, setFacets},
    {run::kFacetLabel, setFacetLabel},
    {run::kNext, storeNext},
    {run::kWarning, setWarning},
    {run::kDo, checkDo},
    {run::kAgain, checkAgain},
    {run::kIf, checkIf},
    {run::kElse, checkElse},
    {run::kEndIf, checkEndIf},
    {run::kRating, storeRating},
    {run::kLabel, checkLabel},
    {run::kText, storeWithValue},
    {run::kPrint, storeWithValue},
    {run::kLabelsOnly, setLabelsOnly},
    {run::kSpecLine, addHeadLine},
    {run::kInput, setInput},
    {run::kSeparator, setSeparator},
};
static_assert(run::rowsFollowKeywordNumbers(kSetupHandlers), "a setup handler row is out of place");

std::string stringValue(run::RunState& state, const std::string& value) {
  if (value.empty()) keywordLineFault(state, kExpectedValue);
  std::string text;
  if (run::evaluateWithoutRecord(state, run::wrapValue('U', value), text)) return text;
  // not an expression: the value as written, and no fault left behind
  state.evaluation.faultMessage.clear();
  state.evaluation.faultColumn = 0;
  state.evaluation.dependsOnRecord = 0;
  return value;
}

int integerValue(run::RunState& state, const run::Fields& fields) {
  std::string text;
  return integerValueText(state, fields, text);
}

}  // namespace keywords
