// Numbers read from texts and written as texts.
#ifndef KORVANT_EXPRESSIONS_NUMBER_TEXT_H_
#define KORVANT_EXPRESSIONS_NUMBER_TEXT_H_

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace expr {

/// Reads a text as a number: blanks, TABs, CR and LF ignored anywhere;
/// sign, digits, one point, E or D exponent; "&H" base 16, "&" or "&O"
/// base 8. A text without digits (every character field) reads as 0.
double readNumber(std::string_view text);

/// Rounds a double to single precision; beyond the single range the result
/// is an infinity (never undefined).
inline float toSingle(double value) {
  // Halfway between the largest single and 2^128: from here on it rounds to infinity.
  constexpr double kOverflow = 0x1.ffffffp+127;
  if (value >= kOverflow) return std::numeric_limits<float>::infinity();
  if (value <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

/// A single-precision number as text: seven significant digits, ".5",
/// "1E+07", "-2"; zero (also negative zero) is "0".
std::string singleText(float value);

/// singleText into `out` (its buffer reused).
void writeSingle(float value, std::string& out);

/// An integer "as a number converts to text": a sign position in front
/// (a blank when not negative): " 5", "-5".
std::string signedText(int64_t value);

/// An integer "printed as a number": sign position in front, one blank
/// behind: " 120 ".
std::string printedNumber(int64_t value);

/// Rounds to the nearest integer, halves away from zero, for values of
/// magnitude below 2^62 (both conversions check their range first).
inline int64_t roundHalfAway(double value) {
  int64_t whole = static_cast<int64_t>(value);              // toward zero
  const double rest = value - static_cast<double>(whole);  // exact
  if (rest >= 0.5) {
    ++whole;
  } else if (rest <= -0.5) {
    --whole;
  }
  return whole;
}

/// A text of one to `most` digits (at most 9) as its number, read as
/// readNumber reads it; false for any other text.
inline bool readSmallDigits(std::string_view text, size_t most, int32_t& value) {
  const size_t n = text.size();
  if (n == 0 || n > most) return false;
  int32_t v = 0;
  for (size_t k = 0; k < n; ++k) {
    const unsigned d = static_cast<unsigned>(text[k]) - static_cast<unsigned>('0');
    if (d > 9) return false;
    v = v * 10 + static_cast<int32_t>(d);
  }
  value = v;
  return true;
}

/// A text that shows the number it reads as: blanks and TABs at its ends,
/// then an optional sign and digits with at most one point (or nothing at
/// all, as the plans read a lone point). The text of a field such as 12-3
/// or 3*4 is no plain number: $N and $I evaluate it as an expression.
inline bool plainNumberText(std::string_view text) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string_view::npos) return true;
  const size_t end = text.find_last_not_of(" \t") + 1;
  if (text[i] == '+' || text[i] == '-') ++i;
  bool point = false;
  for (; i < end; ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

/// The message of a 16-bit conversion out of range; the run that meets one
/// stops with it, the text shown after "in: ".
inline constexpr char kInteger16Range[] = "Integer not between 32767 and -32768";

/// The message of a 32-bit conversion out of range.
inline constexpr char kInteger32Range[] = "Integer not between 2147483647 and -2147483648";

bool tryInteger16Slow(std::string_view text, int& out);
bool tryInteger32Slow(std::string_view text, int32_t& out);

/// Reads `text` (readNumber) and rounds it to the nearest integer, halves
/// away from zero, after checking the range on the unrounded value: false,
/// `out` left alone, outside -32768..32767 (32767.4 is out). The caller
/// reports kInteger16Range.
inline bool tryInteger16(std::string_view text, int& out) {
  int32_t small;
  if (readSmallDigits(text, 4, small)) {  // always in range
    out = small;
    return true;
  }
  return tryInteger16Slow(text, out);
}

/// As tryInteger16 for -2147483648..2147483647 (kInteger32Range).
inline bool tryInteger32(std::string_view text, int32_t& out) {
  if (readSmallDigits(text, 9, out)) return true;  // always in range
  return tryInteger32Slow(text, out);
}

/// The two digits of 0 to 99, "00" to "99", one after the other.
extern const char kDigitPairs[201];

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_NUMBER_TEXT_H_
