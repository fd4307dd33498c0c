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

enum class LineKind { kWalker, kAssignment, kLabel, kDo, kIf, kRating, kAgain, kElse };

constexpr size_t kNoPlace = static_cast<size_t>(-1);

/// Values made before, by the text of the one variable an expression reads
/// when it reads nothing else (or by nothing, when it reads nothing): such
/// an expression gives the same value, or gives up, for the same text.
/// One value per place, the place found from the text; bounded, and left
/// off where values seldom repeat.
class ValueMemo {
 public:
  static constexpr size_t kSize = 32;
  static constexpr size_t kMostKey = 16;    ///< longer variable texts are not looked up
  static constexpr size_t kMostValue = 40;  ///< longer values are not kept
  static constexpr int kMostMemos = 256;    ///< kept values for so many expressions a program

  ValueMemo(bool readsVariable, std::string name)
      : readsVariable_(readsVariable), name_(std::move(name)) {}

  bool off() const { return off_; }

  /// The text of the variable read ("" when none), or nullptr when it is
  /// not set or too long to look up.
  const std::string* keyOf(const expr::Variables& vars) {
    if (!readsVariable_) return &none_;
    size_t at = place_;
    if (generation_ != vars.generation || at >= vars.entries.size()) {
      auto found = vars.index.find(name_);
      if (found == vars.index.end()) return nullptr;
      place_ = at = found->second;
      generation_ = vars.generation;
    }
    const std::string& key = vars.entries[at].second;
    return key.size() <= kMostKey ? &key : nullptr;
  }

  /// The value kept for `key`; false: none, and `at` is its place.
  bool find(const std::string& key, expr::TypedValue& out, size_t& at) {
    ++lookups_;
    at = slotOf(key);
    const Entry& entry = entries_[at];
    const size_t n = key.size();
    if (entry.keySize != n) return false;
    if (n <= 8 ? entry.packed != pack(key.data(), n)
               : std::memcmp(entry.key, key.data(), n) != 0) {
      return false;
    }
    ++hits_;
    out.isNumber = entry.isNumber;
    out.number = entry.number;
    out.text = std::string_view(entry.text, entry.textSize);
    return true;
  }

  /// Keeps the value made for `key`, whose text is `text`, at `at`.
  void keep(size_t at, const std::string& key, const expr::TypedValue& value,
            std::string_view text) {
    if (lookups_ >= 1024) {  // mostly new values: looking them up costs more than it saves
      if (hits_ * 2 < lookups_) off_ = true;
      lookups_ = hits_ = 0;
    }
    if (off_ || text.size() > kMostValue) return;
    Entry& entry = entries_[at];
    const size_t n = key.size();
    entry.keySize = static_cast<uint8_t>(n);
    if (n <= 8) {
      entry.packed = pack(key.data(), n);
    } else {
      std::memcpy(entry.key, key.data(), n);
    }
    entry.isNumber = value.isNumber;
    entry.number = value.number;
    entry.textSize = static_cast<uint8_t>(text.size());
    std::memcpy(entry.text, text.data(), text.size());
  }

 private:
  struct Entry {
    uint8_t keySize = kNoKey;  ///< kNoKey: nothing kept here
    uint8_t textSize = 0;
    bool isNumber = false;
    int32_t number = 0;
    uint64_t packed = 0;      ///< a variable's text of up to 8 characters (pack)
    char key[kMostKey] = {};  ///< a longer variable's text
    char text[kMostValue] = {};  ///< the value's text
  };
  static constexpr uint8_t kNoKey = 255;

  /// The place of a key: its size and its last three characters, weighed
  /// as decimal digits are, so up to 32 numbers in a row (a counter) or
  /// fields of one character each find places of their own.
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
  std::string name_;  ///< the variable it reads
  size_t place_ = static_cast<size_t>(-1);
  size_t generation_ = 0;  ///< of the store when place_ was found
  std::string none_;
  std::array<Entry, kSize> entries_{};
  size_t lookups_ = 0, hits_ = 0;
  bool off_ = false;
};

/// A typed expression, with its values kept where it reads at most one
/// variable and nothing else.
class Expression {
 public:
  /// `memosLeft`: how many more expressions of the program may keep values.
  bool compile(char command, std::string_view text, int& memosLeft) {
    if (!typed_.compile(command, text)) return false;
    std::vector<std::string> names;
    if (memosLeft > 0 && !typed_.runsOwnShape() && typed_.readsOnlyVariables(names)) {
      bool one = true;
      for (const std::string& name : names) one = one && name == names.front();
      if (one) {
        memo_ = std::make_unique<ValueMemo>(!names.empty(),
                                            names.empty() ? std::string() : names.front());
        --memosLeft;
      }
    }
    return true;
  }
  const expr::TypedValue* constant() const { return typed_.constant(); }

