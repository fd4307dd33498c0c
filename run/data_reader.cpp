// Reading the $Input file: passes, the line-end check and the break key.
#include "run/data_reader.h"

#include <algorithm>
#include <utility>

#include "expressions/number_text.h"
#include "platform/line_ends.h"
#include "platform/system.h"
#include "run/fault.h"
#include "run/run_support.h"

namespace run {

namespace {

// The $Input file as found on disk (letter case may differ from the name):
// as found once the Keyword file was read.
std::string inputPath(const RunState& state) {
  if (!state.settings.inputPath.empty()) return state.settings.inputPath;
  std::string name = trimmed(state.settings.inputFileName);
  std::string found = platform::findExistingFile(name);
  return found.empty() ? name : found;
}

}  // namespace

void openInputFile(RunState& state) {
  state.channels.input.open(inputPath(state), state.settings.recordLength);
  state.pass.linesRead = 0;
  state.pass.groupsRead = 0;
  state.pass.groupsFromWorkers = 0;
  state.pass.inputAtEnd = false;
  // every pass after the counting pass reads the file that pass counted
  if (state.pass.inputStamp.size >= 0 && state.channels.input.stamp() != state.pass.inputStamp)
    inputChanged(state);
}

void checkInputUnchanged(RunState& state) {
  if (state.pass.inputStamp.size < 0) return;  // before the counting pass
  const platform::FileStamp now = state.channels.input.isOpen()
                                      ? state.channels.input.stamp()
                                      : platform::fileStamp(inputPath(state));
  if (now != state.pass.inputStamp) inputChanged(state);
}

void inputChanged(RunState& state) {
  raiseFileFault(state, "Input file changed during the run: " + state.settings.inputFileName);
}

namespace {

/// In record mode, a first record that ends with a line end (LF or CR+LF)
/// tells how every full record must end: one record a byte short would
/// shift every record after it, and the run would read wrong columns.
void checkRecordEnd(RunState& state) {
  const std::string& record = state.pass.lastDataLine;
  const size_t length = static_cast<size_t>(state.settings.recordLength);
  if (state.pass.linesRead == 1) {
    state.pass.recordEnd.clear();
    if (record.size() == length && record.back() == '\n') {
      state.pass.recordEnd = length >= 2 && record[length - 2] == '\r' ? "\r\n" : "\n";
    }
    return;
  }
  const std::string& end = state.pass.recordEnd;
  if (end.empty() || record.size() < length) return;  // a final partial record
  if (record.compare(length - end.size(), end.size(), end) == 0) return;
  FaultReport report;
  report.message = "Record does not end like the first record; check $LENGTH:" +
                   expr::signedText(state.pass.linesRead);
  report.dataLine = record;
  reportFault(std::move(report));
}

}  // namespace

namespace {

/// The end of the file: an empty line, and the room of a long line is
/// not kept past the end of the pass.
[[gnu::noinline]] void endOfInput(RunState& state) {
  state.pass.inputAtEnd = true;
  if (state.pass.lastDataLine.capacity() > platform::kReadBlock) {
    std::string().swap(state.pass.lastDataLine);
  } else {
    state.pass.lastDataLine.clear();
  }
}

}  // namespace

void readDataLine(RunState& state) {
  checkBreak(state);
  ++state.pass.recordSerial;
  if (!state.channels.input.next(state.pass.lastDataLine)) {
    endOfInput(state);
    return;
  }
  ++state.pass.linesRead;
  state.pass.inputAtEnd = false;
  if (state.settings.recordLength > 0) checkRecordEnd(state);
}

namespace {

bool blankLine(const char* text, size_t size) {
  if (size > 0 && text[0] != ' ') return false;  // the usual line
  for (size_t i = 1; i < size; ++i) {
    if (text[i] != ' ') return false;
  }
  return true;
}

/// In line mode, the one loop over records: appends the next line that is
/// not blank to `text`, each line read counted in `lines`; false at the
/// end. `breakEachLine`: the break key is looked at before each line.
bool appendRecord(RunState& state, std::string& text, int64_t& lines, bool breakEachLine) {
  const size_t start = text.size();
  for (;;) {
    if (breakEachLine) checkBreak(state);
    if (!state.channels.input.appendNextLine(text)) return false;
    ++lines;
    if (!blankLine(text.data() + start, text.size() - start)) return true;
    text.resize(start);
  }
}

}  // namespace

void readDataRecord(RunState& state) {
  if (state.settings.recordLength > 0) {
    readDataLine(state);
    return;
  }
  DataPass& pass = state.pass;
  ++pass.recordSerial;
  pass.lastDataLine.clear();
  if (!appendRecord(state, pass.lastDataLine, pass.linesRead, true)) {
    endOfInput(state);
    return;
  }
  pass.inputAtEnd = false;
}

void readFurtherRecord(RunState& state) {
  DataPass::FurtherInHand& hand = state.pass.furtherInHand;
  if (hand.chunk == nullptr) {
    readDataLine(state);
    return;
  }
  checkBreak(state);
  if (hand.next == hand.end) {
    if (!hand.endsInFile) {  // more $N lines ran than the pass read records for
      state.effects->needsTheRun(state);
      throw platform::SystemFailure("a line group read more records than were read for it");
    }
    ++state.pass.recordSerial;
    endOfInput(state);
    return;
  }
  const GroupSpan& record = hand.chunk->further[hand.next];
  if (record.size > kLongRecord) state.effects->needsTheRun(state);  // as for a first record
  ++hand.next;
  ++state.pass.recordSerial;
  state.pass.lastDataLine.assign(hand.chunk->text, record.offset, record.size);
  state.pass.linesRead = record.linesRead;
  state.pass.inputAtEnd = false;
}

void swapReadAhead(RunState& state, ReadAhead& ahead) {
  ++state.pass.recordSerial;  // another record in hand
  std::swap(state.pass.lastDataLine, ahead.line);
  std::swap(state.pass.linesRead, ahead.linesRead);
  std::swap(state.pass.inputAtEnd, ahead.atEnd);
}

namespace {

/// readDataRecord of the record after the one read ahead, into `ahead`.
void readAhead(RunState& state, ReadAhead& ahead) {
  swapReadAhead(state, ahead);
  struct SwapBack {
    RunState& state;
    ReadAhead& ahead;
    ~SwapBack() { swapReadAhead(state, ahead); }
  } back{state, ahead};
  readDataRecord(state);
}

}  // namespace

namespace {

/// Line mode: the further records of the group read last, as readDataLine
/// reads them (blank lines kept); false at the end of the file.
bool appendFurther(RunState& state, Chunk& chunk, int64_t& lines) {
  for (size_t r = 0; r < chunk.furtherPerGroup; ++r) {
    const size_t start = chunk.text.size();
    if (!state.channels.input.appendNextLine(chunk.text)) return false;
    ++lines;
    chunk.further.push_back(GroupSpan{start, chunk.text.size() - start, lines});
  }
  return true;
}

/// The end of the file met in a chunk's last group: no record in hand.
void endOfChunkAtEnd(Chunk& chunk, ReadAhead& ahead, int64_t lines) {
  chunk.linesAfterLast = lines;
  ahead.line.clear();
  ahead.linesRead = lines;
  ahead.atEnd = true;
}

}  // namespace

void readChunk(RunState& state, ReadAhead& ahead, int64_t& groups, size_t most, size_t bytes,
               Chunk& chunk) {
  chunk.clear();
  chunk.firstGroup = groups + 1;
  chunk.furtherPerGroup = static_cast<size_t>(std::max(0, state.pass.furtherRecords));
  if (state.settings.recordLength > 0) {  // each record checked as readDataLine checks it
    while (!ahead.atEnd && chunk.groups.size() < most && chunk.text.size() < bytes) {
      chunk.groups.push_back(GroupSpan{chunk.text.size(), ahead.line.size(), ahead.linesRead});
      ++groups;
      chunk.text += ahead.line;
      readAhead(state, ahead);
      // in record mode readDataRecord reads as readDataLine does
      for (size_t r = 0; r < chunk.furtherPerGroup && !ahead.atEnd; ++r) {
        chunk.further.push_back(GroupSpan{chunk.text.size(), ahead.line.size(), ahead.linesRead});
        chunk.text += ahead.line;
        readAhead(state, ahead);
      }
    }
    chunk.linesAfterLast = ahead.linesRead;
    return;
  }
  if (ahead.atEnd) return;
  checkBreak(state);
  chunk.text.swap(ahead.line);  // ahead.line is given its next record below
  chunk.groups.push_back(GroupSpan{0, chunk.text.size(), ahead.linesRead});
  ++groups;
  int64_t lines = ahead.linesRead;
  const bool longFirst = chunk.text.size() > kLongRecord;
  if (!appendFurther(state, chunk, lines)) {
    endOfChunkAtEnd(chunk, ahead, lines);
    return;
  }
  if (longFirst) {
    // A long record is a chunk of its own (a record appended behind it
    // would have the chunk's text grow by doubling): the next record is
    // read straight into hand.
    ahead.line.clear();
    if (!appendRecord(state, ahead.line, lines, false)) {
      ahead.line.clear();
      ahead.atEnd = true;
    }
    chunk.linesAfterLast = lines;
    ahead.linesRead = lines;
    return;
  }
  for (;;) {
    const size_t start = chunk.text.size();
    if (!appendRecord(state, chunk.text, lines, false)) {  // the end: no record in hand
      endOfChunkAtEnd(chunk, ahead, lines);
      return;
    }
    const size_t size = chunk.text.size() - start;
    if (chunk.groups.size() >= most || start >= bytes || size > kLongRecord) {
      // the next chunk's first record
      chunk.linesAfterLast = lines;
      if (size > kLongRecord) {
        // moved over in place, not copied: the records before it are
        ahead.line.swap(chunk.text);
        chunk.text.assign(ahead.line, 0, start);
        ahead.line.erase(0, start);
      } else {
        ahead.line.assign(chunk.text, start, size);
        chunk.text.resize(start);
      }
      ahead.linesRead = lines;
      return;
    }
    chunk.groups.push_back(GroupSpan{start, size, lines});
    ++groups;
    if (!appendFurther(state, chunk, lines)) {
      endOfChunkAtEnd(chunk, ahead, lines);
      return;
    }
  }
}

namespace {

/// What a block takes of the bytes the reader holds: the lines of its
/// groups, up to the group that reaches `bytes`.
struct BlockScan {
  size_t end = 0;      ///< behind the last group's line end
  int64_t lines = 0;   ///< linesRead there
  size_t groups = 1;   ///< the first record's group included
};

/// Finds in `held` (the bytes behind the record read ahead, whose line
/// number is `lines`) the further records of that record's group and the
/// groups after it, each whole: false when the first group's are not all
/// there. Only lines whose end lies in `held` are taken (usualLine).
bool scanBlock(std::string_view held, bool code26, size_t further, int64_t lines, size_t most,
               size_t bytes, size_t mostBytes, BlockScan& scan) {
  const char* text = held.data();
  const size_t end = held.size();
  size_t pos = 0, lineEnd = 0, next = 0;
  for (size_t r = 0; r < further; ++r, ++lines) {
    if (!platform::usualLine(text, pos, end, code26, lineEnd, next)) return false;
    pos = next;
  }
  if (pos > mostBytes) return false;
  scan.end = pos;
  scan.lines = lines;
  scan.groups = 1;
  while (scan.groups < most && scan.end < bytes) {
    // blank lines, then the group's first record and its further records
    for (;;) {
      if (!platform::usualLine(text, pos, end, code26, lineEnd, next)) return true;
      ++lines;
      const size_t start = pos;
      pos = next;
      if (!blankLine(text + start, lineEnd - start)) break;
    }
    for (size_t r = 0; r < further; ++r, ++lines) {
      if (!platform::usualLine(text, pos, end, code26, lineEnd, next)) return true;
      pos = next;
    }
    if (pos > mostBytes) return true;
    scan.end = pos;
    scan.lines = lines;
    ++scan.groups;
  }
  return true;
}

}  // namespace

bool readBlock(RunState& state, ReadAhead& ahead, int64_t& groups, size_t most, size_t bytes,
               Chunk& chunk, RawBlock& block) {
  block.size = 0;
  if (state.settings.recordLength > 0 || ahead.atEnd || ahead.line.size() > kLongRecord) return false;
  checkBreak(state);
  platform::DataReader& input = state.channels.input;
  const std::string_view held =
      input.heldAhead(std::min(platform::kReadBlock, std::max(bytes, size_t{1} << 12) * 4));
  if (held.empty()) return false;
  const size_t further = static_cast<size_t>(std::max(0, state.pass.furtherRecords));
  const bool code26 = input.stopsAtCode26();
  // the chunk's text, its first record with it, is never a long record
  const size_t mostBytes = kLongRecord - ahead.line.size();
  BlockScan scan;
  if (!scanBlock(held, code26, further, ahead.linesRead, std::max<size_t>(most, 1), bytes,
                 mostBytes, scan)) {
    return false;
  }
  block.bytes.assign(ahead.line);
  block.bytes += '\n';
  block.bytes.append(held.data(), scan.end);
  block.size = block.bytes.size();
  block.bytes += ' ';
  block.linesBefore = ahead.linesRead - 1;
  block.linesAfter = scan.lines;
  block.groups = scan.groups;
  block.code26 = code26;
  input.skipHeld(scan.end);

  chunk.clear();
  chunk.firstGroup = groups + 1;
  chunk.furtherPerGroup = further;
  groups += static_cast<int64_t>(scan.groups);
  // the record after the block, as readChunk reads it
  int64_t lines = scan.lines;
  ahead.line.clear();
  if (!appendRecord(state, ahead.line, lines, false)) {
    endOfChunkAtEnd(chunk, ahead, lines);
    return true;
  }
  chunk.linesAfterLast = lines;
  ahead.linesRead = lines;
  return true;
}

void readChunkOrBlock(RunState& state, ReadAhead& ahead, int64_t& groups, size_t most,
                      size_t bytes, Chunk& chunk, RawBlock& block) {
  // the first chunk of a pass, which may hold the file's start, is read whole
  if (groups > 0 && readBlock(state, ahead, groups, most, bytes, chunk, block)) return;
  block.size = 0;
  readChunk(state, ahead, groups, most, bytes, chunk);
}

namespace {

[[noreturn]] void blockMiscounted() {
  throw platform::SystemFailure("a block of the input file split otherwise than it was counted");
}

void splitRecords(const RawBlock& block, Chunk& chunk) {
  const char* text = block.bytes.data();
  const size_t end = block.size + 1;  // the byte behind the block tells a lone CR
  const size_t further = chunk.furtherPerGroup;
  size_t pos = 0, lineEnd = 0, next = 0;
  int64_t lines = block.linesBefore;
  chunk.text.reserve(block.size);
  auto take = [&](std::vector<GroupSpan>& spans) {
    spans.push_back(GroupSpan{chunk.text.size(), lineEnd - pos, lines});
    chunk.text.append(text + pos, lineEnd - pos);
  };
  while (pos < block.size) {
    if (!platform::usualLine(text, pos, end, block.code26, lineEnd, next)) blockMiscounted();
    ++lines;
    if (blankLine(text + pos, lineEnd - pos)) {  // skipped, as appendRecord skips it
      pos = next;
      continue;
    }
    take(chunk.groups);
    pos = next;
    for (size_t r = 0; r < further; ++r) {
      if (pos >= block.size || !platform::usualLine(text, pos, end, block.code26, lineEnd, next)) {
        blockMiscounted();
      }
      ++lines;
      take(chunk.further);
      pos = next;
    }
  }
  if (pos != block.size || lines != block.linesAfter || chunk.groups.size() != block.groups) {
    blockMiscounted();
  }
}

}  // namespace

void splitBlock(const RawBlock& block, Chunk& chunk) {
  chunk.text.clear();
  chunk.groups.clear();
  chunk.further.clear();
  try {
    splitRecords(block, chunk);
  } catch (...) {
    chunk.text.clear();
    chunk.groups.clear();
    chunk.further.clear();
    throw;
  }
}

const Chunk& chunkSplitHere(const RawBlock& block, const Chunk& chunk, Chunk& scratch) {
  if (block.size == 0) return chunk;
  scratch.clear();
  scratch.firstGroup = chunk.firstGroup;
  scratch.furtherPerGroup = chunk.furtherPerGroup;
  scratch.linesAfterLast = chunk.linesAfterLast;
  scratch.recordBudget = chunk.recordBudget;
  splitBlock(block, scratch);
  return scratch;
}

namespace {

/// The further records of group i for $N.
void holdFurther(RunState& state, const Chunk& chunk, size_t i) {
  DataPass::FurtherInHand& hand = state.pass.furtherInHand;
  const size_t k = chunk.furtherPerGroup;
  hand.chunk = &chunk;
  hand.next = std::min(i * k, chunk.further.size());
  hand.end = std::min(hand.next + k, chunk.further.size());
  hand.endsInFile = hand.end - hand.next < k;
}

}  // namespace

void putGroupInHand(RunState& state, const Chunk& chunk, size_t i) {
  ++state.pass.recordSerial;
  std::string& line = state.pass.lastDataLine;
  // the room of a long record is not kept for the records after it
  if (line.capacity() > kLongRecord && chunk.groups[i].size <= kLongRecord) {
    std::string().swap(line);
  }
  line.assign(chunk.text, chunk.groups[i].offset, chunk.groups[i].size);
  state.pass.linesRead = chunk.groups[i].linesRead;
  state.pass.groupsRead = chunk.groupNumber(i);
  state.pass.inputAtEnd = false;
  holdFurther(state, chunk, i);
}

void takeGroupIntoHand(RunState& state, Chunk& chunk, size_t i) {
  const std::vector<GroupSpan>& groups = chunk.groups;
  if (groups.size() != 1 || groups[0].size <= kLongRecord || groups[0].size != chunk.text.size()) {
    putGroupInHand(state, chunk, i);
    return;
  }
  holdFurther(state, chunk, i);  // none: the long record is the chunk's whole text
  ++state.pass.recordSerial;
  state.pass.lastDataLine.swap(chunk.text);
  chunk.text.clear();
  state.pass.linesRead = groups[i].linesRead;
  state.pass.groupsRead = chunk.groupNumber(i);
  state.pass.inputAtEnd = false;
}

int64_t lineEndCheck(RunState& state) {
  const std::string name = inputPath(state);
  int64_t length = platform::fileLength(name);
  if (length < 0) length = 0;
  // A byte-order mark is skipped by the reader, so it is no part of the
  // first line either: the file is looked at from behind it.
  int64_t start = 0;
  if (length >= 3) {
    std::string mark;
    platform::readFileBytes(name, 0, 3, mark);
    if (mark == "\xEF\xBB\xBF") start = 3;
  }
  length -= start;
  int first = 26;
  int second = 32;
  int64_t i = 1;
  // the first CR, LF or code 26 that is not the file's last byte
  std::string chunk;
  int64_t offset = 0;
  bool found = false;
  while (offset < length && !found) {
    size_t got = platform::readFileBytes(name, start + offset, 1 << 16, chunk);
    if (got == 0) break;
    for (size_t k = 0; k < got; ++k) {
      unsigned char c = static_cast<unsigned char>(chunk[k]);
      int64_t at = offset + static_cast<int64_t>(k) + 1;
      if ((c == 13 || c == 10 || c == 26) && at < length) {
        first = c;
        if (k + 1 < got) {
          second = static_cast<unsigned char>(chunk[k + 1]);
        } else {
          std::string next;
          platform::readFileBytes(name, start + at, 1, next);
          second = next.empty() ? 32 : static_cast<unsigned char>(next[0]);
        }
        i = at;
        found = true;
        break;
      }
    }
    offset += static_cast<int64_t>(got);
  }
  if (!found) {
    first = 26;
    i = length + 1;
  }
  platform::Console& con = state.console;
  int64_t n;
  if (first == 13 && second == 10) {
    con.printLine("Standard DOS end-of-line codes detected: CR+LF");
    n = i + 1;
  } else {
    n = i;
    std::string notice =
        "Non-standard DOS end-of-line codes detected in " + state.settings.inputFileName + ": ";
    if (first == 13) notice += "CR";
    if (first == 10) notice += "LF";
    if (first == 26) {
      notice += "EOF";
      n -= 1;
    }
    if (second == 13) {
      notice += "+CR";
      n += 1;
    } else if (second == 10) {
      notice += "+LF";
      n += 1;
    } else if (second == 26) {
      notice += "+EOF";
    }
    con.noticeLine(notice);
    con.printDiagnosticLine("Codes CR+LF (ASCII 13 10) expected");
  }
  con.printLine("$Length of first line is" + expr::signedText(n) + " characters");
  return n;
}

void countingPass(RunState& state) {
  const platform::FileStamp before = state.channels.input.stamp();
  if (state.settings.recordLength > 0) {
    // Records are read one by one, so that the end of each is checked
    // before any pass works on them.
    const int64_t records = before.size / state.settings.recordLength;
    do {
      readDataLine(state);
      state.console.progress(state.pass.linesRead, records, "records counted");
    } while (!state.pass.inputAtEnd);
  } else {
    // As many lines as readDataRecord would read to the end, counted in
    // blocks; the break key is looked at before each block, and on a
    // terminal the bytes counted are shown.
    struct Counting {
      RunState* state;
      int64_t size;
      int64_t blocks = 0;
    } counting{&state, before.size};
    state.pass.linesRead += state.channels.input.countRemaining(
        [](void* context) {
          Counting& c = *static_cast<Counting*>(context);
          checkBreak(*c.state);
          const int64_t done = std::min(c.size, c.blocks++ * static_cast<int64_t>(platform::kReadBlock));
          c.state->console.progress(done, c.size, "bytes counted", 1);
        },
        &counting);
  }
  state.console.endProgress();
  state.pass.inputStamp = state.channels.input.stamp();
  if (state.pass.inputStamp != before) inputChanged(state);
  ++state.pass.recordSerial;
  state.pass.lastDataLine.clear();
  state.pass.inputAtEnd = true;
  state.pass.inputTotal = state.pass.linesRead;
}

}  // namespace run
