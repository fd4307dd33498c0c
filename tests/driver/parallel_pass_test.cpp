// The passes on many threads give the bytes of a run on one thread: the
// console, the exit status and both output files, for programs whose
// groups are independent, programs where some groups take something from
// an earlier one, faults early and late, and chunks of one, two and seven
// line groups. Also which programs are judged to have independent groups.
#include "driver/parallel_pass.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "formatting/group_independence.h"
#include "tests/driver/run_test_support.h"
#include "tests/keywords/keyword_test_support.h"

namespace {

using testing_support::afterHeading;
using testing_support::InTempFolderTest;

struct RunResult {
  std::string console;
  int status = -1;
  std::string ratings, labels;
  int64_t groupsFromWorkers = 0;
  int threadsUsed = 1;  ///< the most threads a pass took
};

/// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    ::setenv(name, value.c_str(), 1);
  }
  // The variable is removed, whatever it held before the object was made, so a setting does not
  // reach the next run.
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
};

/// `here`: every so many chunks run by the applying thread; "0": none, and
/// the others left to the workers however late they start them, so that
/// which groups come from workers does not depend on their timing.
RunResult runWith(const std::string& threads, const std::string& chunk,
                  const std::string& here = "0") {
  ScopedEnv t("KORVANT_THREADS", threads);
  ScopedEnv c("KORVANT_TEST_CHUNK_LINES", chunk);
  ScopedEnv h("KORVANT_TEST_CHUNKS_HERE", here);
  auto state = std::make_unique<run::RunState>();
  state->console.capture = true;
  RunResult out;
  out.status = driver::runKorvant(*state, "k.key");
  out.console = state->console.captured;
  out.ratings = afterHeading("r.txt");
  out.labels = afterHeading("s.txt");
  out.groupsFromWorkers = state->pass.groupsFromWorkers;
  out.threadsUsed = state->pass.threadsUsed;
  std::remove("r.txt");
  std::remove("s.txt");
  return out;
}

/// The run gave what the run on one thread gave: status, console, files.
void expectBytesOfOneThread(const RunResult& many, const RunResult& one) {
  EXPECT_EQ(many.status, one.status);
  EXPECT_EQ(many.console, one.console);
  EXPECT_EQ(many.ratings, one.ratings);
  EXPECT_EQ(many.labels, one.labels);
}

struct Case {
  const char* what;
  std::string keywords;  ///< the Keyword file after its $INPUT/$OUTPUT/$SPOUTPUT lines
  std::string data;
  bool threadsUsed;  ///< some groups of the last pass come from workers
};

/// Rater, examinee and four ratings ("." not rated) on each line, with
/// examinees seen again and again, so most groups define nothing new.
std::string raterData(int lines) {
  std::string data;
  for (int i = 0; i < lines; ++i) {
    data += std::to_string(1 + i % 3) + " " + std::to_string(1 + (i * 7) % 11);
    for (int k = 0; k < 4; ++k) {
      const int r = (i * 5 + k * 3) % 7;
      data += r == 6 ? " ." : " " + std::to_string(r);
    }
    data += i % 9 == 4 ? "\n\n" : "\n";  // now and then a blank line
  }
  return data;
}

/// The data with its line ends made CR+LF, CR and LF in turn, and, with
/// `spaces`, a line of spaces after every seventh line.
std::string mixedLineEnds(const std::string& data, bool spaces) {
  const char* const ends[] = {"\r\n", "\r", "\n"};
  std::string out;
  int line = 0;
  for (char c : data) {
    if (c != '\n') {
      out += c;
      continue;
    }
    out += ends[line % 3];
    if (spaces && ++line % 7 == 0) out += std::string(1 + line % 3, ' ') + ends[line % 3];
    if (!spaces) ++line;
  }
  return out;
}

const char kRaterProgram[] =
    "$FACETS = 3\n"
    "$SE = \" \"\n"
    "$LABEL = 1, $C(1)\n"
    "$LABEL = 2, $C(2), \"Examinee \" + $Q($C(2))\n"
    "I = 1\n"
    "$DO = 4\n"
    "  $LABEL = 3, I, \"Item \" + $Q(I)\n"
    "  X = $C(2 + I)\n"
    "  $IF = X <> \".\"\n"
    "    $RATING = X\n"
    "  $ENDIF\n"
    "  I = I + 1\n"
    "$AGAIN\n";

/// Three records a group: rater, examinee and the first rating on the
/// first, the second and third ratings of the examinee on the next two.
const char kNextProgram[] =
    "$FACETS = 3\n"
    "$SE = \" \"\n"
    "$LABEL = 1, $C(1)\n"
    "$LABEL = 2, $C(2)\n"
    "$LABEL = 3, 1\n"
    "$RATING = $C(3)\n"
    "$N\n"
    "$LABEL = 3, 2\n"
    "$RATING = $C(4)\n"
    "$N\n"
    "$LABEL = 3, 3\n"
    "$RATING = $C(5)\n";

/// Raters known by number and by a "Last, First" label, examinees by ids
/// such as 20-3 that are worked out as expressions, and a rating.
std::string namedRaterData(int lines) {
  std::string data;
  for (int i = 0; i < lines; ++i) {
    const int rater = 1 + i % 3;
    data += "\"Rater" + std::to_string(rater) + ",  " + std::string(1, 'A' + rater) + ".\"," +
            std::to_string(rater) + ",20-" + std::to_string(1 + (i * 7) % 11) + "," +
            std::to_string((i * 5) % 7) + "\n";
  }
  return data;
}

/// Rater, examinee and rating, the examinee new on most lines (number
/// `first` on), now and then one seen before.
std::string newExamineeData(int lines, int first = 1) {
  std::string data;
  for (int i = 0; i < lines; ++i) {
    const int examinee = i % 5 == 3 ? first + i / 2 : first + i;
    data += std::to_string(1 + i % 3) + " " + std::to_string(examinee) + " " +
            std::to_string(i % 6) + "\n";
  }
  return data;
}

/// Examinees by number and by a label in field 4 where there is one:
/// examinee Ann by label alone (number 0) while an element of number 23
/// has no label yet, element 23 then labelled Ann, so that Ann names two
/// slots, followed by `then`.
std::string twoSlotsOfOneLabel(const std::string& then) {
  return newExamineeData(17) + "2 0 5 Ann\n3 23 4\n" + newExamineeData(6, 30) +
         "1 23 3 Ann\n" + newExamineeData(4, 40) + then + newExamineeData(9, 50);
}

/// Rater, examinee, a word of 300 letters that tells the rater's label
/// apart, and a rating.
std::string longLabelData(int lines) {
  std::string data;
  for (int i = 0; i < lines; ++i) {
    const int rater = 1 + i % 4;
    data += std::to_string(rater) + " " + std::to_string(1 + (i * 7) % 11) + " " +
            std::string(300, static_cast<char>('a' + rater)) + " " + std::to_string(i % 5) + "\n";
  }
  return data;
}

