// The console: buffered writes to standard output.
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

#include "platform/system.h"

namespace platform {

namespace {
constexpr size_t kFlushAt = 1 << 16;
}

void Console::print(std::string_view text) {
  if (text.empty()) return;
  (capture ? captured : buffer).append(text);
  atLineStart = false;
  if (!capture && buffer.size() >= kFlushAt) flush();
}

void Console::printLine(std::string_view text) {
  std::string& out = capture ? captured : buffer;
  out.append(text);
  out.push_back('\n');
  atLineStart = true;
  if (!capture && buffer.size() >= kFlushAt) flush();
}

void Console::flush() {
  size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = ::write(1, buffer.data() + done, buffer.size() - done);
    if (n < 0) {
      if (errno == EINTR && !breakRequested()) continue;
      break;  // a closed console, or Ctrl+C while it waits, loses only console text
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  buffer.clear();
}

Console::~Console() { flush(); }

}  // namespace platform
