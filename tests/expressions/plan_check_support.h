// Shared by the plan test and the differential fuzz target: runs one
// expression with and without plans, and builds expressions from bytes.
#ifndef KORVANT_TESTS_EXPRESSIONS_PLAN_CHECK_SUPPORT_H_
#define KORVANT_TESTS_EXPRESSIONS_PLAN_CHECK_SUPPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expressions/expr_eval.h"
#include "expressions/typed_expression.h"

namespace plan_check {

/// Everything an evaluation gives back, a stop included.
struct Outcome {
  bool stopped = false;
  bool ok = false;
  std::string value, message, stopText;
  int column = 0;
  int depends = 0;

  bool operator==(const Outcome& o) const {
    return stopped == o.stopped && ok == o.ok && value == o.value && message == o.message &&
           stopText == o.stopText && column == o.column && depends == o.depends;
  }
};

inline std::string describe(const Outcome& o) {
  if (o.stopped) return "stop [" + o.stopText + "]";
  if (!o.ok) {
    return "failure [" + o.message + "] at " + std::to_string(o.column) + " depends " +
           std::to_string(o.depends);
  }
  return "value [" + o.value + "] depends " + std::to_string(o.depends);
}

/// A variable store with values of every awkward form: signs, exponents,
/// blanks, quotes, TABs, contents that are expressions themselves (one of
/// them names itself), and `extra` as Z.
inline expr::Variables variables(std::string_view extra) {
  expr::Variables v;
  const char* const entries[][2] = {
      {"A", "5"},          {"B", "-2.5"},        {"S", "\"Ab c\""},    {"F", "\"1+(2\""},
      {"E", ""},           {"H", "1E38"},        {"Q", "\"$S1W3\""},   {"I", "3"},
      {"X", "\"7\""},      {"A3", "33"},         {"A5", "55"},         {"N", "12.5"},
      {"P", "007"},        {"D", "."},           {"T", "\"a\tb\""},    {"R", "\"$N R\""},
      {"W", "\" 4 \""},    {"M", "\"-3\""},      {"K", "\"2*(1+A)\""}, {"G", "1E+07"},
      {"L", "\"\""},       {"U", "\"$C(I)\""},   {"V", " 8"},          {"J", "\"a\"b\""},
      {"A B", "9"},        {"C", "40000"},       {"Y", "\"$I(C)\""},   {"O", "\"(1)\""},
  };
  for (const auto& entry : entries) expr::assignVariable(v, entry[0], entry[1]);
  expr::assignVariable(v, "Z", std::string(extra));
  return v;
}

/// Takes the outcome, and the stop of a stopped evaluation, into `out`.
inline void settle(Outcome& out, const expr::EvalEnv& env, expr::EvalOutcome outcome) {
  out.ok = outcome == expr::EvalOutcome::kOk;
  out.stopped = outcome == expr::EvalOutcome::kStopped;
  if (out.stopped) {
    const expr::EvalStop& s = env.cache->stop;
    out.stopText = s.message + " | " + s.text + " | " + std::to_string(s.column) + " | " +
                   std::to_string(s.lineNumber);
  }
}

inline Outcome evaluate(expr::EvalCache& cache, std::string_view text,
                        const expr::Variables& vars, std::string_view record, int separator,
                        bool fast) {
  Outcome out;
  expr::EvalEnv env;
  env.vars = &vars;
  env.record = record;
  env.separatorCode = separator;
  env.linesRead = 17;
  env.groupsRead = 4;
  env.dependsOnRecord = 99;
  env.cache = &cache;
  const bool was = cache.fastEvaluation;
  cache.fastEvaluation = fast;
  settle(out, env, expr::evaluateExpression(text, env, out.value, out.message, out.column));
  cache.fastEvaluation = was;
  out.depends = env.dependsOnRecord;
  return out;
}

/// evaluateWrapped(command, value) with plans on.
inline Outcome evaluateWrapped(expr::EvalCache& cache, char command, std::string_view value,
                               const expr::Variables& vars, std::string_view record,
                               int separator) {
  Outcome out;
  expr::EvalEnv env;
  env.vars = &vars;
  env.record = record;
  env.separatorCode = separator;
  env.linesRead = 17;
  env.groupsRead = 4;
  env.dependsOnRecord = 99;
  env.cache = &cache;
  const bool was = cache.fastEvaluation;
  cache.fastEvaluation = true;
  settle(out, env,
         expr::evaluateWrapped(command, value, env, out.value, out.message, out.column));
  cache.fastEvaluation = was;
  out.depends = env.dependsOnRecord;
  return out;
}

/// Evaluates `text` against each record with the text algorithm alone and
/// then three times with plans (the first time only registers the text, so
/// the plan is made and then reused, its later parts made on demand for
/// each record), and once more wrapped as a keyword value. Returns an empty
/// text, or the first difference.
/// The typed form of `text` (or of the wrapped text, for a command) checked
/// against the text algorithm's outcome: where it gives a value, the text
/// algorithm gives that value too. Empty, or what differs. `serial` is the
/// record's (0: none, its places are found again).
inline std::string compareTyped(expr::TypedExpression& typed, const std::string& shown,
                                const Outcome& reference, const expr::Variables& vars,
                                std::string_view record, int separator,
                                expr::FieldPlaces& places, uint64_t serial = 0) {
  if (!typed.compiled()) return std::string();
  expr::TypedEnv env;
  env.vars = &vars;
  env.record = record;
  env.separatorCode = separator;
  env.places = &places;
  env.recordSerial = serial;
  env.linesRead = 17;
  env.groupsRead = 4;
  expr::TypedValue value;
  if (!typed.evaluate(env, value)) return std::string();  // gives up: the text algorithm decides
  const std::string text(typed.textOf(value));
  bool same = reference.ok && !reference.stopped && text == reference.value;
  if (same && value.isNumber) {
    // a number is kept as the whole number its text reads back as
    std::string written;
    expr::writeWholeNumber(value.number, written);
    same = written == text;
  }
  if (same) return std::string();
  return "typed [" + shown + "] record [" + std::string(record) + "]: text algorithm " +
         describe(reference) + ", typed value [" + text + "]";
}

inline std::string compare(std::string_view text, const expr::Variables& vars,
                           const std::vector<std::string>& records, int separator) {
  expr::EvalCache cache;
  expr::TypedExpression typed, typedWrapped;
  typed.compile(0, text);
  expr::FieldPlaces places;
  uint64_t serial = 0;  // each record its own: its places found once
  for (const std::string& record : records) {
    ++serial;
    const Outcome reference = evaluate(cache, text, vars, record, separator, false);
    for (int round = 0; round < 2; ++round) {
      std::string typedDifference = compareTyped(typed, std::string(text), reference, vars,
                                                 record, separator, places, serial);
      if (!typedDifference.empty()) return typedDifference;
    }
    for (int round = 0; round < 3; ++round) {
      const Outcome planned = evaluate(cache, text, vars, record, separator, true);
      if (!(planned == reference)) {
        return "text [" + std::string(text) + "] record [" + record + "] round " +
               std::to_string(round) + ": text algorithm " + describe(reference) +
               ", plan " + describe(planned);
      }
    }
    // The same text as a keyword value, wrapped as the keyword handlers wrap it.
    const char command = "UIN"[record.size() % 3];
    const std::string wrapped = std::string("$") + command + "(" + std::string(text) + ")";
    const Outcome wrappedReference = evaluate(cache, wrapped, vars, record, separator, false);
    typedWrapped.compile(command, text);
    std::string typedDifference = compareTyped(typedWrapped, wrapped, wrappedReference, vars,
                                               record, separator, places, serial);
    if (!typedDifference.empty()) return typedDifference;
    for (int round = 0; round < 2; ++round) {
      const Outcome planned = evaluateWrapped(cache, command, text, vars, record, separator);
      if (!(planned == wrappedReference)) {
        return "wrapped [" + wrapped + "] record [" + record + "] round " +
               std::to_string(round) + ": text algorithm " + describe(wrappedReference) +
               ", plan " + describe(planned);
      }
    }
  }
  return std::string();
}

/// Choices taken from bytes; zeros once they run out.
class ByteSource {
 public:
  ByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  unsigned next() { return at_ < size_ ? data_[at_++] : 0; }
  unsigned below(unsigned n) { return next() % n; }
  bool empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

/// An expression text built from choices: mostly well formed, with stray
/// characters, juxtapositions and blanks mixed in.
inline std::string generateExpression(ByteSource& in, int depth = 0) {
  static const char* const kNumbers[] = {"1",  "12", "007",   "1.5",  ".5",         "1.",
                                         "0",  "3",  "32767", "40000", "2147483648", "2.5",
                                         "1.2.3", "8"};
  static const char* const kNames[] = {"A", "B", "S", "F", "E", "H", "Q", "I", "X", "A3",
                                       "a", "Z", "R", "W", "M", "K", "G", "L", "U", "V",
                                       "J", "N", "P", "D", "T", "Y", "O", "C", "NONE"};
  static const char* const kLiterals[] = {"\"x\"", "\"\"", "\" a \"", "\"1+2\"", "\"$C1\"",
                                          "\"\t\"", "\"12\"", "\"-1\"", "\"(\"", "\"A\""};
  static const char* const kOperators[] = {"+", "-", "*", "/", "^", "&", "|", "=", "<", ">",
                                           "<=", ">=", "<>", "==", "<<", "=<", "< =", "<>="};
  static const char* const kCommands[] = {"$C", "$T", "$Q", "$A", "$U", "$N", "$I",
                                          "$c", "$u", "$i", "$X", "$"};
  static const char* const kStray[] = {"(", ")", "\"", "\t", " ", "E", "W", "$", "-"};
  std::string out;
  const unsigned terms = 1 + in.below(depth > 3 ? 2 : 4);
  for (unsigned t = 0; t < terms; ++t) {
    if (t > 0) {
      const unsigned how = in.below(16);
      if (how == 0) {
        // juxtaposition, as in 2(3) or A(3)
      } else if (how == 1) {
        out += ' ';
      } else {
        out += kOperators[in.below(sizeof kOperators / sizeof *kOperators)];
      }
    }
    if (in.below(8) == 0) out += ' ';
    const unsigned kind = depth > 4 ? in.below(3) : in.below(12);
    switch (kind) {
      case 0:
        out += kNumbers[in.below(sizeof kNumbers / sizeof *kNumbers)];
        break;
      case 1:
        out += kNames[in.below(sizeof kNames / sizeof *kNames)];
        break;
      case 2:
        out += kLiterals[in.below(sizeof kLiterals / sizeof *kLiterals)];
        break;
      case 3:
      case 4:
        out += '(';
        out += generateExpression(in, depth + 1);
        out += ')';
        break;
      case 5:
      case 6:
      case 7: {
        out += kCommands[in.below(sizeof kCommands / sizeof *kCommands)];
        const unsigned form = in.below(4);
        if (form == 0) {
          out += generateExpression(in, depth + 1);
        } else {
          out += '(';
          out += generateExpression(in, depth + 1);
          out += ')';
        }
        break;
      }
      case 8: {
        out += in.below(2) ? "$S" : "$s";
        const bool paren = in.below(2);
        out += paren ? "(" : "";
        out += generateExpression(in, depth + 1);
        out += paren ? ")" : "";
        const unsigned letter = in.below(6);
        out += letter < 2 ? "W" : (letter < 4 ? "E" : (letter == 4 ? "w" : "e"));
        out += paren ? "(" : "";
        out += generateExpression(in, depth + 1);
        out += paren ? ")" : "";
        break;
      }
      case 9:
        out += in.below(2) ? "$L" : "$G";
        break;
      case 10:
        out += in.below(2) ? "-" : "+";
        out += generateExpression(in, depth + 1);
        break;
      default:
        out += kStray[in.below(sizeof kStray / sizeof *kStray)];
        break;
    }
    if (in.below(8) == 0) out += in.below(2) ? " " : "\t";
  }
  return out;
}

}  // namespace plan_check

#endif  // KORVANT_TESTS_EXPRESSIONS_PLAN_CHECK_SUPPORT_H_
