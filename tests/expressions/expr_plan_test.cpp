// Plans give the text algorithm's value, message, column, dependsOnRecord
// and range stop for every expression, and take over the common ones.
#include "expressions/expr_eval.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <random>

#include "tests/expressions/plan_check_support.h"

namespace {

constexpr expr::EvalOutcome kOk = expr::EvalOutcome::kOk;

const std::vector<std::string> kRecords = {
    "12 3 4 5",       "-1 2 x",         "1E+07 5",       "a\"b c",          "  7  8 ",
    "\"1+2\" 3",      "3.5 .5 1.2.3",   "",              "40000 2",         "$C1 $S1W2",
    "x,\"y\",2",      "1\t2\t\"3\"",    "ABCDEFGHIJ",    "0 0 0",           "a\tb 1",
    "007 1. .",       "99999 -40000",   "(1) )",         "2*3 4",           "R R",
};

const int kSeparators[] = {' ', ',', '\t', ';'};

void expectSame(std::string_view text, const std::string& extra = "12") {
  const expr::Variables vars = plan_check::variables(extra);
  for (int separator : kSeparators) {
    const std::string difference = plan_check::compare(text, vars, kRecords, separator);
    EXPECT_EQ("", difference) << "separator " << separator;
    if (!difference.empty()) return;
  }
}

TEST(ExprPlan, TrickyExpressionsAgreeWithTheTextAlgorithm) {
  const char* const cases[] = {
      // group values with signs, exponents, blanks and quotes put back as text
      "3*(1-2)", "(1-2)*3", "(0-1)+5", "(B)*2", "2*(B)", "(H)+1", "(G)+1", "(10000000+0)*2",
      "$C(0-3)", "$C(2)+0", "($C(1))", "(A)", "(E)+1", "(E)", "1+(E)", "(V)+1", "(W)",
      "$I($C(1))", "$N($C(1))", "$I($C(2))", "$N($C(2)) + 1", "$Q($C(1))", "$U($C(1))+1",
      "$I(W)", "$N(W)", "$N(M)", "$I(M)", "$N(K)", "$N(F)", "$N(R)", "$I(Y)", "$N(O)",
      "$N(U)", "$N(Q)", "$N(J)", "$Q(J)", "(J)", "$U(J)", "(T)", "$U(T)", "$N(T)", "(L)",
      "$N(L)", "$I(L)",
      // juxtaposed groups: 2(3) is 23, A(3) names A3
      "2(3)", "A(3)", "A(A)", "(2)(3)", "(A)(I)", "A(5)", "1(2.5)", "1.5(3)", "1(N)", "(N)(N)",
      "A (3)", "(I)A", "(P)+0", "(D)", "(D)+1", "1(D)", "$C(A)(1)", "Z(1)", "$(1)", "$(S)",
      "$L(1)", "$G", "$L", "$L+$G", "$S(I)W(I)", "$S(A)E(I)", "$S1W(C)", "$S(0)W1", "$S2E1",
      "$S1W32767", "$S(I)W(0-1)", "$S(1)W($C(1))", "$S($C(1))E($C(2))", "$Se", "$S",
      "$S32767W2", "$S(30000)W(5000)", "$S(2)W(0-32768)", "$S($C(1))W($C(2))", "$S 2 W M3",
      // variables and $S set dependsOnRecord; $C, $L and $G do not
      "$C(1)", "$T(2)", "$S1W2", "$C(I)", "I+1", "$Q(I)", "\"Item \" + $Q(I)", "X <> \".\"",
      "$C(2 + I)", "$U(X)", "$I(I)", "$N(8)", "$I(1)", "$U(\"Item \" + $Q(I))",
      // comparisons and their codes
      "A<=B", "A=<B", "A < = B", "A<>=B", "A==B", "A<<B", "A>>B", "<A", "(A)>(B)",
      "$C(1) = $C(2)", "$C(1) < \"5\"", "(S) = \"Ab c\"", "(A)=5", "(I)<>(A)", "1 < (B)",
      // errors at every stage, through groups
      "(A))", "((A)", "(1+)", "(\"a\"+1)", "(1)\"x\"", "(A)\"", "$X(1)", "(NONE)", "(A B)",
      "1.2.(3)", "(1)+*2", "*(1)", "(1)/(0)", "(H)*(H)", "(0-8)^(0.5)", "$I(C)*1", "$C(C)",
      "$I(2147483648)", "$I((2147483648))", "$C(40000)", "$S(40000)W1", "$S1W(C)",
      // character fields joined and compared
      "(S)+(S)", "$Q(A)+$Q(I)", "(S)-(S)", "$A(S)", "$A((S))", "(\"a\")+(\"b\")", "((S))",
      "$Q($Q(A))", "$U($Q(A))+1", "$N($Q(A)+$Q(I))", "$I($Q(1)+$Q(2)+\".5\")",
      // blanks and TABs around groups
      " ( A ) ", "\t(A)\t+1", "( 1 ) ( 2 )", "$C( 1 )", "$I( $C(1) )", "(\"a\tb\")", "(T)+(T)",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    expectSame(text);
  }
}

TEST(ExprPlan, ValuesOfZShapeTheRebuiltText) {
  // The same plan meets values of every form in turn.
  const char* const values[] = {"12", "-12", "1E+07", "\"q\"", "\"q\"r\"", "", " 5", "5 ",
                                "1.5", "1.5.5", ".", "\"$C1\"", "abc", "\"\"", "\t", "+"};
  const char* const texts[] = {"(Z)", "(Z)+1", "2*(Z)", "$C(Z)", "$I(Z)", "$N(Z)", "A(Z)",
                               "(Z)A", "1(Z)", "(Z)(Z)", "$S(Z)W2", "$Q(Z)+\"x\"", "(Z)<(Z)"};
  for (const char* value : values) {
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(text) + " with Z = [" + value + "]");
      expectSame(text, value);
    }
  }
}

