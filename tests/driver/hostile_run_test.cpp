// Whole runs over big hostile inputs, made in a temporary folder: a 50 MB
// line, the element limit, a very long and a very deeply nested
// expression, and loops of 32767 turns in every line group. Each run is
// driver::runKorvant in process with a capturing console; the console text
// and the exit status are compared byte for byte. Last, two runs of the
// program in one folder at the same time: the second one is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "driver/run_phases.h"
#include "run/run_state.h"
#include "expressions/expr_eval.h"
#include "tests/driver/run_test_support.h"
#include "tests/test_support.h"

namespace {

using testing_support::Outcome;
using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::writeFile;

class HostileRunTest : public testing_support::InTempFolderTest {
 protected:
  void SetUp() override {
    InTempFolderTest::SetUp();
    // every run starts from the usual element capacity unless a test sets one
    if (const char* given = std::getenv(kCapacityVariable)) savedCapacity_ = given;
    ::unsetenv(kCapacityVariable);
  }
  void TearDown() override {
    if (savedCapacity_.empty()) {
      ::unsetenv(kCapacityVariable);
    } else {
      ::setenv(kCapacityVariable, savedCapacity_.c_str(), 1);
    }
    InTempFolderTest::TearDown();
  }

  static constexpr const char* kCapacityVariable = "KORVANT_MAX_ELEMENTS";
  static void setCapacity(const std::string& value) {
    ::setenv(kCapacityVariable, value.c_str(), 1);
  }

  static Outcome run(const std::string& tail) { return testing_support::runInProcess(tail); }

  std::string savedCapacity_;
};

// Compares long texts; on a mismatch shows only where they part.
::testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  size_t from = at < 60 ? 0 : at - 60;
  return ::testing::AssertionFailure()
         << "texts part at byte " << at << " (actual " << actual.size() << " bytes, expected "
         << expected.size() << ")\n  actual:   ..." << ::testing::PrintToString(actual.substr(from, 120))
         << "\n  expected: ..." << ::testing::PrintToString(expected.substr(from, 120));
}

// The console up to the Phase 2 line, for the Keyword file K.KEY.
std::string consoleToPhaseTwo() {
  return "KORVANT Version No. 1.40\n"
         "Formats raw observations into label and rating files for many-facet analysis\n"
         "\n"
         "Phase 1: Examining the DOS command line..\n"
         "Keyword file name: K.KEY\n"
         "\n"
         "Phase 2: Processing keywords from \"K.KEY\"..\n";
}

// The console from Phase 2 to the first-pass line, for d.dat into o.out.
std::string consoleToPhaseFour(const std::string& firstLineLength,
                               const std::string& capacity = "32000") {
  return consoleToPhaseTwo() +
         "Maximum number of elements processable = " + capacity + "\n"
         "\n"
         "Opening the $Output+$Spoutput file: \"o.out\"..\n"
         "\n"
         "Opening the $Input file: \"d.dat\"..\n"
         "Standard DOS end-of-line codes detected: CR+LF\n"
         "$Length of first line is " + firstLineLength + " characters\n"
         "\n"
         "Phase 4: Reading labels from Input file \"d.dat\"..\n"
         "Number of facet - number of elements found:\n";
}

// The console after the element list of a normal end.
// Every rating is `category`, so the design lines after the summary are
// the linked design and that one category.
std::string consoleFromPhaseFive(const std::string& lines, const std::string& ratings,
                                 const std::string& dataLines, const std::string& category = "1") {
  return "Phase 5: Writing to $Spoutput file \"o.out\"..\n"
         "Phase 6: Writing formatted $Output file \"o.out\"..\n"
         ">" + std::string(77, '=') + "<\n"
         "Input file lines: " + lines + " \n"
         "Input file line groups: " + lines + " \n"
         "Label specifications written to $Spoutput file: o.out\n"
         "Formatted ratings written to $Output file: o.out\n"
         "Number of ratings = " + ratings + "  Lines of data = " + dataLines + " \n"
         "Linked subsets: 1\n"
         "Rating categories: " + category + " (" + ratings + ")\n";
}

using testing_support::kHeadOfOneFacet;

