// Whether the line groups of the format program can run on many threads.
#include "formatting/group_independence.h"

#include <algorithm>
#include <string>
#include <utility>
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

/// Variables whose value is a whole number written as such (0 to 32767),
/// the same on every path to the line in hand: name and value.
using Counts = std::vector<std::pair<std::string, int64_t>>;

void forget(Counts& counts, const std::string& name) {
  counts.erase(std::remove_if(counts.begin(), counts.end(),
                              [&](const auto& count) { return count.first == name; }),
               counts.end());
}

/// The entries of `a` that `b` holds with the same value.
Counts sameIn(const Counts& a, const Counts& b) {
  Counts both;
  for (const auto& count : a) {
    if (std::find(b.begin(), b.end(), count) != b.end()) both.push_back(count);
  }
  return both;
}

/// The times the body of a $DO of this value runs, when every group runs
/// it as often: a whole number as written, or a variable that holds one
/// (`counts`); -1 otherwise.
int64_t loopCount(const std::string& value, const Counts& counts) {
  const int64_t written = literalCount(value);
  if (written >= 0) return written;
  std::string name(platform::trimBlanks(value));
  platform::toUpperAscii(name);
  Names read;
  if (!expr::namesReadBy(value, read) || read.size() != 1 || read[0] != name) return -1;
  for (const auto& count : counts) {
    if (count.first == name) return count.second;
  }
  return -1;
}

/// Every name the assignments of lines [from, to) assign (positions from 1).
void assignedIn(const std::vector<run::StoredLine>& lines, int from, int to, Names& names) {
  for (int p = from; p < to && p <= static_cast<int>(lines.size()); ++p) {
    const run::StoredLine& line = lines[static_cast<size_t>(p - 1)];
    if (line.keyword == 0) names.push_back(line.fields.name);
  }
}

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
  Counts counts;
  struct Level {
    int end;              // the line after the block, from 1
    bool branches;        // an $IF or $ELSEIF block, not a $DO
    bool endsInElse;      // its last branch is an $ELSE branch
    Names before;         // `assigned` when the block opened
    Names everyBranch;    // assigned at the end of each branch closed so far
    bool branchClosed;    // `everyBranch` holds one branch at least
    int64_t timesBefore;  // `times` when the block opened
    Counts countsBefore;  // `counts` when the block opened (a $DO: less what its body assigns)
    Counts countsEveryBranch;  // the same in `counts` at the end of each branch closed so far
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
        counts = sameIn(level.countsEveryBranch, counts);
      } else if (level.branches) {  // or no branch runs
        assigned = std::move(level.before);
        counts = sameIn(level.branchClosed ? sameIn(level.countsBefore, level.countsEveryBranch)
                                           : level.countsBefore,
                        counts);
      } else {  // a loop's body: as it stood before any run of it
        assigned = std::move(level.before);
        counts = std::move(level.countsBefore);
      }
      times = level.timesBefore;
      open.pop_back();
    }
    const run::StoredLine& line = lines[i];
    const run::Fields& fields = line.fields;
    if (line.keyword == 0) {  // an assignment
      if (!readsOnly(fields.value(1), assigned)) return -1;
      if (!holds(assigned, fields.name)) assigned.push_back(fields.name);
      forget(counts, fields.name);
      const int64_t count = literalCount(fields.value(1));
      if (count >= 0) counts.emplace_back(fields.name, count);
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
          level.countsEveryBranch =
              level.branchClosed ? sameIn(level.countsEveryBranch, counts) : std::move(counts);
          level.branchClosed = true;
          assigned = level.before;
          counts = level.countsBefore;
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
      const int64_t count = branches ? -1 : loopCount(fields.value(1), counts);
      if (!branches) {
        // a later run of the body starts from what an earlier one assigned
        Names changed;
        assignedIn(lines, position + 1, block.end, changed);
        for (const std::string& name : changed) forget(counts, name);
      }
      open.push_back(Level{block.end, branches, branches && block.elseAt > 0, assigned, Names(),
                           false, times, counts, Counts()});
      if (times >= 0) {
        times = count < 0 ? -1 : times * count;
        if (times > kMostFurtherRecords) times = -1;
      }
    }
  }
  return static_cast<int>(further);
}

bool groupsRunApart(const run::RunState& state) { return furtherRecordsOfGroups(state) >= 0; }

}  // namespace fmt
