#include "patchtool/diff.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "patchtool/fileio.h"
#include "patchtool/log.h"
#include "patchtool/progress.h"

namespace {

// The length of the line that starts at `at` (its line feed included).
size_t line_from(const uint8_t* bytes, size_t at, size_t size) {
  const void* eol = std::memchr(bytes + at, '\n', size - at);
  return eol ? size_t(static_cast<const uint8_t*>(eol) - (bytes + at)) + 1 : size - at;
}

// The length of the line that ends at `end`, starting no earlier than `floor`.
size_t line_to(const uint8_t* bytes, size_t floor, size_t end) {
  const void* eol = end - 1 > floor ? memrchr(bytes + floor, '\n', end - 1 - floor) : nullptr;
  return eol ? end - size_t(static_cast<const uint8_t*>(eol) - bytes) - 1 : end - floor;
}

// The lines of bytes [from, to); a last one may lack its line feed.
size_t count_lines(const uint8_t* bytes, size_t from, size_t to) {
  size_t n = 0;
  for (const uint8_t *p = bytes + from, *end = bytes + to; p < end; ++n) {
    const void* eol = std::memchr(p, '\n', size_t(end - p));
    p = eol ? static_cast<const uint8_t*>(eol) + 1 : end;
  }
  return n;
}

}  // namespace

uint64_t ptool_line_hash(const uint8_t* bytes, size_t length) {
  // Four bytes a step, h * 33^4 + b0 * 33^3 + b1 * 33^2 + b2 * 33 + b3: the
  // same sum with a shorter chain of multiplications.
  constexpr uint64_t p1 = 33, p2 = p1 * 33, p3 = p2 * 33, p4 = p3 * 33;
  uint64_t h = 5381;
  size_t k = 0;
  for (; k + 4 <= length; k += 4)
    h = h * p4 + (bytes[k] * p3 + bytes[k + 1] * p2) + (bytes[k + 2] * p1 + bytes[k + 3]);
  for (; k < length; ++k) h = h * 33 + bytes[k];
  return h;
}

int64_t ptool_split_lines(const uint8_t* bytes, size_t length, DiffLine** lines) {
  *lines = nullptr;
  if (length == 0) return 0;
  const uint8_t* end = bytes + length;
  size_t count = end[-1] != '\n';
  for (const uint8_t* p = bytes; (p = static_cast<const uint8_t*>(std::memchr(p, '\n', size_t(end - p)))); ++p)
    ++count;
  auto* out = static_cast<DiffLine*>(std::malloc(count * sizeof(DiffLine)));
  if (!out) return -1;
  size_t n = 0;
  for (const uint8_t* start = bytes; start < end;) {
    const uint8_t* eol = static_cast<const uint8_t*>(std::memchr(start, '\n', size_t(end - start)));
    size_t len = eol ? size_t(eol - start) + 1 : size_t(end - start);
    out[n++] = DiffLine{start, len, ptool_line_hash(start, len)};
    start += len;
  }
  *lines = out;
  return static_cast<int64_t>(n);
}

int ptool_hunk_append(HunkBuffer* text, const void* bytes, size_t length) {
  if (text->length + length > text->capacity || !text->data) {
    size_t cap = text->capacity ? text->capacity : 4096;
    while (cap < text->length + length) {
      if (cap > SIZE_MAX / 2) return 0;
      cap *= 2;
    }
    char* grown = static_cast<char*>(std::realloc(text->data, cap));
    if (!grown) return 0;
    text->data = grown;
    text->capacity = cap;
  }
  if (length) std::memcpy(text->data + text->length, bytes, length);
  text->length += length;
  return 1;
}

void ptool_hunk_free(HunkBuffer* text) {
  std::free(text->data);
  *text = HunkBuffer{};
}

int ptool_emit_hunk(HunkBuffer* text, const uint8_t* original, size_t o_off, size_t o_len,
                    const uint8_t* edited, size_t e_off, size_t e_len, uint32_t* hunks,
                    uint64_t* new_bytes) {
  while (o_len && e_len && original[o_off] == edited[e_off]) {
    ++o_off, ++e_off;
    --o_len, --e_len;
  }
  while (o_len && e_len && original[o_off + o_len - 1] == edited[e_off + e_len - 1]) {
    --o_len, --e_len;
  }
  if (!o_len && !e_len) return 1;
  char line[96];
  int n = std::snprintf(line, sizeof line, "@ %lu %lu %lu\n", static_cast<unsigned long>(o_off),
                        static_cast<unsigned long>(o_len), static_cast<unsigned long>(e_len));
  if (!ptool_hunk_append(text, line, static_cast<size_t>(n)) ||
      !ptool_hunk_append(text, edited + e_off, e_len) || !ptool_hunk_append(text, "\n", 1))
    return 0;
  ++*hunks;
  *new_bytes += e_len;
  return 1;
}

