// Splitting instruction lines into name and values, in both modes.
#include "keywords/line_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SplitCase {
  const char* line;
  const char* name;
  std::vector<std::string> values;
};

void checkSplits(const std::vector<SplitCase>& cases, bool labelFileMode) {
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.line);
    run::Fields fields;
    ASSERT_TRUE(keywords::splitLine(c.line, labelFileMode, fields));
    EXPECT_EQ(fields.name, c.name);
    EXPECT_EQ(fields.values, c.values);
  }
}

TEST(LineSplit, PlainMode) {
  checkSplits(
      {
          {"$LABEL = 1, 2, \"Smith, Anne\"", "$LABEL", {"1", "2", "\"Smith, Anne\""}},
          {"X = 1,", "X", {"1"}},
          {"12", "", {"12"}},
          {"1,2", "", {"1", "2"}},
          {"$AGAIN", "$AGAIN", {}},
          {"=", "", {}},
          {",,", "", {}},
          {"", "", {}},
          {"   ", "", {}},
          {"$rating = 3 , 2", "$rating", {"3", "2"}},
          {"$RATING = 3, 2,", "$RATING", {"3", "2"}},
          {"$LABEL = 1,,Anne", "$LABEL", {"1", "", "Anne"}},
          {"A = B = C", "A", {"B = C"}},
          {"$input = \"a,b.dat\"", "$input", {"\"a,b.dat\""}},
          {"X =", "X", {}},
          {"X = ,", "X", {}},
          // a comma before the first "=": no name, the whole line is values
          {"A, B = 1", "", {"A", "B = 1"}},
          {", X = 1", "", {"", "X = 1"}},
          // "=" inside quotes does not end the name
          {"\"a=b\" = 5", "\"a=b\"", {"5"}},
          // neither "=" nor ",": the name is the line with quoted texts masked
          {"$P \"hi, x\"", "$P \"xxxxx\"", {}},
          {"  \"open", "\"xxxx\"", {}},
          // a quote left open runs to the end of the line, commas included
          {"$P = \"open, still", "$P", {"\"open, still"}},
          {"$P = 1, \"a\" \"b, c\", d", "$P", {"1", "\"a\" \"b, c\"", "d"}},
          // tabs outside quotes are blanks; inside quotes they stay
          {"X\t=\t1\t+\t2\t", "X", {"1 + 2"}},
          {"$P = \"a\tb\"", "$P", {"\"a\tb\""}},
          {"$P = \"\ta\"\t,\tb", "$P", {"\"\ta\"", "b"}},
          {"1X = 5", "1X", {"5"}},
      },
      false);
}

TEST(LineSplit, LabelFileMode) {
  checkSplits(
      {
          {"Facets = 3", "Facets", {"3"}},
          {"  models = ?,?,R", "models", {"?", "?", "R"}},
          {"Labels =", "Labels", {}},
          {"1 = Anne", "", {"1", "Anne"}},
          {"2=Bob, x=y", "", {"2", "Bob", "x", "y"}},
          {"1,,Anne,,", "", {"1", "", "Anne"}},
          {"\"1=one\", 2", "", {"\"1=one\"", "2"}},
          {"*", "", {"*"}},
          {"\tData = ratings.txt", "Data", {"ratings.txt"}},
          {"", "", {}},
      },
      true);
}

TEST(LineSplit, RefusesMoreThan255Values) {
  std::string line = "$LABEL = 1";
  for (int i = 2; i <= 255; ++i) line += ",1";
  run::Fields fields;
  EXPECT_TRUE(keywords::splitLine(line, false, fields));
  EXPECT_EQ(fields.count(), 255);

  // trailing empty values do not count
  EXPECT_TRUE(keywords::splitLine(line + std::string(300, ','), false, fields));
  EXPECT_EQ(fields.count(), 255);

  EXPECT_FALSE(keywords::splitLine(line + ",1", false, fields));
  EXPECT_EQ(fields.count(), 256);
  EXPECT_FALSE(keywords::splitLine("Labels=" + line.substr(9) + ",1", true, fields));
}

TEST(LineSplit, ReusedFieldsKeepNothingOfTheLineBefore) {
  run::Fields fields;
  ASSERT_TRUE(keywords::splitLine("$LABEL = 1, 2, Anne, extra", false, fields));
  ASSERT_TRUE(keywords::splitLine("$AGAIN", false, fields));
  EXPECT_EQ(fields.name, "$AGAIN");
  EXPECT_EQ(fields.count(), 0);
  EXPECT_EQ(fields.value(1), "");
  ASSERT_TRUE(keywords::splitLine("7", false, fields));
  EXPECT_EQ(fields.name, "");
  EXPECT_EQ(fields.values, std::vector<std::string>{"7"});
}

}  // namespace
