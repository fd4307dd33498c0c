// Line and record reading, CR+LF writing, case-blind names, the head lock.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/test_support.h"

namespace {

using testing_support::ScopedTempDir;
using testing_support::readFile;
using testing_support::writeFile;

// Gives the file's lines in order, without their line ends, until readLine returns false; an empty
// file gives an empty vector. stopAt26 goes straight to open, so the same helper reads text that
// code 26 ends and files in which it is data.
std::vector<std::string> readAll(const std::string& path, bool stopAt26) {
  platform::LineReader reader;
  reader.open(path, stopAt26);
  std::vector<std::string> lines;
  std::string line;
  while (reader.readLine(line)) lines.push_back(line);
  return lines;
}

// A line end closes a line and opens no further one: "a\nbb\n" gives two lines, not three, while
// "\n\r\n\r" gives three empty ones. CR+LF counts as one end, so it must not yield an empty line
// between its two codes.
TEST(LineReader, LineEndsOfEveryKind) {
  struct Case {
    const char* name;
    std::string bytes;
    bool stopAt26;
    std::vector<std::string> lines;
  };
  // Literals are split after \x1a because a hex escape takes in every hex digit that follows it,
  // here the e and f of "ef". The NUL case gives a length, since a plain char pointer would end
  // the string at the NUL.
  const Case cases[] = {
      {"CR+LF", "a\r\nbb\r\n", false, {"a", "bb"}},
      {"LF only", "a\nbb\n", false, {"a", "bb"}},
      {"lone CR", "a\rbb\r", false, {"a", "bb"}},
      {"mixed", "a\r\nb\nc\rd", false, {"a", "b", "c", "d"}},
      {"no final line end", "abc", false, {"abc"}},
      {"empty lines kept", "\n\r\n\r", false, {"", "", ""}},
      {"empty file", "", false, {}},
      {"code 26 ends the text", "ab\r\ncd\x1a" "ef\r\n", true, {"ab", "cd"}},
      {"code 26 right after a line end", "ab\r\n\x1a" "junk", true, {"ab"}},
      {"code 26 is data in keyword files", "a\x1a" "b\n", false, {"a\x1a" "b"}},
      {"NUL bytes are data", std::string("a\0b\n", 4), false, {std::string("a\0b", 3)}},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file("f"), c.bytes);
    EXPECT_EQ(readAll(dir.file("f"), c.stopAt26), c.lines);
  }
}

TEST(LineReader, LinesAcrossBufferBoundaries) {
  // long lines and a CR+LF split over the reader's chunks
  ScopedTempDir dir;
  std::string big(300000, 'x');
  // The x line fills bytes 0 to 299999 and the z line bytes 300004 to 562145, so they run past
  // bytes 262144 and 524288, the first two multiples of the block size named in the next test.
  std::string bytes = big + "\r" + "\n" + "y\r" + std::string(262142, 'z') + "\r\nlast";
  writeFile(dir.file("f"), bytes);
  std::vector<std::string> lines = readAll(dir.file("f"), false);
  // Ends the test on a wrong count, since the indexing below would otherwise run past the end of
  // the vector.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], big);
  EXPECT_EQ(lines[1], "y");
  EXPECT_EQ(lines[2], std::string(262142, 'z'));
  EXPECT_EQ(lines[3], "last");
}

// Lines of several of the reader's blocks (taken into the line block by
// block): each ending in its own way, and appended behind text already
// held, as the parallel pass reads them.
TEST(LineReader, LinesOfManyBlocksEndEveryWay) {
  const size_t block = 262144;
  const std::string longLine(3 * block + 5, 'q');
  struct Case {
    const char* what;
    std::string bytes;
    bool stopAt26;
    std::vector<std::string> lines;
  };
  // With 2 * block - 1 letters in front, the CR is byte 524287, the last of the second block. Only
  // the first byte of the third block tells what it is: LF makes it a CR+LF, b makes it a lone CR.
  const Case cases[] = {
      {"CR+LF across a block end", std::string(2 * block - 1, 'a') + "\r\nb", false,
       {std::string(2 * block - 1, 'a'), "b"}},
      {"lone CR as the last byte of a block", std::string(2 * block - 1, 'a') + "\rb", false,
       {std::string(2 * block - 1, 'a'), "b"}},
      {"code 26 after three blocks", longLine + "\x1a" "rest\r\n", true, {longLine}},
      {"no line end at the end", "x\n" + longLine, false, {"x", longLine}},
  };
  ScopedTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(dir.file("f"), c.bytes);
    EXPECT_EQ(readAll(dir.file("f"), c.stopAt26), c.lines);
    platform::LineReader reader;
    reader.open(dir.file("f"), c.stopAt26);
    // The text starts with "held:" and is not cleared between calls, so an appendLine that
    // replaced the text, or lost it while going from block to block, would show in the comparison.
    std::string text = "held:";
    for (size_t i = 0; i < c.lines.size(); ++i) ASSERT_TRUE(reader.appendLine(text));
    // One call more than there are lines must return false and add nothing; the comparison with
    // joined checks the second part.
    EXPECT_FALSE(reader.appendLine(text));
    std::string joined = "held:";
    for (const std::string& line : c.lines) joined += line;
    EXPECT_EQ(text, joined);
  }
}

