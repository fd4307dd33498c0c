// Typed expressions run their common shapes without the walk, read numbers
// kept beside the Vstack and fields from the places found once per record;
// every value they give is the text algorithm's.
#include "expressions/typed_expression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/expressions/plan_check_support.h"

namespace {

// Blanks around and inside fields, leading zeros, points, signs, missing
// and empty fields, quotes, and a record too long for the field places.
const std::vector<std::string> kRecords = {
    "30 24 8 6 7 . 7 7",
    "  30   24  8 ",
    "007 0 08 1.5 -3 +4",
    "1 2",
    "",
    " ",
    "9999999 10000000 32767 32768",
    "x \"y z\" 2",
    "a,b,,c",
    "3\t4\t 5 \t6",
    std::string(300, '7') + " 5 6",
    std::string(250, ' ') + "1 2 3",
};

const int kSeparators[] = {' ', ',', '\t'};

// The shapes the workload runs, and their neighbours.
const char* const kShapes[] = {
    "$I($C(1))",     "$N($C(2))",          "$I($C(0))",           "$I($C(9))",
    "$N($C(3))",     "$I($T(2))",          "$C(1)",               "$C(0)",
    "$C(40)",        "$T(3)",              "$C(32767)",           "$I(Z)",
    "$N(Z)",         "$C(Z)",              "$T(Z)",               "$C(2 + Z)",
    "$C(Z + 2)",     "$C(Z+32760)",        "$N(Z <> \".\")",      "$N(Z = \" a \")",
    "$N(\".\" <> Z)", "$I(Z = \"7\")",     "$N(Z <> \"\")",       "$U(Z)",
    "Z <> \".\"",    "\" a \" = Z",
    "Z + 1",         "1 + Z",              "Z - 5",               "5 - Z",
    "Z * 3",         "Z * 9999999",        "Z + 9999999",         "\"Item \" + $Q(Z)",
    "$U(\"Item \" + $Q(Z))", "$U(\"\" + $Q(Z))", "$U(\" a \" + $Q(Z))", "$U(\"Item \" + $Q(I))",
    "$C(2 + I)",     "$N(X <> \".\")",     "$U(X)",               "I + 1",
    // computed columns, and arithmetic of a field's content
    "$S(Z + 1)W1",   "$S(Z)W2",            "$S(2 + Z)E5",         "$S(Z)E3",
    "$S(Z+20)W16",   "$U($S(Z + 1)W3)",    "$U($S(I)W1)",         "$S(8 + I)W1",
    "$U($C(2)) + 1", "$U($C(Z)) - 3",      "7 - $U($C(Z + 1))",   "$U($C(Z + 1)) * 2",
    "$U($T(Z)) + 1", "$U($C(2 + I)) + 1",  "$U($C(0)) * 9999999", "1 - $U($C(1))",
};

// Values of Z of every form the shapes must tell apart.
const char* const kValues[] = {
    "3",      "-3",    " 7",     "7 ",      "007",   "0",     "1.5",    "12.",
    "\"7\"",  "\" a \"", "\".\"", "\" . \"", "\"\"",  "\"a\"b\"", "\"",   "",
    ".",      "32767", "32760",  "32768",   "9999999", "10000000", "1E+07", "abc",
    "\"\"\"", "\"7x",  "\".x",   "\"7\" ",   "99",    "100",   "-12",
};

TEST(TypedExpression, ShapesAgreeWithTheTextAlgorithm) {
  for (const char* value : kValues) {
    const expr::Variables vars = plan_check::variables(value);
    for (const char* text : kShapes) {
      for (int separator : kSeparators) {
        const std::string difference = plan_check::compare(text, vars, kRecords, separator);
        ASSERT_EQ("", difference) << "Z = [" << value << "], separator " << separator;
      }
    }
  }
}

/// Writes Z in one of the ways the run writes a variable.
void writeZ(expr::Variables& vars, int how, const std::string& value) {
  const size_t at = vars.index.at("Z");
  switch (how) {
    case 0:
      expr::assignVariable(vars, "Z", value);
      return;
    case 1:
      expr::assignVariableText(vars, "Z", value);
      return;
    case 2:
      expr::setVariableAt(vars, at, value, expr::plainNumberOf(value));
      return;
    default: {
      // as a compiled assignment stores a value: a number without its text
      // (3) or with it (5) where it is one, else the text
      expr::TypedValue typed;
      const int32_t n = expr::plainNumberOf(value);
      if (n >= 0 && (how == 3 || how == 5)) {
        typed.isNumber = true;
        typed.number = n;
        if (how == 5) typed.text = value;
      } else {
        typed.text = value;
      }
      expr::storeTypedValue(vars, at, typed);
      return;
    }
  }
}

TEST(TypedExpression, NumbersKeptBesideTheStoreFollowEveryWriter) {
  expr::Variables vars = plan_check::variables("1");
  std::vector<expr::TypedExpression> typed(sizeof kShapes / sizeof *kShapes);
  for (size_t i = 0; i < typed.size(); ++i) ASSERT_TRUE(typed[i].compile(0, kShapes[i]));
  expr::EvalCache cache;
  expr::FieldPlaces places;
  const std::string record = kRecords[0];
  for (int round = 0; round < 3; ++round) {
    for (int how = 0; how < 6; ++how) {
      for (const char* value : kValues) {
        // a number first, so a number not brought up to date shows
        writeZ(vars, (how + 1) % 6, "5");
        writeZ(vars, how, value);
        ASSERT_EQ(value, *expr::lookupVariable(vars, "Z"));
        for (size_t i = 0; i < typed.size(); ++i) {
          const plan_check::Outcome reference =
              plan_check::evaluate(cache, kShapes[i], vars, record, ' ', false);
          const std::string difference = plan_check::compareTyped(
              typed[i], kShapes[i], reference, vars, record, ' ', places);
          ASSERT_EQ("", difference) << "writer " << how << ", Z = [" << value << "]";
        }
      }
    }
  }
  // A store emptied and filled again in another order: places found anew.
  vars.clear();
  expr::assignVariable(vars, "Z", "4");
  expr::assignVariable(vars, "I", "\"x\"");
  expr::assignVariable(vars, "X", "2");
  for (size_t i = 0; i < typed.size(); ++i) {
    const plan_check::Outcome reference =
        plan_check::evaluate(cache, kShapes[i], vars, record, ' ', false);
    EXPECT_EQ("", plan_check::compareTyped(typed[i], kShapes[i], reference, vars, record, ' ',
                                           places));
  }
}

TEST(TypedExpression, NumbersOfEveryLengthFollowOneAnother) {
  // A counter's digits written over the last ones, as many or not, by the
  // store and by a joined number; a text, a negative number and long
  // numbers in between.
  std::vector<std::string> sequence;
  for (int n = 0; n <= 120; ++n) sequence.push_back(std::to_string(n));
  for (const char* text : {"999", "1000", "9", "\"x\"", "10", "-5", "7", "9999999", "0",
                           "12345", "99", "100", "1", "-40", "41", ""}) {
    sequence.push_back(text);
  }
  const char* const texts[] = {"$U(\"Item \" + $Q(Z))", "\"Item \" + $Q(Z)", "\"\" + $Q(Z)",
                               "$U(\"\" + $Q(Z))",   "Z + 1",              "Z - 1",
                               "1 - Z",               "Z * 2",              "$I(Z)",
                               "$U(Z)",               "$N(Z <> \"5\")",    "Z"};
  for (int how = 0; how < 6; ++how) {
    expr::Variables vars = plan_check::variables("0");
    std::vector<expr::TypedExpression> typed(sizeof texts / sizeof *texts);
    for (size_t i = 0; i < typed.size(); ++i) ASSERT_TRUE(typed[i].compile(0, texts[i]));
    expr::EvalCache cache;
    expr::FieldPlaces places;
    for (const std::string& value : sequence) {
      writeZ(vars, how, value);
      ASSERT_EQ(value, *expr::lookupVariable(vars, "Z")) << "writer " << how;
      for (size_t i = 0; i < typed.size(); ++i) {
        const plan_check::Outcome reference =
            plan_check::evaluate(cache, texts[i], vars, "", ' ', false);
        ASSERT_EQ("", plan_check::compareTyped(typed[i], texts[i], reference, vars, "", ' ',
                                               places))
            << "writer " << how << ", Z = [" << value << "]";
      }
    }
  }
}

TEST(TypedExpression, OneExpressionReadsStoresOfOtherOrders) {
  // The same expressions read stores in turn in which their variable has
  // another place, or none: each finds it anew.
  expr::Variables first = plan_check::variables("\".\"");
  expr::Variables second;
  expr::assignVariable(second, "Z", "\"a\"");
  expr::Variables third;
  expr::assignVariable(third, "Q", "1");
  expr::Variables fourth = plan_check::variables("17");
  const expr::Variables* stores[] = {&first, &second, &third, &fourth, &expr::noVariables()};
  std::vector<expr::TypedExpression> typed(sizeof kShapes / sizeof *kShapes);
  for (size_t i = 0; i < typed.size(); ++i) ASSERT_TRUE(typed[i].compile(0, kShapes[i]));
  expr::EvalCache cache;
  for (int round = 0; round < 3; ++round) {
    for (const expr::Variables* vars : stores) {
      for (size_t i = 0; i < typed.size(); ++i) {
        expr::FieldPlaces places;
        const plan_check::Outcome reference =
            plan_check::evaluate(cache, kShapes[i], *vars, kRecords[0], ' ', false);
        EXPECT_EQ("", plan_check::compareTyped(typed[i], kShapes[i], reference, *vars,
                                               kRecords[0], ' ', places))
            << "round " << round;
      }
    }
  }
}

TEST(TypedExpression, TextsAssignedOfEverySizeAndFromThemselves) {
  // assignText into texts shorter, as long and longer, from elsewhere and
  // from a part of the text itself, as std::string::assign gives them.
  const std::string source = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01";
  for (size_t before : {0, 1, 2, 3, 7, 15, 16, 17, 40}) {
    for (size_t size = 0; size <= 42; ++size) {
      std::string out = source.substr(5, before);
      std::string expected = source.substr(1, size);
      expr::assignText(out, source.data() + 1, size);
      ASSERT_EQ(expected, out) << before << " <- " << size;
      for (size_t from = 0; from <= before; ++from) {
        for (size_t part = 0; from + part <= before; ++part) {
          std::string self = source.substr(3, before);
          self.reserve(before + 3);  // room to grow within
          const std::string wanted = self.substr(from, part);
          expr::assignText(self, self.data() + from, part);
          ASSERT_EQ(wanted, self) << before << ": " << from << ", " << part;
        }
      }
    }
  }
}

TEST(TypedExpression, OneMovedFromGivesUp) {
  // The runners keep buffers that go with a move; what is left gives up.
  const expr::Variables vars = plan_check::variables("12");
  for (const char* text : kShapes) {
    expr::TypedExpression from;
    ASSERT_TRUE(from.compile(0, text));
    expr::TypedExpression to(std::move(from));
    expr::TypedEnv env;
    env.vars = &vars;
    expr::TypedValue value;
    EXPECT_FALSE(from.evaluate(env, value)) << text;  // NOLINT(bugprone-use-after-move)
    expr::TypedExpression again;
    again = std::move(to);
    EXPECT_FALSE(to.evaluate(env, value)) << text;  // NOLINT(bugprone-use-after-move)
    expr::TypedExpression fresh;
    ASSERT_TRUE(fresh.compile(0, text));
    expr::TypedValue expected;
    const bool gives = fresh.evaluate(env, expected);
    ASSERT_EQ(gives, again.evaluate(env, value)) << text;
    if (gives) {
      EXPECT_EQ(fresh.textOf(expected), again.textOf(value)) << text;
    }
  }
}

TEST(TypedExpression, LongAndSimilarNamesFindTheirOwnPlaces) {
  // Names of seven characters and more, and names alike but for their
  // length or last character, each read from its own entry.
  expr::Variables vars;
  const char* const names[] = {"ABCDEFG", "ABCDEFGH", "ABCDEFGI", "ABCDEF", "ITEMCOUNT"};
  const char* const texts[] = {"ABCDEFG + 1",       "ABCDEFGH + 1",
                               "$C(ABCDEFGI)",      "$I(ABCDEF)",
                               "$C(2 + ITEMCOUNT)", "$N(ABCDEFGH <> \".\")",
                               "$U(ITEMCOUNT)",     "\"Item \" + $Q(ITEMCOUNT)",
                               "ITEMCOUNT * 3",     "$N(ABCDEFGI = \"x y\")"};
  std::vector<expr::TypedExpression> typed(sizeof texts / sizeof *texts);
  for (size_t i = 0; i < typed.size(); ++i) ASSERT_TRUE(typed[i].compile(0, texts[i]));
  expr::EvalCache cache;
  expr::FieldPlaces places;
  const std::string record = kRecords[0];
  for (int round = 0; round < 4; ++round) {
    if (round == 2) vars.clear();  // filled again in the other order
    for (size_t k = 0; k < 5; ++k) {
      const size_t n = round < 2 ? k : 4 - k;
      expr::assignVariable(vars, names[n], std::to_string(n + 1 + round));
    }
    if (round == 3) expr::assignVariable(vars, "ABCDEFGH", "\".\"");
    for (size_t i = 0; i < typed.size(); ++i) {
      const plan_check::Outcome reference =
          plan_check::evaluate(cache, texts[i], vars, record, ' ', false);
      EXPECT_EQ("", plan_check::compareTyped(typed[i], texts[i], reference, vars, record, ' ',
                                             places))
          << "round " << round;
    }
  }
}

TEST(TypedExpression, SplicesOfOneCourseRunItOnce) {
  // "Item " + $Q(I) as a keyword value: its two rebuilt texts differ only in
  // the form of I's value, so the value of I is read directly.
  const expr::Variables vars = plan_check::variables("5");
  expr::TypedExpression label;
  ASSERT_TRUE(label.compile('U', "\"Item \" + $Q(I)"));
  expr::TypedEnv env;
  env.vars = &vars;
  expr::TypedValue value;
  ASSERT_TRUE(label.evaluate(env, value));
  EXPECT_EQ("Item 3", label.textOf(value));
  EXPECT_FALSE(value.isNumber);
}

}  // namespace

