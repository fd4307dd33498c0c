// Shared folders and stops: runs of the program as processes of their own,
// in folders that other users share (sticky, writable by all), as another
// user, and stopped by signals or changed under them at chosen moments.
//
// Cases with a second user run only as root: files of another user are
// made with chown, and the program runs as uid 4242 (which belongs to no
// one) in a child that gives up root first. A moment inside a run is
// reached with the test pause (KORVANT_TEST_PAUSE): the run creates
// "<path>.reached" and waits for "<path>"; the waits below only guard
// against a hang.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/driver/run_test_support.h"
#include "tests/test_support.h"

namespace {

using testing_support::afterHeading;
using testing_support::Outcome;
using testing_support::programPath;
using testing_support::readFile;
using testing_support::runInProcess;
using testing_support::temporariesIn;
using testing_support::writeFile;

constexpr uid_t kOther = 4242;       // the second user, who runs the program
constexpr uid_t kThird = 4243;       // a user who owns files and folders only
constexpr gid_t kSharedGroup = 4244;  // a group the second user is given
constexpr gid_t kForeignGroup = 4245;  // a group the second user is not in

bool isRoot() { return ::geteuid() == 0; }

#define SKIP_UNLESS_ROOT() \
  if (!isRoot()) GTEST_SKIP() << "needs root: files of a second user are made with chown"

bool exists(const std::string& name) {
  struct stat info {};
  return ::lstat(name.c_str(), &info) == 0;
}

struct stat statOf(const std::string& name) {
  struct stat info {};
  EXPECT_EQ(::stat(name.c_str(), &info), 0) << name;
  return info;
}

double now() {
  struct timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr double kHangGuard = 300.0;  // seconds; only a run that hangs comes near it

// How the program is started.
struct Launch {
  std::string folder = ".";         ///< its working folder
  std::vector<std::string> env;     ///< NAME=value set for it
  bool asOther = false;             ///< as kOther (root only)
  std::vector<gid_t> groups;        ///< kOther's supplementary groups
  bool summary = false;             ///< with --summary s.json
};

// The program as the second user can start it. The build folder may lie in
// a folder that only its owner may enter (a checkout in a private temporary
// folder), so a copy is made once, in a folder of its own that anyone may
// enter, and removed when the tests end.
std::string programOfOther() {
  static const std::string copy = [] {
    char folder[] = "/tmp/korvant-program-XXXXXX";
    if (::mkdtemp(folder) == nullptr || ::chmod(folder, 0755) != 0) return std::string();
    static std::string made;
    made = std::string(folder) + "/korvant";
    writeFile(made, readFile(programPath()));
    if (::chmod(made.c_str(), 0755) != 0) return std::string();
    std::atexit([] {
      ::unlink(made.c_str());
      ::rmdir(made.substr(0, made.rfind('/')).c_str());
    });
    return made;
  }();
  return copy;
}

// A run of the program; its console (both streams) goes to `console`.
class Process {
 public:
  Process(const Launch& how, const std::string& console) : console_(console) {
    const std::string program = how.asOther ? programOfOther() : programPath();
    pid_ = ::fork();
    if (pid_ != 0) return;
    int out = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::dup2(::open("/dev/null", O_RDONLY), 0);
    for (int fd = 3; fd < 64; ++fd) ::close(fd);
    if (::chdir(how.folder.c_str()) != 0) ::_exit(126);
    for (const std::string& e : how.env) ::putenv(const_cast<char*>(e.c_str()));
    ::signal(SIGINT, SIG_DFL);
    sigset_t none;  // the run starts with no signal blocked, whatever this thread blocks
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (how.asOther) {
      if (::setgroups(how.groups.size(), how.groups.data()) != 0 ||
          ::setresgid(kOther, kOther, kOther) != 0 || ::setresuid(kOther, kOther, kOther) != 0) {
        ::_exit(126);
      }
    }
    char* plain[] = {const_cast<char*>("korvant"), const_cast<char*>("k.key"), nullptr};
    char* summed[] = {const_cast<char*>("korvant"), const_cast<char*>("--summary"),
                      const_cast<char*>("s.json"), const_cast<char*>("k.key"), nullptr};
    char** argv = how.summary ? summed : plain;
    ::execv(program.c_str(), argv);
    ::_exit(127);
  }
  ~Process() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The wait status once the run has ended (-1 when it hangs: killed).
  int end() {
    const double until = now() + kHangGuard;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (now() > until) return -1;
      ::usleep(5000);
    }
    pid_ = -1;
    return status;
  }
  // Sends the signal and waits for the end as end() does. The signal is
  // sent again every second while the run goes on: a sanitizer's runtime
  // may hold a signal back and never hand it to the program's handler,
  // and the run takes a repeated stop as the first one.
  int endBySignal(int signal) {
    const double until = now() + kHangGuard;
    double resend = 0;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (now() > until) return -1;
      if (now() >= resend) {
        ::kill(pid_, signal);
        resend = now() + 1.0;
      }
      ::usleep(5000);
    }
    pid_ = -1;
    return status;
  }
  std::string console() const { return readFile(console_); }

