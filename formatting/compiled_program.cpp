// The format program compiled once into typed operations.
//
// Every operation first computes all it needs; where an evaluation gives
// up, or a value would lead to a message, a warning or a case the
// operation does not know, it returns false before it has changed anything,
// and the walker runs the line with its own handler, which then decides.
#include "formatting/compiled_program.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "run/data_reader.h"
#include "expressions/typed_expression.h"
#include "formatting/element_table.h"
#include "formatting/format_walker.h"
#include "formatting/rating_writer.h"
#include "keywords/keyword_table.h"
#include "platform/text.h"

namespace fmt {

namespace {

enum class LineKind { kWalker, kAssignment, kLabel, kDo, kIf, kRating };

struct CompiledLine {
  LineKind kind = LineKind::kWalker;
  expr::TypedExpression first, second, third;
  bool hasLabel = false;  ///< $LABEL: a third value
  int block = 0;          ///< $DO, $IF: the block whose body follows
  bool conditionalDo = false;  ///< $DO value in parentheses: kept as written
  size_t place = static_cast<size_t>(-1);  ///< assignment: place in the Vstack when last found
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

bool compileValue(expr::TypedExpression& e, char command, const std::string& value) {
  return !value.empty() && e.compile(command, value);
}

void compileLine(CompiledLine& out, const run::StoredLine& line) {
  const run::Fields& fields = line.fields;
  if (fields.name.empty()) return;
  if (fields.name[0] != '$') {
    if (fields.values.empty()) return;
    if (out.first.compile(0, fields.value(1))) out.kind = LineKind::kAssignment;
    return;
  }
  switch (line.keyword) {
    case keywords::kLabel:
      // facet and number (values 1, 2), perhaps a label (value 3)
      if (fields.count() < 2 || fields.count() > 3) return;
      if (!compileValue(out.first, 'I', fields.value(1)) ||
          !compileValue(out.second, 'I', fields.value(2))) {
        return;
      }
      out.hasLabel = fields.count() == 3 && !fields.value(3).empty();
      if (out.hasLabel && !out.third.compile('U', fields.value(3))) return;
      out.kind = LineKind::kLabel;
      return;
    case keywords::kDo:
    case keywords::kIf:
      if (fields.count() < 1 || line.blockAtBody <= 0 ||
          !compileValue(out.first, 'N', fields.value(1))) {
        return;
      }
      out.block = line.blockAtBody;
      out.conditionalDo = fields.value(1)[0] == '(';
      out.kind = line.keyword == keywords::kDo ? LineKind::kDo : LineKind::kIf;
      return;
    case keywords::kRating:
      if (fields.count() != 1 || !compileValue(out.first, 'U', fields.value(1))) return;
      out.kind = LineKind::kRating;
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
  env.places = &state.evalCache->fields();
  env.linesRead = state.pass.linesRead;
  env.groupsRead = state.pass.groupsRead;
  return env;
}

[[gnu::noinline]] bool runAssignment(CompiledLine& line, run::RunState& state,
                                    const run::StoredLine& stored) {
  expr::TypedEnv env = envOf(state);
  expr::TypedValue value;
  if (!line.first.evaluate(env, value)) return false;
  expr::Variables& vars = state.vstack;
  const std::string& name = stored.fields.name;
  size_t at = line.place;
  if (at >= vars.entries.size() || !expr::sameName(vars.entries[at].first, name)) {
    expr::assignVariableText(vars, name, line.first.textOf(value));
    auto found = vars.index.find(name);
    line.place = found == vars.index.end() ? static_cast<size_t>(-1) : found->second;
    return true;
  }
  expr::storeTypedValue(vars, at, value);  // may be a part of itself
  return true;
}

[[gnu::noinline]] bool runLabel(CompiledLine& line, run::RunState& state) {
  expr::TypedEnv env = envOf(state);
  expr::TypedValue value;
  int facet;
  int32_t number;
  if (!line.first.evaluate(env, value) || !expr::typedInteger16(value, facet)) return false;
  if (facet < 1 || facet > state.settings.facetCount) return false;
  if (!line.second.evaluate(env, value) || !expr::typedInteger32(value, number)) return false;
  if (number <= 0) return false;
  if (!state.pass.firstPass) {
    state.elements->setCurrentElement(facet, number);
    return true;
  }
  std::string_view label;
  if (line.hasLabel) {
    if (!line.third.evaluate(env, value)) return false;
    label = platform::trimBlanks(line.third.textOf(value));
  }
  if (state.recorder != nullptr) {  // a worker: defined by the applying thread
    state.recorder->log->addRequest(facet, number, label, std::string_view());
    state.elements->setCurrentElement(facet, 1);
    return true;
  }
  // The element of this number is known and keeps its label, or has no
  // label to keep: the element table would change nothing and say nothing.
  const ElementTable& table = *state.elements;
  if (number > table.highestNumber(facet)) return false;
  const int slot = table.slotOfNumber(facet, number);
  if (slot == 0) return false;
  if (!label.empty()) {
    const int record = table.recordOf(slot);
    if (record == 0) return false;
    if (state.settings.warningLevel > 0 && table.labelText(record) != label) return false;
  }
  state.elements->setCurrentElement(facet, 1);
  return true;
}

[[gnu::noinline]] bool runDo(CompiledLine& line, run::RunState& state) {
  run::checkBreak(state);  // a loop that reads no line still stops on Ctrl+C
  expr::TypedEnv env = envOf(state);
  expr::TypedValue value;
  if (!line.first.evaluate(env, value) || !value.isNumber || value.number < 1) return false;
  if (state.stack.depth + 1 > run::kBlockLimit || line.conditionalDo) return false;
  const size_t level = static_cast<size_t>(++state.stack.depth);
  state.stack.count[level] = 0;
  std::string& counter = state.stack.counter[level];
  if (value.text.data() != nullptr) {
    counter.assign(value.text.data(), value.text.size());
  } else {
    expr::writeWholeNumber(value.number, counter);
  }
  state.stack.returnTo[level] = state.stack.nextPosition;
  return true;
}

[[gnu::noinline]] bool runIf(CompiledLine& line, run::RunState& state) {
  expr::TypedEnv env = envOf(state);
  expr::TypedValue value;
  if (!line.first.evaluate(env, value) || !value.isNumber) return false;
  const run::Block& block = state.program.blocks[static_cast<size_t>(line.block)];
  if (value.number > 0) {
    if (block.elseAt > 0) {
      if (state.stack.depth + 1 > run::kBlockLimit) return false;
      const size_t level = static_cast<size_t>(++state.stack.depth);
      state.stack.count[level] = 0;
      state.stack.returnTo[level] = block.end;
    }
    return true;
  }
  state.stack.nextPosition = block.elseAt > 0 ? block.elseAt : block.end;
  return true;
}

[[gnu::noinline]] bool runRating(CompiledLine& line, CompiledProgram& program,
                                 run::RunState& state) {
  // The first pass only checks; the handler names a facet without element.
  const bool complete = state.elements->everyFacetHasElement(state.settings.facetCount);
  if (state.pass.firstPass) return complete;
  // A worker's group may lack an element it takes from an earlier group:
  // the handler tells that from a facet without element.
  if (!complete) return state.recorder == nullptr;
  expr::TypedEnv env = envOf(state);
  expr::TypedValue value;
  if (!line.first.evaluate(env, value)) return false;
  const std::string_view rating = platform::trimBlanks(line.first.textOf(value));
  if (rating.empty()) return true;
  for (char c : rating) {
    if (c == ',' || static_cast<unsigned char>(c) < 32) return false;  // the handler's message
  }
  expr::assignText(program.rating, rating.data(), rating.size());
  if (state.recorder != nullptr) {  // a worker: written by the applying thread
    recordRating(state, program.rating, 1);
    return true;
  }
  writeRating(state, program.rating, 1);
  state.ratings.ratingCount += 1;
  return true;
}

}  // namespace

CompiledProgram* compiledProgramFor(run::RunState& state) {
  if (!state.evalCache->fastEvaluation) return nullptr;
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
  for (size_t i = 0; i < program->count; ++i) {
    compileLine(program->compiled[i], state.program.lines[i]);
    if (program->compiled[i].kind != LineKind::kWalker) ++program->compiledLines;
  }
  return program;
}

bool runCompiledLine(CompiledProgram& program, run::RunState& state, size_t index) {
  CompiledLine& line = program.compiled[index];
  switch (line.kind) {
    case LineKind::kWalker:
      return false;
    case LineKind::kAssignment:
      return runAssignment(line, state, state.program.lines[index]);
    case LineKind::kLabel:
      return runLabel(line, state);
    case LineKind::kDo:
      return runDo(line, state);
    case LineKind::kIf:
      return runIf(line, state);
    case LineKind::kRating:
      return runRating(line, program, state);
  }
  return false;
}

int compiledLineCount(const CompiledProgram& program) { return program.compiledLines; }

}  // namespace fmt
