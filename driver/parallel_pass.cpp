// A pass of the format program on many threads: the threads and the
// hand-over.
//
// This thread reads the $Input file into chunks of line groups
// (run/data_reader.h), past the first as blocks of the file's bytes that
// the worker taking one splits into its records; workers run the format
// program on the groups of a chunk, each with a run state of its own, and
// record what each group does (formatting/group_effects.h). This thread
// then takes the chunks in file order and applies them
// (formatting/group_apply.h): group by group, what was recorded, or, for a
// group a worker could not settle alone, the group run here on the run's
// own state. Either way the run's state after a group
// is what a run on one thread would have, so every file, console line,
// warning and fault report is the same. This thread never waits for a
// worker: a chunk that is due before a worker has done it, it runs itself,
// as one thread would.
#include "driver/parallel_pass.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formatting/design_tally.h"
#include "formatting/group_apply.h"
#include "formatting/group_effects.h"
#include "formatting/group_independence.h"
#include "platform/system.h"
#include "platform/text.h"
#include "run/data_reader.h"
#include "run/fault.h"
#include "run/run_support.h"

namespace driver {

namespace {

constexpr int kMostThreads = 1024;
constexpr size_t kChunkBytes = 16 * 1024;   ///< a chunk ends after this much record text
constexpr size_t kChunkGroups = 512;        ///< or after this many line groups
// (A chunk's record may take kMostRecordBytes / (kInFlightPerWorker x the
// workers); past that its groups are left to the applying thread, which
// then soon runs the pass alone. Rater data records some 1.1 kB a group
// in the first pass with 8 ratings a line, and 1.8 kB in the second with
// 20 (a chunk of 16 kB holds some 340 such lines): on 15 threads a chunk
// has room for about 570 kB, which chunks of 2048 groups pass.)
constexpr int64_t kSmallestFile = 1 << 18;  ///< smaller files are read on one thread (256 kB)
/// With fewer threads a pass runs on one: handing the groups over and
/// applying them costs the applying thread more than two workers save it.
constexpr int kFewestThreads = 4;
/// After this many chunks, a pass whose groups mostly had to be run again
/// by this thread goes on on this thread alone.
constexpr size_t kChunksBeforeVerdict = 4;
/// Chunks read ahead of the one due, for each worker.
constexpr size_t kInFlightPerWorker = 4;
/// The share of the chunks this thread keeps from the workers and runs
/// itself, in steps of 1/kShareSteps (see runParallelPass).
constexpr int kShareSteps = 64;
constexpr int kMostShare = kShareSteps * 3 / 4;
/// A worker out of jobs looks for one this long before it sleeps, and at
/// most this many look at once (the others sleep).
constexpr std::chrono::microseconds kLookFor{100};
constexpr int kMostLooking = 2;
/// The workers count the design of their groups while a tally takes at
/// most this much memory (each worker has one); with more elements the
/// applying thread counts it from what the workers record.
constexpr size_t kMostWorkerTallyBytes = size_t{4} << 20;
/// What the workers record of the chunks in flight takes at most this
/// much together (run::Chunk::recordBudget), whatever the program.
constexpr size_t kMostRecordBytes = size_t{32} << 20;
/// And their run states, which hold their scratches of the program they
/// share, about this much at most: a very long program takes fewer threads.
constexpr size_t kMostWorkerStateBytes = size_t{16} << 20;

/// The threads a pass takes: as many as asked for, while the workers'
/// states stay within kMostWorkerStateBytes together.
int passThreads(const run::RunState& state) {
  const int asked = state.settings.threads;
  const size_t each = fmt::workerStateBytes(state);
  if (each == 0 || asked <= 1) return asked;
  return static_cast<int>(std::min<size_t>(static_cast<size_t>(asked),
                                           kMostWorkerStateBytes / each + 1));
}

/// The workers count the ratings of their groups (the second pass, with
/// elements few enough for a tally on each of them).
bool workersTally(const run::RunState& state) {
  return state.design != nullptr &&
         static_cast<int64_t>(state.design->index->tallyBytes()) <=
             state.settings.mostWorkerTallyBytes;
}

/// A chunk handed to the workers, and where it stands. Guarded by the
/// pool's mutex but for `chunk`, which the worker that takes the job
/// fills in (its log) and which the applying thread only reads until the
/// job is done.
struct Job {
  run::Chunk chunk;
  /// The bytes the chunk's records are split from, by the worker that
  /// takes the job or by this thread (none when read whole).
  run::RawBlock block;
  /// A long record, alone in the chunk (read whole), known before a worker
  /// takes the job.
  bool longRecord = false;
  bool done = false;
  bool keptHere = false;  ///< tests: never queued, run by the applying thread
  /// The stop flag of the worker running it; nullptr while none has taken it.
  std::atomic<bool>* takerStop = nullptr;
  /// Run by the applying thread while a worker was on it: the worker's
  /// record is of no use, and the job waits for it to be done.
  bool runHere = false;
};

/// How the applying thread came by a chunk that was due.
enum class Due {
  kRecorded,  ///< a worker has done it: applied from its record
  kTakenBack, ///< no worker had started it: taken back, this thread's alone
  kRunHere,   ///< a worker is on it: run here all the same, the record thrown away
};

class Workers {
 public:
  Workers(const run::RunState& state, int count) : takeBack_(state.settings.chunksKeptHere < 0) {
    for (int i = 0; i < count; ++i) {
      auto worker = std::make_unique<Worker>();
      worker->state = fmt::workerState(state, worker->recorder, worker->cancelled);
      // the second pass: each worker counts its groups' ratings, in a tally
      // it makes itself at its first chunk
      if (workersTally(state)) worker->designIndex = state.design->index;
      workers_.push_back(std::move(worker));
    }
    // Ctrl+C, SIGTERM and SIGHUP go to this thread, whose reads and waits
    // they interrupt (a worker waiting for a job would hold one unhandled
    // where the handler runs only once the thread goes on).
    sigset_t block, old;
    sigemptyset(&block);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&block, signal);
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

