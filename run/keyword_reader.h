// Reading the meaningful lines of a keyword-style file.
#ifndef KORVANT_RUN_KEYWORD_READER_H_
#define KORVANT_RUN_KEYWORD_READER_H_

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace run {

/// Reads the next line that carries something: comments after ";" outside
/// quotes cut off, tabs outside quotes turned into blanks, trimmed, in
/// `cleaned`; the same line with its comment (tabs turned) in `raw`.
/// `counter` grows by every physical line read. An empty `cleaned` means
/// the end of the file.
void readKeywordLine(platform::LineReader& file, std::string& raw, std::string& cleaned,
                     int64_t& counter);

}  // namespace run

#endif  // KORVANT_RUN_KEYWORD_READER_H_
