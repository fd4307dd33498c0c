// Counting the rest of a data file in blocks gives the number of lines or
// records that reading them one by one gives.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

using testing_support::ScopedTempDir;
using testing_support::writeFile;

// Two ways of counting the rest of a file are set against each other: one helper calls next()
// until it fails, the other calls countRemaining(). Both open the file afresh and first read the
// same number of lines, so they start counting from the same place. expectSameCounts writes the
// bytes to a temporary file, checks the lines against a split made here without the reader, then
// compares the two counts for several record lengths and skips. Two tests feed it small texts,
// block boundaries and generated files; the last test has its own table for the byte-order mark.
int64_t countOneByOne(const std::string& path, int recordLength, int skip) {
  platform::DataReader reader;
  reader.open(path, recordLength);
  std::string line;
  for (int i = 0; i < skip; ++i) reader.next(line);
  int64_t count = 0;
  while (reader.next(line)) ++count;
  return count;
}

int64_t countInBlocks(const std::string& path, int recordLength, int skip, int* blocks) {
  platform::DataReader reader;
  reader.open(path, recordLength);
  std::string line;
  for (int i = 0; i < skip; ++i) reader.next(line);
  // The callback captures nothing, so the caller's counter travels as the context pointer and is
  // cast back to int* before one is added.
  const int64_t count = reader.countRemaining(
      [](void* context) { ++*static_cast<int*>(context); }, blocks);
  EXPECT_FALSE(reader.next(line)) << "the reader is at the end after counting";
  return count;
}

/// The lines of a text as the reader must give them: ends at LF, CR+LF or
/// a lone CR, code 26 ends the text.
std::vector<std::string> expectedLines(const std::string& bytes) {
  std::vector<std::string> lines;
  // Without a code 26, find gives npos and substr keeps the whole text.
  std::string text = bytes.substr(0, bytes.find('\x1a'));
  size_t start = 0;
  // A line end as the last byte adds no empty line after it: for "a\n" start becomes 2, the size,
  // and the loop stops with one line.
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // CR directly before LF is stepped over as one end, otherwise one byte is. In "a\r\r\nb" the
    // first CR ends "a", the second CR with its LF ends an empty line, and "b" is left: three
    // lines.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
  }
  return lines;
}

void expectSameCounts(const std::string& bytes, const std::string& label) {
  ScopedTempDir dir;
  const std::string path = dir.file("data.txt");
  writeFile(path, bytes);
  {
    SCOPED_TRACE(label + ": the lines themselves");
    platform::DataReader reader;
    reader.open(path, 0);
    std::vector<std::string> lines;
    std::string line;
    while (reader.next(line)) lines.push_back(line);
    EXPECT_EQ(expectedLines(bytes), lines);
  }
  for (int recordLength : {0, 1, 7, 22}) {
    for (int skip : {0, 1, 3}) {
      SCOPED_TRACE(label + " length " + std::to_string(recordLength) + " skip " +
                   std::to_string(skip));
      int blocks = 0;
      EXPECT_EQ(countOneByOne(path, recordLength, skip),
                countInBlocks(path, recordLength, skip, &blocks));
      // With nothing skipped, the callback must run at least once, even for an empty file; after a
      // skip no lower bound is asked for.
      EXPECT_GE(blocks, skip == 0 ? 1 : 0);
    }
  }
}

TEST(LineCount, TrickyLineEnds) {
  // Literals are split after \x1a where a hex digit follows, because C++ would read "\x1abc" as
  // one long escape.
  const struct {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"one line, no end", "abc"},
      {"CR+LF", "a\r\nb\r\n"},
      {"LF", "a\nb\n"},
      {"lone CR", "a\rb\r"},
      {"CR CR LF", "a\r\r\nb"},
      {"LF CR", "a\n\rb"},
      {"blank lines", "\n\n  \n\r\n\r\r"},
      {"code 26 ends the text", std::string("a\nb\x1a" "c\nd\n", 9)},
      {"code 26 after CR", std::string("a\r\x1a\nb", 5)},
      {"code 26 first", std::string("\x1a" "abc\n", 5)},
      {"code 26 at a line start", std::string("a\n\x1a\n", 4)},
      {"last byte CR", "abc\r"},
  };
  for (const auto& c : cases) expectSameCounts(c.bytes, c.label);
}

