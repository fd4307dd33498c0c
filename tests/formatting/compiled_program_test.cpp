// The compiled format program against the text algorithm: each program of
// the table runs over its records in both passes, once with fast evaluation
// (compiled lines) and once with the text algorithm alone, and everything the
// run can show must be the same: console, Vstack, elements, labels, ratings,
// and the fault report where the run ends in one.
#include "formatting/compiled_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system.h"
#include "run/fault.h"
#include "formatting/element_table.h"
#include "formatting/format_walker.h"
#include "tests/keywords/keyword_test_support.h"

namespace {

// One row of the table: a program, the records it meets in turn, and how many of its lines should
// compile. The records share one run, so a later one sees the elements and variables that earlier
// ones left. A count of 0 or more is compared exactly. The -1 here only switches that check off,
// while a -1 handed back by runBothPasses means that no compiled program existed.
struct ProgramCase {
  const char* what;
  std::vector<const char*> lines;    ///< the format program
  std::vector<const char*> records;  ///< data lines, one line group each
  int compiled;                      ///< lines with a compiled form (-1: not checked)
};

// Flattens the state into one string, so that two runs are compared with a single string
// comparison and a mismatch prints readably. Whatever is not written here can differ between the
// two ways unnoticed, so state that format lines newly change has to be added.
std::string observe(const run::RunState& state) {
  std::string seen = "console[" + state.console.captured + "] vars[";
  // Entries are taken in store order, not sorted, so a run that creates the same variables with
  // the same values in another order counts as different.
  for (const auto& [name, value] : state.vstack.entries) seen += name + "=" + value + ";";
  seen += "] current[";
  // Facets 1 to 3 are fixed here because the runs that use this function feed "$FACETS = 3" first.
  // A program with another number of facets needs this bound changed, along with the loops that
  // set the current elements to -1.
  for (int f = 1; f <= 3; ++f) seen += std::to_string(state.elements->currentElement(f)) + ",";
  seen += "] elements " + std::to_string(state.elements->count()) + " labels[";
  // Store records are numbered from 1, so the last one, recordCount(), is included.
  for (int r = 1; r <= state.elements->recordCount(); ++r) {
    seen += fmt::readLabelText(state, r) + "|" + fmt::readLabelExtra(state, r) + ";";
  }
  seen += "] pending[" + state.ratings.pending.text + "] ratings " +
          std::to_string(state.ratings.ratingCount) + " lines " +
          std::to_string(state.ratings.dataLineCount) + " depth " +
          std::to_string(state.stack.depth) + " last[" + state.reading.keywordLineText() + "]";
  return seen;
}

/// Both passes over the records; what the run showed, and how many lines
/// were compiled (-1 when none was made).
std::string runBothPasses(const ProgramCase& c, bool fast, int& compiled) {
  // Each call builds its own state, so nothing that one way has kept (elements, labels, cached
  // values) can reach the run it is compared with.
  auto state = keywords_test::newState();
  // Set before the first line is fed, so the whole run, from reading the program to the last
  // record, goes one way.
  state->evalCache->fastEvaluation = fast;
  std::string seen;
  try {
    keywords_test::feedLine(*state, "$FACETS = 3");
    keywords_test::feedLine(*state, "$SE = \" \"");
    for (const char* line : c.lines) keywords_test::feedLine(*state, line);
    // Made once, after the program is read and outside the pass loop. The second pass therefore
    // works on the element table that the first pass filled, and its labels meet elements that are
    // already known.
    fmt::createElementArrays(*state);
    for (int pass = 1; pass <= 2; ++pass) {
      state->pass.firstPass = pass == 1;
      // Variables and the two counters start afresh in each pass; the element table and the
      // ratings are not reset here.
      state->vstack.clear();
      state->pass.linesRead = 0;
      state->pass.groupsRead = 0;
      // Only the first pass is started with -1 for each facet. Nothing in this loop resets them
      // for the second, which is why the cases about ratings before a facet has its element are
      // worth running through both passes.
      if (pass == 1) {
        for (int f = 1; f <= 3; ++f) state->elements->setCurrentElement(f, -1);
      }
      for (const char* record : c.records) {
        // Unlike linesRead and groupsRead, this is not set back between passes, so a serial does
        // not come round again for another record within one run.
        ++state->pass.recordSerial;  // as every writer of the record does
        state->pass.lastDataLine = record;
        ++state->pass.linesRead;
        ++state->pass.groupsRead;
        // Emptied for each record, so that an observation holds only the console output of its own
        // record; the other parts of the observation show the state as it stands by then.
        state->console.captured.clear();
        fmt::runFormatProgram(*state);
        // Taken after each record rather than once at the end, so a difference that a later record
        // would even out still shows, and its place in the text tells which record caused it.
        seen += observe(*state) + "\n";
      }
      state->settings.warningLevel = 0;  // as the first pass leaves it
    }
  } catch (const run::RunStop& stop) {
    // A fault ends both passes, and the records after it are not run. The observations made so far
    // stay in the text, followed by the report and the state at the stop, so the two ways must
    // fail at the same record, with the same report, leaving the same variables and console
    // output.
    seen += "stop " + std::to_string(stop.kind) + ": " + run::faultReportText(stop.report) +
            "\n" + observe(*state);
  }
  // Read after the run, and also after a stop, since the catch above falls through to here.
  compiled = state->program.compiled ? fmt::compiledLineCount(*state->program.compiled) : -1;
  return seen;
}

const char* const kWorkloadProgram[] = {
    "$LABEL = 1, $C(1)", "$LABEL = 2, $C(2)", "I = 1",   "$DO = 4",
    "$LABEL = 3, I, \"Item \" + $Q(I)",       "X = $C(2 + I)",
    "$IF = X <> \".\"",  "$RATING = X",       "$ENDIF",  "I = I + 1",
    "$AGAIN"};

TEST(CompiledProgram, GivesWhatTheTextAlgorithmGives) {
  const std::vector<const char*> workload(std::begin(kWorkloadProgram),
                                          std::end(kWorkloadProgram));
  const ProgramCase cases[] = {
      {"the benchmark's program",
       workload,
       {"27 5253 4 4 . 4", "27 5253 4 4 . 4", "81 8211 5 . 4 6", "134 8720 1 1 0 0",
        "27 8720 . . . 3", "81 8211 5 7 4 6", "5 5 5", "27 5253 4 4 . 4"},
       10},
      {"the benchmark's program on odd records",
       workload,
       {"  7   12  3  \"4\" x", "7 12 ,3 4 5", "1 2 3,4 5 6", "7 12 \"a,b\" 1 2 3", "0 0 1 2 3 4",
        "7 -12 1 2 3 4", "7 12 1.5 2 3 4"},
       10},
      {"whole numbers at the limit of the kept form",
       {"I = 9999997", "$DO = 3", "I = I + 1", "$P = I", "J = I * 2", "$P = J - 1", "$AGAIN"},
       {"x", "y"},
       -1},
      {"negative numbers and differences",
       {"I = 0 - 5", "$P = I", "J = I + 7", "$P = J * J", "K = 3 - 10", "$P = K - 1",
        "$P = $C(8 + I)"},
       {"a b c d", "1 2 3"},
       -1},
      {"leading zeros and points",
       {"P = 007", "$P = P + 1", "$LABEL = 1, P", "Q = 1.50", "$P = Q + 1", "$DO = 2.5",
        "$P = \"r\"", "$AGAIN", "$IF = 0.5", "$P = \"half\"", "$ENDIF", "$P = $I(2.5)",
        "$P = $I(\"3\") + $N(\" 4 \")"},
       {"x"},
       -1},
      {"conditions with an else",
       {"$IF = $C(1) = \"a\"", "$P = 1", "$ELSE", "$P = 2", "$ENDIF", "$IF = $N($C(2)) < 5",
        "$P = \"small\"", "$ENDIF", "$IF = $C(2) >= \" 3 \"", "$P = \"text\"", "$ENDIF"},
       {"a 3", "b 7", " a  4", "A 2"},
       -1},
      {"labels found by number with other labels warn every time",
       {"$LABEL = 2, 5, \"A\"", "$LABEL = 2, 5, $C(1)", "$LABEL = 1, $C(2), $C(1)",
        "$LABEL = 3, 1", "$RATING = 1"},
       {"A 1", "B 1", "B 2", "A 1", "C 1"},
       -1},
      {"labels without numbers go to the element table",
       {"$LABEL = 2, , $C(1)", "$LABEL = 1, 0, \"z\"", "$LABEL = 3, 2", "$RATING = $C(2)"},
       {"A 1", "B 2", "A 3"},
       -1},
      {"quotes, capitals and counters",
       {"X = $A($C(1))", "$P = $Q(X) + $Q(3)", "$P = $U($Q(12))", "$P = $L + 1",
        "Y = $G", "$P = Y * 10", "$P = $T(2)"},
       {"ab\tcd", "x y\tz"},
       -1},
      {"groups inside groups",
       {"I = 2", "X = ((1 + 2) * (I + 3))", "$P = X", "$P = $C((I))", "$P = ($C(1) + \"!\")"},
       {"p q r"},
       -1},
      {"a variable the program has not set", {"$P = 1", "$P = Y + 1"}, {"x"}, -1},
      {"a facet out of range", {"$LABEL = 4, 1"}, {"x"}, -1},
      {"facets evaluated, from a variable and from the record",
       {"F = $N($C(1))", "$LABEL = F, $C(2), \"E\" + $Q($C(2))", "$LABEL = 4 - F, $C(3)",
        "$LABEL = $N($C(1)) + 1, 9", "$RATING = $C(4)"},
       {"1 5 2 3", "2 5 2 4", "1 5 2 3", "2 6 1 5", "1 7 3 2", "2 7 3 1"},
       5},
      {"an element number below zero", {"$LABEL = 1, $C(1)"}, {"3", "-3"}, -1},
      {"a rating with a comma",
       {"$LABEL = 1, 1", "$LABEL = 2, 1", "$LABEL = 3, 1", "$RATING = $C(1)"},
       {"\"a,b\" 1"},
       -1},
      {"a field number out of range", {"$P = $C(40000)"}, {"x"}, -1},
      {"a rating before every facet has an element",
       {"$LABEL = 1, 1", "$IF = $C(1) = \"a\"", "$LABEL = 2, 1", "$ENDIF", "$RATING = 1",
        "$LABEL = 3, 1", "$RATING = 2"},
       {"a", "b"},
       -1},
      {"a rating while a facet still has no element",
       {"$LABEL = 1, 1", "$IF = $C(1) = \"a\"", "$LABEL = 2, 1", "$ENDIF", "$LABEL = 3, 1",
        "$RATING = 1"},
       {"b", "a"},
       -1},
      {"counts of loops inside loops",
       {"I = 0", "$DO = 2", "$P = \"o\"", "$DO = 0", "$P = \"never\"", "$AGAIN", "$DO = 1",
        "$P = \"one\"", "$AGAIN", "$DO = 2.5", "$P = \"x\"", "$DO = 2", "I = I + 1", "$AGAIN",
        "$AGAIN", "$AGAIN", "$P = I"},
       {"a", "b"},
       -1},
      {"a count of 1 and a count read from the record",
       {"I = 0", "$DO = 1", "I = I + 1", "$AGAIN", "$DO = $C(1)", "I = I + 1", "$DO = 1",
        "I = I + 10", "$AGAIN", "$AGAIN", "$P = I"},
       {"3", "0", "-1", "2.5", "1"},
       -1},
      {"a condition as the count",
       {"I = 0", "$DO = (I < 3)", "I = I + 1", "$AGAIN", "$P = I"}, {"x"}, -1},
      {"chains of $ELSEIF, each branch taken in turn",
       {"$IF = $C(1) = \"a\"", "$P = \"A\"", "$ELSEIF = $C(1) = \"b\"", "$P = \"B\"",
        "$ELSEIF = $C(1) = \"c\"", "$P = \"C\"", "$ELSE", "$P = \"other\"", "$ENDIF",
        "$IF = $N($C(2)) > 1", "N = 1", "$ELSEIF = $N($C(2)) > 0", "N = 0", "$ENDIF", "$P = N"},
       {"a 2", "b 1", "c 0", "d 5", "b 0"},
       -1},
      {"$IF with an else inside a $DO",
       {"I = 0", "$DO = 4", "I = I + 1", "$IF = I = 2", "$P = \"two\"", "$ELSEIF = I > 2",
        "$IF = I = 4", "$P = \"four\"", "$ELSE", "$P = \"three\"", "$ENDIF", "$ELSE",
        "$P = \"one\"", "$ENDIF", "$AGAIN", "$P = I"},
       {"x", "y"},
       -1},
      {"a fault inside a loop names its line and shows the variables",
       {"I = 0", "$DO = 5", "I = I + 1", "$IF = I = 3", "$LABEL = 4, I", "$ENDIF", "$AGAIN"},
       {"x"},
       -1},
      {"a fault at the end of a loop: a count beyond the 16-bit range",
       {"I = 0", "$DO = 40000", "I = I + 1", "$AGAIN"}, {"x"}, -1},
      {"labels of one variable kept, labels of the record and of two variables not",
       {"I = 0", "$DO = 3", "I = I + 1", "$LABEL = 3, I, \"Item \" + $Q(I)",
        "$LABEL = 1, I, $C(1) + $Q(I)", "J = I + I", "$LABEL = 2, I, $Q(I) + $Q(J)", "$AGAIN"},
       {"p", "q", "p"},
       -1},
      {"a kept label that another line contradicts warns as before",
       {"I = 1", "$DO = 2", "$LABEL = 3, I, \"Item \" + $Q(I)", "$LABEL = 3, I, \"Other\" + $Q(I)",
        "$LABEL = 2, I, \" \" + $Q(I) + \" \"", "$LABEL = 1, I, $Q(I)", "$RATING = I",
        "I = I + 1", "$AGAIN"},
       {"x", "y", "z"},
       -1},
      {"more labels of one line than are kept",
       {"I = 0", "$DO = 150", "I = I + 1", "$LABEL = 3, I - 75 * (I > 75), \"Item \" + $Q(I)",
        "$AGAIN"},
       {"x", "y"},
       -1},
      {"a label of a variable that is not set",
       {"$LABEL = 3, 1, \"A\" + $Q(K)", "K = 1", "$LABEL = 3, 1, \"A\" + $Q(K)"},
       {"x", "y"},
       -1},
      {"values of one variable kept by its text: numbers, leading zeros, points, signs",
       {"$DO = 2", "X = $N($C(1))", "V = $C(2)", "Y = $N(X) + 1", "$P = Y",
        "Z = $Q(X) + \"!\"", "$P = Z",
        "$IF = X <> 7", "$P = $I(X)", "$ENDIF", "$IF = X + 1 > 7", "$P = \"big\"", "$ENDIF",
        "W = $N(X) * 3", "$P = W", "$LABEL = 1, 2, $Q(X)", "$LABEL = 2, X, \"e\"",
        "U = $N(V) - 1", "$P = U", "$AGAIN"},
       {"7 007", "007 007", "7 7", "-7 -7", "007 007", "7 7.5", "7.5 7.5", "-7 1e1", "1e1 -7",
        "7.5 7"},
       -1},
      {"values of one variable kept by its text: fields",
       {"X = $C(1)", "Z = $Q(X) + \"!\"", "$P = Z", "$IF = X <> \".\"", "$P = $Q(X)",
        "$ENDIF", "$P = X + \"?\"", "$LABEL = 1, 2, X"},
       {".", "a", ".", "\"7\"", "a", "a b", ". ."},
       -1},
      {"more values of one variable than are kept, and values that never repeat",
       {"I = 0", "$DO = 1200", "I = I + 1", "J = I - 600 * (I > 600)", "K = J * 2",
        "$IF = K = 1000", "$P = K", "$ENDIF", "$AGAIN", "$P = I + K"},
       {"x", "y"},
       -1},
      {"kept values of texts of every length, alike but for one character",
       {"$DO = 2", "X = $C(1)", "Y = $Q(X) + \"|\"", "$P = Y", "$IF = X = \"abXd\"",
        "$P = \"x\"", "$ENDIF", "N = $N($C(2))", "M = N + 1", "$P = M", "$AGAIN"},
       {"a 1", "ab 12", "abXd 123", "abYd 1234", "abXd 12", "abcdefXh 1", "abcdefYh 21",
        "abcdXfghijklmn 12", "abcdYfghijklmn 1", "abcdefghijklmnopqX 3", "abcdefghijklmnopqY 3",
        "abYd 1", "abXd 1", "ab 21", "a 12", "abcdYfghijklmn 0", "abcX 1", "abcY 2", "abcX 3", "abcXef 1",
        "abcYef 2", "abcXef 3"},
       -1},
      {"kept values found by the number beside the variable: numbers 32 apart, signs, texts",
       {"I = 0", "$DO = 70", "I = I + 1", "J = I - 33 * (I > 35)", "$P = $Q(J) + \"|\" + $Q(J * 3)",
        "K = 0 - J", "$P = $Q(K) + \"!\"", "L = $Q(J) + \"0\"", "$P = $Q(L) + \"?\"",
        "$P = $Q(L + 1) + \"=\"", "$AGAIN"},
       {"x"},
       -1},
      {"long texts are looked up and kept as they are made",
       {"A = \"abcdefghijklmnopqrstuvwxyz0123456789\"", "B = A + A", "$P = B", "C = B + B",
        "D = C + C", "$P = D", "A = \"short\"", "B = A + A", "$P = B", "D = C + A", "$P = D"},
       {"x", "y"},
       -1},
      {"an assignment to a name used as text too",
       {"X = 1", "X = X + X", "$P = X", "X = $Q(X)", "$P = X + \"?\"", "X = $U(X)"},
       {"a", "b"},
       -1},
  };
  for (const ProgramCase& c : cases) {
    int compiledFast = 0, compiledText = 0;
    const std::string fast = runBothPasses(c, true, compiledFast);
    const std::string text = runBothPasses(c, false, compiledText);
    // The table holds no expected output: the run without fast evaluation is the standard.
    EXPECT_EQ(fast, text) << c.what;
    // Guards the comparison itself. If the text run had compiled lines too, compiled lines would
    // be compared with compiled lines and equal results would mean little.
    EXPECT_EQ(compiledText, -1) << c.what << ": compiled with fast evaluation off";
    // Equal output cannot show that a line was compiled, since the walker gives the same result
    // for it. The count catches a line that quietly loses its compiled form.
    if (c.compiled >= 0) {
      EXPECT_EQ(compiledFast, c.compiled) << c.what;
    }
    // With SHOW_RUNS set in the environment, to whatever value, the observations are printed,
    // which helps when writing a new row.
    if (std::getenv("SHOW_RUNS") != nullptr) std::printf("== %s\n%s\n", c.what, fast.c_str());
  }
}

// Values cross between the two forms here: the compiled X = $S1W3 stores the text abc, and the
// walker's $P reads it on each round of a compiled $DO. A(N) with N = 1 names A1, so Y becomes 5 +
// 1 = 6.
TEST(CompiledProgram, WhatHasNoTypedFormStaysWithTheWalker) {
  // $P lines are the walker's, and so is every evaluation of a name made
  // of a group's value; $S columns have a typed form.
  const ProgramCase c = {"mixed",
                         {"$LABEL = 1, 1", "X = $S1W3", "A1 = 5", "N = 1", "Y = A(N) + 1",
                          "$DO = 2", "$P = X", "$AGAIN"},
                         {"abcdef"},
                         -1};
  int compiled = 0;
  const std::string fast = runBothPasses(c, true, compiled);
  int none = 0;
  // Only the text of this second run matters; its line count goes to a variable that is not looked
  // at.
  EXPECT_EQ(fast, runBothPasses(c, false, none));
  // $LABEL, X = $S1W3, A1 = 5, N = 1, $DO = 2, $AGAIN, and Y = A(N) + 1,
  // whose name is read from the text its group makes
  EXPECT_EQ(compiled, 7) << fast;
}

// The expected output is written out in full and both ways are held to it, so this test does not
// rest on comparing one with the other.
TEST(CompiledProgram, PlacesOfVariablesHoldOnlyUntilTheStoreIsEmptied) {
  // After the store is emptied the same names come back at other places:
  // the compiled lines must not write or read where the old ones were.
  for (const bool fast : {true, false}) {
    // One state serves all four rounds, so the program, and whatever its lines remember about
    // places, outlives each clearing of the store.
    auto state = keywords_test::newState();
    state->evalCache->fastEvaluation = fast;
    for (const char* line : {"$DO = 2", "X = $L + 1", "Y = X * 2", "$P = Y", "Z = Y - 1",
                             "$P = $Q(Z)", "$AGAIN"}) {
      keywords_test::feedLine(*state, line);
    }
    std::string seen;
    // The name set first takes place 0 and shifts the others. With "" the order is X, Y, Z; with
    // "Y" it is Y, X, Z; with "Z" it is Z, X, Y. The program then assigns that name before reading
    // it, so "kept" must not appear in the output.
    for (const char* first : {"", "Y", "Z", "X"}) {
      state->vstack.clear();
      if (*first != '\0') expr::assignVariable(state->vstack, first, "\"kept\"");
      // $L follows this counter, so the numbers differ in each round and a value left from an
      // earlier one would show. The first round gives X = 1 + 1 = 2, Y = 4, Z = 3; the second
      // gives X = 3, Y = 6, Z = 5.
      ++state->pass.linesRead;
      state->console.captured.clear();
      fmt::runFormatProgram(*state);
      seen += state->console.captured + "|";
      for (const auto& [name, value] : state->vstack.entries) seen += name + "=" + value + ";";
      seen += "\n";
    }
    // Each pair of printed values appears twice because of $DO = 2, and the variables follow in
    // store order, so a value written to the wrong place changes this text.
    EXPECT_EQ(seen,
              "\n4\n\n3\n\n4\n\n3\n|X=2;Y=4;Z=3;\n"
              "\n6\n\n5\n\n6\n\n5\n|Y=6;X=3;Z=5;\n"
              "\n8\n\n7\n\n8\n\n7\n|Z=7;X=4;Y=8;\n"
              "\n10\n\n9\n\n10\n\n9\n|X=5;Y=10;Z=9;\n")
        << (fast ? "fast" : "text");
  }
}

TEST(CompiledProgram, ElementsFoundKnownAreCheckedAgainWhenTheTableOrTheWarningsChange) {
  // First pass only. Before some records the warning level changes, or a
  // label text is written by another writer of the table; the compiled
  // check must then warn where the handler warns.
  struct Step {
    const char* record;
    int warningLevel;
    int relabel;       ///< the store record written before the data record (0: none)
    const char* text;  ///< what it is given
  };
  // The order of the steps matters, because each relies on what the earlier ones left in the
  // table. The same record comes back at levels 2, 0 and 2 again, so an element accepted while the
  // level was 0 must still be checked when it rises.
  const Step steps[] = {
      {"1 1 a", 2, 0, ""},      {"1 1 a", 2, 0, ""},       {"2 1 a", 2, 0, ""},
      {"1 1 a", 2, 1, "Other"}, {"1 1 a", 0, 0, ""},       {"1 1 a", 2, 0, ""},
      {"1 2 b", 1, 0, ""},      {"1 2 b", 0, 1, "Item 1"}, {"1 1 a", 2, 0, ""},
      {"2 2 c", 2, 2, "c"},     {"2 2 c", 2, 0, ""},       {"3 2 b", 0, 3, "x"},
      {"2 1 b", 1, 0, ""},      {"2 1 b", 1, 0, ""},       {"1 1 a", 1, 0, ""},
  };
  // Index 0 holds the fast run and index 1 the text run.
  std::string seen[2];
  for (const bool fast : {true, false}) {
    auto state = keywords_test::newState();
    state->evalCache->fastEvaluation = fast;
    std::string& out = seen[fast ? 0 : 1];
    try {
      // Two lines label facet 2, once from the record and once from I, so that they can contradict
      // each other. For "1 1 a", element 1 of facet 2 is given "a" and then "Item 1"; for "2 2 c",
      // element 2 is given "c" and then "Item 2".
      for (const char* line : {"$FACETS = 3", "$SE = \" \"", "I = $N($C(1))",
                               "$LABEL = 3, I, \"Item \" + $Q(I)", "$LABEL = 2, $C(2), $C(3)",
                               "$LABEL = 1, 1, \"r\"", "$LABEL = 2, I, \"Item \" + $Q(I)"}) {
        keywords_test::feedLine(*state, line);
      }
      fmt::createElementArrays(*state);
      state->pass.firstPass = true;
      for (int f = 1; f <= 3; ++f) state->elements->setCurrentElement(f, -1);
      for (const Step& step : steps) {
        state->settings.warningLevel = step.warningLevel;
        // Writes straight to the table between two records, past the program's own $LABEL lines,
        // so a compiled line gets no notice of it from the program.
        if (step.relabel > 0) fmt::writeLabelText(*state, step.relabel, step.text);
        state->pass.lastDataLine = step.record;
        ++state->pass.linesRead;
        ++state->pass.groupsRead;
        state->console.captured.clear();
        fmt::runFormatProgram(*state);
        out += observe(*state) + "\n";
      }
    } catch (const run::RunStop& stop) {
      out += "stop " + std::to_string(stop.kind) + ": " + run::faultReportText(stop.report) +
             "\n" + observe(*state);
    }
  }
  EXPECT_EQ(seen[0], seen[1]);
  // Two runs that never warned would also be equal. This makes sure that the steps do reach the
  // warning; looking in the text run is enough, as the line above compares the two.
  EXPECT_NE(seen[1].find("Ignoring differing element LABEL"), std::string::npos) << seen[1];
  if (std::getenv("SHOW_RUNS") != nullptr) std::printf("%s\n", seen[0].c_str());
}

TEST(CompiledProgram, CtrlCStopsALoopAsTheWalkerDoes) {
  const ProgramCase c = {"a loop", {"I = 1", "$DO = 3", "I = I + 1", "$AGAIN"}, {"x"}, -1};
  for (const bool fast : {true, false}) {
    platform::setBreakRequested(true);
    int compiled = 0;
    const std::string seen = runBothPasses(c, fast, compiled);
    // The request is not tied to the run's state, so it has to be withdrawn or later tests could
    // stop as well. runBothPasses catches the stop, which is why this line is reached.
    platform::setBreakRequested(false);
    EXPECT_NE(seen.find("stop 1: "), std::string::npos) << seen;
    EXPECT_NE(seen.find("vars[I=1;] "), std::string::npos) << seen;
    EXPECT_NE(seen.find("last[$DO=3]"), std::string::npos) << seen;
  }
}

}  // namespace