const char kLongLabelProgram[] =
    "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1), \"R\" + $Q($C(3))\n$LABEL = 2, $C(2)\n"
    "$RATING = $C(4)\n";

/// Rater data with records of megabytes whose third field is a label of
/// kLongLabelProgram: the first record, two in a row, one with blank
/// lines after it, and the last (without a line end).
std::string longRecordsData() {
  return "2 3 " + std::string(3 << 20, 'w') + " 4\n" + raterData(20) + "1 5 " +
         std::string(2 << 20, 'v') + " 3\n3 6 " + std::string(2 << 20, 'u') + " 2\n\n  \n" +
         raterData(10) + "2 8 " + std::string(2 << 20, 't') + " 1";
}

class ParallelPass : public InTempFolderTest {};

// Each long label is written to the label file whole, on its own line,
// and the second pass finds its element by it.
TEST_F(ParallelPass, LongLabelsWrittenWhole) {
  testing_support::writeFile("k.key", "$INPUT = d.txt\n$OUTPUT = r.txt\n$SPOUTPUT = s.txt\n" +
                                          std::string(kLongLabelProgram) +
                                          "$LABEL = 1, , \"R\" + $Q($C(3))\n$RATING = $C(4)\n");
  testing_support::writeFile("d.txt", longRecordsData());
  const RunResult one = runWith("1", "1");
  ASSERT_EQ(one.status, 0) << one.console.substr(0, 2000);
  for (const auto& [letter, size] :
       {std::pair{'w', 3 << 20}, {'v', 2 << 20}, {'u', 2 << 20}, {'t', 2 << 20}}) {
    SCOPED_TRACE(letter);
    const std::string line = "=R" + std::string(static_cast<size_t>(size), letter) + "\r\n";
    const size_t at = one.labels.find(line);
    ASSERT_NE(at, std::string::npos);
    const size_t start = one.labels.rfind('\n', at) + 1;
    EXPECT_GT(at, start);
    EXPECT_EQ(one.labels.find_first_not_of("0123456789", start), at);  // "n=R..."
    EXPECT_EQ(one.labels.find(line, at + 1), std::string::npos);
  }
}

/// Examinees by number and the label of field 4, and variables that only
/// some groups assign, which a fault lists.
const char kLabelsInFourthField[] =
    "$FACETS = 2\n$SE = \" \"\n$IF = $C(1) = \"2\"\n  B = \"b\" + $C(2)\n$ENDIF\n"
    "$IF = $C(2) = \"31\"\n  C = \"c\" + $C(3)\n$ENDIF\nA = $C(2)\n$LABEL = 1, $C(1)\n"
    "$LABEL = 2, $C(2), $C(4)\n$RATING = $C(3)\n";