// Files larger than a block, with a CR+LF, a lone CR and code 26 right at
// block boundaries, and random mixtures of the line-end codes.
TEST(LineCount, BlockBoundariesAndRandomFiles) {
  for (size_t cut : {size_t{1} << 18, (size_t{1} << 18) + 1, (size_t{1} << 19)}) {
    std::string crlf(cut + 40, 'x');
    // For cut = 262144 the CR is at index 262143 and the LF at 262144, so a block of 2^18 bytes
    // would part them; the next cut moves the pair on by one byte.
    crlf[cut - 1] = '\r';
    crlf[cut] = '\n';
    expectSameCounts(crlf, "CR+LF across blocks at " + std::to_string(cut));
    std::string lone = crlf;
    lone[cut] = 'y';
    expectSameCounts(lone, "CR at the end of a block at " + std::to_string(cut));
    std::string code26 = crlf;
    code26[cut] = 26;
    expectSameCounts(code26, "code 26 after a block at " + std::to_string(cut));
  }
  // The fixed start value makes the same files in each run; the unsigned arithmetic wraps at 2^32,
  // which is well defined.
  uint32_t state = 7;
  const char alphabet[] = {'a', 'b', ' ', '\r', '\n', '\n', '\t', 26};
  for (int round = 0; round < 24; ++round) {
    state = state * 1103515245u + 12345u;
    // Sixteen small files of 0 to 199 bytes come first, then eight of 300000 to 599999 bytes,
    // longer than 2^18.
    const size_t size = round < 16 ? (state >> 8) % 200 : 300000 + (state >> 8) % 300000;
    std::string bytes(size, 'a');
    for (char& c : bytes) {
      state = state * 1103515245u + 12345u;
      // Picks 0 to 39 give 'a'; the other 24 choose from the alphabet. Modulo 7 cannot reach its
      // last entry, code 26, so that code occurs only in rounds divisible by 3: pick 47 gives
      // index 7 there and index 5, an LF, elsewhere.
      const unsigned pick = (state >> 16) % 64;
      // code 26 is rare, so most files are counted to their end
      c = pick < 40 ? 'a' : alphabet[pick % (round % 3 == 0 ? 8 : 7)];
    }
    expectSameCounts(bytes, "random file " + std::to_string(round));
  }
}

// A UTF-8 byte-order mark at the very start is skipped in line and record
// mode, also when the file is counted; anywhere else it is data.
TEST(LineCount, ByteOrderMarkAtTheStartIsSkipped) {
  const std::string mark = "\xEF\xBB\xBF";
  // Records are cut from the first byte after a skipped mark. In the case with the mark on the
  // second line, its three bytes stay and form a partial record of 4 bytes with the "d".
  const struct {
    const char* label;
    std::string bytes;
    std::vector<std::string> lines;
    std::vector<std::string> records;  // of 5 bytes
  } cases[] = {
      {"mark and CR+LF lines", mark + "abc\r\ndef\r\n", {"abc", "def"}, {"abc\r\n", "def\r\n"}},
      {"mark alone", mark, {}, {}},
      {"mark and a partial record", mark + "ab", {"ab"}, {"ab"}},
      {"mark on the second line", "abc\r\n" + mark + "d", {"abc", mark + "d"},
       {"abc\r\n", mark + "d"}},
      {"two marks", mark + mark + "x", {mark + "x"}, {mark + "x"}},
      {"part of a mark", "\xEF\xBBx", {"\xEF\xBBx"}, {"\xEF\xBBx"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedTempDir dir;
    const std::string path = dir.file("data.txt");
    writeFile(path, c.bytes);
    for (int recordLength : {0, 5}) {
      platform::DataReader reader;
      reader.open(path, recordLength);
      std::vector<std::string> got;
      std::string line;
      while (reader.next(line)) got.push_back(line);
      EXPECT_EQ(recordLength == 0 ? c.lines : c.records, got);
      int blocks = 0;
      EXPECT_EQ(static_cast<int64_t>(got.size()), countInBlocks(path, recordLength, 0, &blocks));
    }
    // LineReader must treat the mark just as DataReader does in line mode, so it is held to the
    // same list.
    platform::LineReader text;
    text.open(path, false);
    std::vector<std::string> got;
    std::string line;
    while (text.readLine(line)) got.push_back(line);
    EXPECT_EQ(c.lines, got);
  }
}

}  // namespace
