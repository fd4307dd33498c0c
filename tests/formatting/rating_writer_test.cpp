// Tests of the rating writer: $RATING and the merging of ratings into data lines.
#include "formatting/rating_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "expressions/expr_eval.h"
#include "formatting/element_table.h"
#include "run/fault.h"
#include "run/run_support.h"

namespace {

using Lines = std::vector<std::string>;

// One call to the writer: the element number in each of three facets, the rating text and its
// replication count. An empty text makes it the end call.
struct Rating {
  int32_t a, b, c;
  std::string value;
  int32_t replication;
};

// Declared ahead because the fixture names it in expectLines; the body of that method has to
// follow the full definition, since it reads the members.
struct MergeCase;

// Gives a test one run whose ratings channel writes to a temporary file. The usual order is to set
// elements, write ratings, make the end call, then read the file back with written(). A second
// round in the same test starts with reset().
class RatingWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep test processes that run side by side from writing to
    // the same file. The path must be set before reset(), which opens it.
    path_ = ::testing::TempDir() + "korvant_ratings_" + std::to_string(::getpid()) + "_" +
            info->name() + ".txt";
    reset();
  }
  void TearDown() override { std::remove(path_.c_str()); }

  /// A fresh run; `fast` off writes every rating through the full merge.
  void reset(bool fast = true) {
    // Assigning the new state destroys the previous one, and with it any pending line and counts,
    // before the same path is opened again below.
    state_ = std::make_unique<run::RunState>();
    state_->evalCache->fastEvaluation = fast;
    state_->settings.facetCount = 3;
    // Tests start in the second pass, where ratings are written; a test of the first pass sets the
    // flag back itself.
    state_->pass.firstPass = false;
    state_->channels.specOutput.create(path_);
  }

  // Facets are numbered from 1. An element of -1 leaves the facet without an element, while 0 is a
  // valid element number.
  void setElements(int32_t a, int32_t b, int32_t c) {
    state_->elements->setCurrentElement(1, a);
    state_->elements->setCurrentElement(2, b);
    state_->elements->setCurrentElement(3, c);
  }

  // Goes straight to the writer, past the handler, so the text is taken as it stands: no
  // evaluation, trimming or character check comes before the merge.
  void rate(const Rating& r) {
    setElements(r.a, r.b, r.c);
    fmt::writeRating(*state_, r.value, r.replication);
  }

  void expectLines(const std::vector<MergeCase>& cases);

  /// Closes the ratings channel and returns its lines (which end in CR+LF).
  Lines written() {
    // The channel is closed first so that buffered output reaches the file. Call this after the
    // last rating of a round; writing more needs a reset().
    state_->channels.specOutput.close();
    // Binary mode keeps the CR of each line end, which a translating text mode could remove before
    // it is checked.
    std::ifstream in(path_, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
      // For "a\r\nb\r\n" the ends are found at 1 and 4 and the start moves from 0 to 3 to 6, the
      // text size, which ends the loop. An empty file gives no lines.
      size_t end = text.find("\r\n", start);
      if (end == std::string::npos) {
        // A tail without its line end fails the test but does not abort it; the tail is left out
        // of the result.
        ADD_FAILURE() << "line without CR+LF: " << text.substr(start);
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  // Returns the report carried by the RunStop that the callable must throw. If nothing is thrown,
  // the test is marked failed and an empty report comes back, so the caller's checks can still
  // run. Other exception types pass through.
  template <typename Run>
  run::FaultReport faultOf(Run run) {
    try {
      run();
    } catch (const run::RunStop& stop) {
      return stop.report;
    }
    ADD_FAILURE() << "no fault";
    return run::FaultReport();
  }

  // Builds the fields as if read from a $RATING line. An empty replication leaves the second value
  // out altogether, which counts as one replication; to pass an empty string as the value, give it
  // as a quoted expression.
  run::Fields ratingFields(const std::string& value, const std::string& replication) {
    run::Fields fields;
    fields.name = "$RATING";
    fields.values = {value};
    if (!replication.empty()) fields.values.push_back(replication);
    return fields;
  }

  std::string path_;
  std::unique_ptr<run::RunState> state_;
};

// ---------------------------------------------------------------- merging

struct MergeCase {
  const char* name;
  // Written in this order, which matters: the same ratings in another order can split into other
  // lines.
  std::vector<Rating> ratings;
  Lines lines;
};

/// Each case, with the append in place and with the full merge alone,
/// writes its lines and leaves no pending line.
void RatingWriterTest::expectLines(const std::vector<MergeCase>& cases) {
  for (bool fast : {true, false}) {
    for (const MergeCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fast ? " (fast)" : " (full merge)"));
      reset(fast);
      for (const Rating& r : c.ratings) rate(r);
      // The end call flushes the pending line. Without it the last line of every case would be
      // missing from the file.
      fmt::writeRating(*state_, "", 0);
      EXPECT_EQ(written(), c.lines);
      // Lines are counted, not ratings: three equal ratings merged into R3,1,1,1,3 add one.
      EXPECT_EQ(state_->ratings.dataLineCount, static_cast<int64_t>(c.lines.size()));
      EXPECT_EQ(state_->ratings.pending.text, "");
    }
  }
}