// Short lines with every kind of line end, over several of the reader's
// blocks, so that line ends (a CR+LF above all) fall on every side of a
// block end: the lines are those of a plain split.
TEST(LineReader, ManyShortLinesOverBlockEnds) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string bytes;
  std::vector<std::string> expected;
  const char* ends[] = {"\n", "\r\n", "\r"};
  // 700000 bytes reach into a third block of 262144, so two block ends fall among the lines.
  while (bytes.size() < 700000) {
    std::string line(random() % 40, 'a');
    for (char& c : line) c = static_cast<char>('a' + random() % 26);
    // an empty line after a lone CR would make a CR+LF of the two
    const bool afterCr = !bytes.empty() && bytes.back() == '\r';
    if (random() % 50 == 0 && !afterCr) line.clear();
    // This is needed besides the check above, because random() % 40 can itself give a length of 0.
    if (line.empty() && afterCr) line = "x";
    expected.push_back(line);
    bytes += line;
    bytes += ends[random() % 3];
  }
  ScopedTempDir dir;
  writeFile(dir.file("f"), bytes);
  // Stopping at code 26 changes nothing here, as the bytes are only small letters, CR and LF.
  EXPECT_EQ(readAll(dir.file("f"), true), expected);
}

TEST(DataReader, RecordsKeepLineEndsAndTheLastPartialRecord) {
  ScopedTempDir dir;
  writeFile(dir.file("d"), "abc\r\ndef\r\ngh");
  platform::DataReader reader;
  // Records are cut by length alone: the 12 bytes in records of 5 give 5, 5 and 2, with CR and LF
  // counted as data.
  reader.open(dir.file("d"), 5);
  std::string r;
  std::vector<std::string> records;
  while (reader.next(r)) records.push_back(r);
  EXPECT_EQ(records, (std::vector<std::string>{"abc\r\n", "def\r\n", "gh"}));
}

TEST(TextWriter, WritesCrLfAndNamesTheFileOnFailure) {
  ScopedTempDir dir;
  {
    platform::TextWriter w;
    w.create(dir.file("out.txt"));
    w.writeLine("one");
    w.writeLine("");
    w.close();
  }
  EXPECT_EQ(readFile(dir.file("out.txt")), "one\r\n\r\n");

  platform::TextWriter missing;
  try {
    missing.create(dir.file("no/such/dir/out.txt"));
    FAIL() << "no failure";
  } catch (const platform::SystemFailure& f) {
    EXPECT_EQ(std::string(f.what()),
              "Cannot create file \"" + dir.file("no/such/dir/out.txt") +
                  "\": No such file or directory");
  }

  platform::TextWriter full;
  // On Linux this device opens like a file but refuses each write for want of space. The writeLine
  // below stands outside the try, so the test also relies on the short line being held until
  // close, which must report the failure.
  full.create("/dev/full");
  full.writeLine("x");
  try {
    full.close();
    FAIL() << "no failure";
  } catch (const platform::SystemFailure& f) {
    EXPECT_EQ(std::string(f.what()), "Cannot write file \"/dev/full\": No space left on device");
  }
}

// Lines written whole and lines formatted in place, of every length up to
// more than the bytes held before a write, with a swap of two writers on
// the way, come out as written.
TEST(TextWriter, LinesWrittenWholeAndInPlace) {
  ScopedTempDir dir;
  std::string expected[2];
  {
    platform::TextWriter writers[2];
    writers[0].create(dir.file("a.txt"));
    writers[1].create(dir.file("b.txt"));
    std::mt19937 random(11);
    for (int i = 0; i < 3000; ++i) {
      // Six of the 3000 lines (i = 7, 507, up to 2507) have 300000 bytes; the others have 0 to
      // 199, so empty lines occur too.
      const size_t length = i % 500 == 7 ? 300000 : random() % 200;
      const std::string line(length, static_cast<char>('a' + i % 26));
      const int w = static_cast<int>(random() % 2);
      if (random() % 2 == 0) {
        writers[w].writeLine(line);
      } else {
        // The room asked for is the text plus 2 bytes for the CR+LF. The caller fills in only the
        // text and hands endLine the place just behind it, which for an empty line is the start of
        // the room.
        char* at = writers[w].lineSpace(line.size() + 2);
        std::memcpy(at, line.data(), line.size());
        writers[w].endLine(at + line.size());
      }
      expected[w] += line + "\r\n";
      if (i == 1500) {
        // By now either writer may hold bytes not yet written, and these must go along with its
        // file. The expected texts change places too, so that expected[w] remains the text of the
        // file that writers[w] writes to.
        writers[0].swap(writers[1]);
        std::swap(expected[0], expected[1]);
      }
    }
    // Both writers are closed before the files are read back, since lines may be held in memory
    // until then.
    writers[0].close();
    writers[1].close();
  }
  // after the swap each writer still writes to the file it took over
  EXPECT_EQ(readFile(dir.file("b.txt")), expected[0]);
  EXPECT_EQ(readFile(dir.file("a.txt")), expected[1]);
}

