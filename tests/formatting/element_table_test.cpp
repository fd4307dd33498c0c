// Tests of the element table: defining, merging and finding elements.
#include "formatting/element_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "run/fault.h"
#include "run/run_support.h"
#include "expressions/variables.h"

namespace {

using Values = std::vector<std::string>;

// Puts the quotes around the text as it stands. A quote inside is not doubled, so pass texts
// without quotes.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Rebuilds the keyword line from the values, empty ones included: {1, (empty), "Smith"} with its
// quotes gives $LABEL=1,,"Smith". Faults and ambiguity warnings repeat this text, so the expected
// messages depend on its exact form.
std::string sourceOf(const Values& values) {
  std::string text = "$LABEL=";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ',';
    text += values[i];
  }
  return text;
}

run::Fields fieldsOf(const Values& values) {
  run::Fields fields;
  fields.name = "$LABEL";
  fields.values = values;
  return fields;
}

// Comes once, ahead of the first element announced in a run. The announcements follow it on one
// line, each with a blank in front, so expected texts read kHeading + " 1-1 1-2".
const char kHeading[] = "Number of facet - number of elements found:\n";

// One element as the tests compare it. Number 0 is an element without a number yet, facet -1 a
// slot merged into another one, and extra holds the further fields with a comma before each, as in
// ",0,x".
struct Slot {
  int facet;
  int32_t number;
  std::string label;
  std::string extra;
};

// Gives each test a new run of three facets with its console captured. Definitions go straight to
// defineElement and findElement, with line and source text given by the test; tests that call
// labelHandler let it take both from the run state and choose the pass by pass.firstPass.
class ElementTableTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(100); }

  // Replaces the whole run state, so settings, variables and table references from before are
  // gone: set the warning level after this call, and fetch the table again. The capacity is set
  // before the arrays are created. Current elements start at -1, which differs from the 0 that
  // element zero sets and the 1 that a definition sets.
  void reset(int maxElements) {
    state_ = std::make_unique<run::RunState>();
    state_->settings.facetCount = 3;
    state_->elements->setCapacity(maxElements);
    state_->console.capture = true;
    fmt::createElementArrays(*state_);
    for (int f = 1; f <= 3; ++f) state_->elements->setCurrentElement(f, -1);
  }

  void define(const Values& values, int64_t line = 7) {
    fmt::defineElement(*state_, fieldsOf(values), state_->settings.facetCount, line,
                       sourceOf(values));
  }

  void find(const Values& values, int64_t line = 7) {
    fmt::findElement(*state_, fieldsOf(values), state_->settings.facetCount, line,
                     sourceOf(values));
  }

  /// Runs `run` and returns the fault it stops with.
  template <typename Run>
  run::FaultReport faultOf(Run run) {
    // A RunStop is how a fault leaves the code under test. Its kind is checked too, so a stop for
    // another reason does not pass as a fault.
    try {
      run();
    } catch (const run::RunStop& stop) {
      EXPECT_EQ(stop.kind, run::RunStop::kFault);
      return stop.report;
    }
    // Reached when nothing was thrown. The test is marked failed and an empty report returned, so
    // the caller's own comparisons still run and show what was expected.
    ADD_FAILURE() << "no fault";
    return run::FaultReport();
  }

  // Slots count from 1. A slot without a label record needs no special case here, because the
  // label store reads as empty for record numbers outside its records.
  std::vector<Slot> slots() const {
    std::vector<Slot> out;
    const fmt::ElementTable& table = *state_->elements;
    for (int s = 1; s <= table.count(); ++s) {
      int record = table.recordOf(s);
      out.push_back({table.facetOf(s), table.numberOf(s), fmt::readLabelText(*state_, record),
                     fmt::readLabelExtra(*state_, record)});
    }
    return out;
  }

  void expectSlots(const std::vector<Slot>& expected) const {
    std::vector<Slot> actual = slots();
    // The sizes must agree before the loop indexes both lists. ASSERT leaves just this helper, so
    // the calling test goes on after a failure.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE("slot " + std::to_string(i + 1));
      EXPECT_EQ(actual[i].facet, expected[i].facet);
      EXPECT_EQ(actual[i].number, expected[i].number);
      EXPECT_EQ(actual[i].label, expected[i].label);
      EXPECT_EQ(actual[i].extra, expected[i].extra);
    }
  }

  std::unique_ptr<run::RunState> state_;
};

// ---------------------------------------------------------------- defining

struct DefineCase {
  // One row is a list of definitions made in order in a new table, and what the slots and the
  // whole console text must be at the end.
  const char* name;
  // 0 silences the label warnings, 2 lets them through; the merging itself must come out the same
  // at both levels.
  int warningLevel;
  std::vector<Values> definitions;
  std::vector<Slot> slots;
  std::string console;
};