// A data line holds an optional R and replication count, one field per facet, then the values. One
// facet may be a range, with a value for each element in it and nothing between the commas for an
// unrated one. In the first case element 4 comes before 3, so slot 3 stays empty until the 5 fills
// it.
TEST_F(RatingWriterTest, RatingsMergeIntoDataLines) {
  // The lengths sit on both sides of the limit of 200 characters: 99 + 1 comma + 100 is 200 and
  // takes another rating, while 100 + 1 + 100 is 201 and does not.
  const std::string r99(99, 'p');
  const std::string r100(100, 'q');
  // A range covers at most 100 elements. From 1 to 100 there are 98 unrated elements in between,
  // hence 99 commas between the two values; element 101 begins a new line.
  const std::vector<MergeCase> cases = {
      {"a range filled out of order, then another line",
       {{1, 2, 1, "3", 1}, {1, 2, 2, "4", 1}, {1, 2, 4, "2", 1}, {1, 2, 3, "5", 1},
        {2, 2, 1, "1", 1}},
       {"1,2,1-4,3,4,5,2", "2,2,1,1"}},
      {"the same rating three times is one replicated line",
       {{1, 1, 1, "3", 1}, {1, 1, 1, "3", 1}, {1, 1, 1, "3", 1}},
       {"R3,1,1,1,3"}},
      {"different ratings for the same elements",
       {{1, 1, 1, "3", 1}, {1, 1, 1, "4", 1}},
       {"1,1,1,3", "1,1,1,4"}},
      {"two facets differ", {{1, 1, 1, "3", 1}, {2, 2, 1, "3", 1}}, {"1,1,1,3", "2,2,1,3"}},
      {"a range of 101 elements is refused",
       {{1, 1, 1, "3", 1}, {1, 1, 101, "4", 1}},
       {"1,1,1,3", "1,1,101,4"}},
      {"a range of 100 elements has 98 empty slots",
       {{1, 1, 1, "3", 1}, {1, 1, 100, "4", 1}},
       {"1,1,1-100,3" + std::string(99, ',') + "4"}},
      {"a range of 101 elements is refused going down",
       {{1, 1, 101, "3", 1}, {1, 1, 1, "4", 1}},
       {"1,1,101,3", "1,1,1,4"}},
      {"a range grows downward",
       {{1, 1, 5, "a", 1}, {1, 1, 3, "b", 1}, {1, 1, 4, "c", 1}},
       {"1,1,3-5,b,c,a"}},
      {"different replications are not merged into a range",
       {{1, 1, 1, "3", 2}, {1, 1, 2, "4", 1}},
       {"R2,1,1,1,3", "1,1,2,4"}},
      {"identical ratings add their replications",
       {{1, 1, 1, "3", 2}, {1, 1, 1, "3", 1}},
       {"R3,1,1,1,3"}},
      {"a replicated range", {{1, 1, 1, "3", 2}, {1, 1, 2, "4", 2}}, {"R2,1,1,1-2,3,4"}},
      {"a filled slot starts a new line",
       {{1, 1, 1, "3", 1}, {1, 1, 2, "4", 1}, {1, 1, 3, "5", 1}, {1, 1, 2, "6", 1}},
       {"1,1,1-3,3,4,5", "1,1,2,6"}},
      {"the high end again starts a new line",
       {{1, 1, 1, "3", 1}, {1, 1, 2, "4", 1}, {1, 1, 2, "5", 1}},
       {"1,1,1-2,3,4", "1,1,2,5"}},
      {"once the range facet is chosen, only it may vary",
       {{1, 1, 1, "3", 1}, {1, 1, 2, "4", 1}, {1, 2, 2, "5", 1}},
       {"1,1,1-2,3,4", "1,2,2,5"}},
      {"element 0 is written as 0", {{0, 1, 2, "7", 1}}, {"0,1,2,7"}},
      {"a text of 200 characters still takes a rating",
       {{1, 1, 1, r99, 1}, {1, 1, 2, r100, 1}, {1, 1, 3, "z", 1}},
       {"1,1,1-3," + r99 + "," + r100 + ",z"}},
      {"a text over 200 characters takes no more",
       {{1, 1, 1, r100, 1}, {1, 1, 2, r100, 1}, {1, 1, 3, "z", 1}},
       {"1,1,1-2," + r100 + "," + r100, "1,1,3,z"}},
      {"a replication count that would pass 32 bits starts a new line",
       {{1, 1, 1, "3", std::numeric_limits<int32_t>::max()}, {1, 1, 1, "3", 1}},
       {"R2147483647,1,1,1,3", "1,1,1,3"}},
  };
  expectLines(cases);
}