  /// Queues the job. A sleeping worker is woken only when the jobs queued
  /// are more than the workers looking for one, or with `patient` (the
  /// workers keep up with this thread), more than the workers awake, each
  /// of which takes the next job once it is done with the one in hand: a
  /// job is due only after some kInFlightPerWorker more are read, so it
  /// may wait a while, and waking a worker costs this thread more than
  /// reading a chunk's worth of lines. (No job waits while every worker
  /// sleeps: a worker sleeps only when none is queued.)
  void submit(Job* job, bool patient) {
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(job);
      queued_.store(jobs_.size(), std::memory_order_release);
      const size_t enough =
          patient ? workers_.size() - static_cast<size_t>(sleeping_)
                  : static_cast<size_t>(looking_.load(std::memory_order_acquire));
      wake = sleeping_ > 0 && jobs_.size() > enough;
    }
    if (wake) jobReady_.notify_one();
  }

  /// Adds what the workers counted to the run's tally, once every chunk
  /// is applied.
  void mergeTallies(fmt::DesignTally& into) {
    for (const auto& worker : workers_) {
      if (worker->tally != nullptr) into.mergeFrom(*worker->tally);
    }
  }

  /// The oldest job not yet applied, when its turn comes. This thread never
  /// waits for a worker (but in tests, or for a long record, which a worker
  /// leaves to this thread at once): a job no worker has taken is taken
  /// back, and one that a worker is still on is run here as well, the
  /// worker stopped at its next break check.
  /// `idle`: set when a worker is out of jobs, none being queued.
  Due due(run::RunState& state, Job& job, bool& idle) {
    idle = false;
    if (job.keptHere) return Due::kTakenBack;
    std::unique_lock<std::mutex> lock(mutex_);
    if (job.done) {
      idle = jobs_.empty() && (sleeping_ > 0 || looking_.load(std::memory_order_relaxed) > 0);
      return Due::kRecorded;
    }
    if (takeBack_ && job.takerStop == nullptr && !jobs_.empty() && jobs_.front() == &job) {
      jobs_.pop_front();  // the oldest job, so the first in the queue
      queued_.store(jobs_.size(), std::memory_order_release);
      return Due::kTakenBack;
    }
    if (takeBack_ && job.takerStop != nullptr && !job.longRecord) {
      job.runHere = true;
      job.takerStop->store(true, std::memory_order_relaxed);
      return Due::kRunHere;
    }
    while (!job.done) {
      chunkDone_.wait_for(lock, std::chrono::milliseconds(50));
      if (!job.done) {
        lock.unlock();
        run::checkBreak(state);
        lock.lock();
      }
    }
    return Due::kRecorded;
  }

