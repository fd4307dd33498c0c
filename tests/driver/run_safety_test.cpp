// Run safety: a run never mixes up, cuts or overwrites files it should not,
// never hangs, and stops on Ctrl+C. Runs whose outcome is all in the folder
// are driver::runKorvant in process with a capturing console; runs that
// need descriptors, signals, a file size limit or a second process at the
// same time are the program itself, started beside this test program.
//
// A run that is to be caught at a moment of its own (a second run, a
// change of its data file, Ctrl+C) waits there for the test
// (KORVANT_TEST_PAUSE). The waits below are hang guards only (a run that
// does not end is killed and the test fails); no assertion depends on how
// fast a run is.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "driver/run_phases.h"
#include "run/run_state.h"
#include "platform/files.h"
#include "tests/driver/run_test_support.h"
#include "tests/test_support.h"

namespace {

using testing_support::readFile;
using testing_support::ScopedTempDir;
using testing_support::writeFile;

using testing_support::afterHeading;
using testing_support::Outcome;
using testing_support::PausePoint;
using testing_support::programPath;
using testing_support::runInProcess;
using testing_support::temporariesIn;

bool isSymbolicLink(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool exists(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0;
}

class RunSafetyTest : public testing_support::InTempFolderTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(temporariesIn("."), std::vector<std::string>()) << "temporary outputs left";
    InTempFolderTest::TearDown();
  }
};

// The label file and the ratings after it, for the data "1" and "2" with
// one facet: everything after the three heading lines.
const std::string kSharedOutput = std::string(testing_support::kHeadOfOneFacet) +
    "1=\r\n"
    "2=\r\n"
    "*\r\n"
    "Data =\r\n"
    "1-2,1,1\r\n";

void writeTwoLineJob(const std::string& output, const std::string& specOutput) {
  writeFile("k.key", "$INPUT = d.dat\n$OUTPUT = " + output + "\n$SPOUTPUT = " + specOutput +
                         "\n$FACETS = 1\n$LABEL = 1, $C(1)\n$RATING = 1\n");
  writeFile("d.dat", "1\r\n2\r\n");
}

// ---------------------------------------------------------------- aliases

