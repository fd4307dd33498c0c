// The variable store: order of first assignment, lookup, text form.
#include "expressions/variables.h"

#include <gtest/gtest.h>

namespace {

// The second write to A changes the value where it stands, so the store holds two entries, not
// three, and A stays at place 0 before B. An empty string from assignVariable is what each of the
// three writes is expected to give back.
TEST(Variables, ReassignmentKeepsThePlace) {
  expr::Variables vars;
  EXPECT_EQ("", expr::assignVariable(vars, "A", "1"));
  EXPECT_EQ("", expr::assignVariable(vars, "B", "\"x\""));
  EXPECT_EQ("", expr::assignVariable(vars, "A", "2"));
  ASSERT_EQ(2u, vars.entries.size());
  EXPECT_EQ("A", vars.entries[0].first);
  EXPECT_EQ("2", vars.entries[0].second);
  EXPECT_EQ("B", vars.entries[1].first);
  // Each entry reads as byte 1, name, byte 2, value, byte 2. The literals are split because A, B
  // and 2 are hex digits and would otherwise be taken into the escape before them.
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
  // The value is "some text" with its quotes, so position 0 is a quote and four characters from
  // position 1 give some. The view lies inside the very entry being overwritten.
  expr::assignVariableText(vars, "X", std::string_view(*expr::lookupVariable(vars, "X")).substr(1, 4));
  EXPECT_EQ("some", *expr::lookupVariable(vars, "X"));
  for (int i = 0; i < 200; ++i) {
    std::string name = "N" + std::to_string(i);
    expr::assignVariableText(vars, name, *expr::lookupVariable(vars, "X"));
  }
  // X and the 200 new names, with N0 straight after X in order of first assignment.
  ASSERT_EQ(201u, vars.entries.size());
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ("some", *expr::lookupVariable(vars, "N" + std::to_string(i)));
  }
  EXPECT_EQ("N0", vars.entries[1].first);
}

}  // namespace

namespace {

// On a store that counts groups, the value an entry held before the group
// in hand first wrote it stays at hand (Variables::previous), whichever
// writer wrote it and wherever the new value came from: short and long
// values, a part of the entry's own value, a second write in the same
// group, and a name new in the group, which had none.
TEST(Variables, KeepTheValueFromBeforeTheGroupInHand) {
  const std::string longer(40, 'q');
  const std::string longest(60, 'r');
  struct Writer {
    const char* what;
    void (*write)(expr::Variables&, std::string_view);
  };
  const Writer writers[] = {
      {"assignVariableText",
       [](expr::Variables& v, std::string_view text) { expr::assignVariableText(v, "X", text); }},
      {"setVariableAt",
       [](expr::Variables& v, std::string_view text) {
         expr::setVariableAt(v, 0, text, expr::plainNumberOf(text));
       }},
  };
  const struct {
    std::string before, after;
    bool fromItself;  ///< `after` is a part of the value before
  } cases[] = {
      {"7", "12", false},          {"7", longer, false},       {longer, "3", false},
      {longer, longest, false},    {longer, longer.substr(5, 30), true},
      {"abcdef", "bcd", true},
  };
  for (const Writer& writer : writers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(writer.what) + ": " + c.before + " -> " + c.after);
      expr::Variables vars;
      vars.group = 3;  // an older value, set aside when group 4 writes
      expr::assignVariable(vars, "X", std::string(c.before.size(), 'z'));
      vars.group = 4;
      expr::assignVariable(vars, "X", c.before);
      expr::assignVariable(vars, "Y", "y");
      vars.group = 5;
      const std::string& there = vars.entries[0].second;
      const size_t from = c.fromItself ? there.find(c.after) : 0;
      ASSERT_NE(std::string::npos, from);
      writer.write(vars, c.fromItself ? std::string_view(there).substr(from, c.after.size())
                                      : std::string_view(c.after));
      writer.write(vars, vars.entries[0].second);  // written again: what was before stays
      EXPECT_EQ(c.after, vars.entries[0].second);
      EXPECT_EQ(expr::plainNumberOf(c.after), vars.kept[0].number);
      ASSERT_GE(vars.previous.size(), 1u);
      EXPECT_EQ(c.before, vars.previous[0].value);
      EXPECT_EQ(4u, vars.previous[0].group);
      // a name new in the group had nothing before it
      expr::assignVariable(vars, "Z", "z");
      ASSERT_GE(vars.previous.size(), 3u);
      EXPECT_EQ(0u, vars.previous[2].group);
    }
  }
}

}  // namespace