TEST_F(ElementTableTest, DefinitionsMergeAndWarnAsTheOrderedRulesSay) {
  const std::string smith = quoted("Smith");
  // A long label shows that labels are compared and kept at full length; it is defined once with
  // blanks around it and once without, and must stay one element.
  const std::string longLabel(45, 'L');
  // Take the four definitions: number 5 makes slot 1 without a label, then Smith alone makes slot
  // 2 with ",x". The third finds slot 1 by its number and labels it Smith. The fourth finds Smith
  // first in slot 1, sees slot 2 with the same label and no number, moves ",x" to slot 1 and sets
  // slot 2 to facet -1. Slot 2 stays in the list, so slot numbers do not shift.
  const std::vector<DefineCase> cases = {
      {"label first, number later: one element",
       2,
       {{"1", "", smith}, {"1", "5", smith}},
       {{1, 5, "Smith", ""}},
       std::string(kHeading) + " 1-1"},
      {"two numbers with one label, then the label alone is ambiguous",
       2,
       {{"1", "5", smith}, {"1", "6", smith}, {"1", "", smith}},
       {{1, 5, "Smith", ""}, {1, 6, "Smith", ""}},
       std::string(kHeading) + " 1-1 1-2\n" +
           "Label Smith without an element number is ambiguous.  Matching with first element "
           "with same label of facet 1 from: $LABEL=1,,\"Smith\"\n"},
      {"ambiguity is silent without warnings",
       0,
       {{"1", "5", smith}, {"1", "6", smith}, {"1", "", smith}},
       {{1, 5, "Smith", ""}, {1, 6, "Smith", ""}},
       std::string(kHeading) + " 1-1 1-2"},
      {"a number keeps its first label",
       2,
       {{"1", "5", smith}, {"1", "5", quoted("Jones")}},
       {{1, 5, "Smith", ""}},
       std::string(kHeading) + " 1-1\n" +
           "Ignoring differing element LABEL of Jones instead of Smith for element number 5 of "
           "facet 1 from: Smith on line 7\n"},
      {"differing label is silent without warnings",
       0,
       {{"1", "5", smith}, {"1", "5", quoted("Jones")}},
       {{1, 5, "Smith", ""}},
       std::string(kHeading) + " 1-1"},
      {"four definitions: the unnumbered one is merged, its further fields move",
       2,
       {{"1", "5"}, {"1", "", smith, quoted("x")}, {"1", "5", smith}, {"1", "", smith}},
       {{1, 5, "Smith", ",x"}, {-1, 0, "Smith", ""}},
       std::string(kHeading) + " 1-1 1-2"},
      {"further fields alone take the record, a later label is ignored",
       2,
       {{"1", "5", "", quoted("x")}, {"1", "5", smith}},
       {{1, 5, "", ",x"}},
       std::string(kHeading) + " 1-1\n" +
           "Ignoring differing element LABEL of Smith instead of  for element number 5 of facet "
           "1 from:  on line 7\n"},
      {"an empty further value is stored as 0, one that fails is kept as written",
       2,
       {{"1", "5", smith, "", "x"}},
       {{1, 5, "Smith", ",0,x"}},
       std::string(kHeading) + " 1-1"},
      {"labels are whole, trimmed, case counting, and per facet",
       2,
       {{"1", "", quoted(" " + longLabel + " ")},
        {"1", "", quoted(longLabel)},
        {"1", "", quoted("smith")},
        {"1", "", smith},
        {"2", "", smith}},
       {{1, 0, longLabel, ""}, {1, 0, "smith", ""}, {1, 0, "Smith", ""}, {2, 0, "Smith", ""}},
       std::string(kHeading) + " 1-1 1-2 1-3 2-1"},
      {"a later number for a numbered label makes a new element",
       2,
       {{"1", "5", smith}, {"1", "9", smith}, {"1", "5", smith}},
       {{1, 5, "Smith", ""}, {1, 9, "Smith", ""}},
       std::string(kHeading) + " 1-1 1-2"},
  };
  for (const DefineCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset(100);
    state_->settings.warningLevel = c.warningLevel;
    for (const Values& values : c.definitions) define(values);
    expectSlots(c.slots);
    EXPECT_EQ(state_->console.captured, c.console);
    // During definition the current element is a mark, not the element's number: it is 1 here even
    // where the element defined last has number 5 or 9.
    EXPECT_EQ(state_->elements->currentElement(1), 1);
  }
}

TEST_F(ElementTableTest, NumberAndLabelTakenFromTheSameElementAcrossMerges) {
  // An unnumbered Smith takes the number of a later numbered Smith.
  define({"1", "", quoted("Smith")});
  // The number alone cannot be tied to the Smith in slot 1, so this makes slot 2; the next line
  // finds slot 2 by number 5 and gives it the label.
  define({"1", "5"});
  define({"1", "5", quoted("Smith")});
  // The label alone finds slot 1, the lowest with that label. Slot 1 has no number, so it takes 5
  // from slot 2, and slot 2, left without one, goes to facet -1.
  define({"1", "", quoted("Smith")});
  expectSlots({{1, 5, "Smith", ""}, {-1, 0, "Smith", ""}});
  // Moving a number between slots leaves the highest number of the facet as it was.
  EXPECT_EQ(state_->elements->highestNumber(1), 5);
  // The number now lives in slot 1, so it is found there.
  define({"1", "5", quoted("Smith"), quoted("y")});
  // The further field landed in slot 1, and no third slot was made, so the lookup by number
  // followed the move.
  expectSlots({{1, 5, "Smith", ",y"}, {-1, 0, "Smith", ""}});
}

TEST_F(ElementTableTest, ElementZeroSetsCurrentElementAndStoresNothing) {
  define({"1", "0"});
  EXPECT_EQ(state_->elements->currentElement(1), 0);
  EXPECT_EQ(state_->elements->count(), 0);
  EXPECT_EQ(state_->elements->recordCount(), 0);
  EXPECT_EQ(state_->console.captured, "");
  state_->pass.firstPass = false;
  // Set to 4 first, so that the 0 expected below can come from the handler alone and not from the
  // definition above.
  state_->elements->setCurrentElement(1, 4);
  fmt::labelHandler(*state_, fieldsOf({"1", "0"}));
  EXPECT_EQ(state_->elements->currentElement(1), 0);
}

TEST_F(ElementTableTest, AnnounceShowsFacetCountPairsSideBySide) {
  fmt::announceElement(*state_, 1);
  fmt::announceElement(*state_, 1);
  fmt::announceElement(*state_, 2);
  // The second figure counts the elements of the facet in order of appearance; it is not an
  // element number. The three calls give 1-1, 1-2 and then 2-1, as the count starts anew for each
  // facet.
  EXPECT_EQ(state_->console.captured, std::string(kHeading) + " 1-1 1-2 2-1");
  EXPECT_EQ(state_->elements->count(), 3);
  EXPECT_EQ(state_->elements->elementsOfFacet(1), 2);
  EXPECT_EQ(state_->elements->elementsOfFacet(2), 1);
}

