// What a line group did, recorded by a worker thread of a parallel pass
// instead of done: the thread that applies the groups in file order then
// does it to the run, so files and console come out as in a run on one
// thread.
//
// A worker runs each group with every current element unknown, on a
// variable store it keeps from group to group: a pass runs apart only when
// every variable a group reads is assigned earlier in the same group
// (formatting/group_independence.h), so the values earlier groups left are
// never read by the names the program holds, and the store tells the
// values the group in hand assigned by the group number written beside
// each (expr::Variables::group): a name made at run time, looked up, finds
// only those, as in an empty store (the group then ends unsure). Whatever
// would make the group depend on an earlier one (a rating whose element
// the group has not set), and anything else a worker does not record (a
// fault, a failed evaluation, $N, $W, $FL), makes the group "unsure": the
// applying thread then runs that group itself, on the run's own state,
// exactly as a run on one thread would. So does a group that would take
// the chunk's record past its budget (Chunk::recordBudget), and every
// group after it.
#ifndef KORVANT_RUN_GROUP_RECORD_H_
#define KORVANT_RUN_GROUP_RECORD_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fmt {
class DesignTally;  // the design counts of the ratings (formatting/design_tally.h)
}

namespace run {

/// A record longer than this is not kept in more copies than it needs: the
/// room a copy took is given back once the record is done with, and a
/// worker leaves its group to the applying thread, which holds it already.
constexpr size_t kLongRecord = size_t{1} << 20;

/// A current element a worker has not set in this group.
constexpr int32_t kUnknownElement = INT32_MIN;

/// Thrown inside a worker when its group must be run by the applying thread.
struct GroupUnsure {};

/// Ends the group in hand as unsure. Never returns.
[[noreturn]] inline void groupUnsure() { throw GroupUnsure{}; }

/// One line group.
struct GroupOutcome {
  bool unsure = false;
  size_t firstRequest = 0, requestCount = 0;
  /// Of the requests, those that are not the same as the request at their
  /// place in the group before, and those with further fields, which are
  /// written again each time (in GroupLog::changedRequests).
  size_t firstChanged = 0, changedCount = 0;
  size_t firstRating = 0, ratingCount = 0;
  int64_t replications = 0;  ///< of its ratings together
  size_t firstText = 0, textCount = 0;
  size_t firstCurrent = 0, currentCount = 0;
};

/// The outcomes of the groups of one chunk, in order. Every text is kept
/// in `bytes`, so that the log is emptied for the next chunk without
/// freeing anything.
struct GroupLog {
  /// A text of `bytes`.
  struct Text {
    size_t at = 0, size = 0;
  };
  /// A $LABEL of the first pass, with its values evaluated as defineElement
  /// evaluates them.
  struct ElementRequest {
    int facet = 0;
    int32_t number = 0;
    Text label;    ///< trimmed
    Text further;  ///< the fields after the third, each behind ","
    /// The compiled line that asked, and the key of what its label is made
    /// from (fmt::recordRepeatedElement); nullptr and -1: none.
    const void* site = nullptr;
    int32_t key = -1;
  };
  /// A $RATING of the second pass: the current elements of facets 1..n
  /// (in `elements`), the rating and its replication; and how the worker's
  /// own rating writer took it (see Segment).
  struct RatingRequest {
    size_t firstElement = 0;
    Text rating;
    int32_t replication = 1;
    /// The worker's pending line holds this rating alone afterwards.
    bool fresh = false;
    size_t outputAfter = 0;  ///< the worker's output after it, in bytes
    int64_t linesAfter = 0;  ///< and in data lines
  };
  /// The pending line of a rating writer, as it stands.
  struct Pending {
    size_t firstElement = 0;  ///< facets 1..n in `elements`
    int rangeFacet = 0;
    int32_t rangeHigh = 0;
    Text text;
    int32_t replication = 0;
  };
  /// Groups whose ratings the worker also wrote with a rating writer of its
  /// own, which started without a pending line. Once the run's writer,
  /// given the same ratings, is left with a pending line that holds one
  /// rating alone where the worker's was left with it too, the two writers
  /// are in the same state and write the same lines from there on: the run
  /// then takes the worker's output from that point, and its pending line
  /// at the end of the stretch.
  struct Segment {
    size_t endGroup = 0;       ///< the groups before this one, from the one after the last segment
    size_t outputEnd = 0;      ///< the worker's output at the end, in bytes
    int64_t linesEnd = 0;      ///< and in data lines
    Pending pending;           ///< the worker's pending line at the end
  };
  /// A line for the console ($P) or the head text ($T), or a notice that
  /// a run gives once (`once`: set when it has been given; the notice is
  /// printed only while it is not).
  struct TextRequest {
    bool console = false;
    Text text;
    std::atomic<bool>* once = nullptr;
    /// The log's requests before it: a new element is announced between
    /// the lines as on one thread.
    size_t requestsBefore = 0;
  };
  /// A variable assigned, in the order of the worker's store, with its
  /// value (see Snapshot). A name the run's store does not hold yet is one
  /// no earlier group assigned, so the worker's store holds it in the order
  /// of first assignment too.
  struct Variable {
    size_t name = 0;  ///< in `names`
    Text value;
  };
  /// The store as a run on one thread has it before group `beforeGroup`
  /// (the log's number of groups: after the chunk's last), given as the
  /// variables settled groups assigned since the snapshot before, each
  /// once with its value there. The applying thread needs the store only
  /// where it runs a group itself and at the end of the chunk, so the
  /// worker takes one before each group it left unsure and after the
  /// last: the record grows with the variables, not with the variables
  /// times the groups. (A settled group that the applying thread runs
  /// after all, its element requests meeting a fault or a warning there,
  /// finds the store by running the groups before it again, quietly.)
  struct Snapshot {
    size_t beforeGroup = 0;
    size_t firstVariable = 0, count = 0;
  };

