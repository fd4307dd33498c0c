// Operator results and the fields and columns of the current data record.
#include "expressions/expr_results.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "expressions/number_text.h"
#include "expressions/quoted_fields.h"
#include "platform/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
      const char* end = std::to_chars(digits, digits + sizeof digits, result).ptr;
      out.assign(digits, static_cast<size_t>(end - digits));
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

constexpr size_t kSpan = 32;  ///< characters of the record looked at together

/// Bit k: character k of the kSpan at `text` is `c`.
inline uint32_t charMask(const char* text, char c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16));
  const uint32_t lowBits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, wanted)));
  const uint32_t highBits =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, wanted)));
  return lowBits | highBits << 16;
#else
  uint32_t mask = 0;
  for (unsigned k = 0; k < kSpan; ++k) mask |= static_cast<uint32_t>(text[k] == c) << k;
  return mask;
#endif
}

/// Copies the `left` characters at `from` (kSpan at most) to `to`; the
/// bits of the characters copied. What lies behind them at `to` is not
/// looked at.
inline uint32_t takeSpan(char* to, const char* from, size_t left) {
  if (left >= kSpan) {
    std::memcpy(to, from, kSpan);
    return ~uint32_t{0};
  }
  if (left > 16) {
    std::memcpy(to, from, 16);
    copyShort(to + 16, from + 16, left - 16);
  } else {
    copyShort(to, from, left);
  }
  return (uint32_t{1} << left) - 1;
}

inline unsigned lowestBit(uint32_t mask) { return static_cast<unsigned>(__builtin_ctz(mask)); }

/// The places of the fields of `record` (at most kLongest long), looked at
/// kSpan characters at a time: the separators (or, for a blank, the runs
/// of blanks) and the quotes of each span are bits of one mask. The record
/// is copied into places.text on the way (which has room for a span
/// behind the last one that begins in the record).
/// placeFields where runs of blanks are one separator: a field ends where
/// a run begins and the next one begins where the run ends, so no field but
/// the first begins with a blank (which then is empty), and none ends with
/// one. Returns the count of fields; `quotes` marks where quotes were.
[[gnu::always_inline]] inline size_t placeBlankSeparated(FieldPlaces& places,
                                                         std::string_view record,
                                                         uint32_t& quotes) {
  const char* text = record.data();
  const size_t size = record.size();
  uint16_t* starts = places.start;
  uint16_t* ends = places.end;
  size_t count = 0;    // fields ended so far
  size_t started = 1;  // fields begun (the first at 0)
  uint32_t carry = 0;  // the character before this span is a blank
  for (size_t base = 0; base < size; base += kSpan) {
    const size_t left = size - base;
    char* chars = places.text + base;
    const uint32_t valid = takeSpan(chars, text + base, left);
    const unsigned last = left >= kSpan ? kSpan - 1 : static_cast<unsigned>(left - 1);
    const uint32_t blanks = charMask(chars, ' ') & valid;
    quotes |= charMask(chars, '"') & valid;
    const uint32_t carried = carry;
    const uint32_t before = (blanks << 1) | carried;
    uint32_t runStarts = blanks & ~before;
    uint32_t runEnds = ~blanks & before & valid;
    carry = (blanks >> last) & 1;  // the last character of the record too
    const uint16_t at = static_cast<uint16_t>(base);
    if (runEnds == (((runStarts << 1) | carried) & valid)) {
      // Every run here is one blank (the first may come from before
      // this span and end at its first character, the last may go on
      // behind it): the next field begins behind it, or where a later
      // run ends, which then puts its start in place of this one.
      if (carried != 0) starts[count] = at;
      while (runStarts != 0) {
        const uint16_t blank = static_cast<uint16_t>(at + lowestBit(runStarts));
        ends[count++] = blank;
        starts[count] = static_cast<uint16_t>(blank + 1);
        runStarts &= runStarts - 1;
      }
      started = count + 1 - carry;
      continue;
    }
    while (runStarts != 0) {
      ends[count++] = static_cast<uint16_t>(at + lowestBit(runStarts));
      runStarts &= runStarts - 1;
    }
    while (runEnds != 0) {
      starts[started++] = static_cast<uint16_t>(at + lowestBit(runEnds));
      runEnds &= runEnds - 1;
    }
  }
  if (started == count) starts[count] = static_cast<uint16_t>(size);  // ends in blanks
  ends[count++] = static_cast<uint16_t>(size);
  return count;
}

