// Keyboard, clock and memory: the remaining services of the operating system.
#ifndef KORVANT_PLATFORM_SYSTEM_H_
#define KORVANT_PLATFORM_SYSTEM_H_

#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so
/// that no file the run opens takes one of their numbers. False when that
/// cannot be done.
bool openMissingStandardStreams();

/// Installs the handler of SIGINT, SIGTERM and SIGHUP, which only sets the
/// break flag (and, for the last two, notes the signal): each ends the run
/// as Ctrl+C does.
void installBreakHandler();
/// SIGTERM or SIGHUP when one of them set the break flag first, else 0.
int stopSignal();
/// Ends the program by `signal` with its default action, so that the
/// parent sees the signal (a shell 128 + its number).
[[noreturn]] void endBySignal(int signal);
namespace detail {
/// Set by the signal handler and read by every thread of a run.
extern std::atomic<int> breakFlag;
static_assert(std::atomic<int>::is_always_lock_free, "the break flag is safe in a handler");
}  // namespace detail
/// True once Ctrl+C (SIGINT) has arrived. Read once per line and loop
/// round, so it is one load.
inline bool breakRequested() { return detail::breakFlag.load(std::memory_order_relaxed) != 0; }
/// Sets or clears the flag (tests).
void setBreakRequested(bool on);

/// Reads one reply line from standard input. False when input ends before
/// a line is given, when it fails (closed, a folder, any read error) and
/// when Ctrl+C ends the wait.
bool readReplyLine(std::string& line);

/// Local date and time as "mm-dd-yyyy hh:mm:ss".
std::string dateTimeText();

/// Bytes of memory still available (MemAvailable), or -1 when unknown.
int64_t availableMemoryBytes();

/// The value of an environment variable; false when it is not set or empty.
bool environmentValue(const char* name, std::string& value);

/// The processors this process may run on (at least 1).
int processorCount();

/// False where the process cannot start threads of its own (the web
/// edition): everything then runs on the one thread.
bool threadsAvailable();

/// Threads of the machine, besides the caller, ready to run at this moment
/// (on Linux the running count of /proc/loadavg, less one); 0 when unknown.
int otherRunnableThreads();

/// Tests only: creates the empty file `reached`, then waits, looking every
/// few milliseconds, until the file `go` exists or a break has arrived
/// (or, so that a test that died leaves no run waiting for ever, ten
/// minutes have passed). Names are used as given.
void pauseUntilFileExists(const std::string& reached, const std::string& go);

}  // namespace platform

#endif  // KORVANT_PLATFORM_SYSTEM_H_
