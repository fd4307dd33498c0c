// The test pause (KORVANT_TEST_PAUSE) that the tests of signals and of
// other processes rely on: a pass pauses once exactly <count> line groups
// are applied, on one thread and on many (a count beyond the file never
// pauses it); the label phase and the renaming of the outputs pause where
// they are named; a value of the wrong form ends the run.
#include "run/test_pause.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "driver/run_phases.h"
#include "tests/driver/run_test_support.h"

namespace {

using testing_support::PausePoint;
using testing_support::writeFile;

class TestPauseTest : public testing_support::InTempFolderTest {
 protected:
  void SetUp() override {
    InTempFolderTest::SetUp();
    writeFile("k.key", "$INPUT = d.dat\n$OUTPUT = r.txt\n$FACETS = 1\n$LABEL = 1, $C(1)\n"
                       "$RATING = 1\n");
    std::string data;
    for (int i = 1; i <= kGroups; ++i) data += std::to_string(i % 7 + 1) + "\r\n\r\n";
    writeFile("d.dat", data);  // a blank line after each record: lines are not groups
  }
  void TearDown() override {
    ::unsetenv("KORVANT_TEST_PAUSE");
    ::unsetenv("KORVANT_THREADS");
    ::unsetenv("KORVANT_TEST_CHUNK_LINES");
    InTempFolderTest::TearDown();
  }

  /// Runs the program on a thread of its own; with `release`, lets it go
  /// on once it has paused, else lets it go on at once should it pause.
  /// Returns whether it paused, and the status.
  bool run(const std::string& pause, bool release, int& status,
           const std::function<void()>& whilePaused = {}) {
    ::setenv("KORVANT_TEST_PAUSE", pause.c_str(), 1);
    status = -1;
    if (!release) point_.release();
    auto state = std::make_unique<run::RunState>();
    state->console.capture = true;
    std::thread runner([&] { status = driver::runKorvant(*state, "k.key"); });
    std::string none;
    const bool paused = testing_support::waitUntilPaused(point_, -1, none, release ? 300.0 : 0.0);
    if (paused && whilePaused) whilePaused();
    point_.release();
    runner.join();
    console_ = state->console.captured;
    const bool reached = point_.isReached();
    point_.reset();
    return reached;
  }

  static constexpr int kGroups = 3000;
  PausePoint point_{dir_.path()};
  std::string console_;
};

// The program itself, its console read through a pipe: at the pause the
// console ends with the line that the last group applied printed.
TEST_F(TestPauseTest, PassPausesAfterExactlyItsCountOnOneThreadAndOnMany) {
  const std::string program = testing_support::programPath();
  ASSERT_EQ(::access(program.c_str(), X_OK), 0) << program;
  // quiet: no console line in a group, and the groups from the workers, so
  // that they are applied many together; the pause still comes after its
  // count, midway in a chunk too
  for (const bool quiet : {false, true}) {
    writeFile("k.key", std::string("$INPUT = d.dat\n$OUTPUT = r.txt\n$FACETS = 1\n"
                                   "$LABEL = 1, $C(1)\n$RATING = 1\n") +
                           (quiet ? "" : "$P = \"G\" + $Q($G)\n"));
    for (const char* threads : {"1", "4"}) {
      for (const char* pass : {"pass4", "pass6"}) {
        for (int count : {0, 1, 64, 65, 100, kGroups, kGroups + 1}) {
          const std::string where = std::string(pass) + ":" + std::to_string(count);
          SCOPED_TRACE(std::string(threads) + " threads, " + where + (quiet ? ", quiet" : ""));
          point_.reset();
          int console[2];
          ASSERT_EQ(::pipe(console), 0);
          const pid_t pid = ::fork();
          ASSERT_GE(pid, 0);
          if (pid == 0) {
            ::dup2(console[1], 1);
            ::dup2(console[1], 2);
            ::close(console[0]);
            ::close(console[1]);
            ::setenv("KORVANT_THREADS", threads, 1);
            ::setenv("KORVANT_TEST_CHUNK_LINES", "64", 1);  // chunks of 64 groups
            // every chunk left to the workers, however late they start it
            if (quiet) ::setenv("KORVANT_TEST_CHUNKS_HERE", "0", 1);
            ::setenv("KORVANT_TEST_PAUSE", point_.value(where).c_str(), 1);
            ::execl(program.c_str(), "korvant", "k.key", static_cast<char*>(nullptr));
            ::_exit(127);
          }
          ::close(console[1]);
          std::string text;
          const bool paused = testing_support::waitUntilPaused(point_, console[0], text);
          if (count > kGroups) {
            EXPECT_FALSE(paused) << "paused beyond the end of the file";
          } else if (quiet) {
            EXPECT_TRUE(paused) << text;
          } else {
            EXPECT_TRUE(paused) << text;
            const std::string last = count == 0 ? std::string(pass) == "pass4" ? "..\n" : ">"
                                                : "\nG" + std::to_string(count) + "\n";
            EXPECT_EQ(text.substr(text.size() - std::min(text.size(), last.size())), last)
                << text.substr(text.size() - std::min<size_t>(text.size(), 200));
          }
          point_.release();
          char buf[65536];
          ssize_t n;
          while ((n = ::read(console[0], buf, sizeof buf)) > 0) {
            text.append(buf, static_cast<size_t>(n));
          }
          ::close(console[0]);
          int status = -1;
          ASSERT_EQ(::waitpid(pid, &status, 0), pid);
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
          EXPECT_NE(text.find("Number of ratings = 3000  Lines of data ="), std::string::npos)
              << text;
        }
      }
    }
  }
}

TEST_F(TestPauseTest, RenamePausesWithTheOutputsWrittenUnderTheirTemporaryNames) {
  int status = -1;
  bool seen = false;
  EXPECT_TRUE(run(point_.value("rename:0"), true, status, [&] {
    struct stat info {};
    seen = true;
    EXPECT_NE(::stat("r.txt", &info), 0) << "the output has its name before the pause";
  }));
  EXPECT_TRUE(seen);
  EXPECT_EQ(status, 0) << console_;
  struct stat info {};
  EXPECT_EQ(::stat("r.txt", &info), 0);
}

TEST_F(TestPauseTest, LabelPhasePausesAfterItsConsoleLine) {
  int status = -1;
  EXPECT_TRUE(run(point_.value("phase5:0"), true, status, [&] {
    struct stat info {};
    EXPECT_EQ(::stat("KORVANT.$$$", &info), 0) << "the head file is gone before the pause";
  }));
  EXPECT_EQ(status, 0) << console_;
}

TEST_F(TestPauseTest, ValueOfTheWrongFormEndsTheRun) {
  const std::string bads[] = {"pass5:0:" + point_.go, "pass4::" + point_.go,
                             "pass4:-1:" + point_.go, "pass4:1x:" + point_.go, "pass4:0:",
                             "pass4:0", "pass4", "PASS4:0:" + point_.go};
  for (const std::string& bad : bads) {
    SCOPED_TRACE(bad);
    int status = -1;
    EXPECT_FALSE(run(bad, false, status));
    EXPECT_EQ(status, 1);
    EXPECT_NE(console_.find("KORVANT_TEST_PAUSE must be pass4, phase5, pass6 or rename, a count "
                            "and a file name, each after a colon from the one before: " + bad),
              std::string::npos)
        << console_;
  }
}

}  // namespace