TEST_F(RunSafetyTest, OneOutputInTwoSpellingsIsOneFile) {
  ::mkdir("sub", 0777);
  const std::string folder = dir_.path();
  const std::string base = folder.substr(folder.rfind('/') + 1);
  struct Case {
    const char* what;
    std::string second;       // $SPOUTPUT beside $OUTPUT = r.txt
    bool earlierFile;         // r.txt exists before the run
  };
  const Case cases[] = {
      {"dot slash", "./r.txt", false},
      {"dot slash, file exists", "./r.txt", true},
      {"absolute path", folder + "/r.txt", false},
      {"through the parent", "../" + base + "/r.txt", true},
      {"through a subfolder", "sub/../r.txt", false},
      {"trailing blank", "\"r.txt \"", true},
      {"symbolic link", "link.txt", true},
      {"dangling symbolic link", "link.txt", false},
      {"hard link", "hard.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink("r.txt");
    ::unlink("link.txt");
    ::unlink("hard.txt");
    if (c.earlierFile) writeFile("r.txt", "earlier\r\n");
    if (c.second == "link.txt") {
      ASSERT_EQ(::symlink("r.txt", "link.txt"), 0);
    }
    if (c.second == "hard.txt") {
      ASSERT_EQ(::link("r.txt", "hard.txt"), 0);
    }
    writeTwoLineJob("r.txt", c.second);
    Outcome out = runInProcess("k.key");
    EXPECT_EQ(out.status, 0) << out.console;
    EXPECT_NE(out.console.find("Opening the $Output+$Spoutput file"), std::string::npos);
    EXPECT_EQ(afterHeading("r.txt"), kSharedOutput);
    if (c.second == "link.txt") {
      EXPECT_TRUE(isSymbolicLink("link.txt"));
    }
    if (c.second == "hard.txt") {  // written in place: both names still show it
      EXPECT_EQ(afterHeading("hard.txt"), kSharedOutput);
    }
  }
}

TEST_F(RunSafetyTest, TwoDifferentOutputsStayTwoFiles) {
  writeTwoLineJob("r.txt", "./s.txt");
  Outcome out = runInProcess("k.key");
  EXPECT_EQ(out.status, 0) << out.console;
  EXPECT_NE(out.console.find("Opening the $Spoutput file"), std::string::npos);
  EXPECT_EQ(readFile("r.txt"), "1-2,1,1\r\n");
  EXPECT_NE(readFile("s.txt").find("Data file = r.txt\r\n"), std::string::npos);
}

// ---------------------------------------------------------------- outputs replaced when complete

TEST_F(RunSafetyTest, OutputThroughALinkReplacesItsTargetAndKeepsItsMode) {
  ::mkdir("elsewhere", 0777);
  writeFile("elsewhere/r.txt", "earlier\r\n");
  ASSERT_EQ(::chmod("elsewhere/r.txt", 0600), 0);
  ASSERT_EQ(::symlink("elsewhere/r.txt", "r.txt"), 0);
  writeTwoLineJob("r.txt", "r.txt");
  Outcome out = runInProcess("k.key");
  EXPECT_EQ(out.status, 0) << out.console;
  EXPECT_TRUE(isSymbolicLink("r.txt"));
  EXPECT_EQ(afterHeading("elsewhere/r.txt"), kSharedOutput);
  struct stat info {};
  ASSERT_EQ(::stat("elsewhere/r.txt", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(temporariesIn("elsewhere"), std::vector<std::string>());
}

TEST_F(RunSafetyTest, OutputThatIsADeviceIsWrittenDirectly) {
  writeTwoLineJob("/dev/null", "s.txt");
  Outcome out = runInProcess("k.key");
  EXPECT_EQ(out.status, 0) << out.console;
  EXPECT_NE(readFile("s.txt").find("Data file = /dev/null\r\n"), std::string::npos);
  EXPECT_EQ(temporariesIn("/dev"), std::vector<std::string>());
}

// A fault in the second pass: both outputs of the earlier run stay byte
// for byte, and no temporary output is left, in the folder or beside them.
TEST_F(RunSafetyTest, FaultInSecondPassLeavesEarlierOutputs) {
  ::mkdir("out", 0777);
  writeFile("out/r.txt", "earlier ratings\r\n");
  writeFile("out/s.txt", "earlier labels\r\n");
  writeFile("k.key",
            "$INPUT = d.dat\n$OUTPUT = out/r.txt\n$SPOUTPUT = out/s.txt\n$FACETS = 1\n"
            "$LABEL = 1, $C(1)\nR = $N($C(1)) - 2\n$RATING = 1, R\n");
  writeFile("d.dat", "3\r\n4\r\n1\r\n");
  Outcome out = runInProcess("k.key");
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.console.find("Phase 6"), std::string::npos);
  EXPECT_NE(out.console.find("Invalid replicate value"), std::string::npos) << out.console;
  EXPECT_EQ(readFile("out/r.txt"), "earlier ratings\r\n");
  EXPECT_EQ(readFile("out/s.txt"), "earlier labels\r\n");
  EXPECT_EQ(temporariesIn("out"), std::vector<std::string>());
  EXPECT_FALSE(exists("KORVANT.$$$"));  // copied in Phase 5, gone as before
}

// ---------------------------------------------------------------- the head file

TEST_F(RunSafetyTest, HeadFileThatIsNoPlainFileIsRefusedAndUntouched) {
  struct Case {
    const char* what;
    void (*make)();
    const char* reason;
  };
  const Case cases[] = {
      {"symbolic link", [] { ASSERT_EQ(::symlink("victim.txt", "KORVANT.$$$"), 0); },
       "it is a symbolic link"},
      {"dangling symbolic link", [] { ASSERT_EQ(::symlink("made.txt", "KORVANT.$$$"), 0); },
       "it is a symbolic link"},
      {"hard link", [] { ASSERT_EQ(::link("victim.txt", "KORVANT.$$$"), 0); },
       "it has more than one link"},
      {"folder", [] { ASSERT_EQ(::mkdir("KORVANT.$$$", 0777), 0); }, "it is not a regular file"},
      {"pipe", [] { ASSERT_EQ(::mkfifo("KORVANT.$$$", 0600), 0); }, "it is not a regular file"},
  };
  writeTwoLineJob("r.txt", "r.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("victim.txt", "the user's own file\n");
    c.make();
    Outcome out = runInProcess("k.key");
    EXPECT_EQ(out.status, 1);
    const std::string last =
        std::string("\nCannot use the temporary file KORVANT.$$$: ") + c.reason + "\n";
    ASSERT_GE(out.console.size(), last.size());
    EXPECT_EQ(out.console.substr(out.console.size() - last.size()), last) << out.console;
    EXPECT_EQ(readFile("victim.txt"), "the user's own file\n");
    EXPECT_FALSE(exists("made.txt"));
    EXPECT_FALSE(exists("r.txt"));
    if (::rmdir("KORVANT.$$$") != 0) ::unlink("KORVANT.$$$");
  }
}

TEST_F(RunSafetyTest, HeadFileNamedAsAnInputIsRefused) {
  struct Case {
    const char* what;
    const char* tail;
    const char* key;
    const char* message;
  };
  const Case cases[] = {
      {"$INPUT", "k.key", "$INPUT = KORVANT.$$$\n",
       "Input file is the temporary file KORVANT.$$$: KORVANT.$$$  (in line 5)\n"},
      {"$INPUT through a link", "k.key", "$INPUT = head.lnk\n",
       "Input file is the temporary file KORVANT.$$$: head.lnk  (in line 5)\n"},
      {"$SPINPUT", "k.key", "$INPUT = d.dat\n$SPINPUT = ./korvant.$$$\n",
       "Input file is the temporary file KORVANT.$$$: ./korvant.$$$  (in line 6)\n"},
  };
  ASSERT_EQ(::symlink("KORVANT.$$$", "head.lnk"), 0);
  writeFile("d.dat", "1\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("k.key",
              std::string(c.key) + "$OUTPUT = r.txt\n$FACETS = 1\n$LABEL = 1, 1\n$RATING = 1\n");
    Outcome out = runInProcess(c.tail);
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.console.find(std::string("\n") + c.message + "in: K.KEY\n"), std::string::npos)
        << out.console;
    EXPECT_FALSE(exists("r.txt"));
  }
  // Named as the Keyword file, a KORVANT.$$$ left by an earlier run is
  // refused before anything is written to it.
  writeFile("KORVANT.$$$", "left by an earlier run\r\n");
  Outcome out = runInProcess("korvant.$$$");
  EXPECT_EQ(out.status, 1);
  const std::string last = "\nInput file is the temporary file KORVANT.$$$: KORVANT.$$$\n";
  EXPECT_EQ(out.console.substr(out.console.size() - last.size()), last) << out.console;
  EXPECT_EQ(readFile("KORVANT.$$$"), "left by an earlier run\r\n");
}

