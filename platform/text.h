// Plain text helpers on 8-bit texts: trimming blanks, ASCII capitals and
// the quote mask. They sit with the platform layer, under every folder,
// and include nothing of the project, so every folder may use them.
#ifndef KORVANT_PLATFORM_TEXT_H_
#define KORVANT_PLATFORM_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// The text without blanks (code 32) at either end; empty when it holds
/// nothing else. Tabs are not blanks here.
inline std::string_view trimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string_view();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

/// `text` as a whole number from `least` to `most` (digits only, any
/// number of leading zeros); false for anything else. `most` is at most
/// 10^17.
inline bool readWholeNumber(std::string_view text, int64_t least, int64_t most, int64_t& out) {
  if (text.empty()) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // past `most` the value only grows: kept just above it, never overflowing
    value = value > most ? most + 1 : value * 10 + (c - '0');
  }
  if (value < least || value > most) return false;
  out = value;
  return true;
}

/// The same from 1 to `most`.
inline bool readWholeNumber(std::string_view text, int64_t most, int64_t& out) {
  return readWholeNumber(text, 1, most, out);
}

/// trimBlanks as a text of its own.
inline std::string trimmed(std::string_view text) { return std::string(trimBlanks(text)); }

/// trimBlanks on the text itself, keeping its storage.
inline void trimBlanksInPlace(std::string& text) {
  const size_t last = text.find_last_not_of(' ');
  if (last == std::string::npos) {
    text.clear();
    return;
  }
  text.resize(last + 1);
  text.erase(0, text.find_first_not_of(' '));
}

/// The letter in capitals when it is a to z; every other code unchanged.
inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

/// Letters a to z of the text in capitals, in place; other codes unchanged.
inline void toUpperAscii(std::string& text) {
  for (char& c : text) c = upperAscii(c);
}

/// What a double quote that is never closed does to the mask.
enum class OpenQuote {
  kProtectsNothing,  ///< the rest of the text stays as it is
  kRunsToEnd,        ///< it masks to the end, and the mask gets a closing quote
};

/// The quote mask: a copy of the text in which every character between a
/// pair of double quotes is "x"; the quotes stay. Quotes pair from the
/// left (a quote opens, the next one closes), with no escape. So a search
/// of the mask for "=", "," or ";" finds only those outside quotes, at the
/// same positions as in the text. `leftOpen`, when given, tells whether a
/// quote was never closed.
inline std::string quoteMask(std::string_view text, OpenQuote openQuote,
                             bool* leftOpen = nullptr) {
  std::string mask(text);
  bool open = false;
  size_t openedAt = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '"') {
      open = !open;
      openedAt = i;
    } else if (open) {
      mask[i] = 'x';
    }
  }
  if (open && openQuote == OpenQuote::kProtectsNothing) {
    mask.replace(openedAt + 1, std::string::npos, text.substr(openedAt + 1));
  } else if (open) {
    mask += '"';
  }
  if (leftOpen != nullptr) *leftOpen = open;
  return mask;
}

/// The text as a JSON string: quotes and backslashes escaped, codes below
/// 32 and bytes from 127 on as \u00XX (a byte stands for the character of
/// that code, as Latin-1 reads it), so the file is JSON whatever the data.
inline std::string jsonString(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace platform

#endif  // KORVANT_PLATFORM_TEXT_H_
