// The variable store: lookup, assignment and the text form for listings.
#include "expressions/variables.h"

namespace expr {

const std::string* lookupVariable(const Variables& vars, std::string_view name) {
  if (vars.entries.empty()) return nullptr;
  auto found = vars.index.find(std::string(name));
  if (found == vars.index.end()) return nullptr;
  return &vars.entries[found->second].second;
}

std::string assignVariable(Variables& vars, const std::string& name, std::string value) {
  auto found = vars.index.find(name);
  if (found != vars.index.end()) {
    vars.entries[found->second].second = std::move(value);  // keeps its place
    return std::string();
  }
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
