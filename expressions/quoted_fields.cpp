// Fields of a data record with double quotes, read as CSV readers read them.
#include "expressions/quoted_fields.h"

#include <cstring>

#include "expressions/number_text.h"

namespace expr {

namespace {

const char kQuoteInValue[] = "Double quote inside quoted field";
const char kQuoteOpen[] = "Quote not closed in field";
const char kTextAfterQuote[] = "Text after closing quote in field";

// Always returns false, so a caller can fill `fault` and leave in one statement; `at` is a
// zero-based offset, hence the added 1.
bool failField(const char* literal, int field, size_t at, FieldFault& fault) {
  fault.message = literal + signedText(field);
  fault.column = static_cast<int>(at + 1);
  return false;
}

// `text` must not point into `out`, since the resize may move or overwrite its characters. An
// empty range gives just the two quotes.
void writeValue(const char* text, size_t start, size_t end, std::string& out) {
  out.resize(end - start + 2);
  char* field = &out[0];
  field[0] = '"';
  if (end > start) std::memcpy(field + 1, text + start, end - start);
  field[end - start + 1] = '"';
}

bool lineEndsOnly(const char* text, size_t from, size_t size) {
  for (size_t i = from; i < size; ++i) {
    if (text[i] != '\r' && text[i] != '\n') return false;
  }
  return true;
}

}  // namespace

bool quotedRecordField(std::string_view record, int fieldNumber, char separator,
                       std::string& out, FieldFault& fault) {
  // Blanks are skipped only after a separator, so a record " a" split at blanks has an empty field
  // 1 and "a" as field 2.
  const bool fold = separator == ' ';
  const char* text = record.data();
  const size_t size = record.size();
  const int wanted = fieldNumber < 1 ? 1 : fieldNumber;
  size_t start = 0;  // the first character of the current field
  for (int field = 1;; ++field) {
    size_t first = start;
    if (!fold) {
      while (first < size && text[first] == ' ') ++first;
    }
    size_t next;  // the separator after the field, or the record's end
    if (first < size && text[first] == '"') {
      bool quoteInside = false;
      size_t doubledAt = 0;
      size_t close = first + 1;
      for (;;) {
        // `close` never passes `size`, so the length cannot wrap; at the record's end it is zero
        // and the search finds nothing.
        const void* quote = std::memchr(text + close, '"', size - close);
        if (quote == nullptr) return failField(kQuoteOpen, field, first, fault);
        close = static_cast<size_t>(static_cast<const char*>(quote) - text);
        // In "a""b" the quotes at offsets 2 and 3 are a pair, the search resumes at 4, and the
        // quote at 5 closes the field.
        if (close + 1 < size && text[close + 1] == '"') {  // a doubled quote
          if (!quoteInside) doubledAt = close;
          quoteInside = true;
          close += 2;
          continue;
        }
        break;
      }
      next = close + 1;
      if (!fold) {
        while (next < size && text[next] == ' ') ++next;
      }
      // Checked before the field number is compared, so a malformed earlier field also fails the
      // read.
      if (next < size && text[next] != separator) {
        if (!lineEndsOnly(text, next, size)) {
          return failField(kTextAfterQuote, field, next, fault);
        }
        next = size;
      }
      if (field == wanted) {
        // Doubled quotes in earlier fields are simply passed over; only the wanted field is
        // refused, at its first pair.
        if (quoteInside) return failField(kQuoteInValue, field, doubledAt, fault);
        writeValue(text, first + 1, close, out);
        return true;
      }
    } else {
      next = first;
      while (next < size && text[next] != separator) ++next;
      if (field == wanted) {
        size_t end = next;  // blanks trimmed at both ends
        while (first < end && text[first] == ' ') ++first;
        while (end > first && text[end - 1] == ' ') --end;
        writeValue(text, first, end, out);
        return true;
      }
    }
    // A separator at the very end still opens one more, empty field, as `next` is then below
    // `size`.
    if (next >= size) {
      out.assign("\"\"", 2);  // beyond the last field
      return true;
    }
    start = next + 1;
    if (fold) {
      while (start < size && text[start] == ' ') ++start;
    }
  }
}

}  // namespace expr