  /// Waits until a worker is done with a job run here (which it stops at
  /// its next break check).
  void awaitDone(const Job& job) {
    std::unique_lock<std::mutex> lock(mutex_);
    chunkDone_.wait(lock, [&job] { return job.done; });
  }

  /// True once a worker is done with the job.
  bool isDone(const Job& job) {
    std::lock_guard<std::mutex> lock(mutex_);
    return job.done;
  }

 private:
  struct Worker {
    std::unique_ptr<run::RunState> state;
    run::GroupRecorder recorder;
    /// Set when the pass ends or the chunk in hand is run by the applying
    /// thread: the worker stops at its next break check.
    std::atomic<bool> cancelled{false};
    /// The ratings of the groups this worker settled (second pass).
    std::unique_ptr<fmt::DesignTally> tally;
    std::shared_ptr<const fmt::DesignIndex> designIndex;
    size_t talliedGroups = 0;  ///< groups of the chunk in hand counted in `tally`
  };

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      stoppingSeen_.store(true, std::memory_order_relaxed);
      for (auto& worker : workers_) worker->cancelled.store(true);
    }
    jobReady_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

  /// A worker out of jobs looks for the next one a little while before it
  /// sleeps (at most kMostLooking of them at once), giving its processor
  /// to any other thread that wants it meanwhile, so that on a busy
  /// machine it takes nothing from the others.
  void lookForJob() {
    if (looking_.fetch_add(1, std::memory_order_acq_rel) < kMostLooking) {
      const auto until = std::chrono::steady_clock::now() + kLookFor;
      while (queued_.load(std::memory_order_acquire) == 0 &&
             !stoppingSeen_.load(std::memory_order_relaxed) &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
    }
    looking_.fetch_sub(1, std::memory_order_acq_rel);
  }

  void work(Worker& worker) {
    for (;;) {
      Job* job = nullptr;
      lookForJob();
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!stopping_ && jobs_.empty()) {
          // (a job queued from here on finds a sleeper to wake)
          ++sleeping_;
          jobReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
          --sleeping_;
        }
        if (stopping_) return;
        job = jobs_.front();
        jobs_.pop_front();
        queued_.store(jobs_.size(), std::memory_order_release);
        job->takerStop = &worker.cancelled;
      }
      try {
        if (worker.designIndex != nullptr && worker.tally == nullptr) {
          worker.tally = std::make_unique<fmt::DesignTally>(worker.designIndex, false);
        }
        if (run::blockUnsplit(job->block, job->chunk)) run::splitBlock(job->block, job->chunk);
        fmt::recordChunk(*worker.state, job->chunk, worker.tally.get(), worker.talliedGroups);
      } catch (...) {  // out of memory while recording: the applying thread runs every group
        fmt::forgetTallied(worker.tally.get(), worker.talliedGroups, job->chunk.log);
        job->chunk.log.clear();
      }
      std::unique_lock<std::mutex> lock(mutex_);
      if (job->runHere) {  // the applying thread has run these groups: none counts here
        lock.unlock();
        fmt::forgetTallied(worker.tally.get(), worker.talliedGroups, job->chunk.log);
        lock.lock();
      }
      if (!stopping_) worker.cancelled.store(false);
      job->done = true;
      lock.unlock();
      chunkDone_.notify_all();
    }
  }

  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable jobReady_, chunkDone_;
  std::deque<Job*> jobs_;
  bool stopping_ = false;
  int sleeping_ = 0;  ///< workers waiting on jobReady_
  /// Read without the mutex: the jobs queued, workers looking for one, and
  /// stopping_.
  std::atomic<size_t> queued_{0};
  std::atomic<int> looking_{0};
  std::atomic<bool> stoppingSeen_{false};
  const bool takeBack_;  ///< a job is run here rather than waited for (but in tests)
};

}  // namespace

