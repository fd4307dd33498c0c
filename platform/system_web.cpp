// The services of system.h that differ in the web edition (WebAssembly,
// in a page's worker or under Node): one thread, no signals, no keyboard.
// The others are those of system.cpp.
#ifdef __EMSCRIPTEN__
#include "platform/system.h"

#include <emscripten/heap.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace platform {

// The page and Node give every run its three standard streams.
bool openMissingStandardStreams() { return true; }

// No signal reaches a WebAssembly run: a page stops its worker instead.
void installBreakHandler() {}
int stopSignal() { return 0; }
void endBySignal(int signal) { std::_Exit(128 + signal); }

// Nobody types a reply, so the prompt finds its input closed: a Keyword
// file that is not named or not found ends the run.
bool readReplyLine(std::string& line) {
  line.clear();
  return false;
}

// What the memory may still grow by: its largest size less what the
// program has taken.
int64_t availableMemoryBytes() {
  const uintptr_t taken = reinterpret_cast<uintptr_t>(::sbrk(0));
  const size_t most = emscripten_get_heap_max();
  return most > taken ? static_cast<int64_t>(most - taken) : 0;
}

int processorCount() { return 1; }

bool threadsAvailable() { return false; }

int otherRunnableThreads() { return 0; }

}  // namespace platform
#endif  // __EMSCRIPTEN__