// The data lines of elements 1 to `elements` (a multiple of 100) rated 1
// each: one data line covers at most 100 elements of its range facet.
std::string ratingsOfHundreds(int elements) {
  std::string ratings;
  for (int low = 1; low <= elements; low += 100) {
    ratings += std::to_string(low) + "-" + std::to_string(low + 99);
    for (int i = 0; i < 100; ++i) ratings += ",1";
    ratings += "\r\n";
  }
  return ratings;
}

// The label and ratings file after its three heading lines.
std::string outputAfterHeading(const std::string& path) { return testing_support::afterHeading(path); }

TEST_F(HostileRunTest, LineOf50MegabytesInDataAndKeywordFile) {
  const size_t kLine = 50u * 1000u * 1000u;
  std::string comment = "; " + std::string(kLine - 2, '~') + "\r\n";
  writeFile("k.key", comment +
                         "$INPUT = d.dat\r\n$OUTPUT = o.out\r\n$FACETS = 1\r\n$SE = \" \"\r\n"
                         "$LABEL = 1, $C(1)\r\n$RATING = $C(2)\r\n");
  comment.clear();
  std::string line = "7 5 " + std::string(kLine - 4, 'x') + "\r\n";
  writeFile("d.dat", line);
  line.clear();

  Outcome out = run("k.key");
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(sameText(out.console, consoleToPhaseFour("50000002") + " 1-1\n" +
                                          consoleFromPhaseFive("1", "1", "1", "5")));
  EXPECT_TRUE(sameText(outputAfterHeading("o.out"),
                       std::string(kHeadOfOneFacet) + "7=\r\n*\r\nData =\r\n7,5\r\n"));
}

// Every line of the data file names a new element of facet 1.
void writeElementRun(int elements) {
  writeFile("k.key", "$INPUT = d.dat\n$OUTPUT = o.out\n$FACETS = 1\n$LABEL = 1, $C(1)\n$RATING = 1\n");
  std::string data;
  for (int i = 1; i <= elements; ++i) data += std::to_string(i) + "\r\n";
  writeFile("d.dat", data);
}

std::string elementList(int elements) {
  std::string list;
  for (int i = 1; i <= elements; ++i) list += " 1-" + std::to_string(i);
  return list;
}

TEST_F(HostileRunTest, ThirtyTwoThousandElementsAccepted) {
  writeElementRun(32000);
  Outcome out = run("k.key");
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(sameText(out.console, consoleToPhaseFour("3") + elementList(32000) + "\n" +
                                          consoleFromPhaseFive("32000", "32000", "320")));
  // one data line covers at most 100 elements of its range facet
  std::string labels;
  for (int i = 1; i <= 32000; ++i) labels += std::to_string(i) + "=\r\n";
  const std::string ratings = ratingsOfHundreds(32000);
  EXPECT_TRUE(sameText(outputAfterHeading("o.out"),
                       kHeadOfOneFacet + labels + "*\r\nData =\r\n" + ratings));
}

TEST_F(HostileRunTest, ElementBeyondThirtyTwoThousandRefused) {
  writeElementRun(32001);
  Outcome out = run("k.key");
  EXPECT_EQ(out.status, 1);
  EXPECT_TRUE(sameText(out.console, consoleToPhaseFour("3") + elementList(32000) +
                             "\n"
                             "More than 32000 elements.  Reduce the size of your data.  (in line 32001)\n"
                             "in: $C(1)\n"
                             "Last keyword line: $LABEL=1,$C(1)\n"
                             "   Last data line: 32001\n"));
}

// KORVANT_MAX_ELEMENTS raises the capacity: 100,000 elements, each with a
// number and a label, are written in full; the next one is refused.
void writeLabelledElementRun(int elements) {
  writeFile("k.key", "$INPUT = d.dat\n$OUTPUT = o.out\n$FACETS = 1\n"
                     "$LABEL = 1, $C(1), \"E\" + $C(1)\n$RATING = 1\n");
  std::string data;
  for (int i = 1; i <= elements; ++i) data += std::to_string(i) + "\r\n";
  writeFile("d.dat", data);
}

