// Shared helpers for the tests that run the whole program: runs in a fresh
// folder, in-process or as a process of its own.
#ifndef KORVANT_TESTS_DRIVER_RUN_TEST_SUPPORT_H_
#define KORVANT_TESTS_DRIVER_RUN_TEST_SUPPORT_H_

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "driver/run_phases.h"
#include "platform/files.h"
#include "run/run_state.h"
#include "tests/test_support.h"

namespace testing_support {

/// What one run left on the console, and its exit status.
struct Outcome {
  std::string console;
  int status = -1;
};

/// Runs the program in this process on the command line `tail`, with the
/// console captured.
inline Outcome runInProcess(const std::string& tail) {
  auto state = std::make_unique<run::RunState>();
  state->console.capture = true;
  Outcome out;
  out.status = driver::runKorvant(*state, tail);
  out.console = state->console.captured;
  return out;
}

/// A test that works in a fresh folder of its own, which is the current
/// folder while it runs.
class InTempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char* here = ::getcwd(nullptr, 0);
    ASSERT_NE(here, nullptr);
    home_ = here;
    std::free(here);
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(home_.c_str()), 0); }

  ScopedTempDir dir_;
  std::string home_;
};

/// The label file of a run with one facet and no $Spinput file, from the
/// line after its three heading lines up to its first element line.
constexpr const char kHeadOfOneFacet[] =
    "Facets = 1\r\n"
    "Models =\r\n"
    "?,R\r\n"
    "*\r\n"
    "; Positive = 1\r\n"
    "; Noncenter = 1\r\n"
    "Labels =\r\n"
    "1,\r\n";

/// The label and ratings file at `path` after its three heading lines
/// (which hold the time of the run).
inline std::string afterHeading(const std::string& path) {
  std::string all = readFile(path);
  size_t at = 0;
  for (int i = 0; i < 3 && at != std::string::npos; ++i) {
    at = all.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  return at == std::string::npos ? all : all.substr(at);
}

/// The program beside this test program in the build folder.
inline std::string programPath() {
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  std::string path(self, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1) + "korvant";
}

/// A place where a run waits for the test (KORVANT_TEST_PAUSE): the run
/// creates `reached()` when it gets there and goes on once `release()`
/// has created the file `go`.
struct PausePoint {
  std::string go;  ///< an absolute name, so a run in any folder finds it

  explicit PausePoint(const std::string& folder) : go(folder + "/go") {}
  /// The value of KORVANT_TEST_PAUSE for `where` ("pass4:1000", "rename:0").
  std::string value(const std::string& where) const { return where + ":" + go; }
  std::string reached() const { return go + ".reached"; }
  bool isReached() const { return ::access(reached().c_str(), F_OK) == 0; }
  void release() const {
    const int fd = ::open(go.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) ::close(fd);
  }
  /// Both files gone, for the next run.
  void reset() const {
    ::unlink(go.c_str());
    ::unlink(reached().c_str());
  }
};

/// Waits until a run has paused at `pause`, reading meanwhile what it
/// writes to `consoleFd` (when not -1) into `console`, so that a full
/// console never keeps it from getting there. False when it did not get
/// there within `seconds` (a hang guard only: a run gets there in a
/// fraction of it, even a sanitizer build on a loaded machine) or its
/// console ended first.
inline bool waitUntilPaused(const PausePoint& pause, int consoleFd, std::string& console,
                            double seconds = 300.0) {
  auto now = [] {
    struct timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  const double until = now() + seconds;
  bool consoleOpen = consoleFd >= 0;
  char buf[65536];
  while (!pause.isReached()) {
    if (now() > until) return false;
    if (!consoleOpen) {
      const struct timespec look = {0, 5 * 1000 * 1000};
      ::nanosleep(&look, nullptr);
      continue;
    }
    struct pollfd p {consoleFd, POLLIN, 0};
    if (::poll(&p, 1, 5) <= 0) continue;
    const ssize_t n = ::read(consoleFd, buf, sizeof buf);
    if (n <= 0) {  // the run has ended
      consoleOpen = false;
      if (!pause.isReached()) return false;
      break;
    }
    console.append(buf, static_cast<size_t>(n));
  }
  // What the run showed before it paused is in the pipe by now.
  while (consoleOpen) {
    struct pollfd p {consoleFd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
    const ssize_t n = ::read(consoleFd, buf, sizeof buf);
    if (n <= 0) break;
    console.append(buf, static_cast<size_t>(n));
  }
  return true;
}

// Names in `folder` that look like the outputs' temporary files.
inline std::vector<std::string> temporariesIn(const std::string& folder) {
  std::vector<std::string> found;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      if (platform::isTemporaryOutputName(e->d_name)) found.push_back(e->d_name);
    }
    ::closedir(d);
  }
  return found;
}

}  // namespace testing_support

#endif  // KORVANT_TESTS_DRIVER_RUN_TEST_SUPPORT_H_
