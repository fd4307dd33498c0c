// Reading the meaningful lines of the Keyword file and of label files.
#include "driver/keyword_reader.h"

namespace driver {

namespace {

void trimBlanks(std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  size_t last = text.find_last_not_of(' ');
  text = text.substr(first, last - first + 1);
}

}  // namespace

void readKeywordLine(platform::LineReader& file, std::string& raw, std::string& cleaned,
                     int64_t& counter) {
  cleaned.clear();
  while (cleaned.empty() && !file.atEnd()) {
    file.readLine(raw);
    ++counter;
    // Quoted parts (between pairs of quotes) hide ";" and tabs; an
    // unpaired quote protects nothing.
    std::string masked = raw;
    size_t open = masked.find('"');
    while (open != std::string::npos) {
      size_t close = masked.find('"', open + 1);
      if (close == std::string::npos) break;
      for (size_t i = open + 1; i < close; ++i) masked[i] = 'x';
      open = masked.find('"', close + 1);
    }
    size_t comment = masked.find(';');
    for (size_t i = 0; i < masked.size(); ++i) {
      if (masked[i] == '\t') raw[i] = ' ';
    }
    cleaned = comment == std::string::npos ? raw : raw.substr(0, comment);
    trimBlanks(cleaned);
  }
}

}  // namespace driver
