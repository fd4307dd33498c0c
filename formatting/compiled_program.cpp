// The format program compiled once into typed operations.
//
// Every operation first computes all it needs; where an evaluation gives
// up, or a value would lead to a message, a warning or a case the
// operation does not know, it returns false before it has changed anything,
// and the walker runs the line with its own handler, which then decides.
#include "formatting/compiled_program.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/data_reader.h"
#include "expressions/number_text.h"
#include "expressions/typed_expression.h"
#include "formatting/element_table.h"
#include "formatting/format_walker.h"
#include "formatting/rating_writer.h"
#include "keywords/keyword_table.h"
#include "platform/system.h"
#include "platform/text.h"

namespace fmt {

namespace {

enum class LineKind { kWalker, kAssignment, kLabel, kDo, kIf, kRating, kAgain, kElse, kEnd };

constexpr size_t kNoPlace = static_cast<size_t>(-1);

/// Where one variable's entry lies in the store: found by its name once,
/// and again only after the store was emptied (names keep their places
/// until then).
class VariablePlace {
 public:
  explicit VariablePlace(std::string name) : name_(std::move(name)) {}

  /// The entry's place, below the store's count; kNoPlace while the
  /// variable is not set.
  [[gnu::always_inline]] size_t in(const expr::Variables& vars) {
    const size_t at = place_;
    if (generation_ == vars.generation && at < vars.count) return at;
    return find(vars);
  }

  /// The whole number kept beside the variable's value (-1: its value is
  /// not one, or the variable is not set). Equal numbers, equal texts.
  [[gnu::always_inline]] int32_t keptNumber(const expr::Variables& vars) {
    const size_t at = in(vars);
    return at == kNoPlace ? -1 : vars.kept[at].number;
  }

 private:
  [[gnu::noinline]] size_t find(const expr::Variables& vars) {
    auto found = vars.index.find(name_);
    if (found == vars.index.end()) return kNoPlace;
    const size_t at = found->second;
    if (at >= vars.count) return kNoPlace;
    place_ = at;
    generation_ = vars.generation;
    return at;
  }

  std::string name_;
  size_t place_ = kNoPlace;
  size_t generation_ = 0;  ///< of the store when place_ was found
};

/// Values made before, by the text of the one variable an expression reads
/// when it reads nothing else (or by nothing, when it reads nothing): such
/// an expression gives the same value, or gives up, for the same text.
/// Kept only for expressions that the walk evaluates: the common shapes
/// cost less than a lookup. A text that is a whole number is found by
/// that number, kept beside the variable; any other short text by its
/// characters. One value per place; bounded, and left off where values
/// seldom repeat.
class ValueMemo {
 public:
  static constexpr size_t kSize = 32;
  static constexpr size_t kMostKey = 16;    ///< longer variable texts are not looked up
  static constexpr size_t kMostValue = 40;  ///< longer values are not kept
  static constexpr int kMostMemos = 256;    ///< kept values for so many expressions a program

  /// Where a value is looked for and kept.
  struct Key {
    size_t at = kNoPlace;  ///< the place; kNoPlace: the value is not to be kept
    int32_t number = 0;    ///< the variable's kept number, or -1: its text is the key
    const std::string* text = nullptr;  ///< the variable's text, when it is the key
  };

  ValueMemo(bool readsVariable, std::string name)
      : readsVariable_(readsVariable), variable_(std::move(name)) {}

  bool off() const { return off_; }

  /// The value kept for the variable's present text; false: none, and
  /// `key` tells where to keep it.
  [[gnu::always_inline]] bool find(const expr::Variables& vars, expr::TypedValue& out,
                                   Key& key) {
    ++lookups_;
    int32_t number = 0;  // reading nothing: one value
    size_t place = kNoPlace;
    if (readsVariable_) {
      place = variable_.in(vars);
      if (place == kNoPlace) return false;  // not set: the evaluation decides
      number = vars.kept[place].number;
    }
    key.number = number;
    if (number >= 0) {
      key.at = static_cast<size_t>(number) % kSize;
      const Entry& entry = entries_[key.at];
      if (entry.keySize != kNumberKey || entry.packed != static_cast<uint64_t>(number)) {
        return false;
      }
      return hit(entry, out);
    }
    const std::string& text = vars.entries[place].second;
    const size_t n = text.size();
    if (n > kMostKey) return false;
    key.text = &text;
    key.at = slotOf(text);
    const Entry& entry = entries_[key.at];
    if (entry.keySize != n) return false;
    if (n <= 8 ? entry.packed != pack(text.data(), n)
               : std::memcmp(entry.key, text.data(), n) != 0) {
      return false;
    }
    return hit(entry, out);
  }

