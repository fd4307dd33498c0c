// Fields of a data record that holds double quotes, read as CSV readers
// read them: a field that begins with a quote runs to its closing quote.
#ifndef KORVANT_EXPRESSIONS_QUOTED_FIELDS_H_
#define KORVANT_EXPRESSIONS_QUOTED_FIELDS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace expr {

/// Why a field of a record could not be read.
struct FieldFault {
  std::string message;  ///< names the field at fault ("Quote not closed in field 2")
  int column = 0;       ///< 1-based column in the record of the character at fault
};

/// Field `fieldNumber` (1 or less: field 1) of `record`, fields separated
/// by `separator` (runs of blanks count as one when it is a blank), as a
/// character field. A field whose first non-blank character is a double
/// quote runs to its closing quote: separators inside are data, a doubled
/// quote stands for one quote mark, and the value is the text between the
/// quotes, blanks kept; blanks may stand between the closing quote and the
/// separator, and line-end codes after the last field's closing quote. Any
/// other field reads as recordField reads it (blanks trimmed).
///
/// Returns false when the field cannot be read: it or a field before it
/// has a quote left open or text after its closing quote, its value would
/// hold a double quote (a doubled quote inside the quotes, or a quote mark
/// in a field that is not quoted), or a quoted field after it is left open
/// by the record's end (the record goes on in the next line, as a
/// spreadsheet writes a line end inside a cell; so an open quote stops
/// every read of the record). `fault` then says why; `out` is left alone.
/// No value can stand for such a field: an evaluation that reads one stops
/// (expr_eval.h), and the run ends showing the record marked at the column.
///
/// `knownClosed`: an earlier call that returned true for the same record
/// and separator has found that no quoted field of it is left open, so the
/// fields after this one need not be looked at again.
bool quotedRecordField(std::string_view record, int fieldNumber, char separator,
                       std::string& out, FieldFault& fault, bool knownClosed = false);

/// Whether columns `start` to `end` (1 <= start <= end) of `record` hold
/// no double quote, as a value read by $S must; false, with `fault` naming
/// the columns and marking the first quote, when they hold one.
bool columnsWithoutQuote(std::string_view record, int start, int end, FieldFault& fault);

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_QUOTED_FIELDS_H_
