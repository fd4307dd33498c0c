// The $Input reader: line-end check, blank-line skipping, record mode.
#include "driver/data_reader.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

using testing_support::ScopedTempDir;
using testing_support::writeFile;

// Each case writes its bytes to a file and compares the whole captured console text. The length
// counts CR and LF but not code 26: twenty letters with CR+LF give 22, with code 26 and CR 21,
// with two codes 26 still 20. A lone CR as the last byte is reported as EOF yet counted, giving
// 21.
TEST(LineEndCheck, ReportsCodesAndFirstLineLength) {
  const std::string twenty(20, 'a');
  const std::string nonStandard = "Non-standard DOS end-of-line codes detected in IN.DAT: ";
  const std::string expected = "Codes CR+LF (ASCII 13 10) expected\n";
  struct Case {
    const char* name;
    std::string bytes;
    std::string console;
  };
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
    driver::RunState state;
    state.console.capture = true;
    state.inputFileName = dir.file("IN.DAT");
    driver::lineEndCheck(state);
    // The table holds the bare name, but the message carries the path given to the state, so that
    // path is put in here. The CR+LF text names no file, and replace at npos would throw.
    std::string console = c.console;
    size_t at = console.find("IN.DAT");
    if (at != std::string::npos) console.replace(at, 6, dir.file("IN.DAT"));
    EXPECT_EQ(state.console.captured, console);
  }
}

TEST(DataReader, BlankLinesSkippedButCounted) {
  ScopedTempDir dir;
  writeFile(dir.file("d"), "one\ntwo\nthree\n\n   \nsix\n\t\n");
  driver::RunState state;
  state.inputFileName = dir.file("d");
  driver::openInputFile(state);
  std::vector<std::pair<std::string, int64_t>> got;
  // The end flag is set by the read that finds no further line, so one read goes before the loop
  // and one ends each turn; otherwise the failed read would land in the list.
  driver::readDataRecord(state);
  while (!state.inputAtEnd) {
    got.emplace_back(state.lastDataLine, state.linesRead);
    driver::readDataRecord(state);
  }
  // a line of tabs is not blank
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{
                     {"one", 1}, {"two", 2}, {"three", 3}, {"six", 6}, {"\t", 7}}));
  // The read that meets the end empties the line in hand and adds nothing to the count.
  EXPECT_EQ(state.lastDataLine, "");
  EXPECT_EQ(state.linesRead, 7);
}

TEST(DataReader, RecordModeSkipsNothingAndCounts) {
  ScopedTempDir dir;
  writeFile(dir.file("d"), "ab\r\n    \r\ncd");
  driver::RunState state;
  state.inputFileName = dir.file("d");
  // Twelve bytes make three records of 4, with CR and LF taken as plain data. The four spaces come
  // back as a record, where line mode would skip them.
  state.recordLength = 4;
  driver::openInputFile(state);
  driver::countingPass(state);
  EXPECT_EQ(state.inputTotal, 3);
  // The counting pass has used up the file, so it is opened again to read from the first record.
  // The final linesRead of 3 shows that the counted records are not added on top.
  state.input.close();
  driver::openInputFile(state);
  driver::readDataRecord(state);
  EXPECT_EQ(state.lastDataLine, "ab\r\n");
  driver::readDataRecord(state);
  EXPECT_EQ(state.lastDataLine, "    ");
  driver::readDataRecord(state);
  EXPECT_EQ(state.lastDataLine, "\r\ncd");
  driver::readDataRecord(state);
  EXPECT_TRUE(state.inputAtEnd);
  EXPECT_EQ(state.linesRead, 3);
}

}  // namespace
