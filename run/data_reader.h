// Reading the $Input file: passes, the line-end check and the break key.
#ifndef KORVANT_RUN_DATA_READER_H_
#define KORVANT_RUN_DATA_READER_H_

#include <cstdint>
#include <string>

#include "platform/system.h"
#include "run/fault.h"
#include "run/run_state.h"

namespace run {

/// Opens the $Input file on channel 1 in line or record mode; the line
/// and group counters start again at 0. After the counting pass, a file
/// whose size, modification time or change time differs from what that
/// pass saw ends the run (inputChanged).
void openInputFile(RunState& state);

/// Ends the run with "Input file changed during the run: " and the name.
[[noreturn]] void inputChanged(RunState& state);

/// At the end of a pass and before the outputs take their names: the
/// $Input file (the open one, else the one of its name) must still have
/// the size, modification time and change time the counting pass saw,
/// else the run ends (inputChanged).
void checkInputUnchanged(RunState& state);

/// Reads the next line or record into `lastDataLine` (blank lines not
/// skipped): +1 to `linesRead`, or at the end an empty line and the end
/// flag `inputAtEnd`. Checks the break key first.
void readDataLine(RunState& state);

/// As readDataLine, skipping blank lines in line mode.
void readDataRecord(RunState& state);

/// $N: readDataLine, or, while a group of a chunk is in hand, the next of
/// the further records read with it, as readDataLine gave it then (at the
/// end of the file too). On a worker, a record over 1 MB ends the group
/// as unsure.
void readFurtherRecord(RunState& state);

/// The record in hand while a parallel pass reads ahead of the groups it
/// applies: what the run state holds of it is kept apart, so the groups
/// applied meanwhile see their own record and line number.
struct ReadAhead {
  std::string line;
  int64_t linesRead = 0;
  bool atEnd = false;
};

/// Swaps the record in hand of the run state with the one read ahead.
void swapReadAhead(RunState& state, ReadAhead& ahead);

/// Reads the next chunk of line groups into `chunk`, starting with the
/// record read ahead, and leaves the record after it there: at most `most`
/// groups, ended after the record that reaches `bytes` of text. `groups`
/// counts the groups read in the pass. Records are read as readDataRecord
/// reads them, each group's further `state.pass.furtherRecords` as $N
/// reads them (readDataLine), but the break key is looked at once per
/// chunk.
void readChunk(RunState& state, ReadAhead& ahead, int64_t& groups, size_t most, size_t bytes,
               Chunk& chunk);

/// A chunk's line groups as the bytes of the file they were read from, for
/// a worker to split into the chunk's records (splitBlock), so that the
/// thread that reads only finds where the block ends and what it numbers.
struct RawBlock {
  /// The chunk's first record (read ahead), an LF, the lines of the file
  /// behind it up to the last group's end, and one byte more that is no
  /// line end (so that a lone CR at the block's end reads as one).
  std::string bytes;
  size_t size = 0;          ///< the bytes to split; 0: no block, the chunk was read whole
  int64_t linesBefore = 0;  ///< linesRead before the first record
  int64_t linesAfter = 0;   ///< linesRead after the block's last line
  size_t groups = 0;        ///< the groups of the block
  bool code26 = false;      ///< code 26 ends a line (as the reader reads them)
};

/// readChunk in line mode, past the first chunk of a pass, as a block:
/// takes the bytes of the chunk's groups as they are held by the reader,
/// counts their lines and groups (a group's first record not blank, with
/// its further records) and reads the record after them into `ahead`.
/// The chunk is given its numbers (firstGroup, linesAfterLast,
/// furtherPerGroup), not its records: splitBlock gives it those. False,
/// with nothing read and `block.size` 0, where a block cannot be taken
/// (record mode, the first record long or the last one, its further
/// records not all held as lines whose end the reader holds, code 26):
/// then readChunk reads the chunk.
bool readBlock(RunState& state, ReadAhead& ahead, int64_t& groups, size_t most, size_t bytes,
               Chunk& chunk, RawBlock& block);

/// readBlock where it can take a block, else readChunk.
void readChunkOrBlock(RunState& state, ReadAhead& ahead, int64_t& groups, size_t most,
                      size_t bytes, Chunk& chunk, RawBlock& block);

/// True when the chunk is a block not yet split into its records.
inline bool blockUnsplit(const RawBlock& block, const Chunk& chunk) {
  return block.size > 0 && chunk.groups.empty();
}

/// Gives the chunk of a block the records readChunk would have given it:
/// its text, groups and further records, each with its linesRead. Throws
/// (leaving the chunk with no records) when it cannot.
void splitBlock(const RawBlock& block, Chunk& chunk);

/// The chunk to run with its records: the chunk itself, or, for a block
/// that a worker may be splitting meanwhile, `scratch`, given the chunk's
/// numbers and the records split from the block here.
const Chunk& chunkSplitHere(const RawBlock& block, const Chunk& chunk, Chunk& scratch);

/// Puts group i of the chunk in hand, with its line and group numbers, as
/// the one-thread loop has them when it runs the group, and its further
/// records for $N.
void putGroupInHand(RunState& state, const Chunk& chunk, size_t i);

/// putGroupInHand on the applying thread, whose chunk is done with once
/// its groups are run: a long record, alone in its chunk, is moved into
/// hand, not copied.
void takeGroupIntoHand(RunState& state, Chunk& chunk, size_t i);

/// True once Ctrl+C has been typed, or, on a worker of a parallel pass,
/// once the pass has ended early.
inline bool stopRequested(const RunState& state) {
  if (platform::breakRequested()) return true;
  const std::atomic<bool>* cancelled = state.pass.cancelled;
  return cancelled != nullptr && cancelled->load(std::memory_order_relaxed);
}

/// Ends the run with "*Break*" once stopRequested.
inline void checkBreak(RunState& state) {
  if (stopRequested(state)) reportBreak();
}

/// Reports the line-end codes of the $Input file and the length of its
/// first line; returns that length.
int64_t lineEndCheck(RunState& state);

/// Reads the whole file once; leaves the number of lines or records in
/// `linesRead` and in `inputTotal`, and the file's size and modification
/// time in `inputStamp`.
void countingPass(RunState& state);

}  // namespace run

#endif  // KORVANT_RUN_DATA_READER_H_
