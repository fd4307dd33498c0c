// The services of system.h for the web edition (WebAssembly, in a page's
// worker or under Node): one thread, no signals, no keyboard. Built in
// place of system.cpp.
#include "platform/system.h"

#include <emscripten/heap.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace platform {

std::atomic<int> detail::breakFlag{0};

// The page and Node give every run its three standard streams.
bool openMissingStandardStreams() { return true; }

// No signal reaches a WebAssembly run: a page stops its worker instead.
void installBreakHandler() {}

void setBreakRequested(bool on) { detail::breakFlag.store(on ? 1 : 0, std::memory_order_relaxed); }

// Nobody types a reply, so the prompt finds its input closed: a Keyword
// file that is not named or not found ends the run.
bool readReplyLine(std::string& line) {
  line.clear();
  return false;
}

std::string dateTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m-%d-%Y %H:%M:%S", &local);
  return text;
}

// What the memory may still grow by: its largest size less what the
// program has taken.
int64_t availableMemoryBytes() {
  const uintptr_t taken = reinterpret_cast<uintptr_t>(::sbrk(0));
  const size_t most = emscripten_get_heap_max();
  return most > taken ? static_cast<int64_t>(most - taken) : 0;
}

bool environmentValue(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return false;
  value = text;
  return true;
}

int processorCount() { return 1; }

bool threadsAvailable() { return false; }

}  // namespace platform