namespace {

constexpr int32_t kFar = INT32_MAX;  // a diagonal no path of the level reaches

// The changed middle of one side: where each line starts (one more entry for
// the middle's end) and its number, equal for equal lines.
struct MiddleLines {
  PtoolBuf<size_t> start;
  PtoolBuf<uint32_t> id;
  size_t count = 0;
  size_t length(size_t k) const { return start.get()[k + 1] - start.get()[k]; }
};

// Where each line of bytes [from, to) starts, and the end; 1, or 0 when out of memory.
int find_line_starts(const uint8_t* bytes, size_t from, size_t to, size_t count, MiddleLines* lines) {
  lines->count = count;
  lines->start.reset(static_cast<size_t*>(std::malloc((count + 1) * sizeof(size_t))));
  lines->id.reset(static_cast<uint32_t*>(std::malloc((count ? count : 1) * sizeof(uint32_t))));
  if (!lines->start || !lines->id) return 0;
  size_t* s = lines->start.get();
  size_t n = 0;
  for (size_t at = from; at < to; at += line_from(bytes, at, to)) s[n++] = at;
  s[n] = to;
  return 1;
}

// Numbers the middle lines of both sides, equal numbers for equal lines
// (compared by hash and length, then by their bytes). *distinct gets the count
// of numbers. 1, or 0 when out of memory.
int number_lines(const uint8_t* original, MiddleLines* o, const uint8_t* edited, MiddleLines* e,
                 uint32_t* distinct) {
  size_t total = o->count + e->count;
  auto bytes_of = [&](size_t line) {
    return line < o->count ? original + o->start.get()[line] : edited + e->start.get()[line - o->count];
  };
  auto length_of = [&](size_t line) { return line < o->count ? o->length(line) : e->length(line - o->count); };
  auto id_of = [&](size_t line) -> uint32_t& {
    return line < o->count ? o->id.get()[line] : e->id.get()[line - o->count];
  };
  // The hashes first, in file order; then the table, which is reached at
  // random and so is asked for a few lines ahead.
  PtoolBuf<uint64_t> hashes(static_cast<uint64_t*>(std::malloc((total ? total : 1) * sizeof(uint64_t))));
  if (!hashes) return 0;
  for (size_t line = 0; line < total; ++line) hashes.get()[line] = ptool_line_hash(bytes_of(line), length_of(line));
  // A slot holds 1 + the index of a line that carries its number (originals
  // first, then edited lines; 0 while free) and bits of its hash.
  struct Slot {
    uint32_t line;
    uint32_t tag;
  };
  size_t slots = total + total / 2 + 16;
  PtoolBuf<Slot> table(static_cast<Slot*>(std::calloc(slots, sizeof(Slot))));
  if (!table) return 0;
  auto home = [slots](uint64_t h) { return size_t(((h * 0x9E3779B97F4A7C15ull) >> 32) * slots >> 32); };
  constexpr size_t kAhead = 16;
  uint32_t next = 0;
  for (size_t line = 0; line < total; ++line) {
    if (line + kAhead < total) __builtin_prefetch(&table.get()[home(hashes.get()[line + kAhead])]);
    uint64_t h = hashes.get()[line];
    const uint8_t* bytes = bytes_of(line);
    size_t length = length_of(line);
    for (size_t k = home(h);; k = k + 1 == slots ? 0 : k + 1) {
      Slot& slot = table.get()[k];
      if (!slot.line) {
        slot = Slot{uint32_t(line + 1), uint32_t(h)};
        id_of(line) = next++;
        break;
      }
      size_t other = slot.line - 1;
      if (slot.tag == uint32_t(h) && hashes.get()[other] == h && length_of(other) == length &&
          std::memcmp(bytes_of(other), bytes, length) == 0) {
        id_of(line) = id_of(other);
        break;
      }
    }
  }
  *distinct = next;
  return 1;
}

// The lines of one side of a stretch of the middle whose text the other side
// of the stretch has too: only those can be aligned. Lines found on one side
// only go wherever the walk is when it reaches them.
struct Shared {
  PtoolBuf<uint32_t> id;    // their numbers within the stretch, in order
  PtoolBuf<uint32_t> line;  // their index among the middle's lines
  int64_t count = 0;
  uint32_t base = 0;        // the stretch's first line among the middle's
};

// The work of an alignment, counted in the steps of its loops (an entry of a
// distance level or a pair of lines compared, a word of a row of bits), and
// what it may spend: the time of the patch maker is bounded whatever the
// files. Also how far it has come, and whether it was asked to stop.
struct Budget {
  int64_t total = 0;
  int64_t spent = 0;
  size_t lines = 0;    // of the middle, both sides
  size_t pending = 0;  // of the stretches not yet aligned
  size_t stretch = 0;  // of the stretch being aligned, which are still pending
  double within = 0;   // how far its alignment has come, 0 to 1
  bool cancelled = false;
  int64_t told = 0;    // spent when the progress was last told

