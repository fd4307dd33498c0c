// Quoted fields of CSV records read by $C and $T, by plans and as text.
#include "expressions/quoted_fields.h"

#include <gtest/gtest.h>
#include "expressions/expr_eval.h"
#include "expressions/expr_results.h"
#include "expressions/typed_expression.h"

namespace {

std::string evaluate(std::string_view text, std::string_view record, int separator,
                     bool asText, const char* secret = nullptr) {
  expr::Variables vars;
  if (secret != nullptr) expr::assignVariable(vars, "SECRET", secret);
  expr::EvalEnv env;
  env.vars = &vars;
  env.record = record;
  env.separatorCode = separator;
  env.linesRead = 9;
  expr::EvalCache cache;  // fresh: no plan yet, and the place of a stop
  env.cache = &cache;
  std::string value, message;
  int column = 0;
  const expr::EvalOutcome outcome =
      asText ? expr::evaluateAsText(text, env, value, message, column)
             : expr::evaluateExpression(text, env, value, message, column);
  if (outcome == expr::EvalOutcome::kFailed) {
    return "failed: " + message + " @" + std::to_string(column);
  }
  if (outcome == expr::EvalOutcome::kStopped) {
    // The stop shows the record itself, with the marker at the column.
    EXPECT_EQ(cache.stop.text, record);
    EXPECT_EQ(cache.stop.lineNumber, 9);
    return "stopped: " + cache.stop.message + " @" + std::to_string(cache.stop.column);
  }
  return value;
}

/// Evaluates twice (so that a plan is made and used) and as text; all
/// three must agree.
std::string field(std::string_view text, std::string_view record, int separator = ',',
                  const char* secret = nullptr) {
  const std::string first = evaluate(text, record, separator, false, secret);
  const std::string again = evaluate(text, record, separator, false, secret);
  const std::string asText = evaluate(text, record, separator, true, secret);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first, asText);
  return first;
}

TEST(QuotedFields, CommaSeparatedExport) {
  const char* record = "\"Lee, K.\",3,\" padded \",\"\",\"say \"\"hi\"\"\",  \"x,y\"  ,7";
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {"$C(1)", "\"Lee, K.\""},
      {"$C(0)", "\"Lee, K.\""},
      {"$C(2)", "\"3\""},
      {"$C(3)", "\" padded \""},  // blanks inside the quotes are data
      {"$C(4)", "\"\""},          // an empty quoted field
      {"$C(5)", "stopped: Double quote inside quoted field 5 @32"},
      {"$C(6)", "\"x,y\""},       // blanks around the quotes are dropped
      {"$C(7)", "\"7\""},         // the field after a doubled quote is found
      {"$C(8)", "\"\""},
      {"1 + $U($C(2))", "4"},
      {"$C(1) = \"Lee, K.\"", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, field(c.text, record));
  }
}

