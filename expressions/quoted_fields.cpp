// Fields of a data record with double quotes, read as CSV readers read them.
#include "expressions/quoted_fields.h"

#include <algorithm>
#include <cstring>

#include "expressions/number_text.h"

namespace expr {

namespace {

const char kQuoteInValue[] = "Double quote inside quoted field";
const char kQuoteInField[] = "Double quote inside field";
const char kQuoteInColumns[] = "Double quote inside columns";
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

/// The closing quote of the quoted field whose opening quote is at
/// `open`, passing over doubled quotes; `size` when the record ends first.
/// `doubledAt` gets the first doubled quote (`size` when there is none).
size_t closingQuote(const char* text, size_t open, size_t size, size_t& doubledAt) {
  doubledAt = size;
  size_t close = open + 1;
  for (;;) {
    const void* quote = std::memchr(text + close, '"', size - close);
    if (quote == nullptr) return size;
    close = static_cast<size_t>(static_cast<const char*>(quote) - text);
    if (close + 1 < size && text[close + 1] == '"') {  // a doubled quote
      if (doubledAt == size) doubledAt = close;
      close += 2;
      continue;
    }
    return close;
  }
}

/// The separator at or after `from`, or `size`.
size_t nextSeparator(const char* text, size_t from, size_t size, char separator) {
  if (from >= size) return size;
  const void* at = std::memchr(text + from, separator, size - from);
  return at == nullptr ? size : static_cast<size_t>(static_cast<const char*>(at) - text);
}

/// The fields after `field`, the one that ends before `next`: a quoted
/// field among them that the record's end leaves open means the record
/// goes on in the lines after it (a line end inside quotes), so no field
/// of it can be trusted. Text after a closing quote is not looked at here.
bool restClosed(const char* text, size_t next, size_t size, char separator, int field,
                FieldFault& fault) {
  size_t i = next;  // a separator, or the record's end
  while (i < size) {
    ++i;
    ++field;
    while (i < size && text[i] == ' ') ++i;  // (with the blank separator: the rest of the run)
    if (i < size && text[i] == '"') {
      const size_t open = i++;
      for (;;) {  // to the closing quote, over doubled quotes
        while (i < size && text[i] != '"') ++i;
        if (i == size) return failField(kQuoteOpen, field, open, fault);
        if (i + 1 < size && text[i + 1] == '"') {
          i += 2;
          continue;
        }
        ++i;
        break;
      }
    }
    while (i < size && text[i] != separator) ++i;
  }
  return true;
}

}  // namespace

bool quotedRecordField(std::string_view record, int fieldNumber, char separator,
                       std::string& out, FieldFault& fault, bool knownClosed) {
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
      size_t doubledAt;
      const size_t close = closingQuote(text, first, size, doubledAt);
      if (close == size) return failField(kQuoteOpen, field, first, fault);
      next = close + 1;
      if (!fold) {
        while (next < size && text[next] == ' ') ++next;
      }
      if (next < size && text[next] != separator) {
        if (!lineEndsOnly(text, next, size)) {
          return failField(kTextAfterQuote, field, next, fault);
        }
        next = size;
      }
      if (field == wanted) {
        if (!knownClosed && !restClosed(text, next, size, separator, field, fault)) return false;
        if (doubledAt != size) return failField(kQuoteInValue, field, doubledAt, fault);
        writeValue(text, first + 1, close, out);
        return true;
      }
    } else {
      next = nextSeparator(text, first, size, separator);
      if (field == wanted) {
        if (!knownClosed && !restClosed(text, next, size, separator, field, fault)) return false;
        size_t end = next;  // blanks trimmed at both ends
        while (first < end && text[first] == ' ') ++first;
        while (end > first && text[end - 1] == ' ') --end;
        // A quote mark inside a field that is not quoted: no value can hold it.
        const void* quote = first < end ? std::memchr(text + first, '"', end - first) : nullptr;
        if (quote != nullptr) {
          const size_t at = static_cast<size_t>(static_cast<const char*>(quote) - text);
          return failField(kQuoteInField, field, at, fault);
        }
        writeValue(text, first, end, out);
        return true;
      }
    }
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

bool columnsWithoutQuote(std::string_view record, int start, int end, FieldFault& fault) {
  const size_t from = static_cast<size_t>(start - 1);
  if (from >= record.size()) return true;
  const size_t count = std::min(static_cast<size_t>(end - start + 1), record.size() - from);
  const void* quote = std::memchr(record.data() + from, '"', count);
  if (quote == nullptr) return true;
  fault.message = kQuoteInColumns + signedText(start) + " to" + signedText(end);
  fault.column = static_cast<int>(static_cast<const char*>(quote) - record.data()) + 1;
  return false;
}

}  // namespace expr
