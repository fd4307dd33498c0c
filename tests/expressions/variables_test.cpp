// The variable store: order of first assignment, lookup, text form.
#include "expressions/variables.h"

#include <gtest/gtest.h>

namespace {

TEST(Variables, ReassignmentKeepsThePlace) {
  expr::Variables vars;
  EXPECT_EQ("", expr::assignVariable(vars, "A", "1"));
  EXPECT_EQ("", expr::assignVariable(vars, "B", "\"x\""));
  EXPECT_EQ("", expr::assignVariable(vars, "A", "2"));
  ASSERT_EQ(2u, vars.entries.size());
  EXPECT_EQ("A", vars.entries[0].first);
  EXPECT_EQ("2", vars.entries[0].second);
  EXPECT_EQ("B", vars.entries[1].first);
  EXPECT_EQ(std::string("\x01" "A\x02" "2\x02\x01" "B\x02\"x\"\x02"), expr::vstackText(vars));
}

TEST(Variables, ValuesMayHoldAnyByte) {
  expr::Variables vars;
  const std::string odd("a\x01\x02" "b", 4);
  expr::assignVariable(vars, "V", odd);
  expr::assignVariable(vars, "W", "");
  ASSERT_NE(nullptr, expr::lookupVariable(vars, "V"));
  EXPECT_EQ(odd, *expr::lookupVariable(vars, "V"));
  ASSERT_NE(nullptr, expr::lookupVariable(vars, "W"));
  EXPECT_EQ("", *expr::lookupVariable(vars, "W"));
  EXPECT_EQ(nullptr, expr::lookupVariable(vars, "v"));  // callers give capitals
  EXPECT_EQ(nullptr, expr::lookupVariable(vars, "X"));
  vars.clear();
  EXPECT_TRUE(vars.empty());
  EXPECT_EQ(nullptr, expr::lookupVariable(vars, "V"));
}

// A store that counts groups (a worker's) keeps the values of earlier
// groups in their places, but a name looked up finds only those of the
// group in hand; a store that counts none (0) finds every one.
TEST(Variables, LookupsFindOnlyTheValuesOfTheGroupInHand) {
  expr::Variables vars;
  vars.group = 1;
  expr::assignVariable(vars, "A", "1");
  expr::assignVariableText(vars, "LONGNAME", "2");
  expr::assignVariable(vars, "B", "3");
  vars.group = 2;
  expr::assignVariable(vars, "B", "4");
  expr::setVariableAt(vars, 1, "5", 5);
  const struct {
    const char* name;
    const char* value;  ///< nullptr: not found
    size_t at;
  } cases[] = {{"A", nullptr, 0}, {"LONGNAME", "5", 1}, {"B", "4", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string* found = expr::lookupVariable(vars, c.name);
    expr::VariableSlot slot(c.name);
    if (c.value == nullptr) {
      EXPECT_EQ(nullptr, found);
      EXPECT_EQ(expr::VariableSlot::kNoPlace, slot.find(vars));
    } else {
      ASSERT_NE(nullptr, found);
      EXPECT_EQ(c.value, *found);
      EXPECT_EQ(c.at, slot.find(vars));
    }
  }
  // written again, A is found in its old place
  expr::assignVariableText(vars, "A", "6");
  ASSERT_NE(nullptr, expr::lookupVariable(vars, "A"));
  EXPECT_EQ("6", *expr::lookupVariable(vars, "A"));
  ASSERT_EQ(3u, vars.entries.size());
  EXPECT_EQ("A", vars.entries[0].first);
  // the next group finds none of them until it writes them
  vars.group = 3;
  for (const char* name : {"A", "LONGNAME", "B"}) {
    EXPECT_EQ(nullptr, expr::lookupVariable(vars, name));
  }
  vars.group = 0;
  for (const char* name : {"A", "LONGNAME", "B"}) {
    EXPECT_NE(nullptr, expr::lookupVariable(vars, name));
  }
}

}  // namespace

namespace {

// A value may be taken from the store itself: the same entry, or an entry
// that moves when the store grows for new names.
TEST(Variables, AssignsTextTakenFromTheStoreItself) {
  expr::Variables vars;
  expr::assignVariable(vars, "X", "\"some text\"");
  expr::assignVariableText(vars, "X", *expr::lookupVariable(vars, "X"));
  EXPECT_EQ("\"some text\"", *expr::lookupVariable(vars, "X"));
  expr::assignVariableText(vars, "X", std::string_view(*expr::lookupVariable(vars, "X")).substr(1, 4));
  EXPECT_EQ("some", *expr::lookupVariable(vars, "X"));
  for (int i = 0; i < 200; ++i) {
    std::string name = "N" + std::to_string(i);
    expr::assignVariableText(vars, name, *expr::lookupVariable(vars, "X"));
  }
  ASSERT_EQ(201u, vars.entries.size());
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ("some", *expr::lookupVariable(vars, "N" + std::to_string(i)));
  }
  EXPECT_EQ("N0", vars.entries[1].first);
}

}  // namespace