namespace {

// Columns of the record ($S) and names made of a group's value are read by
// the typed form itself: each gives a value where the text algorithm does
// (and the same value, with the same dependsOnRecord from the plan store).
TEST(TypedExpression, ColumnsAndNamesMadeOfGroupsHaveATypedForm) {
  struct Case {
    const char* text;
    const char* value;  // with Z = 3 and the first record
  };
  const Case cases[] = {
      {"$S1W3", "\"30 \""},        {"$S2E4", "\"0 2\""},     {"$S(Z)W2", "\" 2\""},
      {"$S2W(Z)", "\"0 2\""},      {"$S(1+1)E(Z+1)", "\"0 2\""}, {"$S40W2", "\"\""},
      {"A(Z)", "33"},              {"A(Z) + 1", "34"},       {"$N(A(Z))", "33"},
      {"$Q(A(I))", "\"33\""},      {"(Z)3", "33"},           {"1(Z)", "13"},
  };
  const expr::Variables vars = plan_check::variables("3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    expr::TypedExpression typed;
    ASSERT_TRUE(typed.compile(0, c.text));
    expr::TypedEnv env;
    env.vars = &vars;
    env.record = kRecords[0];
    env.separatorCode = ' ';
    std::string_view value;
    bool depends = false;
    ASSERT_TRUE(typed.evaluateText(env, value, depends));
    EXPECT_EQ(c.value, std::string(value));
    EXPECT_TRUE(depends);
    for (int separator : kSeparators) {
      EXPECT_EQ("", plan_check::compare(c.text, vars, kRecords, separator));
    }
  }
}

}  // namespace