/// Programs and data of every kind the parallel pass meets.
std::vector<Case> passCases() {
  std::string lateFault = raterData(60);
  lateFault.insert(lateFault.find("\n", 400) + 1, "3 x 1 2 3 4\n");  // examinee x: no number
  std::string twoFaults = lateFault;
  twoFaults.insert(twoFaults.find("\n", 100) + 1, "2 y 1 2 3 4\n");
  std::string decimalComma = raterData(50);
  decimalComma.insert(decimalComma.find("\n", 300) + 1, "1 2 3;5 4 4 4\n");
  // records of more than a megabyte, which the applying thread runs itself
  std::string longUnused = raterData(40);
  longUnused.insert(longUnused.find("\n", 200) + 1,
                    "1 7 3 4 5 6 " + std::string(3 << 20, 'z') + "\n");
  std::string longLabel = raterData(40);
  longLabel.insert(longLabel.find("\n", 300) + 1, "2 3 " + std::string(3 << 20, 'w') + " 4\n");
  // long records first and last, two in a row, one followed by blank lines
  const std::string longEnds = longRecordsData();
  // variables that some groups assign and others leave as they were: the
  // fault report lists every one with the value of the last group in the
  // file that assigned it, in the order they were first assigned
  const std::string someAssign =
      "$FACETS = 2\n$SE = \" \"\n$IF = $G = 23\n  LATE = $C(3)\n$ENDIF\nA = $C(1)\n"
      "$IF = $C(1) = \"2\"\n  B = \"b\" + $C(2)\n$ELSEIF = $C(1) = \"3\"\n  LONGNAME = $C(4)\n"
      "$ENDIF\n$LABEL = 1, $C(1)\n$LABEL = 2, $C(2), \"Examinee \" + $Q($C(2))\n"
      "$RATING = $C(3)\n";
  const std::vector<Case> cases = {
      {"raters, examinees and items", kRaterProgram, raterData(80), true},
      {"long records first, last, in a row and before blank lines", kLongLabelProgram, longEnds,
       true},
      {"a long record that no line uses", kRaterProgram, longUnused, true},
      {"a long label", kLongLabelProgram, longLabel, true},
      {"$P and $T lines with the line and group numbers",
       std::string(kRaterProgram) + "$P = \"group \" + $Q($G) + \" line \" + $Q($L)\n"
                                    "$T = \"; line \" + $Q($L)\n",
       raterData(40), true},
      {"a label that differs from the first one for the same element (warnings)",
       "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1), \"R\" + $Q($C(3))\n$LABEL = 2, $C(2)\n"
       "$RATING = $C(4)\n",
       raterData(50), true},
      {"elements by label only: the workers of the second pass look each up",
       "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, , \"Rater \" + $Q($C(1))\n$LABEL = 2, $C(2)\n"
       "$RATING = $C(3)\n",
       raterData(30), true},
      {"labels above 256 bytes, looked up by label only",
       "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, , \"R\" + $Q($C(1)) + $C(3)\n$LABEL = 2, $C(2)\n"
       "$RATING = $C(4)\n",
       longLabelData(30), true},
      {"labels with commas, looked up by label only",
       "$FACETS = 2\n$LABEL = 1, , $C(1)\n$LABEL = 2, , $C(3)\n$RATING = $C(4)\n",
       namedRaterData(40), true},
      {"labels from an earlier label file only, looked up by label",
       "$SPINPUT = s0.txt\n$G\n$SE = \" \"\n$LABEL = 1, , \"Rater \" + $Q($C(1))\n"
       "$LABEL = 2, $C(2)\n$RATING = $C(3)\n",
       raterData(30), true},
      {"a label the earlier label file lacks, late: the fault of one thread",
       "$SPINPUT = s0.txt\n$G\n$SE = \" \"\n$LABEL = 1, , \"Rater \" + $Q($C(1))\n"
       "$LABEL = 2, $C(2)\n$RATING = $C(3)\n",
       raterData(30) + "4 1 1 1 1 1\n" + raterData(10), true},
      {"a variable set in both branches of $IF/$ELSE, read after",
       "$FACETS = 2\n$SE = \" \"\n$IF = $C(3) = \".\"\n  R = 0\n$ELSEIF = $C(3) = \"5\"\n"
       "  R = 2\n$ELSE\n  R = 1\n$ENDIF\n$LABEL = 1, $C(1)\n$LABEL = 2, $C(2)\n"
       "$RATING = R\n",
       raterData(40), true},
      {"further fields of labels",
       "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1), \"R\", $C(3)\n$LABEL = 2, $C(2)\n"
       "$RATING = $C(4)\n",
       raterData(30), true},
      {"a variable carried from an earlier group, found only at run time",
       "$FACETS = 1\n$SE = \" \"\nA = 5\n$IF = $C(1) = \"1\"\n  B = 3\n$ENDIF\n"
       "$LABEL = 1, $C(2)\n$RATING = $I($C(3))\n",
       "1 1 A\n2 2 B\n2 3 A\n1 4 B\n3 5 B\n3 6 A\n2 7 B\n", true},
      {"current elements carried from the first group (which itself is independent)",
       "$FACETS = 2\n$SE = \" \"\n$IF = $G = 1\n  $LABEL = 1, 1\n$ENDIF\n"
       "$LABEL = 2, $C(2)\n$RATING = $C(3)\n",
       raterData(25), true},
      {"a counter across groups runs on one thread",
       "$FACETS = 1\n$SE = \" \"\n$IF = $G = 1\n  N = 0\n$ENDIF\nN = N + 1\n$LABEL = 1, N\n"
       "$RATING = $C(3)\n",
       raterData(20), false},
      {"a fault on a late line of the first pass", kRaterProgram, lateFault, true},
      {"two faults: the earlier one is reported (the groups before it, which define "
       "elements, applied from their records)",
       kRaterProgram, twoFaults, true},
      {"a fault in a late chunk while the first group still runs",
       std::string("$IF = $G = 1\n  $DO = 20000\n    Y = 1\n  $AGAIN\n$ENDIF\n") + kRaterProgram,
       lateFault, true},
      {"a fault of the second pass only", kRaterProgram, decimalComma, true},
      {"a fault in the group after one that defines an element, then a group of known ones",
       "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1)\n$LABEL = 2, $C(2)\n$RATING = $C(3)\n",
       "1 1 5\n2 2 5\n3 3 5\n1 2 5\n2 3 5\n3 1 5\n1 3 5\n1 1 5\n1 4 5\n1 x 5\n2 3 5\n"
       "3 2 5\n",
       true},
      {"variables some groups assign, listed by a late fault", someAssign, lateFault, true},
      {"a variable first assigned in a group applied from its record, then another in a group "
       "that defines an element, which the applying thread runs: a late fault lists them in the "
       "order of first assignment",
       "$FACETS = 2\n$SE = \" \"\n$IF = $C(3) = \"7\"\n  D = \"d\" + $C(2)\n$ENDIF\n"
       "$IF = $C(1) = \"3\"\n  C = \"c\" + $C(2)\n$ENDIF\n$LABEL = 1, $C(1)\n"
       "$LABEL = 2, $C(2)\n$RATING = $C(3)\n",
       "1 1 5\n1 1 7\n3 1 5\n1 1 5\n1 1 7\n3 1 6\n1 1 5\n1 1 5\n1 x 5\n1 1 5\n", true},
      {"labels made alike from one variable on two lines, one group taking one, the next the other",
       "$FACETS = 2\n$SE = \" \"\nI = $C(1)\n$LABEL = 1, I\nJ = 1\n$IF = $C(3) <> \".\"\n"
       "  $LABEL = 2, J, \"Left \" + $Q(J)\n$ELSE\n  $LABEL = 2, J, \"Right \" + $Q(J)\n"
       "$ENDIF\n$RATING = $C(4)\n",
       raterData(70), true},
      {"variables some groups assign, listed by a fault of the second pass", someAssign,
       decimalComma, true},
      {"a $W line runs on one thread",
       "$FACETS = 1\n$SE = \" \"\n$W = 1\n$LABEL = 1, $C(2), $C(1)\n$RATING = $C(3)\n",
       raterData(20), false},
      {"loops with conditions and $ELSEIF chains",
       "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1)\nK = 0\n$DO = (K < 3)\n  K = K + 1\n"
       "  $IF = $C(2 + K) = \".\"\n    $LABEL = 2, 99\n  $ELSEIF = $C(2 + K) = \"5\"\n"
       "    $LABEL = 2, K + 10\n  $ELSE\n    $LABEL = 2, K\n  $ENDIF\n"
       "  $RATING = $C(2 + K)\n$AGAIN\n",
       raterData(45), true},
      {"labels with commas, named once; further groups from workers",
       "$FACETS = 2\n$LABEL = 1, $C(2), $C(1)\n$LABEL = 2, $C(3), \"E\"\n$RATING = $C(4)\n",
       namedRaterData(60), true},
      {"ids worked out as expressions, named once; further groups from workers",
       "$FACETS = 2\n$LABEL = 1, $C(2)\n$LABEL = 2, $C(3)\nX = $I($C(3))\n$RATING = $C(4)\n",
       namedRaterData(60), true},
      {"groups of three records read with $N, blank lines among them, the file ending in one",
       kNextProgram, raterData(61), true},
      {"groups of three records, the file ending at a group's end", kNextProgram,
       raterData(60), true},
      {"CR+LF and lone CR line ends, lines of spaces among them", kRaterProgram,
       mixedLineEnds(raterData(80), true), true},
      {"groups of three records, CR+LF and lone CR line ends, the last line without one",
       kNextProgram, mixedLineEnds(raterData(60).substr(0, raterData(60).size() - 1), false), true},
      {"code 26 ends the data midway", kRaterProgram,
       raterData(50) + "\x1a" + raterData(20), true},
      {"$N in a loop of a count written as a number, $L and $G shown",
       "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1)\n$DO = 2\n  $N\n"
       "  $P = \"line \" + $Q($L) + \" group \" + $Q($G) + \": \" + $C(1)\n"
       "  $LABEL = 2, $C(2)\n  $RATING = $C(3)\n$AGAIN\n",
       raterData(50), true},
      {"a late fault in a record read with $N", kNextProgram,
       raterData(40) + "1 2 3 4 5 6\n2 3 \"4 5 6 7\n" + raterData(20), true},
      {"a record over a megabyte read with $N", kNextProgram,
       raterData(20) + "1 2 3 4 5 6\n3 4 5 6 " + std::string(3 << 20, 'q') + "\n" +
           raterData(20),
       true},
      {"records over a megabyte three in a row, one of them a group's first", kNextProgram,
       raterData(10) + "1 2 3 " + std::string(2 << 20, 'p') + "\n2 3 4 " +
           std::string(2 << 20, 'o') + "\n3 4 5 " + std::string(2 << 20, 'n') + "\n" +
           raterData(10),
       true},
      {"$N in a loop of a count set by a variable",
       "$FACETS = 2\n$SE = \" \"\nROUNDS = 2\n$LABEL = 1, $C(1)\n$DO = ROUNDS\n  $N\n"
       "  $LABEL = 2, $C(2)\n  $RATING = $C(3)\n$AGAIN\n",
       raterData(50), true},
      {"$N in a branch runs on one thread",
       "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1)\n$IF = $C(2) = \"3\"\n  $N\n$ENDIF\n"
       "$LABEL = 2, $C(2)\n$RATING = $C(3)\n",
       raterData(40), false},
      {"$N in records of a fixed length", "$FACETS = 2\n$LENGTH = 6\n$LABEL = 1, $S1W1\n$N\n"
       "$LABEL = 2, $S2W2\n$RATING = $S4W2\n",
       "101 9\n205 3\n101 4\n309 2\n205 1\n101 7\n109 1\n", true},
      {"new elements by number in most groups, $P lines between their definitions",
       "$FACETS = 2\n$SE = \" \"\n$P = \"before \" + $C(2)\n$LABEL = 1, $C(1)\n"
       "$P = \"between\"\n$LABEL = 2, $C(2)\n$P = \"after \" + $Q($G)\n$RATING = $C(3)\n",
       newExamineeData(40), true},
      {"new elements by label alone in most groups, and a notice between",
       "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1)\n$P = \"e\" + $C(2)\n"
       "$LABEL = 2, , \"Examinee \" + $C(2)\n$T = $C(2)\n$RATING = $C(3)\n",
       newExamineeData(40), true},
      {"a new element given two labels in its group: a warning each time",
       "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1)\n$LABEL = 2, $C(2), \"A\"\n"
       "$LABEL = 2, $C(2), \"B\"\n$RATING = $C(3)\n",
       newExamineeData(30), true},
      {"a new element defined twice in its group, the second time with a label",
       "$FACETS = 2\n$SE = \" \"\n$LABEL = 2, $C(2)\n$LABEL = 1, $C(1)\n"
       "$LABEL = 2, $C(2), \"E\" + $C(2)\n$RATING = $C(3)\n",
       newExamineeData(30), true},
      {"two new elements in one group, then a label alone that names them both",
       "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1)\n$LABEL = 2, $C(2), \"Same\"\n"
       "$LABEL = 2, $I($C(2)) + 100, \"Same\"\n$LABEL = 2, , \"Same\"\n$RATING = $C(3)\n",
       newExamineeData(20), true},
      {"a clash of element numbers late, after groups that define elements and assign variables",
       kLabelsInFourthField, twoSlotsOfOneLabel("2 24 5 Ann\n"), true},
      {"two slots of one label merged late by a label alone, then a late fault",
       kLabelsInFourthField, twoSlotsOfOneLabel("3 0 4 Ann\n2 23 5\n") + "1 x 4\n" +
                                 newExamineeData(5, 70),
       true},
      {"records of a fixed length", "$FACETS = 2\n$LENGTH = 6\n$LABEL = 1, $S1W1\n"
       "$LABEL = 2, $S2W2\n$RATING = $S4W2\n",
       "101 9\n205 3\n101 4\n309 2\n205 1\n101 7\n", true},
  };
  // an earlier label file (the cases with $SPINPUT read it), of raters 1 to 3 and examinees 1 to 11
  std::string earlier = "Facets = 2\nLabels =\n1,Raters\n";
  for (int r = 1; r <= 3; ++r) earlier += std::to_string(r * 10) + ",Rater " + std::to_string(r) + "\n";
  earlier += "*\n2,Examinees\n";
  for (int e = 1; e <= 11; ++e) earlier += std::to_string(e) + "\n";
  earlier += "*\n";
  testing_support::writeFile("s0.txt", earlier);
  return cases;
}

