// Setup keyword actions, run while the command line and Keyword file are read.
#include "keywords/setup_actions.h"

#include <string>

#include "driver/run_support.h"
#include "expressions/number_text.h"
#include "keywords/block_check.h"
#include "keywords/keyword_lines.h"
#include "platform/text.h"

namespace keywords {

namespace {

constexpr const char* kExpectedValue = "Expected format is: keyword = value";

[[noreturn]] void fault(driver::RunState& state, std::string message, std::string text,
                        int column) {
  driver::raiseFault(state, std::move(message), std::move(text), column, state.keywordLine);
}

[[noreturn]] void faultOnLine(driver::RunState& state, std::string message) {
  fault(state, std::move(message), state.lastKeywordLine, 0);
}

/// Value 1 as an integer: the evaluated text of "$I(" value ")" in `text`
/// and its 16-bit value as result. The marker stands under the value, so
/// the error column loses the three characters of the wrapper.
int integerValueText(driver::RunState& state, const driver::Fields& fields, std::string& text) {
  const std::string& value = fields.value(1);
  if (value.empty()) faultOnLine(state, kExpectedValue);
  if (!driver::evaluateWithoutRecord(state, driver::wrapValue('I', value), text)) {
    fault(state, state.faultMessage, value, state.faultColumn - 3);
  }
  return driver::toInteger16(text);
}

// ---- once-only file names and numbers

void setInput(driver::RunState& state, const driver::Fields& fields) {
  if (!takeOnceOnly(state, kInput)) return;
  state.inputFileName = stringValue(state, fields.value(1));
}

void setOutput(driver::RunState& state, const driver::Fields& fields) {
  if (!takeOnceOnly(state, kOutput)) return;
  state.outputFileName = stringValue(state, fields.value(1));
}

void setSpecInput(driver::RunState& state, const driver::Fields& fields) {
  if (!takeOnceOnly(state, kSpInput)) return;
  state.specInputFileName = stringValue(state, fields.value(1));
}

void setSpecOutput(driver::RunState& state, const driver::Fields& fields) {
  if (!takeOnceOnly(state, kSpOutput)) return;
  state.specOutputFileName = stringValue(state, fields.value(1));
}

void setLength(driver::RunState& state, const driver::Fields& fields) {
  if (!takeOnceOnly(state, kLength)) return;
  int length = integerValue(state, fields);
  // a negative length could never be used to read the $Input file
  if (length < 0) {
    faultOnLine(state, "Record length must not be negative:" + expr::signedText(length));
  }
  state.recordLength = length;
}

void setFacets(driver::RunState& state, const driver::Fields& fields) {
  if (!takeOnceOnly(state, kFacets)) return;
  state.facetCount = integerValue(state, fields);
  // the line is written before the range check, so a bad count shows there too
  driver::writeHeadLine(state, "Facets =" + expr::signedText(state.facetCount));
  if (state.facetCount < 1 || state.facetCount > driver::kFacetLimit) {
    faultOnLine(state, "Valid facet range is 1 thru" + expr::signedText(driver::kFacetLimit) +
                           ".  You specified" + expr::signedText(state.facetCount));
  }
}

// ---- repeatable setup keywords

/// $FL = facet, label, label, ...: set now, or stored when a value depends
/// on the record (a variable or $S), to be evaluated for every line group.
void setFacetLabel(driver::RunState& state, const driver::Fields& fields) {
  std::string facetText;
  int facet = integerValueText(state, fields, facetText);
  if (facet > driver::kFacetLimit || facet < 1) {
    faultOnLine(state, "Facet number outside range 1 thru" +
                           expr::signedText(driver::kFacetLimit) + ":" + facetText);
  }
  std::string label;
  for (int i = 2; i <= fields.count(); ++i) {
    if (i > 2) label += ',';
    label += stringValue(state, fields.value(i));
    if (state.dependsOnRecord) break;
  }
  if (state.dependsOnRecord) {
    storeFormatLine(state, fields);
  } else {
    state.facetNames[static_cast<size_t>(facet)] = std::move(label);
  }
}

void setWarning(driver::RunState& state, const driver::Fields& fields) {
  state.warningLevel = integerValue(state, fields);
  storeFormatLine(state, fields);
}

void setLabelsOnly(driver::RunState& state, const driver::Fields&) {
  state.skipInputLabels = true;
}

void addHeadLine(driver::RunState& state, const driver::Fields& fields) {
  const std::string& value = fields.value(1);
  if (value.empty()) faultOnLine(state, kExpectedValue);
  std::string text;
  if (!driver::evaluateWithoutRecord(state, driver::wrapValue('U', value), text)) {
    fault(state, state.faultMessage, value, state.faultColumn - 3);
  }
  driver::writeHeadLine(state, text);
}

void setSeparator(driver::RunState& state, const driver::Fields& fields) {
  std::string text = stringValue(state, fields.value(1));
  const std::string_view shown = platform::trimBlanks(text);
  char c = shown.empty() ? ' ' : shown[0];
  state.separatorCode = static_cast<unsigned char>(c);
}

// ---- stored keywords that need only a value check

void storeNext(driver::RunState& state, const driver::Fields& fields) {
  storeFormatLine(state, fields);
}

void storeWithValue(driver::RunState& state, const driver::Fields& fields) {
  if (fields.value(1).empty()) faultOnLine(state, kExpectedValue);
  storeFormatLine(state, fields);
}

/// $RATING = value [, replications]; a Keyword file without one writes no
/// ratings.
void storeRating(driver::RunState& state, const driver::Fields& fields) {
  if (fields.count() < 1 || fields.count() > 2) {
    faultOnLine(state, "Format must be $RATING = value [,replications]");
  }
  state.ratingSeen = true;
  storeFormatLine(state, fields);
}

}  // namespace

// One row per keyword number, in table order.
constexpr SetupRow kSetupHandlers[kKeywordRows + 1] = {
    {kNoKeyword, nullptr},
    {kElseIf, checkElseIf},
    {kOutput, setOutput},
    {kSpInput, setSpecInput},
    {kSpOutput, setSpecOutput},
    {kLength, setLength},
    {kFacets, setFacets},
    {kFacetLabel, setFacetLabel},
    {kNext, storeNext},
    {kWarning, setWarning},
    {kDo, checkDo},
    {kAgain, checkAgain},
    {kIf, checkIf},
    {kElse, checkElse},
    {kEndIf, checkEndIf},
    {kRating, storeRating},
    {kLabel, checkLabel},
    {kText, storeWithValue},
    {kPrint, storeWithValue},
    {kLabelsOnly, setLabelsOnly},
    {kSpecLine, addHeadLine},
    {kInput, setInput},
    {kSeparator, setSeparator},
};
static_assert(rowsFollowKeywordNumbers(kSetupHandlers), "a setup handler row is out of place");

std::string stringValue(driver::RunState& state, const std::string& value) {
  if (value.empty()) faultOnLine(state, kExpectedValue);
  std::string text;
  if (driver::evaluateWithoutRecord(state, driver::wrapValue('U', value), text)) return text;
  // not an expression: the value as written, and no fault left behind
  state.faultMessage.clear();
  state.faultColumn = 0;
  state.dependsOnRecord = 0;
  return value;
}

int integerValue(driver::RunState& state, const driver::Fields& fields) {
  std::string text;
  return integerValueText(state, fields, text);
}

}  // namespace keywords
