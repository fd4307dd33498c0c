// What operators and record commands compute: fields, columns, concatenation.
#include "expressions/expr_eval.h"

#include <gtest/gtest.h>

#include "expressions/expr_results.h"

namespace {

// Folds the outcome into one string so that a table can expect a value, a failure or a stop alike.
// A value comes back with its own quotes, so the field A is expected as "A" with the quotes in the
// string; a failure carries its message after "failed: ".
std::string evaluate(std::string_view text, std::string_view record, int separator) {
  expr::Variables vars;
  expr::EvalEnv env;
  env.vars = &vars;
  env.record = record;
  env.separatorCode = separator;
  std::string value, message;
  int column;
  switch (expr::evaluateExpression(text, env, value, message, column)) {
    case expr::EvalOutcome::kOk:
      return value;
    case expr::EvalOutcome::kFailed:
      return "failed: " + message;
    case expr::EvalOutcome::kStopped:
      break;
  }
  return "stopped";
}

// An empty field between two commas counts, so C is field 4, and a field past the end is empty,
// not an error. Number 0 and a text argument both give field 1, and 1.6 gives field 2.
TEST(RecordFields, CommaSeparator) {
  const char* record = "A, B,,C";
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {"$C(1)", "\"A\""}, {"$C(2)", "\"B\""}, {"$C(3)", "\"\""},  {"$C(4)", "\"C\""},
      {"$C(5)", "\"\""},  {"$C(0)", "\"A\""}, {"$C(\"x\")", "\"A\""},
      // A negative group value is rebuilt into $C-3, split at its "-".
      {"$C(0-3)", "failed: Unmatched character field: $C-3"},
      {"$c 2", "\"B\""},  {"$C(1.6)", "\"B\""}, {"$C(32767)", "\"\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, evaluate(c.text, record, ','));
  }
}

// A leading run of blanks counts as one separator, so field 1 is empty and A is field 2.
TEST(RecordFields, BlankSeparatorFoldsRuns) {
  EXPECT_EQ("\"\"", evaluate("$C(1)", "  A   B", ' '));
  EXPECT_EQ("\"A\"", evaluate("$C(2)", "  A   B", ' '));
  EXPECT_EQ("\"B\"", evaluate("$C(3)", "  A   B", ' '));
  EXPECT_EQ("\"\"", evaluate("$C(2)", "A ", ' '));
  EXPECT_EQ("\"\"", evaluate("$C(1)", "", ' '));
  // Only the blank separator folds.
  EXPECT_EQ("\"\"", evaluate("$C(2)", "A;;B", ';'));
}

// $T splits at TABs even though the separator passed is a comma. Blanks around b are trimmed, but
// a TAB inside a comma-separated field stays.
TEST(RecordFields, TabSeparatorNeverFoldsNorTrimsTabs) {
  const char* record = "a\t b \t\tc";
  EXPECT_EQ("\"a\"", evaluate("$T(1)", record, ','));
  EXPECT_EQ("\"b\"", evaluate("$T(2)", record, ','));
  EXPECT_EQ("\"\"", evaluate("$T(3)", record, ','));
  EXPECT_EQ("\"c\"", evaluate("$T(4)", record, ','));
  EXPECT_EQ("\"\tb\"", evaluate("$C(2)", "a,\tb ,c", ','));
  EXPECT_EQ("\"b\"", evaluate("$C(2)", "a\tb", '\t'));
}

// The values are as if the record were lengthened by as many blanks as the width. $S7E8 has width
// 2, so ABCDE then ends at column 7 and one blank is left; $S8E9 finds none.
TEST(RecordColumns, PadsWithBlanks) {
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {"$S3W2", "\"CD\""},   {"$S5W3", "\"E  \""}, {"$S6E7", "\"  \""},  {"$S7E8", "\" \""},
      {"$S8E9", "\"\""},     {"$s3e4", "\"CD\""},  {"$S(1+1)W(2)", "\"BC\""},
      {"$S1E1", "\"A\""},    {"$S32767W1", "\"\""}, {"$S 2 W 1", "\"B\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, evaluate(c.text, "ABCDE", ','));
  }
  // 32767 columns plus the two quotes.
  EXPECT_EQ(32769u, evaluate("$S1W32767", "ABCDE", ',').size());
  // Column 4 is the plus sign; quotes elsewhere in the record do not matter.
  EXPECT_EQ("\"+\"", evaluate("$S4W1", "\"A\"+\"B\"", ','));
}

TEST(RecordColumns, ValuesWithQuotesStopTheRun) {
  // No value can hold a quote of the record: it would be taken apart
  // again as part of the expression.
  EXPECT_EQ("stopped", evaluate("$S1W7", "\"A\"+\"B\"", ','));
  EXPECT_EQ("stopped", evaluate("$Q($C(1))", "a\"b", ','));
  EXPECT_EQ("stopped", evaluate("$C(1)", "a\"b", ','));
  EXPECT_EQ("stopped", evaluate("($C(1))", "a\"b", ','));
}

// The second call reuses the filled string, so the result must replace what it held.
TEST(Concatenation, DropsTheInnerQuotes) {
  std::string out;
  expr::concatenation("\"A \"", "\"B\"", out);
  EXPECT_EQ("\"A B\"", out);
  expr::concatenation("\"", "\"", out);
  EXPECT_EQ("", out);
}

// The codes add up from 1 for less, 2 for greater and 4 for equal: 5 is less or equal, 3 is
// unequal.
TEST(Comparison, CodesGiveTheRelations) {
  const struct {
    int code;
    bool less, equal, greater;
  } codes[] = {
      {1, true, false, false}, {2, false, false, true}, {3, true, false, true},
      {4, false, true, false}, {5, true, true, false},  {6, false, true, true},
      {7, true, true, true},
  };
  for (const auto& c : codes) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.less, expr::comparisonResult(c.code, "1", "2"));
    // Unquoted operands compare as numbers, since 2 and 2.0 differ as text.
    EXPECT_EQ(c.equal, expr::comparisonResult(c.code, "2", "2.0"));
    EXPECT_EQ(c.greater, expr::comparisonResult(c.code, "3", "2"));
    EXPECT_EQ(c.less, expr::comparisonResult(c.code, "\"A\"", "\"AB\""));
    // Byte 0xE9 is 233 and must rank above z, 122; compared as signed char it would be negative.
    EXPECT_EQ(c.greater, expr::comparisonResult(c.code, "\"\xe9\"", "\"z\""));  // by code
  }
}

}  // namespace