  int64_t left() const { return spent < total ? total - spent : 0; }
  void add(int64_t work) {
    spent += work;
    if (spent - told >= (int64_t(1) << 22)) tell();
  }
  void tell() {
    told = spent;
    double by_work = total > 0 ? double(spent) / double(total) : 1;
    double by_lines = lines ? (double(lines - pending) + within * double(stretch)) / double(lines) : 1;
    ptool_progress(std::min(1.0, std::max(by_work, by_lines)));
  }
  // The stretch being aligned has come this far.
  void reached(double fraction) {
    within = std::min(1.0, fraction);
    tell();
  }
  // False once the alignment is to stop.
  bool go_on() {
    if (!cancelled && ptool_cancel_requested()) cancelled = true;
    return !cancelled;
  }
};

// The alignment as rows of bits, with the same answers as the table of
// suffix alignments T[x][y] (the longest common subsequence of original
// shared lines x.. and edited shared lines y..) in far less room; its time is
// the table's size over 64, whatever the differences, which suits middles
// with many differences and few lines on one side. Row r describes
// T[e - r][.]: its bit k is clear where T[e - r][c - k - 1] exceeds
// T[e - r][c - k], so T[x][y] counts the clear bits below c - y in row e - x.
// Each row comes from the one before with the bit-parallel step
// V' = (V + (V & M)) | (V & ~M), M marking the edited lines equal to the row's
// original line (both taken from the ends). Only every block-th row is kept;
// the walk, which wants the rows from the last down, has the rows of one
// block made again from its first when it reaches them.
struct AlignRows {
  Budget* budget = nullptr;
  const uint32_t* oid = nullptr;
  size_t e = 0, c = 0;
  size_t words = 0;        // 64-bit words per row
  uint64_t last_mask = 0;  // the valid bits of a row's last word
  size_t block = 0;        // rows per block
  PtoolBuf<uint64_t> kept;       // rows 0, block, 2 block, ...
  PtoolBuf<uint64_t> rows;       // block + 1 rows from the first row of `loaded`
  size_t loaded = SIZE_MAX;      // the block whose rows are made
  PtoolBuf<uint32_t> first;      // per line number: its edited lines' bits at
  PtoolBuf<uint32_t> bit_of;     //   bit_of[first[id] .. first[id + 1])
  PtoolBuf<uint64_t> match;

  bool build(const uint32_t* original_ids, size_t e_lines, const uint32_t* eid, size_t c_lines, uint32_t ids) {
    oid = original_ids, e = e_lines, c = c_lines;
    words = (c + 63) / 64;
    last_mask = c % 64 ? (uint64_t(1) << (c % 64)) - 1 : ~uint64_t(0);
    block = 64;
    while (block * block < e + 1) block *= 2;
    kept.reset(static_cast<uint64_t*>(std::malloc((e / block + 1) * words * sizeof(uint64_t))));
    rows.reset(static_cast<uint64_t*>(std::malloc((block + 1) * words * sizeof(uint64_t))));
    first.reset(static_cast<uint32_t*>(std::calloc(size_t(ids) + 1, sizeof(uint32_t))));
    bit_of.reset(static_cast<uint32_t*>(std::malloc((c ? c : 1) * sizeof(uint32_t))));
    match.reset(static_cast<uint64_t*>(std::calloc(words, sizeof(uint64_t))));
    PtoolBuf<uint32_t> fill(static_cast<uint32_t*>(std::malloc((ids ? ids : 1) * sizeof(uint32_t))));
    if (!kept || !rows || !first || !bit_of || !match || !fill) return false;
    uint32_t* f = first.get();
    for (size_t y = 0; y < c; ++y) ++f[eid[y] + 1];
    for (uint32_t id = 0; id < ids; ++id) f[id + 1] += f[id];
    std::memcpy(fill.get(), f, size_t(ids) * sizeof(uint32_t));
    for (size_t y = 0; y < c; ++y) bit_of.get()[fill.get()[eid[y]]++] = uint32_t(c - 1 - y);
    uint64_t* v = rows.get();
    for (size_t w = 0; w < words; ++w) v[w] = ~uint64_t(0);
    v[words - 1] &= last_mask;
    std::memcpy(kept.get(), v, words * sizeof(uint64_t));
    for (size_t r = 1; r <= e; ++r) {
      step(r, v, v);
      if (r % block == 0) {
        std::memcpy(kept.get() + (r / block) * words, v, words * sizeof(uint64_t));
        budget->reached(0.5 * double(r) / double(e));
        if (!budget->go_on()) return false;
      }
    }
    budget->add(int64_t(e * words));
    return true;
  }
  // Row r from row r - 1 (in and out may be the same words).
  void step(size_t r, const uint64_t* in, uint64_t* out) {
    uint32_t id = oid[e - r];
    const uint32_t* from = bit_of.get() + first.get()[id];
    const uint32_t* to = bit_of.get() + first.get()[id + 1];
    if (from == to) {
      if (out != in) std::memcpy(out, in, words * sizeof(uint64_t));
      return;
    }
    uint64_t* m = match.get();
    for (const uint32_t* k = from; k < to; ++k) m[*k / 64] |= uint64_t(1) << (*k % 64);
    uint64_t carry = 0;
    for (size_t w = 0; w < words; ++w) {
      uint64_t v = in[w], u = v & m[w];
      uint64_t sum = v + u;
      uint64_t out_carry = sum < v;
      sum += carry;
      out_carry |= sum < carry;
      carry = out_carry;
      out[w] = sum | (v & ~m[w]);
    }
    out[words - 1] &= last_mask;
    for (const uint32_t* k = from; k < to; ++k) m[*k / 64] = 0;
  }
  // Rows r - 1 and r (r >= 1): the block of r - 1 holds both.
  const uint64_t* row_pair(size_t r) {
    size_t b = (r - 1) / block;
    if (b != loaded) {
      uint64_t* v = rows.get();
      std::memcpy(v, kept.get() + b * words, words * sizeof(uint64_t));
      for (size_t k = 1; k <= block && b * block + k <= e; ++k) step(b * block + k, v + (k - 1) * words, v + k * words);
      loaded = b;
      budget->add(int64_t(block * words));
    }
    return rows.get() + (r - 1 - b * block) * words;
  }
  // T[x + 1][y] == T[x][y] (x < e, y < c): the original line x can go while
  // the alignment stays as long.
  bool keeps_length_without(size_t x, size_t y) {
    const uint64_t* below = row_pair(e - x);  // row e - x - 1, then row e - x
    budget->add(int64_t((c - y) / 32 + 1));
    return clear_below(below, c - y) == clear_below(below + words, c - y);
  }
  static uint32_t clear_below(const uint64_t* v, size_t k) {
    uint32_t n = 0;
    size_t w = 0;
    for (; (w + 1) * 64 <= k; ++w) n += uint32_t(__builtin_popcountll(~v[w]));
    if (k % 64) n += uint32_t(__builtin_popcountll(~v[w] & ((uint64_t(1) << (k % 64)) - 1)));
    return n;
  }
};

// The distances that decide the walk, as furthest-reaching paths drawn back
// from the end of the two shared sequences A (n lines) and B (m lines). R(x, y)
// is the number of lines dropped and taken on the shortest way from (x, y) to
// the end. Along a diagonal k = x - y, R grows towards the start, so level j
// records, for each diagonal of its parity, the smallest x with R <= j: entry
// i stands for diagonal delta - j + 2 i.
struct Distances {
  const uint32_t* a = nullptr;
  const uint32_t* b = nullptr;
  int64_t n = 0, m = 0, delta = 0;
  Budget* budget = nullptr;