// A comma in a label, with the blanks after it, becomes one blank, so the
// label file reads back what it holds and the same text finds the same
// element; the first such label of the run is named once, when it is read
// (before its element is counted). Further fields keep their commas.
TEST_F(ElementTableTest, CommasInLabelsBecomeBlanksWithOneNoticePerRun) {
  state_->settings.warningLevel = 0;  // the notice is no label warning
  define({"1", "", quoted("Smith, John")});
  define({"1", "", quoted("Smith John")});  // the same element
  // Each comma takes the blanks after it but not those before it: "Lee ," leaves two blanks before
  // K., and the two commas in a row leave two more, hence "Lee  K.  x".
  define({"1", "4", quoted("Lee ,K.,,x")});
  define({"2", "5", "", quoted("A,B")});  // further fields are not concerned
  define({"3", "", quoted("x,  y,"), quoted("z, w")});
  // The value is not empty as written, so it is not the format fault that two empty values give;
  // after commas and blanks are gone it names no element and sets the current element to 0.
  define({"3", "", quoted(" , ,")});  // nothing left: no element
  expectSlots({{1, 0, "Smith John", ""},
               {1, 4, "Lee  K.  x", ""},
               {2, 5, "", ",A,B"},
               {3, 0, "x y", ",z, w"}});
  EXPECT_EQ(state_->elements->currentElement(3), 0);
  // The notice quotes the label as it was before the change and stands ahead of the heading. The
  // later labels with commas add no further notice.
  EXPECT_EQ(state_->console.captured,
            "\nCommas in labels are written as blanks, first: Smith, John\n" +
                std::string(kHeading) + " 1-1 1-2 2-1 3-1");
  // The second pass finds the element by the same text.
  state_->elements->orderAndNumber();
  state_->pass.firstPass = false;
  find({"1", "", quoted("Smith,John")});
  EXPECT_EQ(state_->elements->currentElement(1), 5);  // numbered after Lee's 4
}

