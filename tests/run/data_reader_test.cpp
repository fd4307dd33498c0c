// The $Input reader: line-end check, blank-line skipping, record mode.
#include "run/data_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "run/fault.h"
#include "tests/test_support.h"

namespace {

using testing_support::ScopedTempDir;
using testing_support::writeFile;

// Drives the reader of the input file with temporary files and a RunState. lineEndCheck is judged
// by its console text, the reading tests by the record and counters left in state.pass. The order
// is openInputFile, a countingPass where one is wanted, then readDataRecord until inputAtEnd is
// set; after a counting pass the input is closed and opened again before records are read. A
// record that ends unlike the first stops the counting pass with a RunStop.
TEST(LineEndCheck, ReportsCodesAndFirstLineLength) {
  const std::string twenty(20, 'a');
  const std::string nonStandard = "Non-standard DOS end-of-line codes detected in IN.DAT: ";
  const std::string expected = "Codes CR+LF (ASCII 13 10) expected\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string console;
  };
  // The length takes in the line-end codes but not code 26: 20 letters with CR+LF give 22, with
  // one LF 21, with code 26 and CR 21, and with code 26 twice 20.
  const Case cases[] = {
      {"CR+LF", twenty + "\r\nmore\r\n",
       "Standard DOS end-of-line codes detected: CR+LF\n$Length of first line is 22 characters\n"},
      {"LF then data", twenty + "\nmore",
       nonStandard + "LF\n" + expected + "$Length of first line is 21 characters\n"},
      {"CR CR", twenty + "\r\rx",
       nonStandard + "CR+CR\n" + expected + "$Length of first line is 22 characters\n"},
      {"LF CR", twenty + "\n\rx",
       nonStandard + "LF+CR\n" + expected + "$Length of first line is 22 characters\n"},
      {"code 26 then CR", twenty + "\x1a\rx",
       nonStandard + "EOF+CR\n" + expected + "$Length of first line is 21 characters\n"},
      {"code 26 then code 26", twenty + "\x1a\x1a",
       nonStandard + "EOF+EOF\n" + expected + "$Length of first line is 20 characters\n"},
      {"code 26 then data", twenty + "\x1a" "x",
       nonStandard + "EOF\n" + expected + "$Length of first line is 20 characters\n"},
      {"no line end", twenty,
       nonStandard + "EOF\n" + expected + "$Length of first line is 20 characters\n"},
      {"CR as the last byte", twenty + "\r",
       nonStandard + "EOF\n" + expected + "$Length of first line is 21 characters\n"},
      {"empty file", "", nonStandard + "EOF\n" + expected + "$Length of first line is 0 characters\n"},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file("IN.DAT"), c.bytes);
    run::RunState state;
    state.console.capture = true;
    state.settings.inputFileName = dir.file("IN.DAT");
    run::lineEndCheck(state);
    std::string console = c.console;
    // The table says IN.DAT where the message shows the full path that was opened, so those six
    // characters are replaced; the message for CR+LF names no file and stays as it is.
    size_t at = console.find("IN.DAT");
    if (at != std::string::npos) console.replace(at, 6, dir.file("IN.DAT"));
    EXPECT_EQ(state.console.captured, console);
  }
}

TEST(DataReader, BlankLinesSkippedButCounted) {
  ScopedTempDir dir;
  // The empty fourth line and the fifth, of blanks, are passed over in one read, so linesRead goes
  // from 3 to 6 when "six" arrives.
  writeFile(dir.file("d"), "one\ntwo\nthree\n\n   \nsix\n\t\n");
  run::RunState state;
  state.settings.inputFileName = dir.file("d");
  run::openInputFile(state);
  std::vector<std::pair<std::string, int64_t>> got;
  // One read before the loop is needed because inputAtEnd is set by the read that finds no more
  // data. That read also empties lastDataLine but leaves linesRead at the last line.
  run::readDataRecord(state);
  while (!state.pass.inputAtEnd) {
    got.emplace_back(state.pass.lastDataLine, state.pass.linesRead);
    run::readDataRecord(state);
  }
  // a line of tabs is not blank
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{
                     {"one", 1}, {"two", 2}, {"three", 3}, {"six", 6}, {"\t", 7}}));
  EXPECT_EQ(state.pass.lastDataLine, "");
  EXPECT_EQ(state.pass.linesRead, 7);
}

