// libFuzzer target: the text algorithm against evaluation from plans.
// Either must give the same value, message, column and dependsOnRecord, or
// the same range stop, for every expression and record; any difference
// aborts.
//
// Input: a byte of settings (separator, and whether the expression is taken
// as written or built from the bytes that follow), the expression or its
// choices, a line feed, the value of the variable Z, a line feed, then up to
// four records, one per line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/expressions/plan_check_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const int kSeparators[] = {' ', ',', '\t', ';'};
  const int separator = kSeparators[data[0] % 4];
  const bool generated = (data[0] & 4) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  size_t cut = rest.find('\n');
  std::string text(rest.substr(0, cut));
  rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  if (generated) {
    plan_check::ByteSource source(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    text = plan_check::generateExpression(source);
  }
  cut = rest.find('\n');
  // Z may not name itself: a group (Z) whose value holds (Z) again grows the
  // rebuilt text at every level, which the text algorithm pays for with
  // time of the square of the nesting limit.
  std::string extra;
  for (char c : rest.substr(0, cut)) {
    if (c != 'Z' && c != 'z') extra += c;
  }
  rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);

  std::vector<std::string> records;
  while (records.size() < 4) {
    cut = rest.find('\n');
    records.emplace_back(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest = rest.substr(cut + 1);
  }

  const expr::Variables vars = plan_check::variables(extra);
  const std::string difference = plan_check::compare(text, vars, records, separator);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