  int64_t first_entry(int64_t j) const { return j > n ? (j - n + 1) / 2 : 0; }
  int64_t last_entry(int64_t j) const { return std::min(j, (j + m) / 2); }
  int32_t at(const int32_t* level, int64_t j, int64_t i) const {
    return i < first_entry(j) || i > last_entry(j) ? kFar : level[i];
  }
  // Level j from level j - 1 (j = 0 from nothing): each diagonal reached by
  // one more dropped or taken line, then along the equal lines before it.
  // Gives the work done: entries and lines compared.
  int64_t make(int64_t j, const int32_t* above, int32_t* out) const {
    int64_t work = 0;
    for (int64_t i = first_entry(j); i <= last_entry(j); ++i, ++work) {
      int64_t k = delta - j + 2 * i;
      int64_t x = kFar;
      if (j == 0) {
        x = n;
      } else {
        int32_t dropped = at(above, j - 1, i);  // from diagonal k + 1, one original line back
        if (dropped != kFar && dropped >= 1) x = dropped - 1;
        int32_t taken = at(above, j - 1, i - 1);  // from diagonal k - 1, one edited line back
        if (taken != kFar && taken >= k && taken < x) x = taken;
      }
      if (x != kFar)
        while (x > 0 && x - k > 0 && a[x - 1] == b[x - k - 1]) --x, ++work;
      out[i] = int32_t(x);
    }
    budget->add(work);
    return work;
  }
  // Whether level j reaches the start.
  bool reaches_start(const int32_t* level, int64_t j) const {
    return (j - delta) % 2 == 0 && at(level, j, (j - delta) / 2) == 0;
  }
};

// The walk of the whole table from its corner, over the shared lines only:
// equal lines are kept, else the original line goes when that keeps the
// alignment as long, else the edited line is taken. Lines found only in the
// edited file wait before the shared line that follows them, and while they
// wait the original line goes first when it can, as it would beside them in
// the whole table. Each kept pair is handed to `keep`.
template <class Keep>
struct Walk {
  const Distances& dist;
  const Shared& o;
  const Shared& e;
  Keep& keep;
  int64_t x = 0, y = 0, level = 0;
  bool waiting = false;  // lines found only in the edited file stand before B[y]
  bool done = false;     // one side's shared lines are used up: nothing more is kept
  bool failed = false;

