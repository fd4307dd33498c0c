// The expression commands of the typed walk: one runner and one row each.
// A runner does what the text algorithm's case of its letter does
// (evaluateCommand, expr_syntax.cpp) for the values it knows, and gives up,
// having changed nothing, where that case could end in a message, a stop or
// a value it does not know. A new command needs its case there and, to run
// fast, a runner and a row here.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "expressions/commands.h"
#include "expressions/expr_results.h"
#include "expressions/number_text.h"
#include "expressions/plan_nodes.h"
#include "expressions/typed_expression.h"
#include "expressions/typed_nodes.h"
#include "platform/text.h"

namespace expr {

using namespace planning;
using namespace typed;

namespace {

/// $Q and $A of a value that is not already a field ($Q): the value in
/// quotes, or the field, in capitals for $A.
[[gnu::noinline]] void quoteText(const TypedNode& node, TypedScratch& s, const TypedValue& x,
                                 bool field, TypedValue& out) {
  std::string& value = textOfNode(s, node);
  char digits[16];
  std::string_view text = x.text;
  if (x.isNumber && x.text.data() == nullptr) {
    text = std::string_view(digits, wholeNumberDigits(x.number, digits));
  }
  if (text.size() <= 16 && value.size() == text.size() + (field ? 0 : 2) &&
      (text.data() + text.size() <= value.data() ||
       text.data() >= value.data() + value.capacity())) {
    // As long as the last one: written in place.
    char* to = &value[0];
    if (field) {
      copyShort(to, text.data(), text.size());
    } else {
      to[0] = '"';
      copyShort(to + 1, text.data(), text.size());
      to[text.size() + 1] = '"';
    }
  } else {
    value.clear();
    if (!field) value += '"';
    value.append(text.data(), text.size());
    if (!field) value += '"';
  }
  if (node.letter == 'A') {
    for (char& ch : value) ch = upperAscii(ch);
  }
  setText(out, value);
}

/// $N and $I of a value that is not a number.
[[gnu::noinline]] bool numberOfText(const TypedNode& node, TypedScratch& s, TypedValue x,
                                    TypedValue& out) {
  if (isField(x)) {
    // Only a content of digits, points and blanks: it reads as itself.
    const std::string_view content = fieldContent(x.text);
    for (char ch : content) {
      if (!isDigit(ch) && ch != '.' && ch != ' ') return false;
    }
    const std::string_view w = platform::trimBlanks(content);
    if (w.empty()) {
      setNumber(out, 0);
      out.text = std::string_view("0", 1);
      return true;
    }
    if (!numericForm(w)) return false;
    setText(x, w);
  }
  if (node.letter == 'N') {
    out = x;
    out.isNumber = plainNumber(out.text, out.number);
    return true;
  }
  int32_t n;
  if (readSmallDigits(x.text, 9, n) && (x.text.size() == 1 || x.text[0] != '0')) {
    out = x;  // written again it gives the same digits
    out.isNumber = n < kNumberLimit;
    out.number = n;
    return true;
  }
  if (!tryInteger32(x.text, n)) return false;
  if (n > -kNumberLimit && n < kNumberLimit) {
    setNumber(out, n);
  } else {
    std::string& buffer = textOfNode(s, node);
    writeWholeNumber(n, buffer);
    setText(out, buffer);
  }
  return true;
}

}  // namespace

struct TypedExpression::Commands {
  /// $L, $G: the count of lines or of groups read.
  [[gnu::noinline]] static bool counter(const TypedExpression&, TypedScratch& s,
                                        const TypedNode& node, const TypedEnv& env,
                                        TypedValue& out) {
    const int64_t n = node.letter == 'L' ? env.linesRead : env.groupsRead;
    if (n < kNumberLimit) {
      setNumber(out, static_cast<int32_t>(n));
      return true;
    }
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, n);
    std::string& buffer = textOfNode(s, node);
    buffer.assign(digits, static_cast<size_t>(written.ptr - digits));
    setText(out, buffer);
    return true;
  }

  /// $Q, $A, $U: the value put in quotes, or taken out of them.
  static bool quote(const TypedExpression& e, TypedScratch& s, const TypedNode& node,
                    const TypedEnv& env, TypedValue& out) {
    TypedValue x;
    if (!e.operand(node, s, env, x)) return false;
    const bool isFieldValue = isField(x);
    if (node.letter == 'U' || (isFieldValue && node.letter == 'Q')) {
      if (isFieldValue && node.letter == 'U') {
        setText(out, fieldContent(x.text));
      } else {
        out = x;
      }
      return true;
    }
    quoteText(node, s, x, isFieldValue, out);
    return true;
  }

