// The names of world records.
#include "world/names.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// The copies lie one after another in blocks, so that a level of a hundred
// thousand names makes a few dozen allocations for them.
constexpr size_t kBlockBytes = 64 * 1024;
std::vector<std::unique_ptr<char[]>> blocks;
size_t block_used = kBlockBytes;  // of the last block
int copy_count = 0;

char* room_for(size_t n) {
  if (n > kBlockBytes / 4) {
    // A long name has a block of its own, before the block being filled.
    std::unique_ptr<char[]> own(new (std::nothrow) char[n]);
    if (!own) return nullptr;
    char* room = own.get();
    blocks.insert(blocks.end() - (blocks.empty() ? 0 : 1), std::move(own));
    return room;
  }
  if (block_used + n > kBlockBytes) {
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlockBytes]);
    if (!block) return nullptr;
    blocks.push_back(std::move(block));
    block_used = 0;
  }
  char* room = blocks.back().get() + block_used;
  block_used += n;
  return room;
}

// By the symbol text they were copied from, while that symbol lives: an
// open-addressed table of (symbol text, copy), at most half full.
std::vector<std::pair<const char*, const char*>> by_symbol;
size_t by_symbol_count = 0;

size_t slot_of(const char* key, size_t mask) {
  uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(h >> 32) & mask;
}

std::pair<const char*, const char*>* find_slot(const char* key) {
  size_t mask = by_symbol.size() - 1;
  for (size_t i = slot_of(key, mask);; i = (i + 1) & mask)
    if (by_symbol[i].first == key || !by_symbol[i].first) return &by_symbol[i];
}

void make_room_for_one() {
  if (2 * (by_symbol_count + 1) <= by_symbol.size()) return;
  std::vector<std::pair<const char*, const char*>> old;
  old.swap(by_symbol);
  by_symbol.assign(old.empty() ? 1024 : 2 * old.size(), {nullptr, nullptr});
  for (const auto& entry : old)
    if (entry.first) *find_slot(entry.first) = entry;
}

}  // namespace

const char* world_name_keep(const char* symbol_text) {
  if (!symbol_text) return nullptr;
  make_room_for_one();
  auto* slot = find_slot(symbol_text);
  if (slot->first && std::strcmp(slot->second, symbol_text) == 0) return slot->second;
  size_t n = std::strlen(symbol_text) + 1;
  char* copy = room_for(n);
  if (!copy) return nullptr;
  std::memcpy(copy, symbol_text, n);
  ++copy_count;
  if (!slot->first) ++by_symbol_count;
  *slot = {symbol_text, copy};
  return copy;
}

void world_names_forget_symbols() {
  by_symbol.clear();
  by_symbol_count = 0;
}

void world_names_release() {
  world_names_forget_symbols();
  blocks.clear();
  block_used = kBlockBytes;
  copy_count = 0;
}

int world_name_count() { return copy_count; }