  /// Keeps `value`, whose text is `text`, where `key` tells.
  void keep(const Key& key, const expr::TypedValue& value, std::string_view text) {
    if (lookups_ >= 1024) {  // mostly new values: looking them up costs more than it saves
      if (hits_ * 2 < lookups_) off_ = true;
      lookups_ = hits_ = 0;
    }
    if (off_ || key.at == kNoPlace || text.size() > kMostValue) return;
    Entry& entry = entries_[key.at];
    if (key.number >= 0) {
      entry.keySize = kNumberKey;
      entry.packed = static_cast<uint64_t>(key.number);
    } else {
      const std::string& k = *key.text;
      const size_t n = k.size();
      entry.keySize = static_cast<uint8_t>(n);
      if (n <= 8) {
        entry.packed = pack(k.data(), n);
      } else {
        std::memcpy(entry.key, k.data(), n);
      }
    }
    entry.isNumber = value.isNumber;
    entry.number = value.number;
    entry.textSize = static_cast<uint8_t>(text.size());
    std::memcpy(entry.text, text.data(), text.size());
  }

 private:
  struct Entry {
    uint8_t keySize = kNoKey;  ///< kNoKey: nothing kept here; kNumberKey: kept by number
    uint8_t textSize = 0;
    bool isNumber = false;
    int32_t number = 0;
    uint64_t packed = 0;      ///< the kept number, or a text of up to 8 characters (pack)
    char key[kMostKey] = {};  ///< a longer variable's text
    char text[kMostValue] = {};  ///< the value's text
  };
  static constexpr uint8_t kNoKey = 255;
  static constexpr uint8_t kNumberKey = 254;

  bool hit(const Entry& entry, expr::TypedValue& out) {
    ++hits_;
    out.isNumber = entry.isNumber;
    out.number = entry.number;
    out.text = std::string_view(entry.text, entry.textSize);
    return true;
  }

  /// The place of a text key: its size and its last three characters,
  /// weighed as decimal digits are, so fields of one character each find
  /// places of their own.
  static size_t slotOf(const std::string& key) {
    const size_t n = key.size();
    const unsigned char* k = reinterpret_cast<const unsigned char*>(key.data());
    size_t v = 33 * n;
    if (n >= 1) v += k[n - 1];
    if (n >= 2) v += 10 * size_t{k[n - 2]};
    if (n >= 3) v += 100 * size_t{k[n - 3]};
    return v % kSize;
  }
  /// Up to 8 characters in one number: for each size, texts and numbers
  /// are one to one.
  static uint64_t pack(const char* x, size_t n) {
    if (n >= 4) return load<uint32_t>(x) | uint64_t{load<uint32_t>(x + n - 4)} << 32;
    if (n == 0) return 0;
    const auto byte = [x](size_t i) { return uint64_t{static_cast<unsigned char>(x[i])}; };
    return byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16;
  }
  template <typename T>
  static T load(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  bool readsVariable_;
  VariablePlace variable_;  ///< the variable it reads
  std::array<Entry, kSize> entries_{};
  size_t lookups_ = 0, hits_ = 0;
  bool off_ = false;
};

/// A typed expression, with its values kept where the walk evaluates it
/// and it reads at most one variable and nothing else.
class Expression {
 public:
  /// `memosLeft`: how many more expressions of the program may keep values.
  bool compile(char command, std::string_view text, int& memosLeft) {
    if (!typed_.compile(command, text)) return false;
    names_.clear();
    bool one = typed_.readsOnlyVariables(names_);
    for (const std::string& name : names_) one = one && name == names_.front();
    if (!one) {
      names_.clear();
    } else if (names_.size() > 1) {
      names_.resize(1);
    }
    readsOneVariable_ = one;
    if (memosLeft > 0 && one && !typed_.runsOwnShape()) {
      memo_ = std::make_unique<ValueMemo>(!names_.empty(),
                                          names_.empty() ? std::string() : names_.front());
      memoInUse_ = memo_.get();
      --memosLeft;
    }
    return true;
  }
  const expr::TypedValue* constant() const { return typed_.constant(); }
  /// It reads nothing but one variable, `variable()`, or nothing at all
  /// (variable() empty): its value is the same for the same text of it.
  bool readsOneVariable() const { return readsOneVariable_; }
  const std::string& variable() const {
    static const std::string kNone;
    return names_.empty() ? kNone : names_.front();
  }