// Ratings that the in-place append takes, and the ones next to them that
// it must leave to the full merge: each sequence gives the same lines with
// the append on and off. An empty value is the end call.
TEST_F(RatingWriterTest, AppendInPlaceAgreesWithTheFullMerge) {
  const std::string r100(100, 'q');
  const std::string r99(99, 'p');
  // Comma counts follow from the distance between elements: from element 2 to 100 there are 98
  // commas, from 8 to 100 there are 92. The case at 2147483647 stands at the top of the 32-bit
  // range, where no next element number exists.
  const std::vector<MergeCase> cases = {
      {"the second rating chooses the range facet, next element",
       {{1, 1, 1, "3", 1}, {1, 1, 2, "4", 1}, {1, 1, 3, "5", 1}},
       {"1,1,1-3,3,4,5"}},
      {"the second rating leaves a gap", {{1, 1, 1, "3", 1}, {1, 1, 4, "4", 1}},
       {"1,1,1-4,3,,,4"}},
      {"a gap inside a range", {{2, 1, 1, "3", 1}, {2, 1, 2, "4", 1}, {2, 1, 5, "x", 1}},
       {"2,1,1-5,3,4,,,x"}},
      {"the range facet in the middle; the facets before and after it must stay",
       {{1, 1, 1, "a", 1}, {1, 2, 1, "b", 1}, {1, 3, 1, "c", 1}, {2, 4, 1, "d", 1},
        {2, 5, 1, "e", 1}, {2, 6, 2, "f", 1}},
       {"1,1-3,1,a,b,c", "2,4-5,1,d,e", "2,6,2,f"}},
      {"the range facet first", {{1, 1, 1, "a", 1}, {2, 1, 1, "b", 1}, {3, 1, 1, "c", 1}},
       {"1-3,1,1,a,b,c"}},
      {"the second rating one below: the full merge puts it in front",
       {{1, 1, 5, "3", 1}, {1, 1, 4, "4", 1}, {1, 1, 6, "5", 1}},
       {"1,1,4-6,4,3,5"}},
      {"the second rating with two facets moved", {{1, 1, 1, "3", 1}, {1, 2, 2, "4", 1}},
       {"1,1,1,3", "1,2,2,4"}},
      {"the second rating for the same elements",
       {{1, 1, 1, "3", 1}, {1, 1, 1, "3", 1}, {1, 1, 2, "3", 1}},
       {"R2,1,1,1,3", "1,1,2,3"}},
      {"an empty slot of the range filled afterwards",
       {{1, 1, 1, "a", 1}, {1, 1, 3, "c", 1}, {1, 1, 2, "b", 1}, {1, 1, 4, "d", 1}},
       {"1,1,1-4,a,b,c,d"}},
      {"the range high end or a filled slot again",
       {{1, 1, 1, "a", 1}, {1, 1, 2, "b", 1}, {1, 1, 2, "c", 1}, {1, 1, 3, "d", 1},
        {1, 1, 2, "e", 1}},
       {"1,1,1-2,a,b", "1,1,2-3,c,d", "1,1,2,e"}},
      {"99 elements above the low end are taken, 100 are not",
       {{1, 1, 1, "a", 1}, {1, 1, 2, "b", 1}, {1, 1, 100, "c", 1}, {1, 1, 101, "d", 1}},
       {"1,1,1-100,a,b" + std::string(98, ',') + "c", "1,1,101,d"}},
      {"the second rating 100 elements above is refused",
       {{1, 1, 1, "a", 1}, {1, 1, 101, "b", 1}, {1, 1, 102, "c", 1}},
       {"1,1,1,a", "1,1,101-102,b,c"}},
      {"another replication count ends the line",
       {{1, 1, 1, "a", 2}, {1, 1, 2, "b", 2}, {1, 1, 3, "c", 1}, {1, 1, 4, "d", 1}},
       {"R2,1,1,1-2,a,b", "1,1,3-4,c,d"}},
      {"longer ratings", {{1, 1, 1, "10", 1}, {1, 1, 2, "NA", 1}, {1, 1, 3, "x", 1}},
       {"1,1,1-3,10,NA,x"}},
      {"a text of exactly 200 characters still takes one",
       {{1, 1, 1, r99, 1}, {1, 1, 2, r100, 1}, {1, 1, 3, "z", 1}, {1, 1, 4, "y", 1}},
       {"1,1,1-3," + r99 + "," + r100 + ",z", "1,1,4,y"}},
      {"after the end call the next rating starts afresh",
       {{1, 1, 1, "a", 1}, {1, 1, 2, "b", 1}, {0, 0, 0, "", 1}, {1, 1, 3, "c", 1},
        {1, 1, 4, "d", 1}},
       {"1,1,1-2,a,b", "1,1,3-4,c,d"}},
      {"element 0 in the range facet", {{1, 1, 0, "a", 1}, {1, 1, 1, "b", 1}},
       {"1,1,0-1,a,b"}},
      {"element numbers of every length of digits",
       {{9, 99, 999, "a", 1}, {9, 99, 1000, "b", 1}, {10, 100, 9999, "c", 1},
        {10, 100, 10000, "d", 1}, {0, 12345, 5, "e", 1}, {7, 1234, 98, "f", 1},
        {7, 1234, 99, "g", 1}, {7, 1234, 100, "h", 1}},
       {"9,99,999-1000,a,b", "10,100,9999-10000,c,d", "0,12345,5,e", "7,1234,98-100,f,g,h"}},
      {"one-character ratings after gaps of every size, up to the 100th element",
       {{1, 1, 1, "a", 1}, {1, 1, 2, "b", 1}, {1, 1, 4, "c", 1}, {1, 1, 8, "d", 1},
        {1, 1, 100, "e", 1}, {1, 1, 101, "f", 1}},
       {"1,1,1-100,a,b,,c,,,,d" + std::string(92, ',') + "e", "1,1,101,f"}},
      {"a one-character rating whose other facets moved, or with another count",
       {{1, 1, 1, "a", 1}, {1, 1, 2, "b", 1}, {2, 1, 3, "c", 1}, {2, 1, 4, "d", 1},
        {2, 2, 5, "e", 1}, {2, 2, 6, "f", 1}, {2, 2, 7, "g", 3}},
       {"1,1,1-2,a,b", "2,1,3-4,c,d", "2,2,5-6,e,f", "R3,2,2,7,g"}},
      {"the highest element numbers",
       {{1, 1, 2147483646, "a", 1}, {1, 1, 2147483647, "b", 1}, {1, 1, 2147483647, "c", 1}},
       {"1,1,2147483646-2147483647,a,b", "1,1,2147483647,c"}},
  };
  expectLines(cases);
}

