// The names of world records.
#include "world/names.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

std::vector<std::unique_ptr<char[]>> copies;
// By the symbol text they were copied from, while that symbol lives.
std::unordered_map<const char*, const char*> by_symbol;

}  // namespace

const char* world_name_keep(const char* symbol_text) {
  if (!symbol_text) return nullptr;
  auto found = by_symbol.find(symbol_text);
  if (found != by_symbol.end() && std::strcmp(found->second, symbol_text) == 0) return found->second;
  size_t n = std::strlen(symbol_text) + 1;
  std::unique_ptr<char[]> copy(new (std::nothrow) char[n]);
  if (!copy) return nullptr;
  std::memcpy(copy.get(), symbol_text, n);
  const char* kept = copy.get();
  copies.push_back(std::move(copy));
  by_symbol[symbol_text] = kept;
  return kept;
}

void world_names_forget_symbols() { by_symbol.clear(); }

void world_names_release() {
  by_symbol.clear();
  copies.clear();
}

int world_name_count() { return static_cast<int>(copies.size()); }
