// Numbers read from texts and written as texts; the two integer conversions.
#include "expressions/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "expressions/text_scan.h"
#include "platform/text.h"

namespace expr {

namespace {

bool isIgnored(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

using platform::upperAscii;
using scan::isDigit;

// Powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// An "&" number: base 8, or base 16 after H ("&O" is base 8 as well).
double readRadixNumber(std::string_view text, size_t i) {
  const size_t n = text.size();
  while (i < n && isIgnored(text[i])) ++i;
  int radix = 8;
  if (i < n && upperAscii(text[i]) == 'H') {
    radix = 16;
    ++i;
  } else if (i < n && upperAscii(text[i]) == 'O') {
    ++i;
  }
  double value = 0;
  for (; i < n; ++i) {
    char c = upperAscii(text[i]);
    if (isIgnored(c)) continue;
    int digit;
    if (isDigit(c)) {
      digit = c - '0';
    } else if (radix == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      break;
    }
    if (digit >= radix) break;
    value = value * radix + digit;  // grows to infinity at worst, never wraps
  }
  return value;
}

/// The digits of a number: a local buffer, and a string once it is full.
class DigitBuffer {
 public:
  void push_back(char c) {
    if (size_ < sizeof local_) {
      local_[size_] = c;
    } else {
      if (size_ == sizeof local_) more_.assign(local_, sizeof local_);
      more_.push_back(c);
    }
    ++size_;
  }
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  char operator[](size_t k) const { return size_ <= sizeof local_ ? local_[k] : more_[k]; }
  std::string text() const {
    return size_ <= sizeof local_ ? std::string(local_, size_) : more_;
  }

 private:
  char local_[40];
  std::string more_;
  size_t size_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- reading

namespace {

double readNumberInGeneral(std::string_view text);

}  // namespace

double readNumber(std::string_view text) {
  const size_t n = text.size();
  // Plain digits with at most one point, the common case, give the same
  // one exact division as the general reading.
  if (n > 0 && n <= 15) {
    uint64_t mantissa = 0;
    int after = -1;  // digits behind the point; -1: no point yet
    size_t k = 0;
    for (; k < n; ++k) {
      const char c = text[k];
      if (isDigit(c)) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
        if (after >= 0) ++after;
      } else if (c == '.' && after < 0) {
        after = 0;
      } else {
        break;
      }
    }
    if (k == n && (n > 1 || after < 0)) {
      const double value = static_cast<double>(mantissa);
      return after > 0 ? value / kExactPowers[after] : value;
    }
  }
  return readNumberInGeneral(text);
}

namespace {

[[gnu::noinline]] double readNumberInGeneral(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && isIgnored(text[i])) ++i;
  if (i < n && text[i] == '&') return readRadixNumber(text, i + 1);

  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Significant digits go to `digits` (leading zeros dropped); the value is
  // digits * 10^scale. Short numbers stay in a local buffer.
  DigitBuffer digits;
  bool anyDigit = false;
  bool point = false;
  long scale = 0;
  for (; i < n; ++i) {
    char c = text[i];
    if (isIgnored(c)) continue;
    if (isDigit(c)) {
      anyDigit = true;
      if (c == '0' && digits.empty()) {
        if (point) --scale;
        continue;
      }
      digits.push_back(c);
      if (point) --scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return 0.0;
  if (i < n && (upperAscii(text[i]) == 'E' || upperAscii(text[i]) == 'D')) {
    ++i;
    while (i < n && isIgnored(text[i])) ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      ++i;
    }
    long exponent = 0;
    for (; i < n; ++i) {
      char c = text[i];
      if (isIgnored(c)) continue;
      if (!isDigit(c)) break;
      if (exponent < 100000000) exponent = exponent * 10 + (c - '0');  // saturates, far past any double
    }
    scale += expNegative ? -exponent : exponent;
  }
  if (digits.empty()) return negative ? -0.0 : 0.0;

  double value;
  if (digits.size() <= 15 && scale >= -22 && scale <= 22) {
    // Both factors are exact, so one multiplication or division rounds once.
    uint64_t mantissa = 0;
    for (size_t k = 0; k < digits.size(); ++k) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(digits[k] - '0');
    }
    value = static_cast<double>(mantissa);
    value = scale >= 0 ? value * kExactPowers[scale] : value / kExactPowers[-scale];
  } else {
    if (scale > 100000000) scale = 100000000;
    if (scale < -100000000) scale = -100000000;
    std::string text = digits.text();
    text += 'e';
    text += std::to_string(scale);
    value = std::strtod(text.c_str(), nullptr);  // correctly rounded; inf or 0 out of range
  }
  return negative ? -value : value;
}

}  // namespace

// ---------------------------------------------------------------- writing

namespace {

// The seven significant digits of |value| rounded half up, and the decimal
// exponent of the first of them.
void sevenDigits(double magnitude, char digits[7], int& exponent) {
  // Nine digits decide the rounding unless the eighth and ninth read "50":
  // only then can the exact value lie on either side of the half.
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, "%.8e", magnitude);  // d.dddddddde+XX
  bool roundUp = buffer[8] > '5' || (buffer[8] == '5' && buffer[9] != '0');
  if (buffer[8] == '5' && buffer[9] == '0') {
    std::snprintf(buffer, sizeof buffer, "%.160e", magnitude);  // exact for every single
    roundUp = buffer[8] >= '5';  // an exact eighth digit of 5 rounds up
  }
  digits[0] = buffer[0];
  for (int k = 1; k < 7; ++k) digits[k] = buffer[k + 1];
  exponent = std::atoi(std::strchr(buffer, 'e') + 1);
  if (!roundUp) return;
  int k = 6;
  while (k >= 0 && digits[k] == '9') digits[k--] = '0';
  if (k >= 0) {
    ++digits[k];
  } else {
    digits[0] = '1';
    ++exponent;
  }
}

}  // namespace

std::string singleText(float value) {
  std::string out;
  writeSingle(value, out);
  return out;
}

void writeSingle(float value, std::string& out) {
  if (value == 0) {  // negative zero too
    out.assign("0", 1);
    return;
  }
  if (std::isnan(value)) {
    out.assign("NaN");
    return;
  }
  if (std::isinf(value)) {
    out.assign(value > 0 ? "Inf" : "-Inf");
    return;
  }

  const double exact = value;
  const double magnitude = std::fabs(exact);
  if (magnitude < 1e7) {
    const long whole = static_cast<long>(exact);  // toward zero, exact here
    if (static_cast<double>(whole) == exact) {
      // A whole number of at most seven digits is written as it is.
      char digits[16];
      char* at = digits + sizeof digits;
      unsigned long rest = static_cast<unsigned long>(whole < 0 ? -whole : whole);
      do {
        *--at = static_cast<char>('0' + rest % 10);
        rest /= 10;
      } while (rest != 0);
      if (whole < 0) *--at = '-';
      out.clear();
      out.append(at, static_cast<size_t>(digits + sizeof digits - at));
      return;
    }
  }

  char digits[7];
  int firstExponent;
  sevenDigits(magnitude, digits, firstExponent);
  int n = 7;
  while (n > 1 && digits[n - 1] == '0') --n;
  const int x = firstExponent - (n - 1);  // value = D * 10^x

  out.clear();
  if (exact < 0) out += '-';
  if (x > 7 || x < -7 || x + n > 7) {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, static_cast<size_t>(n - 1));
    }
    const int shown = x + n - 1;
    out += 'E';
    out += shown < 0 ? '-' : '+';
    int mag = shown < 0 ? -shown : shown;
    if (mag >= 100) out += static_cast<char>('0' + mag / 100);
    out += static_cast<char>('0' + (mag / 10) % 10);
    out += static_cast<char>('0' + mag % 10);
  } else if (x + n <= 0) {
    out += '.';
    out.append(static_cast<size_t>(-(x + n)), '0');
    out.append(digits, static_cast<size_t>(n));
  } else if (x >= 0) {
    out.append(digits, static_cast<size_t>(n));
    out.append(static_cast<size_t>(x), '0');
  } else {
    out.append(digits, static_cast<size_t>(x + n));
    out += '.';
    out.append(digits + (x + n), static_cast<size_t>(-x));  // the digits behind the point
  }
}

std::string signedText(int64_t value) {
  std::string digits = std::to_string(value);
  if (value < 0) return digits;
  return " " + digits;
}

std::string printedNumber(int64_t value) { return signedText(value) + " "; }

// ---------------------------------------------------------------- integers

bool tryInteger16Slow(std::string_view text, int& out) {
  const double v = readNumber(text);
  // The range is tested before rounding: 32767.4 is out.
  if (!(v >= -32768.0 && v <= 32767.0)) return false;
  out = static_cast<int>(roundHalfAway(v));
  return true;
}

bool tryInteger32Slow(std::string_view text, int32_t& out) {
  const double v = readNumber(text);
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return false;
  out = static_cast<int32_t>(roundHalfAway(v));
  return true;
}

const char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace expr
