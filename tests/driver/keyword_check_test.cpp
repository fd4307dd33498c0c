// The check of a Keyword file: variable names read, and read too early.
#include "driver/keyword_check.h"

#include <gtest/gtest.h>

#include "keywords/keyword_table.h"
#include "keywords/line_split.h"

namespace {

using Names = std::vector<std::string>;

TEST(KeywordCheck, VariableNamesOfAnExpression) {
  struct Case {
    const char* expression;
    Names names;
  };
  const Case cases[] = {
      {"P", {"P"}},
      {"p + q1*2", {"P", "Q1"}},
      {"\"A + B\" + C", {"C"}},
      {"12 + 3.5 - .5", {}},
      {"$C(1) + $C(N)", {"N"}},
      {"$U(X)", {"X"}},
      {"$I(\"X\")", {}},
      {"$S1W3", {}},
      {"$S(START)W(WIDTH)", {"START", "WIDTH"}},
      {"$SAE3", {"A"}},
      {"$L + $G", {}},
      {"((A>1)&(B<2))", {"A", "B"}},
      {"A = a", {"A"}},
      {"", {}},
      {"(A", {"A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    Names names;
    driver::collectVariableNames(c.expression, names);
    EXPECT_EQ(names, c.names);
  }
}

run::StoredLine stored(const std::string& text) {
  run::StoredLine line;
  line.text = text;
  EXPECT_TRUE(keywords::splitLine(text, false, line.fields));
  for (char& ch : line.fields.name) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  line.keyword = line.fields.name[0] == '$' ? keywords::findKeyword(line.fields.name) : 0;
  return line;
}

TEST(KeywordCheck, NamesReadBeforeAnyLineAssignsThem) {
  std::vector<run::StoredLine> program = {
      stored("X=1"),                      // from the command line, first
      stored("$LABEL=1,P,\"a\",FURTHER"),  // P read before its line; further fields as written
      stored("P=$C(1)"),
      stored("$LABEL=2,P"),                // P assigned by now
      stored("$FL=F,LABELTEXT"),           // a $FL label is taken as written
      stored("$IF=X+Y"),
      stored("Y=X"),
      stored("$RATING=R,Y"),
      stored("$ENDIF="),
      stored("R=R+1"),                     // read by the line that assigns it
  };
  EXPECT_EQ(driver::namesReadBeforeAssigned(program), (Names{"P", "F", "Y", "R"}));
}

}  // namespace
