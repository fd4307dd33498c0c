// What the operators and the record-reading expression-commands compute.
#ifndef KORVANT_EXPRESSIONS_EXPR_RESULTS_H_
#define KORVANT_EXPRESSIONS_EXPR_RESULTS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "expressions/quoted_fields.h"
#include "expressions/text_scan.h"

namespace expr {

/// Copies `size` (at most 16) characters from `from` to `to`; all are read
/// before any is written, so the two may overlap. No call into the library.
inline void copyShort(char* to, const char* from, size_t size) {
  if (size >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + size - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + size - 8, &tail, 8);
  } else if (size >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + size - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + size - 4, &tail, 4);
  } else if (size > 0) {
    const char first = from[0], middle = from[size / 2], last = from[size - 1];
    to[0] = first;
    to[size / 2] = middle;
    to[size - 1] = last;
  }
}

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

/// Whether comparison `code` (1 "<", 2 ">", 3 "<>", 4 "=", 5 "<=", 6 ">=",
/// 7 all three characters) holds when the left operand is below (-1),
/// equal to (0) or above (1) the right one.
bool relationHolds(int code, int relation);

/// Where the fields of a short record lie, for one separator. Either the
/// record is kept beside them (`known`: the text algorithm asks for the
/// same record field after field and compares it) or they belong to the
/// record of a serial (`serial`: the run bumps the serial of the record in
/// hand whenever that record changes, so the typed expressions need not
/// compare the record).
struct FieldPlaces {
  static constexpr size_t kLongest = 256;  ///< longer records are scanned every time
  static constexpr uint64_t kNoSerial = ~uint64_t{0};  ///< places of no serial
  std::string record;
  char separator = 0;
  bool known = false;                      ///< `record` is the record of the places
  /// holdsQuotes: read by quotedRecordField (kQuoted); kQuotesClosed once
  /// it is known that no quoted field of the record is left open.
  uint8_t quoted = 0;
  static constexpr uint8_t kQuoted = 1, kQuotesClosed = 2;
  uint64_t serial = kNoSerial;             ///< the serial of the record of the places
  /// The separator (0 to 255) when the places of the serial serve: -1 for
  /// a record holding a quote, and for places kept with their record.
  int servedSeparator = -1;
  /// The record of the serial, and room behind it: sixteen characters
  /// from the start of any field may be read at once (and the places are
  /// found 32 at a time).
  char text[kLongest + 16] = {};
  size_t count = 0;                        ///< fields in the record
  uint16_t start[kLongest + 1] = {};       ///< first character of each field but blanks
  uint16_t end[kLongest + 1] = {};         ///< after its last character but blanks
};

/// Finds the places of the fields of `record` (at most kLongest long) and
/// keeps the record beside them.
void findPlaces(FieldPlaces& places, std::string_view record, char separator);

/// Finds the places of the fields of `record` (at most kLongest long), the
/// record whose serial is `serial` (0: a record of no serial, whose places
/// are found again on every look).
void findPlacesOfSerial(FieldPlaces& places, std::string_view record, char separator,
                        uint64_t serial);

/// Whether `record` is the record the places were found for.
inline bool samePlacedRecord(const FieldPlaces& places, std::string_view record,
                             char separator) {
  return places.known && places.separator == separator &&
         places.record.size() == record.size() && scan::sameText(places.record, record);
}

/// Whether the places serve the record of serial `serial` (not 0) for
/// `separator`: found for it, and no quote in it.
inline bool servesRecord(const FieldPlaces& places, uint64_t serial, char separator) {
  return places.serial == serial &&
         places.servedSeparator == static_cast<int>(static_cast<unsigned char>(separator));
}

/// The places of the fields of the record of serial `serial`, found only
/// when that serial or the separator is not theirs; nullptr where they do
/// not serve (a record longer than kLongest, or one holding a double quote)
/// and recordField decides.
const FieldPlaces* findPlacesOfRecord(FieldPlaces& places, std::string_view record,
                                      char separator, uint64_t serial);
inline const FieldPlaces* placesOfRecord(FieldPlaces& places, std::string_view record,
                                         char separator, uint64_t serial) {
  if (servesRecord(places, serial, separator)) return &places;
  return findPlacesOfRecord(places, record, separator, serial);
}

/// recordField for the record of serial `serial` where placesOfRecord gave
/// no places (a record holding a quote, or a long one): what the places
/// of that serial know of its quotes is used and kept.
bool quotedFieldOfSerial(FieldPlaces& places, std::string_view record, int fieldNumber,
                         char separator, uint64_t serial, std::string& out, FieldFault& fault);

/// The characters of field `fieldNumber` (1 or less: field 1) without the
/// blanks at both ends, from places of a serial and the record they keep;
/// false beyond the last field (which reads as the empty character field).
inline bool placedField(const FieldPlaces& places, int fieldNumber, std::string_view& content) {
  const size_t k = fieldNumber < 1 ? 0 : static_cast<size_t>(fieldNumber - 1);
  if (k >= places.count) return false;
  content = std::string_view(places.text + places.start[k], places.end[k] - places.start[k]);
  return true;
}

/// `out` = `content` as a character field.
inline void writeCharacterField(std::string_view content, std::string& out) {
  const size_t length = content.size();
  if (out.size() != length + 2) out.resize(length + 2);  // a field as long as the last: in place
  char* field = &out[0];
  field[0] = '"';
  if (length <= 16) {
    copyShort(field + 1, content.data(), length);
  } else {
    std::memcpy(field + 1, content.data(), length);
  }
  field[length + 1] = '"';
}

/// recordField from places of a serial that serve (placesOfRecord).
inline void placedRecordField(const FieldPlaces& places, int fieldNumber, std::string& out) {
  std::string_view content;
  if (!placedField(places, fieldNumber, content)) {
    out.assign("\"\"", 2);  // beyond the last field
    return;
  }
  writeCharacterField(content, out);
}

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
/// end - start + 1 blanks, as a character field. Returns false, with
/// `fault` saying why and `out` left alone, when the columns hold a double
/// quote, which no value can carry.
bool recordColumns(std::string_view record, int start, int end, std::string& out,
                   FieldFault& fault);

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_EXPR_RESULTS_H_
