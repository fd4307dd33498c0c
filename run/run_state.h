// The run state: every run-wide value, created once and passed to every step.
#ifndef KORVANT_RUN_RUN_STATE_H_
#define KORVANT_RUN_RUN_STATE_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expressions/expr_eval.h"
#include "expressions/variables.h"
#include "run/effects.h"
#include "run/group_record.h"
#include "run/keyword_numbers.h"
#include "platform/console.h"
#include "platform/files.h"

namespace fmt {
class ElementTable;
struct CompiledProgram;  // the format program in typed form (formatting/compiled_program.h)
struct ProgramScratch;   // what running it writes on one thread (formatting/compiled_program.h)
struct Design;           // the design counts of the second pass (formatting/design_tally.h)
}

namespace run {

constexpr int kFacetLimit = 255;    ///< highest facet number
constexpr int kBlockLimit = 500;    ///< blocks per program, and run-stack levels
constexpr int kValueLimit = 255;    ///< values of one split line
constexpr int kElementLimit = 32000;  ///< element capacity a run starts from
/// Highest element capacity KORVANT_MAX_ELEMENTS may set in its place.
constexpr int kMostElements = 1000000000;

/// A line split into its name and values (slot 0 and slots 1..count).
struct Fields {
  std::string name;                 ///< slot 0: text before "=", or empty
  std::vector<std::string> values;  ///< value i is values[i - 1]

  Fields() = default;
  /// A copy is no stored line: it keeps no sites.
  Fields(const Fields& other) : name(other.name), values(other.values) {}
  Fields& operator=(const Fields& other) {
    name = other.name;
    values = other.values;
    stored_ = false;
    sites_ = {};
    return *this;
  }
  Fields(Fields&& other) noexcept
      : name(std::move(other.name)), values(std::move(other.values)), stored_(other.stored_),
        sites_(other.sites_) {
    other.stored_ = false;
  }
  Fields& operator=(Fields&& other) noexcept {
    name = std::move(other.name);
    values = std::move(other.values);
    stored_ = other.stored_;
    sites_ = other.sites_;
    other.stored_ = false;
    return *this;
  }

  /// Marks the values as those of a stored line, which never change from
  /// here on: only then do they remember where their plans are.
  void markStored() { stored_ = true; }
  /// Where value i (1 to 3) of a stored line found its plan; nullptr for
  /// other values and for fields that are no stored line.
  expr::EvalSite* site(int i) const {
    return (stored_ && i >= 1 && i <= 3) ? &sites_[static_cast<size_t>(i - 1)] : nullptr;
  }

  int count() const { return static_cast<int>(values.size()); }
  /// Value i (from 1); empty beyond the count.
  const std::string& value(int i) const {
    static const std::string kEmpty;
    return (i >= 1 && i <= count()) ? values[static_cast<size_t>(i - 1)] : kEmpty;
  }

