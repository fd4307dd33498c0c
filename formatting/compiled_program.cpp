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
#include "run/keyword_numbers.h"
#include "expressions/number_text.h"
#include "expressions/typed_expression.h"
#include "formatting/element_table.h"
#include "formatting/format_walker.h"
#include "formatting/group_effects.h"
#include "formatting/rating_writer.h"
#include "platform/system.h"
#include "platform/text.h"

namespace fmt {

namespace {

enum class LineKind { kWalker, kAssignment, kLabel, kDo, kIf, kRating, kAgain, kElse, kEnd };

/// First-pass $LABEL: elements this line found known, each with what made
/// the line leave the table alone. While the table has not changed since,
/// the same element with the same label text (the same text of the one
/// variable the label reads) is known again without a look at the table.
class KnownElements {
 public:
  static constexpr int kMostLines = 256;  ///< lines of a program that keep them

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

  std::array<Entry, kSize> entries_{};
};

/// What running a $LABEL line writes on a thread.
struct LabelScratch {
  expr::TypedScratch second, third;
  size_t labelPlace = expr::VariableSlot::kNoPlace;  ///< of the variable the label reads
  std::string label;                                 ///< a label with its commas made blanks
  std::unique_ptr<KnownElements> known;              ///< elements found known, if kept
};

/// What running a compiled line writes on a thread.
struct LineScratch {
  size_t place = expr::VariableSlot::kNoPlace;  ///< assignment: where its variable was last
  expr::TypedScratch first;
  std::unique_ptr<LabelScratch> label;  ///< $LABEL only
};

/// A compiled line: only read while the program runs, so that one
/// compiled program serves every thread of a pass. What running it writes
/// is the thread's own (LineScratch).
struct CompiledLine {
  LineKind kind = LineKind::kWalker;
  int position = 0;             ///< the line's own position, from 1
  expr::VariableSlot variable;  ///< assignment: the variable assigned
  expr::TypedExpression first;
  const std::string* text = nullptr;  ///< the stored line, as fault reports show it
  expr::TypedExpression second, third;
  bool hasLabel = false;  ///< $LABEL: a third value
  int facet = 0;          ///< $LABEL: the facet when value 1 is a constant (0: evaluated)
  int block = 0;          ///< $DO, $IF: the block whose body follows
  const CompiledLine* elseLine = nullptr;  ///< $IF: its block's line after $ELSE (nullptr: none)
  const CompiledLine* endLine = nullptr;   ///< $IF: its block's line after $ENDIF
  bool conditionalDo = false;  ///< $DO value in parentheses: kept as written
  /// $LABEL: the elements it finds known are kept (KnownElements), with
  /// the one variable its label reads, if any.
  bool keepsKnown = false;
  bool labelReadsVariable = false;
  expr::VariableSlot labelVariable;
  /// What running the line writes on the thread of the run state that
  /// made the program (the run's own), kept beside the line, where it
  /// costs nothing to find; on cache lines of its own, so that the workers,
  /// which read the rest of the line and write scratches of their own,
  /// never share one with it.
  alignas(64) mutable LineScratch own;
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

/// A thread's scratch of one compiled program: line i's at i - 1. It
/// holds the program, so that a program made after it cannot take its
/// place in memory and be taken for it.
struct ProgramScratch {
  std::shared_ptr<const CompiledProgram> program;
  std::vector<LineScratch> lines;
};

}  // namespace fmt

void run::ProgramScratchDeleter::operator()(fmt::ProgramScratch* scratch) const { delete scratch; }

namespace fmt {

namespace {

bool compileValue(expr::TypedExpression& e, char command, const std::string& value) {
  return !value.empty() && e.compile(command, value);
}

/// Whether `e` reads nothing but one variable, `name`, or nothing at all
/// (`name` empty): its value is then the same for the same text of it.
bool readsOneVariable(const expr::TypedExpression& e, std::string& name) {
  std::vector<std::string> names;
  if (!e.readsOnlyVariables(names)) return false;
  for (const std::string& other : names) {
    if (other != names.front()) return false;
  }
  name = names.empty() ? std::string() : names.front();
  return true;
}

void compileLine(CompiledLine& out, const run::StoredLine& line, int& knownLeft) {
  out.text = &line.text;
  const run::Fields& fields = line.fields;
  if (fields.name.empty()) return;
  if (fields.name[0] != '$') {
    if (fields.values.empty()) return;
    if (!out.first.compile(0, fields.value(1))) return;
    out.kind = LineKind::kAssignment;
    out.variable = expr::VariableSlot(fields.name);
    return;
  }
  switch (line.keyword) {
    case run::kLabel:
      // facet and number (values 1, 2), perhaps a label (value 3)
      if (fields.count() < 2 || fields.count() > 3) return;
      if (!compileValue(out.first, 'I', fields.value(1)) ||
          !compileValue(out.second, 'I', fields.value(2))) {
        return;
      }
      out.hasLabel = fields.count() == 3 && !fields.value(3).empty();
      if (out.hasLabel && !out.third.compile('U', fields.value(3))) return;
      if (const expr::TypedValue* constant = out.first.constant()) {
        int facet;
        if (expr::typedInteger16(*constant, facet) && facet >= 1) out.facet = facet;
      }
      out.kind = LineKind::kLabel;
      if (std::string variable;
          knownLeft > 0 && (!out.hasLabel || readsOneVariable(out.third, variable))) {
        out.keepsKnown = true;
        out.labelReadsVariable = !variable.empty();
        out.labelVariable = expr::VariableSlot(std::move(variable));
        --knownLeft;
      }
      return;
    case run::kDo:
    case run::kIf:
      if (fields.count() < 1 || line.blockAtBody <= 0 ||
          !compileValue(out.first, 'N', fields.value(1))) {
        return;
      }
      out.block = line.blockAtBody;
      out.conditionalDo = fields.value(1)[0] == '(';
      out.kind = line.keyword == run::kDo ? LineKind::kDo : LineKind::kIf;
      return;
    case run::kRating:
      // the first pass only checks the elements; the second needs value 1
      if (fields.count() != 1) return;
      compileValue(out.first, 'U', fields.value(1));  // uncompiled, it gives up
      out.kind = LineKind::kRating;
      return;
    case run::kAgain:
      out.kind = LineKind::kAgain;
      return;
    case run::kElse:
    case run::kElseIf:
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

// Each step runs its line, with the thread's scratch of it, and gives the
// line to run next, or nullptr (nothing changed: the walker's handler
// decides).

/// The line at `position` of a walk over `lines`, the end (position
/// count + 1) included; nullptr outside.
[[gnu::always_inline]] inline const CompiledLine* lineAt(const CompiledLine* lines, unsigned count,
                                                         int position) {
  const unsigned at = static_cast<unsigned>(position - 1);
  return at <= count ? lines + at : nullptr;
}

/// An assignment whose variable was not found where it was last time (or
/// whose name is longer than seven characters).
[[gnu::noinline]] void assignElsewhere(const CompiledLine& line, LineScratch& s,
                                       expr::Variables& vars, const expr::TypedValue& value) {
  if (line.variable.heldByTextAt(vars, s.place) != nullptr) {
    expr::storeTypedValue(vars, s.place, value);
    return;
  }
  expr::assignVariableText(vars, line.variable.name, expr::TypedExpression::textOf(s.first, value));
  const size_t found = line.variable.placeIn(vars);
  if (found != expr::VariableSlot::kNoPlace) s.place = found;
}

[[gnu::always_inline]] inline const CompiledLine* stepAssignment(const CompiledLine& line,
                                                                 LineScratch& s,
                                                                 run::RunState& state,
                                                                 const expr::TypedEnv& env) {
  expr::TypedValue value;
  if (!line.first.evaluate(s.first, env, value)) return nullptr;
  expr::Variables& vars = state.vstack;
  if (line.variable.heldAt(vars, s.place) == nullptr) {
    assignElsewhere(line, s, vars, value);
    return &line + 1;
  }
  expr::storeTypedValue(vars, s.place, value);  // may be a part of itself
  return &line + 1;
}

// A label with commas once the run has said how it takes them: each comma
// and the blanks after it made one blank, as defineElement makes it. False
// for a control code, and for the first comma, which the handler names.
[[gnu::noinline]] bool labelWithoutCommas(LabelScratch& s, const run::RunState& state,
                                          std::string_view& label) {
  for (char c : label) {
    if (static_cast<unsigned char>(c) < 32) return false;
  }
  if (!state.notices->commaInLabel.load(std::memory_order_acquire)) return false;
  commasAsBlanks(label, s.label);
  label = s.label;
  return true;
}

// The label of a first-pass $LABEL, trimmed (empty without one); false:
// the evaluation gave up, or the handler takes the label.
[[gnu::always_inline]] inline bool labelOf(const CompiledLine& line, LabelScratch& s,
                                           const run::RunState& state, const expr::TypedEnv& env,
                                           std::string_view& label) {
  label = std::string_view();
  if (!line.hasLabel) return true;
  expr::TypedValue value;
  if (!line.third.evaluate(s.third, env, value)) return false;
  label = platform::trimBlanks(expr::TypedExpression::textOf(s.third, value));
  if (labelNeedsCare(label)) return labelWithoutCommas(s, state, label);
  return true;
}

/// The key of the label's present text (0 without a label or for a label
/// that reads no variable); -1: none.
[[gnu::always_inline]] inline int32_t labelKey(const CompiledLine& line, LabelScratch& s,
                                               const expr::Variables& vars) {
  if (!line.labelReadsVariable) return 0;
  // the whole number kept beside its value: equal numbers, equal texts
  const expr::Variables::Kept* kept = line.labelVariable.locateAt(vars, s.labelPlace);
  return kept != nullptr ? kept->number : -1;
}

// First pass: the element's request, its label evaluated, settled by the
// run's effects: on one thread when the element of this number is known
// and keeps its label, or has no label to keep (the element table would
// change nothing and say nothing); on a worker, recorded for the thread
// that defines elements in the order of the file.
[[gnu::noinline]] bool settleElement(const CompiledLine& line, LabelScratch& s,
                                     run::RunState& state, const expr::TypedEnv& env, int facet,
                                     int32_t number) {
  // what the label is made from, taken before the label is evaluated
  KnownElements* known = s.known.get();
  const int32_t key = known != nullptr ? labelKey(line, s, *env.vars) : -1;
  // a worker: the request of the group before repeated, its label not made again
  if (state.recorder != nullptr && key >= 0 &&
      recordRepeatedElement(state, &line, facet, number, key)) {
    state.elements->setCurrentElement(facet, 1);
    return true;
  }
  std::string_view label;
  if (!labelOf(line, s, state, env, label)) {
    if (state.recorder != nullptr) state.recorder->site = nullptr;
    return false;
  }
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

[[gnu::always_inline]] inline bool knownElement(const CompiledLine& line, LabelScratch& s,
                                                run::RunState& state, const expr::TypedEnv& env,
                                                int facet, int32_t number) {
  ElementTable& table = *state.elements;
  const KnownElements* known = s.known.get();
  if (known != nullptr && known->known(facet, number, labelKey(line, s, *env.vars),
                                       table.changes(facet), state.settings.warningLevel > 0)) {
    table.setCurrentElement(facet, 1);
    return true;
  }
  return settleElement(line, s, state, env, facet, number);
}

[[gnu::always_inline]] inline const CompiledLine* stepLabel(const CompiledLine& line,
                                                            LineScratch& s, run::RunState& state,
                                                            const expr::TypedEnv& env) {
  LabelScratch& ls = *s.label;
  expr::TypedValue value;
  int facet = line.facet;
  int32_t number;
  if (facet == 0) {
    if (!line.first.evaluate(s.first, env, value) || !expr::typedInteger16(value, facet)) {
      return nullptr;
    }
    if (facet < 1) return nullptr;
  }
  if (facet > state.settings.facetCount) return nullptr;
  if (!line.second.evaluate(ls.second, env, value)) return nullptr;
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
  return knownElement(line, ls, state, env, facet, number) ? &line + 1 : nullptr;
}

/// Ctrl+C: the run stops as the walker's handler would stop it.
[[gnu::noinline, gnu::cold]] void stopOnBreak(const CompiledLine& line, run::RunState& state) {
  state.stack.nextPosition = line.position + 1;
  state.reading.runningLine = line.text;
  run::checkBreak(state);
}

[[gnu::always_inline]] inline const CompiledLine* stepDo(const CompiledLine& line, LineScratch& s,
                                                         run::RunState& state,
                                                         const expr::TypedEnv& env) {
  // a loop that reads no line still stops on Ctrl+C
  if (run::stopRequested(state)) stopOnBreak(line, state);
  expr::TypedValue value;
  if (line.conditionalDo || !line.first.evaluate(s.first, env, value) || !value.isNumber ||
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

[[gnu::always_inline]] inline const CompiledLine* stepIf(const CompiledLine& line, LineScratch& s,
                                                         run::RunState& state,
                                                         const expr::TypedEnv& env) {
  expr::TypedValue value;
  if (!line.first.evaluate(s.first, env, value) || !value.isNumber) return nullptr;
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

[[gnu::always_inline]] inline const CompiledLine* stepAgain(const CompiledLine& line,
                                                            const CompiledLine* lines,
                                                            unsigned count, run::RunState& state) {
  const size_t level = static_cast<size_t>(state.stack.depth);
  int& left = state.stack.count[level];
  if (left <= 0) return nullptr;  // a count or condition kept as text
  const int n = left - 1;
  if (n > 0) {
    const CompiledLine* const body = lineAt(lines, count, state.stack.returnTo[level]);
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

[[gnu::always_inline]] inline const CompiledLine* stepElse(const CompiledLine* lines,
                                                           unsigned count, run::RunState& state) {
  const size_t level = static_cast<size_t>(state.stack.depth);
  if (state.stack.count[level] > 0) return nullptr;  // the walker keeps the count's text
  const CompiledLine* const after = lineAt(lines, count, state.stack.returnTo[level]);
  if (after == nullptr) return nullptr;
  --state.stack.depth;
  return after;
}

[[gnu::always_inline]] inline const CompiledLine* stepRating(const CompiledLine& line,
                                                             LineScratch& s, run::RunState& state,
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
  if (!line.first.evaluate(s.first, env, value)) return nullptr;
  const std::string_view rating =
      platform::trimBlanks(expr::TypedExpression::textOf(s.first, value));
  if (rating.empty()) return &line + 1;
  for (char c : rating) {
    if (c == ',' || static_cast<unsigned char>(c) < 32) return nullptr;  // the handler's message
  }
  state.effects->rate(state, rating, 1);
  return &line + 1;
}

/// Runs `line`: the line to run next, or nullptr (the walker decides, or the end).
[[gnu::always_inline]] inline const CompiledLine* stepLine(const CompiledLine* lines,
                                                           unsigned count, const CompiledLine& line,
                                                           LineScratch& s, run::RunState& state,
                                                           const expr::TypedEnv& env) {
  switch (line.kind) {
    case LineKind::kWalker:
    case LineKind::kEnd:
      return nullptr;
    case LineKind::kAssignment:
      return stepAssignment(line, s, state, env);
    case LineKind::kLabel:
      return stepLabel(line, s, state, env);
    case LineKind::kDo:
      return stepDo(line, s, state, env);
    case LineKind::kIf:
      return stepIf(line, s, state, env);
    case LineKind::kRating:
      return stepRating(line, s, state, env);
    case LineKind::kAgain:
      return stepAgain(line, lines, count, state);
    case LineKind::kElse:
      return stepElse(lines, count, state);
  }
  __builtin_unreachable();
}

/// The bytes a thread's scratch of `line` takes, about.
size_t lineScratchBytes(const CompiledLine& line) {
  size_t bytes = sizeof(LineScratch) + line.first.scratchBytes();
  if (line.kind == LineKind::kLabel) {
    bytes += sizeof(LabelScratch) + line.second.scratchBytes() + line.third.scratchBytes();
    if (line.keepsKnown) bytes += sizeof(KnownElements);
  }
  return bytes;
}

/// Makes `s` ready for running `line`.
void prepareScratch(const CompiledLine& line, LineScratch& s) {
  if (line.kind == LineKind::kWalker || line.kind == LineKind::kEnd) return;
  line.first.prepare(s.first);
  if (line.kind != LineKind::kLabel) return;
  s.label = std::make_unique<LabelScratch>();
  line.second.prepare(s.label->second);
  line.third.prepare(s.label->third);
  if (line.keepsKnown) s.label->known = std::make_unique<KnownElements>();
}

/// A worker's scratch of `program`, made ready the first time.
ProgramScratch& scratchFor(const CompiledProgram& program, run::RunState& state) {
  ProgramScratch* scratch = state.program.scratch.get();
  if (scratch != nullptr && scratch->program.get() == &program) return *scratch;
  state.program.scratch.reset(new ProgramScratch);
  scratch = state.program.scratch.get();
  scratch->program = state.program.compiled;  // (the program run is the state's)
  scratch->lines.resize(program.compiled.size());
  for (size_t i = 0; i < program.compiled.size(); ++i) {
    prepareScratch(program.compiled[i], scratch->lines[i]);
  }
  return *scratch;
}

}  // namespace

const CompiledProgram* compiledProgramFor(const run::RunState& state) {
  if (!state.evalCache->fastEvaluation) return nullptr;
  // The compiled $IF lines keep where their blocks end, which is settled
  // once every block is closed.
  if (state.program.openBlocks != 0) return nullptr;
  // A worker's is the run's, made before the pass from lines that do not
  // change while it runs (and whose place in the run's state a worker does
  // not read for every group: the applying thread writes beside it).
  if (state.program.sharedLines != nullptr) return state.program.compiled.get();
  const std::vector<run::StoredLine>& stored = state.program.storedLines();
  const CompiledProgram* program = state.program.compiled.get();
  if (program != nullptr && program->lines == stored.data() && program->count == stored.size()) {
    return program;
  }
  auto made = std::make_shared<CompiledProgram>();
  made->lines = stored.data();
  made->count = stored.size();
  made->compiled.resize(made->count + 1);
  CompiledLine* const lines = made->compiled.data();
  const unsigned count = static_cast<unsigned>(made->count);
  lines[count].kind = LineKind::kEnd;
  lines[count].position = static_cast<int>(count) + 1;
  int knownLeft = KnownElements::kMostLines;
  for (size_t i = 0; i < made->count; ++i) {
    CompiledLine& line = lines[i];
    line.position = static_cast<int>(i) + 1;
    compileLine(line, stored[i], knownLeft);
    if (line.kind == LineKind::kIf) {
      const run::Block& block = state.program.blocks[static_cast<size_t>(line.block)];
      line.elseLine = block.elseAt > 0 ? lineAt(lines, count, block.elseAt) : nullptr;
      line.endLine = lineAt(lines, count, block.end);
      if (line.endLine == nullptr || (block.elseAt > 0 && line.elseLine == nullptr)) {
        line.kind = LineKind::kWalker;  // a block the walk cannot reach
      }
    }
    if (line.kind != LineKind::kWalker) ++made->compiledLines;
  }
  for (CompiledLine& line : made->compiled) prepareScratch(line, line.own);
  state.program.compiled = made;
  return made.get();
}

size_t scratchBytes(const CompiledProgram& program) {
  size_t bytes = sizeof(ProgramScratch);
  for (const CompiledLine& line : program.compiled) bytes += lineScratchBytes(line);
  return bytes;
}

int walkerLineCount(const CompiledProgram& program) {
  return static_cast<int>(program.count) - program.compiledLines;
}

namespace {

/// The walk of runCompiledProgram: with the scratch kept beside each line
/// (kOwn, the run state that made the program) or with a worker's.
template <bool kOwn>
void runLines(const CompiledProgram& program, LineScratch* scratch, run::RunState& state) {
  const unsigned count = static_cast<unsigned>(program.count);
  const CompiledLine* const lines = program.compiled.data();
  // What the lines read; only a line of the walker changes the record and
  // its counters ($N).
  expr::TypedEnv env = envOf(state);
  const CompiledLine* line = lines;  // the line being run, which stands for lastKeywordLine
  const CompiledLine* last = line;   // the line run last
  try {
    for (;;) {
      LineScratch& s = kOwn ? line->own : scratch[line->position - 1];
      const CompiledLine* next = stepLine(lines, count, *line, s, state, env);
      if (next == nullptr && line->kind == LineKind::kEnd) {  // past the last line
        state.stack.nextPosition = line->position;
        state.reading.runningLine = last->text;
        return;
      }
      if (next == nullptr) {
        // the walker's handler runs the line
        state.stack.nextPosition = line->position + 1;
        state.reading.runningLine = line->text;
        executeFormatLine(state, program.lines[line->position - 1]);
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

}  // namespace

void runCompiledProgram(const CompiledProgram& program, run::RunState& state) {
  if (program.count == 0) {
    state.stack.nextPosition = 1;
    return;
  }
  // A worker reads the run's lines and program, and writes its own scratch.
  if (state.program.sharedLines == nullptr) {
    runLines<true>(program, nullptr, state);
  } else {
    runLines<false>(program, scratchFor(program, state).lines.data(), state);
  }
}

int compiledLineCount(const CompiledProgram& program) { return program.compiledLines; }

}  // namespace fmt