TEST(ExprPlan, GeneratedExpressionsAgreeWithTheTextAlgorithm) {
  std::mt19937 random(20240611);
  const expr::Variables vars = plan_check::variables("3");
  int checked = 0;
  for (int i = 0; i < 4000; ++i) {
    std::vector<uint8_t> bytes(64);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    plan_check::ByteSource source(bytes.data(), bytes.size());
    const std::string text = plan_check::generateExpression(source);
    const std::string difference =
        plan_check::compare(text, vars, kRecords, kSeparators[i % 4]);
    ASSERT_EQ("", difference);
    ++checked;
  }
  EXPECT_EQ(4000, checked);
}

// Every value of every golden Keyword file, as written and wrapped the way
// the keyword handlers wrap it.
TEST(ExprPlan, GoldenKeywordValuesAgreeWithTheTextAlgorithm) {
  std::string here = __FILE__;
  const std::string golden = here.substr(0, here.rfind("/expressions/")) + "/golden";
  DIR* cases = opendir(golden.c_str());
  ASSERT_NE(nullptr, cases);
  std::vector<std::string> values;
  while (dirent* entry = readdir(cases)) {
    const std::string inDir = golden + "/" + entry->d_name + "/in";
    DIR* files = opendir(inDir.c_str());
    if (files == nullptr) continue;
    while (dirent* file = readdir(files)) {
      std::ifstream in(inDir + "/" + file->d_name);
      std::string line;
      while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos || line.size() > 400) continue;
        std::string rest = line.substr(equals + 1);
        rest = rest.substr(0, rest.find(';'));
        size_t from = 0;
        for (;;) {
          const size_t comma = rest.find(',', from);
          values.push_back(rest.substr(from, comma - from));
          if (comma == std::string::npos) break;
          from = comma + 1;
        }
      }
    }
    closedir(files);
  }
  closedir(cases);
  ASSERT_GT(values.size(), 100u);
  const expr::Variables vars = plan_check::variables("2");
  for (const std::string& value : values) {
    for (const char* wrapper : {"", "$N(", "$U(", "$I("}) {
      const std::string text = *wrapper ? wrapper + value + ")" : value;
      const std::string difference = plan_check::compare(text, vars, kRecords, ' ');
      ASSERT_EQ("", difference);
    }
  }
}

// Wrapped values are remembered by where their text stands: a text that
// changes in place, or another command on the same text, must not reuse
// what was remembered.
TEST(ExprPlan, WrappedValuesAgreeWhereverTheirTextStands) {
  expr::EvalCache cache;
  const expr::Variables vars = plan_check::variables("4");
  std::string value;  // one place, many texts
  value.reserve(64);
  const char* const texts[] = {"$C(1)", "I", "(I)+1", "$C(1)", "-1", "(B)", "$C(2)", "\"x\"",
                               "I", "$S1W2", "NONE", "$C(1)"};
  for (int round = 0; round < 3; ++round) {
    for (const char* text : texts) {
      value.assign(text);
      for (char command : {'U', 'I', 'N', 'U'}) {
        SCOPED_TRACE(std::string(1, command) + " of " + value);
        const plan_check::Outcome planned =
            plan_check::evaluateWrapped(cache, command, value, vars, "7 -2 x", ' ');
        const std::string text = std::string("$") + command + "(" + value + ")";
        const plan_check::Outcome reference =
            plan_check::evaluate(cache, text, vars, "7 -2 x", ' ', false);
        EXPECT_EQ(plan_check::describe(reference), plan_check::describe(planned));
        EXPECT_TRUE(reference == planned);
      }
    }
  }
}

// The plans must actually be used: the benchmark's expressions are all
// planned, so the text algorithm is not needed for them.
TEST(ExprPlan, CommonExpressionsAreTakenFromThePlan) {
  expr::EvalCache cache;
  const expr::Variables vars = plan_check::variables("1");
  for (const char* text : {"$I($C(1))", "$U(\"Item \" + $Q(I))", "$C(2 + I)", "$N(X <> \".\")",
                           "I + 1", "$U(X)", "$I(I)", "$N(8)"}) {
    SCOPED_TRACE(text);
    expr::EvalEnv env;
    env.vars = &vars;
    env.record = "12 3 4";
    env.separatorCode = ' ';
    env.cache = &cache;
    std::string value, message;
    int column = 0;
    const int64_t before = cache.counts().answered;
    ASSERT_EQ(kOk, expr::evaluateExpression(text, env, value, message, column));
    EXPECT_EQ(before, cache.counts().answered);  // first time: registered only
    ASSERT_EQ(kOk, expr::evaluateExpression(text, env, value, message, column));
    ASSERT_EQ(kOk, expr::evaluateExpression(text, env, value, message, column));
    EXPECT_EQ(before + 2, cache.counts().answered);
  }
}

