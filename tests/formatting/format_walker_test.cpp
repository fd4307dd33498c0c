// The walk over the format program: counted and conditional $DO loops,
// $IF/$ELSEIF/$ELSE chains, and where the walk goes after a skipped body.
// Each case is a Keyword text read as Phase 2 reads it, then walked for
// one or more line groups; $P lines show which lines ran.
#include "formatting/format_walker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/keywords/keyword_test_support.h"

namespace {

using keywords_test::feedLine;
using keywords_test::newState;

struct WalkCase {
  const char* what;
  std::vector<const char*> lines;  ///< the Keyword file, one line each
  const char* printed;             ///< the $P values in order, each followed by " "
  int groups = 1;                  ///< line groups walked, one after the other
};

/// What $P printed: the values of its lines (each printed after an empty
/// line), each followed by " ".
std::string printedValues(const std::string& console) {
  std::string values;
  size_t start = 0;
  while (start < console.size()) {
    size_t end = console.find('\n', start);
    if (end == std::string::npos) end = console.size();
    if (end > start) values += console.substr(start, end - start) + " ";
    start = end + 1;
  }
  return values;
}

/// Reads the lines as Phase 2 does, empties the variables as its end does,
/// and walks the program once per line group of the first pass. Returns
/// what $P printed; with more than one group, each group's part ends in "| ".
std::string walk(run::RunState& state, const WalkCase& c) {
  for (const char* line : c.lines) feedLine(state, line);
  EXPECT_EQ(state.program.openBlocks, 0) << "blocks left open";
  state.vstack.clear();
  state.pass.firstPass = true;
  std::string printed;
  for (int g = 0; g < c.groups; ++g) {
    state.console.captured.clear();
    ++state.pass.groupsRead;
    fmt::runFormatProgram(state);
    EXPECT_EQ(state.stack.depth, 0) << "a level left on the run stack";
    printed += printedValues(state.console.captured);
    if (c.groups > 1) printed += "| ";
  }
  return printed;
}

TEST(FormatWalker, LoopsAndBranches) {
  const WalkCase cases[] = {
      // ---- counted $DO: the count is rounded at the first $AGAIN
      {"count 3", {"I = 0", "$DO = 3", "I = I + 1", "$P = I", "$AGAIN", "$P = \"end\""},
       "1 2 3 end "},
      {"count 1", {"$DO = 1", "$P = \"x\"", "$AGAIN"}, "x "},
      {"count 2.5 runs three times", {"$DO = 2.5", "$P = \"x\"", "$AGAIN"}, "x x x "},
      {"count 1.4 runs once", {"$DO = 1.4", "$P = \"x\"", "$AGAIN"}, "x "},
      {"count from a variable", {"N = 2", "$DO = N", "$P = N", "$AGAIN"}, "2 2 "},
      {"count 0.9 skips the body",
       {"$P = \"a\"", "$DO = 0.9", "$P = \"x\"", "$AGAIN", "$P = \"b\""}, "a b "},
      {"count 0 skips the body", {"$DO = 0", "$P = \"x\"", "$AGAIN", "$P = \"b\""}, "b "},
      {"count -2 skips the body", {"$DO = -2", "$P = \"x\"", "$AGAIN", "$P = \"b\""}, "b "},
      {"inner 2 inside outer 3",
       {"$DO = 3", "$P = \"o\"", "$DO = 2", "$P = \"i\"", "$AGAIN", "$AGAIN"},
       "o i i o i i o i i "},
      {"the count is taken anew in every line group",
       {"$DO = 2", "$P = \"x\"", "$AGAIN"}, "x x | x x | ", 2},

      // ---- conditional $DO: tested before the first round and at every $AGAIN
      {"condition counts up",
       {"I = 0", "$DO = (I < 3)", "I = I + 1", "$P = I", "$AGAIN", "$P = \"end\""},
       "1 2 3 end "},
      {"condition false at once skips the body",
       {"I = 5", "$DO = (I < 3)", "$P = \"x\"", "$AGAIN", "$P = \"end\""}, "end "},
      {"condition inside a counted loop",
       {"$DO = 2", "I = 0", "$DO = (I < 2)", "I = I + 1", "$P = I", "$AGAIN", "$P = \"o\"",
        "$AGAIN"},
       "1 2 o 1 2 o "},

      // ---- $AGAIN after a skipped body belongs to the skipped loop only
      {"skipped inner loop leaves the outer count alone",
       {"$DO = 3", "$DO = 0", "$P = \"i\"", "$AGAIN", "$P = \"o\"", "$AGAIN"}, "o o o "},
      {"skipped inner conditional loop",
       {"I = 0", "$DO = 2", "$DO = (I > 0)", "$P = \"i\"", "$AGAIN", "$P = \"o\"", "$AGAIN"},
       "o o "},
      {"skipped loop inside a taken branch",
       {"$IF = 1", "$DO = 0", "$P = \"i\"", "$AGAIN", "$P = \"t\"", "$ELSE", "$P = \"e\"",
        "$ENDIF", "$P = \"end\""},
       "t end "},
      {"skipped loop as the last lines of the program",
       {"$P = \"a\"", "$DO = 0", "$P = \"x\"", "$AGAIN"}, "a | a | ", 2},

      // ---- $IF, $ELSEIF, $ELSE: exactly one branch runs
      {"true $IF without $ELSE", {"$IF = 1", "$P = \"t\"", "$ENDIF", "$P = \"end\""}, "t end "},
      {"false $IF without $ELSE", {"$IF = 0", "$P = \"t\"", "$ENDIF", "$P = \"end\""}, "end "},
      {"true $IF with $ELSE",
       {"$IF = 1", "$P = \"t\"", "$ELSE", "$P = \"e\"", "$ENDIF", "$P = \"end\""}, "t end "},
      {"false $IF with $ELSE",
       {"$IF = 0", "$P = \"t\"", "$ELSE", "$P = \"e\"", "$ENDIF", "$P = \"end\""}, "e end "},
      {"-1 is false", {"$IF = -1", "$P = \"t\"", "$ELSE", "$P = \"e\"", "$ENDIF"}, "e "},
      {"0.0 is false", {"$IF = 0.0", "$P = \"t\"", "$ELSE", "$P = \"e\"", "$ENDIF"}, "e "},
      {"0.5 is true", {"$IF = 0.5", "$P = \"t\"", "$ELSE", "$P = \"e\"", "$ENDIF"}, "t "},
      {"first test true: later tests are not evaluated",
       {"A = 1", "$IF = A = 1", "$P = \"one\"", "$ELSEIF = NOSUCH = 2", "$P = \"two\"",
        "$ELSE", "$P = \"other\"", "$ENDIF", "$P = \"end\""},
       "one end "},
      {"second test true",
       {"A = 2", "$IF = A = 1", "$P = \"one\"", "$ELSEIF = A = 2", "$P = \"two\"",
        "$ELSEIF = A = 2", "$P = \"again\"", "$ELSE", "$P = \"other\"", "$ENDIF",
        "$P = \"end\""},
       "two end "},
      {"third test true, no $ELSE",
       {"A = 3", "$IF = A = 1", "$P = \"one\"", "$ELSEIF = A = 2", "$P = \"two\"",
        "$ELSEIF = A = 3", "$P = \"three\"", "$ENDIF", "$P = \"end\""},
       "three end "},
      {"no test true: the $ELSE branch",
       {"A = 9", "$IF = A = 1", "$P = \"one\"", "$ELSEIF = A = 2", "$P = \"two\"", "$ELSE",
        "$P = \"other\"", "$ENDIF", "$P = \"end\""},
       "other end "},
      {"no test true and no $ELSE",
       {"A = 9", "$IF = A = 1", "$P = \"one\"", "$ELSEIF = A = 2", "$P = \"two\"", "$ENDIF",
        "$P = \"end\""},
       "end "},
      {"chain inside a loop picks a branch each round",
       {"I = 0", "$DO = 3", "I = I + 1", "$IF = I = 1", "$P = \"one\"", "$ELSEIF = I = 2",
        "$P = \"two\"", "$ELSE", "$P = \"more\"", "$ENDIF", "$AGAIN"},
       "one two more "},
      {"taken branch with a loop in it",
       {"$IF = 1", "$DO = 2", "$P = \"x\"", "$AGAIN", "$ELSE", "$P = \"e\"", "$ENDIF",
        "$P = \"end\""},
       "x x end "},
      {"nested chains",
       {"A = 2", "B = 1", "$IF = A = 1", "$P = \"a1\"", "$ELSEIF = A = 2", "$IF = B = 1",
        "$P = \"b1\"", "$ELSE", "$P = \"b?\"", "$ENDIF", "$P = \"a2\"", "$ELSE", "$P = \"a?\"",
        "$ENDIF", "$P = \"end\""},
       "b1 a2 end "},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto state = newState();
    EXPECT_EQ(walk(*state, c), c.printed);
  }
}

}  // namespace