// Long random sequences, written once with the in-place append and once
// with the full merge alone, give the same file.
TEST_F(RatingWriterTest, RandomSequencesGiveTheSameFileWithAndWithoutTheAppend) {
  // The 60-character text makes the 200-character limit come up in the sequences, and the empty
  // one puts end calls in the middle of them.
  const std::vector<std::string> values = {"1", "2", "3", "10", "NA", std::string(60, 'w'), ""};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<Rating> ratings;
    std::mt19937 random(seed);
    // Gives a number from 0 to n - 1, so n must not be 0. The fixed seeds let a failing sequence
    // be repeated.
    auto below = [&](unsigned n) { return static_cast<int32_t>(random() % n); };
    int32_t a = 1, b = 1, c = 0;
    for (int i = 0; i < 3000; ++i) {
      // Eleven of the sixteen draws reach the default, which moves the third facet up by 1 to 4,
      // mostly by 1, so that ranges grow. The others break or disturb a range.
      switch (below(16)) {
        case 0: a = below(3); break;
        case 1: b = below(4); break;
        // Jumps up to 129 can pass the limit of 100 elements in a range, in either direction.
        case 2: c = below(130); break;
        case 3: c -= below(5); break;
        case 4: b += 1; break;
        default: c += 1 + below(2) * below(4); break;
      }
      // Stepping down can pass zero, as from 2 by 4 to -2, and a negative number is not an element
      // to be rated.
      if (c < 0) c = 0;
      const int32_t replication = below(8) == 0 ? 2 : 1;
      // Eight draws fall on seven values, so 7 wraps to 0 and the first value comes up twice as
      // often as the others.
      ratings.push_back({a, b, c, values[static_cast<size_t>(below(8)) % values.size()],
                         replication});
    }
    // Indexed by the fast flag: 1 holds the result with the append, 0 the one of the full merge
    // alone.
    Lines files[2];
    int64_t counts[2];
    for (bool fast : {true, false}) {
      reset(fast);
      for (const Rating& r : ratings) rate(r);
      fmt::writeRating(*state_, "", 0);
      files[fast] = written();
      counts[fast] = state_->ratings.dataLineCount;
    }
    // Guards the comparison below, which two empty files would also pass.
    EXPECT_GT(files[1].size(), 100u);
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(counts[1], counts[0]);
  }
}