/// placeFields for another separator: each field kept without the blanks
/// at both ends, as it is read. Returns the count of fields.
[[gnu::always_inline]] inline size_t placeSeparated(FieldPlaces& places,
                                                    std::string_view record, char separator,
                                                    uint32_t& quotes) {
  const char* text = record.data();
  const size_t size = record.size();
  size_t count = 0;
  size_t first = 0;
  const auto endField = [&](size_t last) {
    size_t from = first;
    while (from < last && text[from] == ' ') ++from;
    while (last > from && text[last - 1] == ' ') --last;
    places.start[count] = static_cast<uint16_t>(from);
    places.end[count] = static_cast<uint16_t>(last);
    ++count;
  };
  for (size_t base = 0; base < size; base += kSpan) {
    char* chars = places.text + base;
    const uint32_t valid = takeSpan(chars, text + base, size - base);
    uint32_t separators = charMask(chars, separator) & valid;
    quotes |= charMask(chars, '"') & valid;
    while (separators != 0) {
      const size_t at = base + lowestBit(separators);
      endField(at);
      first = at + 1;
      separators &= separators - 1;
    }
  }
  endField(size);
  return count;
}

void placeFields(FieldPlaces& places, std::string_view record, char separator) {
  static_assert((FieldPlaces::kLongest - 1) / kSpan * kSpan + kSpan <=
                    sizeof places.text,
                "a span of the longest record fits into places.text");
  uint32_t quotes = 0;
  places.start[0] = 0;
  if (separator == ' ') {
    places.count = placeBlankSeparated(places, record, quotes);
    places.quoted = quotes != 0 ? FieldPlaces::kQuoted : 0;
  } else {
    places.count = placeSeparated(places, record, separator, quotes);
    places.quoted = separator != '"' && quotes != 0 ? FieldPlaces::kQuoted : 0;
  }
  places.separator = separator;
}

}  // namespace

void findPlaces(FieldPlaces& places, std::string_view record, char separator) {
  placeFields(places, record, separator);
  const size_t size = record.size();
  if (places.record.size() != size) places.record.resize(size);
  if (size > 0) std::memcpy(&places.record[0], record.data(), size);
  places.known = true;
  places.serial = FieldPlaces::kNoSerial;
  places.servedSeparator = -1;
}

void findPlacesOfSerial(FieldPlaces& places, std::string_view record, char separator,
                        uint64_t serial) {
  placeFields(places, record, separator);
  places.known = false;  // `record` is not kept; `text` is
  places.serial = serial != 0 ? serial : FieldPlaces::kNoSerial;
  places.servedSeparator =
      places.quoted ? -1 : static_cast<int>(static_cast<unsigned char>(separator));
}

const FieldPlaces* findPlacesOfRecord(FieldPlaces& places, std::string_view record,
                                      char separator, uint64_t serial) {
  if (places.serial == serial && places.separator == separator) {
    return nullptr;  // found already: a record with a quote
  }
  if (record.size() > FieldPlaces::kLongest) return nullptr;
  findPlacesOfSerial(places, record, separator, serial);
  return places.quoted ? nullptr : &places;
}

namespace {

/// quotedRecordField for the record of the places, which hold a quote:
/// whether a quoted field is left open is found once for the record.
bool quotedFieldOnce(FieldPlaces& places, std::string_view record, int fieldNumber,
                     char separator, std::string& out, FieldFault& fault) {
  const bool knownClosed = places.quoted == FieldPlaces::kQuotesClosed;
  if (!quotedRecordField(record, fieldNumber, separator, out, fault, knownClosed)) return false;
  places.quoted = FieldPlaces::kQuotesClosed;
  return true;
}

}  // namespace

bool quotedFieldOfSerial(FieldPlaces& places, std::string_view record, int fieldNumber,
                         char separator, uint64_t serial, std::string& out, FieldFault& fault) {
  if (serial == 0 || places.serial != serial || places.separator != separator ||
      places.quoted == 0) {
    return recordField(record, fieldNumber, separator, out, fault);
  }
  return quotedFieldOnce(places, record, fieldNumber, separator, out, fault);
}

namespace {

/// Characters `start` to `end` of `text` as a character field, blanks
/// trimmed at both ends.
void writeField(const char* text, size_t start, size_t end, std::string& out) {
  while (start < end && text[start] == ' ') ++start;
  while (end > start && text[end - 1] == ' ') --end;
  writeCharacterField(std::string_view(text + start, end - start), out);
}

}  // namespace

bool recordField(std::string_view record, int fieldNumber, char separator, std::string& out,
                 FieldFault& fault, FieldPlaces* remembered) {
  // A record without a double quote reads as it always has; one with a
  // quote has its fields read from the start each time.
  if (remembered != nullptr && record.size() <= FieldPlaces::kLongest) {
    FieldPlaces& places = *remembered;
    if (!samePlacedRecord(places, record, separator)) findPlaces(places, record, separator);
    if (places.quoted != 0) {
      return quotedFieldOnce(places, record, fieldNumber, separator, out, fault);
    }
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

bool recordColumns(std::string_view record, int start, int end, std::string& out,
                   FieldFault& fault) {
  if (!columnsWithoutQuote(record, start, end, fault)) return false;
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
  return true;
}

}  // namespace expr
