// The variable names an expression text may read, found from its plan.
#ifndef KORVANT_EXPRESSIONS_NAMES_READ_H_
#define KORVANT_EXPRESSIONS_NAMES_READ_H_

#include <string>
#include <string_view>
#include <vector>

namespace expr {

/// Adds to `names` (in capitals) every variable the evaluation of `text`
/// can look up, whatever the record and the values. False when that cannot
/// be known beforehand: a name made of a group's value, or a text whose
/// plan leaves the course to the text algorithm.
bool namesReadBy(std::string_view text, std::vector<std::string>& names);

}  // namespace expr

#endif  // KORVANT_EXPRESSIONS_NAMES_READ_H_