  /// As TypedExpression::evaluate: the value's views stay valid until the
  /// next evaluation of this expression or a change of a variable.
  [[gnu::always_inline]] bool evaluate(const expr::TypedEnv& env, expr::TypedValue& out) {
    ValueMemo* memo = memoInUse_;
    if (memo == nullptr) return typed_.evaluate(env, out);
    ValueMemo::Key key;
    if (memo->find(*env.vars, out, key)) return true;
    return evaluateAndKeep(env, out, key);
  }

  std::string_view textOf(const expr::TypedValue& value) {
    if (!value.isNumber || value.text.data() != nullptr) return value.text;  // at hand
    return typed_.textOf(value);
  }

 private:
  [[gnu::noinline]] bool evaluateAndKeep(const expr::TypedEnv& env, expr::TypedValue& out,
                                         const ValueMemo::Key& key) {
    if (!typed_.evaluate(env, out)) return false;
    memo_->keep(key, out, typed_.textOf(out));
    if (memo_->off()) memoInUse_ = nullptr;
    return true;
  }

  expr::TypedExpression typed_;
  std::unique_ptr<ValueMemo> memo_;
  ValueMemo* memoInUse_ = nullptr;  ///< memo_ while it is on
  std::vector<std::string> names_;  ///< the one variable it reads, if any
  bool readsOneVariable_ = false;
};

/// First-pass $LABEL: elements this line found known, each with what made
/// the line leave the table alone. While the table has not changed since,
/// the same element with the same label text (the same text of the one
/// variable the label reads) is known again without a look at the table.
class KnownElements {
 public:
  static constexpr int kMostLines = 256;  ///< lines of a program that keep them

  explicit KnownElements(std::string labelVariable)
      : readsVariable_(!labelVariable.empty()), variable_(std::move(labelVariable)) {}

  /// The key of the label's present text (0 without a label or for a
  /// label that reads no variable); -1: none.
  [[gnu::always_inline]] int32_t labelKey(const expr::Variables& vars) {
    return readsVariable_ ? variable_.keptNumber(vars) : 0;
  }

  /// The element was found known, with a label of key `label`, while the
  /// table was at `changes` and its label compared or not.
  [[gnu::always_inline]] bool known(int facet, int32_t number, int32_t label, uint64_t changes,
                                    bool compare) const {
    const Entry& entry = entries_[placeOf(number)];
    return entry.number == number && entry.facet == facet && entry.label == label &&
           entry.changes == changes && (entry.compared || !compare);
  }
  void keep(int facet, int32_t number, int32_t label, uint64_t changes, bool compared) {
    entries_[placeOf(number)] = {number, facet, label, compared, changes};
  }

 private:
  struct Entry {
    int32_t number = 0;  ///< 0: nothing kept (numbers checked are above 0)
    int facet = 0;
    int32_t label = -1;
    bool compared = false;  ///< the label was compared with the table's
    uint64_t changes = 0;
  };
  static constexpr size_t kSize = 32;
  static size_t placeOf(int32_t number) { return static_cast<size_t>(number) % kSize; }

