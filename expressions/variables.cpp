// The variable store: lookup, assignment and the text form for listings.
#include "expressions/variables.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "expressions/expr_results.h"
#include "expressions/text_scan.h"

namespace expr {

const Variables& noVariables() {
  static const Variables none;
  return none;
}

const std::string* lookupVariable(const Variables& vars, std::string_view name) {
  if (vars.entries.empty()) return nullptr;
  auto found = vars.index.find(std::string(name));
  if (found == vars.index.end() || !ofThisGroup(vars, found->second)) return nullptr;
  return &vars.entries[found->second].second;
}

size_t VariableSlot::placeIn(const Variables& vars) const {
  if (vars.entries.empty()) return kNoPlace;
  auto found = vars.index.find(name);
  if (found == vars.index.end() || !ofThisGroup(vars, found->second)) return kNoPlace;
  return found->second;
}

namespace {

constexpr size_t kNoPlace = VariableSlot::kNoPlace;

/// The place of a known name, or kNoPlace. The same assignment line names
/// the same variable every time: its place is remembered by the place of
/// the name and checked by the name.
std::pair<const char*, size_t>& guessFor(Variables& vars, const std::string& name) {
  auto& recent = vars.recentPlaces;
  const uintptr_t key = reinterpret_cast<uintptr_t>(name.data());
  return recent[((key >> 3) ^ (key >> 9)) % recent.size()];
}

size_t placeOf(Variables& vars, const std::string& name) {
  auto& guess = guessFor(vars, name);
  if (guess.first == name.data() && guess.second < vars.entries.size() &&
      vars.entries[guess.second].first.size() == name.size() &&
      scan::sameText(vars.entries[guess.second].first, name)) {
    return guess.second;
  }
  auto found = vars.index.find(name);
  if (found == vars.index.end()) return kNoPlace;
  guess = {name.data(), found->second};
  return found->second;
}

/// What is kept beside the first `count` entries, there (a store whose
/// entries were written without it is brought up to them).
void keepUpTo(Variables& vars, size_t count) {
  while (vars.kept.size() < count) {
    const auto& entry = vars.entries[vars.kept.size()];
    vars.kept.push_back({packedName(entry.first), plainNumberOf(entry.second), vars.group});
  }
}

void addVariable(Variables& vars, const std::string& name, std::string value) {
  guessFor(vars, name) = {name.data(), vars.entries.size()};
  vars.index.emplace(name, vars.entries.size());
  keepUpTo(vars, vars.entries.size());
  if (vars.group != 0) {  // nothing stood there before the group in hand
    if (vars.previous.size() <= vars.entries.size()) vars.previous.resize(vars.entries.size() + 1);
    vars.previous[vars.entries.size()].group = 0;
  }
  vars.kept.push_back({packedName(name), plainNumberOf(value), vars.group});
  vars.entries.emplace_back(name, std::move(value));
  vars.count = vars.entries.size();  // kept is as long
}

/// What is kept beside entry `at`, about to get `value`.
void keepNumber(Variables& vars, size_t at, int32_t number, const char* value) {
  keepUpTo(vars, at + 1);
  keepPreviousIfFirst(vars, at, value);
  vars.kept[at].number = number;
  vars.kept[at].group = vars.group;
}

}  // namespace

std::string assignVariable(Variables& vars, const std::string& name, std::string value) {
  const size_t at = placeOf(vars, name);
  if (at != kNoPlace) {
    keepNumber(vars, at, plainNumberOf(value), value.data());
    vars.entries[at].second = std::move(value);  // keeps its place
  } else {
    addVariable(vars, name, std::move(value));
  }
  return std::string();
}

void assignVariableText(Variables& vars, const std::string& name, std::string_view value) {
  const size_t at = placeOf(vars, name);
  if (at != kNoPlace) {
    keepNumber(vars, at, plainNumberOf(value), value.data());
    vars.entries[at].second.assign(value.data(), value.size());  // (may be a part of itself)
  } else {
    addVariable(vars, name, std::string(value));  // copied before the store grows
  }
}

void setVariableAt(Variables& vars, size_t at, std::string_view value, int32_t number) {
  keepNumber(vars, at, number, value.data());
  std::string& text = vars.entries[at].second;
  if (value.size() != text.size() || value.size() > 16) {
    text.assign(value.data(), value.size());  // assign copies a part of itself rightly
    return;
  }
  copyShort(&text[0], value.data(), value.size());  // as long as before: in place
}

namespace {
constexpr size_t kShortValue = 15;
}  // namespace

void keepPreviousValue(Variables& vars, size_t at, const char* value) {
  if (vars.previous.size() <= at) vars.previous.resize(at + 1);
  Variables::Previous& previous = vars.previous[at];
  std::string& text = vars.entries[at].second;
  previous.group = vars.kept[at].group;
  const size_t size = text.size();
  if (size <= kShortValue && previous.value.size() == size) {  // the common case
    std::memcpy(&previous.value[0], text.data(), size);
    return;
  }
  const uintptr_t room = reinterpret_cast<uintptr_t>(text.data());
  const uintptr_t from = reinterpret_cast<uintptr_t>(value);
  // a short value is copied, which costs less than swapping two short
  // strings; so is one that what is written comes from
  if (text.size() <= kShortValue || (from >= room && from <= room + text.capacity())) {
    previous.value.assign(text.data(), text.size());
    return;
  }
  previous.value.swap(text);  // the entry's old room takes the new value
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