// A control code in a label or a further field would break the label
// file's lines: the run stops, each code shown as ^ and its letter.
TEST_F(ElementTableTest, ControlCodesInLabelsStopTheRun) {
  struct Case {
    Values values;
    std::string message;
  };
  // The letter is the code plus 64: carriage return 13 gives 77, M; 31 gives 95, the underscore; 0
  // gives @, and needs the string built with its length so that the zero stays in it. Blanks at
  // the ends are trimmed from the text shown, while commas are still there, so the check comes
  // before commas turn into blanks.
  const std::vector<Case> cases = {
      {{"1", "", quoted("AB\r\n9=X")}, "Invalid character in label: AB^M^J9=X"},
      {{"1", "", quoted(" a\tb ")}, "Invalid character in label: a^Ib"},
      {{"1", "2", quoted("A"), quoted("x\ry")}, "Invalid character in label: x^My"},
      {{"1", "2", "", quoted(std::string("z\0", 2))}, "Invalid character in label: z^@"},
      {{"1", "", quoted("Lee, K.\x1f")}, "Invalid character in label: Lee, K.^_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    reset(100);
    run::FaultReport report = faultOf([&] { define(c.values, 12); });
    EXPECT_EQ(report.message, c.message);
    EXPECT_EQ(report.text, sourceOf(c.values));
    EXPECT_EQ(report.column, 0);
    EXPECT_EQ(report.lineNumber, 12);
    // The texts are checked before a slot is made, so the failed definition leaves no element
    // behind.
    EXPECT_EQ(state_->elements->count(), 0);
  }
}

// A further field that cannot be evaluated is kept as written, but a
// quoted field of the record that cannot be read has no text to keep.
TEST_F(ElementTableTest, FurtherFieldFromAnUnreadableQuotedFieldStopsTheRun) {
  // $C(2) reads the second field of this record. It starts with a quote and holds doubled quotes
  // inside, which is what the run refuses.
  state_->pass.lastDataLine = "x,\"a \"\"b\"\"\"";
  run::FaultReport report = faultOf([&] { define({"1", "", quoted("A"), "$C(2)"}); });
  EXPECT_EQ(report.message, "Double quote inside quoted field 2");
  EXPECT_EQ(report.text, state_->pass.lastDataLine);
  // Counted from 1 in the data line: x, comma, quote, a, blank, then the first of the doubled
  // quotes at 6. The fault points into the data line and not into the $LABEL line.
  EXPECT_EQ(report.column, 6);
}

// ---------------------------------------------------------------- faults

struct FaultCase {
  const char* name;
  // Definitions that must succeed first, to bring the table into the state in which the last one
  // fails.
  std::vector<Values> before;
  Values failing;
  std::string message;
  std::string text;  ///< "@" stands for the source text of the failing line
};

TEST_F(ElementTableTest, DefinitionFaults) {
  const std::string smith = quoted("Smith");
  // In the last case Smith without a number is slot 1, and number 5 is slot 2, then labelled
  // Smith. Asking for 7 with Smith picks slot 1 because it has no number; the merge then hands it
  // the 5 of slot 2, so 7 and 5 clash. That fault shows the number as its text and not the whole
  // line.
  const std::vector<FaultCase> cases = {
      {"one value only", {}, {"1"},
       "Format must be $LABEL = facet number, element number, element name, ...", "@"},
      {"number and label empty", {}, {"2", "", ""},
       "Format must be $LABEL = facet number, element number, element name, ...", "@"},
      {"facet 0", {}, {"0", "5"}, "Facet number outside range 1 thru 3:0", "@"},
      {"facet above the count", {}, {"4", "5"}, "Facet number outside range 1 thru 3:4", "@"},
      {"negative number", {}, {"1", "NEG"}, "Invalid element ordinal number: -3 from NEG", "@"},
      {"number of another element",
       {{"1", "", smith}, {"1", "5"}, {"1", "5", smith}},
       {"1", "7", smith},
       "Mismatch on element numbers: 7 (Smith) and 5 (Smith)",
       "7"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset(100);
    // The value comes from a variable, so the message can be seen to show both the result, -3, and
    // the expression as written, NEG.
    expr::assignVariable(state_->vstack, "NEG", "-3");
    for (const Values& values : c.before) define(values);
    run::FaultReport report = faultOf([&] { define(c.failing, 12); });
    EXPECT_EQ(report.message, c.message);
    EXPECT_EQ(report.text, c.text == "@" ? sourceOf(c.failing) : c.text);
    EXPECT_EQ(report.column, 0);
    EXPECT_EQ(report.lineNumber, 12);
  }
}

TEST_F(ElementTableTest, CapacityStopsTheRunAtTheElementBeyondIt) {
  reset(2);
  define({"1", "1"});
  define({"1", "", quoted("A")});
  // Number 1 is found before any new slot is asked for, so a full table does not matter here.
  define({"1", "1"});  // known elements still work at capacity
  run::FaultReport report = faultOf([&] { define({"2", "3"}, 9); });
  EXPECT_EQ(report.message, "More than 2 elements.  Reduce the size of your data.");
  EXPECT_EQ(report.text, "3");
  EXPECT_EQ(report.column, 0);
  EXPECT_EQ(report.lineNumber, 9);
  // The refused element is not counted, and the two there before it remain.
  EXPECT_EQ(state_->elements->count(), 2);
}

TEST_F(ElementTableTest, EvaluationFaultsShowTheValueWithoutTheWrapper) {
  for (int position : {1, 2, 3}) {
    for (bool firstPass : {true, false}) {
      SCOPED_TRACE("value " + std::to_string(position) + (firstPass ? ", first pass" : ""));
      reset(100);
      char command = position == 3 ? 'U' : 'I';
      std::string ignored;
      // The expected message and column are taken from evaluating the same wrapped value directly,
      // so this test does not repeat the evaluator's wording. The label goes in with another
      // wrapper command than the facet and the number.
      ASSERT_FALSE(run::evaluateInRun(*state_, run::wrapValue(command, "NOSUCH"), ignored));
      std::string message = state_->evaluation.faultMessage;
      // Taking 3 off turns the column in the wrapped text into the column in the value as the user
      // wrote it.
      int column = state_->evaluation.faultColumn - 3;
      // the second pass looks at the label only without a number
      Values values = {"1", firstPass ? "5" : "", quoted("A")};
      // Exactly one of the three values is replaced by the unknown name, so the fault can come
      // from no other.
      values[static_cast<size_t>(position - 1)] = "NOSUCH";
      state_->pass.firstPass = firstPass;
      run::FaultReport report =
          faultOf([&] { fmt::labelHandler(*state_, fieldsOf(values)); });
      EXPECT_EQ(report.message, message);
      EXPECT_EQ(report.text, "NOSUCH");
      EXPECT_EQ(report.column, column);
    }
  }
}

TEST_F(ElementTableTest, FurtherFieldThatFailsLeavesNoFaultPending) {
  define({"1", "5", quoted("A"), "NOSUCH"});
  // The failed further field is kept as written instead of stopping the run, so its message and
  // column must be cleared; otherwise the run would go on with a fault still recorded.
  EXPECT_EQ(state_->evaluation.faultMessage, "");
  EXPECT_EQ(state_->evaluation.faultColumn, 0);
  expectSlots({{1, 5, "A", ",NOSUCH"}});
}

// ---------------------------------------------------------------- second pass

TEST_F(ElementTableTest, FindElementUsesNumbersGivenLater) {
  define({"1", "5", quoted("Smith")});
  define({"2", "", quoted("Lee")});
  define({"1", "", quoted("Lee")});
  // numbering of the unnumbered elements between the passes: Lee of facet
  // 2 becomes 1, Lee of facet 1 becomes 6
  state_->elements->orderAndNumber();
  state_->pass.firstPass = false;
  // One lookup of the second pass: the values, the facet to look at, and the number that must be
  // current there afterwards. Two empty values give 0 here, where the first pass stops with a
  // format fault.
  struct Row {
    Values values;
    int facet;
    int32_t current;
  };
  const std::vector<Row> rows = {
      {{"1", "", quoted("Smith")}, 1, 5},
      {{"2", "", quoted(" Lee ")}, 2, 1},
      {{"1", "", quoted("Lee")}, 1, 6},
      {{"1", "9", quoted("Smith")}, 1, 9},  // a number is taken unchecked
      {{"3", "0"}, 3, 0},
      {{"3", "", ""}, 3, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(sourceOf(row.values));
    find(row.values);
    EXPECT_EQ(state_->elements->currentElement(row.facet), row.current);
  }
  EXPECT_EQ(state_->elements->count(), 3);  // nothing defined in the second pass

  // Smith exists in facet 1 only. Labels are searched within their facet, so asking facet 2 for it
  // must fail and not fall back on the other facet.
  run::FaultReport report = faultOf([&] { find({"2", "", quoted("Smith")}, 21); });
  EXPECT_EQ(report.message, "Label not found: Smith");
  EXPECT_EQ(report.text, "$LABEL=2,,\"Smith\"");
  EXPECT_EQ(report.column, 0);
  EXPECT_EQ(report.lineNumber, 21);

  report = faultOf([&] { find({"0", "", quoted("Smith")}); });
  EXPECT_EQ(report.message, "Facet number outside range 1 thru 3:0");
  expr::assignVariable(state_->vstack, "NEG", "-3");
  report = faultOf([&] { find({"1", "NEG"}); });
  EXPECT_EQ(report.message, "Invalid element ordinal number: -3 from NEG");
  EXPECT_EQ(report.text, "$LABEL=1,NEG");
}

// The label index holds no texts of its own: its keys view the stored
// labels. When the slot whose text a key views is relabelled, the key
// moves to another slot of the label, and goes with the last one; every
// lookup answers from the stored texts (short labels and long ones).
TEST_F(ElementTableTest, LabelLookupsFollowRelabelledElements) {
  // The same steps run with a label of 2 characters and one of 70,001, since both kinds must
  // survive the moves below.
  for (const std::string& stem : {std::string("L"), std::string(70000, 'L')}) {
    SCOPED_TRACE(stem.size());
    reset(40);
    const std::string first = stem + "1", second = stem + "2";
    define({"1", "1", quoted(first)});
    define({"1", "2", quoted(first)});  // the same label: two elements, no merge
    define({"1", "3", quoted(second)});
    fmt::ElementTable& table = *state_->elements;
    ASSERT_EQ(table.count(), 3);
    state_->pass.firstPass = false;
    // Gives the number of the element found, or -1 when the lookup stops the run. Elements were
    // numbered 1 to 3 in slot order, so the result is the slot as well.
    auto found = [&](const std::string& label) {
      try {
        find({"1", "", quoted(label)});
      } catch (const run::RunStop&) {
        return -1;
      }
      return static_cast<int>(table.currentElement(1));
    };
    // Slot 1 gives up the first label, which slot 2 still has, and joins slot 3 under the second.
    // The lowest slot answers, hence 2 for the first label and 1 for the second. The blanks around
    // the new text must not count.
    fmt::writeLabelText(*state_, table.recordOf(1), " " + second + " ");
    EXPECT_EQ(found(first), 2);
    EXPECT_EQ(found(second), 1);
    // Slot 2 was the last with the first label, so that label must now be found nowhere.
    fmt::writeLabelText(*state_, table.recordOf(2), stem + "9");
    EXPECT_EQ(found(first), -1);
    EXPECT_EQ(found(stem + "9"), 2);
    fmt::writeLabelText(*state_, table.recordOf(1), first);
    // Slots 1 and 3 share the first label again, so slot 1 answers, and nothing holds the second
    // one any longer.
    fmt::writeLabelText(*state_, table.recordOf(3), first);
    EXPECT_EQ(found(first), 1);
    EXPECT_EQ(found(second), -1);
    // a record added later leaves the texts the keys view where they are
    for (int i = 0; i < 30; ++i) define({"2", "", quoted(stem + "x" + std::to_string(i))});
    EXPECT_EQ(found(first), 1);
    EXPECT_EQ(found(stem + "9"), 2);
  }
}

TEST_F(ElementTableTest, LabelHandlerUsesTheRunLineAndKeywordLine) {
  // The line and its number are put in the run state here, because labelHandler takes them from
  // there for its reports.
  state_->reading.lastKeywordLine = "$LABEL=4,1";
  state_->pass.linesRead = 12;
  // Both passes check the facet number, so the same fault must come from defining and from
  // finding.
  for (bool firstPass : {true, false}) {
    SCOPED_TRACE(firstPass ? "first pass" : "second pass");
    state_->pass.firstPass = firstPass;
    run::FaultReport report = faultOf([&] { fmt::labelHandler(*state_, fieldsOf({"4", "1"})); });
    EXPECT_EQ(report.message, "Facet number outside range 1 thru 3:4");
    EXPECT_EQ(report.text, "$LABEL=4,1");
    EXPECT_EQ(report.lineNumber, 12);
  }
  state_->pass.firstPass = true;
  fmt::labelHandler(*state_, fieldsOf({"2", "2", quoted("Bo")}));
  fmt::labelHandler(*state_, fieldsOf({"2", "", quoted("Ann")}));
  state_->elements->orderAndNumber();  // Ann becomes 3
  state_->pass.firstPass = false;
  fmt::labelHandler(*state_, fieldsOf({"2", "", quoted("Ann")}));
  EXPECT_EQ(state_->elements->currentElement(2), 3);
}

TEST_F(ElementTableTest, LabelStoreReadsEmptyOutsideItsRecords) {
  define({"1", "5", quoted("A"), quoted("b")});
  EXPECT_EQ(fmt::readLabelText(*state_, 1), "A");
  EXPECT_EQ(fmt::readLabelExtra(*state_, 1), ",b");
  // Record 1 is the one that exists; below it and just beyond it, the readers must give empty
  // texts and not fail.
  for (int record : {-1, 0, 2}) {
    EXPECT_EQ(fmt::readLabelText(*state_, record), "");
    EXPECT_EQ(fmt::readLabelExtra(*state_, record), "");
  }
}

// ---------------------------------------------------------------- differential

/// The element table as plain ordered searches over the slots.
struct ReferenceTable {
  int maxElements = 0;
  // Every list starts with an unused entry at 0, so that slots count from 1 as in the table and 0
  // can mean that none was found.
  std::vector<int> facet{0};
  std::vector<int32_t> number{0};
  // Kept apart from the label because a record can exist with an empty one, when further fields
  // came first. Such a record no longer accepts a label.
  std::vector<bool> hasRecord{false};
  std::vector<std::string> label{""};
  std::vector<std::string> extra{""};
  std::array<int32_t, 256> current{};
  // The highest number given in each facet by define. Merging does not lower it, since the number
  // stays in the facet.
  std::array<int32_t, 256> maxNumber{};
  // Counts the slots announced for the facet; a slot merged away later is not taken off, so the
  // console numbers never repeat.
  std::array<int, 256> facetCount{};
  std::string console;

  int count() const { return static_cast<int>(facet.size()) - 1; }

  /// Returns the fault message, or empty.
  std::string define(int f, int32_t n, const std::string& l, const std::string& x, int warnings,
                     const std::string& source, int64_t line) {
    if (n == 0 && l.empty()) {
      current[f] = 0;
      return "";
    }
    // Set before anything can fail, so it stays 1 even when the definition then ends in a fault.
    current[f] = 1;
    int s = 0;
    bool byNumber = false;
    // A number above the highest given cannot be in a slot, so the search is skipped. This holds
    // as long as every number given raises maxNumber.
    if (n > 0 && maxNumber[f] >= n) {
      for (int k = 1; k <= count() && s == 0; ++k) {
        if (number[k] == n && facet[k] == f) s = k;
      }
      byNumber = s != 0;
    }
    if (s == 0 && !l.empty()) {
      for (int k = 1; k <= count() && s == 0; ++k) {
        // A request with a number may take over a slot of the same label only if that slot has no
        // number. After 5 with Smith, a 9 with Smith therefore makes a second element, while Smith
        // alone matches the first slot with the label.
        if (label[k] == l && facet[k] == f && (n == 0 || number[k] == 0)) s = k;
      }
      if (s != 0) {
        for (int k = s + 1; k <= count(); ++k) {
          if (label[k] != l || facet[k] != f) continue;
          // With Smith in slot 1 without a number, slot 2 as 5 and slot 3 as 6, Smith alone gives
          // slot 1 the 5 and empties slot 2, which is then merged away. At slot 3 slot 1 already
          // has a number, so slot 3 keeps its 6 and the ambiguity is reported.
          if (number[s] == 0) {
            number[s] = number[k];
            number[k] = 0;
          }
          if (number[k] == 0) {
            // The slot is taken out of its facet but not removed, so the slots after it keep their
            // places. Its label stays, and searches pass it over because they compare the facet
            // too.
            facet[k] = -1;
            // Further fields move only if the merged slot has any; they replace those of the slot
            // that stays.
            if (!extra[k].empty()) {
              extra[s] = extra[k];
              extra[k].clear();
            }
          } else if (warnings > 0) {
            console += "\nLabel " + l +
                       " without an element number is ambiguous.  Matching with first element "
                       "with same label of facet " +
                       std::to_string(f) + " from: " + source + "\n";
          }
        }
      }
    }
    if (s == 0) {
      // The start of the message is enough, as the caller compares no more. The check comes before
      // the lists grow or the console is written.
      if (count() == maxElements) return "More than";
      if (count() == 0) console += kHeading;
      ++facetCount[f];
      console += " " + std::to_string(f) + "-" + std::to_string(facetCount[f]);
      facet.push_back(f);
      number.push_back(0);
      hasRecord.push_back(false);
      label.emplace_back();
      extra.emplace_back();
      s = count();
    }
    if (!byNumber && n > 0) {
      // No slot of the facet holds n here, or byNumber would be set. A slot that already has a
      // number can then only have got it in the merge above, which is the mismatch. The merge is
      // not undone by the fault.
      if (number[s] == 0) {
        number[s] = n;
        maxNumber[f] = std::max(maxNumber[f], n);
      } else {
        return "Mismatch on element numbers: " + std::to_string(n) + " (" + l + ") and " +
               std::to_string(number[s]) + " (" + label[s] + ")";
      }
    }
    if (!l.empty()) {
      // The first label or further field makes the record. After that the label is fixed, and a
      // different one is reported, if warnings are on, and dropped.
      if (!hasRecord[s]) {
        hasRecord[s] = true;
        label[s] = l;
        extra[s].clear();
      } else if (label[s] != l && warnings > 0) {
        console += "\nIgnoring differing element LABEL of " + l + " instead of " + label[s] +
                   " for element number " + (n > 0 ? std::to_string(n) : "") + " of facet " +
                   std::to_string(f) + " from: " + label[s] + " on line " +
                   std::to_string(line) + "\n";
      }
    }
    if (!x.empty()) {
      if (!hasRecord[s]) {
        hasRecord[s] = true;
        label[s].clear();
      }
      // New further fields replace the old ones as a whole; a definition without any leaves them
      // alone.
      extra[s] = x;
    }
    return "";
  }

  /// The slots of facets 1 and up in label-file order (by facet; the
  /// numbered ones by number, then the unnumbered ones by label), after
  /// numbering each unnumbered slot above the highest number of its facet.
  std::vector<int> orderAndNumber() {
    std::vector<int> order;
    // Merged slots have facet -1 and are left out, so they get no number.
    for (int k = 1; k <= count(); ++k) {
      if (facet[k] >= 1) order.push_back(k);
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      if (facet[a] != facet[b]) return facet[a] < facet[b];
      if ((number[a] == 0) != (number[b] == 0)) return number[a] != 0;
      if (number[a] != number[b]) return number[a] < number[b];
      return label[a] < label[b];
    });
    // Numbered slots come first in each facet, so the highest number is known when the first
    // unnumbered one is reached: with 2 and 5 given, labels A and B become 6 and 7. maxNumber is
    // not updated here, so define must not be called on this table afterwards.
    std::array<int32_t, 256> highest{};
    for (int k : order) {
      if (number[k] == 0) number[k] = ++highest[facet[k]];
      highest[facet[k]] = std::max(highest[facet[k]], number[k]);
    }
    return order;
  }

  /// The first slot of the facet holding the number; 0: none.
  int slotOfNumber(int f, int32_t n) const {
    for (int k = 1; k <= count(); ++k) {
      if (number[k] == n && facet[k] == f) return k;
    }
    return 0;
  }

  /// Number of the first slot with the label in the facet; -1: none.
  int32_t find(int f, const std::string& l) const {
    for (int k = 1; k <= count(); ++k) {
      if (label[k] == l && facet[k] == f) return number[k];
    }
    return -1;
  }
};

TEST_F(ElementTableTest, IndexedLookupsMatchOrderedSearch) {
  // Few labels, numbers and facets make the same elements meet again and again, so that merges,
  // ambiguities and mismatches come up within a short round.
  const std::vector<std::string> labels = {"", "A", "B", "C", "A B"};
  const std::vector<std::string> extras = {"", "x", "y"};
  // A fixed seed makes every run take the same steps, so the round and step shown with a failure
  // can be found again.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    reset(40);
    state_->settings.facetCount = 2;
    int warnings = (round % 3 == 0) ? 0 : 2;
    state_->settings.warningLevel = warnings;
    ReferenceTable ref;
    // Must equal the capacity passed to reset, or the two would refuse elements at different
    // points.
    ref.maxElements = 40;
    int steps = 5 + static_cast<int>(random() % 40);
    for (int step = 0; step < steps; ++step) {
      int f = 1 + static_cast<int>(random() % 2);
      int32_t n = static_cast<int32_t>(random() % 8);  // 0 written as empty or "0"
      const std::string& l = labels[random() % labels.size()];
      const std::string& x = extras[random() % extras.size()];
      // With neither, the request is element 0 or a format fault depending on how it is written,
      // and the reference does not tell these apart.
      if (n == 0 && l.empty()) continue;
      Values values = {std::to_string(f), n == 0 && random() % 2 ? "" : std::to_string(n),
                       l.empty() ? "" : quoted(l)};
      if (!x.empty()) values.push_back(quoted(x));
      if (values[1].empty() && values[2].empty()) continue;
      SCOPED_TRACE("step " + std::to_string(step) + ": " + sourceOf(values));
      std::string expectedFault = ref.define(f, n, l, x.empty() ? "" : "," + x, warnings,
                                             sourceOf(values), 7);
      std::string actualFault;
      try {
        define(values);
      } catch (const run::RunStop& stop) {
        actualFault = stop.report.message;
      }
      if (expectedFault == "More than") {
        EXPECT_EQ(actualFault.rfind("More than", 0), 0u);
      } else {
        EXPECT_EQ(actualFault, expectedFault);
      }
      // Compared after a fault as well, so a merge done before a mismatch must have left both
      // tables in the same state.
      ASSERT_EQ(state_->elements->count(), ref.count());
      const fmt::ElementTable& table = *state_->elements;
      for (int s = 1; s <= ref.count(); ++s) {
        SCOPED_TRACE("slot " + std::to_string(s));
        int record = table.recordOf(s);
        ASSERT_EQ(table.facetOf(s), ref.facet[s]);
        ASSERT_EQ(table.numberOf(s), ref.number[s]);
        // A slot without a record is told by a record number of 0 or below, which keeps it apart
        // from a record with an empty label.
        ASSERT_EQ(record > 0, ref.hasRecord[s]);
        ASSERT_EQ(fmt::readLabelText(*state_, record), ref.label[s]);
        ASSERT_EQ(fmt::readLabelExtra(*state_, record), ref.extra[s]);
      }
      // The whole text so far is compared, so the order of announcements and warnings counts as
      // well as their wording.
      ASSERT_EQ(state_->console.captured, ref.console);
      ASSERT_EQ(state_->elements->currentElement(f), ref.current[f]);
      // Lookups by number, in an order that makes the remembered ones
      // (numbers 1 and 65 share a place) answer too.
      for (int lookup = 0; lookup < 6; ++lookup) {
        const int lf = 1 + static_cast<int>(random() % 2);
        const int32_t ln = static_cast<int32_t>(1 + random() % 8 + 64 * (random() % 2));
        ASSERT_EQ(table.slotOfNumber(lf, ln), ref.slotOfNumber(lf, ln))
            << "slotOfNumber(" << lf << ", " << ln << ")";
      }
      // A fault ends the definitions of the round; what the table holds by then is still ordered
      // and looked up below.
      if (!actualFault.empty()) break;
    }
    // Order and number as the label file writer does, then look every label up.
    const std::vector<int> order = ref.orderAndNumber();
    state_->elements->orderAndNumber();
    std::vector<int> tableOrder;
    for (int k = 1; k <= ref.count(); ++k) {
      const int s = state_->elements->slotInOrder(k);
      // The table's order covers its merged slots too, while the reference leaves them out, so
      // they are dropped before comparing.
      if (state_->elements->facetOf(s) >= 1) tableOrder.push_back(s);
    }
    EXPECT_EQ(tableOrder, order);
    for (int s = 1; s <= ref.count(); ++s) {
      SCOPED_TRACE("numbered slot " + std::to_string(s));
      EXPECT_EQ(state_->elements->numberOf(s), ref.number[s]);
    }
    state_->pass.firstPass = false;
    for (int f = 1; f <= 2; ++f) {
      for (const std::string& l : labels) {
        if (l.empty()) continue;
        SCOPED_TRACE("find " + std::to_string(f) + "," + l);
        int32_t expected = ref.find(f, l);
        try {
          find({std::to_string(f), "", quoted(l)});
          EXPECT_EQ(state_->elements->currentElement(f), expected);
        } catch (const run::RunStop& stop) {
          // A stopped run is right only where the reference finds no such label. A label found
          // there by mistake fails above, since its number cannot be -1.
          EXPECT_EQ(expected, -1);
          EXPECT_EQ(stop.report.message, "Label not found: " + l);
        }
      }
    }
  }
}

TEST_F(ElementTableTest, DefinitionsAfterNumberingSeeTheNewNumbers) {
  define({"1", "5", quoted("A")});
  define({"1", "", quoted("B")});
  define({"2", "", quoted("A")});
  state_->elements->orderAndNumber();  // B becomes 6, A of facet 2 becomes 1
  // The number 6 came from the numbering and not from a definition. If the lookups missed it, this
  // would make a new slot instead of adding ",z" to slot 2.
  define({"1", "6", quoted("B"), quoted("z")});
  define({"1", "", quoted("B")});
  define({"2", "1", quoted("A")});
  define({"1", "7", quoted("C")});
  expectSlots({{1, 5, "A", ""}, {1, 6, "B", ",z"}, {2, 1, "A", ""}, {1, 7, "C", ""}});
}

}  // namespace

