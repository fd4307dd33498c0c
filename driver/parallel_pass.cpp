// A pass of the format program on many threads.
//
// This thread reads the $Input file record by record, exactly as the
// one-thread loop does, into chunks of line groups; workers run the format
// program on the groups of a chunk, each with a run state of its own, and
// record what each group does (run/group_record.h). This thread then takes
// the chunks in file order and, group by group, either applies what was
// recorded or, for a group a worker could not settle alone, runs that group
// itself on the run's own state. Either way the run's state after a group
// is what a run on one thread would have, so every file, console line,
// warning and fault report is the same.
#include "driver/parallel_pass.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <atomic>
#include <utility>
#include <vector>

#include "formatting/element_table.h"
#include "formatting/format_walker.h"
#include "formatting/group_effects.h"
#include "formatting/group_independence.h"
#include "formatting/rating_writer.h"
#include "platform/system.h"
#include "platform/text.h"
#include "run/data_reader.h"
#include "run/fault.h"
#include "run/run_support.h"
#include "run/test_pause.h"

namespace driver {

namespace {

constexpr int kMostThreads = 1024;
constexpr size_t kChunkBytes = 16 * 1024;   ///< a chunk ends after this much record text
constexpr size_t kChunkGroups = 512;        ///< or after this many line groups
constexpr int64_t kSmallestFile = 1 << 18;  ///< smaller files are read on one thread (256 kB)
/// With fewer threads a pass runs on one: handing the groups over and
/// applying them costs the applying thread more than two workers save it.
constexpr int kFewestThreads = 4;
/// After this many chunks, a pass whose groups mostly had to be run again
/// by this thread goes on on this thread alone.
constexpr size_t kChunksBeforeVerdict = 4;

/// One record of the file and where it stands; the group's number is the
/// chunk's first number and its place in the chunk.
struct GroupSpan {
  size_t offset = 0, size = 0;  ///< the record in Chunk::text
  int64_t linesRead = 0;          ///< linesRead with this record in hand
};

struct Chunk {
  std::string text;
  std::vector<GroupSpan> groups;
  int64_t firstGroup = 0;  ///< the number of its first line group
  /// linesRead once the record after the chunk's last group is read (for
  /// the others, the next group's linesRead)
  int64_t linesAfterLast = 0;

  int64_t groupNumber(size_t i) const { return firstGroup + static_cast<int64_t>(i); }
  /// Puts group i's record in hand, with its line and group numbers, as
  /// the one-thread loop has them when it runs the group.
  void putInHand(run::RunState& state, size_t i) const {
    ++state.pass.recordSerial;
    state.pass.lastDataLine.assign(text, groups[i].offset, groups[i].size);
    state.pass.linesRead = groups[i].linesRead;
    state.pass.groupsRead = groupNumber(i);
    state.pass.inputAtEnd = false;
  }
  int64_t linesAfter(size_t i) const {
    return i + 1 < groups.size() ? groups[i + 1].linesRead : linesAfterLast;
  }
  run::GroupLog log;
  std::string lastKeywordLine;  ///< the worker's, after its last group
  bool done = false;            ///< guarded by the pool's mutex
  void clear() {
    text.clear();
    groups.clear();
    log.clear();
    lastKeywordLine.clear();
    done = false;
  }
};

/// The run state a worker runs its groups on: the run's settings and
/// format program, a store and an evaluator of its own, nothing open.
std::unique_ptr<run::RunState> workerState(const run::RunState& state) {
  auto worker = std::make_unique<run::RunState>();
  worker->settings = state.settings;
  worker->reading = state.reading;
  worker->reading.runningLine = nullptr;
  worker->program.lines = state.program.lines;
  for (run::StoredLine& line : worker->program.lines) line.fields.markStored();
  worker->program.ratingSeen = state.program.ratingSeen;
  worker->program.blocks = state.program.blocks;
  worker->program.blockCount = state.program.blockCount;
  worker->pass.firstPass = state.pass.firstPass;
  worker->evalCache->fastEvaluation = state.evalCache->fastEvaluation;
  worker->evalCache->expressionField.wanted = state.evalCache->expressionField.wanted;
  worker->notices = state.notices;  // a worker only looks whether one was given
  worker->console.capture = true;  // a worker shows nothing
  worker->channels.specOutput.keepInMemory();  // its rating writer's lines (GroupLog::Segment)
  return worker;
}

/// The worker's rating writer at the start of a group, to go back to when
/// the group turns out unsure.
struct WriterMark {
  run::PendingLine pending;
  size_t output = 0;
  int64_t lines = 0;

