// The text helpers: trimming blanks, ASCII capitals, the quote mask, JSON strings.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the text helpers against results written out by hand. The three trimming functions must
// agree on the same inputs, where only the space counts as a blank and a tab stops the trimming.
// The quote mask is run under both rules for a quote left open.
TEST(Text, TrimsBlanksOnly) {
  struct Case {
    const char* text;
    const char* trimmed;
  } cases[] = {
      {"", ""},           {"   ", ""},          {" a ", "a"},
      {"a b", "a b"},     {"  a  b  ", "a  b"}, {"\ta\t", "\ta\t"},
      {" \t ", "\t"},     {"x", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(platform::trimBlanks(c.text), c.trimmed);
    EXPECT_EQ(platform::trimmed(c.text), c.trimmed);
    std::string inPlace = c.text;
    platform::trimBlanksInPlace(inPlace);
    EXPECT_EQ(inPlace, c.trimmed);
  }
}

TEST(Text, CapitalsOfAsciiLettersOnly) {
  // The backquote and the brace are the ASCII neighbours of a and z, so they catch a range that is
  // off by one; bytes above 127 must stay as they are.
  std::string text = "azAZ09$_{}`@\xe4\xc4";
  platform::toUpperAscii(text);
  EXPECT_EQ(text, "AZAZ09$_{}`@\xe4\xc4");
}

TEST(Text, QuoteMask) {
  struct Case {
    const char* text;
    const char* protectsNothing;  // an open quote protects nothing
    const char* runsToEnd;        // an open quote masks to the end and is closed
    bool leftOpen;
  } cases[] = {
      {"", "", "", false},
      {"a=1,b", "a=1,b", "a=1,b", false},
      {"x = \"a,b\", 2", "x = \"xxx\", 2", "x = \"xxx\", 2", false},
      {"\"\";\"", "\"\";\"", "\"\";\"\"", true},
      {"\"a\"b\"c;d", "\"x\"b\"c;d", "\"x\"b\"xxx\"", true},
      {"a\"b;c", "a\"b;c", "a\"xxx\"", true},
      {"\"a\"\"b\"", "\"x\"\"x\"", "\"x\"\"x\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from the opposite of the expected value shows that quoteMask sets the flag in both
    // cases.
    bool open = !c.leftOpen;
    EXPECT_EQ(platform::quoteMask(c.text, platform::OpenQuote::kProtectsNothing, &open),
              c.protectsNothing);
    EXPECT_EQ(open, c.leftOpen);
    EXPECT_EQ(platform::quoteMask(c.text, platform::OpenQuote::kRunsToEnd), c.runsToEnd);
  }
}

TEST(Text, WholeNumbersOfEnvironmentValues) {
  struct Case {
    const char* text;
    int64_t most;
    int64_t value;  // 0: refused
  } cases[] = {
      {"5", 1000, 5},
      {"00000000005", 1000000000, 5},  // more than 10 characters, leading zeros
      {"0000000000000000000000001024", 1024, 1024},
      {"1000000000", 1000000000, 1000000000},
      {"01000000000", 1000000000, 1000000000},
      {"1000000001", 1000000000, 0},
      {"99999999999999999999999", 1000000000, 0},  // far past the range, no overflow
      {"1025", 1024, 0},
      {"0", 1024, 0},
      {"0000", 1024, 0},
      {"", 1024, 0},
      {"+5", 1024, 0},
      {"-5", 1024, 0},
      {" 5", 1024, 0},
      {"5 ", 1024, 0},
      {"1e3", 1024, 0},
      {"32k", 1000000000, 0},
      {"5.0", 1024, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int64_t value = -7;
    EXPECT_EQ(platform::readWholeNumber(c.text, c.most, value), c.value != 0);
    EXPECT_EQ(value, c.value != 0 ? c.value : -7);  // left alone when refused
  }
}

// With a least value of 0 (a count), 0 is a number too, leading zeros and
// all; below the least value is refused as above the most.
TEST(Text, WholeNumbersFromALeastValue) {
  int64_t value = -7;
  EXPECT_TRUE(platform::readWholeNumber("0", 0, 10, value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(platform::readWholeNumber("000", 0, 10, value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(platform::readWholeNumber("010", 0, 10, value));
  EXPECT_EQ(value, 10);
  value = -7;
  EXPECT_FALSE(platform::readWholeNumber("11", 0, 10, value));
  EXPECT_FALSE(platform::readWholeNumber("4", 5, 10, value));
  EXPECT_EQ(value, -7);
}

// Every JSON file the program writes takes its texts through one escape,
// so a label or a rating from the data can never break the file: control
// codes and bytes from 127 on become \u00XX.
TEST(Text, JsonStrings) {
  struct Case {
    std::string text;
    const char* json;
  } cases[] = {
      {"", "\"\""},
      {"Lee K.", "\"Lee K.\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\r\n\t", "\"\\u000d\\u000a\\u0009\""},
      {std::string("x\0y", 3), "\"x\\u0000y\""},
      {"\x7f\xe4\xff", "\"\\u007f\\u00e4\\u00ff\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(platform::jsonString(c.text), c.json);
  }
}

}  // namespace