  Walk(const Distances& d, const Shared& os, const Shared& es, Keep& k, int64_t start_level)
      : dist(d), o(os), e(es), keep(k), level(start_level) {
    waiting = edited_only_before(0);
    done = dist.n == 0 || dist.m == 0;
  }
  bool edited_only_before(int64_t at) const {
    return at < e.count && e.line.get()[at] != (at == 0 ? e.base : e.line.get()[at - 1] + 1);
  }
  void keep_pair() {
    if (!keep(o.line.get()[x], e.line.get()[y])) failed = done = true;
    ++x, ++y;
    waiting = edited_only_before(y);
    if (x == dist.n || y == dist.m) done = true;
  }
  // One step of the walk, told whether dropping the current original line
  // keeps the alignment as long; true when it dropped or took a shared line,
  // which brings the end one closer.
  template <class Drops>
  bool step(Drops drop_keeps) {
    if (waiting) {
      if (drop_keeps()) {
        ++x;
        if (x == dist.n) done = true;
        return true;
      }
      waiting = false;
    }
    if (o.id.get()[x] == e.id.get()[y]) {
      keep_pair();
      return false;
    }
    if (drop_keeps()) {
      ++x;
    } else {
      ++y;
      waiting = edited_only_before(y);
    }
    if (x == dist.n || y == dist.m) done = true;
    return true;
  }
  // The steps from this level to the one below, whose distances are `below`.
  void descend(const int32_t* below) {
    if (dist.n) dist.budget->reached(0.5 + 0.5 * double(x) / double(dist.n));
    if (!dist.budget->go_on()) {
      failed = done = true;
      return;
    }
    // R(x + 1, y) is one less: dropping the original line keeps the alignment.
    auto drop_keeps = [&] {
      int64_t i = (x + 1 - y - dist.delta + level - 1) / 2;
      return dist.at(below, level - 1, i) <= x + 1;
    };
    while (!done && !step(drop_keeps)) {
    }
    --level;
  }
  // At level 0 what is left is equal.
  void finish() {
    while (!done && o.id.get()[x] == e.id.get()[y]) keep_pair();
  }
};

// Visits the levels of the distances from the highest down, as the walk
// wants them, though they can only be made from the lowest up: some are kept,
// and the rest made again from the nearest kept one below. The memory is a
// fixed number of levels; each level is made a few times.
template <class W>
struct LevelsDown {
  const Distances& dist;
  W& walk;
  size_t width;  // entries of the widest level
  int slots;
  // slots kept levels, two to make levels in, one made level and level 0
  PtoolBuf<int32_t> pool;
  int32_t* slot(int s) { return pool.get() + size_t(s) * width; }