  void take(const run::RunState& state, int facets) {
    copyPendingLine(state.ratings.pending, pending, facets);
    output = state.channels.specOutput.keptSize();
    lines = state.ratings.dataLineCount;
  }
  void restore(run::RunState& state, int facets) const {
    copyPendingLine(pending, state.ratings.pending, facets);
    state.channels.specOutput.keepOnly(output);
    state.ratings.dataLineCount = lines;
  }

 private:
  /// The pending line for facets 1..facets (the rest is never read).
  static void copyPendingLine(const run::PendingLine& from, run::PendingLine& to, int facets) {
    std::copy(from.elements.begin() + 1, from.elements.begin() + 1 + facets,
              to.elements.begin() + 1);
    to.rangeFacet = from.rangeFacet;
    to.rangeHigh = from.rangeHigh;
    to.text = from.text;
    to.replication = from.replication;
  }
};

/// Leaves the worker's rating writer without a pending line.
void dropPendingLine(run::PendingLine& p) {
  p.text.clear();
  p.replication = 0;
  p.rangeFacet = 0;
}

/// Ends the segment of the worker's rating writer before group `endGroup`
/// and starts the next one without a pending line.
void endSegment(run::RunState& state, run::GroupLog& log, size_t endGroup, int facets) {
  run::PendingLine& p = state.ratings.pending;
  run::GroupLog::Segment segment;
  segment.endGroup = endGroup;
  segment.outputEnd = state.channels.specOutput.keptSize();
  segment.linesEnd = state.ratings.dataLineCount;
  segment.pending.firstElement = log.elements.size();
  log.elements.insert(log.elements.end(), p.elements.begin() + 1, p.elements.begin() + 1 + facets);
  segment.pending.rangeFacet = p.rangeFacet;
  segment.pending.rangeHigh = p.rangeHigh;
  segment.pending.text = log.keep(p.text);
  segment.pending.replication = p.replication;
  log.segments.push_back(segment);
  dropPendingLine(p);
}

class Workers {
 public:
  Workers(const run::RunState& state, int count) {
    for (int i = 0; i < count; ++i) {
      auto worker = std::make_unique<Worker>();
      worker->state = workerState(state);
      worker->state->recorder = &worker->recorder;
      worker->state->effects = &fmt::recordingEffects();
      worker->state->pass.cancelled = &cancelled_;
      workers_.push_back(std::move(worker));
    }
    // Ctrl+C goes to this thread, whose reads and waits it interrupts.
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    try {
      for (auto& worker : workers_) {
        Worker* w = worker.get();
        threads_.emplace_back([this, w] { work(*w); });
      }
    } catch (...) {
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
      stop();
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { stop(); }

  void submit(Chunk* chunk) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(chunk);
    }
    jobReady_.notify_one();
  }

  /// Waits for the chunk, looking at the break key now and then.
  void await(run::RunState& state, Chunk& chunk) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!chunk.done) {
      chunkDone_.wait_for(lock, std::chrono::milliseconds(50));
      if (!chunk.done) {
        lock.unlock();
        run::checkBreak(state);
        lock.lock();
      }
    }
  }

