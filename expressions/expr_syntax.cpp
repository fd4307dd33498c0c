// Taking an expression text apart: the staged step evaluateText and the
// text algorithm's entry evaluateByText.
//
// There is no tokenizer and no tree. A step works on its text directly:
// literals, TABs, trimming, a single literal, then the innermost group
// (whose value goes back into the text, which is then taken up again),
// then the rightmost operator (no precedence), then a single element.
// Columns count from 1 in the whole expression; a step's base is the
// column just before its text.
//
// Searches for syntax characters skip the inside of literals (the "mask"
// view of the text). Quotes pair strictly from the left, and every quote of
// a step that gets past stage 1 has its partner, so the same pairing holds
// when a search runs from the right.
#include "expressions/expr_syntax.h"

#include "expressions/text_scan.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cstring>
#include <new>
#include <vector>

#include "expressions/expr_results.h"
#include "expressions/number_text.h"

namespace expr {

namespace {

using scan::blankOuterTabs;
using scan::findLastOpenBefore;
using scan::findLastOperator;
using scan::findParentheses;
using scan::isDigit;
using scan::isOperator;
using scan::kNone;
using scan::upperAscii;

/// Levels run on the caller's stack; a deeper evaluation is run again on a
/// helper thread with a stack of kLargeStackBytes. A level takes from about
/// 0.4 KB (optimised) to 7 KB (unoptimised, with address sanitizer).
constexpr int kCallerStackLevels = 100;
constexpr size_t kLargeStackBytes = size_t{64} << 20;

// ---------------------------------------------------------------- messages

constexpr const char* kUnmatchedQuote = "Unmatched quote: ";
constexpr const char* kUnmatchedOpen = "Unmatched (: ";
constexpr const char* kUnmatchedClose = "Unmatched ): ";
constexpr const char* kTrailingOperator = "Invalid trailing operator: ";
constexpr const char* kUnmatchedField = "Unmatched character field: ";
constexpr const char* kFieldOperator = "Invalid character field operator: ";
constexpr const char* kLeadingOperator = "Invalid leading operator: ";
constexpr const char* kDuplicateLess = "Duplicate <<: ";
constexpr const char* kDuplicateGreater = "Duplicate >>: ";
constexpr const char* kDuplicateEqual = "Duplicate ==: ";
constexpr const char* kOperatorExpected = "Operator expected: ";
constexpr const char* kMultiplePoints = "Multiple decimal points: ";
constexpr const char* kNonNumeric = "Non-numeric in numeric field: ";
constexpr const char* kUnknownVariable = "Unknown variable name: ";
constexpr const char* kUnknownCommand =
    "Unknown $ expression-command, must be one of $A,$C,$G,$I,$L,$N,$Q,$S,$T,$U: ";
constexpr const char* kMissingWidthOrEnd = "Missing Width or End: ";
constexpr const char* kBothWidthAndEnd = "Both Width and End: ";
constexpr const char* kDivisionByZero = "Division by zero: ";
constexpr const char* kNumericOverflow = "Numeric overflow: ";
constexpr const char* kInvalidPower = "Invalid power: ";
constexpr const char* kTooDeep = "Expression too deeply nested: ";

// ---------------------------------------------------------------- mask searches

/// Is there a TAB outside literals?
bool hasOuterTab(std::string_view text, bool quotes) {
  size_t tab = text.find('\t');
  if (tab == kNone || !quotes) return tab != kNone;
  bool inside = false;
  for (char c : text) {
    if (c == '"') {
      inside = !inside;
    } else if (c == '\t' && !inside) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- column shifts

/// A group replaced by its value moves the columns behind it: a failure at
/// column c >= `from` of the rebuilt text stands at c + `by` before.
struct ColumnShift {
  long from;
  long by;
};

/// The shifts of one chain of rebuilt texts, innermost last.
class ShiftList {
 public:
  void clear() {
    count_ = 0;
    extra_.clear();
  }
  void push(ColumnShift shift) {
    if (count_ < inline_.size()) {
      inline_[count_] = shift;
    } else {
      extra_.push_back(shift);
    }
    ++count_;
  }
  /// Maps a column of the last rebuilt text back to the first text.
  long mapBack(long column) const {
    for (size_t i = count_; i-- > 0;) {
      const ColumnShift& s = i < inline_.size() ? inline_[i] : extra_[i - inline_.size()];
      if (column >= s.from) column += s.by;
    }
    return column;
  }
  bool empty() const { return count_ == 0; }
  void release() {
    if (extra_.capacity() > 1024) std::vector<ColumnShift>().swap(extra_);
  }

 private:
  std::array<ColumnShift, 8> inline_{};
  std::vector<ColumnShift> extra_;
  size_t count_ = 0;
};

/// The texts one level of steps works with. They live in a pool indexed by
/// the level at which a step was entered, not on the machine stack, so a
/// deep expression needs little stack and the buffers are reused from one
/// evaluation to the next.
struct Level {
  std::string rebuilt, spare, tabFree, group;  // the chain of rebuilt texts
  std::string right, left;                     // operands
  std::string argument, inner;                 // expression-commands
  ShiftList shifts;
};

using LevelPool = std::vector<std::unique_ptr<Level>>;

/// One evaluation: what it reads, where a failure or a stop goes, its buffers.
struct Evaluation {
  EvalEnv& env;
  std::string& message;
  int& column;
  EvalStop& stop;
  LevelPool& pool;
  size_t levelsUsed = 0;
  bool onLargeStack = false;   ///< running on the helper thread's stack
  bool needsLargeStack = false;  ///< gave up on the caller's stack; run again
  bool stopped = false;        ///< env.stop is set; unwinds like a failure
  bool readField = false;      ///< $C or $T was evaluated
};

// Every procedure on the recursion's path is kept out of line and keeps its
// texts in the level pool: a frame then holds a few scalars and views, and
// 2000 levels fit the stack even in a sanitizer build.
#define KORVANT_OUT_OF_LINE [[gnu::noinline]]

KORVANT_OUT_OF_LINE Level& growPool(Evaluation& ev, size_t index) {
  while (ev.pool.size() <= index) ev.pool.push_back(std::make_unique<Level>());
  return *ev.pool[index];
}

Level& levelAt(Evaluation& ev, int depth) {
  const size_t index = static_cast<size_t>(depth);
  if (index >= ev.levelsUsed) ev.levelsUsed = index + 1;
  if (index < ev.pool.size()) return *ev.pool[index];
  return growPool(ev, index);
}

/// Fails the step: the message's literal, then the step text, and the column.
KORVANT_OUT_OF_LINE bool fail(Evaluation& ev, std::string_view literal, std::string_view step,
                              long column) {
  ev.message.assign(literal.data(), literal.size());
  ev.message.append(step.data(), step.size());
  ev.column = static_cast<int>(column);
  return false;
}

bool evaluateText(Evaluation& ev, std::string_view step, long base, int depth, std::string& value);

/// Stops the evaluation: the run ends with `message` and `text`, marked at
/// `column` (0: after "in: ") and naming `lineNumber` (0: none). Unwinds
/// like a failure; nothing is evaluated after it.
KORVANT_OUT_OF_LINE bool stop(Evaluation& ev, std::string_view message, std::string_view text,
                              int column, int64_t lineNumber) {
  EvalStop& s = ev.stop;
  s.message.assign(message.data(), message.size());
  s.text.assign(text.data(), text.size());
  s.column = column;
  s.lineNumber = lineNumber;
  ev.stopped = true;
  return false;
}

/// The 16-bit integer of `text`; outside the range the evaluation stops.
bool integer16(Evaluation& ev, std::string_view text, int& out) {
  return tryInteger16(text, out) || stop(ev, kInteger16Range, text, 0, 0);
}

// ---------------------------------------------------------------- expression-commands

KORVANT_OUT_OF_LINE bool failUnexpected(Evaluation& ev, std::string_view step, std::string_view w,
                                        long column) {
  return fail(ev, "Unexpected characters after " + std::string(w.substr(0, 2)) + ": ", step,
              column);
}

KORVANT_OUT_OF_LINE bool failStart(Evaluation& ev, long start, std::string_view step, long column) {
  return fail(ev, "Start position" + signedText(start) + " less than 1: ", step, column);
}

KORVANT_OUT_OF_LINE bool failEnd(Evaluation& ev, long end, long start, std::string_view step,
                                 long column) {
  return fail(ev,
              "End position" + signedText(end) + " less than Start position" +
                  signedText(start) + ": ",
              step, column);
}

/// $Q, $A and $U.
KORVANT_OUT_OF_LINE bool commandQuote(Evaluation& ev, Level& lv, char letter,
                                      std::string_view argument, long b, int depth,
                                      std::string& value) {
  std::string& x = lv.argument;
  if (!evaluateText(ev, argument, b + 2, depth + 1, x)) return false;
  if (letter == 'U') {
    if (isCharacterField(x)) {
      std::string_view content = fieldContent(x);
      value.assign(content.data(), content.size());
    } else {
      value.assign(x);
    }
    return true;
  }
  if (letter == 'A') {
    for (char& c : x) c = upperAscii(c);
  }
  if (isCharacterField(x)) {
    value.assign(x);
  } else {
    value.clear();
    value.reserve(x.size() + 2);
    value += '"';
    value += x;
    value += '"';
  }
  return true;
}

/// The first character field of the evaluation whose text $N or $I read
/// as an expression, though it is no plain number, while the run wants it.
void noteExpressionField(EvalCache& cache, std::string_view field, std::string_view value) {
  ExpressionField& noted = cache.expressionField;
  if (!noted.wanted || noted.found) return;
  const std::string_view content = fieldContent(field);
  if (plainNumberText(content)) return;
  const size_t first = content.find_first_not_of(" \t");
  const size_t last = content.find_last_not_of(" \t");
  noted.text.assign(content.substr(first, last - first + 1));
  noted.value.assign(value.data(), value.size());
  noted.found = true;
}

/// $N and $I: a character field is taken apart once more as an expression.
KORVANT_OUT_OF_LINE bool commandNumber(Evaluation& ev, Level& lv, char letter,
                                       std::string_view argument, long b, int depth,
                                       std::string& value) {
  std::string& x = lv.argument;
  if (!evaluateText(ev, argument, b + 2, depth + 1, x)) return false;
  const std::string* result = &x;
  if (isCharacterField(x)) {
    if (!evaluateText(ev, fieldContent(x), b + 2, depth + 1, lv.inner)) {
      ev.column = static_cast<int>(b + 3);
      return false;
    }
    result = &lv.inner;
  }
  if (letter == 'N') {
    value.assign(*result);
  } else {
    int32_t n;
    if (!tryInteger32(*result, n)) return stop(ev, kInteger32Range, *result, 0, 0);
    value = std::to_string(n);
  }
  // A field of the record, or a variable's value: no literal of the
  // Keyword file alone (the groups before gave their values as literals).
  if (result != &x && ev.env.cache != nullptr && (ev.readField || ev.env.dependsOnRecord != 0)) {
    noteExpressionField(*ev.env.cache, x, value);
  }
  return true;
}

/// $C and $T: a field of the current data record.
KORVANT_OUT_OF_LINE bool commandField(Evaluation& ev, Level& lv, char letter,
                                      std::string_view argument, long b, int depth,
                                      std::string& value) {
  std::string& x = lv.argument;
  if (!evaluateText(ev, argument, b + 2, depth + 1, x)) return false;
  ev.readField = true;
  int field;
  if (!integer16(ev, x, field)) return false;
  FieldFault fault;
  if (!fieldOfRecord(ev.env, letter, field, value, fault)) {
    // No value can stand for the field: the run stops, the record marked.
    return stop(ev, fault.message, ev.env.record, fault.column, ev.env.linesRead);
  }
  return true;
}

/// $S: start, then E and the end column or W and the width.
KORVANT_OUT_OF_LINE bool commandColumns(Evaluation& ev, Level& lv, std::string_view step,
                                        std::string_view w, long b, int depth,
                                        std::string& value) {
  ev.env.dependsOnRecord = -1;  // as soon as the letter is read
  size_t endAt, widthAt;
  scan::findEndAndWidth(w, endAt, widthAt);
  if (endAt == kNone && widthAt == kNone) return fail(ev, kMissingWidthOrEnd, step, b + 1);
  if (endAt != kNone && widthAt != kNone) {
    return fail(ev, kBothWidthAndEnd, step, b + static_cast<long>(std::max(endAt, widthAt)) + 1);
  }
  const bool byWidth = widthAt != kNone;
  const size_t d = byWidth ? widthAt : endAt;  // w[d] is the letter
  std::string& text = lv.argument;
  int start, given;
  if (!evaluateText(ev, w.substr(2, d - 2), b + 2, depth + 1, text)) return false;
  if (!integer16(ev, text, start)) return false;
  if (!evaluateText(ev, w.substr(d + 1), b + static_cast<long>(d) + 1, depth + 1, text)) {
    return false;
  }
  if (!integer16(ev, text, given)) return false;
  // start + width - 1 is no converted value: it may pass 32767 (columns
  // past the end of the record are blanks)
  const long end = byWidth ? static_cast<long>(start) + given - 1 : given;
  if (start < 1) return failStart(ev, start, step, b + 3);
  if (end < start) return failEnd(ev, end, start, step, b + static_cast<long>(d) + 1);
  FieldFault fault;
  if (!recordColumns(ev.env.record, start, static_cast<int>(end), value, fault)) {
    // A quote in the columns: no value can stand for them, the run stops.
    return stop(ev, fault.message, ev.env.record, fault.column, ev.env.linesRead);
  }
  return true;
}

/// Stage 7.1: W begins with "$"; the letter is W's second character.
KORVANT_OUT_OF_LINE bool evaluateCommand(Evaluation& ev, Level& lv, std::string_view step,
                                         std::string_view w, long b, int depth,
                                         std::string& value) {
  const char letter = w.size() > 1 ? upperAscii(w[1]) : '\0';
  const std::string_view argument = w.size() > 2 ? w.substr(2) : std::string_view();
  switch (letter) {
    case 'L':
    case 'G':
      if (w.size() > 2) return failUnexpected(ev, step, w, b + 3);
      value = std::to_string(letter == 'L' ? ev.env.linesRead : ev.env.groupsRead);
      return true;
    case 'Q':
    case 'A':
    case 'U':
      return commandQuote(ev, lv, letter, argument, b, depth, value);
    case 'N':
    case 'I':
      return commandNumber(ev, lv, letter, argument, b, depth, value);
    case 'C':
    case 'T':
      return commandField(ev, lv, letter, argument, b, depth, value);
    case 'S':
      return commandColumns(ev, lv, step, w, b, depth, value);
    default:
      return fail(ev, kUnknownCommand, step, b + 2);
  }
}

// ---------------------------------------------------------------- operators

/// Stage 6.3: + - * / ^ & | at `o`; the right operand is in lv.right.
KORVANT_OUT_OF_LINE bool evaluateArithmetic(Evaluation& ev, Level& lv, std::string_view step,
                                            std::string_view w, long b, int depth, size_t o,
                                            std::string& value) {
  const long at = b + static_cast<long>(o) + 1;  // the operator's column
  if (!evaluateText(ev, w.substr(0, o), b, depth + 1, lv.left)) return false;
  const std::string& left = lv.left;
  const std::string& right = lv.right;
  const char op = w[o];
  const bool leftField = isCharacterField(left);
  const bool rightField = isCharacterField(right);
  if (leftField || rightField) {
    if (!leftField) return fail(ev, kUnmatchedField, step, at + 1);
    if (!rightField) return fail(ev, kUnmatchedField, step, b + 1);
    if (op != '+') return fail(ev, kFieldOperator, step, at);
    concatenation(left, right, value);
    return true;
  }
  if (o == 0 && op != '+' && op != '-') return fail(ev, kLeadingOperator, step, b + 1);
  switch (arithmeticResult(op, left, right, value)) {
    case ArithmeticOutcome::kValue:
      return true;
    case ArithmeticOutcome::kDivisionByZero:
      return fail(ev, kDivisionByZero, step, at);
    case ArithmeticOutcome::kOverflow:
      return fail(ev, kNumericOverflow, step, at);
    case ArithmeticOutcome::kInvalidPower:
      return fail(ev, kInvalidPower, step, at);
  }
  return true;
}

/// Stage 6.4: a comparison operator ending at `o`; the right operand is in
/// lv.right.
KORVANT_OUT_OF_LINE bool evaluateComparison(Evaluation& ev, Level& lv, std::string_view step,
                                            std::string_view w, long b, int depth, size_t o,
                                            std::string& value) {
  int code = 0;
  size_t i = 0;
  switch (scan::gatherComparison(w, o, code, i)) {
    case scan::Gathered::kOperator:
      break;
    case scan::Gathered::kLeading:
      return fail(ev, kLeadingOperator, step, b + 1);
    case scan::Gathered::kDuplicate: {
      const long at = b + static_cast<long>(i) + 1;
      const char c = w[i];
      return fail(ev, c == '<' ? kDuplicateLess : (c == '>' ? kDuplicateGreater : kDuplicateEqual),
                  step, at);
    }
  }
  if (!evaluateText(ev, w.substr(0, i + 1), b, depth + 1, lv.left)) return false;
  const bool leftField = isCharacterField(lv.left);
  const bool rightField = isCharacterField(lv.right);
  if (leftField != rightField) {
    return fail(ev, kUnmatchedField, step, leftField ? b + 1 : b + static_cast<long>(o) + 2);
  }
  value.assign(comparisonResult(code, lv.left, lv.right) ? "1" : "0", 1);
  return true;
}

// ---------------------------------------------------------------- single elements

/// Stages 7.2 to 7.4: a stray literal, a number literal or a variable name.
KORVANT_OUT_OF_LINE bool evaluateElement(Evaluation& ev, Level& lv, std::string_view step,
                                         std::string_view w, long b, bool quotes,
                                         std::string& value) {
  if (quotes) {
    if (w[0] == '"') {
      const size_t closing = w.find('"', 1);
      return fail(ev, kOperatorExpected, step, b + static_cast<long>(closing) + 2);
    }
    return fail(ev, kOperatorExpected, step, b + static_cast<long>(w.find('"')) + 1);
  }
  if (isDigit(w[0]) || w[0] == '.') {
    const size_t point = w.find('.');
    if (point != kNone && w.find('.', point + 1) != kNone) {
      return fail(ev, kMultiplePoints, step, b + static_cast<long>(point) + 1);
    }
    for (size_t i = w.size(); i-- > 0;) {
      if (!isDigit(w[i]) && w[i] != '.') {
        return fail(ev, kNonNumeric, step, b + static_cast<long>(i) + 1);
      }
    }
    value.assign(w.data(), w.size());  // as written: 007 stays 007
    return true;
  }
  ev.env.dependsOnRecord = -1;  // set before the lookup, found or not
  std::string& name = lv.left;
  name.assign(w.data(), w.size());
  for (char& c : name) c = upperAscii(c);
  const std::string* stored = ev.env.vars ? lookupVariable(*ev.env.vars, name) : nullptr;
  if (stored == nullptr) return fail(ev, kUnknownVariable, step, b + 1);
  value.assign(*stored);
  return true;
}

/// Stages 6 and 7 on the trimmed working text `w` (no parenthesis left).
KORVANT_OUT_OF_LINE bool evaluatePlain(Evaluation& ev, Level& lv, std::string_view step,
                                       std::string_view w, long b, int depth, bool quotes,
                                       std::string& value) {
  // 6. Operators: split at the rightmost one, right operand first.
  const size_t o = findLastOperator(w);
  if (o != kNone) {
    const long at = b + static_cast<long>(o) + 1;
    if (o == w.size() - 1) return fail(ev, kTrailingOperator, step, at);
    if (!evaluateText(ev, w.substr(o + 1), at, depth + 1, lv.right)) return false;
    const char op = w[o];
    if (op == '<' || op == '>' || op == '=') {
      return evaluateComparison(ev, lv, step, w, b, depth, o, value);
    }
    return evaluateArithmetic(ev, lv, step, w, b, depth, o, value);
  }
  // 7. A single element.
  if (w[0] == '$') return evaluateCommand(ev, lv, step, w, b, depth, value);
  return evaluateElement(ev, lv, step, w, b, quotes, value);
}

// ---------------------------------------------------------------- the step

/// A step's text after stages 1 to 4.
struct Prepared {
  bool finished;  ///< the step ended: a value or a failure (`ok`)
  bool ok;
  bool quotes;    ///< the working text holds literals
  long b;         ///< b': the column before the working text
  const char* data;
  size_t size;    ///< the trimmed working text W
};

/// Stages 1 to 4: literals, TABs, trimming, a single literal.
KORVANT_OUT_OF_LINE Prepared prepareStep(Evaluation& ev, Level& lv, std::string_view step,
                                         long base, int depth, std::string& value) {
  Prepared p{true, true, false, base, nullptr, 0};
  // 1. Literals: quotes pair from the left.
  size_t quoteCount = 0;
  const size_t firstQuote = step.find('"');
  if (firstQuote != kNone) {
    for (size_t i = firstQuote; i < step.size(); ++i) quoteCount += step[i] == '"';
  }
  if (quoteCount == 2 && step[0] == '"' && step.back() == '"') {
    value.assign(step.data(), step.size());  // TABs inside kept
    return p;
  }
  if (quoteCount % 2 != 0) {
    // The last quote is the one left without a partner.
    p.ok = fail(ev, kUnmatchedQuote, step, base + static_cast<long>(step.rfind('"')) + 1);
    return p;
  }
  p.quotes = quoteCount > 0;

  // 2. TABs outside literals become blanks.
  std::string_view w = step;
  if (hasOuterTab(step, p.quotes)) {
    lv.tabFree.assign(step.data(), step.size());
    blankOuterTabs(lv.tabFree);
    w = lv.tabFree;
  }

  // 3. Trimming.
  const size_t lead = w.find_first_not_of(' ');
  if (lead == kNone) {
    value.assign("0", 1);
    return p;
  }
  w = w.substr(lead, w.find_last_not_of(' ') - lead + 1);
  p.b = base + static_cast<long>(lead);
  if (depth > kMaxNestingDepth) {
    p.ok = fail(ev, kTooDeep, step, p.b + 1);
    return p;
  }

  // 4. A single literal.
  if (w[0] == '"' && w.find('"', 1) == w.size() - 1) {
    value.assign(w.data(), w.size());
    return p;
  }
  p.finished = false;
  p.data = w.data();
  p.size = w.size();
  return p;
}

/// The innermost group l..r replaced by its value (scan::appendGroupValue):
/// the next text of the chain.
KORVANT_OUT_OF_LINE void rebuildText(Level& lv, std::string_view w, size_t open, size_t close) {
  std::string& next = lv.spare;
  next.clear();
  next.reserve(w.size() + lv.group.size() + 4);
  next.append(w.data(), open);
  scan::appendGroupValue(next, lv.group);
  next.append(w.data() + close + 1, w.size() - close - 1);
  lv.rebuilt.swap(next);  // w may point into the old text; it is not used again
}

/// Runs the stages on `step`. A group that fills the whole text, and the
/// text rebuilt after a group, are taken up in the same frame (each counts
/// as one more level), so only operands, group contents and command
/// arguments go deeper on the machine stack.
KORVANT_OUT_OF_LINE bool evaluateChain(Evaluation& ev, Level& lv, std::string_view step, long base,
                                       int depth, std::string& value) {
  for (;;) {
    const Prepared p = prepareStep(ev, lv, step, base, depth, value);
    if (p.finished) return p.ok;
    const std::string_view w(p.data, p.size);
    const long b = p.b;

    // 5. Parentheses.
    size_t open, close;
    findParentheses(w, p.quotes, open, close);
    if (open == kNone && close == kNone) return evaluatePlain(ev, lv, step, w, b, depth, p.quotes, value);
    if (open == 0 && close == w.size() - 1) {
      step = w.substr(1, w.size() - 2);  // outside literals as clean as w
      base = b + 1;
      ++depth;
      continue;
    }
    if (close == kNone) return fail(ev, kUnmatchedOpen, step, b + static_cast<long>(open) + 1);
    if (open == kNone || open > close) {
      return fail(ev, kUnmatchedClose, step, b + static_cast<long>(close) + 1);
    }
    open = findLastOpenBefore(w, close);
    if (!evaluateText(ev, w.substr(open + 1, close - open - 1), b + static_cast<long>(open) + 1,
                      depth + 1, lv.group)) {
      return false;
    }
    rebuildText(lv, w, open, close);
    // A failure behind the group in the rebuilt text is moved back by the
    // difference between the group and what stands for it.
    const size_t inserted = lv.rebuilt.size() - (w.size() - (close - open + 1));
    lv.shifts.push({b + static_cast<long>(open) + 1,
                    static_cast<long>(close - open + 1) - static_cast<long>(inserted)});
    step = lv.rebuilt;
    base = b;
    ++depth;
  }
}

bool evaluateText(Evaluation& ev, std::string_view step, long base, int depth, std::string& value) {
  if (depth > kCallerStackLevels && !ev.onLargeStack) {
    ev.needsLargeStack = true;  // unwinds like a failure; nothing is kept
    return false;
  }
  Level& lv = levelAt(ev, depth);
  lv.shifts.clear();
  if (evaluateChain(ev, lv, step, base, depth, value)) return true;
  if (!lv.shifts.empty()) ev.column = static_cast<int>(lv.shifts.mapBack(ev.column));
  return false;
}

/// Runs one evaluation from the start, on a helper thread whose stack
/// holds kMaxNestingDepth levels whatever the build. A stop comes back in
/// the evaluation, like a failure; only running out of memory is thrown.
struct LargeStackRun {
  Evaluation* ev;
  std::string_view text;
  std::string* value;
  bool ok = false;
  bool outOfMemory = false;  // thrown again on the caller's thread
};

void* runOnLargeStack(void* argument) {
  auto* run = static_cast<LargeStackRun*>(argument);
  try {
    run->ok = evaluateText(*run->ev, run->text, 0, 1, *run->value);
  } catch (const std::bad_alloc&) {
    run->outOfMemory = true;
  }
  return nullptr;
}

/// False when no helper thread could be started.
bool evaluateOnLargeStack(Evaluation& ev, std::string_view text, std::string& value, bool& ok) {
  LargeStackRun run{&ev, text, &value, false, false};
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kLargeStackBytes);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, runOnLargeStack, &run) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return false;
  pthread_join(thread, nullptr);
  if (run.outOfMemory) throw std::bad_alloc();
  ok = run.ok;
  return true;
}

/// Gives back buffers that a long expression or value made large.
void releaseLargeBuffers(LevelPool& pool, size_t used) {
  constexpr size_t kKeep = 16384;
  for (size_t i = 0; i < used && i < pool.size(); ++i) {
    Level& lv = *pool[i];
    for (std::string* text : {&lv.rebuilt, &lv.spare, &lv.tabFree, &lv.group, &lv.right, &lv.left,
                              &lv.argument, &lv.inner}) {
      if (text->capacity() > kKeep) std::string().swap(*text);
    }
    lv.shifts.release();
  }
}

#undef KORVANT_OUT_OF_LINE

}  // namespace

struct TextState {
  LevelPool pool;
  bool busy = false;
};

void TextStateDeleter::operator()(TextState* state) const { delete state; }

std::unique_ptr<TextState, TextStateDeleter> makeTextState() {
  return std::unique_ptr<TextState, TextStateDeleter>(new TextState);
}

EvalOutcome evaluateByText(std::string_view text, EvalEnv& env, TextState& state,
                           EvalStop& stop, std::string& value, std::string& message,
                           int& column) {
  value.clear();
  message.clear();
  column = 0;
  env.dependsOnRecord = 0;

  // The buffers are kept for the next evaluation; an evaluation started
  // while another one runs (none does today) gets a pool of its own.
  LevelPool& sharedPool = state.pool;
  bool& sharedPoolBusy = state.busy;
  LevelPool ownPool;
  const bool useShared = !sharedPoolBusy;
  LevelPool& pool = useShared ? sharedPool : ownPool;
  struct PoolGuard {
    bool active;
    bool& busy;
    ~PoolGuard() {
      if (active) busy = false;
    }
  } guard{useShared, sharedPoolBusy};
  if (useShared) sharedPoolBusy = true;

  Evaluation ev{env, message, column, stop, pool};
  bool ok = evaluateText(ev, text, 0, 1, value);
  if (ev.needsLargeStack) {
    // Deeper than the caller's stack is trusted with: start again where
    // every level fits. Evaluation changes nothing outside itself, so the
    // second run meets the same values and the same stops.
    value.clear();
    message.clear();
    column = 0;
    env.dependsOnRecord = 0;
    ev.needsLargeStack = false;
    ev.stopped = false;
    ev.readField = false;
    ev.onLargeStack = true;
    if (!evaluateOnLargeStack(ev, text, value, ok)) {
      ok = fail(ev, kTooDeep, text, 1);
    }
  }
  releaseLargeBuffers(pool, ev.levelsUsed);
  if (ok) {
    column = 0;
    return EvalOutcome::kOk;
  }
  env.dependsOnRecord = 0;
  value.clear();
  if (ev.stopped) {
    message.clear();
    column = 0;
    return EvalOutcome::kStopped;
  }
  return EvalOutcome::kFailed;
}

}  // namespace expr
