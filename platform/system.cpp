// Keyboard (break flag and reply line), clock, free memory and processors.
// The web edition takes those of its services that differ from
// system_web.cpp.
#include "platform/system.h"

#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "platform/text.h"

namespace platform {

std::atomic<int> detail::breakFlag{0};

#ifndef __EMSCRIPTEN__  // the web edition has its own: system_web.cpp
namespace {
std::atomic<int> stoppedBy{0};  ///< the first of SIGTERM and SIGHUP
static_assert(std::atomic<int>::is_always_lock_free, "the signal is noted safely in a handler");

extern "C" void onBreak(int signal) {
  if (signal != SIGINT && detail::breakFlag.load(std::memory_order_relaxed) == 0) {
    stoppedBy.store(signal, std::memory_order_relaxed);
  }
  detail::breakFlag.store(1, std::memory_order_relaxed);
}
}  // namespace

int stopSignal() { return stoppedBy.load(std::memory_order_relaxed); }

void endBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(signal);
  std::_Exit(128 + signal);  // only when the signal is somehow not fatal
}

bool openMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    if (opened != fd) {  // lower numbers are open, so this is rare
      if (::dup2(opened, fd) != fd) return false;
      ::close(opened);
    }
  }
  return true;
}

void installBreakHandler() {
  struct sigaction action {};
  action.sa_handler = onBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting read returns at once
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal, &action, nullptr);
    sigaddset(&set, signal);
  }
  // a mask inherited from the parent would keep them from the handler
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}
#endif

void setBreakRequested(bool on) { detail::breakFlag.store(on ? 1 : 0, std::memory_order_relaxed); }

#ifndef __EMSCRIPTEN__  // the web edition has its own: system_web.cpp
bool readReplyLine(std::string& line) {
  line.clear();
  for (;;) {
    int c = std::fgetc(stdin);
    if (c == EOF) {
      if (!ferror(stdin)) return !line.empty();  // the end of input
      // A signal other than Ctrl+C is waited out; any other failure would
      // only come again.
      if (errno == EINTR && !breakRequested()) {
        clearerr(stdin);
        continue;
      }
      return false;
    }
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}
#endif

std::string dateTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m-%d-%Y %H:%M:%S", &local);
  return text;
}

#ifndef __EMSCRIPTEN__  // the web edition has its own: system_web.cpp
int64_t availableMemoryBytes() {
  std::ifstream info("/proc/meminfo");
  std::string key;
  long long kb = 0;
  std::string unit;
  while (info >> key >> kb) {
    std::getline(info, unit);
    if (key == "MemAvailable:") return static_cast<int64_t>(kb) * 1024;
  }
  return -1;
}
#endif

bool environmentValue(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return false;
  value = text;
  return true;
}

#ifndef __EMSCRIPTEN__  // the web edition has its own: system_web.cpp
int processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n >= 1) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n >= 1 ? static_cast<int>(n) : 1;
}

bool threadsAvailable() { return true; }

int otherRunnableThreads() {
  // "0.52 0.58 0.59 3/467 12345": the third word is running/existing
  std::ifstream in("/proc/loadavg");
  std::string averages[3], counts;
  if (!(in >> averages[0] >> averages[1] >> averages[2] >> counts)) return 0;
  const size_t slash = counts.find('/');
  int64_t running = 0;
  if (slash == std::string::npos ||
      !readWholeNumber(std::string_view(counts).substr(0, slash), 1, 1 << 20, running)) {
    return 0;
  }
  return static_cast<int>(running - 1);
}
#endif

void pauseUntilFileExists(const std::string& reached, const std::string& go) {
  const int fd = ::open(reached.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  constexpr long kLookEveryNanoseconds = 2 * 1000 * 1000;
  constexpr long kLooksAtMost = 10L * 60 * 1000 / 2;
  for (long look = 0; look < kLooksAtMost; ++look) {
    if (breakRequested() || ::access(go.c_str(), F_OK) == 0) return;
    const struct timespec pause = {0, kLookEveryNanoseconds};
    ::nanosleep(&pause, nullptr);  // a signal ends it early
  }
}

}  // namespace platform