const char kFileNames[] = "$INPUT = d.txt\n$OUTPUT = r.txt\n$SPOUTPUT = s.txt\n";

TEST_F(ParallelPass, GivesTheBytesOfOneThread) {
  const std::string head = kFileNames;
  for (const Case& c : passCases()) {
    SCOPED_TRACE(c.what);
    testing_support::writeFile("k.key", head + c.keywords);
    testing_support::writeFile("d.txt", c.data);
    const RunResult one = runWith("1", "1");
    EXPECT_EQ(one.groupsFromWorkers, 0);
    // (on nine threads most of the workers sleep between chunks of one
    // group, which each wake only when the jobs queued outnumber the
    // workers awake)
    for (const auto& [threads, chunk] : std::vector<std::pair<const char*, const char*>>{
             {"4", "1"}, {"4", "2"}, {"4", "7"}, {"9", "1"}}) {
      SCOPED_TRACE(std::string(threads) + " threads, chunks of " + chunk);
      const RunResult many = runWith(threads, chunk);
      expectBytesOfOneThread(many, one);
      EXPECT_EQ(many.groupsFromWorkers > 0, c.threadsUsed);
    }
  }
}

// The workers and the applying thread run the one compiled program at the
// same time, each writing only its own scratch of it. Lines that write every
// part of a scratch (the texts of fields short and long, of joined numbers,
// computed columns and walks; variables found in other places from group to
// group; elements found known; labels with commas; a line without compiled
// form), run in chunks of one group on eight threads, with chunks taken
// back by the applying thread: the bytes of one thread, and under
// ThreadSanitizer no thread writes what another reads.
TEST_F(ParallelPass, ThreadsShareTheCompiledProgram) {
  std::string data;
  for (int i = 0; i < 400; ++i) {
    data += std::to_string(1 + i % 5) + " " + std::to_string(1 + (i * 7) % 13);
    for (int k = 0; k < 4; ++k) data += " " + std::to_string((i * 3 + k * 5) % 7);
    // a field longer than sixteen characters now and then, and one with a comma
    data += i % 4 == 0 ? " a-field-of-more-than-sixteen-characters-" + std::to_string(i)
                       : " f" + std::to_string(i % 10);
    data += i % 6 == 0 ? " \"x,y\"\n" : " z\n";
  }
  const struct {
    const char* what;
    const char* keywords;
  } cases[] = {
      {"fields, joined numbers and walks",
       "$FACETS = 3\n$SE = \" \"\n$LABEL = 1, $C(1)\n$LABEL = 2, $C(2)\n"
       "LONG = $C(7)\nSHORT = $C(2 + 1)\nJOIN = \"Text \" + $Q($C(7)) + $Q(LONG)\n"
       "I = 1\n$DO = 4\n  $LABEL = 3, I, \"Item \" + $Q(I)\n  X = $S(I + 2)W1\n"
       "  Y = $C(2 + I)\n  $RATING = Y\n  I = I + 1\n$AGAIN\n"},
      {"variables in other places from group to group",
       "$FACETS = 3\n$SE = \" \"\n$LABEL = 1, $C(1)\n$LABEL = 2, $C(2)\n"
       "$IF = $N($C(1)) = 1\n  A = 1\n  B = 2\n$ELSE\n  B = 3\n  A = 4\n$ENDIF\n"
       "C = A + B\nI = 1\n$DO = 4\n  $LABEL = 3, I\n  X = $I($C(2 + I))\n"
       "  $IF = X + C > 6\n    $RATING = X\n  $ENDIF\n  I = I + 1\n$AGAIN\n"},
      {"elements found known by label, labels with commas",
       "$FACETS = 3\n$SE = \" \"\nR = $C(1)\n$LABEL = 1, R, \"Rater \" + $Q(R)\n"
       "$LABEL = 2, $C(2), $C(8)\nI = 1\n$DO = 4\n  $LABEL = 3, I, \"Item \" + $Q(I)\n"
       "  $RATING = $C(2 + I)\n  I = I + 1\n$AGAIN\n"},
      {"a rating line without compiled form",
       "$FACETS = 3\n$SE = \" \"\n$LABEL = 1, $C(1)\n$LABEL = 2, $C(2)\nI = 1\n$DO = 4\n"
       "  $LABEL = 3, I\n  $RATING = $C(2 + I), 2\n  I = I + 1\n$AGAIN\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::writeFile("k.key", std::string(kFileNames) + c.keywords);
    testing_support::writeFile("d.txt", data);
    const RunResult one = runWith("1", "1");
    ASSERT_EQ(one.status, 0) << one.console.substr(0, 2000);
    for (const char* here : {"0", ""}) {
      SCOPED_TRACE(std::string("chunks taken back by the applying thread: ") +
                   (*here == 0 ? "yes" : "no"));
      const RunResult many = runWith("8", "1", here);
      expectBytesOfOneThread(many, one);
      EXPECT_EQ(many.threadsUsed, 8);
      if (*here != 0) {  // every chunk left to the workers
        EXPECT_GT(many.groupsFromWorkers, 0);
      }
    }
  }
}

// Chunks that the applying thread runs itself, as it runs those no worker
// has started, between chunks applied from the workers' records: every
// chunk, every second and every third, of one and of three groups; and
// those that no worker had started when they were due ("": which ones
// depends on the workers' timing, the bytes do not).
TEST_F(ParallelPass, ChunksRunByTheApplyingThreadGiveTheSameBytes) {
  const std::string head = kFileNames;
  for (const Case& c : passCases()) {
    SCOPED_TRACE(c.what);
    testing_support::writeFile("k.key", head + c.keywords);
    testing_support::writeFile("d.txt", c.data);
    const RunResult one = runWith("1", "1");
    for (const char* chunk : {"1", "3"}) {
      for (const char* here : {"", "1", "2", "3"}) {
        SCOPED_TRACE(std::string("chunks of ") + chunk + ", every " + here + " run here");
        const RunResult many = runWith("4", chunk, here);
        expectBytesOfOneThread(many, one);
        if (std::string(here) == "1") {
          EXPECT_EQ(many.groupsFromWorkers, 0);
        } else if (*here != '\0') {
          EXPECT_EQ(many.groupsFromWorkers > 0, c.threadsUsed);
        }
      }
    }
  }
}

/// Rater, examinee and rating on each line, three raters and four
/// examinees over and over, a blank line now and then; line `odd` (from 0)
/// is `oddLine` in their place.
std::string sameGroupsBut(int lines, int odd, const std::string& oddLine) {
  std::string data;
  for (int i = 0; i < lines; ++i) {
    data += i == odd ? oddLine
                     : std::to_string(1 + i % 3) + " " + std::to_string(1 + i % 4) + " " +
                           std::to_string(i % 5) + "\n";
    if (i % 6 == 2) data += "\n";
  }
  return data;
}

// Groups that need nothing group by group are applied together: one group
// amid such groups that needs something (a console or head line, a new
// element, a rating the writer must take, current elements a later group
// reads, the line and group numbers it shows) still gets it, in chunks
// where it falls first, midway and last.
TEST_F(ParallelPass, OneGroupAmidGroupsAppliedTogether) {
  const char kRateAll[] = "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1)\n$LABEL = 2, $C(2)\n";
  const struct {
    const char* what;
    std::string program;
    std::string oddLine;
  } cases[] = {
      {"a console line with its line and group numbers",
       std::string(kRateAll) + "$IF = $C(3) = \"9\"\n  $P = \"nine at \" + $Q($L) + \" \" + "
                               "$Q($G)\n$ENDIF\n$RATING = $C(3)\n",
       "2 3 9\n"},
      {"a head text", std::string(kRateAll) + "$IF = $C(3) = \"9\"\n  $T = \"nine\"\n$ENDIF\n"
                                             "$RATING = $C(3)\n",
       "2 3 9\n"},
      {"a new element", std::string(kRateAll) + "$RATING = $C(3)\n", "2 40 1\n"},
      {"a new element given a label", std::string(kRateAll) +
                                          "$LABEL = 2, $C(2), \"E\" + $C(2)\n$RATING = $C(3)\n",
       "2 40 1\n"},
      {"the one rating of the file",
       std::string(kRateAll) + "$IF = $C(3) = \"9\"\n  $RATING = $C(3)\n$ENDIF\n", "2 3 9\n"},
      {"ratings of several replications",
       std::string(kRateAll) + "$IF = $C(3) = \"9\"\n  $RATING = \"3*\" + $C(3)\n$ENDIF\n"
                               "$RATING = $C(3)\n",
       "2 3 9\n"},
      {"current elements left for a group that rates without setting them",
       "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1)\n$IF = $C(2) <> \"-\"\n"
       "  $LABEL = 2, $C(2)\n$ENDIF\n$IF = $C(3) <> \"x\"\n  $RATING = $C(3)\n$ENDIF\n",
       "3 - 4\n"},
  };
  const std::string head = kFileNames;
  for (const auto& c : cases) {
    for (const int odd : {7, 9, 12, 13}) {
      SCOPED_TRACE(std::string(c.what) + ", line " + std::to_string(odd + 1));
      std::string data = sameGroupsBut(26, odd, c.oddLine);
      if (c.oddLine[2] == '-') {
        // the groups around it set their elements and rate nothing
        data.clear();
        for (int i = 0; i < 26; ++i) {
          data += i == odd ? c.oddLine
                           : std::to_string(1 + i % 3) + " " + std::to_string(1 + i % 4) + " x\n";
        }
      }
      testing_support::writeFile("k.key", head + c.program);
      testing_support::writeFile("d.txt", data);
      const RunResult one = runWith("1", "1");
      for (const char* chunk : {"7", "13", "26"}) {
        // the design counted by the workers, and by the applying thread
        for (const char* tally : {"", "1"}) {
          SCOPED_TRACE(std::string("chunks of ") + chunk + (*tally ? ", tally here" : ""));
          ScopedEnv t("KORVANT_TEST_WORKER_TALLY_BYTES", tally);
          const RunResult many = runWith("4", chunk);
          expectBytesOfOneThread(many, one);
          EXPECT_GT(many.groupsFromWorkers, 0);
        }
      }
    }
  }
}

// A group of the first pass that defines new elements is applied from its
// worker's record: every group but the last, whose fault the applying
// thread meets running it, comes from the workers.
TEST_F(ParallelPass, NewElementsAppliedFromTheRecords) {
  const struct {
    const char* what;
    const char* program;
  } cases[] = {
      {"by number", "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1)\n$LABEL = 2, $C(2)\n"
                    "$P = $C(2)\n$RATING = $C(3)\n"},
      {"by label alone", "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1)\n"
                         "$LABEL = 2, , \"E \" + $C(2)\n$RATING = $C(3)\n"},
      {"by number with a label", "$FACETS = 2\n$SE = \" \"\n$LABEL = 1, $C(1)\n"
                                 "$LABEL = 2, $C(2), \"E \" + $C(2)\n$RATING = $C(3)\n"},
  };
  // the last line names a rater without a number: the first pass ends with its fault
  const std::string data = newExamineeData(30) + "x 99 4\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::writeFile("k.key", kFileNames + std::string(c.program));
    testing_support::writeFile("d.txt", data);
    const RunResult one = runWith("1", "1");
    ASSERT_NE(one.status, 0);
    for (const char* chunk : {"1", "2", "7"}) {
      SCOPED_TRACE(std::string("chunks of ") + chunk);
      const RunResult many = runWith("4", chunk);
      EXPECT_EQ(many.console, one.console);
      EXPECT_EQ(many.groupsFromWorkers, 30);
    }
  }
}