 private:
  pid_t pid_ = -1;
  std::string console_;
};

// Waits (bounded: long enough for a sanitizer build on a loaded machine)
// until the run has reached its pause.
::testing::AssertionResult reached(const std::string& pausePath, const Process& run) {
  const double until = now() + 300.0;
  while (!exists(pausePath + ".reached")) {
    if (now() > until) {
      return ::testing::AssertionFailure() << "the run did not reach its pause:\n"
                                           << run.console();
    }
    ::usleep(2000);
  }
  return ::testing::AssertionSuccess();
}

void letGo(const std::string& pausePath) { writeFile(pausePath, ""); }

std::string exitText(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Keyword file and data: labels in `labels`, ratings in `out`.
void writeJob(const std::string& folder, const std::string& out, const std::string& labels,
              int lines = 3) {
  writeFile(folder + "/k.key", "$INPUT = d.dat\n$OUTPUT = " + out + "\n$SPOUTPUT = " + labels +
                                   "\n$FACETS = 1\n$LABEL = 1, $C(1)\n$RATING = 1\n");
  std::string data;
  for (int i = 1; i <= lines; ++i) data += std::to_string(i) + "\r\n";
  writeFile(folder + "/d.dat", data);
}

class SharedFolderTest : public testing_support::InTempFolderTest {
 protected:
  void SetUp() override {
    InTempFolderTest::SetUp();
    base_ = dir_.path();
    ASSERT_EQ(::chmod(base_.c_str(), 0755), 0);  // the second user passes through
  }
  // A folder of `owner` with `mode`.
  void makeFolder(const std::string& name, uid_t owner, mode_t mode) {
    ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
    ASSERT_EQ(::chown(name.c_str(), owner, owner), 0);
    ASSERT_EQ(::chmod(name.c_str(), mode), 0);
  }
  void own(const std::string& name, uid_t owner, gid_t group) {
    ASSERT_EQ(::lchown(name.c_str(), owner, group), 0) << name;
  }
  std::string base_;
};

// ---------------------------------------------------------------- links in shared folders

// A symbolic link named as an output, in a folder that is sticky and
// writable by all, is followed only when it belongs to the user running
// the program or to the folder's owner; otherwise the run ends before any
// output is written, and the file the link points at is untouched (or,
// for a link that points nowhere, not made).
TEST_F(SharedFolderTest, OtherUsersLinksInStickyFoldersAreNotFollowed) {
  SKIP_UNLESS_ROOT();
  struct Case {
    const char* what;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool asOther;        // the program runs as kOther, else as root
    bool dangling;       // the link points at no file
    bool linkIsLabels;   // the link is $SPOUTPUT, else $OUTPUT
    bool followed;
  };
  const Case cases[] = {
      {"another user's link", 01777, 0, kOther, false, false, false, false},
      {"another user's dangling link", 01777, 0, kOther, false, true, false, false},
      {"another user's link as the label file", 01777, 0, kOther, false, false, true, false},
      {"a third user's link, run as the second", 01777, 0, kThird, true, false, false, false},
      {"the runner's own link", 01777, 0, 0, false, false, false, true},
      {"the runner's own dangling link", 01777, 0, 0, false, true, false, true},
      {"the folder owner's link", 01777, kThird, kThird, false, false, false, true},
      {"the folder owner's link, run as another", 01777, 0, 0, true, false, false, true},
      {"another user's link in a folder that is not sticky", 0777, 0, kOther, false, false,
       false, true},
      {"another user's link in a sticky folder only its owner writes", 01755, kOther, kThird,
       true, false, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string at = "case" + std::to_string(++n);
    const uid_t runner = c.asOther ? kOther : 0;
    makeFolder(at, runner, 0755);                   // the runner's working folder
    makeFolder(at + "/own", runner, 0755);          // where the victim's file is
    makeFolder(at + "/shared", c.folderOwner, c.folderMode);
    writeFile(at + "/own/notes.txt", "the victim's notes\n");
    own(at + "/own/notes.txt", runner, runner);
    const std::string linkTo = c.dangling ? "../own/made.txt" : "../own/notes.txt";
    ASSERT_EQ(::symlink(linkTo.c_str(), (at + "/shared/r.txt").c_str()), 0);
    own(at + "/shared/r.txt", c.linkOwner, c.linkOwner);
    const std::string name = "shared/r.txt";
    writeJob(at, c.linkIsLabels ? "r2.txt" : name, c.linkIsLabels ? name : "s.txt");
    Launch how;
    how.folder = at;
    how.asOther = c.asOther;
    Process run(how, base_ + "/" + at + ".console");
    const int status = run.end();
    const std::string console = run.console();
    const std::string target = at + (c.dangling ? "/own/made.txt" : "/own/notes.txt");
    if (c.followed) {
      EXPECT_EQ(exitText(status), "exit 0") << console;
      EXPECT_NE(readFile(target).find("1-3,1,1,1\r\n"), std::string::npos);
    } else {
      EXPECT_EQ(exitText(status), "exit 1");
      EXPECT_TRUE(endsWith(console, "\nCannot write file \"" + name +
                                        "\": it is a symbolic link of another user in a "
                                        "shared folder\n"))
          << console;
      EXPECT_EQ(console.find("Opening the"), std::string::npos) << "an output was opened";
      if (c.dangling) {
        EXPECT_FALSE(exists(target));
      } else {
        EXPECT_EQ(readFile(target), "the victim's notes\n");
      }
      EXPECT_FALSE(exists(at + "/s.txt"));
      EXPECT_FALSE(exists(at + "/r2.txt"));
    }
    EXPECT_EQ(temporariesIn(at + "/shared"), std::vector<std::string>());
    EXPECT_EQ(temporariesIn(at + "/own"), std::vector<std::string>());
  }
}

// ---------------------------------------------------------------- the head file of another user

TEST_F(SharedFolderTest, HeadFileOfAnotherUserIsRefused) {
  SKIP_UNLESS_ROOT();
  struct Case {
    const char* what;
    uid_t owner;
    bool asOther;
  };
  const Case cases[] = {
      {"another user's, run as root", kOther, false},
      {"root's, run as another user", 0, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string at = "case" + std::to_string(++n);
    makeFolder(at, 0, 01777);
    writeJob(at, "r.txt", "r.txt");
    writeFile(at + "/KORVANT.$$$", "; head lines of its owner\r\nLabels =\r\n");
    own(at + "/KORVANT.$$$", c.owner, c.owner);
    ASSERT_EQ(::chmod((at + "/KORVANT.$$$").c_str(), 0666), 0);
    Launch how;
    how.folder = at;
    how.asOther = c.asOther;
    Process run(how, base_ + "/" + at + ".console");
    EXPECT_EQ(exitText(run.end()), "exit 1");
    EXPECT_TRUE(endsWith(run.console(),
                         "\nCannot use the temporary file KORVANT.$$$: it belongs to another "
                         "user\n"))
        << run.console();
    EXPECT_EQ(readFile(at + "/KORVANT.$$$"), "; head lines of its owner\r\nLabels =\r\n");
    EXPECT_FALSE(exists(at + "/r.txt"));
  }
}

// ---------------------------------------------------------------- owners kept

// A replaced output keeps the owner and group of the file it replaces as
// far as the system lets the runner give them, and its permission bits.
TEST_F(SharedFolderTest, ReplacedOutputKeepsOwnerAndGroupWhereItCan) {
  SKIP_UNLESS_ROOT();
  struct Case {
    const char* what;
    bool asOther;
    std::vector<gid_t> groups;
    gid_t earlierGroup;
    mode_t mode;
    uid_t ownerAfter;
    gid_t groupAfter;
  };
  const Case cases[] = {
      {"root keeps owner and group", false, {}, kSharedGroup, 0660, kThird, kSharedGroup},
      {"a member of the group keeps the group", true, {kSharedGroup}, kSharedGroup, 0660, kOther,
       kSharedGroup},
      {"neither can be kept", true, {}, kForeignGroup, 0604, kOther, kOther},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string at = "case" + std::to_string(++n);
    makeFolder(at, c.asOther ? kOther : 0, 0755);
    writeJob(at, "r.txt", "s.txt");
    for (const char* name : {"/r.txt", "/s.txt"}) {
      writeFile(at + name, "earlier\r\n");
      own(at + name, kThird, c.earlierGroup);
      ASSERT_EQ(::chmod((at + name).c_str(), c.mode), 0);
    }
    Launch how;
    how.folder = at;
    how.asOther = c.asOther;
    how.groups = c.groups;
    Process run(how, base_ + "/" + at + ".console");
    EXPECT_EQ(exitText(run.end()), "exit 0") << run.console();
    for (const char* name : {"/r.txt", "/s.txt"}) {
      SCOPED_TRACE(name);
      const struct stat after = statOf(at + name);
      EXPECT_EQ(after.st_uid, c.ownerAfter);
      EXPECT_EQ(after.st_gid, c.groupAfter);
      EXPECT_EQ(after.st_mode & 07777, c.mode);
      EXPECT_NE(readFile(at + name), "earlier\r\n");
    }
    EXPECT_EQ(readFile(at + "/r.txt"), "1-3,1,1,1\r\n");
  }
}

// ---------------------------------------------------------------- outputs as a pair

// When the ratings file cannot take its name, the label file does not
// keep its new one: both names show what they showed before the run.
TEST_F(SharedFolderTest, OutputsAreReplacedAsAPair) {
  SKIP_UNLESS_ROOT();  // root writes in read-only folders: the run is kOther's
  struct Case {
    const char* what;
    bool earlierLabels;     // a label file exists before the run
    bool readOnlyInPass6;   // the ratings folder is made read-only during Phase 6
  };
  const Case cases[] = {
      {"ratings folder made read-only, earlier label file", true, true},
      {"ratings folder made read-only, no label file before", false, true},
      {"ratings name of a third user in a sticky folder", true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string at = "case" + std::to_string(++n);
    makeFolder(at, kOther, 0755);
    makeFolder(at + "/labels", kOther, 0755);
    if (c.readOnlyInPass6) {
      makeFolder(at + "/ratings", kOther, 0755);
    } else {
      makeFolder(at + "/ratings", 0, 01777);
    }
    writeJob(at, "ratings/r.txt", "labels/s.txt");
    writeFile(at + "/ratings/r.txt", "earlier ratings\r\n");
    own(at + "/ratings/r.txt", c.readOnlyInPass6 ? kOther : kThird, kThird);
    ASSERT_EQ(::chmod((at + "/ratings/r.txt").c_str(), 0644), 0);
    if (c.earlierLabels) {
      writeFile(at + "/labels/s.txt", "earlier labels\r\n");
      own(at + "/labels/s.txt", kOther, kOther);
    }
    const std::string pause = base_ + "/" + at + "/pause";
    Launch how;
    how.folder = at;
    how.asOther = true;
    if (c.readOnlyInPass6) how.env = {"KORVANT_TEST_PAUSE=pass6:1:" + pause};
    Process run(how, base_ + "/" + at + ".console");
    if (c.readOnlyInPass6) {
      ASSERT_TRUE(reached(pause, run));
      ASSERT_EQ(::chmod((at + "/ratings").c_str(), 0555), 0);
      letGo(pause);
    }
    EXPECT_EQ(exitText(run.end()), "exit 1");
    const std::string console = run.console();
    EXPECT_NE(console.find("\nCannot write file \"ratings/r.txt\": "), std::string::npos)
        << console;
    EXPECT_EQ(readFile(at + "/ratings/r.txt"), "earlier ratings\r\n");
    if (c.earlierLabels) {
      EXPECT_EQ(readFile(at + "/labels/s.txt"), "earlier labels\r\n");
    } else {
      EXPECT_FALSE(exists(at + "/labels/s.txt"));
    }
    EXPECT_EQ(temporariesIn(at + "/labels"), std::vector<std::string>());
    if (!c.readOnlyInPass6) {  // a read-only folder keeps what was made in it
      EXPECT_EQ(temporariesIn(at + "/ratings"), std::vector<std::string>());
    }
  }
}

// ---------------------------------------------------------------- stops

// SIGTERM and SIGHUP end the run as Ctrl+C does (only "*Break*" after the
// transcript, no temporary output left, the earlier outputs untouched),
// and then the program by that signal; on one thread and on four.
TEST_F(SharedFolderTest, TermAndHangUpEndTheRunAsABreakAndThenBySignal) {
  struct Case {
    int signal;
    const char* point;
  };
  const Case cases[] = {
      {SIGTERM, "pass4"}, {SIGTERM, "pass6"}, {SIGHUP, "pass4"}, {SIGHUP, "pass6"},
      {SIGTERM, "rename"},
  };
  int n = 0;
  for (const char* threads : {"1", "4"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(strsignal(c.signal)) + " in " + c.point + " on " + threads +
                   " threads");
      const std::string at = "case" + std::to_string(++n);
      ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
      writeJob(at, "r.txt", "s.txt", 200);
      writeFile(at + "/r.txt", "earlier ratings\r\n");
      writeFile(at + "/s.txt", "earlier labels\r\n");
      const std::string pause = base_ + "/" + at + "/pause";
      Launch how;
      how.folder = at;
      how.summary = true;
      how.env = {"KORVANT_THREADS=" + std::string(threads),
                 "KORVANT_TEST_PAUSE=" + std::string(c.point) +
                     (std::string(c.point) == "rename" ? ":0:" : ":50:") + pause};
      Process run(how, base_ + "/" + at + ".console");
      ASSERT_TRUE(reached(pause, run));
      const int status = run.endBySignal(c.signal);
      EXPECT_EQ(exitText(status), "signal " + std::to_string(c.signal)) << run.console();
      const std::string console = run.console();
      EXPECT_TRUE(endsWith(console, "\n*Break*\n")) << console;
      EXPECT_EQ(console.find("Input file lines:"), std::string::npos);
      EXPECT_EQ(readFile(at + "/r.txt"), "earlier ratings\r\n");
      EXPECT_EQ(readFile(at + "/s.txt"), "earlier labels\r\n");
      EXPECT_EQ(temporariesIn(at), std::vector<std::string>());
      // the summary tells the status the shell sees
      const std::string summary = readFile(at + "/s.json");
      EXPECT_NE(summary.find("\"status\": \"break\""), std::string::npos) << summary;
      EXPECT_NE(summary.find("\"exit\": " + std::to_string(128 + c.signal) + ","),
                std::string::npos)
          << summary;
    }
  }
}

// Ctrl+C in Phase 5 stops the label phase itself: with more elements than
// it looks at the break between, the run never comes to Phase 6.
TEST_F(SharedFolderTest, CtrlCStopsTheLabelPhase) {
  ASSERT_EQ(::mkdir("run", 0755), 0);
  writeJob("run", "r.txt", "s.txt", 70000);
  writeFile("run/s.txt", "earlier labels\r\n");
  const std::string pause = base_ + "/run/pause";
  Launch how;
  how.folder = "run";
  how.env = {"KORVANT_MAX_ELEMENTS=100000", "KORVANT_TEST_PAUSE=phase5:0:" + pause};
  Process run(how, base_ + "/run.console");
  ASSERT_TRUE(reached(pause, run));
  EXPECT_EQ(exitText(run.endBySignal(SIGINT)), "exit 130") << run.console();
  const std::string console = run.console();
  EXPECT_TRUE(endsWith(console, "\n*Break*\n")) << console;
  EXPECT_EQ(console.find("Phase 6"), std::string::npos) << console;
  EXPECT_EQ(readFile("run/s.txt"), "earlier labels\r\n");
  EXPECT_FALSE(exists("run/r.txt"));
  EXPECT_EQ(temporariesIn("run"), std::vector<std::string>());
}

// ---------------------------------------------------------------- the input changed in place

// An edit of the $Input file that keeps its size is seen by its times: at
// the end of the pass it happened in, or before the outputs are renamed.
TEST_F(SharedFolderTest, SameSizeEditOfTheInputEndsTheRun) {
  const char* points[] = {"pass4:1", "pass6:1", "rename:0"};
  int n = 0;
  for (const char* threads : {"1", "4"}) {
    for (const char* point : points) {
      SCOPED_TRACE(std::string(point) + " on " + threads + " threads");
      const std::string at = "case" + std::to_string(++n);
      ASSERT_EQ(::mkdir(at.c_str(), 0755), 0);
      writeJob(at, "r.txt", "s.txt", 200);
      writeFile(at + "/r.txt", "earlier ratings\r\n");
      writeFile(at + "/s.txt", "earlier labels\r\n");
      // times well in the past, so that the edit's time differs from them
      const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, (at + "/d.dat").c_str(), past, 0), 0);
      const std::string pause = base_ + "/" + at + "/pause";
      Launch how;
      how.folder = at;
      how.summary = true;
      how.env = {"KORVANT_THREADS=" + std::string(threads),
                 "KORVANT_TEST_PAUSE=" + std::string(point) + ":" + pause};
      Process run(how, base_ + "/" + at + ".console");
      ASSERT_TRUE(reached(pause, run));
      const int fd = ::open((at + "/d.dat").c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, "9", 1, 0), 1);  // examinee 1 becomes 9: same size
      ::close(fd);
      letGo(pause);
      EXPECT_EQ(exitText(run.end()), "exit 1");
      EXPECT_TRUE(endsWith(run.console(), "\nInput file changed during the run: d.dat\n"))
          << run.console();
      EXPECT_EQ(readFile(at + "/r.txt"), "earlier ratings\r\n");
      EXPECT_EQ(readFile(at + "/s.txt"), "earlier labels\r\n");
      EXPECT_EQ(temporariesIn(at), std::vector<std::string>());
    }
  }
}