// An end call with nothing pending, whether before the first rating or right after another end
// call, adds no line and leaves the count alone.
TEST_F(RatingWriterTest, EndCallWritesOnlyAPendingLine) {
  fmt::writeRating(*state_, "", 0);
  rate({4, 5, 6, "1", 1});
  fmt::writeRating(*state_, "", 0);
  fmt::writeRating(*state_, "", 0);
  EXPECT_EQ(written(), Lines{"4,5,6,1"});
  EXPECT_EQ(state_->ratings.dataLineCount, 1);
}

// ---------------------------------------------------------------- $RATING

TEST_F(RatingWriterTest, FirstPassOnlyChecksThatEveryFacetHasAnElement) {
  state_->pass.firstPass = true;
  state_->reading.lastKeywordLine = "$RATING=NOSUCH";
  state_->pass.linesRead = 8;
  // Facets 2 and 3 both lack an element, and the report names position 3.
  setElements(1, -1, -1);
  run::FaultReport report =
      faultOf([&] { fmt::ratingHandler(*state_, ratingFields("NOSUCH", "")); });
  EXPECT_EQ(report.message, "No element defined in facet position: 3");
  EXPECT_EQ(report.text, "$RATING=NOSUCH");
  EXPECT_EQ(report.column, 0);
  EXPECT_EQ(report.lineNumber, 8);

  setElements(0, 2, 0);  // the value is not evaluated in the first pass
  fmt::ratingHandler(*state_, ratingFields("NOSUCH", ""));
  EXPECT_EQ(state_->ratings.ratingCount, 0);
  EXPECT_EQ(state_->ratings.pending.text, "");
}

// An empty replication means the field is left out. The rating count adds up replications, so one
// line R2,1,2,3,3 counts 2.
struct HandlerCase {
  const char* name;
  std::string value;
  std::string replication;
  Lines lines;
  int64_t ratingCount;
};

TEST_F(RatingWriterTest, SecondPassEvaluatesRatingAndReplication) {
  const std::vector<HandlerCase> cases = {
      {"a rating", "3", "", {"1,2,3,3"}, 1},
      {"a quoted rating is trimmed", "\" 4 \"", "", {"1,2,3,4"}, 1},
      {"replications", "3", "2", {"R2,1,2,3,3"}, 2},
      {"replication 0 drops the rating", "3", "0", {}, 0},
      {"replication rounding to 0 with a digit 0 drops it", "3", "0.2", {}, 0},
      {"a blank rating is dropped and not counted", "\"   \"", "2", {}, 0},
  };
  for (const HandlerCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    setElements(1, 2, 3);
    fmt::ratingHandler(*state_, ratingFields(c.value, c.replication));
    fmt::writeRating(*state_, "", 0);
    EXPECT_EQ(written(), c.lines);
    EXPECT_EQ(state_->ratings.ratingCount, c.ratingCount);
  }
}

TEST_F(RatingWriterTest, SecondPassDropsRatingsOfFacetsWithoutElement) {
  setElements(1, -1, 3);
  // Either value would stop the run if it were evaluated: NOSUCH with an evaluation fault, -1 as
  // an invalid replicate value. Returning normally therefore proves the early exit.
  fmt::ratingHandler(*state_, ratingFields("NOSUCH", "-1"));  // nothing is evaluated
  fmt::writeRating(*state_, "", 0);
  EXPECT_EQ(written(), Lines{});
  EXPECT_EQ(state_->ratings.ratingCount, 0);
}