  /// As TypedExpression::evaluate: the value's views stay valid until the
  /// next evaluation of this expression or a change of a variable.
  [[gnu::always_inline]] bool evaluate(const expr::TypedEnv& env, expr::TypedValue& out) {
    ValueMemo* memo = memo_.get();
    const std::string* key;
    if (memo == nullptr || memo->off() || (key = memo->keyOf(*env.vars)) == nullptr) {
      return typed_.evaluate(env, out);
    }
    size_t at;
    if (memo->find(*key, out, at)) return true;
    return evaluateAndKeep(env, out, *key, at);
  }

  std::string_view textOf(const expr::TypedValue& value) {
    if (!value.isNumber || value.text.data() != nullptr) return value.text;  // at hand
    return typed_.textOf(value);
  }

 private:
  [[gnu::noinline]] bool evaluateAndKeep(const expr::TypedEnv& env, expr::TypedValue& out,
                                         const std::string& key, size_t at) {
    if (!typed_.evaluate(env, out)) return false;
    memo_->keep(at, key, out, typed_.textOf(out));
    return true;
  }

  expr::TypedExpression typed_;
  std::unique_ptr<ValueMemo> memo_;
};

struct CompiledLine {
  LineKind kind = LineKind::kWalker;
  const std::string* text = nullptr;  ///< the stored line, as fault reports show it
  const std::string* name = nullptr;  ///< the stored line's name: the variable assigned
  Expression first, second, third;
  bool hasLabel = false;  ///< $LABEL: a third value
  int facet = 0;          ///< $LABEL: the facet when value 1 is a constant (0: evaluated)
  int block = 0;          ///< $DO, $IF: the block whose body follows
  int elseAt = 0, end = 0;  ///< $IF: its block's line after $ELSE (0: none) and after $ENDIF
  bool conditionalDo = false;  ///< $DO value in parentheses: kept as written
  size_t place = kNoPlace;     ///< assignment: place in the Vstack when last found
  size_t generation = 0;       ///< assignment: of the Vstack when `place` was found
};

}  // namespace