// A table that has room for so many elements and no more: the fault of the
// element one too many comes where one thread gives it, with its line and
// the variables as they stand there, whether that group defines one new
// element or two, and whatever the groups before it applied.
TEST_F(ParallelPass, AFullTableFaultsAsOneThread) {
  const std::string program =
      "$FACETS = 2\n$SE = \" \"\n$IF = $C(1) = \"3\"\n  T = $C(2)\n$ENDIF\n"
      "$LABEL = 1, $C(1)\nA = $C(2)\n$LABEL = 2, $C(2)\n$IF = $C(1) = \"2\"\n"
      "  $LABEL = 2, $I($C(2)) + 1000\n$ENDIF\nB = $C(3)\n$RATING = $C(3)\n";
  testing_support::writeFile("k.key", kFileNames + program);
  testing_support::writeFile("d.txt", newExamineeData(40));
  for (const char* most : {"9", "10", "11", "12", "30", "1000"}) {
    SCOPED_TRACE(std::string("room for ") + most);
    ScopedEnv m("KORVANT_MAX_ELEMENTS", most);
    const RunResult one = runWith("1", "1");
    if (std::string(most) != "1000") {
      ASSERT_NE(one.console.find("elements.  Reduce the size of your data."), std::string::npos)
          << one.console;
    }
    for (const char* chunk : {"1", "2", "7"}) {
      SCOPED_TRACE(std::string("chunks of ") + chunk);
      const RunResult many = runWith("4", chunk);
      expectBytesOfOneThread(many, one);
    }
  }
}