// ---------------------------------------------------------------- inputs that are no files

TEST_F(RunSafetyTest, KeywordFileAndSpinputMustBeRegularFiles) {
  ASSERT_EQ(::mkfifo("pipe.key", 0600), 0);
  Outcome out = runInProcess("pipe.key");
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.console.find("\nCannot read file \"pipe.key\": Not a regular file\n"),
            std::string::npos)
      << out.console;

  ASSERT_EQ(::mkfifo("pipe.spi", 0600), 0);
  writeFile("d.dat", "1\r\n");
  for (const std::string name : {"pipe.spi", "/dev/zero"}) {
    SCOPED_TRACE(name);
    writeFile("k.key", "$INPUT = d.dat\n$SPINPUT = " + name +
                           "\n$OUTPUT = r.txt\n$FACETS = 1\n$LABEL = 1, 1\n$RATING = 1\n");
    out = runInProcess("k.key");
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.console.find("\nCannot read file \"" + name + "\": Not a regular file\n"),
              std::string::npos)
        << out.console;
    EXPECT_FALSE(exists("r.txt"));
  }
}

// ---------------------------------------------------------------- runs of the program

enum class Input { kNull, kClosed, kFolder, kPipe };

struct Launch {
  std::vector<std::string> args{"k.key"};
  Input input = Input::kNull;
  bool closeConsole = false;
  std::string consoleFile;  ///< when set, the console is appended to this file
  rlim_t fileSizeLimit = RLIM_INFINITY;
  std::string pause;    ///< KORVANT_TEST_PAUSE for the run, when set
  std::string threads;  ///< KORVANT_THREADS for the run, when set
};

