// The variable store: lookup, assignment and the text form for listings.
#include "expressions/variables.h"

#include <array>
#include <cstdint>

namespace expr {

const std::string* lookupVariable(const Variables& vars, std::string_view name) {
  if (vars.entries.empty()) return nullptr;
  auto found = vars.index.find(std::string(name));
  if (found == vars.index.end()) return nullptr;
  return &vars.entries[found->second].second;
}

std::string assignVariable(Variables& vars, const std::string& name, std::string value) {
  // The same assignment line names the same variable every time: its
  // place is remembered by the place of the name and checked by the name.
  static std::array<std::pair<const char*, size_t>, 64> recent{};
  const uintptr_t key = reinterpret_cast<uintptr_t>(name.data());
  auto& guess = recent[((key >> 3) ^ (key >> 9)) % recent.size()];
  if (guess.first == name.data() && guess.second < vars.entries.size() &&
      vars.entries[guess.second].first == name) {
    vars.entries[guess.second].second = std::move(value);
    return std::string();
  }
  auto found = vars.index.find(name);
  if (found != vars.index.end()) {
    guess = {name.data(), found->second};
    vars.entries[found->second].second = std::move(value);  // keeps its place
    return std::string();
  }
  guess = {name.data(), vars.entries.size()};
  vars.index.emplace(name, vars.entries.size());
  vars.entries.emplace_back(name, std::move(value));
  return std::string();
}

std::string vstackText(const Variables& vars) {
  std::string text;
  for (const auto& [name, value] : vars.entries) {
    text += '\x01';
    text += name;
    text += '\x02';
    text += value;
    text += '\x02';
  }
  return text;
}

}  // namespace expr
