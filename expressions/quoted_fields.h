// Fields of a data record that holds double quotes, read as CSV readers
// read them: a field that begins with a quote runs to its closing quote.
#ifndef KORVANT_EXPRESSIONS_QUOTED_FIELDS_H_
#define KORVANT_EXPRESSIONS_QUOTED_FIELDS_H_

#include <string>
#include <string_view>

namespace expr {

/// Field `fieldNumber` (1 or less: field 1) of `record`, fields separated
/// by `separator` (runs of blanks count as one when it is a blank), as a
/// character field. A field whose first non-blank character is a double
/// quote runs to its closing quote: separators inside are data, a doubled
/// quote stands for one quote mark, and the value is the text between the
/// quotes, blanks kept; blanks may stand between the closing quote and the
/// separator, and line-end codes after the last field's closing quote. Any
/// other field reads as recordField reads it (blanks trimmed).
///
/// Returns false when the field cannot be read: its value would hold a
/// double quote, or it or a field before it has a quote left open or text
/// after its closing quote. `fault` then holds the message, naming the
/// field at fault and ending in ": " so that the expression can follow;
/// `out` is left alone.
bool quotedRecordField(std::string_view record, int fieldNumber, char separator,
                       std::string& out, std::string& fault);

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_QUOTED_FIELDS_H_