  /// $N, $I: the value as a number.
  static bool number(const TypedExpression& e, TypedScratch& s, const TypedNode& node,
                     const TypedEnv& env, TypedValue& out) {
    TypedValue x;
    if (!e.operand(node, s, env, x)) return false;
    if (x.isNumber) {  // $N and $I of a whole number give its digits
      out = x;
      return true;
    }
    return numberOfText(node, s, x, out);
  }

  /// $C, $T: a field of the record.
  static bool field(const TypedExpression& e, TypedScratch& s, const TypedNode& node,
                    const TypedEnv& env, TypedValue& out) {
    TypedValue x;
    if (!e.operand(node, s, env, x)) return false;
    int number;
    if (!typedInteger16(x, number)) return false;
    const char separator = separatorFor(node.letter, env);
    const FieldPlaces* places = placesFor(node.letter, env);
    FieldFault fault;  // the text algorithm stops the run on it
    std::string& buffer = textOfNode(s, node);
    if (places != nullptr) {
      placedRecordField(*places, number, buffer);
    } else if (env.places != nullptr
                   ? !quotedFieldOfSerial(*env.places, env.record, number, separator,
                                          env.recordSerial, buffer, fault)
                   : !recordField(env.record, number, separator, buffer, fault, env.keptFields)) {
      return false;
    }
    setText(out, buffer);
    return true;
  }

  /// $S: columns of the record, from a start to an end or by a width.
  [[gnu::noinline]] static bool columns(const TypedExpression& e, TypedScratch& s,
                                        const TypedNode& node, const TypedEnv& env,
                                        TypedValue& out) {
    s.dependsOnRecord = true;
    TypedValue v;
    int start, given;
    if (!e.value(node.a, s, env, v) || !typedInteger16(v, start)) return false;
    if (!e.value(node.b, s, env, v) || !typedInteger16(v, given)) return false;
    const long end = node.code == 1 ? static_cast<long>(start) + given - 1 : given;
    if (start < 1 || end < start) return false;
    std::string& buffer = textOfNode(s, node);
    if (buffer.size() < kShortColumns + 2) buffer.resize(kShortColumns + 2);
    if (shortColumns(env.record, start, end, false, &buffer[0], out)) return true;
    FieldFault fault;  // the text algorithm gives the stop
    if (!recordColumns(env.record, start, static_cast<int>(end), buffer, fault)) {
      return false;
    }
    setText(out, buffer);
    return true;
  }

  static constexpr CommandOperands kNone = CommandOperands::kNone;
  static constexpr CommandOperands kArgument = CommandOperands::kArgument;
  static constexpr CommandOperands kColumns = CommandOperands::kColumns;
  static constexpr CommandFold kNever = CommandFold::kNever;
  static constexpr CommandFold kAlways = CommandFold::kAlways;
  static constexpr CommandFold kUnlessField = CommandFold::kUnlessField;
  static constexpr CommandReads kOperands = CommandReads::kOperands;
  static constexpr CommandReads kRecord = CommandReads::kRecord;

  /// One row for each command the fast path runs, in the order of letters.
  static constexpr CommandRow kRows[] = {
      {'A', kArgument, kAlways, kOperands, &quote},
      {'C', kArgument, kNever, kRecord, &field},
      {'G', kNone, kNever, kRecord, &counter},
      {'I', kArgument, kUnlessField, kOperands, &number},
      {'L', kNone, kNever, kRecord, &counter},
      {'N', kArgument, kUnlessField, kOperands, &number},
      {'Q', kArgument, kAlways, kOperands, &quote},
      {'S', kColumns, kNever, kRecord, &columns},
      {'T', kArgument, kNever, kRecord, &field},
      {'U', kArgument, kAlways, kOperands, &quote},
  };
  static constexpr size_t kCount = sizeof kRows / sizeof kRows[0];

  static constexpr bool wellFormed() {
    for (size_t k = 0; k < kCount; ++k) {
      const CommandRow& row = kRows[k];
      if (row.letter < 'A' || row.letter > 'Z') return false;
      if (k > 0 && kRows[k - 1].letter >= row.letter) return false;
      // a command read from the record is never computed beforehand
      if (row.reads != kOperands && row.fold != kNever) return false;
      if (row.operands == kNone && row.fold != kNever) return false;
    }
    return true;
  }
};

static_assert(TypedExpression::Commands::wellFormed(),
              "rows in capitals in the order of their letters, each folding only what it may");

const CommandRow* commandRow(char letter) {
  for (const CommandRow& row : TypedExpression::Commands::kRows) {
    if (row.letter == letter) return &row;
  }
  return nullptr;
}

const CommandRow* commandRows(size_t& count) {
  count = TypedExpression::Commands::kCount;
  return TypedExpression::Commands::kRows;
}

}  // namespace expr