// A worker whose record of a chunk would pass its budget leaves that group
// and the rest of the chunk to the applying thread: from a budget that no
// group fits in to one that a few groups fit in, the bytes are those of
// one thread, faults and their lists of variables included.
TEST_F(ParallelPass, RecordsBoundedByTheirBytes) {
  std::string program = "$FACETS = 3\n$SE = \" \"\n";
  for (int v = 1; v <= 40; ++v) {
    program += "V" + std::to_string(v) + " = $C(" + std::to_string(3 + v % 4) + ")\n";
  }
  program += std::string(kRaterProgram).substr(std::string("$FACETS = 3\n$SE = \" \"\n").size());
  std::string lateFault = raterData(90);
  lateFault.insert(lateFault.find("\n", 1500) + 1, "3 x 1 2 3 4\n");
  for (const std::string& data : {raterData(90), lateFault}) {
    testing_support::writeFile("k.key",
                               "$INPUT = d.txt\n$OUTPUT = r.txt\n$SPOUTPUT = s.txt\n" + program);
    testing_support::writeFile("d.txt", data);
    const RunResult one = runWith("1", "1");
    ASSERT_EQ(one.console.find("Current variable assignments:\nV1 = ") != std::string::npos,
              data == lateFault)
        << one.console;
    // 3 workers, 12 chunks in flight: a chunk's share is a twelfth
    for (const char* budget : {"12", "12000", "40000", "1000000000"}) {
      SCOPED_TRACE(std::string("records of ") + budget + " bytes");
      ScopedEnv b("KORVANT_TEST_RECORD_BYTES", budget);
      for (const char* chunk : {"1", "7", "40"}) {
        SCOPED_TRACE(std::string("chunks of ") + chunk);
        const RunResult many = runWith("4", chunk);
        expectBytesOfOneThread(many, one);
        // no group's record fits in a budget of a byte
        if (std::string(budget) == "12") {
          EXPECT_EQ(many.groupsFromWorkers, 0);
        } else if (std::string(budget) == "1000000000" && data != lateFault) {
          EXPECT_GT(many.groupsFromWorkers, 0);
        }
      }
    }
  }
}

// The workers share the run's compiled program; each holds only what
// running it writes, a few hundred bytes a line. So a program of thousands
// of lines takes every thread asked for, and only one so long that those
// bytes of one worker would pass what the workers may hold together runs on
// one thread; the bytes are those of one thread.
TEST_F(ParallelPass, LongProgramsTakeTheThreadsAskedFor) {
  const struct {
    int variables;
    const char* threads;
    int threadsUsed;
  } cases[] = {{400, "4", 4}, {3000, "8", 8}, {5000, "4", 4}, {36000, "4", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.variables) + " variables, " + c.threads + " threads");
    std::string program = "$INPUT = d.txt\n$OUTPUT = r.txt\n$SPOUTPUT = s.txt\n";
    for (int v = 1; v <= c.variables; ++v) {
      // fields, sums and joined texts: shapes and walks, each with its own scratch
      const std::string name = "V" + std::to_string(v);
      switch (v % 3) {
        case 0:
          program += name + " = $C(3)\n";
          break;
        case 1:
          program += name + " = $I($C(4)) + " + std::to_string(v % 7) + "\n";
          break;
        default:
          program += name + " = \"x\" + $Q($C(5))\n";
          break;
      }
    }
    testing_support::writeFile("k.key", program + kRaterProgram);
    testing_support::writeFile("d.txt", raterData(24));
    const RunResult one = runWith("1", "1");
    ASSERT_EQ(one.status, 0) << one.console.substr(0, 2000);
    const RunResult many = runWith(c.threads, "2");
    expectBytesOfOneThread(many, one);
    EXPECT_EQ(many.threadsUsed, c.threadsUsed);
    EXPECT_EQ(many.groupsFromWorkers > 0, c.threadsUsed > 1);
  }
}