// The room a long line took is given back at the end of the pass (the
// phases after it hold the line's label), and kept while lines remain.
TEST(DataReader, LongLineRoomGivenBackAtTheEnd) {
  ScopedTempDir dir;
  const std::string line(3 << 20, 'a');
  writeFile(dir.file("d"), line + "\nb\n");
  run::RunState state;
  state.settings.inputFileName = dir.file("d");
  run::openInputFile(state);
  run::readDataRecord(state);
  EXPECT_EQ(state.pass.lastDataLine, line);
  run::readDataRecord(state);
  EXPECT_EQ(state.pass.lastDataLine, "b");
  run::readDataRecord(state);
  ASSERT_TRUE(state.pass.inputAtEnd);
  EXPECT_EQ(state.pass.lastDataLine, "");
  EXPECT_LT(state.pass.lastDataLine.capacity(), size_t{1} << 20);
}

TEST(DataReader, RecordModeSkipsNothingAndCounts) {
  // Records of 4 bytes with line ends, and without (then any bytes may
  // close a record); blank records are read, a final partial one too.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> records;
  } cases[] = {
      {"with line ends", "ab\r\n  \r\ncd", {"ab\r\n", "  \r\n", "cd"}},
      {"without line ends", "ab      \r\ncd", {"ab  ", "    ", "\r\ncd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    writeFile(dir.file("d"), c.bytes);
    run::RunState state;
    state.settings.inputFileName = dir.file("d");
    // Length 4 cuts the 10 bytes of the first case at 4 and 8, leaving "cd" as a short third
    // record; the 12 bytes of the second case make three full ones.
    state.settings.recordLength = 4;
    run::openInputFile(state);
    run::countingPass(state);
    EXPECT_EQ(state.pass.inputTotal, 3);
    state.channels.input.close();
    run::openInputFile(state);
    std::vector<std::string> got;
    run::readDataRecord(state);
    while (!state.pass.inputAtEnd) {
      got.push_back(state.pass.lastDataLine);
      run::readDataRecord(state);
    }
    EXPECT_EQ(got, c.records);
    EXPECT_EQ(state.pass.linesRead, 3);
  }
}

// When the first record ends with LF or CR+LF, every later full record
// must end the same way; the counting pass finds the first that does not.
TEST(DataReader, RecordThatDoesNotEndLikeTheFirstStopsTheCount) {
  // Records are cut by length alone, so one missing byte shifts all that follows: "ab\r\nc\r\nde"
  // gives "ab\r\n" and then "c\r\nd", which lacks the CR+LF of the first. A first record that ends
  // with neither LF nor CR+LF sets no rule for the others.
  const struct {
    const char* name;
    std::string bytes;
    int length;
    std::string fault;  // the record named, or empty: no fault
    std::string dataLine;
  } cases[] = {
      {"a record a byte short", "ab\r\nc\r\nde\r\nfg\r\n", 4, " 2", "c\r\nd"},
      {"a blank record without its line end", "ab\r\n    \r\ncd", 4, " 2", "    "},
      {"LF records, one a byte long", "abc\nde\nfgh\n", 4, " 2", "de\nf"},
      {"CR+LF first, LF later", "ab\r\ncd\n\n", 4, " 2", "cd\n\n"},
      {"LF first, CR+LF later", "abc\nd\r\n", 4, "", ""},
      {"a short last record is no fault", "ab\r\ncd\r\nx", 4, "", ""},
      {"first record without a line end", "abcdefgh\n", 4, "", ""},
      {"first record ends with CR only", "abc\rdefg", 4, "", ""},
      {"records of one LF each", "\n\n\nx", 1, " 4", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    writeFile(dir.file("d"), c.bytes);
    run::RunState state;
    state.settings.inputFileName = dir.file("d");
    state.settings.recordLength = c.length;
    run::openInputFile(state);
    // A normal return is right only where the table names no fault; a stop must give the record
    // number after the colon and the record's own bytes as its data line.
    try {
      run::countingPass(state);
      EXPECT_EQ(c.fault, "") << "no fault";
    } catch (const run::RunStop& stop) {
      EXPECT_EQ(stop.report.message,
                "Record does not end like the first record; check $LENGTH:" + c.fault);
      EXPECT_EQ(stop.report.dataLine, c.dataLine);
      // The place is given as a record number in the message, and line number 0 keeps "(in line
      // ...)" out of the report.
      EXPECT_EQ(stop.report.lineNumber, 0);
    }
  }
}

TEST(LineEndCheck, ByteOrderMarkIsNoPartOfTheFirstLine) {
  ScopedTempDir dir;
  // The literal is split after the mark because the letters a to e are hex digits and would
  // lengthen the last escape.
  writeFile(dir.file("IN.DAT"), "\xEF\xBB\xBF" "abcde\r\nfg\r\n");
  run::RunState state;
  state.console.capture = true;
  state.settings.inputFileName = dir.file("IN.DAT");
  // Five letters and CR+LF make 7; with the three bytes of the mark it would be 10. The returned
  // value is the length that is printed.
  EXPECT_EQ(run::lineEndCheck(state), 7);
  EXPECT_EQ(state.console.captured,
            "Standard DOS end-of-line codes detected: CR+LF\n$Length of first line is 7 characters\n");
}

}  // namespace

TEST(DataReader, EveryChangeOfTheRecordInHandMovesItsSerialOn) {
  // The field places of the typed expressions are kept for one serial: a
  // record read (a blank one skipped, the end, the counting pass) must
  // never leave the serial where it was.
  ScopedTempDir dir;
  // The first two lines are equal, so the serial has to move on even when the text of the record
  // does not change.
  writeFile(dir.file("d"), "1 2\n1 2\n\n3 4\n");
  run::RunState state;
  state.settings.inputFileName = dir.file("d");
  run::openInputFile(state);
  run::countingPass(state);
  // This value is carried over the close and the second open, so the first record read is compared
  // with the serial the counting pass left behind.
  uint64_t serial = state.pass.recordSerial;
  EXPECT_NE(serial, 0u);
  state.channels.input.close();
  run::openInputFile(state);
  for (int read = 0; read < 4; ++read) {  // three records, then the end
    run::readDataRecord(state);
    EXPECT_GT(state.pass.recordSerial, serial) << "read " << read;
    serial = state.pass.recordSerial;
  }
  EXPECT_TRUE(state.pass.inputAtEnd);
}

namespace readchunks {

using Records = std::vector<std::pair<std::string, int64_t>>;

// Every record readDataRecord gives, with its line number.
Records recordsOneByOne(const std::string& path, int recordLength) {
  run::RunState state;
  state.settings.inputFileName = path;
  state.settings.recordLength = recordLength;
  run::openInputFile(state);
  Records got;
  run::readDataRecord(state);
  while (!state.pass.inputAtEnd) {
    got.emplace_back(state.pass.lastDataLine, state.pass.linesRead);
    run::readDataRecord(state);
  }
  return got;
}

}  // namespace readchunks

// A parallel pass reads chunks: the same records and line numbers as
// readDataRecord gives, blank lines skipped across a chunk's end too, and
// the record after each chunk left read ahead with its own line number.
TEST(DataReader, ChunksHoldTheRecordsThatReadDataRecordGives) {
  const struct {
    const char* name;
    std::string bytes;
    int recordLength;
  } files[] = {
      {"lines with blanks", "a1\n\n  \nb2\nc3\n\n\nd4\n \ne5\nf6\n\n", 0},
      {"blank lines first, no line end last", "\n\n   \nx\ny\n  \nz", 0},
      {"only blank lines", "\n  \n\n", 0},
      {"records", "ab\r\n  \r\ncd\r\nef\r\ngh", 4},
  };
  for (const auto& file : files) {
    for (size_t most : {size_t{1}, size_t{2}, size_t{3}, size_t{100}}) {
      for (size_t bytes : {size_t{1}, size_t{5}, size_t{1} << 14}) {
        SCOPED_TRACE(std::string(file.name) + ", groups " + std::to_string(most) + ", bytes " +
                     std::to_string(bytes));
        ScopedTempDir dir;
        writeFile(dir.file("d"), file.bytes);
        const readchunks::Records expected =
            readchunks::recordsOneByOne(dir.file("d"), file.recordLength);
        run::RunState state;
        state.settings.inputFileName = dir.file("d");
        state.settings.recordLength = file.recordLength;
        run::openInputFile(state);
        run::readDataRecord(state);  // the first record in hand
        run::ReadAhead ahead;
        run::swapReadAhead(state, ahead);
        readchunks::Records got;
        int64_t groups = 0;
        run::Chunk chunk;
        while (!ahead.atEnd) {
          run::readChunk(state, ahead, groups, most, bytes, chunk);
          ASSERT_FALSE(chunk.groups.empty());
          EXPECT_LE(chunk.groups.size(), most);
          EXPECT_EQ(chunk.firstGroup, static_cast<int64_t>(got.size()) + 1);
          for (size_t i = 0; i < chunk.groups.size(); ++i) {
            got.emplace_back(std::string(chunk.record(i)), chunk.groups[i].linesRead);
            run::putGroupInHand(state, chunk, i);
            EXPECT_EQ(state.pass.lastDataLine, got.back().first);
            EXPECT_EQ(state.pass.groupsRead, static_cast<int64_t>(got.size()));
          }
          EXPECT_EQ(chunk.linesAfterLast, ahead.linesRead);
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(groups, static_cast<int64_t>(expected.size()));
        run::swapReadAhead(state, ahead);
        EXPECT_TRUE(state.pass.inputAtEnd);
        EXPECT_EQ(state.pass.lastDataLine, "");
      }
    }
  }
}

namespace blocks {

// Reads the file's chunks twice side by side: as the parallel pass takes
// them (blocks, split here as a worker splits them) and whole by readChunk,
// each whole chunk asked for as many groups as the block took. Every field
// of the two chunks, the record read ahead after each and the record in
// hand at the end must agree. Returns the number of blocks taken.
size_t compareWithWholeChunks(const std::string& path, int further, size_t most, size_t bytes) {
  struct Reading {
    run::RunState state;
    run::ReadAhead ahead;
    int64_t groups = 0;
    run::Chunk chunk;
    run::RawBlock block;
  };
  Reading blocks, whole;
  for (Reading* r : {&blocks, &whole}) {
    r->state.settings.inputFileName = path;
    run::openInputFile(r->state);
    r->state.pass.furtherRecords = further;
    run::readDataRecord(r->state);  // the first record in hand
    run::swapReadAhead(r->state, r->ahead);
  }
  size_t taken = 0;
  for (size_t chunkNumber = 0; !blocks.ahead.atEnd; ++chunkNumber) {
    SCOPED_TRACE("chunk " + std::to_string(chunkNumber));
    run::readChunkOrBlock(blocks.state, blocks.ahead, blocks.groups, most, bytes, blocks.chunk,
                          blocks.block);
    size_t wholeMost = most, wholeBytes = bytes;
    if (blocks.block.size > 0) {
      ++taken;
      EXPECT_TRUE(run::blockUnsplit(blocks.block, blocks.chunk));
      EXPECT_GE(blocks.block.groups, 1u);
      EXPECT_LE(blocks.block.groups, most);
      run::splitBlock(blocks.block, blocks.chunk);
      run::Chunk scratch;
      const run::Chunk& here = run::chunkSplitHere(blocks.block, blocks.chunk, scratch);
      EXPECT_EQ(&here, &scratch);
      EXPECT_EQ(here.text, blocks.chunk.text);
      EXPECT_EQ(here.firstGroup, blocks.chunk.firstGroup);
      EXPECT_EQ(here.linesAfterLast, blocks.chunk.linesAfterLast);
      wholeMost = blocks.chunk.groups.size();
      wholeBytes = SIZE_MAX;
    }
    EXPECT_FALSE(whole.ahead.atEnd);
    run::readChunk(whole.state, whole.ahead, whole.groups, wholeMost, wholeBytes, whole.chunk);
    const run::Chunk& a = blocks.chunk;
    const run::Chunk& b = whole.chunk;
    EXPECT_EQ(a.text, b.text);
    auto spans = [](const std::vector<run::GroupSpan>& v) {
      std::vector<std::tuple<size_t, size_t, int64_t>> out;
      for (const run::GroupSpan& s : v) out.emplace_back(s.offset, s.size, s.linesRead);
      return out;
    };
    EXPECT_EQ(spans(a.groups), spans(b.groups));
    EXPECT_EQ(spans(a.further), spans(b.further));
    EXPECT_EQ(a.furtherPerGroup, b.furtherPerGroup);
    EXPECT_EQ(a.firstGroup, b.firstGroup);
    EXPECT_EQ(a.linesAfterLast, b.linesAfterLast);
    EXPECT_EQ(blocks.groups, whole.groups);
    EXPECT_EQ(blocks.ahead.line, whole.ahead.line);
    EXPECT_EQ(blocks.ahead.linesRead, whole.ahead.linesRead);
    EXPECT_EQ(blocks.ahead.atEnd, whole.ahead.atEnd);
    if (testing::Test::HasFailure()) return taken;
  }
  EXPECT_TRUE(whole.ahead.atEnd);
  for (Reading* r : {&blocks, &whole}) run::swapReadAhead(r->state, r->ahead);
  EXPECT_EQ(blocks.state.pass.lastDataLine, whole.state.pass.lastDataLine);
  EXPECT_EQ(blocks.state.pass.linesRead, whole.state.pass.linesRead);
  EXPECT_EQ(blocks.state.pass.inputAtEnd, whole.state.pass.inputAtEnd);
  return taken;
}

// A file of lines of every kind the reader knows, from a seed.
std::string generatedFile(unsigned seed) {
  std::mt19937 random(seed);
  auto pick = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
  const char* const ends[] = {"\n", "\r\n", "\r"};
  const unsigned style = pick(4);  // one line end for the file, or any mix (3)
  std::string bytes;
  const unsigned lines = pick(40);
  for (unsigned i = 0; i < lines; ++i) {
    switch (pick(10)) {
      case 0: break;                                   // empty
      case 1: bytes += std::string(1 + pick(4), ' '); break;  // spaces only
      case 2: bytes += " x" + std::to_string(i); break;       // a blank first, not blank
      case 3: bytes += std::string(1, '\0') + "nul"; break;
      case 4: bytes += std::string(20 + pick(200), 'w'); break;
      default: bytes += "r" + std::to_string(i) + " 1 2 3"; break;
    }
    if (i + 1 < lines || pick(3) != 0) bytes += ends[style == 3 ? pick(3) : style];
  }
  if (pick(20) == 0) bytes += "\x1a" "after code 26\n";
  return bytes;
}

}  // namespace blocks

// The applying thread of a parallel pass takes chunks as blocks of the
// reader's bytes, which a worker splits: the chunks must hold what
// readChunk gives, field by field, however the lines end, wherever the
// limits of a block fall and with 0, 1 or 2 further records a group.
TEST(DataReader, BlocksSplitIntoTheChunksReadChunkGives) {
  ScopedTempDir dir;
  const std::string path = dir.file("d");
  size_t taken = 0;
  for (unsigned seed = 1; seed <= 80; ++seed) {
    const std::string bytes = blocks::generatedFile(seed);
    writeFile(path, bytes);
    for (int further : {0, 1, 2}) {
      for (size_t most : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{512}}) {
        for (size_t limit : {size_t{1}, size_t{9}, size_t{40}, size_t{300}, size_t{16384}}) {
          SCOPED_TRACE("seed " + std::to_string(seed) + ", further " + std::to_string(further) +
                       ", groups " + std::to_string(most) + ", bytes " + std::to_string(limit));
          taken += blocks::compareWithWholeChunks(path, further, most, limit);
          if (HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(taken, 10000u);  // the blocks were taken, not only whole chunks
}

// The same over the reader's own limits: lines across the end of its
// buffer, a CR as the last byte it holds, a line longer than its buffer
// and one longer than a chunk may hold as a block.
TEST(DataReader, BlocksSplitIntoTheChunksReadChunkGivesOverTheReadersLimits) {
  const size_t block = platform::kReadBlock;
  std::string shortLines;
  for (int i = 0; shortLines.size() < 2 * block + 100; ++i) {
    shortLines += "line " + std::to_string(i) + (i % 7 == 0 ? "\r\n" : i % 5 == 0 ? "\r" : "\n");
    if (i % 11 == 0) shortLines += "   \n";
  }
  auto crAt = [](size_t at) {  // a lone CR or a CR+LF at byte `at`, in lines of 100
    std::string bytes;
    while (bytes.size() + 101 < at) bytes += std::string(99, 'c') + "\n";
    bytes += std::string(at - bytes.size(), 'd');
    return bytes;
  };
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"short lines over three buffers", shortLines},
      {"lone CR at the buffer's end", crAt(block - 1) + "\rnext\nlast\n"},
      {"CR+LF across the buffer's end", crAt(block - 1) + "\r\nnext\nlast\n"},
      {"a line longer than the buffer", "a\nb\n" + std::string(block + 5, 'x') + "\nc\n\nd\n"},
      {"a record over 1 MB", "a\nb\n" + std::string(run::kLongRecord + 3, 'y') + "\r\nc\nd"},
  };
  ScopedTempDir dir;
  const std::string path = dir.file("d");
  for (const auto& file : files) {
    writeFile(path, file.bytes);
    size_t taken = 0;
    for (int further : {0, 1, 2}) {
      for (size_t most : {size_t{2}, size_t{512}}) {
        for (size_t limit : {size_t{1000}, size_t{16384}}) {
          SCOPED_TRACE(std::string(file.name) + ", further " + std::to_string(further) +
                       ", groups " + std::to_string(most) + ", bytes " + std::to_string(limit));
          taken += blocks::compareWithWholeChunks(path, further, most, limit);
          if (HasFailure()) return;
        }
      }
    }
    EXPECT_GT(taken, 0u) << file.name;
  }
}