void takeThreadSettings(run::RunState& state) {
  run::Settings& settings = state.settings;
  settings.threads = platform::processorCount();
  settings.threadsFollowLoad = true;
  settings.smallestParallelFile = kSmallestFile;
  settings.fewestParallelThreads = kFewestThreads;
  settings.mostWorkerTallyBytes = static_cast<int64_t>(kMostWorkerTallyBytes);
  settings.mostRecordBytes = static_cast<int64_t>(kMostRecordBytes);
  std::string given;
  if (platform::environmentValue("KORVANT_THREADS", given)) {
    int64_t threads = 0;
    if (!platform::readWholeNumber(given, kMostThreads, threads)) {
      // the highest number is kMostThreads
      run::raiseFileFault(state, "KORVANT_THREADS must be a whole number from 1 to 1024: " + given);
    }
    settings.threads = static_cast<int>(threads);
    settings.threadsFollowLoad = false;  // as many as asked for, however busy the machine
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
  // Tests: chunks waited for, however long no worker starts them, and every
  // so many of them run by the applying thread.
  if (platform::environmentValue("KORVANT_TEST_CHUNKS_HERE", given)) {
    int64_t every = 0;
    if (platform::readWholeNumber(given, 0, 1000000, every)) settings.chunksKeptHere = every;
  }
  // Tests: the design counted by the applying thread however few the elements.
  if (platform::environmentValue("KORVANT_TEST_WORKER_TALLY_BYTES", given)) {
    int64_t bytes = 0;
    if (platform::readWholeNumber(given, int64_t{1} << 40, bytes)) {
      settings.mostWorkerTallyBytes = bytes;
    }
  }
  // Tests: records of the chunks in flight bounded by so many bytes together.
  if (platform::environmentValue("KORVANT_TEST_RECORD_BYTES", given)) {
    int64_t bytes = 0;
    if (platform::readWholeNumber(given, int64_t{1} << 40, bytes)) settings.mostRecordBytes = bytes;
  }
}

int threadsForPass(const run::RunState& state) {
  const run::Settings& settings = state.settings;
  if (settings.threads < settings.fewestParallelThreads) return 1;
  if (state.pass.inputStamp.size < settings.smallestParallelFile) return 1;
  if (!fmt::groupsRunApart(state)) return 1;
  int threads = passThreads(state);
  // On a busy machine every thread of the pass would wait its turn behind
  // the other programs, the applying thread too, which all the others
  // wait for: the pass takes the processors left free.
  if (settings.threadsFollowLoad) threads -= platform::otherRunnableThreads();
  return threads < settings.fewestParallelThreads ? 1 : threads;
}

void runParallelPass(run::RunState& state, int threads, const std::function<void()>& advanced) {
  const run::Settings& settings = state.settings;
  run::ReadAhead ahead;
  run::swapReadAhead(state, ahead);  // the record in hand
  const int workerCount = threads > 2 ? threads - 1 : threads;
  const size_t most = settings.chunkGroups > 0 ? static_cast<size_t>(settings.chunkGroups)
                                               : kChunkGroups;
  const size_t inFlight = static_cast<size_t>(workerCount) * kInFlightPerWorker;
  const size_t recordBudget =
      settings.mostRecordBytes > 0
          ? std::max<size_t>(1, static_cast<size_t>(settings.mostRecordBytes) / inFlight)
          : 0;
  int64_t groups = 0;
  size_t chunksApplied = 0, groupsApplied = 0, groupsUnsure = 0;
  size_t chunksRead = 0;
  const bool tallyHere = state.design != nullptr && !workersTally(state);
  bool parallel = true;
  // the share of the chunks kept here (in steps of 1/kShareSteps), adapted
  // to what the workers deliver, but in tests, which choose the chunks
  const bool adapt = settings.chunksKeptHere < 0;
  int share = 0, credit = 0;
  {
    // the jobs outlive the workers, which may still hold one when a
    // fault or a break ends the pass
    std::deque<std::unique_ptr<Job>> pending, spare;
    std::deque<std::unique_ptr<Job>> running;  ///< run here, a worker still on them
    run::Chunk splitHere;  ///< the records of a block run here while a worker splits it
    std::unique_ptr<Workers> started;
    try {
      started = std::make_unique<Workers>(state, workerCount);
      state.pass.threadsUsed = std::max(state.pass.threadsUsed, threads);
    } catch (const std::exception&) {  // no threads to be had: the pass runs here alone
      parallel = false;
    }
    while (started != nullptr) {
      Workers& workers = *started;
      while (parallel && pending.size() < inFlight && !ahead.atEnd) {
        // jobs run here while a worker was on them are used again once it is done
        for (auto it = running.begin(); it != running.end();) {
          if (workers.isDone(**it)) {
            spare.push_back(std::move(*it));
            it = running.erase(it);
          } else {
            ++it;
          }
        }
        std::unique_ptr<Job> job;
        if (spare.empty()) {
          job = std::make_unique<Job>();
        } else {
          job = std::move(spare.front());
          spare.pop_front();
        }
        job->done = false;
        job->takerStop = nullptr;
        job->runHere = false;
        job->chunk.recordBudget = recordBudget;
        run::readChunkOrBlock(state, ahead, groups, most, kChunkBytes, job->chunk, job->block);
        job->longRecord = job->block.size == 0 && job->chunk.text.size() > run::kLongRecord;
        ++chunksRead;
        if (adapt) {
          credit += share;
          job->keptHere = credit >= kShareSteps;
          if (job->keptHere) credit -= kShareSteps;
        } else {
          job->keptHere = settings.chunksKeptHere > 0 &&
                          chunksRead % static_cast<size_t>(settings.chunksKeptHere) == 0;
        }
        if (!job->keptHere) workers.submit(job.get(), share == 0);
        pending.push_back(std::move(job));
      }
      if (pending.empty()) break;
      Job& job = *pending.front();
      bool idle = false;
      const Due due = workers.due(state, job, idle);
      // This thread catching up with the workers (a chunk due that a worker
      // has not done, and not kept here) runs it at its whole cost, and the
      // worker's part of it is lost: it keeps a larger share of the chunks
      // to run itself, which costs it less than applying and no worker
      // loses anything. Workers out of jobs give a smaller share.
      if (adapt && !job.keptHere) {
        if (due != Due::kRecorded) {
          share = std::min(kMostShare, share + 2);
        } else if (idle && share > 0) {
          --share;
        }
      }
      // a chunk taken back, or that no worker could split, is split here
      if (due != Due::kRunHere && run::blockUnsplit(job.block, job.chunk)) {
        run::splitBlock(job.block, job.chunk);
      }
      if (due == Due::kRecorded) {
        groupsUnsure += fmt::applyChunk(state, job.chunk, tallyHere, advanced);
        groupsApplied += job.chunk.groups.size();
        ++chunksApplied;
      } else if (due == Due::kTakenBack) {
        // no worker has touched it: its log is empty, so every group runs here
        fmt::applyChunk(state, job.chunk, tallyHere, advanced);
      } else {
        fmt::runChunkHere(state, run::chunkSplitHere(job.block, job.chunk, splitHere), advanced);
        running.push_back(std::move(pending.front()));
        pending.pop_front();
        continue;
      }
      // Groups that mostly depend on each other gain nothing from threads.
      if (parallel && chunksApplied >= kChunksBeforeVerdict && groupsUnsure * 2 > groupsApplied) {
        parallel = false;
      }
      spare.push_back(std::move(pending.front()));
      pending.pop_front();
    }
    // every chunk is applied: the workers' counts join the run's, once the
    // workers still on chunks run here have taken theirs out again
    if (started != nullptr && state.design != nullptr) {
      for (const auto& job : running) started->awaitDone(*job);
      started->mergeTallies(*state.design->tally);
    }
  }
  run::swapReadAhead(state, ahead);
  state.pass.groupsRead = groups;
}

}  // namespace driver