TEST_F(ElementTableTest, EveryChangeOfWhatALookupAnswersMovesTheFacetsCount) {
  // What the first-pass check of a known element reads, for facet f: its
  // highest number, and the slot and label text each number finds.
  const fmt::ElementTable& table = *state_->elements;
  // Puts everything these lookups answer for a facet into one text, so a change shows as a plain
  // difference. Numbers 1 to 6 are the ones the definitions below use.
  auto answers = [&](int facet) {
    std::string seen = std::to_string(table.highestNumber(facet)) + ":";
    for (int32_t n = 1; n <= 6; ++n) {
      const int slot = table.slotOfNumber(facet, n);
      seen += std::to_string(slot) + "/" +
              (slot == 0 ? std::string() : fmt::readLabelText(*state_, table.recordOf(slot))) +
              ";";
    }
    return seen;
  };
  const char* const labels[] = {"", "A", "B", "C"};
  std::mt19937 random(13);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  int moved = 0;
  for (int step = 0; step < 600; ++step) {
    std::array<std::string, 4> before;
    std::array<uint64_t, 4> count{};
    for (int f = 1; f <= 3; ++f) {
      before[static_cast<size_t>(f)] = answers(f);
      count[static_cast<size_t>(f)] = table.changes(f);
    }
    state_->settings.warningLevel = pick(2);
    // Of 20 equal chances one renumbers all elements, three rewrite a stored label directly, and
    // the rest define. While there are no records yet, the relabelling steps define as well.
    const int kind = pick(20);
    try {
      if (kind == 0) {
        state_->elements->orderAndNumber();
      } else if (kind <= 3 && table.recordCount() > 0) {
        fmt::writeLabelText(*state_, 1 + pick(table.recordCount()), labels[pick(4)]);
      } else {
        const int number = pick(7);
        const char* label = labels[pick(4)];
        Values values = {std::to_string(1 + pick(3)), number == 0 ? "" : std::to_string(number)};
        if (*label != '\0') values.push_back(quoted(label));
        define(values);
      }
    } catch (const run::RunStop&) {
      // a mismatch of numbers: the table is as the fault left it
    }
    for (int f = 1; f <= 3; ++f) {
      // Checked in one direction: a changed answer must move the count, while a count that moves
      // without a changed answer is allowed. A reader that remembers an answer with its count then
      // knows when to look again.
      if (answers(f) == before[static_cast<size_t>(f)]) continue;
      ++moved;
      EXPECT_NE(table.changes(f), count[static_cast<size_t>(f)])
          << "step " << step << ", facet " << f << ": " << before[static_cast<size_t>(f)]
          << " -> " << answers(f);
    }
  }
  // Without this the test would pass even if no step had changed an answer.
  EXPECT_GT(moved, 50);  // the steps did change the answers
}