TEST_F(HostileRunTest, HundredThousandElementsWithCapacityFromEnvironment) {
  setCapacity("100000");
  writeLabelledElementRun(100000);
  Outcome out = run("k.key");
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(sameText(out.console, consoleToPhaseFour("3", "100000") + elementList(100000) +
                                          "\n" + consoleFromPhaseFive("100000", "100000", "1000")));
  std::string labels;
  for (int i = 1; i <= 100000; ++i) labels += std::to_string(i) + "=E" + std::to_string(i) + "\r\n";
  const std::string ratings = ratingsOfHundreds(100000);
  EXPECT_TRUE(sameText(outputAfterHeading("o.out"),
                       kHeadOfOneFacet + labels + "*\r\nData =\r\n" + ratings));
}

TEST_F(HostileRunTest, ElementBeyondCapacityFromEnvironmentRefused) {
  setCapacity("100000");
  writeLabelledElementRun(100001);
  Outcome out = run("k.key");
  EXPECT_EQ(out.status, 1);
  EXPECT_TRUE(sameText(out.console, consoleToPhaseFour("3", "100000") + elementList(100000) +
                             "\n"
                             "More than 100000 elements.  Reduce the size of your data.  (in line 100001)\n"
                             "in: $C(1)\n"
                             "Last keyword line: $LABEL=1,$C(1),\"E\" + $C(1)\n"
                             "   Last data line: 100001\n"));
}

// A capacity below the usual one is kept (the free memory lowers it only
// to more than 1000); one that is no whole number from 1 to 1000000000
// stops the run before anything is read or written.
TEST_F(HostileRunTest, CapacityFromEnvironmentLowerOrRefused) {
  setCapacity("3");
  writeElementRun(4);
  Outcome low = run("k.key");
  EXPECT_EQ(low.status, 1);
  EXPECT_TRUE(sameText(low.console, consoleToPhaseFour("3", "3") + elementList(3) +
                                        "\n"
                                        "More than 3 elements.  Reduce the size of your data.  (in line 4)\n"
                                        "in: $C(1)\n"
                                        "Last keyword line: $LABEL=1,$C(1)\n"
                                        "   Last data line: 4\n"));
  setCapacity("0004");  // leading zeros are allowed
  ::unlink("KORVANT.$$$");
  Outcome four = run("k.key");
  EXPECT_EQ(four.status, 0);
  EXPECT_TRUE(sameText(four.console, consoleToPhaseFour("3", "4") + elementList(4) + "\n" +
                                         consoleFromPhaseFive("4", "4", "1")));
  for (const char* bad : {"0", "-5", "1000000001", "99999999999", "12x", " 5", "5 ", "1e6",
                          "100,000", "+7"}) {
    SCOPED_TRACE(bad);
    setCapacity(bad);
    ::unlink("KORVANT.$$$");
    ::unlink("o.out");
    Outcome out = run("k.key");
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.console,
              "KORVANT Version No. 1.40\n"
              "Formats raw observations into label and rating files for many-facet analysis\n"
              "\n"
              "KORVANT_MAX_ELEMENTS must be a whole number from 1 to 1000000000: " +
                  std::string(bad) + "\n");
    EXPECT_NE(::access("KORVANT.$$$", F_OK), 0);
    EXPECT_NE(::access("o.out", F_OK), 0);
  }
}

// 1+1+...+1: every operator is one level deeper, so the evaluation stops in
// order at the nesting limit, on the right operand one level too deep.
TEST_F(HostileRunTest, ExpressionOf100000CharactersStopsInOrder) {
  const int terms = 50000;
  std::string expression = "11";  // term k >= 2 stands at column 2k
  for (int i = 1; i < terms; ++i) expression += "+1";
  ASSERT_EQ(expression.size(), 100000u);
  writeFile("k.key", "$INPUT = d.dat\n$OUTPUT = o.out\n$FACETS = 1\nX = " + expression +
                         "\n$LABEL = 1, X\n$RATING = 1\n");
  writeFile("d.dat", "1\r\n");

  Outcome out = run("k.key");
  const int failingTerm = terms + 1 - expr::kMaxNestingDepth;  // 48001
  const size_t column = static_cast<size_t>(2 * failingTerm);
  EXPECT_EQ(out.status, 1);
  EXPECT_TRUE(sameText(out.console, consoleToPhaseTwo() +
                             "\n"
                             "Expression too deeply nested: 1  (in line 4)\n" +
                             std::string(column - 1, ' ') + "v\n" + expression + "\n" +
                             "Last keyword line: X = " + expression + "\n"));
}