 private:
  bool stored_ = false;
  mutable std::array<expr::EvalSite, 3> sites_{};
};

/// One line of the format program, split once when it is stored.
struct StoredLine {
  std::string text;     ///< stored form without its leading code 5: NAME=v1,v2
  Fields fields;        ///< `text` split in plain mode, name in capitals
  int keyword = 0;      ///< keyword number, 0 for an assignment
  int blockAtBody = 0;  ///< block whose body starts on the next line (0: none)
};

/// One entry of the block table. Positions are 1-based indexes into
/// `FormatProgram::lines`; an index beyond its end stops the walk.
struct Block {
  std::string type;  ///< "DO", "IF" or "ELSEIF"
  int body = 0;      ///< line after the opening line
  int elseAt = 0;    ///< line after the block's $ELSE line; 0: none
  int end = 0;       ///< line after the closing $AGAIN or $ENDIF; 0 while open
};

/// The line being built by the rating writer.
struct PendingLine {
  std::array<int32_t, kFacetLimit + 1> elements{};  ///< pendingElements
  int rangeFacet = 0;
  int32_t rangeHigh = 0;
  std::string text;  ///< pendingText: empty means no pending line
  int32_t replication = 0;
};

/// Where a file name came from, which tells how it is found on disk.
struct NameOrigin {
  /// From the command line or the prompt: each part of its path names the
  /// one entry that matches it in any letter case. A name written in the
  /// Keyword file is taken as written (and else found in any letter case).
  bool typed = false;
  /// The name with the letters as typed (the command line reaches the
  /// program in capitals): a file made new takes its last part from here.
  std::string letters;
};

/// Tests only: the one place where the run waits for a test
/// (KORVANT_TEST_PAUSE, run/test_pause.h).
struct TestPause {
  enum Point { kNone, kFirstPass, kLabelPhase, kSecondPass, kRename };
  Point point = kNone;
  int64_t afterGroups = 0;  ///< in a pass: line groups applied before the pause
  std::string path;         ///< the file the run waits for ("<path>.reached" tells it waits)
};

/// What the command line and the setup keywords settle before the passes.
struct Settings {
  bool checkOnly = false;          ///< --check: the Keyword file is checked, no file written
  std::string summaryFile;         ///< --summary: the JSON summary's file; "-": standard output; empty: none
  /// --report: the page of the design the ratings make (as given); empty: none.
  std::string reportFileName;
  std::string keywordFileName;     ///< the Keyword file: first word of the command line, or typed
  std::string inputFileName;       ///< $INPUT: the data file that the passes read
  std::string outputFileName;      ///< $OUTPUT (or the second word): the ratings file
  /// $SPOUTPUT: the label specification file; the $OUTPUT file when not given.
  std::string specOutputFileName;
  std::string specInputFileName;   ///< $SPINPUT: an earlier label file to read; empty: none
  NameOrigin keywordFileOrigin;    ///< where each of the five names came from
  NameOrigin inputOrigin;
  NameOrigin outputOrigin;
  NameOrigin specOutputOrigin;
  NameOrigin specInputOrigin;
  /// The files the names lead to, found once when the Keyword file has been
  /// read, so that the run and a check use the same files: the inputs as
  /// found (empty: not found), the outputs as they are created.
  std::string inputPath;
  std::string specInputPath;
  std::string outputPath;
  std::string specOutputPath;
  std::string reportPath;          ///< --report's page as created (its name is taken as given)
  int recordLength = 0;            ///< $LENGTH: records of this many characters; 0: lines
  int separatorCode = 44;          ///< $SE: character code between fields, a comma at first
  /// $W: the label warnings are printed while it is above 0; stored $W
  /// lines set it for each line group, and it is 0 once the first pass ends.
  int warningLevel = 2;
  int facetCount = 0;              ///< $FACETS: the number of facets; 0 until it is given
  std::array<std::string, kFacetLimit + 1> facetNames{};  ///< entry f: the name of facet f
  bool skipInputLabels = false;    ///< $G: labels only from $SPINPUT, no first pass (Phase 4)
  /// Threads a pass over the $Input file may use (KORVANT_THREADS); 1: one.
  int threads = 1;
  /// KORVANT_THREADS not given: each pass leaves out of `threads` as many
  /// as other programs have ready to run when it starts.
  bool threadsFollowLoad = false;
  /// Line groups per chunk of a pass on many threads; 0: chosen by size.
  int64_t chunkGroups = 0;
  /// Tests: from 0 on, the applying thread waits for the workers even for a
  /// chunk none of them has started, and from 1 on it keeps every this many
  /// chunks from them and runs those itself; -1: neither.
  int64_t chunksKeptHere = -1;
  /// A smaller $Input file is read on one thread.
  int64_t smallestParallelFile = 0;
  /// With fewer threads a pass runs on one.
  int fewestParallelThreads = 2;
  /// The workers of the second pass count the design of their groups while
  /// a tally of it takes at most this many bytes; 0: set with the threads.
  int64_t mostWorkerTallyBytes = 0;
  /// What the workers record of the chunks in flight takes at most this
  /// many bytes together (run::Chunk::recordBudget); 0: set with the threads.
  int64_t mostRecordBytes = 0;
  /// Entry k - 1: a mark once keyword k, taken only once, has been given.
  std::string seenKeywords = std::string(kKeywordRows, ' ');
  TestPause testPause;             ///< tests only: where the run waits once
};

/// The line of the Keyword file (or of the command line, or of the $SPINPUT
/// file) in hand, and where it stands.
struct KeywordReading {
  std::string lastKeywordLine;     ///< the last line read, with its comment, as a fault shows it
  int64_t keywordLine = 0;         ///< physical lines of the Keyword file read so far
  int64_t specInputLine = 0;       ///< physical lines of the $SPINPUT file read so far
  Fields fields;                   ///< the line just split
  std::string keywordName;         ///< the name being handled, in capitals
  /// While a command-line word is handled: the word with its letters as
  /// typed (the word itself reaches the program in capitals). Empty for a
  /// line of the Keyword file.
  std::string typedWord;
  int keywordNumber = 0;           ///< its keyword number, 0 for an assignment
  /// While the format program runs: the stored line being executed, which
  /// stands for lastKeywordLine (copied there when the walk ends), so the
  /// walk copies no text per line.
  const std::string* runningLine = nullptr;
  /// lastKeywordLine, or the running stored line during the walk.
  const std::string& keywordLineText() const {
    return runningLine != nullptr ? *runningLine : lastKeywordLine;
  }
};

/// What the last evaluation in the run left behind.
struct Evaluation {
  std::string faultMessage;        ///< why it failed; empty after a success
  int faultColumn = 0;             ///< column of the fault in the evaluated text, from 1; 0: none
  int dependsOnRecord = 0;         ///< -1: it read a variable or the data record
  /// While the element number of a $LABEL line is evaluated: that line's
  /// values, which the notice of a data field read as an expression turns
  /// into the $LABEL line that keeps the field as a label.
  const Fields* labelNumberOf = nullptr;
};

/// The notices a run gives once, at their first occasion. A worker's run
/// state shares the run's: a worker gives none, it only looks whether one
/// has been given, so they are read from many threads.
struct OnceNotices {
  std::atomic<bool> commaInLabel{false};        ///< "Commas in labels are written as blanks, ..."
  std::atomic<bool> fieldAsExpression{false};   ///< "Data field read as an expression: ..."
};

/// Disposes of a thread's scratch of a compiled program; defined with it.
struct ProgramScratchDeleter {
  void operator()(fmt::ProgramScratch* scratch) const;
};

/// The format program as the Keyword file gives it, and its block table.
struct FormatProgram {
  std::vector<StoredLine> lines;   ///< line i is lines[i - 1]
  bool ratingSeen = false;         ///< a $RATING is among the lines: the ratings file gets data
  std::vector<Block> blocks = std::vector<Block>(kBlockLimit + 1);  ///< entry b: block b
  int blockCount = 0;              ///< blocks in the table, numbered from 1
  int openBlocks = 0;              ///< blocks opened and not yet closed while the lines are stored
  std::array<int, kBlockLimit + 1> openBlockStack{};  ///< level l: the block open at that level
  std::array<int, kBlockLimit + 1> chainLength{};     ///< level l: blocks of its $IF chain
  /// The lines compiled, made on the first walk or before a pass on many
  /// threads (formatting/compiled_program.h); kept as the lines are, so
  /// made from a run state that is only read, always on the run's own
  /// thread. Only read while line groups run: the workers of a pass share
  /// the run's.
  mutable std::shared_ptr<const fmt::CompiledProgram> compiled;
  /// What running `compiled` writes, this thread's own.
  std::unique_ptr<fmt::ProgramScratch, ProgramScratchDeleter> scratch;
  /// On a worker of a pass on many threads: the run's stored lines, which
  /// do not change while the pass runs and which the worker only reads, in
  /// place of `lines` (empty there).
  const std::vector<StoredLine>* sharedLines = nullptr;