struct Child {
  pid_t pid = -1;
  int console = -1;  ///< read end of its console (-1 when closed)
  int input = -1;    ///< write end of its standard input (Input::kPipe)
  ~Child() {
    if (console >= 0) ::close(console);
    if (input >= 0) ::close(input);
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

void start(const Launch& how, Child& child) {
  const std::string program = programPath();
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program;
  int out[2], in[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(in), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    switch (how.input) {
      case Input::kNull: ::dup2(::open("/dev/null", O_RDONLY), 0); break;  // above 2: all are open
      case Input::kClosed: ::close(0); break;
      case Input::kFolder: ::dup2(::open(".", O_RDONLY | O_DIRECTORY), 0); break;
      case Input::kPipe: ::dup2(in[0], 0); break;
    }
    if (how.closeConsole) {
      int none = ::open("/dev/null", O_WRONLY);  // a number above 2: 1 is still open
      ::dup2(none, 2);
      ::close(none);
      ::close(1);  // and nothing opens after this
    } else if (!how.consoleFile.empty()) {
      ::dup2(::open(how.consoleFile.c_str(), O_WRONLY | O_APPEND), 1);
      ::dup2(1, 2);
    } else {
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
    }
    for (int fd = 3; fd < 64; ++fd) ::close(fd);
    struct rlimit limit {how.fileSizeLimit, how.fileSizeLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGINT, SIG_DFL);
    if (!how.pause.empty()) ::setenv("KORVANT_TEST_PAUSE", how.pause.c_str(), 1);
    if (!how.threads.empty()) ::setenv("KORVANT_THREADS", how.threads.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>("korvant")};
    for (const std::string& a : how.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(in[0]);
  child.pid = pid;
  child.console = out[0];
  if (how.input == Input::kPipe) {
    child.input = in[1];
  } else {
    ::close(in[1]);
  }
}

double now() {
  struct timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr double kHangGuard = 120.0;  // seconds; only a run that hangs comes near it

// Reads the console until `wanted` has come (or to its end when empty).
std::string readConsole(Child& child, const std::string& wanted, std::string sofar = "") {
  const double until = now() + kHangGuard;
  char buf[65536];
  while ((wanted.empty() || sofar.find(wanted) == std::string::npos) && now() < until) {
    struct pollfd p {child.console, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    ssize_t n = ::read(child.console, buf, sizeof buf);
    if (n <= 0) break;
    sofar.append(buf, static_cast<size_t>(n));
  }
  return sofar;
}

// The exit status, or -1 when the run did not end in `seconds` (it is
// then killed) or was killed by a signal.
int exitStatus(Child& child, double seconds = kHangGuard) {
  const double until = now() + seconds;
  int status = 0;
  for (;;) {
    pid_t got = ::waitpid(child.pid, &status, WNOHANG);
    if (got == child.pid) break;
    if (now() > until) return -1;  // the destructor kills it
    ::usleep(10000);
  }
  child.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string endOf(const std::string& text, size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

// True when `text` ends with `end`; shows the end of `text` otherwise.
::testing::AssertionResult endsWith(const std::string& text, const std::string& end) {
  if (endOf(text, end.size()) == end) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the text ends with\n" << endOf(text, end.size() + 200)
                                       << "\ninstead of\n" << end;
}

TEST_F(RunSafetyTest, ClosedConsoleDoesNotLendItsNumberToAnOutput) {
  writeTwoLineJob("r.txt", "r.txt");
  Launch how;
  how.closeConsole = true;
  Child child;
  start(how, child);
  EXPECT_EQ(exitStatus(child), 0);
  const std::string output = readFile("r.txt");
  EXPECT_EQ(output.find("; KORVANT Version No. 1.40\r\n; Run on "), 0u) << output;
  EXPECT_EQ(output.find("Phase"), std::string::npos) << output;
  EXPECT_EQ(afterHeading("r.txt"), kSharedOutput);
}

// /dev/stdout names the console, here a regular file: it is written
// directly, where the console writes, and neither emptied nor replaced.
TEST_F(RunSafetyTest, RatingsToTheConsoleFileAreWrittenIntoIt) {
  writeTwoLineJob("/dev/stdout", "s.txt");
  writeFile("console.txt", "before the run\n");
  struct stat before {}, after {};
  ASSERT_EQ(::stat("console.txt", &before), 0);
  Launch how;
  how.consoleFile = "console.txt";
  Child child;
  start(how, child);
  EXPECT_EQ(exitStatus(child), 0);
  ASSERT_EQ(::stat("console.txt", &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  const std::string console = readFile("console.txt");
  EXPECT_EQ(console.find("before the run\nKORVANT Version No. 1.40\n"), 0u);
  EXPECT_NE(console.find("=<\n1-2,1,1\r\nInput file lines: 2 \n"), std::string::npos) << console;
  EXPECT_TRUE(endsWith(console, "Formatted ratings written to $Output file: /dev/stdout\n"
                                "Number of ratings = 2  Lines of data = 1 \n"
                                "Linked subsets: 1\nRating categories: 1 (2)\n"));
}

TEST_F(RunSafetyTest, PromptEndsWhenStandardInputIsClosedOrUnreadable) {
  for (Input input : {Input::kClosed, Input::kFolder}) {
    SCOPED_TRACE(input == Input::kClosed ? "closed" : "a folder");
    Launch how;
    how.args = {"nothere.key", "X=5"};
    how.input = input;
    Child child;
    start(how, child);
    std::string console = readConsole(child, "");
    EXPECT_EQ(exitStatus(child), 1);
    EXPECT_TRUE(endsWith(console, "Keyword file not found, please re-enter:\n"
              "\n"
              "Keyword file name:\n"
              "Current variable assignments:\n"
              "X = 5\n"
              "\n"
              "No Keyword file name given\n"));
  }
}

// Ctrl+C ends every run that is waiting or looping, as a break. A loop
// prints a line each round: once the console shows rounds of it, one
// Ctrl+C must end it there. A run that waits in the system (for a reader
// of its output, for a reply) is sent Ctrl+C again until it ends, since
// one that comes just before the wait begins is taken before it (as a user
// would press it again).
TEST_F(RunSafetyTest, CtrlCStopsLoopsAndWaits) {
  struct Case {
    const char* what;
    const char* key;      // the Keyword file; nullptr: no Keyword file named
    const char* waitFor;  // console text after which the run loops or waits
    bool loops;
  };
  const Case cases[] = {
      {"loop whose condition stays true", "$DO = (K < 3)\n$P = \"round\"\n$AGAIN\n",
       "round\n\nround\n", true},
      {"loop of 32767 inside a loop of 32767",
       "$DO = 32767\n$DO = 32767\n$P = \"round\"\n$AGAIN\n$AGAIN\n", "round\n\nround\n", true},
      {"opening an output pipe that nobody reads", "", "Opening the $Output+$Spoutput file",
       false},
      {"prompt waiting for a reply", nullptr, "Keyword file name:", false},
  };
  ASSERT_EQ(::mkfifo("pipe.out", 0600), 0);
  writeFile("d.dat", "1\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Launch how;
    if (c.key == nullptr) {
      how.args = {};
      how.input = Input::kPipe;  // kept open: the prompt waits
    } else {
      writeFile("k.key", std::string("$INPUT = d.dat\n$OUTPUT = ") +
                             (*c.key ? "r.txt" : "pipe.out") + "\n$FACETS = 1\nK = 1\n" + c.key +
                             "$LABEL = 1, 1\n$RATING = 1\n");
    }
    Child child;
    start(how, child);
    std::string console = readConsole(child, c.waitFor);
    ASSERT_NE(console.find(c.waitFor), std::string::npos) << endOf(console, 300);
    int status = -1;
    if (c.loops) {
      ASSERT_EQ(::kill(child.pid, SIGINT), 0);
      console = readConsole(child, "", console);
      status = exitStatus(child);
    } else {
      for (const double until = now() + kHangGuard; child.pid > 0 && now() < until;) {
        ASSERT_EQ(::kill(child.pid, SIGINT), 0);
        status = exitStatus(child, 0.01);  // reaped: child.pid is -1
      }
      console = readConsole(child, "", console);
    }
    EXPECT_EQ(status, 130) << endOf(console, 300);
    EXPECT_TRUE(endsWith(console, "\n*Break*\n"));
    EXPECT_FALSE(exists("r.txt"));
  }
}

TEST_F(RunSafetyTest, FileSizeLimitIsReportedAndLeavesEarlierOutput) {
  writeFile("r.txt", "earlier\r\n");
  writeFile("k.key", "$INPUT = d.dat\n$OUTPUT = r.txt\n$FACETS = 1\n$LABEL = 1, $C(1)\n$RATING = 1\n");
  std::string data;
  for (int i = 1; i <= 5000; ++i) data += std::to_string(i) + "\r\n";
  writeFile("d.dat", data);  // about 40 KB of labels and ratings
  Launch how;
  how.fileSizeLimit = 16384;
  Child child;
  start(how, child);
  std::string console = readConsole(child, "");
  EXPECT_EQ(exitStatus(child), 1);
  EXPECT_TRUE(endsWith(console, "\nCannot write file \"r.txt\": File too large\n"));
  EXPECT_EQ(readFile("r.txt"), "earlier\r\n");
}

// A data file whose every line prints a text in both passes while $L is
// below 2000: far more than a pipe holds, so a run whose console is not
// read waits there, early in the pass, with most of the file unread.
void writeSlowConsoleJob(int lines) {
  writeFile("k.key",
            "$INPUT = d.dat\n$OUTPUT = r.txt\n$FACETS = 1\n$LABEL = 1, 1\n$RATING = 1\n"
            "$IF = $L < 2000\n$P = \"" + std::string(100, '-') + "\"\n$ENDIF\n");
  std::string data;
  data.reserve(static_cast<size_t>(lines) * 3);
  for (int i = 0; i < lines; ++i) data += "1\r\n";
  writeFile("d.dat", data);
}

TEST_F(RunSafetyTest, SecondRunIsRefusedWhileTheFirstWritesItsRatings) {
  writeSlowConsoleJob(20000);
  const PausePoint pause(dir_.path());
  for (const char* where : {"pass6:0", "pass6:10000", "rename:0"}) {
    SCOPED_TRACE(where);
    pause.reset();
    Launch paused;
    paused.pause = pause.value(where);
    Child first;
    start(paused, first);
    std::string firstText;
    ASSERT_TRUE(testing_support::waitUntilPaused(pause, first.console, firstText))
        << endOf(firstText, 300);
    ASSERT_NE(firstText.find("Phase 6: Writing formatted"), std::string::npos)
        << endOf(firstText, 300);

    Child second;
    start(Launch(), second);
    std::string secondText = readConsole(second, "");
    EXPECT_EQ(exitStatus(second), 1);
    EXPECT_TRUE(endsWith(secondText, "\nKORVANT.$$$ is in use by another run in this directory\n"));

    pause.release();
    firstText = readConsole(first, "", firstText);
    EXPECT_EQ(exitStatus(first), 0) << endOf(firstText, 300);
    EXPECT_NE(firstText.find("Number of ratings = 20000  Lines of data = 1 \n"), std::string::npos);
    const std::string output = readFile("r.txt");
    EXPECT_EQ(output.find('\0'), std::string::npos);
    EXPECT_EQ(output.find("; from Keyword file:"), output.rfind("; from Keyword file:"));
    EXPECT_TRUE(endsWith(output, "*\r\nData =\r\nR20000,1,1\r\n"));
    EXPECT_FALSE(exists("KORVANT.$$$"));
  }
}

// The data file changes while the run waits in a pass: cut or grown
// during the first pass (noticed when the second pass opens it), or during
// the second pass (noticed by the number of lines that pass read); on one
// thread and on four.
TEST_F(RunSafetyTest, DataFileChangedDuringTheRunEndsIt) {
  struct Case {
    const char* what;
    const char* where;  // the pause
    bool grow;
  };
  const Case cases[] = {
      {"cut in the first pass", "pass4:1000", false},
      {"grown in the first pass", "pass4:1000", true},
      {"cut in the second pass", "pass6:1000", false},
      {"grown in the second pass", "pass6:1000", true},
  };
  const PausePoint pause(dir_.path());
  for (const char* threads : {"1", "4"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + threads);
      pause.reset();
      writeFile("r.txt", "earlier\r\n");
      writeSlowConsoleJob(200000);  // 600 KB: more than the reader holds at once
      Launch how;
      how.pause = pause.value(c.where);
      how.threads = threads;
      Child child;
      start(how, child);
      std::string console;
      ASSERT_TRUE(testing_support::waitUntilPaused(pause, child.console, console))
          << endOf(console, 300);
      const bool firstPass = std::string(c.where).find("pass4") == 0;
      EXPECT_NE(console.find(firstPass ? "\nPhase 4: " : "\nPhase 6: "), std::string::npos);
      EXPECT_EQ(console.find("\nPhase 5: ") == std::string::npos, firstPass);
      if (c.grow) {
        int fd = ::open("d.dat", O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "1\r\n1\r\n", 6), 6);
        ::close(fd);
      } else {
        ASSERT_EQ(::truncate("d.dat", 9000), 0);
      }
      pause.release();
      console = readConsole(child, "", console);
      EXPECT_EQ(exitStatus(child), 1);
      EXPECT_TRUE(endsWith(console, "\nInput file changed during the run: d.dat\n"));
      EXPECT_EQ(readFile("r.txt"), "earlier\r\n");
    }
  }
}

}  // namespace
