// Operator results and the fields and columns of the current data record.
#include "expressions/expr_results.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "expressions/number_text.h"
#include "expressions/quoted_fields.h"
#include "platform/text.h"

namespace expr {

using platform::trimBlanks;

namespace {

/// A text of one to seven digits as its number; false for any other text.
bool smallWholeNumber(std::string_view text, long& value) {
  if (text.empty() || text.size() > 7) return false;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  value = n;
  return true;
}

}  // namespace

ArithmeticOutcome arithmeticResult(char op, std::string_view left, std::string_view right,
                                   std::string& out) {
  // Whole numbers below ten million are exact in single precision, and so
  // is their sum, difference or product while it stays below ten million:
  // its text is then its digits.
  long a, b;
  if ((op == '+' || op == '-' || op == '*') && smallWholeNumber(left, a) &&
      smallWholeNumber(right, b)) {
    const long result = op == '+' ? a + b : (op == '-' ? a - b : a * b);
    if (result > -10000000 && result < 10000000) {
      char digits[16];
      char* at = digits + sizeof digits;
      unsigned long rest = static_cast<unsigned long>(result < 0 ? -result : result);
      do {
        *--at = static_cast<char>('0' + rest % 10);
        rest /= 10;
      } while (rest != 0);
      if (result < 0) *--at = '-';
      out.clear();
      out.append(at, static_cast<size_t>(digits + sizeof digits - at));
      return ArithmeticOutcome::kValue;
    }
  }
  const float l = toSingle(readNumber(left));
  const float r = toSingle(readNumber(right));
  float result = 0;
  switch (op) {
    case '+':
      result = l + r;
      break;
    case '-':
      result = l - r;
      break;
    case '*':
      result = l * r;
      break;
    case '/':
      if (r == 0) return ArithmeticOutcome::kDivisionByZero;
      result = l / r;
      break;
    case '^': {
      // The power is taken in double and rounded once to single.
      const double power = std::pow(static_cast<double>(l), static_cast<double>(r));
      if (std::isnan(power)) return ArithmeticOutcome::kInvalidPower;
      result = toSingle(power);
      break;
    }
    case '&':
      result = (l != 0 && r != 0) ? 1.0f : 0.0f;
      break;
    case '|':
      result = (l != 0 || r != 0) ? 1.0f : 0.0f;
      break;
    default:
      break;
  }
  // An infinite operand can only lead to an infinite or undefined result here.
  if (!std::isfinite(result)) return ArithmeticOutcome::kOverflow;
  writeSingle(result, out);
  return ArithmeticOutcome::kValue;
}

namespace {

bool inside(std::string_view part, const std::string& text) {
  const char* begin = text.data();
  return part.data() >= begin && part.data() <= begin + text.capacity();
}

}  // namespace

void concatenation(std::string_view left, std::string_view right, std::string& out) {
  const size_t fromLeft = left.empty() ? 0 : left.size() - 1;
  const size_t fromRight = right.empty() ? 0 : right.size() - 1;
  if (fromLeft + fromRight == out.size() && !inside(left, out) && !inside(right, out)) {
    // A text as long as the last one ("Item " + a one-digit number): in place.
    char* to = &out[0];
    if (fromLeft <= 16) {
      copyShort(to, left.data(), fromLeft);
    } else {
      std::memcpy(to, left.data(), fromLeft);
    }
    if (fromRight <= 16) {
      copyShort(to + fromLeft, right.data() + 1, fromRight);
    } else if (fromRight > 0) {
      std::memcpy(to + fromLeft, right.data() + 1, fromRight);
    }
    return;
  }
  out.clear();
  out.reserve(left.size() + right.size());
  if (!left.empty()) out.append(left.substr(0, left.size() - 1));
  if (!right.empty()) out.append(right.substr(1));
}

bool comparisonResult(int code, std::string_view left, std::string_view right) {
  int relation;
  if (isCharacterField(left)) {
    int c = trimBlanks(fieldContent(left)).compare(trimBlanks(fieldContent(right)));
    relation = c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else {
    const float l = toSingle(readNumber(left));
    const float r = toSingle(readNumber(right));
    relation = l < r ? -1 : (l > r ? 1 : 0);
  }
  return relationHolds(code, relation);
}

bool relationHolds(int code, int relation) {
  switch (code) {
    case 1: return relation < 0;
    case 2: return relation > 0;
    case 3: return relation != 0;
    case 4: return relation == 0;
    case 5: return relation <= 0;
    case 6: return relation >= 0;
    default: return true;  // 7: all three characters
  }
}

namespace {

/// Whether quoted fields may stand in the record (a quote as the separator
/// quotes nothing).
bool holdsQuotes(std::string_view record, char separator) {
  return separator != '"' && !record.empty() &&
         std::memchr(record.data(), '"', record.size()) != nullptr;
}

}  // namespace

void findPlaces(FieldPlaces& places, std::string_view record, char separator) {
  const char* text = record.data();
  const size_t size = record.size();
  size_t count = 0;
  if (separator == ' ') {
    // Runs of blanks are one separator: no field but the first begins with
    // a blank (which then is empty), and none ends with one.
    size_t at = 0;
    for (;;) {
      const size_t first = at;
      while (at < size && text[at] != ' ') ++at;
      places.start[count] = static_cast<uint16_t>(first);
      places.end[count] = static_cast<uint16_t>(at);
      ++count;
      if (at == size) break;
      ++at;
      while (at < size && text[at] == ' ') ++at;
    }
  } else {
    size_t start = 0;
    for (;;) {
      size_t at = start;
      while (at < size && text[at] != separator) ++at;
      // kept without the blanks at both ends, as the field is read
      size_t first = start, last = at;
      while (first < last && text[first] == ' ') ++first;
      while (last > first && text[last - 1] == ' ') --last;
      places.start[count] = static_cast<uint16_t>(first);
      places.end[count] = static_cast<uint16_t>(last);
      ++count;
      if (at == size) break;
      start = at + 1;
    }
  }
  places.count = count;
  if (places.record.size() != size) places.record.resize(size);
  if (size > 0) std::memcpy(&places.record[0], text, size);
  places.separator = separator;
  places.known = true;
  places.quoted = holdsQuotes(record, separator);
}

namespace {

void writeField(const char* text, size_t start, size_t end, std::string& out) {
  while (start < end && text[start] == ' ') ++start;  // blanks trimmed at both ends
  while (end > start && text[end - 1] == ' ') --end;
  const size_t length = end - start;
  out.resize(length + 2);
  char* field = &out[0];
  field[0] = '"';
  if (length <= 16) {
    copyShort(field + 1, text + start, length);
  } else {
    std::memcpy(field + 1, text + start, length);
  }
  field[length + 1] = '"';
}

}  // namespace

bool recordField(std::string_view record, int fieldNumber, char separator, std::string& out,
                 FieldFault& fault, FieldPlaces* remembered) {
  // A record without a double quote reads as it always has; one with a
  // quote has its fields read from the start each time.
  if (remembered != nullptr && record.size() <= FieldPlaces::kLongest) {
    FieldPlaces& places = *remembered;
    if (!samePlacedRecord(places, record, separator)) findPlaces(places, record, separator);
    if (places.quoted) return quotedRecordField(record, fieldNumber, separator, out, fault);
    const size_t k = fieldNumber < 1 ? 0 : static_cast<size_t>(fieldNumber - 1);
    if (k >= places.count) {
      out.assign("\"\"", 2);  // beyond the last field
      return true;
    }
    writeField(record.data(), places.start[k], places.end[k], out);
    return true;
  }
  if (holdsQuotes(record, separator)) {
    return quotedRecordField(record, fieldNumber, separator, out, fault);
  }
  // One pass over the record: no text is made but the field.
  const bool fold = separator == ' ';
  const char* text = record.data();
  const size_t size = record.size();
  size_t start = 0;
  for (int k = 1; k < fieldNumber; ++k) {
    size_t at = start;
    while (at < size && text[at] != separator) ++at;
    if (at == size) {
      out.assign("\"\"", 2);  // beyond the last field
      return true;
    }
    start = at + 1;
    if (fold) {
      while (start < size && text[start] == ' ') ++start;
    }
  }
  size_t end = start;
  while (end < size && text[end] != separator) ++end;
  writeField(text, start, end, out);
  return true;
}

void recordColumns(std::string_view record, int start, int end, std::string& out) {
  const size_t width = static_cast<size_t>(end - start + 1);
  const size_t extended = record.size() + width;
  const size_t from = static_cast<size_t>(start - 1);
  out.clear();
  out += '"';
  if (from < extended) {
    const size_t count = std::min(width, extended - from);
    size_t fromRecord = 0;
    if (from < record.size()) {
      fromRecord = std::min(count, record.size() - from);
      out.append(record.substr(from, fromRecord));
    }
    out.append(count - fromRecord, ' ');
  }
  out += '"';
}

}  // namespace expr