// On a long record a text is planned on first sight, so that the text
// algorithm's copies of a long field are not made; the value is the same.
TEST(ExprPlan, TextsOnALongRecordArePlannedAtOnce) {
  for (const size_t length : {size_t{20}, size_t{200000}}) {
    SCOPED_TRACE(length);
    expr::EvalCache cache;
    const expr::Variables vars = plan_check::variables("1");
    const std::string record = std::string(length, 'w') + " 3";
    expr::EvalEnv env;
    env.vars = &vars;
    env.record = record;
    env.separatorCode = ' ';
    env.cache = &cache;
    std::string message;
    int column = 0;
    std::string_view value;
    expr::EvalSite site;
    ASSERT_EQ(kOk, expr::evaluateWrappedView('U', "$C(1)", env, value, message, column, &site));
    EXPECT_EQ(value, std::string(length, 'w'));
    EXPECT_EQ(cache.counts().answered, length > 100000 ? 1 : 0);
  }
}

// The plan store has no size beyond which texts stop being planned: each
// of 2,000 distinct texts is compiled once and answered from its plan
// afterwards, as each of 200 is.
TEST(ExprPlan, ManyDistinctTextsAreAllPlanned) {
  for (int texts : {200, 2000}) {
    SCOPED_TRACE(texts);
    expr::EvalCache cache;
    expr::Variables vars;
    expr::assignVariable(vars, "I", "3");
    expr::EvalEnv env;
    env.vars = &vars;
    env.record = "12 3 4";
    env.separatorCode = ' ';
    env.cache = &cache;
    std::string value, message;
    int column = 0;
    for (int round = 0; round < 3; ++round) {
      for (int k = 0; k < texts; ++k) {
        const std::string text = "I + " + std::to_string(k);
        ASSERT_EQ(kOk, expr::evaluateExpression(text, env, value, message, column));
        EXPECT_EQ(std::to_string(3 + k), value);
      }
    }
    EXPECT_EQ(texts, cache.counts().compiled);
    EXPECT_EQ(2 * texts, cache.counts().answered);
    EXPECT_EQ(0, cache.counts().refilled);
  }
}

// Two caches share nothing: what one has planned the other plans afresh.
TEST(ExprPlan, EachCacheStartsAfresh) {
  expr::Variables vars;
  expr::assignVariable(vars, "I", "3");
  for (int run = 0; run < 2; ++run) {
    expr::EvalCache cache;
    expr::EvalEnv env;
    env.vars = &vars;
    env.cache = &cache;
    std::string value, message;
    int column = 0;
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(kOk, expr::evaluateExpression("I * 2", env, value, message, column));
    }
    EXPECT_EQ(1, cache.counts().compiled);
    EXPECT_EQ(2, cache.counts().answered);
  }
}

}  // namespace

namespace {

// The view entry gives what the copying entry gives, on success and failure.
TEST(ExprPlanView, MatchesTheCopyingEntry) {
  expr::Variables vars;
  expr::assignVariable(vars, "X", "3");
  expr::assignVariable(vars, "T", "\"ab c\"");
  const char* const texts[] = {"$C(2)",   "X+1",       "$I(X)",      "\"A\"+T",  "$S2W3",
                               "X*(1-2)", "Y+1",       "(X<3)&(X>0)", "$N(T)",   "1/0",
                               "2(3)",    "$Q(X)+T",   "",           "$U($C(3))"};
  expr::EvalCache cache;
  for (int round = 0; round < 3; ++round) {  // plans are made on a later evaluation
    for (const char* text : texts) {
      SCOPED_TRACE(text);
      expr::EvalEnv copyEnv;
      copyEnv.vars = &vars;
      copyEnv.cache = &cache;
      copyEnv.record = "12, 3,x y";
      expr::EvalEnv viewEnv = copyEnv;
      std::string value, message, viewMessage;
      int column = 0, viewColumn = 0;
      const expr::EvalOutcome outcome =
          expr::evaluateExpression(text, copyEnv, value, message, column);
      std::string_view view;
      const expr::EvalOutcome viewOutcome =
          expr::evaluateExpressionView(text, viewEnv, view, viewMessage, viewColumn);
      EXPECT_EQ(outcome, viewOutcome);
      if (outcome == expr::EvalOutcome::kOk) {
        EXPECT_EQ(value, std::string(view));
      }
      EXPECT_EQ(message, viewMessage);
      EXPECT_EQ(column, viewColumn);
      EXPECT_EQ(copyEnv.dependsOnRecord, viewEnv.dependsOnRecord);
    }
  }
}

}  // namespace
