// Taking expressions apart: values, messages and error columns.
#include "expressions/expr_eval.h"

#include <gtest/gtest.h>

namespace {

/// An expression and either its value or its failure.
struct Case {
  // Handed to the evaluator exactly as written, so blanks and TABs count towards the columns.
  const char* text;
  const char* value;    ///< expected value; nullptr when a failure is expected
  const char* message = nullptr;  ///< expected message (whole text)
  // Column counted from 1 in the text as written. It matters for failures alone: for a value,
  // check() expects the evaluator to report 0 and does not look at this field.
  int column = 0;
};

// Gives each test a fresh set of variables and an environment reading from it. check() runs one
// case and compares all the outputs, not just the value.
class ExprSyntax : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values are stored as text, with inner quotes marking character values. Several exist for one
    // edge: A3 is what A(3) becomes once its group is resolved, E is empty and counts as 0, F and
    // G hold expression text for $N and $I, and HUGE is too large for arithmetic yet can still be
    // compared.
    const char* stored[][2] = {
        {"A", "5"},       {"B", "3"},          {"A3", "33"},       {"X", "-2.5"},
        {"W", "-2.4"},    {"F", "\"1+2\""},    {"G", "\"1+\""},    {"L", "\"A \""},
        {"M", "\"A\""},   {"N", "\"a\""},      {"E", ""},          {"BIG", "1E30"},
        {"HUGE", "1E99"}, {"NEG", "-1"},       {"LONG", "3000000000"}, {"M3", "-3"}, {"MIN", "-32768"},
    };
    for (const auto& entry : stored) expr::assignVariable(vars_, entry[0], entry[1]);
    env_.vars = &vars_;
    // Five characters, so a $S range that goes past column 5 has to be filled with blanks.
    env_.record = "ABCDE";
    env_.linesRead = 12;
    // Above the 32-bit range, so $G has to carry the count in a wider type.
    env_.groupsRead = 4000000000LL;
  }

  void check(const Case& c) {
    SCOPED_TRACE(std::string("expression: ") + c.text);
    // The outputs start out dirty so that an evaluator leaving one of them unset fails the
    // comparison instead of passing by luck.
    std::string value = "junk", message = "junk";
    int column = -7;
    const expr::EvalOutcome outcome =
        expr::evaluateExpression(c.text, env_, value, message, column);
    if (c.value != nullptr) {
      EXPECT_EQ(expr::EvalOutcome::kOk, outcome) << message;
      EXPECT_EQ(c.value, value);
      EXPECT_EQ("", message);
      EXPECT_EQ(0, column);
    } else {
      // On failure the value is printed but not compared; message, column and the record flag are
      // what is fixed.
      EXPECT_EQ(expr::EvalOutcome::kFailed, outcome) << value;
      EXPECT_EQ(c.message, message);
      EXPECT_EQ(c.column, column);
      // A failed expression must not be marked as depending on the record, even if it read
      // variables before failing.
      EXPECT_EQ(0, env_.dependsOnRecord);
    }
  }

  expr::Variables vars_;
  expr::EvalEnv env_;
};

// There is no precedence at all, comparisons and logic included: 1+2*3 is (1+2)*3 = 9, and A>1&B<2
// is ((A>1)&B)<2, so 1&3 gives 1 and 1<2 gives 1. A resolved group is put back as text, which is
// why 2(3) reads as 23. A lone number keeps its spelling (007), while arithmetic rewrites it
// (007+0 is 7).
TEST_F(ExprSyntax, OperatorsGroupFromTheLeft) {
  const Case cases[] = {
      {"1+2*3", "9"},         {"8/2/2", "2"},          {"2^3^2", "64"},
      {"-5", "-5"},           {"+5", "5"},             {"- 5", "-5"},
      {"(1-2)*3", "-3"},      {"7-7", "0"},            {"5-7", "-2"},
      {"3&0", "0"},           {"0-1&2", "1"},          {"0|0", "0"},
      {"2|0", "1"},           {"A>1&B<2", "1"},        {"(A>1)&(B<2)", "0"},
      {"1 \t+\t A", "6"},     {"", "0"},               {" \t ", "0"},
      {"()", "0"},            {"(())", "0"},           {"((1)+(2))", "3"},
      {"2(3)", "23"},         {"A(3)", "33"},          {"007", "007"},
      {"007+0", "7"},         {"007=7", "1"},          {"1.", "1."},
      {".5+0", ".5"},         {"1/3", ".3333333"},     {"2/3", ".6666667"},
      {"1/8", ".125"},        {"0.1+0.2", ".3"},       {"10000000+0", "1E+07"},
      {"0.00000001+0", "1E-08"}, {"12345678+0", "1.234568E+07"}, {"2^0.5", "1.414214"},
      {"(0-8)^(1/3)*0", nullptr, "Invalid power: -8^.3333333", 6},
      {"(0-2)^3", "-8"},      {"E+1", "1"},            {"X*2", "-5"},
  };
  for (const Case& c : cases) check(c);
}