  // Level j made from level from, kept at base, into out.
  void make_up(int64_t from, const int32_t* base, int64_t j, int32_t* out) {
    int32_t* scratch[2] = {slot(slots), slot(slots + 1)};
    const int32_t* level = base;
    for (int64_t k = from + 1; k <= j; ++k) {
      int32_t* next = k == j ? out : scratch[k % 2];
      dist.make(k, level, next);
      level = next;
    }
  }
  // Hands the walk the levels hi - 1 down to lo; level lo is at base and
  // slots first.. are free.
  void visit(int64_t lo, int64_t hi, const int32_t* base, int first) {
    int free = slots - first;
    int64_t gap = hi - lo;
    if (gap - 1 <= free) {
      const int32_t* level = base;
      for (int64_t k = lo + 1; k < hi; ++k) {
        dist.make(k, level, slot(first + int(k - lo - 1)));
        level = slot(first + int(k - lo - 1));
      }
      for (int64_t k = hi - 1; k > lo && !walk.done; --k) walk.descend(slot(first + int(k - lo - 1)));
      if (!walk.done) walk.descend(base);
      return;
    }
    if (free < 2) {
      // No room to keep levels: each is made from the base again.
      for (int64_t k = hi - 1; k > lo && !walk.done; --k) {
        make_up(lo, base, k, slot(slots + 2));
        walk.descend(slot(slots + 2));
      }
      if (!walk.done) walk.descend(base);
      return;
    }
    // Half the room keeps the starts of parts, the other half serves each part.
    int parts = free / 2 + 1;
    int64_t part = (gap + parts - 1) / parts;
    const int32_t* level = base;
    int64_t at = lo;
    for (int t = 1; t < parts && lo + t * part < hi; ++t) {
      make_up(at, level, lo + t * part, slot(first + t - 1));
      level = slot(first + t - 1);
      at = lo + t * part;
    }
    for (int t = parts - 1; t >= 0 && !walk.done; --t) {
      int64_t part_lo = lo + t * part;
      if (part_lo >= hi) continue;
      int64_t part_hi = std::min(hi, part_lo + part);
      visit(part_lo, part_hi, t == 0 ? base : slot(first + t - 1), first + t);
    }
  }
};

// The room for the alignment's tables, beyond the lines' own: linear in the lines.
size_t alignment_budget(size_t lines) { return std::max<size_t>(size_t(32) << 20, 8 * lines); }

// Whether the rows of bits of n original and m edited shared lines fit the room.
bool align_rows_fit(int64_t n, int64_t m, size_t lines) {
  size_t block = 64;
  while (block * block < size_t(n) + 1) block *= 2;
  size_t words = (size_t(m) + 63) / 64;
  return (size_t(n) / block + block + 2) * words * sizeof(uint64_t) <= alignment_budget(lines);
}

// The distance from the start to the end: the lowest level that reaches the
// start; -1 when out of memory, -2 when it takes more work than `limit`, -3
// when asked to stop.
int64_t count_levels(const Distances& dist, int64_t limit) {
  int64_t work = 0;
  PtoolBuf<int32_t> level[2];
  size_t room = 0;
  for (int64_t j = 0;; ++j) {
    if (size_t(j) + 1 > room) {
      room = room ? room * 2 : 64;
      for (PtoolBuf<int32_t>& l : level) {
        auto* grown = static_cast<int32_t*>(std::realloc(l.get(), room * sizeof(int32_t)));
        if (!grown) return -1;
        (void)l.release();
        l.reset(grown);
      }
    }
    work += dist.make(j, j ? level[(j - 1) % 2].get() : nullptr, level[j % 2].get());
    if (dist.reaches_start(level[j % 2].get(), j)) return j;
    if (work > limit) return -2;
    if (limit > 0) dist.budget->reached(0.5 * double(work) / double(limit));
    if (!dist.budget->go_on()) return -3;
  }
}

// Runs the walk down through every level below the start's; 1, or 0 when out
// of memory.
int forced_alignment = 0, forced_level_room = 0;
int64_t forced_budget = 0;

template <class W>
int walk_levels(const Distances& dist, int64_t levels, W& walk) {
  // About twice the square root of the levels are kept, so each level is
  // made about three times; the room is bounded by the lines' own tables.
  size_t width = size_t(levels) + 1;
  size_t memory = alignment_budget(size_t(dist.n + dist.m));
  int64_t wanted = 2 * int64_t(std::sqrt(double(levels))) + 4;
  int64_t room = int64_t(memory / (width * sizeof(int32_t))) - 4;
  int slots = forced_level_room ? forced_level_room : int(std::max<int64_t>(2, std::min(wanted, room)));
  LevelsDown<W> down{dist, walk, width, slots, {}};
  down.pool.reset(static_cast<int32_t*>(std::malloc(size_t(down.slots + 4) * width * sizeof(int32_t))));
  if (!down.pool) return 0;
  int32_t* level0 = down.slot(down.slots + 3);
  dist.make(0, nullptr, level0);
  down.visit(0, levels, level0, 0);
  return 1;
}

// The steps of work an alignment of the whole middle may take: about a
// second or two of the machine's time, whatever the size of the files.
constexpr int64_t kWorkBudget = int64_t(1) << 30;
// How often a stretch that cannot be aligned in full is cut again at the
// lines each of its sides holds once.
constexpr int kMostCuts = 6;

// Aligns stretches of the middle, handing each kept pair of lines to `keep`
// in ascending order. A stretch is aligned in full (the walk of the whole
// table) when its share of the budget pays for it; else it is cut at the
// longest chain of lines found once on each side of it, in the same order on
// both, and the pieces between are aligned in turn. A stretch that is still
// too dear after the last cut, or has no such line, keeps no line: its
// changes go as one run.
template <class Keep>
struct Aligner {
  const uint32_t* oid;  // the numbers of the middle's lines
  const uint32_t* eid;
  uint32_t distinct;
  size_t middle_lines;
  Keep& keep;
  Budget& budget;
  bool rough = false;  // some stretch was not aligned in full

  Aligner(const uint32_t* original_ids, const uint32_t* edited_ids, uint32_t ids, size_t lines, Keep& k, Budget& b)
      : oid(original_ids), eid(edited_ids), distinct(ids), middle_lines(lines), keep(k), budget(b) {}

  // Per line number, what the stretch being looked at holds of it.
  PtoolBuf<uint32_t> stamp, local, at_edited;
  PtoolBuf<uint8_t> in_original, in_edited;
  uint32_t generation = 0;