TEST(QuotedFields, FaultsNameTheFieldAtFault) {
  const struct {
    const char* record;
    const char* text;
    const char* value;
  } cases[] = {
      // An open quote leaves the record to the next line: no field of it is read.
      {"1,\"open,3", "$C(1)", "stopped: Quote not closed in field 2 @3"},
      {"1,\"open,3", "$C(2)", "stopped: Quote not closed in field 2 @3"},
      {"1,\"open,3", "$C(3)", "stopped: Quote not closed in field 2 @3"},
      {"\"", "$C(1)", "stopped: Quote not closed in field 1 @1"},
      {"\"ab\"c,2", "$C(2)", "stopped: Text after closing quote in field 1 @5"},
      {"\"ab\" c,2", "$C(1)", "stopped: Text after closing quote in field 1 @6"},
      {"\"\"\"\"", "$C(1)", "stopped: Double quote inside quoted field 1 @2"},
      {"x,\"a\"\"b\"", "$U($C(2))", "stopped: Double quote inside quoted field 2 @5"},
      {"x,\"a\"\"b\"", "\"<\" + $C(2)", "stopped: Double quote inside quoted field 2 @5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.record) + " / " + c.text);
    EXPECT_EQ(c.value, field(c.text, c.record));
  }
}

TEST(QuotedFields, QuoteMarksInValuesStopTheRun) {
  const struct {
    const char* record;
    int separator;
    const char* text;
    const char* value;
  } cases[] = {
      // a quote mark in a field that is not quoted
      {"O\"Brien,3", ',', "$C(1)", "stopped: Double quote inside field 1 @2"},
      {"O\"Brien,3", ',', "$U($C(1))", "stopped: Double quote inside field 1 @2"},
      {"O\"Brien,3", ',', "$C(2)", "\"3\""},
      {"x\"+$Q(SECRET+1)+$C(3)+\"y,2,zz", ',', "$A($C(1))",
       "stopped: Double quote inside field 1 @2"},
      {"12 O\"Brien  3", ' ', "$C(2)", "stopped: Double quote inside field 2 @5"},
      {"12 O\"Brien  3", ' ', "$C(3)", "\"3\""},
      {"a\tb \"c\"", ',', "$T(2)", "stopped: Double quote inside field 2 @5"},
      {"a\t\"b", ',', "$C(1)", "stopped: Double quote inside field 1 @3"},
      // a quoted field that the record's end leaves open, wherever it stands
      {"\"Lee\",Task 1,3,\"said", ',', "$C(1)", "stopped: Quote not closed in field 4 @16"},
      {"\"Lee\",Task 1,3,\"said", ',', "$C(9)", "stopped: Quote not closed in field 4 @16"},
      {"a,\"b\"x,\"c", ',', "$C(1)", "stopped: Quote not closed in field 3 @8"},
      {"a,\"b\"x,c", ',', "$C(1)", "\"a\""},  // text after a later closing quote: not looked at
      {"a,\"b\"\"c\",d", ',', "$C(3)", "\"d\""},
      {"12  \"Lee K.", ' ', "$C(1)", "stopped: Quote not closed in field 2 @5"},
      {"a\t\"b", ',', "$T(1)", "stopped: Quote not closed in field 2 @3"},
      // columns
      {"AB\"CD", ',', "$S1W2", "\"AB\""},
      {"AB\"CD", ',', "$S4W4", "\"CD  \""},
      {"AB\"CD", ',', "$S2W3", "stopped: Double quote inside columns 2 to 4 @3"},
      {"AB\"CD", ',', "$S3E3", "stopped: Double quote inside columns 3 to 3 @3"},
      {"AB\"CD", ',', "\"<\" + $S1E40 + \">\"", "stopped: Double quote inside columns 1 to 40 @3"},
      {"AB\"CD", ',', "$C(1)", "stopped: Double quote inside field 1 @3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.record) + " / " + c.text);
    EXPECT_EQ(c.value, field(c.text, c.record, c.separator, "41"));
  }
}

TEST(QuotedFields, TextOfAFieldStaysAValue) {
  // A field's text taken out of its quotes by $U is never read as part of
  // the expression around it; only $N and $I of the field evaluate it.
  const char* record = "SECRET,1+2,-2,12";
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {"$U($U($C(1)))", "SECRET"},
      {"$Q($U($C(1)))", "\"SECRET\""},
      {"($U($C(1)))+1", "1"},
      {"($U($C(2)))*2", "2"},
      {"$I($U($C(2)))", "1"},
      {"$N($C(2))", "3"},
      {"$N($C(1))", "41"},
      {"$C($U($C(4)))", "\"\""},
      {"$U($C(1))", "SECRET"},
      // numbers go back as the numbers they are, as computed ones do
      {"2($U($C(4)))", "212"},
      {"($U($C(3)))*3", "-6"},
      {"3*($U($C(3)))", "failed: Invalid trailing operator: 3* @2"},
      {"($U($C(1)))\"x\"", "failed: Operator expected: \"SECRET\"\"x\" @12"},
      // the same for such a text written in the expression: the form decides
      {"($U(\"12-3\"))*2", "24"},
      {"$U($U(\"SECRET\"))", "SECRET"},
      {"($U(\" 7\"))(1)", "failed: Operator expected: \" 7\"1 @13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, field(c.text, record, ',', "41"));
  }
}

TEST(QuotedFields, WhatIsKeptOfARecordFollowsTheRecord) {
  // One cache and one set of places over records of one length, closed
  // and open by turns: what was found of one record never serves the next.
  const char* const records[] = {"\"a\",\"b\"", "\"a\",\"bc", "\"a\",\"b\"", "\"a\",\"bc",
                                 "\"a\",\"b\""};
  expr::Variables vars;
  expr::EvalCache cache;
  expr::FieldPlaces places;
  expr::TypedExpression typed;
  ASSERT_TRUE(typed.compile(0, "$C(1)"));
  uint64_t serial = 0;
  for (const char* record : records) {
    SCOPED_TRACE(record);
    const bool open = std::string_view(record).back() != '"';
    for (int round = 0; round < 2; ++round) {
      expr::EvalEnv env;
      env.vars = &vars;
      env.record = record;
      env.cache = &cache;
      std::string value, message;
      int column = 0;
      EXPECT_EQ(open ? expr::EvalOutcome::kStopped : expr::EvalOutcome::kOk,
                expr::evaluateExpression("$C(1)", env, value, message, column));
      if (open) {
        EXPECT_EQ("Quote not closed in field 2", cache.stop.message);
      }
    }
    ++serial;
    for (int round = 0; round < 2; ++round) {
      expr::TypedEnv env;
      env.vars = &vars;
      env.record = record;
      env.places = &places;
      env.recordSerial = serial;
      expr::TypedValue value;
      EXPECT_EQ(!open, typed.evaluate(env, value));  // open: given up, the text algorithm stops
      if (!open) {
        EXPECT_EQ("\"a\"", typed.textOf(value));
      }
    }
  }
}

TEST(QuotedFields, OtherSeparators) {
  // Blank separator: runs of blanks between fields, none inside quotes.
  EXPECT_EQ("\"Lee  K.\"", field("$C(2)", "12  \"Lee  K.\"   3", ' '));
  EXPECT_EQ("\"3\"", field("$C(3)", "12  \"Lee  K.\"   3", ' '));
  EXPECT_EQ("\"\"", field("$C(1)", "  \"a b\" 3", ' '));  // leading blanks: empty field 1
  EXPECT_EQ("\"a b\"", field("$C(2)", "  \"a b\" 3", ' '));
  EXPECT_EQ("\"\"", field("$C(3)", "\"a b\" ", ' '));
  // TAB separator: blanks before and after the quotes dropped, TABs inside kept.
  const char* tabbed = "1\t  \"a\tb\"  \t\"c\"";
  EXPECT_EQ("\"a\tb\"", field("$T(2)", tabbed));
  EXPECT_EQ("\"c\"", field("$T(3)", tabbed));
  EXPECT_EQ("\"a;b\"", field("$C(2)", "1;\"a;b\";3", ';'));
  // A quote inside a field, not at its start, is no quoting: the field
  // cannot be read, but the fields after it are found as usual.
  EXPECT_EQ("stopped: Double quote inside field 1 @5", field("$C(1)", "5'10\",\"x\"", ','));
  EXPECT_EQ("\"x\"", field("$C(2)", "5'10\",\"x\"", ','));
}

TEST(QuotedFields, LineEndAfterLastQuoteOfARecord) {
  EXPECT_EQ("\"b\"", field("$C(2)", "a,\"b\"\r\n"));
  EXPECT_EQ("\"\"", field("$C(3)", "a,\"b\"\r\n"));
  EXPECT_EQ("stopped: Text after closing quote in field 2 @6",
            field("$C(2)", "a,\"b\"\r\nc"));
}

TEST(QuotedFields, RecordsWithoutQuotesReadAsBefore) {
  // The same records through the reader for quoted records, which must
  // agree with recordField wherever no field begins with a quote.
  const char* records[] = {"A, B,,C",  "  A   B", "A ",   "",     "a\t b \t\tc",
                           ",,,",      " , ",     "x;y",  "  ",   "a  b  c  "};
  const char separators[] = {',', ' ', '\t', ';'};
  for (const char* record : records) {
    for (char separator : separators) {
      for (int k = -1; k <= 6; ++k) {
        SCOPED_TRACE(std::string(record) + " / " + separator + " / " + std::to_string(k));
        std::string plain, quoted;
        expr::FieldFault fault;
        ASSERT_TRUE(expr::recordField(record, k, separator, plain, fault));
        ASSERT_TRUE(expr::quotedRecordField(record, k, separator, quoted, fault));
        EXPECT_EQ(plain, quoted);
      }
    }
  }
}

TEST(QuotedFields, QuoteAsSeparatorIsPlainSplitting) {
  EXPECT_EQ("\"b\"", field("$C(2)", "a\"b\"c", '"'));
}

}  // namespace
