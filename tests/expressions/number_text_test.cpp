// Reading numbers, writing single-precision numbers, integer conversions.
#include "expressions/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// Reading stops at the first character that cannot continue the number, so "1.2.3" gives 1.2 and
// "12A" gives 12; with no number at the start the result is 0. Blanks are skipped even between
// digits, and an E without digits after it leaves the mantissa as it is. After a bare & or &O the
// digits are octal: "&17" is 1*8+7 = 15, while "&19" ends before the 9 and gives 1.
TEST(ReadNumber, ReadsTheDescribedForms) {
  struct Case {
    const char* text;
    double expected;
  } cases[] = {
      {"12", 12},        {" 1 2 ", 12},      {"\t-3.5\r\n", -3.5}, {"+7", 7},
      {"007", 7},        {"1.", 1},          {".25", 0.25},        {"1.2.3", 1.2},
      {"12A", 12},       {"1E3", 1000},      {"1e-2", 0.01},       {"2D2", 200},
      {"1.5E+2x", 150},  {"1E", 1},          {"E5", 0},            {"", 0},
      {"\"12\"", 0},     {"abc", 0},         {"-", 0},             {"&H1F", 31},
      {"&h ff", 255},    {"&17", 15},        {"&O17", 15},         {"&19", 1},
      {"&", 0},          {"0.00000001", 1e-8}, {"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Allows a few units in the last place; exact equality is demanded only between the two
    // readings compared in the next test.
    EXPECT_DOUBLE_EQ(c.expected, expr::readNumber(c.text));
  }
}

// Plain digits take a shorter road; a leading blank sends the same digits
// along the general one, which must give the very same double.
TEST(ReadNumber, PlainDigitsReadAsTheGeneralReadingDoes) {
  const char alphabet[] = "0123456789.";
  // The fixed seed makes each run build the same texts, and unsigned overflow wraps by definition.
  uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1103515245u + 12345u;
    std::string text;
    // Lengths run from 1 to 17. The low bits of such a generator repeat with short periods, so the
    // higher ones are used.
    const size_t length = 1 + (state >> 8) % 17;
    for (size_t k = 0; k < length; ++k) {
      state = state * 1103515245u + 12345u;
      text += alphabet[(state >> 16) % 11];
    }
    SCOPED_TRACE(text);
    const double fast = expr::readNumber(text);
    const double general = expr::readNumber(" " + text);
    // 0.0 == -0.0 holds, so the sign needs a check of its own.
    ASSERT_EQ(std::signbit(general), std::signbit(fast));
    ASSERT_EQ(general, fast);
  }
  for (const char* text : {".", "0", "5.", ".5", "0.05", "007", "999999999999999", "1.2.3"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(expr::readNumber(std::string(" ") + text), expr::readNumber(text));
  }
}

TEST(SingleText, WholeNumbersBelowTenMillionAsWritten) {
  // Floats hold whole numbers of this size exactly, so the cast loses nothing. The stride steps
  // over 9999999, which is why that end is checked separately below.
  for (long i = -9999999; i <= 9999999; i += 7919) {
    SCOPED_TRACE(i);
    ASSERT_EQ(i == 0 ? "0" : std::to_string(i), expr::singleText(static_cast<float>(i)));
  }
  EXPECT_EQ("9999999", expr::singleText(9999999.0f));
  EXPECT_EQ("-9999999", expr::singleText(-9999999.0f));
  EXPECT_EQ("1E+07", expr::singleText(10000000.0f));
}

TEST(RoundHalfAway, AgreesWithRoundingHalvesAwayFromZero) {
  uint64_t state = 99;
  for (int i = 0; i < 200000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double scale = static_cast<double>(1ull << ((state >> 20) % 32));
    // The top 53 bits over 2^53 give a value in [0, 1), stretched to [-1, 1) and then by a power
    // of two up to 2^31.
    double v = (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5) * 2 * scale;
    // Floor plus 0.5 gives exact halves of both signs: -2.3 becomes -2.5, which must round to -3.
    if (i % 3 == 0) v = std::floor(v) + 0.5;  // halves
    SCOPED_TRACE(v);
    ASSERT_EQ(static_cast<int64_t>(std::round(v)), expr::roundHalfAway(v));
  }
  // 0.49999999999999994 is the largest double below 0.5; adding 0.5 and truncating would wrongly
  // give 1, because the sum itself rounds to 1.
  for (double v : {0.5, -0.5, 2.5, -2.5, -2.4, 0.49999999999999994, -0.49999999999999994,
                   2147483647.0, -2147483648.0, 32767.5, 0.0, -0.0}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(static_cast<int64_t>(std::round(v)), expr::roundHalfAway(v));
  }
}

TEST(ReadNumber, HugeExponentsSaturate) {
  // The exponent does not fit even a 64-bit integer, so it has to be capped while its digits are
  // read.
  EXPECT_TRUE(std::isinf(expr::readNumber("1E999999999999999999999")));
  EXPECT_EQ(0.0, expr::readNumber("1E-999999999999999999999"));
  EXPECT_TRUE(std::isinf(expr::toSingle(expr::readNumber("1E99"))));
  // Slightly above the largest float, yet near enough to round to it instead of becoming infinite.
  EXPECT_EQ(3.4028234663852886e38, static_cast<double>(expr::toSingle(3.4028235e38)));
}

// Below 1 the plain form holds while seven decimal places suffice: 1e-7 is written .0000001, but
// 0.01234567 needs eight and takes an exponent.
TEST(SingleText, WritesSevenSignificantDigits) {
  struct Case {
    float value;
    const char* expected;
  } cases[] = {
      {1.0f / 3.0f, ".3333333"}, {2.0f / 3.0f, ".6666667"}, {0.125f, ".125"},
      {0.1f + 0.2f, ".3"},       {0.0f, "0"},               {-0.0f, "0"},
      {-2.0f, "-2"},             {10000000.0f, "1E+07"},    {1e-8f, "1E-08"},
      {12345678.0f, "1.234568E+07"}, {1.5e-7f, "1.5E-07"}, {1e-7f, ".0000001"},
      {0.5f, ".5"},              {0.05f, ".05"},            {1000000.0f, "1000000"},
      {123.45f, "123.45"},       {-123.45f, "-123.45"},     {9999999.0f, "9999999"},
      {2.36f, "2.36"},           {1.5f, "1.5"},             {999999.9f, "999999.9"},
      {0.01234567f, "1.234567E-02"}, {3.4028235e38f, "3.402823E+38"},
      {1e-45f, "1.401298E-45"},  {2.5f, "2.5"},             {99999992.0f, "9.999999E+07"},
      // An exact eighth digit of 5 rounds up, not to even.
      {10000005.0f, "1.000001E+07"}, {10000025.0f, "1.000003E+07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.expected, expr::singleText(c.value));
  }
}

TEST(SignedText, CarriesASignPosition) {
  EXPECT_EQ(" 5", expr::signedText(5));
  EXPECT_EQ(" 0", expr::signedText(0));
  EXPECT_EQ("-5", expr::signedText(-5));
  EXPECT_EQ(" 120 ", expr::printedNumber(120));
  EXPECT_EQ("-3 ", expr::printedNumber(-3));
}

TEST(IntegerConversion, RoundsHalvesAwayFromZero) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"2.5", 3},   {"-2.5", -3},    {"-2.4", -2},   {"32767", 32767}, {"-32768", -32768},
      {"\"7\"", 0}, {"32766.6", 32767}, {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects -99, so a conversion that succeeds without storing its result is noticed.
    int n16 = -99;
    int32_t n32 = -99;
    EXPECT_TRUE(expr::tryInteger16(c.text, n16));
    EXPECT_TRUE(expr::tryInteger32(c.text, n32));
    EXPECT_EQ(c.expected, n16);
    EXPECT_EQ(c.expected, n32);
  }
  int32_t n = 0;
  EXPECT_TRUE(expr::tryInteger32("2147483647", n));
  EXPECT_EQ(2147483647, n);
  EXPECT_TRUE(expr::tryInteger32("-2147483648", n));
  // Written as a subtraction because 2147483648 does not fit an int.
  EXPECT_EQ(-2147483647 - 1, n);
  EXPECT_TRUE(expr::tryInteger32("1E5", n));
  EXPECT_EQ(100000, n);
}