  bool readsVariable_;
  VariablePlace variable_;  ///< the one variable the label reads
  std::array<Entry, kSize> entries_{};
};

struct CompiledLine {
  LineKind kind = LineKind::kWalker;
  const std::string* text = nullptr;  ///< the stored line, as fault reports show it
  const std::string* name = nullptr;  ///< the stored line's name: the variable assigned
  Expression first, second, third;
  bool hasLabel = false;  ///< $LABEL: a third value
  int facet = 0;          ///< $LABEL: the facet when value 1 is a constant (0: evaluated)
  int block = 0;          ///< $DO, $IF: the block whose body follows
  int position = 0;       ///< the line's own position, from 1
  CompiledLine* elseLine = nullptr;  ///< $IF: its block's line after $ELSE (nullptr: none)
  CompiledLine* endLine = nullptr;   ///< $IF: its block's line after $ENDIF
  bool conditionalDo = false;  ///< $DO value in parentheses: kept as written
  size_t place = kNoPlace;     ///< assignment: place in the Vstack when last found
  /// Assignment: of the Vstack when `place` was found (kNoPlace: not yet).
  /// The store only loses entries when it is emptied, which moves its
  /// generation, so the place holds while the generation is the same.
  size_t generation = kNoPlace;
  std::unique_ptr<KnownElements> known;  ///< $LABEL: elements found known, if kept
  std::string label;  ///< $LABEL: a label with its commas made blanks
};

}  // namespace

struct CompiledProgram {
  const run::StoredLine* lines = nullptr;
  size_t count = 0;
  /// The compiled lines, and after them the end (kEnd), where a walk that
  /// goes on past the last line arrives.
  std::vector<CompiledLine> compiled;
  int compiledLines = 0;
};

}  // namespace fmt

void run::CompiledProgramDeleter::operator()(fmt::CompiledProgram* program) const {
  delete program;
}

namespace fmt {

namespace {

bool compileValue(Expression& e, char command, const std::string& value, int& memosLeft) {
  return !value.empty() && e.compile(command, value, memosLeft);
}

void compileLine(CompiledLine& out, const run::StoredLine& line, int& memosLeft,
                 int& knownLeft) {
  out.text = &line.text;
  out.name = &line.fields.name;
  const run::Fields& fields = line.fields;
  if (fields.name.empty()) return;
  if (fields.name[0] != '$') {
    if (fields.values.empty()) return;
    if (out.first.compile(0, fields.value(1), memosLeft)) out.kind = LineKind::kAssignment;
    return;
  }
  switch (line.keyword) {
    case keywords::kLabel:
      // facet and number (values 1, 2), perhaps a label (value 3)
      if (fields.count() < 2 || fields.count() > 3) return;
      if (!compileValue(out.first, 'I', fields.value(1), memosLeft) ||
          !compileValue(out.second, 'I', fields.value(2), memosLeft)) {
        return;
      }
      out.hasLabel = fields.count() == 3 && !fields.value(3).empty();
      if (out.hasLabel && !out.third.compile('U', fields.value(3), memosLeft)) return;
      if (const expr::TypedValue* constant = out.first.constant()) {
        int facet;
        if (expr::typedInteger16(*constant, facet) && facet >= 1) out.facet = facet;
      }
      out.kind = LineKind::kLabel;
      if (knownLeft > 0 && (!out.hasLabel || out.third.readsOneVariable())) {
        out.known = std::make_unique<KnownElements>(out.hasLabel ? out.third.variable()
                                                                 : std::string());
        --knownLeft;
      }
      return;
    case keywords::kDo:
    case keywords::kIf:
      if (fields.count() < 1 || line.blockAtBody <= 0 ||
          !compileValue(out.first, 'N', fields.value(1), memosLeft)) {
        return;
      }
      out.block = line.blockAtBody;
      out.conditionalDo = fields.value(1)[0] == '(';
      out.kind = line.keyword == keywords::kDo ? LineKind::kDo : LineKind::kIf;
      return;
    case keywords::kRating:
      // the first pass only checks the elements; the second needs value 1
      if (fields.count() != 1) return;
      if (!compileValue(out.first, 'U', fields.value(1), memosLeft)) out.first = Expression();
      out.kind = LineKind::kRating;
      return;
    case keywords::kAgain:
      out.kind = LineKind::kAgain;
      return;
    case keywords::kElse:
    case keywords::kElseIf:
      out.kind = LineKind::kElse;
      return;
    default:
      return;
  }
}

expr::TypedEnv envOf(run::RunState& state) {
  expr::TypedEnv env;
  env.vars = &state.vstack;
  env.record = state.pass.lastDataLine;
  env.separatorCode = state.settings.separatorCode;
  env.places = &state.evalCache->recordFields();
  env.recordSerial = state.pass.recordSerial;
  env.linesRead = state.pass.linesRead;
  env.groupsRead = state.pass.groupsRead;
  return env;
}

// Each step runs its line and gives the line to run next, or nullptr
// (nothing changed: the walker's handler decides).

/// The line at `position` of a walk over `lines`, the end (position
/// count + 1) included; nullptr outside.
[[gnu::always_inline]] inline CompiledLine* lineAt(CompiledLine* lines, unsigned count,
                                                   int position) {
  const unsigned at = static_cast<unsigned>(position - 1);
  return at <= count ? lines + at : nullptr;
}

[[gnu::noinline]] void assignNewPlace(CompiledLine& line, expr::Variables& vars,
                                      const std::string& name, const expr::TypedValue& value) {
  expr::assignVariableText(vars, name, line.first.textOf(value));
  auto found = vars.index.find(name);
  const bool known = found != vars.index.end() && found->second < vars.count;
  line.place = known ? found->second : kNoPlace;
  line.generation = known ? vars.generation : kNoPlace;
}

[[gnu::always_inline]] inline CompiledLine* runAssignment(CompiledLine& line,
                                                          run::RunState& state,
                                                          const expr::TypedEnv& env) {
  expr::TypedValue value;
  if (!line.first.evaluate(env, value)) return nullptr;
  expr::Variables& vars = state.vstack;
  if (line.generation != vars.generation || line.place >= vars.count) {
    assignNewPlace(line, vars, *line.name, value);
    return &line + 1;
  }
  expr::storeTypedValue(vars, line.place, value);  // may be a part of itself
  return &line + 1;
}

// A label with commas once the run has said how it takes them: each comma
// and the blanks after it made one blank, as defineElement makes it. False
// for a control code, and for the first comma, which the handler names.
[[gnu::noinline]] bool labelWithoutCommas(CompiledLine& line, const run::RunState& state,
                                          std::string_view& label) {
  for (char c : label) {
    if (static_cast<unsigned char>(c) < 32) return false;
  }
  if (!state.notices->commaInLabel.load(std::memory_order_acquire)) return false;
  commasAsBlanks(label, line.label);
  label = line.label;
  return true;
}

// The label of a first-pass $LABEL, trimmed (empty without one); false:
// the evaluation gave up, or the handler takes the label.
[[gnu::always_inline]] inline bool labelOf(CompiledLine& line, const run::RunState& state,
                                           const expr::TypedEnv& env, std::string_view& label) {
  label = std::string_view();
  if (!line.hasLabel) return true;
  expr::TypedValue value;
  if (!line.third.evaluate(env, value)) return false;
  label = platform::trimBlanks(line.third.textOf(value));
  if (labelNeedsCare(label)) return labelWithoutCommas(line, state, label);
  return true;
}

// First pass: the element's request, its label evaluated, settled by the
// run's effects: on one thread when the element of this number is known
// and keeps its label, or has no label to keep (the element table would
// change nothing and say nothing); on a worker, recorded for the thread
// that defines elements in the order of the file.
[[gnu::noinline]] bool settleElement(CompiledLine& line, run::RunState& state,
                                     const expr::TypedEnv& env, int facet, int32_t number) {
  // what the label is made from, taken before the label is evaluated
  KnownElements* known = line.known.get();
  const int32_t key = known != nullptr ? known->labelKey(*env.vars) : -1;
  std::string_view label;
  if (!labelOf(line, state, env, label)) return false;
  switch (state.effects->settleElement(state, facet, number, label)) {
    case run::ElementSettled::kByHandler:
      return false;
    case run::ElementSettled::kHeld:
      // kept only for the run's own table: a worker's stays empty
      if (key >= 0) {
        known->keep(facet, number, key, state.elements->changes(facet),
                    state.settings.warningLevel > 0 || label.empty());
      }
      break;
    case run::ElementSettled::kRecorded:
      break;
  }
  state.elements->setCurrentElement(facet, 1);
  return true;
}

[[gnu::always_inline]] inline bool knownElement(CompiledLine& line, run::RunState& state,
                                                const expr::TypedEnv& env, int facet,
                                                int32_t number) {
  ElementTable& table = *state.elements;
  KnownElements* known = line.known.get();
  if (known != nullptr &&
      known->known(facet, number, known->labelKey(*env.vars), table.changes(facet),
                   state.settings.warningLevel > 0)) {
    table.setCurrentElement(facet, 1);
    return true;
  }
  return settleElement(line, state, env, facet, number);
}

[[gnu::always_inline]] inline CompiledLine* runLabel(CompiledLine& line, run::RunState& state,
                                                     const expr::TypedEnv& env) {
  expr::TypedValue value;
  int facet = line.facet;
  int32_t number;
  if (facet == 0) {
    if (!line.first.evaluate(env, value) || !expr::typedInteger16(value, facet)) return nullptr;
    if (facet < 1) return nullptr;
  }
  if (facet > state.settings.facetCount) return nullptr;
  if (!line.second.evaluate(env, value)) return nullptr;
  if (value.isNumber) {
    number = value.number;  // as typedInteger32 gives it
  } else if (!expr::typedInteger32(value, number)) {
    return nullptr;
  }
  if (number <= 0) return nullptr;
  if (!state.pass.firstPass) {
    state.elements->setCurrentElement(facet, number);
    return &line + 1;
  }
  return knownElement(line, state, env, facet, number) ? &line + 1 : nullptr;
}

/// Ctrl+C: the run stops as the walker's handler would stop it.
[[gnu::noinline, gnu::cold]] void stopOnBreak(CompiledLine& line, run::RunState& state) {
  state.stack.nextPosition = line.position + 1;
  state.reading.runningLine = line.text;
  run::checkBreak(state);
}

[[gnu::always_inline]] inline CompiledLine* runDo(CompiledLine& line, run::RunState& state,
                                                  const expr::TypedEnv& env) {
  // a loop that reads no line still stops on Ctrl+C
  if (run::stopRequested(state)) stopOnBreak(line, state);
  expr::TypedValue value;
  if (line.conditionalDo || !line.first.evaluate(env, value) || !value.isNumber ||
      value.number < 1 || value.number > 32767) {
    return nullptr;
  }
  if (state.stack.depth + 1 > run::kBlockLimit) return nullptr;
  const size_t level = static_cast<size_t>(++state.stack.depth);
  // The count goes on as a number, as the walker's first $AGAIN would have
  // read it from the counter text.
  state.stack.count[level] = value.number;
  state.stack.returnTo[level] = line.position + 1;
  return &line + 1;
}

[[gnu::always_inline]] inline CompiledLine* runIf(CompiledLine& line, run::RunState& state,
                                                  const expr::TypedEnv& env) {
  expr::TypedValue value;
  if (!line.first.evaluate(env, value) || !value.isNumber) return nullptr;
  if (value.number > 0) {
    if (line.elseLine != nullptr) {
      if (state.stack.depth + 1 > run::kBlockLimit) return nullptr;
      const size_t level = static_cast<size_t>(++state.stack.depth);
      state.stack.count[level] = 0;
      state.stack.returnTo[level] = line.endLine->position;
    }
    return &line + 1;
  }
  return line.elseLine != nullptr ? line.elseLine : line.endLine;
}

[[gnu::always_inline]] inline CompiledLine* runAgain(CompiledLine& line, CompiledLine* lines,
                                                     unsigned count, run::RunState& state) {
  const size_t level = static_cast<size_t>(state.stack.depth);
  int& left = state.stack.count[level];
  if (left <= 0) return nullptr;  // a count or condition kept as text
  const int n = left - 1;
  if (n > 0) {
    CompiledLine* const body = lineAt(lines, count, state.stack.returnTo[level]);
    if (body == nullptr) return nullptr;
    left = n;
    if (run::stopRequested(state)) stopOnBreak(line, state);
    return body;
  }
  left = 0;
  // the text of n, 0, as the walker keeps it
  expr::assignText(state.stack.counter[level], " 0", 2);
  --state.stack.depth;
  return &line + 1;
}

[[gnu::always_inline]] inline CompiledLine* runElse(CompiledLine* lines, unsigned count,
                                                    run::RunState& state) {
  const size_t level = static_cast<size_t>(state.stack.depth);
  if (state.stack.count[level] > 0) return nullptr;  // the walker keeps the count's text
  CompiledLine* const after = lineAt(lines, count, state.stack.returnTo[level]);
  if (after == nullptr) return nullptr;
  --state.stack.depth;
  return after;
}

[[gnu::always_inline]] inline CompiledLine* runRating(CompiledLine& line,
                                                      run::RunState& state,
                                                      const expr::TypedEnv& env) {
  const ElementTable& table = *state.elements;
  const int facets = state.settings.facetCount;
  if (state.pass.firstPass) {
    // only checks; a facet without element is the handler's message
    return table.everyFacetHasElement(facets) ? &line + 1 : nullptr;
  }
  // A facet without element: the handler tells whether the rating is
  // skipped or, on a worker, takes its element from an earlier group.
  if (!table.everyFacetHasElement(facets)) return nullptr;
  expr::TypedValue value;
  if (!line.first.evaluate(env, value)) return nullptr;
  const std::string_view rating = platform::trimBlanks(line.first.textOf(value));
  if (rating.empty()) return &line + 1;
  for (char c : rating) {
    if (c == ',' || static_cast<unsigned char>(c) < 32) return nullptr;  // the handler's message
  }
  state.effects->rate(state, rating, 1);
  return &line + 1;
}

/// Runs `line`: the line to run next, or nullptr (the walker decides, or the end).
[[gnu::always_inline]] inline CompiledLine* runLine(CompiledLine* lines, unsigned count,
                                                    CompiledLine& line,
                                                    run::RunState& state,
                                                    const expr::TypedEnv& env) {
  switch (line.kind) {
    case LineKind::kWalker:
    case LineKind::kEnd:
      return nullptr;
    case LineKind::kAssignment:
      return runAssignment(line, state, env);
    case LineKind::kLabel:
      return runLabel(line, state, env);
    case LineKind::kDo:
      return runDo(line, state, env);
    case LineKind::kIf:
      return runIf(line, state, env);
    case LineKind::kRating:
      return runRating(line, state, env);
    case LineKind::kAgain:
      return runAgain(line, lines, count, state);
    case LineKind::kElse:
      return runElse(lines, count, state);
  }
  __builtin_unreachable();
}

}  // namespace

CompiledProgram* compiledProgramFor(run::RunState& state) {
  if (!state.evalCache->fastEvaluation) return nullptr;
  // The compiled $IF lines keep where their blocks end, which is settled
  // once every block is closed.
  if (state.program.openBlocks != 0) return nullptr;
  CompiledProgram* program = state.program.compiled.get();
  if (program != nullptr && program->lines == state.program.lines.data() &&
      program->count == state.program.lines.size()) {
    return program;
  }
  state.program.compiled.reset(new CompiledProgram);
  program = state.program.compiled.get();
  program->lines = state.program.lines.data();
  program->count = state.program.lines.size();
  program->compiled.resize(program->count + 1);
  CompiledLine* const lines = program->compiled.data();
  const unsigned count = static_cast<unsigned>(program->count);
  lines[count].kind = LineKind::kEnd;
  lines[count].position = static_cast<int>(count) + 1;
  int memosLeft = ValueMemo::kMostMemos;
  int knownLeft = KnownElements::kMostLines;
  for (size_t i = 0; i < program->count; ++i) {
    CompiledLine& line = lines[i];
    line.position = static_cast<int>(i) + 1;
    compileLine(line, state.program.lines[i], memosLeft, knownLeft);
    if (line.kind == LineKind::kIf) {
      const run::Block& block = state.program.blocks[static_cast<size_t>(line.block)];
      line.elseLine = block.elseAt > 0 ? lineAt(lines, count, block.elseAt) : nullptr;
      line.endLine = lineAt(lines, count, block.end);
      if (line.endLine == nullptr || (block.elseAt > 0 && line.elseLine == nullptr)) {
        line.kind = LineKind::kWalker;  // a block the walk cannot reach
      }
    }
    if (line.kind != LineKind::kWalker) ++program->compiledLines;
  }
  return program;
}

void runCompiledProgram(CompiledProgram& program, run::RunState& state) {
  const unsigned count = static_cast<unsigned>(program.count);
  if (count == 0) {
    state.stack.nextPosition = 1;
    return;
  }
  CompiledLine* const lines = program.compiled.data();
  // What the lines read; only a line of the walker changes the record and
  // its counters ($N).
  expr::TypedEnv env = envOf(state);
  CompiledLine* line = lines;  // the line being run, which stands for lastKeywordLine
  CompiledLine* last = line;   // the line run last
  try {
    for (;;) {
      CompiledLine* next = runLine(lines, count, *line, state, env);
      if (next == nullptr && line->kind == LineKind::kEnd) {  // past the last line
        state.stack.nextPosition = line->position;
        state.reading.runningLine = last->text;
        return;
      }
      if (next == nullptr) {
        // the walker's handler runs the line
        const size_t index = static_cast<size_t>(line - lines);
        state.stack.nextPosition = line->position + 1;
        state.reading.runningLine = line->text;
        executeFormatLine(state, program.lines[index]);
        next = lineAt(lines, count, state.stack.nextPosition);
        if (next == nullptr) break;  // a position beyond the end: as it is
        env = envOf(state);
      }
      last = line;
      line = next;
    }
  } catch (...) {
    state.reading.runningLine = line->text;
    throw;
  }
  state.reading.runningLine = line->text;
}

int compiledLineCount(const CompiledProgram& program) { return program.compiledLines; }

}  // namespace fmt