TEST_F(ParallelPass, FewerThanFourThreadsReadALargeFileOnOne) {
  // Handing groups over costs more than one or two workers save: with two
  // or three threads a pass runs on one, from four on on many; the bytes
  // are the same. (The test-only chunk setting, left empty here, would
  // use threads from two on.)
  testing_support::writeFile("k.key", "$INPUT = d.txt\n$OUTPUT = r.txt\n$SPOUTPUT = s.txt\n" +
                                          std::string(kRaterProgram));
  // A line has at least 12 bytes, line end included, so 30000 lines give 360,000 or more, above
  // the 262,144 checked next.
  const std::string data = raterData(30000);
  ASSERT_GE(data.size(), size_t{256 * 1024});
  testing_support::writeFile("d.txt", data);
  const RunResult one = runWith("1", "");
  // The reference must end normally, or runs that all failed in the same way would count as equal.
  ASSERT_EQ(one.status, 0) << one.console;
  for (const char* threads : {"2", "3", "4", "6"}) {
    SCOPED_TRACE(std::string(threads) + " threads");
    const RunResult run = runWith(threads, "");
    EXPECT_EQ(run.status, one.status);
    EXPECT_EQ(run.console, one.console);
    EXPECT_EQ(run.ratings, one.ratings);
    EXPECT_EQ(run.labels, one.labels);
    EXPECT_EQ(run.groupsFromWorkers > 0, std::atoi(threads) >= 4);
  }
}

TEST_F(ParallelPass, BadThreadCountEndsTheRun) {
  testing_support::writeFile("k.key", "$INPUT = d.txt\n$OUTPUT = r.txt\n$FACETS = 1\n$LABEL = 1, 1\n");
  testing_support::writeFile("d.txt", "1\n");
  // 0 and 1025 lie just outside the accepted range, and "4 " shows that the whole text must be a
  // number, with no trailing space.
  for (const char* bad : {"0", "-1", "two", "1025", "4 "}) {
    SCOPED_TRACE(bad);
    ScopedEnv t("KORVANT_THREADS", bad);
    auto state = std::make_unique<run::RunState>();
    state->console.capture = true;
    EXPECT_EQ(driver::runKorvant(*state, "k.key"), 1);
    EXPECT_NE(state->console.captured.find(
                  std::string("KORVANT_THREADS must be a whole number from 1 to 1024: ") + bad),
              std::string::npos)
        << state->console.captured;
  }
}

struct IndependenceCase {
  const char* what;
  std::vector<const char*> lines;
  bool apart;
  int further = 0;  ///< records each group reads with $N, where apart
};