// A parallel pass applies a worker's definition without defineElement
// where the check says it would change nothing and say nothing: then it
// must not, for elements known by number and by label alone, duplicates
// of a label, further fields and either warning level.
TEST_F(ElementTableTest, DefinitionsCheckedToChangeNothingChangeNothing) {
  const fmt::ElementTable& table = *state_->elements;
  const char* const labels[] = {"", "A", "B", "C", "D"};
  std::mt19937 random(29);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  int heldByNumber = 0, heldByLabel = 0, changedByLabel = 0;
  for (int step = 0; step < 2000; ++step) {
    state_->settings.warningLevel = pick(2);
    const int facet = 1 + pick(3);
    const int32_t number = pick(3) == 0 ? 0 : 1 + pick(6);
    const std::string label = labels[pick(5)];
    const std::string further = pick(8) == 0 ? ",x" : "";
    if (number == 0 && label.empty()) continue;
    // Asked before the definition, on the same table and warning level that define then meets;
    // asked afterwards, it would judge a table that already holds the element.
    const bool nothing = fmt::elementRequestChangesNothing(table, facet, number, label, further,
                                                           state_->settings.warningLevel);
    const std::vector<Slot> before = slots();
    const std::string console = state_->console.captured;
    Values values = {std::to_string(facet), number == 0 ? "" : std::to_string(number),
                     quoted(label)};
    // Written without quotes, x fails to evaluate and is kept as written, which gives the ",x" the
    // check was asked about.
    if (!further.empty()) values.push_back("x");
    try {
      define(values);
    } catch (const run::RunStop&) {
      EXPECT_FALSE(nothing) << "step " << step;  // a mismatch of numbers
      continue;
    }
    // An answer of no promises nothing, so the definition may still turn out to change nothing and
    // is not compared.
    if (!nothing) {
      // Counts label-only requests the check would not vouch for although no slot was added, so
      // that cases other than new elements are known to occur.
      if (number == 0 && slots().size() == before.size()) ++changedByLabel;
      continue;
    }
    ++(number == 0 ? heldByLabel : heldByNumber);
    SCOPED_TRACE("step " + std::to_string(step) + ": " + sourceOf(values));
    EXPECT_EQ(state_->console.captured, console);
    const std::vector<Slot> after = slots();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].facet, before[i].facet);
      EXPECT_EQ(after[i].number, before[i].number);
      EXPECT_EQ(after[i].label, before[i].label);
      EXPECT_EQ(after[i].extra, before[i].extra);
    }
  }
  // each kind was met often, and so were labels the check leaves alone
  EXPECT_GT(heldByNumber, 100);
  EXPECT_GT(heldByLabel, 100);
  EXPECT_GT(changedByLabel, 10);
}

