// What a line group does to the run beyond its own variables and walk:
// the handlers and the compiled lines call these effects through the run
// state. On one thread they are done to the run; on a worker thread of a
// parallel pass they are recorded for the thread that applies the groups
// in file order (run/group_record.h), and whatever a worker cannot record
// ends its group as unsure.
#ifndef KORVANT_RUN_EFFECTS_H_
#define KORVANT_RUN_EFFECTS_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace fmt {
class ElementTable;
}

namespace run {

struct RunState;

/// How a first-pass $LABEL of the compiled lines was settled.
enum class ElementSettled {
  kByHandler,  ///< neither: the $LABEL handler defines the element
  kHeld,       ///< the element table holds it as asked and would change nothing nor say anything
  kRecorded,   ///< recorded for the applying thread
};

struct Effects {
  /// The group takes something from the run that a worker does not hold
  /// (a label the element table lacks, a failed evaluation, whose
  /// variable may be an earlier group's, a record over 1 MB) or leaves
  /// something that outlives it ($FL, $W): nothing on one thread; on a
  /// worker the group ends unsure and never returns.
  void (*needsTheRun)(RunState& state);
  /// A first-pass $LABEL with its values evaluated, the facet's current
  /// element already set: the element defined in the element table.
  /// `further`: the fields after the third, each behind ","; a fault or
  /// warning names `lineNumber` and shows `sourceText` or `numberText`,
  /// the element number as written.
  void (*defineElement)(RunState& state, int facet, int32_t number, const std::string& label,
                        const std::string& further, const std::string& numberText,
                        int64_t lineNumber, const std::string& sourceText);
  /// A first-pass $LABEL of the compiled lines: the facet, the element
  /// number (above 0) and the trimmed label.
  ElementSettled (*settleElement)(RunState& state, int facet, int32_t number,
                                  std::string_view label);
  /// A second-pass rating, trimmed and checked, with its replication:
  /// written to the ratings and counted.
  void (*rate)(RunState& state, std::string_view rating, int32_t replication);
  /// A line of $PRINT for the console (`console`) or of $TEXT for the head text.
  void (*giveLine)(RunState& state, bool console, std::string_view line);
  /// A notice that a run gives once, not given yet: printed, and `given` set.
  void (*giveNotice)(RunState& state, std::atomic<bool>& given, std::string_view line);
  /// The element table a second-pass $LABEL finds labels in: the run's
  /// own; on a worker, the run's table read where it lies (nothing changes
  /// it while the second pass runs), and where the worker holds none the
  /// group ends unsure.
  const fmt::ElementTable& (*elementsToRead)(RunState& state);
};

/// The effects done to the run (one thread, and the applying thread).
/// Defined with the effects themselves (formatting/group_effects.cpp).
const Effects& directEffects();

}  // namespace run

#endif  // KORVANT_RUN_EFFECTS_H_