namespace {

// Small whole numbers take a shorter road through + - and *; a leading
// blank sends the same operands along the single-precision one, which must
// give the same text.
TEST(Arithmetic, SmallWholeNumbersAsInSinglePrecision) {
  uint32_t state = 2024;
  auto next = [&state](uint32_t below) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are dropped before the
    // remainder is taken.
    return (state >> 8) % below;
  };
  // Mixed sizes matter: products of two seven-digit numbers exceed the 24 bits that single
  // precision holds exactly, so rounding is compared too.
  const uint32_t scales[] = {10, 1000, 10000, 10000000};
  for (int i = 0; i < 100000; ++i) {
    std::string left = std::to_string(next(scales[next(4)]));
    std::string right = std::to_string(next(scales[next(4)]));
    // Leading zeros change the text but not the number.
    if (next(8) == 0) left = "00" + left;
    for (char op : {'+', '-', '*'}) {
      std::string fast, general;
      ASSERT_EQ(expr::ArithmeticOutcome::kValue, expr::arithmeticResult(op, left, right, fast));
      ASSERT_EQ(expr::ArithmeticOutcome::kValue,
                expr::arithmeticResult(op, " " + left, right, general));
      ASSERT_EQ(general, fast) << left << op << right;
    }
  }
}

}  // namespace