// The two characters of an operator may come in either order and with blanks between them. A
// repeated character is reported at its first occurrence: in A<=<B that is column 2, not 4.
// Character values compare without regard to outer blanks, but case counts. An operand's column is
// the one right after the operator, blank or not, so 1 < = M reports 6 although M stands at 7.
TEST_F(ExprSyntax, Comparisons) {
  const Case cases[] = {
      {"A<=5", "1"},           {"A=<5", "1"},           {"A < = 5", "1"},
      {"A>=6", "0"},           {"A=>5", "1"},           {"A<>5", "0"},
      {"A><4", "1"},           {"A<>=B", "1"},          {"A=5", "1"},
      {"A<5", "0"},            {"A>4.9", "1"},          {"\"A \"=\"A\"", "1"},
      {"\" A\"=M", "1"},       {"N=M", "0"},            {"\"AB\">M", "1"},
      {"\"\"<M", "1"},         {"L=M", "1"},            {"HUGE>1", "1"},
      {"A==B", nullptr, "Duplicate ==: A==B", 2},
      {"A<<B", nullptr, "Duplicate <<: A<<B", 2},
      {"A>>B", nullptr, "Duplicate >>: A>>B", 2},
      {"A<=<B", nullptr, "Duplicate <<: A<=<B", 2},
      {"A< = =B", nullptr, "Duplicate ==: A< = =B", 4},
      {"<5", nullptr, "Invalid leading operator: <5", 1},
      {"  = 5", nullptr, "Invalid leading operator:   = 5", 3},
      {"< =5", nullptr, "Invalid leading operator: < =5", 1},
      {"M<1", nullptr, "Unmatched character field: M<1", 1},
      {"1<M", nullptr, "Unmatched character field: 1<M", 3},
      {"1 < = M", nullptr, "Unmatched character field: 1 < = M", 6},
  };
  for (const Case& c : cases) check(c);
}

// Operators and parentheses inside quotes are plain text. Character values can be joined with + or
// compared, but - and & are refused at the operator's column. When a number meets a character
// value, the column is that of the character operand: 1 for "a"+1 and 3 for 1+"a".
TEST_F(ExprSyntax, Literals) {
  const Case cases[] = {
      {"\"a b\"", "\"a b\""},
      {"  \"x\"  ", "\"x\""},
      {"\"a\tb\"", "\"a\tb\""},
      {"\t\"x\"", "\"x\""},
      {"\"A \"+\"B\"", "\"A B\""},
      {"\"+\"+\"(\"", "\"+(\""},
      {"\"\"+\"\"", "\"\""},
      {"$Q\"a\"", "\"a\""},
      {"\"a\" \"b\"", nullptr, "Operator expected: \"a\" \"b\"", 4},
      {"x\"a\"", nullptr, "Operator expected: x\"a\"", 2},
      {"\"a\"x", nullptr, "Operator expected: \"a\"x", 4},
      {"\"a\"\"", nullptr, "Unmatched quote: \"a\"\"", 4},
      {"1+\"a", nullptr, "Unmatched quote: 1+\"a", 3},
      {"\"a\"+1", nullptr, "Unmatched character field: \"a\"+1", 1},
      {"1+\"a\"", nullptr, "Unmatched character field: 1+\"a\"", 3},
      {"\"a\"-\"b\"", nullptr, "Invalid character field operator: \"a\"-\"b\"", 4},
      {"\"a\"&M", nullptr, "Invalid character field operator: \"a\"&M", 4},
      {"*\"a\"", nullptr, "Unmatched character field: *\"a\"", 2},
  };
  for (const Case& c : cases) check(c);
}

