// The table of expression commands of the fast path agrees with the text
// algorithm: a row for every command letter it knows and none for a letter
// it refuses, and each row's runner, folding and reads give what the text
// algorithm gives.
#include "expressions/commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "expressions/names_read.h"
#include "expressions/typed_expression.h"
#include "tests/expressions/plan_check_support.h"

namespace {

const char* const kUnknown = "Unknown $ expression-command, must be one of ";

/// Whether the text algorithm knows command letter `letter`.
bool referenceKnows(char letter) {
  expr::EvalCache cache;
  const expr::Variables vars = plan_check::variables("3");
  const std::string text = std::string("$") + letter + "(1)";
  const plan_check::Outcome out = plan_check::evaluate(cache, text, vars, "1 2", ' ', false);
  return out.ok || out.stopped || out.message.rfind(kUnknown, 0) != 0;
}

TEST(Commands, OneRowForEachCommandTheTextAlgorithmKnows) {
  size_t count = 0;
  const expr::CommandRow* rows = expr::commandRows(count);
  std::string letters;
  for (size_t k = 0; k < count; ++k) {
    letters += rows[k].letter;
    EXPECT_NE(nullptr, rows[k].run) << rows[k].letter;
  }
  std::string known, listed;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (referenceKnows(letter)) known += letter;
    // a letter in small type is the same command
    EXPECT_EQ(referenceKnows(letter), referenceKnows(static_cast<char>(letter - 'A' + 'a')));
    const expr::CommandRow* row = expr::commandRow(letter);
    if (row != nullptr) {
      EXPECT_EQ(letter, row->letter);
    }
  }
  // the message names every command: "$A,$C,...,$U: "
  expr::EvalCache cache;
  const plan_check::Outcome out =
      plan_check::evaluate(cache, "$B", plan_check::variables("3"), "", ' ', false);
  ASSERT_EQ(0u, out.message.rfind(kUnknown, 0));
  for (size_t at = std::string(kUnknown).size(); at + 1 < out.message.size(); at += 3) {
    if (out.message[at] != '$') break;
    listed += out.message[at + 1];
  }
  EXPECT_EQ(known, listed);
  // A command without a row is right but always slow: give it one.
  EXPECT_EQ(known, letters);
}

// Values of Z and records of every form the runners tell apart.
const char* const kValues[] = {"3", "0", "-3", "007", "1.5", "\"7\"", "\" 12 \"", "\"a\"",
                               "\"\"", "32768", "abc", "\"1+2\""};
const std::vector<std::string> kRecords = {"30 24 8 6 7", "  1   2 ", "", "x \"y z\" 2",
                                           "a,b,,c", "3\t4\t5"};

/// Texts of a command by the form of its operands (X stands for its letter).
std::vector<std::string> textsOf(const expr::CommandRow& row) {
  std::vector<const char*> forms;
  switch (row.operands) {
    case expr::CommandOperands::kNone:
      forms = {"$X", "$X1", "$X + Z", "$X()"};
      break;
    case expr::CommandOperands::kArgument:
      forms = {"$X(2)",   "$X(Z)",       "$X(\"ab c\")", "$X(\" 12 \")", "$X(Z + 1)",
               "$X($X(Z))", "$X((Z))",   "$X(\"a\" + $Q(Z))", "$X()",     "$X(40000)"};
      break;
    case expr::CommandOperands::kColumns:
      forms = {"$X2W3", "$X(Z)W2", "$X1E(Z)", "$X(Z)E(Z + 1)", "$X1", "$X1W2E3", "$X0W2",
               "$X4E2"};
      break;
  }
  std::vector<std::string> texts;
  for (std::string text : forms) {
    for (char& c : text) {
      if (c == 'X') c = row.letter;
    }
    texts.push_back(text);
  }
  return texts;
}

TEST(Commands, EachRowGivesTheTextAlgorithmsValues) {
  size_t count = 0;
  const expr::CommandRow* rows = expr::commandRows(count);
  for (size_t k = 0; k < count; ++k) {
    const expr::CommandRow& row = rows[k];
    for (const std::string& text : textsOf(row)) {
      for (const char* value : kValues) {
        const expr::Variables vars = plan_check::variables(value);
        for (int separator : {' ', ','}) {
          ASSERT_EQ("", plan_check::compare(text, vars, kRecords, separator))
              << "Z = [" << value << "]";
        }
      }
    }
  }
}

TEST(Commands, WhatARowSaysItReadsIsWhatItReads) {
  size_t count = 0;
  const expr::CommandRow* rows = expr::commandRows(count);
  const expr::Variables vars = plan_check::variables("2");
  for (size_t k = 0; k < count; ++k) {
    const expr::CommandRow& row = rows[k];
    const std::string text = textsOf(row)[0];  // of constant operands
    SCOPED_TRACE(text);
    // Reading only its operands, it gives one value whatever the record
    // and the counters; reading the record, another for another record.
    std::set<std::string> values;
    for (const std::string& record : {std::string("1 2\t3 4\t5"), std::string("45 6\t7 8\t9")}) {
      for (int lines : {17, 170}) {
        expr::EvalCache cache;
        expr::EvalEnv env;
        env.vars = &vars;
        env.record = record;
        env.separatorCode = ' ';
        env.linesRead = lines;
        env.groupsRead = lines / 2;
        env.cache = &cache;
        std::string value, message;
        int column = 0;
        ASSERT_EQ(expr::EvalOutcome::kOk,
                  expr::evaluateAsText(text, env, value, message, column));
        values.insert(value);
      }
    }
    EXPECT_EQ(row.reads == expr::CommandReads::kOperands, values.size() == 1);
    // Folded: constant operands make a constant.
    expr::TypedExpression typed;
    ASSERT_TRUE(typed.compile(0, text));
    EXPECT_EQ(row.fold != expr::CommandFold::kNever, typed.constant() != nullptr);
    // What reads only variables, the compiled lines may keep by their texts.
    std::vector<std::string> names;
    EXPECT_EQ(row.reads == expr::CommandReads::kOperands, typed.readsOnlyVariables(names));
    // Every command a worker can run names its reads for the parallel pass.
    if (row.operands == expr::CommandOperands::kArgument) {
      names.clear();
      const std::string ofZ = std::string("$") + row.letter + "(Z + 1)";
      EXPECT_EQ(row.reads != expr::CommandReads::kRun, expr::namesReadBy(ofZ, names));
      EXPECT_EQ(row.reads != expr::CommandReads::kRun, names == std::vector<std::string>{"Z"});
    }
  }
}

}  // namespace
