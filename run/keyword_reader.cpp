// Reading the meaningful lines of the Keyword file and of label files.
#include "run/keyword_reader.h"

#include "platform/text.h"
#include "run/run_support.h"

namespace run {

void readKeywordLine(platform::LineReader& file, std::string& raw, std::string& cleaned,
                     int64_t& counter) {
  cleaned.clear();
  while (cleaned.empty() && !file.atEnd()) {
    file.readLine(raw);
    ++counter;
    // Quoted parts (between pairs of quotes) hide ";" and tabs; an
    // unpaired quote protects nothing.
    const std::string masked = platform::quoteMask(raw, platform::OpenQuote::kProtectsNothing);
    size_t comment = masked.find(';');
    for (size_t i = 0; i < masked.size(); ++i) {
      if (masked[i] == '\t') raw[i] = ' ';
    }
    cleaned = trimmed(std::string_view(raw).substr(0, comment));
  }
}

}  // namespace run