 private:
  struct Worker {
    std::unique_ptr<run::RunState> state;
    run::GroupRecorder recorder;
    WriterMark mark;
  };

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      cancelled_.store(true);
    }
    jobReady_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

  void work(Worker& worker) {
    for (;;) {
      Chunk* chunk = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        jobReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        chunk = jobs_.front();
        jobs_.pop_front();
      }
      try {
        runChunk(worker, *chunk);
      } catch (...) {  // out of memory while recording: the applying thread runs every group
        chunk->log.clear();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        chunk->done = true;
      }
      chunkDone_.notify_all();
    }
  }

  /// Marks what the group repeats of the group before it (`before`
  /// nullptr: nothing, at the start of the chunk or after an unsure group).
  static void markRepeats(run::GroupLog& log, const run::GroupOutcome* before,
                          run::GroupOutcome& outcome) {
    outcome.firstChanged = log.changedRequests.size();
    for (size_t i = 0; i < outcome.requestCount; ++i) {
      const size_t at = outcome.firstRequest + i;
      if (before == nullptr || i >= before->requestCount ||
          !log.sameRequest(log.requests[at], log.requests[before->firstRequest + i])) {
        log.changedRequests.push_back(at);
      }
    }
    outcome.changedCount = log.changedRequests.size() - outcome.firstChanged;
    if (before == nullptr || outcome.variableCount != before->variableCount) return;
    for (size_t i = 0; i < outcome.variableCount; ++i) {
      if (log.text(log.variables[outcome.firstVariable + i].name) !=
          log.text(log.variables[before->firstVariable + i].name)) {
        return;
      }
    }
    outcome.sameNamesAsBefore = true;
  }

  static void runChunk(Worker& worker, Chunk& chunk) {
    run::RunState& state = *worker.state;
    run::GroupLog& log = chunk.log;
    worker.recorder.log = &log;
    const int facets = state.settings.facetCount;
    // The worker's rating writer starts each chunk without a pending line.
    state.channels.specOutput.keepOnly(0);
    dropPendingLine(state.ratings.pending);
    state.ratings.dataLineCount = 0;
    WriterMark& mark = worker.mark;
    for (size_t g = 0; g < chunk.groups.size(); ++g) {
      mark.take(state, facets);
      run::GroupOutcome outcome;
      outcome.firstRequest = log.requests.size();
      outcome.firstRating = log.ratings.size();
      const size_t firstElement = log.elements.size();
      const size_t firstByte = log.bytes.size();
      outcome.firstText = log.texts.size();
      outcome.firstVariable = log.variables.size();
      outcome.firstCurrent = log.currents.size();
      state.vstack.clear();  // every variable the group reads, it assigns first
      for (int f = 1; f <= facets; ++f) state.elements->setCurrentElement(f, run::kUnknownElement);
      chunk.putInHand(state, g);
      bool stopped = false;
      try {
        fmt::runLineGroup(state);  // the last line run stays the running line
      } catch (const run::GroupUnsure&) {
        outcome.unsure = true;
      } catch (const run::RunStop& stop) {
        outcome.unsure = true;
        stopped = stop.kind == run::RunStop::kBreak;
      } catch (...) {  // out of memory and the like: the applying thread meets it itself
        outcome.unsure = true;
      }
      if (outcome.unsure) {  // nothing of it is kept, and the writer goes back
        log.requests.resize(outcome.firstRequest);
        log.ratings.resize(outcome.firstRating);
        log.elements.resize(firstElement);
        log.texts.resize(outcome.firstText);
        log.bytes.resize(firstByte);
        mark.restore(state, facets);
        endSegment(state, log, log.groups.size(), facets);
      }
      if (stopped) break;  // the rest of the chunk is left to the applying thread
      if (!outcome.unsure) {
        outcome.requestCount = log.requests.size() - outcome.firstRequest;
        outcome.ratingCount = log.ratings.size() - outcome.firstRating;
        for (size_t r = outcome.firstRating; r < log.ratings.size(); ++r) {
          outcome.replications += log.ratings[r].replication;
        }
        outcome.textCount = log.texts.size() - outcome.firstText;
        for (const auto& entry : state.vstack.entries) {
          log.variables.push_back(
              run::GroupLog::Variable{log.keep(entry.first), log.keep(entry.second)});
        }
        outcome.variableCount = log.variables.size() - outcome.firstVariable;
        for (int f = 1; f <= facets; ++f) {
          const int32_t current = state.elements->currentElement(f);
          if (current != run::kUnknownElement) log.currents.emplace_back(f, current);
        }
        outcome.currentCount = log.currents.size() - outcome.firstCurrent;
        const bool follows = !log.groups.empty() && !log.groups.back().unsure;
        markRepeats(log, follows ? &log.groups.back() : nullptr, outcome);
      }
      log.groups.push_back(outcome);
    }
    endSegment(state, log, log.groups.size(), facets);
    log.output.assign(state.channels.specOutput.kept());
    state.channels.specOutput.keepOnly(0);
    fmt::keepLastKeywordLine(state);
    chunk.lastKeywordLine = state.reading.lastKeywordLine;
    worker.recorder.log = nullptr;
  }

  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable jobReady_, chunkDone_;
  std::deque<Chunk*> jobs_;
  bool stopping_ = false;
  std::atomic<bool> cancelled_{false};
};

/// The record in hand while this thread reads ahead: what runDataPass
/// keeps in the run state, kept apart so the groups applied meanwhile see
/// their own record and line number.
struct Cursor {
  std::string line;
  int64_t linesRead = 0;
  bool atEnd = false;
};

void swapCursor(run::RunState& state, Cursor& cursor) {
  ++state.pass.recordSerial;  // another record in hand
  std::swap(state.pass.lastDataLine, cursor.line);
  std::swap(state.pass.linesRead, cursor.linesRead);
  std::swap(state.pass.inputAtEnd, cursor.atEnd);
}

