// What the operators and the record-reading expression-commands compute.
#ifndef KORVANT_EXPRESSIONS_EXPR_RESULTS_H_
#define KORVANT_EXPRESSIONS_EXPR_RESULTS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "expressions/quoted_fields.h"

namespace expr {

/// A character field is a value whose first character is a double quote.
inline bool isCharacterField(std::string_view value) {
  return !value.empty() && value.front() == '"';
}

/// A character field without its first and last character (empty when it
/// has fewer than two).
inline std::string_view fieldContent(std::string_view value) {
  return value.size() >= 2 ? value.substr(1, value.size() - 2) : std::string_view();
}

/// How an arithmetic operation ended.
enum class ArithmeticOutcome { kValue, kDivisionByZero, kOverflow, kInvalidPower };

/// `left op right` for op one of + - * / ^ & | on two numeric fields, in
/// single precision; `out` gets the written result when the outcome is
/// kValue. A zero divisor, an infinite result and a power that is not a
/// number give the other outcomes and leave `out` alone.
ArithmeticOutcome arithmeticResult(char op, std::string_view left, std::string_view right,
                                   std::string& out);

/// "+" between two character fields: the closing quote of the left and the
/// opening quote of the right disappear.
void concatenation(std::string_view left, std::string_view right, std::string& out);

/// The comparison for code 1 to 7 (1 "<", 2 ">", 4 "=" summed) between two
/// values of the same kind: character fields by code after trimming blanks
/// inside the quotes, numeric fields as single-precision numbers.
bool comparisonResult(int code, std::string_view left, std::string_view right);

/// Where the fields of the last short record lie, for one separator: the
/// same record is asked for field after field.
struct FieldPlaces {
  static constexpr size_t kLongest = 256;  ///< longer records are scanned every time
  std::string record;
  char separator = 0;
  bool known = false;
  bool quoted = false;                     ///< holdsQuotes: read by quotedRecordField
  size_t count = 0;                        ///< fields in the record
  uint16_t start[kLongest + 1] = {};       ///< first character of each field
  uint16_t end[kLongest + 1] = {};         ///< its separator, or the record end
};

/// Field `fieldNumber` (1 or less: field 1) of `record` as a character
/// field, separated by `separator`; runs of blanks count as one separator
/// when `separator` is a blank. Blanks are trimmed from the field. In a
/// record that holds a double quote, a field that begins with one is read
/// as CSV readers read it (quoted_fields.h). Returns false, with `fault`
/// saying why, when such a field cannot be read. `remembered`, when given,
/// keeps the field places of the last record.
bool recordField(std::string_view record, int fieldNumber, char separator, std::string& out,
                 FieldFault& fault, FieldPlaces* remembered = nullptr);

/// Columns `start` to `end` (1 <= start <= end) of `record` extended by
/// end - start + 1 blanks, as a character field.
void recordColumns(std::string_view record, int start, int end, std::string& out);

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_EXPR_RESULTS_H_
