// Whether the line groups of the format program can run on many threads:
// decided once, before a pass, from the stored lines.
#ifndef KORVANT_FORMATTING_GROUP_INDEPENDENCE_H_
#define KORVANT_FORMATTING_GROUP_INDEPENDENCE_H_

#include "run/run_state.h"

namespace fmt {

/// True when no line group can take anything from the one before it: no
/// $W or $FL (their effect outlives the group), every variable that a line
/// reads is assigned by an earlier line of the same group on every path
/// through the loops and branches, and every group reads as many further
/// records with $N (none in a branch, none in a loop whose count is not a
/// whole number written as such, in the $DO line or in an assignment to the
/// variable it names on every path to it), so a pass reads them with their
/// group. A line
/// whose reads cannot be named here (a name made of a value, such as
/// R$Q(I)) keeps the pass on one thread.
bool groupsRunApart(const run::RunState& state);

/// The further records every line group reads with $N when the groups
/// can run apart (0 without $N); -1 when they cannot.
int furtherRecordsOfGroups(const run::RunState& state);

}  // namespace fmt

#endif  // KORVANT_FORMATTING_GROUP_INDEPENDENCE_H_
