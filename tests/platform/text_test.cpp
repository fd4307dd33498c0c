// The text helpers: trimming blanks, ASCII capitals, the quote mask.
#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

}  // namespace