  /// The stored lines the walk runs.
  const std::vector<StoredLine>& storedLines() const {
    return sharedLines != nullptr ? *sharedLines : lines;
  }
};

/// The walk of the format program over one line group: the next line and
/// the stack of open levels (a $DO being repeated, an $IF taken that has
/// an $ELSE to skip).
struct RunStack {
  int nextPosition = 0;            ///< the stored line executed next, from 1
  int depth = 0;                   ///< levels in use
  /// Level l: where it goes on (for a $DO the line after it, for an $IF the
  /// line after its end), and a $DO's count or condition.
  std::array<int, kBlockLimit + 1> returnTo{};
  std::array<std::string, kBlockLimit + 1> counter{};
  /// A $DO count the program itself has counted down (then `counter` is
  /// not kept up to date); 0 while `counter` holds the count or condition.
  std::array<int, kBlockLimit + 1> count{};
};

/// A pass over the $Input file (the counting pass, Phase 4, Phase 6).
/// The line counters are 64-bit so files of any length work.
struct DataPass {
  bool firstPass = true;           ///< true until Phase 6, which writes the ratings
  int64_t linesRead = 0;           ///< lines or records read in this pass
  int64_t groupsRead = 0;          ///< line groups the format program has run on in this pass
  std::string lastDataLine;        ///< the line or record in hand
  /// Bumped by every change of `lastDataLine`, before it changes: the
  /// field places found for one serial serve until it moves on.
  uint64_t recordSerial = 0;
  bool inputAtEnd = false;         ///< the end flag of the passes
  int64_t inputTotal = 0;          ///< lines or records found by the counting pass
  int64_t firstPassLines = 0;      ///< lines or records the first pass read
  std::string recordEnd;           ///< record mode: line end of the first record, or empty
  platform::FileStamp inputStamp;  ///< the $Input file as the counting pass saw it
  /// Line groups of this pass whose effects a worker thread recorded and
  /// this thread applied (the others ran here).
  int64_t groupsFromWorkers = 0;
  /// The most threads a pass of the run has run on.
  int threadsUsed = 1;
  /// The further records every line group of a pass on many threads reads
  /// with $N, read with their group (0: none).
  int furtherRecords = 0;
  /// The records $N takes while a group of a chunk is in hand (on a
  /// worker, or run by the applying thread): chunk->further[next..end);
  /// `endsInFile`: the file ended before the group's last. No chunk: $N
  /// reads the file.
  struct FurtherInHand {
    const Chunk* chunk = nullptr;
    size_t next = 0, end = 0;
    bool endsInFile = false;
  } furtherInHand;
  /// On a worker thread of a parallel pass: set by the applying thread when
  /// the pass ends early, and the worker then stops at its next break check.
  const std::atomic<bool>* cancelled = nullptr;

