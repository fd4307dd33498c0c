// The flat table of element numbers.
#include "formatting/element_index.h"

#include <algorithm>

namespace fmt {

// Probes linearly from a key's hash, wrapping by the power-of-two mask. The search ends only at
// the key or an empty place, so insert calls grow before more than half the places are filled.
// insert and erase keep a key's lowest slot in its place and the others sorted in a side list.
NumberIndex::Place* NumberIndex::find(uint64_t key) {
  if (places_.empty()) return nullptr;
  const size_t mask = places_.size() - 1;
  for (size_t at = hashOf(key) & mask;; at = (at + 1) & mask) {
    Place& p = places_[at];
    if (p.key == key) return &p;
    if (p.key == kEmpty) return nullptr;
  }
}

// With 32 keys in 64 places, 4 * 33 = 132 leads to 256 places; with 10 keys the size stays 64 and
// only erased places go.
void NumberIndex::grow() {
  // Twice the keys in use, at least: erased places are dropped on the way.
  size_t size = places_.empty() ? 64 : places_.size();
  while (size < 4 * (used_ + 1)) size *= 2;
  std::vector<Place> old(size);
  old.swap(places_);
  const size_t mask = places_.size() - 1;
  for (const Place& p : old) {
    if (p.key == kEmpty || p.key == kErased) continue;
    size_t at = hashOf(p.key) & mask;
    while (places_[at].key != kEmpty) at = (at + 1) & mask;
    places_[at] = p;
  }
  filled_ = used_;
}

void NumberIndex::insert(uint64_t key, int slot) {
  if (Place* p = find(key)) {
    if (slot == p->first) return;
    if (p->more == 0) {
      uint32_t list;
      if (!freeMore_.empty()) {
        list = freeMore_.back();
        freeMore_.pop_back();
      } else {
        list = static_cast<uint32_t>(more_.size());
        more_.emplace_back();
      }
      p->more = list + 1;
    }
    std::vector<int>& more = more_[p->more - 1];
    // The lower slot stays in the place: adding 3 to first 5 sends 5 to the list.
    if (slot < p->first) std::swap(slot, p->first);
    auto at = std::lower_bound(more.begin(), more.end(), slot);
    if (at == more.end() || *at != slot) more.insert(at, slot);
    return;
  }
  if (2 * (filled_ + 1) > places_.size()) grow();
  const size_t mask = places_.size() - 1;
  size_t at = hashOf(key) & mask;
  while (places_[at].key != kEmpty && places_[at].key != kErased) at = (at + 1) & mask;
  // A reused erased place is already counted in filled_.
  if (places_[at].key == kEmpty) ++filled_;
  places_[at] = Place{key, slot, 0};
  ++used_;
}

void NumberIndex::erase(uint64_t key, int slot) {
  Place* p = find(key);
  if (p == nullptr) return;
  std::vector<int>* more = p->more != 0 ? &more_[p->more - 1] : nullptr;
  if (slot == p->first) {
    if (more == nullptr) {  // the key's last slot
      // Not kEmpty, which would cut off probes for keys stored further along.
      p->key = kErased;
      p->first = 0;
      --used_;
      return;
    }
    p->first = more->front();
    more->erase(more->begin());
  } else if (more != nullptr) {
    auto at = std::lower_bound(more->begin(), more->end(), slot);
    if (at == more->end() || *at != slot) return;
    more->erase(at);
  } else {
    return;
  }
  if (more->empty()) {
    // The list goes back empty, ready for insert to reuse.
    freeMore_.push_back(p->more - 1);
    p->more = 0;
  }
}

}  // namespace fmt