TEST(GroupIndependence, JudgedFromTheStoredLines) {
  const IndependenceCase cases[] = {
      {"fields only", {"$LABEL = 1, $C(1)", "$RATING = $C(2)"}, true},
      {"assigned before read", {"X = $C(2)", "$RATING = X"}, true},
      {"read before assigned", {"$RATING = X", "X = $C(2)"}, false},
      {"a counter", {"$IF = $G = 1", "N = 0", "$ENDIF", "N = N + 1", "$RATING = N"}, false},
      {"assigned in a loop body, read after it",
       {"$DO = 2", "X = 1", "$AGAIN", "$RATING = X"}, false},
      {"assigned before a loop, read in it", {"X = 1", "$DO = 2", "$RATING = X", "$AGAIN"}, true},
      {"read in a loop body before its assignment there",
       {"$DO = 2", "$RATING = X", "X = 1", "$AGAIN"}, false},
      {"assigned in one branch only", {"$IF = $C(1) = 1", "X = 1", "$ENDIF", "$RATING = X"},
       false},
      {"assigned in the $IF branch, read in the $ELSE branch",
       {"$IF = $C(1) = 1", "X = 1", "$ELSE", "$RATING = X", "$ENDIF"}, false},
      {"assigned and read in one branch",
       {"$IF = $C(1) = 1", "X = 1", "$RATING = X", "$ELSE", "$RATING = 2", "$ENDIF"}, true},
      {"assigned in the $ELSEIF branch, read in the next",
       {"$IF = $C(1) = 1", "$RATING = 1", "$ELSEIF = $C(1) = 2", "X = 1", "$ELSE", "$RATING = X",
        "$ENDIF"},
       false},
      {"assigned in the $IF and the $ELSE branch, read after",
       {"$IF = $C(1) = 1", "X = 1", "$ELSE", "X = 2", "$ENDIF", "$RATING = X"}, true},
      {"assigned in every branch of an $ELSEIF chain ending in $ELSE",
       {"$IF = $C(1) = 1", "X = 1", "$ELSEIF = $C(1) = 2", "X = 2", "$ELSEIF = $C(1) = 3",
        "X = 3", "$ELSE", "X = 4", "$ENDIF", "$RATING = X"},
       true},
      {"an $ELSEIF chain without $ELSE never covers",
       {"$IF = $C(1) = 1", "X = 1", "$ELSEIF = $C(1) = 2", "X = 2", "$ENDIF", "$RATING = X"},
       false},
      {"one $ELSEIF branch of the chain does not assign",
       {"$IF = $C(1) = 1", "X = 1", "$ELSEIF = $C(1) = 2", "$RATING = 2", "$ELSE", "X = 3",
        "$ENDIF", "$RATING = X"},
       false},
      {"the $ELSE branch does not assign",
       {"$IF = $C(1) = 1", "X = 1", "$ELSE", "Y = 1", "$ENDIF", "$RATING = X"}, false},
      {"each branch assigns another name",
       {"$IF = $C(1) = 1", "X = 1", "$ELSE", "Y = 1", "$ENDIF", "$RATING = Y"}, false},
      {"assigned in a nested chain that covers, and in the $ELSE branch",
       {"$IF = $C(1) = 1", "$IF = $C(2) = 1", "X = 1", "$ELSE", "X = 2", "$ENDIF", "$ELSE",
        "X = 3", "$ENDIF", "$RATING = X"},
       true},
      {"assigned in a nested $IF without $ELSE, and in the $ELSE branch",
       {"$IF = $C(1) = 1", "$IF = $C(2) = 1", "X = 1", "$ENDIF", "$ELSE", "X = 3", "$ENDIF",
        "$RATING = X"},
       false},
      {"assigned in a loop inside one branch, and in the other",
       {"$IF = $C(1) = 1", "$DO = $C(2)", "X = 1", "$AGAIN", "$ELSE", "X = 3", "$ENDIF",
        "$RATING = X"},
       false},
      {"assigned before the chain, in no branch",
       {"X = 1", "$IF = $C(1) = 1", "Y = 1", "$ELSE", "Y = 2", "$ENDIF", "$RATING = X + Y"},
       true},
      {"a covering chain in a loop body, read after the loop",
       {"$DO = 2", "$IF = $C(1) = 1", "X = 1", "$ELSE", "X = 2", "$ENDIF", "$AGAIN",
        "$RATING = X"},
       false},
      {"a covering chain in a loop body, read in the body",
       {"$DO = 2", "$IF = $C(1) = 1", "X = 1", "$ELSE", "X = 2", "$ENDIF", "$RATING = X",
        "$AGAIN"},
       true},
      {"a second chain reads what the first covered",
       {"$IF = $C(1) = 1", "X = 1", "$ELSE", "X = 2", "$ENDIF", "$IF = X = 1", "$RATING = X",
        "$ELSE", "$RATING = 0", "$ENDIF"},
       true},
      {"a loop condition that reads a variable assigned before it",
       {"K = 0", "$DO = (K < 3)", "K = K + 1", "$AGAIN"}, true},
      {"$N reads a further record, in every group", {"$N", "$RATING = $C(1)"}, true, 1},
      {"$N twice, and in a loop of a count written as a number",
       {"$N", "$DO = 3", "$N", "$RATING = $C(1)", "$DO = 2", "$N", "$AGAIN", "$AGAIN", "$N"},
       true, 11},
      {"$N in a loop of no runs", {"$DO = 0", "$N", "$AGAIN", "$RATING = $C(1)"}, true, 0},
      {"$N in a loop of a variable assigned a number before it",
       {"K = 2", "$DO = k", "$N", "$AGAIN"}, true, 2},
      {"$N in a loop of a variable set to one number in both branches",
       {"$IF = $C(1) = 1", "K = 2", "$ELSE", "K = 2", "$ENDIF", "$DO = K", "$N", "$AGAIN"}, true,
       2},
      {"$N in a loop of a variable set to two numbers in the branches",
       {"$IF = $C(1) = 1", "K = 2", "$ELSE", "K = 3", "$ENDIF", "$DO = K", "$N", "$AGAIN"},
       false},
      {"$N in a loop of a variable set in an $IF without $ELSE",
       {"K = 2", "$IF = $C(1) = 1", "K = 3", "$ENDIF", "$DO = K", "$N", "$AGAIN"}, false},
      {"$N in a loop of a variable that the loop around it changes later",
       {"K = 2", "$DO = 3", "$DO = K", "$N", "$AGAIN", "K = 5", "$AGAIN"}, false},
      {"$N in a loop of a variable that each round of the loop around it sets first",
       {"$DO = 3", "K = 2", "$DO = K", "$N", "$AGAIN", "K = 5", "$AGAIN"}, true, 6},
      {"$N in a loop of a variable its own body changes (the count is taken once)",
       {"K = 2", "$DO = K", "$N", "K = K - 1", "$AGAIN"}, true, 2},
      {"$N in a loop of a variable set again between two loops",
       {"K = 2", "$DO = K", "$AGAIN", "K = 3", "$DO = K", "$N", "$AGAIN"}, true, 3},
      {"$N in a loop of a variable set again in a loop before it",
       {"K = 2", "$DO = 2", "K = 4", "$AGAIN", "$DO = K", "$N", "$AGAIN"}, false},
      {"$N in a loop of a variable plus nothing", {"K = 2", "$DO = K + 0", "$N", "$AGAIN"},
       false},
      {"$N in a branch", {"$IF = $C(1) = 1", "$N", "$ENDIF", "$RATING = $C(1)"}, false},
      {"$N in both branches", {"$IF = $C(1) = 1", "$N", "$ELSE", "$N", "$ENDIF"}, false},
      {"$N in a loop of a counted variable",
       {"K = $C(1)", "$DO = K", "$N", "$AGAIN", "$RATING = $C(1)"}, false},
      {"$N in a loop of a count worked out", {"$DO = 1 + 1", "$N", "$AGAIN"}, false},
      {"$N in a loop with a condition",
       {"K = 0", "$DO = (K < 2)", "K = K + 1", "$N", "$AGAIN"}, false},
      {"$N in a loop of a fractional count", {"$DO = 2.5", "$N", "$AGAIN"}, false},
      {"$N in a loop of a count beyond 32767", {"$DO = 40000", "$N", "$AGAIN"}, false},
      {"$N in loops of more than 10000 records", {"$DO = 101", "$DO = 100", "$N", "$AGAIN",
       "$AGAIN"}, false},
      {"$W", {"$W = 0", "$RATING = $C(1)"}, false},
      {"$FL at run time", {"V = $C(1)", "$FL = 1, V", "$RATING = $C(1)"}, false},
      // a name made of a value is not known before the group runs: the
      // reads of such a line cannot be named, and it may read anything
      {"a name made of a value, every such name assigned before",
       {"I = 1", "R1 = 1", "R2 = 2", "$RATING = R$Q(I)"}, false},
      {"a name made of a value, in a branch",
       {"I = 1", "R1 = 1", "$IF = $C(1) = 1", "$RATING = R$Q(I)", "$ENDIF"}, false},
  };
  for (const IndependenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto state = keywords_test::newState();
    keywords_test::feedLines(*state, {"$FACETS = 1", "$LABEL = 1, 1"});
    try {
      for (const char* line : c.lines) keywords_test::feedLine(*state, line);
    } catch (const run::RunStop& stop) {
      ADD_FAILURE() << run::faultReportText(stop.report);
      continue;
    }
    EXPECT_EQ(fmt::groupsRunApart(*state), c.apart);
    EXPECT_EQ(fmt::furtherRecordsOfGroups(*state), c.apart ? c.further : -1);
  }
}

}  // namespace

namespace {

// A group of the first pass that a worker runs to its end but whose element
// the run's table has no room for: the applying thread runs it and stops at
// its $LABEL, and the fault lists the variables as they stood there, one
// the group assigned after its $LABEL with the value of the group before.
TEST_F(ParallelPass, FaultInAGroupAWorkerRanToItsEnd) {
  testing_support::writeFile("k.key", std::string(kFileNames) +
                                          "$FACETS = 1\n$SE = \" \"\nZ = $C(2)\n"
                                          "$LABEL = 1, $C(1)\nW = $C(2) + \"w\"\n$RATING = 3\n");
  std::string data;
  for (int i = 1; i <= 32010; ++i) data += std::to_string(i) + " " + std::to_string(i % 97) + "\n";
  testing_support::writeFile("d.txt", data);
  const RunResult one = runWith("1", "1");
  ASSERT_NE(one.console.find("W = \""), std::string::npos) << one.console.substr(0, 3000);
  for (const char* chunk : {"7", "1000"}) {
    SCOPED_TRACE(std::string("chunks of ") + chunk);
    const RunResult many = runWith("4", chunk);
    EXPECT_EQ(many.status, one.status);
    EXPECT_EQ(many.console, one.console);
  }
}

}  // namespace