// Out of range is reported, not thrown, and the result is left alone; the
// range is tested before rounding.
TEST(IntegerConversion, ReportsOutOfRangeBeforeRounding) {
  // 32767.4 would round to a value that fits, but it already exceeds 32767 and is refused; 32766.6
  // in the test above passes.
  for (const char* text : {"32767.4", "-32768.1", "1E99", "32768", "40000", "-1E10"}) {
    SCOPED_TRACE(text);
    int n = 5;
    EXPECT_FALSE(expr::tryInteger16(text, n));
    EXPECT_EQ(5, n);
  }
  for (const char* text : {"2147483647.5", "-2147483648.1", "-1E10", "1E99", "3000000000"}) {
    SCOPED_TRACE(text);
    int32_t n = 5;
    EXPECT_FALSE(expr::tryInteger32(text, n));
    EXPECT_EQ(5, n);
  }
}

TEST(PlainNumberText, DigitsWithASignAndAPointButNothingElse) {
  for (const char* plain : {"12", " 12 ", "-5", "+7", ".5", "7.", "007", "", "   ", "\t3\t", "."}) {
    EXPECT_TRUE(expr::plainNumberText(plain)) << plain;
  }
  // Stricter than readNumber, which takes a number from "1 2", "1E3" and "1.2.3" too.
  for (const char* other : {"12-3", "2019-04", "3*4", "1 2", "1E3", "A", "(4)", "1.2.3", "--5",
                            "5-", "&H1F", "1\t2"}) {
    EXPECT_FALSE(expr::plainNumberText(other)) << other;
  }
}

}  // namespace