  std::string bytes;
  /// Where `bytes` holds each of the 256 characters once (kNoSingles: it
  /// does not): a rating of one character, the usual one, is kept as its
  /// place there instead of copied.
  static constexpr size_t kNoSingles = SIZE_MAX;
  size_t singles = kNoSingles;
  /// What the worker's rating writer wrote, line ends included.
  std::string output;
  std::vector<Segment> segments;
  std::vector<GroupOutcome> groups;
  std::vector<ElementRequest> requests;
  std::vector<size_t> changedRequests;
  std::vector<RatingRequest> ratings;
  std::vector<int32_t> elements;
  std::vector<TextRequest> texts;
  std::vector<Variable> variables;
  std::vector<Snapshot> snapshots;
  /// The names of `variables`, each once in the chunk.
  std::vector<std::string> names;
  /// Current elements the group left set: (facet, element).
  std::vector<std::pair<int, int32_t>> currents;

  std::string_view text(const Text& t) const {
    return std::string_view(bytes).substr(t.at, t.size);
  }
  Text keep(std::string_view text) {
    Text t{bytes.size(), text.size()};
    bytes.append(text.data(), text.size());
    return t;
  }
  void addRequest(int facet, int32_t number, std::string_view label, std::string_view further,
                  const void* site = nullptr, int32_t key = -1) {
    requests.push_back(ElementRequest{facet, number, keep(label), keep(further), site, key});
  }
  /// Puts the 256 characters in `bytes` (see `singles`).
  void keepSingles() {
    singles = bytes.size();
    for (int c = 0; c < 256; ++c) bytes.push_back(static_cast<char>(c));
  }
  /// A rating, whose current elements the caller appends to `elements`.
  RatingRequest& addRating(std::string_view rating, int32_t replication) {
    RatingRequest request;
    request.firstElement = elements.size();
    request.rating = rating.size() == 1 && singles != kNoSingles
                         ? Text{singles + static_cast<unsigned char>(rating[0]), 1}
                         : keep(rating);
    request.replication = replication;
    ratings.push_back(request);
    return ratings.back();
  }
  void addText(bool console, std::string_view text, std::atomic<bool>* once = nullptr) {
    texts.push_back(TextRequest{console, keep(text), once, requests.size()});
  }
  /// (A worker keeps a request that repeats one of the group before it
  /// with that request's texts.)
  static bool sameText(const Text& a, const Text& b) { return a.at == b.at && a.size == b.size; }
  bool sameRequest(const ElementRequest& a, const ElementRequest& b) const {
    return a.facet == b.facet && a.number == b.number &&
           (sameText(a.label, b.label) || text(a.label) == text(b.label)) &&
           (sameText(a.further, b.further) || text(a.further) == text(b.further));
  }
  /// The memory the log holds, room kept for more included (a log is
  /// emptied for the next chunk without freeing anything); `output` as if
  /// it held `outputSize` bytes, when that is more than its room.
  size_t heldBytes(size_t outputSize = 0) const {
    return bytes.capacity() + std::max(output.capacity(), outputSize) +
           segments.capacity() * sizeof(Segment) + groups.capacity() * sizeof(GroupOutcome) +
           requests.capacity() * sizeof(ElementRequest) +
           changedRequests.capacity() * sizeof(size_t) +
           ratings.capacity() * sizeof(RatingRequest) + elements.capacity() * sizeof(int32_t) +
           texts.capacity() * sizeof(TextRequest) + variables.capacity() * sizeof(Variable) +
           snapshots.capacity() * sizeof(Snapshot) + names.capacity() * sizeof(std::string) +
           currents.capacity() * sizeof(currents[0]);
  }