  /// Tests only: this pass pauses once this many of its line groups are
  /// applied; -1: it does not.
  int64_t pauseAfterGroups = -1;
};

/// The ratings of the second pass.
struct Ratings {
  PendingLine pending;             ///< the data line being built
  int64_t ratingCount = 0;         ///< ratings written
  int64_t dataLineCount = 0;       ///< data lines written
};

/// The files the run reads and writes, but the console.
struct Channels {
  platform::DataReader input;        ///< channel 1: the $Input file
  platform::TextWriter specOutput;   ///< channel 2: label specification or ratings file
  /// The finished label specification file while Phase 6 writes a separate
  /// ratings file; both take their names at the end of the run.
  platform::TextWriter labelOutput;
  /// The design report (--report), written at the end and named with the outputs.
  platform::TextWriter report;
  /// $OUTPUT and $SPOUTPUT name one file (in one spelling or two).
  bool outputsShared = false;
  bool modelsSeen = false;           ///< the label file has a line that begins with "M"
  platform::TextWriter headText;     ///< channel 4: "KORVANT.$$$" while it is written
  platform::HeadLock headLock;       ///< held from Phase 2 to the end of the run
  bool headCopied = false;           ///< Phase 5 has copied "KORVANT.$$$": delete it at the end
  /// Lines for "KORVANT.$$$" given before it exists (command-line $FACETS, $SPE).
  std::vector<std::string> heldHeadLines;
};

/// Disposes of an element table. The run state holds its element table
/// without knowing its parts; the table's own file, the one that knows
/// them, defines this and makeElementTable.
struct ElementTableDeleter {
  void operator()(fmt::ElementTable* table) const;
};
using ElementTableHandle = std::unique_ptr<fmt::ElementTable, ElementTableDeleter>;
/// A new, empty element table.
ElementTableHandle makeElementTable();

/// Where the run stands, for the summary of a run that stops early.
struct RunPlace {
  int phase = 0;     ///< the phase begun last (1 to 6); 0 at start-up, 7 at the end
  std::string file;  ///< the file that phase reads, as named; empty: none (the command line)
};

/// Disposes of the design counts; defined with them.
struct DesignDeleter {
  void operator()(fmt::Design* design) const;
};

/// The run state: made once for a run and handed to every procedure.
struct RunState {
  Settings settings;               ///< from the command line and the setup keywords
  KeywordReading reading;          ///< the keyword line in hand
  Evaluation evaluation;           ///< the outcome of the last evaluation
  FormatProgram program;           ///< the stored format program and its blocks
  RunStack stack;                  ///< the walk of the format program
  DataPass pass;                   ///< the pass over the $Input file
  expr::Variables vstack;          ///< the variables, in store order
  /// The evaluator's plans, memos and buffers for this run.
  std::unique_ptr<expr::EvalCache> evalCache = std::make_unique<expr::EvalCache>();

  /// The elements and their labels (formatting/element_table.h).
  ElementTableHandle elements = makeElementTable();

  Ratings ratings;                 ///< the ratings written so far
  /// What the ratings of the second pass show of the design: the elements
  /// they link and their counts (none before Phase 6).
  std::unique_ptr<fmt::Design, DesignDeleter> design;
  /// The design's members of the JSON summary, as text, once the run has
  /// ended normally with ratings; empty before.
  std::string designSummaryMembers;
  Channels channels;               ///< the files read and written
  RunPlace place;                  ///< the phase in hand
  platform::Console console;       ///< the console: messages, prompts, the progress bar
  /// Given once a run; shared with the run states of the workers.
  std::shared_ptr<OnceNotices> notices = std::make_shared<OnceNotices>();
  /// What the line groups do beyond their variables and walk: done to the
  /// run, or, on a worker thread of a parallel pass, recorded in `recorder`.
  const Effects* effects = &directEffects();
  /// Set only in the run state of a worker thread of a parallel pass:
  /// where its recording effects record.
  GroupRecorder* recorder = nullptr;
  /// Set only in the run state of a worker of the second pass: the run's
  /// element table, which no thread changes while that pass runs (it
  /// changes the current elements only, which the worker does not read),
  /// for the worker's label lookups, read only.
  const fmt::ElementTable* fixedElements = nullptr;
};

}  // namespace run

#endif  // KORVANT_RUN_RUN_STATE_H_