  bool init() {
    size_t n = size_t(distinct) + 1;
    stamp.reset(static_cast<uint32_t*>(std::calloc(n, sizeof(uint32_t))));
    local.reset(static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t))));
    at_edited.reset(static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t))));
    in_original.reset(static_cast<uint8_t*>(std::malloc(n)));
    in_edited.reset(static_cast<uint8_t*>(std::malloc(n)));
    return stamp && local && at_edited && in_original && in_edited;
  }
  void touch(uint32_t id) {
    if (stamp.get()[id] == generation) return;
    stamp.get()[id] = generation;
    in_original.get()[id] = in_edited.get()[id] = 0;
    local.get()[id] = UINT32_MAX;
  }
  // How often each line number occurs on each side of the stretch (0, 1, or 2
  // for more), and where on the edited side.
  void count(size_t o_lo, size_t o_hi, size_t e_lo, size_t e_hi) {
    if (++generation == 0) {
      std::memset(stamp.get(), 0, (size_t(distinct) + 1) * sizeof(uint32_t));
      generation = 1;
    }
    for (size_t x = o_lo; x < o_hi; ++x) {
      uint32_t id = oid[x];
      touch(id);
      if (in_original.get()[id] < 2) ++in_original.get()[id];
    }
    for (size_t y = e_lo; y < e_hi; ++y) {
      uint32_t id = eid[y];
      touch(id);
      if (in_edited.get()[id] < 2) ++in_edited.get()[id];
      at_edited.get()[id] = uint32_t(y);
    }
    budget.add(int64_t(o_hi - o_lo + e_hi - e_lo));
  }
  // The lines of one side whose text the other side holds, numbered anew
  // within the stretch.
  bool shared(const uint32_t* ids, size_t lo, size_t hi, const uint8_t* other_has, uint32_t* next, Shared* out) {
    size_t n = hi > lo ? hi - lo : 1;
    out->id.reset(static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t))));
    out->line.reset(static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t))));
    if (!out->id || !out->line) return false;
    out->count = 0;
    out->base = uint32_t(lo);
    for (size_t k = lo; k < hi; ++k) {
      uint32_t id = ids[k];
      if (!other_has[id]) continue;
      uint32_t& l = local.get()[id];
      if (l == UINT32_MAX) l = (*next)++;
      out->id.get()[out->count] = l;
      out->line.get()[out->count++] = uint32_t(k);
    }
    return true;
  }

  // The stretch aligned in full within `attempt` steps: 1, 0 when that would
  // take more (nothing is kept then), -1 when it failed.
  int whole(const Shared& os, const Shared& es, uint32_t ids, int64_t attempt) {
    Distances dist{os.id.get(), es.id.get(), os.count, es.count, os.count - es.count, &budget};
    Walk<Keep> walk(dist, os, es, keep, 0);
    // The distance levels take time that grows with the differences, the
    // rows of bits time that grows with the lines of both sides: the levels
    // are tried first, for as long as the rows would take.
    int64_t rows_work = 2 * os.count * ((es.count + 63) / 64) + os.count + es.count;
    bool rows = forced_alignment != 2 && align_rows_fit(os.count, es.count, middle_lines) && 2 * rows_work <= attempt;
    int64_t limit = attempt / 4;
    if (rows) limit = forced_alignment == 1 ? -1 : std::min(limit, rows_work);
    int64_t levels = count_levels(dist, limit);
    if (levels == -1 || levels == -3) return -1;
    if (levels == -2 && !rows) return 0;
    if (levels == -2) {
      AlignRows table;
      table.budget = &budget;
      if (!table.build(os.id.get(), size_t(os.count), es.id.get(), size_t(es.count), ids)) return -1;
      for (int64_t steps = 0; !walk.done; ++steps) {
        if (steps % 4096 == 0) budget.reached(0.5 + 0.5 * double(walk.x) / double(os.count));
        if (steps % 4096 == 0 && !budget.go_on()) return -1;
        walk.step([&] { return table.keeps_length_without(size_t(walk.x), size_t(walk.y)); });
      }
    } else {
      walk.level = levels;
      if (levels > 0 && !walk.done && !walk_levels(dist, levels, walk)) return -1;
      walk.finish();
    }
    return walk.failed ? -1 : 1;
  }

  // The longest chain of pairs (original line, edited line) of lines found
  // once on each side, ascending on both sides.
  std::vector<std::pair<uint32_t, uint32_t>> anchors(size_t o_lo, size_t o_hi) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (size_t x = o_lo; x < o_hi; ++x) {
      uint32_t id = oid[x];
      if (in_original.get()[id] == 1 && in_edited.get()[id] == 1) pairs.emplace_back(uint32_t(x), at_edited.get()[id]);
    }
    // Patience: tails[k] ends the best chain of k + 1 pairs found so far.
    std::vector<uint32_t> tails, before(pairs.size());
    for (uint32_t k = 0; k < pairs.size(); ++k) {
      auto at = std::lower_bound(tails.begin(), tails.end(), pairs[k].second,
                                 [&](uint32_t t, uint32_t y) { return pairs[t].second < y; });
      before[k] = at == tails.begin() ? UINT32_MAX : *(at - 1);
      if (at == tails.end()) tails.push_back(k);
      else *at = k;
    }
    budget.add(int64_t(pairs.size()) * 4);
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    for (uint32_t k = tails.empty() ? UINT32_MAX : tails.back(); k != UINT32_MAX; k = before[k]) chain.push_back(pairs[k]);
    std::reverse(chain.begin(), chain.end());
    return chain;
  }

  // Aligns original lines o_lo..o_hi against edited lines e_lo..e_hi: 1, or
  // 0 when it failed. The stretch's lines leave the pending count.
  int align(size_t o_lo, size_t o_hi, size_t e_lo, size_t e_hi, int cuts) {
    const size_t lines = (o_hi - o_lo) + (e_hi - e_lo);
    if (!budget.go_on()) return 0;
    if (o_lo == o_hi || e_lo == e_hi) {
      budget.pending -= lines;
      return 1;
    }
    count(o_lo, o_hi, e_lo, e_hi);
    Shared os, es;
    uint32_t ids = 0;
    if (!shared(oid, o_lo, o_hi, in_edited.get(), &ids, &os) || !shared(eid, e_lo, e_hi, in_original.get(), &ids, &es))
      return 0;
    if (os.count == 0) {  // nothing in common: the changes are one run
      budget.pending -= lines;
      return 1;
    }
    // The stretch's share of what is left; half of it when pieces may need the rest.
    const int64_t share = int64_t(double(budget.left()) * double(lines) / double(budget.pending));
    budget.stretch = lines;
    budget.within = 0;
    const int r = whole(os, es, ids, cuts < kMostCuts ? share / 2 : share);
    budget.stretch = 0;
    budget.within = 0;
    if (r < 0) return 0;
    if (r > 0) {
      budget.pending -= lines;
      return 1;
    }
    rough = true;
    std::vector<std::pair<uint32_t, uint32_t>> chain;
    if (cuts < kMostCuts) chain = anchors(o_lo, o_hi);
    if (chain.empty()) {
      budget.pending -= lines;
      return 1;
    }
    size_t po = o_lo, pe = e_lo;
    for (auto [x, y] : chain) {
      if (!align(po, x, pe, y, cuts + 1) || !keep(x, y)) return 0;
      budget.pending -= 2;
      po = size_t(x) + 1, pe = size_t(y) + 1;
    }
    return align(po, o_hi, pe, e_hi, cuts + 1);
  }
};

}  // namespace

