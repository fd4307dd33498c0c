// What a line group did, recorded by a worker thread of a parallel pass
// instead of done: the thread that applies the groups in file order then
// does it to the run, so files and console come out as in a run on one
// thread.
//
// A worker runs each group with an empty variable store and with every
// current element unknown. Whatever would make the group depend on an
// earlier one (a variable read before the group assigns it, a rating
// whose element the group has not set), and anything else a worker does
// not record (a fault, a failed evaluation, $N, $W, $FL), makes the group
// "unsure": the applying thread then runs that group itself, on the run's
// own state, exactly as a run on one thread would.
#ifndef KORVANT_RUN_GROUP_RECORD_H_
#define KORVANT_RUN_GROUP_RECORD_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace run {

/// A current element a worker has not set in this group.
constexpr int32_t kUnknownElement = INT32_MIN;

/// Thrown inside a worker when its group must be run by the applying thread.
struct GroupUnsure {};

/// Ends the group in hand as unsure. Never returns.
[[noreturn]] inline void groupUnsure() { throw GroupUnsure{}; }

/// A $LABEL of the first pass, with its values evaluated as defineElement
/// evaluates them.
struct ElementRequest {
  int facet = 0;
  int32_t number = 0;
  std::string label;    ///< trimmed
  std::string further;  ///< the fields after the third, each behind ","
};

/// A $RATING of the second pass: the current elements of facets 1..n
/// (in `GroupLog::elements`), the rating and its replication.
struct RatingRequest {
  size_t firstElement = 0;
  std::string rating;
  int32_t replication = 1;
};

/// A line for the console ($P) or the head text ($T).
struct TextRequest {
  bool console = false;
  std::string text;
};

/// One line group.
struct GroupOutcome {
  bool unsure = false;
  size_t firstRequest = 0, requestCount = 0;
  size_t firstRating = 0, ratingCount = 0;
  size_t firstText = 0, textCount = 0;
  size_t firstVariable = 0, variableCount = 0;
  size_t firstCurrent = 0, currentCount = 0;
  /// The stored line executed last (index from 0), or -1.
  int lastLine = -1;
};

/// The outcomes of the groups of one chunk, in order.
struct GroupLog {
  std::vector<GroupOutcome> groups;
  std::vector<ElementRequest> requests;
  std::vector<RatingRequest> ratings;
  std::vector<int32_t> elements;  ///< current elements of the ratings
  std::vector<TextRequest> texts;
  /// Variables the group assigned, in its order of first assignment, with
  /// their last values.
  std::vector<std::pair<std::string, std::string>> variables;
  /// Current elements the group left set: (facet, element).
  std::vector<std::pair<int, int32_t>> currents;

  void clear() {
    groups.clear();
    requests.clear();
    ratings.clear();
    elements.clear();
    texts.clear();
    variables.clear();
    currents.clear();
  }
};

/// Set in the run state of a worker: where its groups are recorded.
struct GroupRecorder {
  GroupLog* log = nullptr;
  /// Set by the applying thread when the pass ends early: a worker then
  /// stops at its next break check.
  const std::atomic<bool>* cancelled = nullptr;
};

}  // namespace run

#endif  // KORVANT_RUN_GROUP_RECORD_H_