// 10,000 groups inside each other: each group resolved is one level
// deeper, so the innermost group's "1" fails kMaxNestingDepth - 1 groups
// later. Its column in that rebuilt text is mapped back through every
// group resolved before, each shifting it by the two parentheses it lost.
TEST_F(HostileRunTest, TenThousandNestedGroupsStopInOrder) {
  const int groups = 10000;
  const std::string expression = std::string(groups, '(') + "1" + std::string(groups, ')');
  writeFile("k.key", "$INPUT = d.dat\n$OUTPUT = o.out\n$FACETS = 1\nX = " + expression +
                         "\n$LABEL = 1, X\n$RATING = 1\n");
  writeFile("d.dat", "1\r\n");

  Outcome out = run("k.key");
  const int resolved = expr::kMaxNestingDepth - 1;
  const size_t column = static_cast<size_t>(groups - resolved + 1 + 2 * resolved);  // 12000
  EXPECT_EQ(out.status, 1);
  EXPECT_TRUE(sameText(out.console, consoleToPhaseTwo() +
                                        "\n"
                                        "Expression too deeply nested: 1  (in line 4)\n" +
                                        std::string(column - 1, ' ') + "v\n" + expression + "\n" +
                                        "Last keyword line: X = " + expression + "\n"));
}

// Under the sanitizers every turn costs a hundred times more; fewer line
// groups take the same paths.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kLoopGroups = 50;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kLoopGroups = 50;
#else
constexpr int kLoopGroups = 1000;
#endif
#else
constexpr int kLoopGroups = 1000;
#endif

TEST_F(HostileRunTest, LoopOf32767TurnsInEveryGroupOfAThousandLines) {
  writeFile("k.key",
            "$INPUT = d.dat\n$OUTPUT = o.out\n$FACETS = 1\n$DO = 32767\n$AGAIN\n"
            "$LABEL = 1, 1\n$RATING = 1\n");
  std::string data;
  for (int i = 0; i < kLoopGroups; ++i) data += "1\r\n";
  writeFile("d.dat", data);

  Outcome out = run("k.key");
  const std::string groups = std::to_string(kLoopGroups);
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(sameText(out.console, consoleToPhaseFour("3") + " 1-1\n" +
                                          consoleFromPhaseFive(groups, groups, "1")));
  EXPECT_TRUE(sameText(outputAfterHeading("o.out"), std::string(kHeadOfOneFacet) +
                                                        "1=\r\n*\r\nData =\r\nR" + groups +
                                                        ",1,1\r\n"));
}

// A data file is read three times from its start: a pipe (which would make
// the run wait for a writer) or a device (which never ends) is refused.
TEST_F(HostileRunTest, DataFileThatIsNoRegularFileIsRefused) {
  ASSERT_EQ(::mkfifo("pipe.dat", 0600), 0);
  for (const std::string name : {"pipe.dat", "/dev/zero"}) {
    SCOPED_TRACE(name);
    writeFile("k.key", "$INPUT = " + name + "\n$OUTPUT = o.out\n$FACETS = 1\n$LABEL = 1, 1\n$RATING = 1\n");
    Outcome out = run("k.key");
    EXPECT_EQ(out.status, 1);
    EXPECT_TRUE(sameText(out.console, consoleToPhaseTwo() +
                                          "Maximum number of elements processable = 32000\n"
                                          "\n"
                                          "Opening the $Output+$Spoutput file: \"o.out\"..\n"
                                          "\n"
                                          "Opening the $Input file: \"" + name + "\"..\n"
                                          "Cannot read file \"" + name + "\": Not a regular file\n"));
  }
}

// ---------------------------------------------------------------- two runs

using testing_support::programPath;

