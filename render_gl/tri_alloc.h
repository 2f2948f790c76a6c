// Memory of the OpenGL renderer's builders (the triangulation, the region
// meshes, the world mesh, the compositor's lines and the texture cache's host
// copies): plain malloc blocks (free them with tri_free), counted so that the
// peak can be measured, and never thrown for: a refused allocation gives null
// and the caller gives up what needed it. TriArray below is the growing array
// those modules use; arrays that other modules index by a raw pointer grow by
// tri_grow. When memory runs out, one rule: what needed it (a region's floor,
// a texture, the frame's world geometry, the map's lines) is left out, the
// frame goes on, and the console says so once (TriShortage).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

void* tri_alloc(size_t bytes);
// count x size zero bytes; null when the product overflows.
void* tri_calloc(size_t count, size_t size);
// Like realloc; on failure the old block stays as it was.
void* tri_realloc(void* block, size_t bytes);
void tri_free(void* block);

struct TriAllocStats {
  uint64_t current;   // bytes held now
  uint64_t peak;      // the most held at once since the last reset
  uint64_t refusals;  // allocations refused so far (memory ran out)
};
TriAllocStats tri_alloc_stats();
// The peak starts again from what is held now.
void tri_alloc_reset_peak();
// Tests: the next `allowed` allocations succeed and every later one is
// refused, as when memory has run out; a negative count refuses none.
void tri_alloc_refuse_after(int64_t allowed);

// The most records of type T that an array counted in Count can hold.
template <typename T, typename Count>
constexpr int64_t tri_most_records() {
  uint64_t fits = std::min<uint64_t>(uint64_t(std::numeric_limits<Count>::max()), SIZE_MAX / sizeof(T));
  return int64_t(std::min<uint64_t>(fits, uint64_t(INT64_MAX / 2)));
}

// The one growth rule of the builders' arrays: a raw array of plain records
// (tri_alloc memory) grows to hold at least `need`, to the most of `need`,
// twice what it holds and `first`. False when that many do not fit the
// count's type or memory runs out; the array is then as it was.
template <typename T, typename Count>
bool tri_grow(T** items, Count* capacity, int64_t need, int64_t first) {
  static_assert(std::is_trivially_copyable_v<T>, "tri_grow holds plain records");
  if (need <= int64_t(*capacity)) return true;
  constexpr int64_t most = tri_most_records<T, Count>();
  if (need > most) return false;
  int64_t twice = int64_t(*capacity) > most / 2 ? most : 2 * int64_t(*capacity);
  int64_t next = std::min(most, std::max({need, twice, first}));
  void* grown = tri_realloc(*items, size_t(next) * sizeof(T));
  if (!grown) return false;
  *items = static_cast<T*>(grown);
  *capacity = Count(next);
  return true;
}

// One kind of thing that can be left out for want of memory: the console
// says so the first time, and again only once it was made since.
struct TriShortage {
  bool said;
};
// "dravo: out of memory for WHAT; it is left out and the frame goes on", the
// first time since `over`.
void tri_shortage(TriShortage* shortage, const char* what_format, ...) __attribute__((format(printf, 2, 3)));
// It could be made again.
inline void tri_shortage_over(TriShortage* shortage) { shortage->said = false; }

// A growing array of plain records in tri_alloc memory. Every operation that
// can grow it says whether it could.
template <typename T>
class TriArray {
  static_assert(std::is_trivially_copyable_v<T>, "TriArray holds plain records");

 public:
  TriArray() = default;
  TriArray(const TriArray&) = delete;
  TriArray& operator=(const TriArray&) = delete;
  ~TriArray() { tri_free(items_); }

  bool reserve(size_t n) {
    if (n <= capacity_) return true;
    if (n > SIZE_MAX / sizeof(T)) return false;
    void* grown = tri_realloc(items_, n * sizeof(T));
    if (!grown) return false;
    items_ = static_cast<T*>(grown);
    capacity_ = n;
    return true;
  }
  // New items are zero bytes.
  bool resize(size_t n) {
    if (!reserve(n)) return false;
    if (n > size_) std::memset(static_cast<void*>(items_ + size_), 0, (n - size_) * sizeof(T));
    size_ = n;
    return true;
  }
  // Room for `extra` more items, growing by tri_grow.
  bool room_for(size_t extra) {
    if (extra <= capacity_ - size_) return true;
    if (extra > size_t(tri_most_records<T, size_t>()) - size_) return false;
    return tri_grow(&items_, &capacity_, int64_t(size_ + extra), 8);
  }
  bool push(const T& item) {
    if (!room_for(1)) return false;
    items_[size_++] = item;
    return true;
  }
  bool append(const T* items, size_t n) {
    if (n == 0) return true;
    if (!room_for(n)) return false;
    std::memcpy(static_cast<void*>(items_ + size_), items, n * sizeof(T));
    size_ += n;
    return true;
  }
  void erase_at(size_t k) {
    std::memmove(static_cast<void*>(items_ + k), items_ + k + 1, (size_ - k - 1) * sizeof(T));
    --size_;
  }
  void clear() { size_ = 0; }
  // Empty, its block given back.
  void reset() {
    tri_free(items_);
    items_ = nullptr;
    size_ = capacity_ = 0;
  }
  void swap(TriArray& other) {
    T* items = items_;
    size_t size = size_, capacity = capacity_;
    items_ = other.items_, size_ = other.size_, capacity_ = other.capacity_;
    other.items_ = items, other.size_ = size, other.capacity_ = capacity;
  }
  // Hands the block over (null when empty); the array is left empty.
  T* release() {
    T* items = items_;
    if (size_ == 0) {
      tri_free(items);
      items = nullptr;
    }
    items_ = nullptr;
    size_ = capacity_ = 0;
    return items;
  }

  T* data() { return items_; }
  const T* data() const { return items_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t k) { return items_[k]; }
  const T& operator[](size_t k) const { return items_[k]; }
  T* begin() { return items_; }
  T* end() { return items_ + size_; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + size_; }
  T& back() { return items_[size_ - 1]; }

 private:
  T* items_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
