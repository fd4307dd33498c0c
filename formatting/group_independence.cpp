// Whether the line groups of the format program can run on many threads.
#include "formatting/group_independence.h"

#include <algorithm>
#include <string>
#include <vector>

#include "expressions/names_read.h"
#include "platform/text.h"
#include "run/keyword_numbers.h"

namespace fmt {

namespace {

using Names = std::vector<std::string>;

bool holds(const Names& assigned, const std::string& name) {
  return std::find(assigned.begin(), assigned.end(), name) != assigned.end();
}

/// Every name the value reads is in `assigned`. A value whose reads cannot
/// be named beforehand (a name made of a field's content, a text the
/// typed form leaves to the text algorithm) fails: it may read what a
/// worker does not hold.
bool readsOnly(const std::string& value, const Names& assigned) {
  Names read;
  if (!expr::namesReadBy(value, read)) return false;
  for (const std::string& name : read) {
    if (!holds(assigned, name)) return false;
  }
  return true;
}

/// Names in both.
Names common(const Names& a, const Names& b) {
  Names both;
  for (const std::string& name : a) {
    if (holds(b, name)) both.push_back(name);
  }
  return both;
}

/// The count of a $DO whose value is a whole number as written (0 to
/// 32767): the times its body runs; -1 for any other value.
int64_t literalCount(const std::string& value) {
  const std::string_view text = platform::trimBlanks(value);
  if (text.empty() || text.size() > 5) return -1;
  int64_t count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    count = count * 10 + (c - '0');
  }
  return count <= 32767 ? count : -1;
}

/// A group reads at most this many records with $N on many threads.
constexpr int64_t kMostFurtherRecords = 10000;

}  // namespace

int furtherRecordsOfGroups(const run::RunState& state) {
  const std::vector<run::StoredLine>& lines = state.program.lines;
  // Names assigned on every path to the line in hand. A loop may not run,
  // so after its end only what was assigned before it counts; after an
  // $IF, what every branch assigned, when one of them always runs (the
  // chain ends in $ELSE).
  Names assigned;
  // $N lines run by every group, each counted as often as the loops
  // around it run; `times`: how often the line in hand runs in a group,
  // -1 when that may differ from group to group (in a branch, or in a
  // loop whose count is not written as a number).
  int64_t further = 0;
  int64_t times = 1;
  struct Level {
    int end;              // the line after the block, from 1
    bool branches;        // an $IF or $ELSEIF block, not a $DO
    bool endsInElse;      // its last branch is an $ELSE branch
    Names before;         // `assigned` when the block opened
    Names everyBranch;    // assigned at the end of each branch closed so far
    bool branchClosed;    // `everyBranch` holds one branch at least
    int64_t timesBefore;  // `times` when the block opened
  };
  std::vector<Level> open;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int position = static_cast<int>(i) + 1;
    while (!open.empty() && open.back().end <= position) {
      Level& level = open.back();
      if (level.branches && level.endsInElse) {
        // the $ELSE branch ends here; the $ELSEIF blocks of the chain,
        // nested in it, have closed already and left what their own
        // branches share
        assigned = common(level.everyBranch, assigned);
      } else {
        assigned = std::move(level.before);
      }
      times = level.timesBefore;
      open.pop_back();
    }
    const run::StoredLine& line = lines[i];
    const run::Fields& fields = line.fields;
    if (line.keyword == 0) {  // an assignment
      if (!readsOnly(fields.value(1), assigned)) return -1;
      if (!holds(assigned, fields.name)) assigned.push_back(fields.name);
      continue;
    }
    switch (line.keyword) {
      case run::kNext:
        // the records of a group are read with it where their number is known
        if (times < 0) return -1;
        further += times;
        if (further > kMostFurtherRecords) return -1;
        continue;
      case run::kWarning:
      case run::kFacetLabel:
        return -1;
      case run::kElse:
      case run::kElseIf:
        // a branch ends; the next starts from what held before the $IF
        if (!open.empty()) {
          Level& level = open.back();
          level.everyBranch =
              level.branchClosed ? common(level.everyBranch, assigned) : std::move(assigned);
          level.branchClosed = true;
          assigned = level.before;
        }
        continue;
      default:
        break;
    }
    for (int v = 1; v <= fields.count(); ++v) {
      if (!readsOnly(fields.value(v), assigned)) return -1;
    }
    if ((line.keyword == run::kDo || line.keyword == run::kIf) && line.blockAtBody > 0) {
      const run::Block& block = state.program.blocks[static_cast<size_t>(line.blockAtBody)];
      const bool branches = line.keyword == run::kIf;
      open.push_back(Level{block.end, branches, branches && block.elseAt > 0, assigned, Names(),
                           false, times});
      if (times >= 0) {
        const int64_t count = branches ? -1 : literalCount(fields.value(1));
        times = count < 0 ? -1 : times * count;
        if (times > kMostFurtherRecords) times = -1;
      }
    }
  }
  return static_cast<int>(further);
}

bool groupsRunApart(const run::RunState& state) { return furtherRecordsOfGroups(state) >= 0; }

}  // namespace fmt