void readNext(run::RunState& state, Cursor& cursor) {
  swapCursor(state, cursor);
  struct SwapBack {
    run::RunState& state;
    Cursor& cursor;
    ~SwapBack() { swapCursor(state, cursor); }
  } back{state, cursor};
  run::readDataRecord(state);
}

bool blankLine(const char* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

/// Reads the next chunk of line groups, starting with the record in hand.
/// In line mode the records are read straight into the chunk's text, as
/// readDataRecord reads them (blank lines skipped, the break key looked at
/// once per chunk); in record mode through readDataRecord itself.
void readChunk(run::RunState& state, Cursor& cursor, int64_t& groups, size_t most,
               Chunk& chunk) {
  chunk.clear();
  chunk.firstGroup = groups + 1;
  if (state.settings.recordLength > 0) {
    while (!cursor.atEnd && chunk.groups.size() < most && chunk.text.size() < kChunkBytes) {
      chunk.groups.push_back(GroupSpan{chunk.text.size(), cursor.line.size(), cursor.linesRead});
      ++groups;
      chunk.text += cursor.line;
      readNext(state, cursor);
    }
    chunk.linesAfterLast = cursor.linesRead;
    return;
  }
  if (cursor.atEnd) return;
  run::checkBreak(state);
  platform::DataReader& input = state.channels.input;
  chunk.text = cursor.line;
  chunk.groups.push_back(GroupSpan{0, cursor.line.size(), cursor.linesRead});
  ++groups;
  int64_t lines = cursor.linesRead;
  for (;;) {
    const size_t start = chunk.text.size();
    if (!input.appendNextLine(chunk.text)) {  // the end: no record in hand
      chunk.linesAfterLast = lines;
      cursor.line.clear();
      cursor.linesRead = lines;
      cursor.atEnd = true;
      return;
    }
    ++lines;
    const size_t size = chunk.text.size() - start;
    if (blankLine(chunk.text.data() + start, size)) {
      chunk.text.resize(start);
      continue;
    }
    if (chunk.groups.size() >= most || start >= kChunkBytes) {  // the next chunk's first record
      chunk.linesAfterLast = lines;
      cursor.line.assign(chunk.text, start, size);
      cursor.linesRead = lines;
      chunk.text.resize(start);
      return;
    }
    chunk.groups.push_back(GroupSpan{start, size, lines});
    ++groups;
  }
}

/// The variables the group assigned, assigned in the run's store.
void assignVariables(run::RunState& state, const run::GroupLog& log,
                     const run::GroupOutcome& group) {
  for (size_t i = 0; i < group.variableCount; ++i) {
    const run::GroupLog::Variable& variable = log.variables[group.firstVariable + i];
    expr::assignVariableText(state.vstack, std::string(log.text(variable.name)),
                             log.text(variable.value));
  }
}

/// The variables of a group applied from its record, whose values are not
/// yet in the run's store: the store holds every name of that group
/// already, in the place a run on one thread gives it, so only the values
/// are left to copy, and a later group that assigns the same names takes
/// its place. Copied before anything reads the store: a group run here,
/// the end of a chunk (whose record is used again), the end of the pass.
struct DeferredVariables {
  const run::GroupLog* log = nullptr;
  const run::GroupOutcome* group = nullptr;

  void copyInto(run::RunState& state) {
    if (group == nullptr) return;
    assignVariables(state, *log, *group);
    group = nullptr;
  }
};

/// Where the run's rating writer stands against the worker's, within one
/// segment of a chunk (run::GroupLog::Segment).
struct WriterSync {
  bool synced = false;   ///< the two agree: the worker's output is taken from here
  size_t outputFrom = 0;
  int64_t linesFrom = 0;
};

/// The run's pending line holds the rating alone, as the worker's does.
bool sameFreshLine(const run::RunState& state, const run::GroupLog& log,
                   const run::GroupLog::RatingRequest& rating) {
  const run::PendingLine& p = state.ratings.pending;
  if (p.rangeFacet != 0 || p.replication != rating.replication ||
      p.text != log.text(rating.rating)) {
    return false;
  }
  for (int f = 1; f <= state.settings.facetCount; ++f) {
    if (p.elements[static_cast<size_t>(f)] !=
        log.elements[rating.firstElement + static_cast<size_t>(f - 1)]) {
      return false;
    }
  }
  return true;
}

/// At the end of a segment: once the writers agreed, the worker's lines
/// from that point and its pending line become the run's.
void endOfSegment(run::RunState& state, const run::GroupLog& log,
                  const run::GroupLog::Segment& segment, WriterSync& sync) {
  if (sync.synced) {
    state.channels.specOutput.writeText(
        std::string_view(log.output).substr(sync.outputFrom, segment.outputEnd - sync.outputFrom));
    state.ratings.dataLineCount += segment.linesEnd - sync.linesFrom;
    run::PendingLine& p = state.ratings.pending;
    for (int f = 1; f <= state.settings.facetCount; ++f) {
      p.elements[static_cast<size_t>(f)] =
          log.elements[segment.pending.firstElement + static_cast<size_t>(f - 1)];
    }
    p.rangeFacet = segment.pending.rangeFacet;
    p.rangeHigh = segment.pending.rangeHigh;
    p.text.assign(log.text(segment.pending.text));
    p.replication = segment.pending.replication;
  }
  sync = WriterSync();
}

/// Does to the run what the worker recorded for the group; false when it
/// cannot be done without defineElement, which the group must then run.
/// `afterApplied`: the group before it, in the same chunk, was applied from
/// its record too, so the element table is as it was when that group's
/// requests were found to change nothing.
bool applyGroup(run::RunState& state, const Chunk& chunk, const run::GroupOutcome& outcome,
                bool afterApplied, DeferredVariables& deferred, WriterSync& sync,
                std::string& ratingText) {
  const run::GroupLog& log = chunk.log;
  fmt::ElementTable& table = *state.elements;
  // After a group applied from its record, only the requests that differ
  // from that group's need a look.
  const size_t count = afterApplied ? outcome.changedCount : outcome.requestCount;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = afterApplied ? log.changedRequests[outcome.firstChanged + i]
                                   : outcome.firstRequest + i;
    const run::GroupLog::ElementRequest& request = log.requests[at];
    if (!fmt::elementRequestChangesNothing(table, request.facet, request.number,
                                           log.text(request.label), log.text(request.further),
                                           state.settings.warningLevel)) {
      return false;
    }
  }
  const int facets = state.settings.facetCount;
  state.ratings.ratingCount += outcome.replications;
  for (size_t i = 0; i < outcome.ratingCount && !sync.synced; ++i) {
    const run::GroupLog::RatingRequest& rating = log.ratings[outcome.firstRating + i];
    for (int f = 1; f <= facets; ++f) {
      table.setCurrentElement(f, log.elements[rating.firstElement + static_cast<size_t>(f - 1)]);
    }
    ratingText.assign(log.text(rating.rating));
    fmt::writeRating(state, ratingText, rating.replication);
    if (rating.fresh && sameFreshLine(state, log, rating)) {
      sync.synced = true;
      sync.outputFrom = rating.outputAfter;
      sync.linesFrom = rating.linesAfter;
    }
  }
  for (size_t i = 0; i < outcome.textCount; ++i) {
    const run::GroupLog::TextRequest& text = log.texts[outcome.firstText + i];
    if (text.once != nullptr) {
      run::giveNoticeOnce(state, *text.once, log.text(text.text));
    } else if (text.console) {
      state.console.printEmptyLine();
      state.console.printLine(log.text(text.text));
    } else {
      run::writeHeadLine(state, log.text(text.text));
    }
  }
  for (size_t i = 0; i < outcome.currentCount; ++i) {
    const auto& current = log.currents[outcome.firstCurrent + i];
    table.setCurrentElement(current.first, current.second);
  }
  if (!(afterApplied && outcome.sameNamesAsBefore)) {
    deferred.copyInto(state);
    assignVariables(state, log, outcome);
  }
  deferred.log = &log;
  deferred.group = &outcome;
  return true;
}

}  // namespace