// Starts the program on k.key in the current folder; its console goes to
// the returned pipe end, or, with `noReader`, into a pipe nobody reads.
// `pause`: KORVANT_TEST_PAUSE for the run, when not empty.
pid_t startProgram(const std::string& program, int& consoleFd, bool noReader = false,
                   const std::string& pause = "") {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  if (noReader) {
    ::close(fds[0]);
    fds[0] = -1;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    int none = ::open("/dev/null", O_RDONLY);
    ::dup2(none, 0);
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);  // both streams on the one pipe, as on a terminal
    if (fds[0] >= 0) ::close(fds[0]);
    ::close(fds[1]);
    if (!pause.empty()) ::setenv("KORVANT_TEST_PAUSE", pause.c_str(), 1);
    ::execl(program.c_str(), "korvant", "k.key", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  consoleFd = fds[0];
  return pid;
}

// Reads until `wanted` has been seen (or to the end when it is empty).
std::string readConsole(int fd, const std::string& wanted, std::string sofar = "") {
  char buf[65536];
  while (wanted.empty() || sofar.find(wanted) == std::string::npos) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    sofar.append(buf, static_cast<size_t>(n));
  }
  return sofar;
}

int exitStatus(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(HostileRunTest, SecondRunInTheSameFolderIsRefusedAndTouchesNothing) {
  const std::string program = programPath();
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program;
  // The first run waits in Phase 4, holding the head text, until the
  // second has ended.
  writeFile("k.key", "$INPUT = d.dat\n$OUTPUT = o.out\n$FACETS = 1\n$LABEL = 1, 1\n$RATING = 1\n"
                     "$P = \"" + std::string(100, '-') + "\"\n");
  std::string data;
  for (int i = 0; i < 20000; ++i) data += "1\r\n";
  writeFile("d.dat", data);

  const testing_support::PausePoint pause(dir_.path());
  int firstConsole = -1;
  pid_t first = startProgram(program, firstConsole, false, pause.value("pass4:100"));
  ASSERT_GT(first, 0);
  struct KillUnlessWaited {  // a paused run left by a failed assertion
    pid_t pid;
    ~KillUnlessWaited() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } guard{first};
  std::string firstText;
  ASSERT_TRUE(testing_support::waitUntilPaused(pause, firstConsole, firstText)) << firstText;
  ASSERT_NE(firstText.find("Phase 4: Reading labels"), std::string::npos) << firstText;
  const std::string headBefore = readFile("KORVANT.$$$");  // still in the first run's buffer

  int secondConsole = -1;
  pid_t second = startProgram(program, secondConsole);
  ASSERT_GT(second, 0);
  std::string secondText = readConsole(secondConsole, "");
  ::close(secondConsole);
  EXPECT_EQ(exitStatus(second), 1);
  EXPECT_TRUE(sameText(secondText, consoleToPhaseTwo() +
                                       "\n"
                                       "KORVANT.$$$ is in use by another run in this directory\n"));
  EXPECT_EQ(readFile("KORVANT.$$$"), headBefore);

  pause.release();
  firstText = readConsole(firstConsole, "", firstText);
  ::close(firstConsole);
  guard.pid = -1;
  EXPECT_EQ(exitStatus(first), 0);
  EXPECT_NE(firstText.find("Number of ratings = 20000  Lines of data = 1 \n"), std::string::npos);
  EXPECT_NE(::access("KORVANT.$$$", F_OK), 0);
  // the first run's head text, once, at the head of its label file
  const std::string labels = readFile("o.out");
  const std::string opening = "; KORVANT Version No. 1.40\r\n; Run on ";
  EXPECT_EQ(labels.compare(0, opening.size(), opening), 0);
  size_t from = labels.find("; from Keyword file: K.KEY\r\nFacets = 1\r\nModels =\r\n");
  EXPECT_NE(from, std::string::npos);
  EXPECT_EQ(labels.find("; from Keyword file:", from + 1), std::string::npos);
}

// A console piped into a program that stops reading at once: the console
// text is lost, the run goes on and writes its files in full, and the exit
// status tells that the console failed.
TEST_F(HostileRunTest, ConsoleThatStopsReadingLosesOnlyConsoleText) {
  const std::string program = programPath();
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program;
  writeFile("k.key", "$INPUT = d.dat\n$OUTPUT = o.out\n$FACETS = 1\n$LABEL = 1, 1\n$RATING = 1\n");
  writeFile("d.dat", "1\r\n1\r\n");
  int console = -1;
  pid_t pid = startProgram(program, console, true);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(exitStatus(pid), 1);
  EXPECT_TRUE(sameText(outputAfterHeading("o.out"),
                       std::string(kHeadOfOneFacet) + "1=\r\n*\r\nData =\r\nR2,1,1\r\n"));
}

}  // namespace
