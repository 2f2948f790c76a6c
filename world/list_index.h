// The records of a world list by name, so that a finder of the records of a
// name takes time in step with what it finds instead of walking the list.
//
// The index is derived from the list and owned by the module that keeps the
// list. Records pushed at the list's head are taken in when the index is next
// used (the walk from the new head meets the head the index last saw); any
// other change (records taken out, runs linked in, records renamed, a release
// of the world) is announced with changed() and makes the index read the whole
// list again at its next use.
#pragma once
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "world/world.h"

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
  // Each name's records in list order; names whose hashes agree share an
  // entry, so that a finder still compares the names.
  std::unordered_map<uint64_t, std::vector<T*>> by_name;
  bool valid = false;
  uint32_t generation = 0;
  const T* head = nullptr;  // the list's head when the index last followed it

  void changed() {
    valid = false;
    head = nullptr;
  }

  // Follows the list from its head; `file(record, at_front)` is called for
  // each record taken in (at_front: pushed since the last use), after the
  // index's own filing, and `clear()` before a full read.
  template <typename File, typename Clear>
  void follow(T* list_head, File file, Clear clear) {
    if (valid && generation == world_generation && head == list_head) return;
    if (valid && generation == world_generation) {
      std::vector<T*> fresh;
      T* p = list_head;
      for (; p && p != head; p = p->next) fresh.push_back(p);
      if (p == head) {
        // The newest stands first: taken in oldest first, each at the front.
        for (size_t i = fresh.size(); i-- > 0;) {
          T* r = fresh[i];
          if (r->name) {
            std::vector<T*>& named = by_name[world_name_hash(r->name)];
            named.insert(named.begin(), r);
          }
          file(r, true);
        }
        head = list_head;
        return;
      }
    }
    by_name.clear();
    clear();
    for (T* r = list_head; r; r = r->next) {
      if (r->name) by_name[world_name_hash(r->name)].push_back(r);
      file(r, false);
    }
    valid = true;
    generation = world_generation;
    head = list_head;
  }

  // The records of the list whose name hash agrees with the name's, in list
  // order (the caller compares the names). Valid until the list changes.
  std::span<T* const> named(const char* name) const {
    auto found = by_name.find(world_name_hash(name));
    if (found == by_name.end()) return {};
    return found->second;
  }
};