void takeThreadSettings(run::RunState& state) {
  run::Settings& settings = state.settings;
  settings.threads = platform::processorCount();
  settings.smallestParallelFile = kSmallestFile;
  settings.fewestParallelThreads = kFewestThreads;
  std::string given;
  if (platform::environmentValue("KORVANT_THREADS", given)) {
    int64_t threads = 0;
    if (!platform::readWholeNumber(given, kMostThreads, threads)) {
      // the highest number is kMostThreads
      run::raiseFileFault(state, "KORVANT_THREADS must be a whole number from 1 to 1024: " + given);
    }
    settings.threads = static_cast<int>(threads);
  }
  // where no thread can be started, a pass runs on this one whatever was asked
  if (!platform::threadsAvailable()) settings.threads = 1;
  // Tests: chunks of this many groups, and threads however small the file
  // and from two threads on.
  if (platform::environmentValue("KORVANT_TEST_CHUNK_LINES", given)) {
    int64_t groups = 0;
    if (platform::readWholeNumber(given, 1000000, groups)) {
      settings.chunkGroups = groups;
      settings.smallestParallelFile = 0;
      settings.fewestParallelThreads = 2;
    }
  }
}

bool passRunsInParallel(const run::RunState& state) {
  if (state.settings.threads < state.settings.fewestParallelThreads) return false;
  if (state.pass.inputStamp.size < state.settings.smallestParallelFile) return false;
  return fmt::groupsRunApart(state);
}

