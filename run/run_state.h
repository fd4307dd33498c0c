// The run state: every run-wide value, created once and passed to every step.
#ifndef KORVANT_RUN_RUN_STATE_H_
#define KORVANT_RUN_RUN_STATE_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expressions/variables.h"
#include "formatting/element_index.h"
#include "platform/console.h"
#include "platform/files.h"

namespace run {

constexpr int kFacetLimit = 255;    ///< highest facet number
constexpr int kBlockLimit = 500;    ///< blocks per program, and run-stack levels
constexpr int kValueLimit = 255;    ///< values of one split line
constexpr int kKeywordCount = 22;   ///< rows of the keyword table
constexpr int kElementLimit = 32000;  ///< element capacity a run starts from
/// Highest element capacity KORVANT_MAX_ELEMENTS may set in its place.
constexpr int kMostElements = 1000000000;

/// A line split into its name and values (slot 0 and slots 1..count).
struct Fields {
  std::string name;                 ///< slot 0: text before "=", or empty
  std::vector<std::string> values;  ///< value i is values[i - 1]

  int count() const { return static_cast<int>(values.size()); }
  /// Value i (from 1); empty beyond the count.
  const std::string& value(int i) const {
    static const std::string kEmpty;
    return (i >= 1 && i <= count()) ? values[static_cast<size_t>(i - 1)] : kEmpty;
  }
};

/// One line of the format program, split once when it is stored.
struct StoredLine {
  std::string text;     ///< stored form without its leading code 5: NAME=v1,v2
  Fields fields;        ///< `text` split in plain mode, name in capitals
  int keyword = 0;      ///< keyword number, 0 for an assignment
  int blockAtBody = 0;  ///< block whose body starts on the next line (0: none)
};

/// One entry of the block table. Positions are 1-based indexes into
/// `formatProgram`; an index beyond its end stops the walk.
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

struct RunState {
  // ---- counters (the line counters are 64-bit so files of any length work)
  int64_t linesRead = 0;
  int64_t groupsRead = 0;
  int64_t specInputLine = 0;
  int64_t keywordLine = 0;
  int dependsOnRecord = 0;
  int warningLevel = 2;
  int separatorCode = 44;
  int facetCount = 0;

  // ---- fault in the making
  std::string faultMessage;
  int faultColumn = 0;

  std::string lastKeywordLine;
  std::string lastDataLine;
  /// While the format program runs: the stored line being executed, which
  /// stands for lastKeywordLine (copied there when the walk ends), so the
  /// walk copies no text per line.
  const std::string* runningLine = nullptr;
  /// lastKeywordLine, or the running stored line during the walk.
  const std::string& keywordLineText() const {
    return runningLine != nullptr ? *runningLine : lastKeywordLine;
  }

  // ---- the format program and its block table
  std::vector<StoredLine> formatProgram;  ///< line i is formatProgram[i - 1]
  int nextPosition = 0;
  std::vector<Block> blocks = std::vector<Block>(kBlockLimit + 1);
  int blockCount = 0;
  int openBlocks = 0;
  std::array<int, kBlockLimit + 1> openBlockStack{};
  std::array<int, kBlockLimit + 1> chainLength{};
  int stackDepth = 0;
  std::array<int, kBlockLimit + 1> stackReturn{};
  std::array<std::string, kBlockLimit + 1> stackCounter{};
  /// A $DO count the program itself has counted down (then stackCounter is
  /// not kept up to date); 0 while stackCounter holds the count or condition.
  std::array<int, kBlockLimit + 1> stackCount{};

  expr::Variables vstack;

  // ---- flags
  bool firstPass = true;
  bool ratingSeen = false;
  bool skipInputLabels = false;
  bool modelsSeen = false;
  bool checkOnly = false;  ///< --check: the Keyword file is read and checked, no file written

  // ---- settings
  int recordLength = 0;
  std::string keywordFileName;
  std::string inputFileName;
  std::string outputFileName;
  std::string specOutputFileName;
  std::string specInputFileName;
  std::string seenKeywords = std::string(kKeywordCount, ' ');
  std::string currentKeywordName;  ///< the name being handled, in capitals
  int keywordNumber = 0;
  Fields fields;                   ///< the line just split
  std::array<std::string, kFacetLimit + 1> facetNames{};
  /// Lines for "KORVANT.$$$" given before it exists (command-line $FACETS, $SPE).
  std::vector<std::string> heldHeadLines;

  // ---- elements and labels
  int maxElements = kElementLimit;
  int elementCount = 0;
  int labelRecordCount = 0;
  // The element arrays hold slots 0..elementCount at least; they grow as
  // elements arrive, up to slots 0..maxElements.
  std::vector<int> elementFacet;
  std::vector<int32_t> elementNumber;
  std::vector<int> elementLabelRecord;
  std::vector<int> elementOrder;
  std::vector<std::string> labelText;      ///< by record, full length, trimmed
  std::vector<std::string> labelExtra;     ///< by record
  fmt::ElementIndex elementIndex;          ///< lookups that match the ordered search
  std::array<int32_t, kFacetLimit + 1> currentElement{};
  std::array<int, kFacetLimit + 1> facetElementCount{};
  std::array<int32_t, kFacetLimit + 1> facetMaxNumber{};

  // ---- ratings
  PendingLine pending;
  int64_t ratingCount = 0;
  int64_t dataLineCount = 0;

  // ---- channels
  platform::TextWriter specOutput;   ///< channel 2: label specification or ratings file
  /// The finished label specification file while Phase 6 writes a separate
  /// ratings file; both take their names at the end of the run.
  platform::TextWriter labelOutput;
  /// $OUTPUT and $SPOUTPUT name one file (in one spelling or two).
  bool outputsShared = false;
  platform::TextWriter headText;     ///< channel 4: "KORVANT.$$$" while it is written
  platform::HeadLock headLock;       ///< held from Phase 2 to the end of the run
  bool headCopied = false;           ///< Phase 5 has copied "KORVANT.$$$": delete it at the end
  platform::DataReader input;        ///< channel 1: the $Input file
  bool inputAtEnd = false;           ///< the end flag of the passes
  int64_t inputTotal = 0;            ///< lines or records found by the counting pass
  std::string recordEnd;             ///< record mode: line end of the first record, or empty
  platform::FileStamp inputStamp;    ///< the $Input file as the counting pass saw it
  int64_t firstPassLines = 0;        ///< lines or records the first pass read

  platform::Console console;
};

}  // namespace run

#endif  // KORVANT_RUN_RUN_STATE_H_