void ptool_diff_force_alignment(int how, int room) {
  forced_alignment = how;
  forced_level_room = room > 0 ? room : 0;
}

void ptool_diff_set_budget(int64_t steps) { forced_budget = steps > 0 ? steps : 0; }

int ptool_diff(HunkBuffer* text, const uint8_t* original, size_t o_size, const uint8_t* edited,
               size_t e_size, DiffStats* stats) {
  uint32_t* hunks = &stats->hunks;
  uint64_t* new_bytes = &stats->new_bytes;
  // The common leading lines, then the common trailing lines among those
  // after them, compared line by line in place: equal bytes decide, which
  // equal hashes would only lead up to. po..qo and pe..qe are the middles.
  size_t po = 0, pe = 0;
  while (po < o_size && pe < e_size) {
    size_t lo = line_from(original, po, o_size), le = line_from(edited, pe, e_size);
    if (lo != le || std::memcmp(original + po, edited + pe, lo) != 0) break;
    po += lo, pe += le;
  }
  size_t qo = o_size, qe = e_size;
  while (qo > po && qe > pe) {
    size_t lo = line_to(original, po, qo), le = line_to(edited, pe, qe);
    if (lo != le || std::memcmp(original + qo - lo, edited + qe - le, lo) != 0) break;
    qo -= lo, qe -= le;
  }
  size_t e = count_lines(original, po, qo), c = count_lines(edited, pe, qe);
  stats->middle_original += e;
  stats->middle_edited += c;
  // The tables number lines in 32 bits and the distances in 31.
  if (e + c >= size_t(kFar) - 1) return 0;
  if (e == 0 || c == 0) {
    stats->lines_removed += e;
    stats->lines_added += c;
    return ptool_emit_hunk(text, original, po, qo - po, edited, pe, qe - pe, hunks, new_bytes);
  }
  MiddleLines om, em;
  uint32_t distinct = 0;
  if (!find_line_starts(original, po, qo, e, &om) || !find_line_starts(edited, pe, qe, c, &em) ||
      !number_lines(original, &om, edited, &em, &distinct))
    return 0;

  // Each kept pair of lines closes the run of changes before it.
  size_t run_o = po, run_e = pe;
  uint64_t kept = 0;
  auto keep = [&](uint32_t xo, uint32_t ye) {
    size_t at_o = om.start.get()[xo], at_e = em.start.get()[ye];
    if (!ptool_emit_hunk(text, original, run_o, at_o - run_o, edited, run_e, at_e - run_e, hunks, new_bytes))
      return false;
    run_o = om.start.get()[xo + 1];
    run_e = em.start.get()[ye + 1];
    ++kept;
    return true;
  };
  Budget budget;
  budget.total = forced_budget ? forced_budget : kWorkBudget;
  budget.lines = budget.pending = e + c;
  Aligner<decltype(keep)> aligner(om.id.get(), em.id.get(), distinct, e + c, keep, budget);
  if (!aligner.init()) return 0;
  const int aligned = aligner.align(0, e, 0, c, 0);
  stats->work += uint64_t(budget.spent);
  if (budget.cancelled) return -1;
  if (!aligned) return 0;
  budget.tell();
  if (aligner.rough) stats->alignment = std::max<uint32_t>(stats->alignment, kept ? DIFF_ALIGNED_ROUGHLY : DIFF_ONE_HUNK);
  stats->lines_removed += e - kept;
  stats->lines_added += c - kept;
  return ptool_emit_hunk(text, original, run_o, qo - run_o, edited, run_e, qe - run_e, hunks, new_bytes);
}