void runParallelPass(run::RunState& state, const std::function<void()>& advanced) {
  const run::Settings& settings = state.settings;
  Cursor cursor;
  swapCursor(state, cursor);  // the record in hand
  const int workerCount = settings.threads > 2 ? settings.threads - 1 : settings.threads;
  const size_t most = settings.chunkGroups > 0 ? static_cast<size_t>(settings.chunkGroups)
                                               : kChunkGroups;
  const size_t inFlight = static_cast<size_t>(workerCount) * 4;
  int64_t groups = 0;
  size_t chunksApplied = 0, groupsApplied = 0, groupsUnsure = 0;
  bool parallel = true;
  {
    // the chunks outlive the workers, which may still hold one when a
    // fault or a break ends the pass
    std::deque<std::unique_ptr<Chunk>> pending, spare;
    std::unique_ptr<Workers> started;
    try {
      started = std::make_unique<Workers>(state, workerCount);
      state.pass.threadsUsed = settings.threads;
    } catch (const std::exception&) {  // no threads to be had: the pass runs here alone
      parallel = false;
    }
    while (started != nullptr) {
      Workers& workers = *started;
      while (parallel && pending.size() < inFlight && !cursor.atEnd) {
        std::unique_ptr<Chunk> chunk;
        if (spare.empty()) {
          chunk = std::make_unique<Chunk>();
        } else {
          chunk = std::move(spare.front());
          spare.pop_front();
        }
        readChunk(state, cursor, groups, most, *chunk);
        workers.submit(chunk.get());
        pending.push_back(std::move(chunk));
      }
      if (pending.empty()) break;
      Chunk& chunk = *pending.front();
      workers.await(state, chunk);
      DeferredVariables deferred;
      bool afterApplied = false;
      std::string ratingText;
      WriterSync sync;
      size_t segment = 0;
      const std::vector<run::GroupLog::Segment>& segments = chunk.log.segments;
      for (size_t i = 0; i < chunk.groups.size(); ++i) {
        while (segment < segments.size() && segments[segment].endGroup == i) {
          endOfSegment(state, chunk.log, segments[segment++], sync);
        }
        bool done = false;
        if (i >= chunk.log.groups.size() || chunk.log.groups[i].unsure) ++groupsUnsure;
        if (i < chunk.log.groups.size() && !chunk.log.groups[i].unsure) {
          done = applyGroup(state, chunk, chunk.log.groups[i], afterApplied, deferred, sync,
                            ratingText);
          if (done && i + 1 == chunk.groups.size()) {
            state.reading.lastKeywordLine = chunk.lastKeywordLine;
          }
        }
        afterApplied = done;
        if (done) {
          ++state.pass.groupsFromWorkers;
        } else {
          deferred.copyInto(state);
          chunk.putInHand(state, i);  // and run here, as the one-thread loop runs it
          fmt::runFormatProgram(state);
        }
        ++groupsApplied;
        state.pass.linesRead = chunk.linesAfter(i);
        state.pass.groupsRead = chunk.groupNumber(i);
        run::pauseIfDue(state, state.pass.groupsRead);
        if (advanced) advanced();
      }
      while (segment < segments.size()) endOfSegment(state, chunk.log, segments[segment++], sync);
      deferred.copyInto(state);
      ++chunksApplied;
      // Groups that mostly depend on each other gain nothing from threads.
      // (Groups that define new elements are run here too, but they grow
      // rare as the file goes on.)
      if (parallel && chunksApplied >= kChunksBeforeVerdict && groupsUnsure * 2 > groupsApplied) {
        parallel = false;
      }
      spare.push_back(std::move(pending.front()));
      pending.pop_front();
    }
  }
  swapCursor(state, cursor);
  state.pass.groupsRead = groups;
}

}  // namespace driver