  void clear() {
    bytes.clear();
    singles = kNoSingles;
    output.clear();
    segments.clear();
    groups.clear();
    requests.clear();
    changedRequests.clear();
    ratings.clear();
    elements.clear();
    texts.clear();
    variables.clear();
    snapshots.clear();
    names.clear();
    currents.clear();
  }
};

/// Set in the run state of a worker: where its groups are recorded.
struct GroupRecorder {
  GroupLog* log = nullptr;
  /// For each place of the worker's variable store, 1 + the place of its
  /// name in the log's `names`; 0 where the chunk has not named it yet.
  std::vector<size_t> nameInLog;
  /// The values of the worker's store that bear this group number or a
  /// lower one are in the log's snapshots already, or are not to be given
  /// (those of a group left unsure).
  uint32_t snapshotGroup = 0;
  /// The requests of the group in hand start here in the log; those of
  /// the group before it, when that one ran to its end in the same chunk,
  /// at `beforeRequest` (`beforeCount` of them).
  size_t firstRequest = 0, beforeRequest = 0, beforeCount = 0;
  /// The compiled line whose request is settled next, and its label's key
  /// (ElementRequest::site, key).
  const void* site = nullptr;
  int32_t key = -1;
  /// The chunk's Chunk::recordBudget; `full`: a group's ratings passed it
  /// while it ran (fmt::recordRating), which ended that group unsure.
  size_t budget = 0;
  bool full = false;
  /// The worker's tally of the second pass (nullptr: none), which counts
  /// each rating as it is recorded; `tallied`: of the group in hand's
  /// ratings, those it has counted (taken out again when the group is not
  /// kept).
  fmt::DesignTally* tally = nullptr;
  size_t tallied = 0;
};

/// One record of the file and where it stands; the group's number is the
/// chunk's first number and its place in the chunk.
struct GroupSpan {
  size_t offset = 0, size = 0;  ///< the record in Chunk::text
  int64_t linesRead = 0;        ///< linesRead with this record in hand
};

/// Line groups of the $Input file read together, and what a worker
/// recorded for them. A group is one record, and the further records it
/// reads with $N where every group reads as many.
struct Chunk {
  std::string text;
  std::vector<GroupSpan> groups;  ///< the first record of each group
  /// The records each group reads with $N, `furtherPerGroup` of them a
  /// group: group i's from further[i * furtherPerGroup] on (a last group
  /// that met the end of the file has fewer).
  std::vector<GroupSpan> further;
  size_t furtherPerGroup = 0;
  int64_t firstGroup = 0;  ///< the number of its first line group
  /// linesRead once the record after the chunk's last group is read (for
  /// the others, the next group's linesRead)
  int64_t linesAfterLast = 0;
  GroupLog log;
  std::string lastKeywordLine;  ///< the worker's, after its last group
  /// The most a worker's record of the chunk may hold (GroupLog::heldBytes,
  /// with the room it keeps; 0: no bound): the groups past it are left to
  /// the applying thread.
  size_t recordBudget = 0;

  int64_t groupNumber(size_t i) const { return firstGroup + static_cast<int64_t>(i); }
  int64_t linesAfter(size_t i) const {
    return i + 1 < groups.size() ? groups[i + 1].linesRead : linesAfterLast;
  }
  std::string_view record(size_t i) const {
    return std::string_view(text).substr(groups[i].offset, groups[i].size);
  }
  void clear() {
    // a chunk that held a long record gives its room back before reuse
    if (text.capacity() > kLongRecord) std::string().swap(text);
    text.clear();
    groups.clear();
    further.clear();
    // a record that took more than its budget gives its room back too
    if (recordBudget != 0 && log.heldBytes() > recordBudget) {
      log = GroupLog();
    } else {
      log.clear();
    }
    lastKeywordLine.clear();
  }
};

}  // namespace run

#endif  // KORVANT_RUN_GROUP_RECORD_H_