// A group's value replaces it in the text, and columns inside that value are lined up with the
// group's end. In (10000000+0)*2 the group ends at column 12 and becomes 1E+07, so its E, four
// from the end with the last character at 12, is reported at 9. Likewise 3*(1-2) becomes 3*-1,
// whose last operator is the minus, leaving 3* on the left.
TEST_F(ExprSyntax, GroupsAndTheirColumns) {
  const Case cases[] = {
      // The rebuilt text fails; the column goes back to the text as written.
      {"(A))", nullptr, "Unmatched ): 5)", 4},
      {"3*(1-2)", nullptr, "Invalid trailing operator: 3*", 2},
      {"$C(1)+Z", nullptr, "Unknown variable name: Z", 7},
      {"Z+(1)", nullptr, "Unknown variable name: Z", 1},
      {"1+(Z)", nullptr, "Unknown variable name: Z", 4},
      {"(10000000+0)+(Z)", nullptr, "Unknown variable name: Z", 15},
      {"((A)", nullptr, "Unmatched (: (A", 2},
      {"(1", nullptr, "Unmatched (: (1", 1},
      {")1(", nullptr, "Unmatched ): )1(", 1},
      {"1+)", nullptr, "Unmatched ): 1+)", 3},
      {" ( 1", nullptr, "Unmatched (:  ( 1", 2},
      {"(10000000+0)", "1E+07"},
      // The value 1E+07 is read again with its "+" as an operator.
      {"(10000000+0)*2", nullptr, "Non-numeric in numeric field: 1E", 9},
  };
  for (const Case& c : cases) check(c);
}