// The applying thread of a parallel pass enters a worker's definition
// itself, without its line, where the weighing says it faults not, warns
// not and merges nothing: then defineElement says nothing but the
// announcement of a new element, changes nothing where it says so, and
// adds one element exactly where it says so; in a table of little room,
// with duplicates of labels, further fields and either warning level.
TEST_F(ElementTableTest, WeighedDefinitionsDoWhatTheWeighingSays) {
  using Weight = fmt::ElementRequestWeight;
  const char* const labels[] = {"", "A", "B", "C", "D", "E"};
  std::mt19937 random(31);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // One counter for each weight, indexed by its value, so the values must run from 0 to 3.
  int met[4] = {0, 0, 0, 0};
  int faults = 0;
  for (int step = 0; step < 3000; ++step) {
    if (step % 600 == 0) reset(24);  // the table fills up: start again now and then
    // Fetched in every step, because reset replaces the run state and a reference from before it
    // would point to a destroyed table.
    const fmt::ElementTable& table = *state_->elements;
    state_->settings.warningLevel = pick(2);
    const int facet = 1 + pick(3);
    const int32_t number = pick(3) == 0 ? 0 : 1 + pick(9);
    const std::string label = labels[pick(6)];
    const std::string further = pick(8) == 0 ? ",x" : "";
    if (number == 0 && label.empty()) continue;
    const Weight weight = fmt::weighElementRequest(table, facet, number, label, further,
                                                   state_->settings.warningLevel);
    ++met[static_cast<int>(weight)];
    const std::vector<Slot> before = slots();
    // Flushed before and after the definition, so that the difference between the two captured
    // texts holds what this definition said and nothing held back from earlier.
    state_->console.flush();
    const std::string console = state_->console.captured;
    Values values = {std::to_string(facet), number == 0 ? "" : std::to_string(number),
                     quoted(label)};
    if (!further.empty()) values.push_back("x");
    SCOPED_TRACE("step " + std::to_string(step) + ": " + sourceOf(values));
    try {
      define(values);
    } catch (const run::RunStop&) {
      ++faults;
      // Every fault must have been foreseen, since the other weights promise that the definition
      // goes through.
      EXPECT_EQ(weight, Weight::kNeedsTheGroup);  // a full table or two numbers
      continue;
    }
    if (weight == Weight::kNeedsTheGroup) continue;
    const std::vector<Slot> after = slots();
    state_->console.flush();
    const std::string said = state_->console.captured.substr(console.size());
    if (weight == Weight::kNewSlot) {
      ASSERT_EQ(after.size(), before.size() + 1) << said;
      // The announcement must name the facet and its new count of elements, such as 2-3 for the
      // third element of facet 2.
      EXPECT_NE(said.find(std::to_string(facet) + "-" +
                          std::to_string(table.elementsOfFacet(facet))),
                std::string::npos);
      EXPECT_EQ(said.find("Warning"), std::string::npos) << said;
    } else {
      // For the other two weights the definition must be silent and add no slot.
      EXPECT_EQ(said, "");
      ASSERT_EQ(after.size(), before.size());
    }
    // the slots there were keep their facets (nothing is merged)
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].facet, before[i].facet);
    // The weight left out here may still fill in a number, a label or further fields of a slot
    // that exists, so the contents are compared for kChangesNothing alone.
    if (weight != Weight::kChangesNothing) continue;
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].number, before[i].number);
      EXPECT_EQ(after[i].label, before[i].label);
      EXPECT_EQ(after[i].extra, before[i].extra);
    }
  }
  // every weight was met often, faults among those left to the handler
  for (int kind = 0; kind < 4; ++kind) EXPECT_GT(met[kind], 50) << "weight " << kind;
  EXPECT_GT(faults, 10);
}

TEST_F(ElementTableTest, EveryFacetHasElementLooksAtTheFirstFacetsOnly) {
  fmt::ElementTable& table = *state_->elements;
  for (int facets = 0; facets <= 7; ++facets) {
    for (int missing = 1; missing <= 8; ++missing) {  // the one facet without element
      // The facets that have an element get 1 or 0 in turn, which shows that element 0 counts as
      // one and that -1 is what marks a missing element.
      for (int f = 1; f <= 8; ++f) table.setCurrentElement(f, f == missing ? -1 : f % 2);
      // With 3 facets, a gap at facet 4 does not matter, while one at facet 3 does. With 0 facets
      // there is nothing to miss, so the answer is true for each gap.
      EXPECT_EQ(table.everyFacetHasElement(facets), missing > facets)
          << facets << " facets, facet " << missing << " without element";
    }
  }
}