TEST(FileNames, MatchWithoutRegardToCase) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir(dir.file("Sub").c_str(), 0777), 0);
  writeFile(dir.file("Sub/Data.txt"), "x");
  EXPECT_EQ(platform::findExistingFile(dir.file("Sub/Data.txt")), dir.file("Sub/Data.txt"));
  // The path returned has the letters found on disk, in the folder as well as in the file name.
  // When the folder matches but the file does not, the result is empty, not a partial path.
  EXPECT_EQ(platform::findExistingFile(dir.file("SUB/DATA.TXT")), dir.file("Sub/Data.txt"));
  EXPECT_EQ(platform::findExistingFile(dir.file("SUB/OTHER.TXT")), "");
  // The folder part is matched without regard to case as well, and the wildcards stand in the last
  // part only.
  EXPECT_TRUE(platform::anyFileMatches(dir.file("SUB/*.TXT")));
  EXPECT_TRUE(platform::anyFileMatches(dir.file("sub/dat?.txt")));
  EXPECT_FALSE(platform::anyFileMatches(dir.file("sub/*.csv")));
  EXPECT_TRUE(platform::sameFile(dir.file("Sub/Data.txt"),
                                 platform::findExistingFile(dir.file("sub/data.TXT"))));
}

TEST(FileNames, FoldersAreNotFoundAsFiles) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir(dir.file("Sub").c_str(), 0777), 0);
  writeFile(dir.file("Sub/Data.txt"), "x");
  EXPECT_TRUE(platform::isDirectory(dir.file("Sub")));
  EXPECT_FALSE(platform::isDirectory(dir.file("Sub/Data.txt")));
  // The folder would match by its exact name, in other letters and by a pattern; each must still
  // give false, because only a folder answers to it.
  EXPECT_FALSE(platform::anyFileMatches(dir.file("Sub")));
  EXPECT_FALSE(platform::anyFileMatches(dir.file("sub")));
  EXPECT_FALSE(platform::anyFileMatches(dir.file("S?b")));
  EXPECT_TRUE(platform::anyFileMatches(dir.file("SUB/data.txt")));
}

TEST(FileNames, CreatingMatchesTheFoldersOfThePath) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir(dir.file("Out").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.file("Out/Deep").c_str(), 0777), 0);
  struct Case {
    std::string name;
    std::string path;
  } cases[] = {
      {dir.file("OUT/R.TXT"), dir.file("Out/R.TXT")},         // the file keeps its name
      {dir.file("out/deep/R.TXT"), dir.file("Out/Deep/R.TXT")},
      {dir.file("Out/R.TXT"), dir.file("Out/R.TXT")},
      {dir.file("NONE/R.TXT"), dir.file("NONE/R.TXT")},       // fails as given when created
      {"R.TXT", "R.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::pathForCreating(c.name), c.path);
  }
  // Uses the path for a real file: asked for under OUT, it must be created in the existing folder
  // Out, where it is read back.
  platform::TextWriter writer;
  writer.create(platform::pathForCreating(dir.file("OUT/R.TXT")));
  writer.writeLine("x");
  writer.close();
  EXPECT_EQ(readFile(dir.file("Out/R.TXT")), "x\r\n");
}

TEST(HeadLock, SecondHolderIsRefused) {
  ScopedTempDir dir;
  platform::HeadLock first;
  ASSERT_EQ(first.acquire(dir.file("KORVANT.$$$")), platform::HeadLock::kLocked);
  // The second holder is a process of its own, so the refusal is tested between processes and not
  // just between two objects of one.
  pid_t child = fork();
  if (child == 0) {
    platform::HeadLock second;
    // The result travels as the exit status, 3 for a refusal, because a failed check in the child
    // would not reach the parent's test. _exit also leaves without running destructors, so the
    // child's copies of dir and first are not torn down while the parent still uses the folder and
    // the lock.
    _exit(second.acquire(dir.file("KORVANT.$$$")) == platform::HeadLock::kInUse ? 3 : 0);
  }
  int status = 0;
  // The wait must come before the release below; otherwise the child might try only when the lock
  // is already free.
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  first.release();
  // A new object takes the same path, which shows that release frees the lock while first still
  // exists.
  platform::HeadLock again;
  EXPECT_EQ(again.acquire(dir.file("KORVANT.$$$")), platform::HeadLock::kLocked);
}

}  // namespace