// The split is at the last operator and the right operand is evaluated first, so P+Q complains
// about Q. Overflow is reported at the operator, even when an operand is already too large, as in
// HUGE+0; HUGE&1 works because it needs no arithmetic on the value.
TEST_F(ExprSyntax, OperatorAndElementFailures) {
  const Case cases[] = {
      {"*5", nullptr, "Invalid leading operator: *5", 1},
      {" /5", nullptr, "Invalid leading operator:  /5", 2},
      {"3*-1", nullptr, "Invalid trailing operator: 3*", 2},
      {"X>-1", nullptr, "Invalid trailing operator: X>", 2},
      {"1+", nullptr, "Invalid trailing operator: 1+", 2},
      {"1.2.3", nullptr, "Multiple decimal points: 1.2.3", 2},
      {"1.2.A", nullptr, "Multiple decimal points: 1.2.A", 2},
      {"12A", nullptr, "Non-numeric in numeric field: 12A", 3},
      {"1 2", nullptr, "Non-numeric in numeric field: 1 2", 2},
      {"$S-1W2", nullptr, "Non-numeric in numeric field: 1W2", 5},
      {"Z", nullptr, "Unknown variable name: Z", 1},
      {"P+Q", nullptr, "Unknown variable name: Q", 3},
      {"my var", nullptr, "Unknown variable name: my var", 1},
      {"a", "5"},
      {"1/0", nullptr, "Division by zero: 1/0", 2},
      {"0/0", nullptr, "Division by zero: 0/0", 2},
      {"BIG*BIG", nullptr, "Numeric overflow: BIG*BIG", 4},
      {"HUGE+0", nullptr, "Numeric overflow: HUGE+0", 5},
      {"HUGE-HUGE", nullptr, "Numeric overflow: HUGE-HUGE", 5},
      {"HUGE*0", nullptr, "Numeric overflow: HUGE*0", 5},
      {"HUGE&1", "1"},
      {"2^200", nullptr, "Numeric overflow: 2^200", 2},
      {"0^NEG", nullptr, "Numeric overflow: 0^NEG", 2},
      {"(0-8)^0.5", nullptr, "Invalid power: -8^0.5", 6},
      {"NEG^0.5", nullptr, "Invalid power: NEG^0.5", 4},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(ExprSyntax, Commands) {
  const Case cases[] = {
      {"$L", "12"},
      {"$g", "4000000000"},
      {"$L5", nullptr, "Unexpected characters after $L: $L5", 3},
      {"$g ()", nullptr, "Unexpected characters after $g: $g 0", 3},
      {"$Z", nullptr, "Unknown $ expression-command, must be one of $A,$C,$G,$I,$L,$N,$Q,$S,$T,$U: $Z", 2},
      {" $", nullptr, "Unknown $ expression-command, must be one of $A,$C,$G,$I,$L,$N,$Q,$S,$T,$U:  $", 3},
      {"$Q", "\"0\""},
      {"$Q(A)", "\"5\""},
      {"$q M", "\"A\""},
      {"$A(\"ab\")", "\"AB\""},
      {"$A N", "\"A\""},
      {"$U(\"12\")+1", "13"},
      {"$U A", "5"},
      {"$U(\"\")", ""},
      {"$N(\"\")", "0"},
      {"$N(007)", "007"},
      {"$N F", "3"},
      {"$I W", "-2"},
      {"$I X", "-3"},
      {"$I(\"1+2\")", "3"},
      {"$i(2.5)", "3"},
      {"$N G", nullptr, "Invalid trailing operator: 1+", 3},
      {"$N(G)", nullptr, "Invalid trailing operator: 1+", 2},
      {"1+$N G", nullptr, "Invalid trailing operator: 1+", 5},
      {"$S1", nullptr, "Missing Width or End: $S1", 1},
      {"$S1E2W3", nullptr, "Both Width and End: $S1E2W3", 6},
      {"$S1W2E3", nullptr, "Both Width and End: $S1W2E3", 6},
      {"$S0W2", nullptr, "Start position 0 less than 1: $S0W2", 3},
      {"$S(0-3)W2", nullptr, "Non-numeric in numeric field: 3W2", 8},
      {"$SM3W2", nullptr, "Start position-3 less than 1: $SM3W2", 3},
      {"$S3E2", nullptr, "End position 2 less than Start position 3: $S3E2", 4},
      {"$S3W0", nullptr, "End position 2 less than Start position 3: $S3W0", 4},
      {"$S\"E\"W2", nullptr, "Start position 0 less than 1: $S\"E\"W2", 3},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(ExprSyntax, DeepNestingFailsInOrder) {
  std::string commands;
  // One command short of the limit, because the value they are applied to takes a level of its
  // own.
  for (int i = 0; i < expr::kMaxNestingDepth - 1; ++i) commands += "$Q";
  // The temporary string behind c_str() lives until check() returns; a Case kept longer would
  // point at freed memory.
  check({(commands + "1").c_str(), "\"1\""});
  check({(commands + "$Q1").c_str(), nullptr, "Expression too deeply nested: 1",
         2 * expr::kMaxNestingDepth + 1});

  std::string open(expr::kMaxNestingDepth - 1, '('), close(expr::kMaxNestingDepth - 1, ')');
  check({(open + "7" + close).c_str(), "7"});
  // Each group is resolved by a rebuilt text, one level each; the column
  // inside the last value is moved to the end of each group around it.
  check({("(" + open + "7" + close + ")").c_str(), nullptr, "Expression too deeply nested: 7",
         2 * expr::kMaxNestingDepth});

  // 50,000 operators: the left operands go too deep long before the end;
  // the right operand of the deepest split is the first step too deep.
  std::string sum = "1";
  for (int i = 0; i < 50000; ++i) sum += "+1";
  // Each split takes the last term off, so after kMaxNestingDepth - 1 splits this many terms
  // remain. Term n stands at column 2n - 1, since every term but the first follows a one-character
  // operator, which gives the expected column below.
  const int termsAtLimit = 50001 - (expr::kMaxNestingDepth - 1);
  check({sum.c_str(), nullptr, "Expression too deeply nested: 1", 2 * termsAtLimit - 1});
  // 1001 terms need 1001 levels, so lowering kMaxNestingDepth below that breaks this check.
  std::string shortSum = "1";
  for (int i = 0; i < 1000; ++i) shortSum += "+1";
  check({shortSum.c_str(), "1001"});
}

// The flag is -1 when the result depends on the record and 0 otherwise. Reading a variable sets it
// and so does $S, but $C does not, and any failure leaves 0.
TEST_F(ExprSyntax, DependsOnRecordFollowsVariablesAndColumns) {
  struct Flag {
    const char* text;
    int expected;
  } flags[] = {
      {"A+1", -1}, {"$C(2)", 0}, {"$S1W2", -1}, {"1+1", 0},    {"$L", 0},
      {"Z", 0},    {"$S0W2", 0}, {"$T(1)", 0},  {"$Q(A)", -1}, {"$S1", 0},
  };
  for (const Flag& f : flags) {
    SCOPED_TRACE(f.text);
    std::string value, message;
    int column;
    // Neither possible answer, so an evaluation that fails to write the flag shows up.
    env_.dependsOnRecord = 5;
    expr::evaluateExpression(f.text, env_, value, message, column);
    EXPECT_EQ(f.expected, env_.dependsOnRecord);
  }
}

/// The stop of an evaluation as "message | text | column | line", with what
/// the evaluation hands back beside it; "no stop" and the value otherwise.
/// Without a cache the evaluation stops the same way but cannot say why.
std::string stopOf(expr::EvalEnv& env, std::string_view text) {
  std::string value = "junk", message = "junk";
  int column = -7;
  // Runs before a cache is attached, to compare its outcome with the run that has one.
  const expr::EvalOutcome cacheless = expr::evaluateExpression(text, env, value, message, column);
  expr::EvalCache cache;  // where the stop is told
  env.cache = &cache;
  env.dependsOnRecord = 5;
  const expr::EvalOutcome outcome = expr::evaluateExpression(text, env, value, message, column);
  // The cache is local to this function, so the pointer must be cleared before returning or env
  // would keep a dangling one.
  env.cache = nullptr;
  EXPECT_EQ(cacheless, outcome);
  // Value and message can be joined because one of them is empty, depending on whether the
  // evaluation succeeded or failed.
  if (outcome != expr::EvalOutcome::kStopped) return "no stop: " + value + message;
  EXPECT_EQ("", value);
  EXPECT_EQ("", message);
  EXPECT_EQ(0, column);
  EXPECT_EQ(0, env.dependsOnRecord);
  const expr::EvalStop& s = cache.stop;
  return s.message + " | " + s.text + " | " + std::to_string(s.column) + " | " +
         std::to_string(s.lineNumber);
}

TEST_F(ExprSyntax, IntegerOutOfRangeStops) {
  const char* const k16 = "Integer not between 32767 and -32768 | ";
  // The range is tested before rounding: 32767.4 would round to 32767, yet it stops, and the stop
  // quotes the unrounded value.
  EXPECT_EQ(k16 + std::string("32767.4 | 0 | 0"), stopOf(env_, "$C(32767.4)"));
  EXPECT_EQ(k16 + std::string("40000 | 0 | 0"), stopOf(env_, "$T(40000)"));
  EXPECT_EQ(k16 + std::string("40000 | 0 | 0"), stopOf(env_, "$S(40000)W1"));
  EXPECT_EQ(k16 + std::string("3000000000 | 0 | 0"), stopOf(env_, "$S 1 E LONG"));
  EXPECT_EQ("Integer not between 2147483647 and -2147483648 | 3000000000 | 0 | 0",
            stopOf(env_, "$I LONG"));
  // A stop inside an operand or a group ends the whole evaluation, even where
  // a failure would have come later.
  EXPECT_EQ(k16 + std::string("40000 | 0 | 0"), stopOf(env_, "1/0 + ($C(40000) * 2)"));
  EXPECT_EQ("no stop: Division by zero: 1/0", stopOf(env_, "$I(1/0)"));
}

// The end column start + width - 1 is no converted value: past 32767 it
// names columns beyond the record, which are blanks; below the start it is
// the end failure, with the end as computed.
TEST_F(ExprSyntax, EndColumnFromAWidthHasNoRange) {
  // The expected text also selects the check: empty means compare the size, a leading quote means
  // a value, and anything else is a failure message. For 30000 and 5000 the end is 34999, and for
  // 2 and MIN it is 2 - 32768 - 1 = -32767.
  const struct {
    const char* text;
    const char* value;  // or the failure's message
  } cases[] = {
      {"$S32767W2", "\"\""},
      {"$S(30000)W(5000)", "\"\""},
      {"$S(5)W(32767)", ""},  // columns 5 to 32771: E and 32766 blanks, checked by size
      {"$S MIN W MIN", "Start position-32768 less than 1: $S MIN W MIN"},
      {"$S 2 W MIN", "End position-32767 less than Start position 2: $S 2 W MIN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string value, message;
    int column = 0;
    expr::evaluateExpression(c.text, env_, value, message, column);
    if (std::string(c.value).empty()) {
      EXPECT_EQ("", message);
      // 32767 columns plus the two quotes around them.
      EXPECT_EQ(32767u + 2, value.size());
      EXPECT_EQ("\"E ", value.substr(0, 3));
    } else if (c.value[0] == '"') {
      EXPECT_EQ("", message);
      EXPECT_EQ(c.value, value);
    } else {
      EXPECT_EQ(c.value, message);
    }
  }
}

// Beyond the levels the caller's stack holds, the evaluation runs again on
// a helper thread; a stop met there comes back as a stop.
TEST_F(ExprSyntax, StopFromADeepEvaluation) {
  const std::string open(400, '('), close(400, ')');
  EXPECT_EQ("Integer not between 32767 and -32768 | 40000 | 0 | 0",
            stopOf(env_, open + "$C(40000)" + close));
  EXPECT_EQ("Integer not between 32767 and -32768 | 40000 | 0 | 0",
            stopOf(env_, open + "$S(40000)W1" + close));
  EXPECT_EQ("Integer not between 2147483647 and -2147483648 | 3000000000 | 0 | 0",
            stopOf(env_, open + "$I(LONG)" + close));
}

}  // namespace