struct CompiledProgram {
  const run::StoredLine* lines = nullptr;
  size_t count = 0;
  std::vector<CompiledLine> compiled;
  std::string rating;  ///< the rating text handed to the writer, reused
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

void compileLine(CompiledLine& out, const run::StoredLine& line, int& memosLeft) {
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

// Each step runs the line at `position` and gives the position of the line
// to run next, or kGiveUp (nothing changed: the walker's handler decides).
constexpr int kGiveUp = -1000000;

[[gnu::noinline]] void assignNewPlace(CompiledLine& line, expr::Variables& vars,
                                      const std::string& name, const expr::TypedValue& value) {
  expr::assignVariableText(vars, name, line.first.textOf(value));
  auto found = vars.index.find(name);
  line.place = found == vars.index.end() ? kNoPlace : found->second;
  line.generation = vars.generation;
}

[[gnu::always_inline]] inline int runAssignment(CompiledLine& line, run::RunState& state,
                                                const expr::TypedEnv& env, int position) {
  expr::TypedValue value;
  if (!line.first.evaluate(env, value)) return kGiveUp;
  expr::Variables& vars = state.vstack;
  const size_t at = line.place;
  if (line.generation != vars.generation || at >= vars.count) {
    assignNewPlace(line, vars, *line.name, value);
    return position + 1;
  }
  expr::storeTypedValue(vars, at, value);  // may be a part of itself
  return position + 1;
}

// The label of a first-pass $LABEL, trimmed (empty without one); false:
// the evaluation gave up.
[[gnu::always_inline]] inline bool labelOf(CompiledLine& line, const expr::TypedEnv& env,
                                           std::string_view& label) {
  label = std::string_view();
  if (!line.hasLabel) return true;
  expr::TypedValue value;
  if (!line.third.evaluate(env, value)) return false;
  label = platform::trimBlanks(line.third.textOf(value));
  return true;
}

// First pass, on a worker of a parallel pass: the element is recorded for
// the thread that defines elements in the order of the file.
[[gnu::noinline]] bool recordElement(CompiledLine& line, run::RunState& state,
                                     const expr::TypedEnv& env, int facet, int32_t number) {
  std::string_view label;
  if (!labelOf(line, env, label)) return false;
  state.recorder->log->addRequest(facet, number, label, std::string_view());
  state.elements->setCurrentElement(facet, 1);
  return true;
}

// First pass: the element of this number is known and keeps its label, or
// has no label to keep: the element table would change nothing and say
// nothing.
[[gnu::noinline]] bool knownElement(CompiledLine& line, run::RunState& state,
                                    const expr::TypedEnv& env, int facet, int32_t number) {
  if (state.recorder != nullptr) return recordElement(line, state, env, facet, number);
  const ElementTable& table = *state.elements;
  if (number > table.highestNumber(facet)) return false;
  const int slot = table.slotOfNumber(facet, number);
  if (slot == 0) return false;
  std::string_view label;
  if (!labelOf(line, env, label)) return false;
  if (!label.empty()) {
    const int record = table.recordOf(slot);
    if (record == 0) return false;
    if (state.settings.warningLevel > 0 && table.labelText(record) != label) return false;
  }
  state.elements->setCurrentElement(facet, 1);
  return true;
}

[[gnu::always_inline]] inline int runLabel(CompiledLine& line, run::RunState& state,
                                           const expr::TypedEnv& env, int position) {
  expr::TypedValue value;
  int facet = line.facet;
  int32_t number;
  if (facet == 0) {
    if (!line.first.evaluate(env, value) || !expr::typedInteger16(value, facet)) return kGiveUp;
    if (facet < 1) return kGiveUp;
  }
  if (facet > state.settings.facetCount) return kGiveUp;
  if (!line.second.evaluate(env, value)) return kGiveUp;
  if (value.isNumber) {
    number = value.number;  // as typedInteger32 gives it
  } else if (!expr::typedInteger32(value, number)) {
    return kGiveUp;
  }
  if (number <= 0) return kGiveUp;
  if (!state.pass.firstPass) {
    state.elements->setCurrentElement(facet, number);
    return position + 1;
  }
  return knownElement(line, state, env, facet, number) ? position + 1 : kGiveUp;
}

/// Ctrl+C: the run stops as the walker's handler would stop it.
[[gnu::noinline, gnu::cold]] void stopOnBreak(CompiledLine& line, run::RunState& state,
                                             int position) {
  state.stack.nextPosition = position + 1;
  state.reading.runningLine = line.text;
  run::checkBreak(state);
}

[[gnu::always_inline]] inline int runDo(CompiledLine& line, run::RunState& state,
                                           const expr::TypedEnv& env, int position) {
  // a loop that reads no line still stops on Ctrl+C
  if (run::stopRequested(state)) stopOnBreak(line, state, position);
  expr::TypedValue value;
  if (line.conditionalDo || !line.first.evaluate(env, value) || !value.isNumber ||
      value.number < 1 || value.number > 32767) {
    return kGiveUp;
  }
  if (state.stack.depth + 1 > run::kBlockLimit) return kGiveUp;
  const size_t level = static_cast<size_t>(++state.stack.depth);
  // The count goes on as a number, as the walker's first $AGAIN would have
  // read it from the counter text.
  state.stack.count[level] = value.number;
  state.stack.returnTo[level] = position + 1;
  return position + 1;
}

[[gnu::always_inline]] inline int runIf(CompiledLine& line, run::RunState& state,
                                           const expr::TypedEnv& env, int position) {
  expr::TypedValue value;
  if (!line.first.evaluate(env, value) || !value.isNumber) return kGiveUp;
  if (value.number > 0) {
    if (line.elseAt > 0) {
      if (state.stack.depth + 1 > run::kBlockLimit) return kGiveUp;
      const size_t level = static_cast<size_t>(++state.stack.depth);
      state.stack.count[level] = 0;
      state.stack.returnTo[level] = line.end;
    }
    return position + 1;
  }
  return line.elseAt > 0 ? line.elseAt : line.end;
}

[[gnu::always_inline]] inline int runAgain(CompiledLine& line, run::RunState& state, int position) {
  const size_t level = static_cast<size_t>(state.stack.depth);
  int& count = state.stack.count[level];
  if (count <= 0) return kGiveUp;  // a count or condition kept as text
  const int n = count - 1;
  if (n > 0) {
    count = n;
    if (run::stopRequested(state)) stopOnBreak(line, state, position);
    return state.stack.returnTo[level];
  }
  count = 0;
  // the text of n, 0, as the walker keeps it
  expr::assignText(state.stack.counter[level], " 0", 2);
  --state.stack.depth;
  return position + 1;
}

[[gnu::always_inline]] inline int runElse(run::RunState& state) {
  const size_t level = static_cast<size_t>(state.stack.depth);
  if (state.stack.count[level] > 0) return kGiveUp;  // the walker keeps the count's text
  --state.stack.depth;
  return state.stack.returnTo[level];
}

[[gnu::always_inline]] inline int runRating(CompiledLine& line, CompiledProgram& program,
                                            run::RunState& state, const expr::TypedEnv& env,
                                            int position) {
  const ElementTable& table = *state.elements;
  const int facets = state.settings.facetCount;
  if (state.pass.firstPass) {
    // only checks; a facet without element is the handler's message
    for (int f = facets; f >= 1; --f) {
      if (table.currentElement(f) < 0) return kGiveUp;
    }
    return position + 1;
  }
  for (int f = 1; f <= facets; ++f) {
    if (table.currentElement(f) < 0) {
      // a worker's group may take the element from an earlier group: the
      // handler tells that from a facet without element
      return state.recorder == nullptr ? position + 1 : kGiveUp;
    }
  }
  expr::TypedValue value;
  if (!line.first.evaluate(env, value)) return kGiveUp;
  const std::string_view rating = platform::trimBlanks(line.first.textOf(value));
  if (rating.empty()) return position + 1;
  for (char c : rating) {
    if (c == ',' || static_cast<unsigned char>(c) < 32) return kGiveUp;  // the handler's message
  }
  expr::assignText(program.rating, rating.data(), rating.size());
  if (state.recorder != nullptr) {  // a worker: written by the applying thread
    recordRating(state, program.rating, 1);
    return position + 1;
  }
  writeRating(state, program.rating, 1);
  state.ratings.ratingCount += 1;
  return position + 1;
}

[[gnu::always_inline]] inline int runLine(CompiledProgram& program, CompiledLine* lines,
                                          run::RunState& state, const expr::TypedEnv& env,
                                          int position) {
  CompiledLine& line = lines[position - 1];
  switch (line.kind) {
    case LineKind::kWalker:
      return kGiveUp;
    case LineKind::kAssignment:
      return runAssignment(line, state, env, position);
    case LineKind::kLabel:
      return runLabel(line, state, env, position);
    case LineKind::kDo:
      return runDo(line, state, env, position);
    case LineKind::kIf:
      return runIf(line, state, env, position);
    case LineKind::kRating:
      return runRating(line, program, state, env, position);
    case LineKind::kAgain:
      return runAgain(line, state, position);
    case LineKind::kElse:
      return runElse(state);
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
  program->compiled.resize(program->count);
  int memosLeft = ValueMemo::kMostMemos;
  for (size_t i = 0; i < program->count; ++i) {
    CompiledLine& line = program->compiled[i];
    compileLine(line, state.program.lines[i], memosLeft);
    if (line.kind == LineKind::kIf) {
      const run::Block& block = state.program.blocks[static_cast<size_t>(line.block)];
      line.elseAt = block.elseAt;
      line.end = block.end;
    }
    if (line.kind != LineKind::kWalker) ++program->compiledLines;
  }
  return program;
}

bool runCompiledLine(CompiledProgram& program, run::RunState& state, size_t index) {
  const int next =
      runLine(program, program.compiled.data(), state, envOf(state), static_cast<int>(index) + 1);
  if (next == kGiveUp) return false;
  state.stack.nextPosition = next;
  return true;
}

void runCompiledProgram(CompiledProgram& program, run::RunState& state) {
  const int count = static_cast<int>(program.count);
  CompiledLine* const lines = program.compiled.data();
  // What the lines read; only a line of the walker changes the record and
  // its counters ($N).
  expr::TypedEnv env = envOf(state);
  int position = 1;
  int running = 0;  // the line being run, which stands for lastKeywordLine
  try {
    // position from 1 to count, in one comparison
    while (static_cast<unsigned>(position - 1) < static_cast<unsigned>(count)) {
      running = position;
      const int next = runLine(program, lines, state, env, position);
      if (next != kGiveUp) {
        position = next;
        continue;
      }
      const size_t index = static_cast<size_t>(position - 1);
      state.stack.nextPosition = position + 1;
      state.reading.runningLine = lines[index].text;
      executeFormatLine(state, program.lines[index]);
      position = state.stack.nextPosition;
      env = envOf(state);
    }
  } catch (...) {
    state.reading.runningLine = lines[running - 1].text;
    throw;
  }
  state.stack.nextPosition = position;
  if (running > 0) {
    state.reading.runningLine = lines[running - 1].text;
  }
}

int compiledLineCount(const CompiledProgram& program) { return program.compiledLines; }

}  // namespace fmt
