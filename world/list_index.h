// The records of a world list by name, so that a finder of the records of a
// name takes time in step with what it finds instead of walking the list.
//
// The index is derived from the list and owned by the module that keeps the
// list. Records pushed at the list's head are taken in when the index is next
// used (the walk from the new head meets the head the index last saw); any
// other change (records taken out, runs linked in, records renamed, a release
// of the world) is announced with changed() and makes the index read the whole
// list again at its next use.
//
// The records of a name form a chain through the index's own arrays, in list
// order, and a table open-addressed by the name's hash holds each chain's ends:
// a level of a hundred thousand names costs a few arrays, not an allocation
// a name.
#pragma once
#include <cstdint>
#include <cstddef>
#include <vector>

#include "world/records/world.h"

// The name as the engine compares names: ASCII letters without their case.
inline uint64_t world_name_hash(const char* name) {
  uint64_t h = 14695981039346656037ull;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + ('a' - 'A'));
    h = (h ^ c) * 1099511628211ull;
  }
  return h;
}

// T has `T* next` and a `name` (null for an unnamed record).
template <typename T>
struct WorldListIndex {
  static constexpr uint32_t kNone = UINT32_MAX;

  // The records of one name hash in list order (names whose hashes agree
  // share a chain, so that a finder still compares the names).
  class Named {
   public:
    class iterator {
     public:
      using value_type = T*;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const WorldListIndex* index, uint32_t at) : index_(index), at_(at) {}
      T* operator*() const { return index_->records[at_]; }
      iterator& operator++() {
        at_ = index_->next_of[at_];
        return *this;
      }
      iterator operator++(int) {
        iterator was = *this;
        ++*this;
        return was;
      }
      bool operator==(const iterator& other) const { return at_ == other.at_; }

     private:
      const WorldListIndex* index_ = nullptr;
      uint32_t at_ = kNone;
    };
    Named() = default;
    Named(const WorldListIndex* index, uint32_t first) : index_(index), first_(first) {}
    iterator begin() const { return {index_, first_}; }
    iterator end() const { return {index_, kNone}; }
    bool empty() const { return first_ == kNone; }

   private:
    const WorldListIndex* index_ = nullptr;
    uint32_t first_ = kNone;
  };

  std::vector<T*> records;
  std::vector<uint32_t> next_of;  // per record: the next of its chain, or kNone
  struct Chain {
    uint64_t hash = 0;
    uint32_t first = kNone, last = kNone;  // first kNone: a free slot
  };
  std::vector<Chain> chains;  // a power of two in size, at most half full
  size_t chain_count = 0;
  bool valid = false;
  uint32_t generation = 0;
  const T* head = nullptr;  // the list's head when the index last followed it

  void changed() {
    valid = false;
    head = nullptr;
  }

  // Forgets every record and gives the arrays' memory back.
  void clear() {
    std::vector<T*>().swap(records);
    std::vector<uint32_t>().swap(next_of);
    std::vector<Chain>().swap(chains);
    chain_count = 0;
  }

  // Follows the list from its head; `file(record, at_front)` is called for
  // each record taken in (at_front: pushed since the last use), after the
  // index's own filing, and `clear()` before a full read.
  template <typename File, typename Clear>
  void follow(T* list_head, File file, Clear clear_caller) {
    if (valid && generation == world_generation && head == list_head) return;
    if (valid && generation == world_generation) {
      std::vector<T*> fresh;
      T* p = list_head;
      for (; p && p != head; p = p->next) fresh.push_back(p);
      if (p == head) {
        // The newest stands first: taken in oldest first, each at the front.
        for (size_t i = fresh.size(); i-- > 0;) {
          if (fresh[i]->name) take(fresh[i], true);
          file(fresh[i], true);
        }
        head = list_head;
        return;
      }
    }
    // Sized for the whole list at once, so that the read never grows them.
    size_t count = 0;
    for (const T* r = list_head; r; r = r->next) ++count;
    size_t slots = 1024;
    while (slots < 2 * count) slots *= 2;
    records.clear();
    next_of.clear();
    records.reserve(count);
    next_of.reserve(count);
    chains.assign(slots, Chain{});
    chain_count = 0;
    clear_caller();
    for (T* r = list_head; r; r = r->next) {
      if (r->name) take(r, false);
      file(r, false);
    }
    valid = true;
    generation = world_generation;
    head = list_head;
  }

  // The records of the list whose name hash agrees with the name's, in list
  // order (the caller compares the names). Valid until the list changes.
  Named named(const char* name) const {
    if (chains.empty()) return {};
    return {this, chains[slot_of(world_name_hash(name))].first};
  }

 private:
  size_t slot_of(uint64_t hash) const {
    size_t mask = chains.size() - 1;
    size_t i = static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (chains[i].first != kNone && chains[i].hash != hash) i = (i + 1) & mask;
    return i;
  }

  void grow() {
    std::vector<Chain> old;
    old.swap(chains);
    chains.assign(old.empty() ? 1024 : 2 * old.size(), Chain{});
    for (const Chain& c : old)
      if (c.first != kNone) chains[slot_of(c.hash)] = c;
  }

  // Files the record first (pushed at the head) or last (read in list order)
  // of its name's chain.
  void take(T* r, bool at_front) {
    if (2 * (chain_count + 1) > chains.size()) grow();
    uint64_t hash = world_name_hash(r->name);
    Chain& c = chains[slot_of(hash)];
    uint32_t at = static_cast<uint32_t>(records.size());
    records.push_back(r);
    next_of.push_back(kNone);
    if (c.first == kNone) {
      c = Chain{hash, at, at};
      ++chain_count;
    } else if (at_front) {
      next_of[at] = c.first;
      c.first = at;
    } else {
      next_of[c.last] = at;
      c.last = at;
    }
  }
};