// ---------------------------------------------------------------- names too long

class LongNameTest : public testing_support::InTempFolderTest {};

// A name the system refuses as too long is no missing file: inputs are
// reported as "File name too long", outputs before anything is written.
TEST_F(LongNameTest, NameLongerThanTheSystemAllowsIsReportedAsSuch) {
  // an existing file whose path (about 5,000 characters) is longer than a
  // path may be, in folders whose names are each as long as a name may be
  const std::string part(250, 'f');
  std::string deep = ".";
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(::mkdir(part.c_str(), 0755), 0);
    ASSERT_EQ(::chdir(part.c_str()), 0);
    deep += "/" + part;
  }
  writeFile("d.dat", "1\r\n");
  ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  const std::string longInput = deep + "/d.dat";
  const std::string longName(300, 'n');
  writeFile("d.dat", "1\r\n");
  struct Case {
    const char* what;
    std::string input, output, labels;
    std::string last;  // the end of the console
  };
  const Case cases[] = {
      {"existing input whose path is too long", longInput, "r.txt", "r.txt",
       "\nFile name too long: " + longInput + "\n"},
      {"input whose name is too long", longName, "r.txt", "r.txt",
       "\nFile name too long: " + longName + "\n"},
      {"ratings file whose name is too long", "d.dat", longName, "s.txt",
       "\nCannot create file \"" + longName + "\": File name too long\n"},
      {"label file whose name is too long", "d.dat", "r.txt", longName,
       "\nCannot create file \"" + longName + "\": File name too long\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("k.key", "$INPUT = " + c.input + "\n$OUTPUT = " + c.output + "\n$SPOUTPUT = " +
                           c.labels + "\n$FACETS = 1\n$LABEL = 1, 1\n$RATING = 1\n");
    Outcome out = runInProcess("k.key");
    EXPECT_EQ(out.status, 1);
    EXPECT_TRUE(endsWith(out.console, c.last)) << out.console.substr(out.console.size() - 400);
    EXPECT_FALSE(exists("r.txt"));
    EXPECT_FALSE(exists("s.txt"));
    EXPECT_EQ(temporariesIn("."), std::vector<std::string>());
  }
  // the Keyword file itself, named on the command line
  Outcome out = runInProcess(longName);
  EXPECT_EQ(out.status, 1);
  std::string upper = longName;
  for (char& ch : upper) ch = 'N';
  EXPECT_TRUE(endsWith(out.console, "\nFile name too long: " + upper + "\n"))
      << out.console.substr(out.console.size() - 400);
}

}  // namespace