TEST_F(RatingWriterTest, InvalidReplicationsStopTheRun) {
  state_->pass.linesRead = 5;
  setElements(1, 2, 3);
  // The first value is an expression of two quote characters, not an empty field, so it is passed
  // on and evaluates to an empty string.
  for (const std::string& replication : {std::string("\"\""), std::string("-1")}) {
    SCOPED_TRACE(replication);
    run::FaultReport report =
        faultOf([&] { fmt::ratingHandler(*state_, ratingFields("3", replication)); });
    EXPECT_EQ(report.message, "Invalid replicate value");
    EXPECT_EQ(report.text, replication);
    EXPECT_EQ(report.column, 0);
    EXPECT_EQ(report.lineNumber, 5);
  }
  EXPECT_EQ(state_->ratings.ratingCount, 0);
}

// A comma or a control code in a rating would shift or break the data
// line: the run stops on the $RATING line, and the pending line is kept
// back.
TEST_F(RatingWriterTest, RatingWithCommaOrControlCodeStopsTheRun) {
  const struct {
    // The first member is the quoted expression, the second the text the message must show. Blanks
    // at the ends are trimmed before the check, so " 1," is reported as "1,", but a tab is kept
    // and refused.
    const char* value;
    const char* rating;
  } cases[] = {
      {"\"0,5\"", "0,5"},         {"\" 1,\"", "1,"},
      {"\"4\n\"", "4\n"},          {"\"\t3\"", "\t3"},
      {"\"3\r\"", "3\r"},          {"\"a\x01\"", "a\x01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rating);
    reset();
    state_->pass.linesRead = 4;
    state_->reading.lastKeywordLine = "$RATING=$C(2)";
    setElements(1, 2, 3);
    // A good rating first, so that a line is pending and the count is 1 when the next rating stops
    // the run.
    fmt::ratingHandler(*state_, ratingFields("2", ""));
    setElements(1, 2, 4);
    run::FaultReport report =
        faultOf([&] { fmt::ratingHandler(*state_, ratingFields(c.value, "")); });
    EXPECT_EQ(report.message, std::string("Invalid character in rating: ") + c.rating);
    EXPECT_EQ(report.text, "$RATING=$C(2)");
    EXPECT_EQ(report.column, 0);
    EXPECT_EQ(report.lineNumber, 4);
    EXPECT_EQ(written(), Lines{});  // the pending 1,2,3,2 is not written
    EXPECT_EQ(state_->ratings.ratingCount, 1);
  }
  // Other characters pass as they are, the blanks at the ends trimmed.
  reset();
  setElements(1, 2, 3);
  fmt::ratingHandler(*state_, ratingFields("\" NA;-x \"", ""));
  fmt::writeRating(*state_, "", 0);
  EXPECT_EQ(written(), Lines{"1,2,3,NA;-x"});
}

TEST_F(RatingWriterTest, EvaluationFaultsShowTheValueWithoutTheWrapper) {
  state_->pass.linesRead = 6;
  setElements(1, 2, 3);
  std::string ignored;
  // Evaluates the wrapped form directly to learn the expected fault. It has to fail here, or the
  // message and column taken below would mean nothing.
  ASSERT_FALSE(run::evaluateInRun(*state_, "$U(NOSUCH)", ignored));
  // Copied now, because the evaluations made by the handler below use the same state.
  std::string message = state_->evaluation.faultMessage;
  // The wrapper "$U(" puts three characters before the value, so a column in the wrapped text is 3
  // higher than in the value the report shows.
  int column = state_->evaluation.faultColumn - 3;
  for (bool inReplication : {false, true}) {
    SCOPED_TRACE(inReplication ? "value 2" : "value 1");
    run::FaultReport report = faultOf([&] {
      fmt::ratingHandler(*state_, inReplication ? ratingFields("3", "NOSUCH")
                                                : ratingFields("NOSUCH", ""));
    });
    EXPECT_EQ(report.message, message);
    EXPECT_EQ(report.text, "NOSUCH");
    EXPECT_EQ(report.column, column);
    EXPECT_EQ(report.lineNumber, 6);
  }
}

TEST_F(RatingWriterTest, RatingCountGoesPast32Bits) {
  state_->ratings.ratingCount = std::numeric_limits<int32_t>::max();
  setElements(1, 1, 1);
  fmt::ratingHandler(*state_, ratingFields("3", "2"));
  // The limit is widened to 64 bits before 2 is added; in 32 bits the sum 2147483649 would
  // overflow.
  EXPECT_EQ(state_->ratings.ratingCount, int64_t{std::numeric_limits<int32_t>::max()} + 2);
}

}  // namespace
