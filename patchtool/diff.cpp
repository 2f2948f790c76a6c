#include "patchtool/diff.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "patchtool/fileio.h"
#include "patchtool/log.h"

namespace {

bool same_line(const DiffLine& a, const DiffLine& b) {
  // Hash and length first; the bytes only when both agree.
  return a.hash == b.hash && a.length == b.length &&
         std::memcmp(a.start, b.start, a.length) == 0;
}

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

// The alignment as rows of bits, with the same answers as the table of
// suffix alignments T[x][y] (the longest common subsequence of original middle
// lines x.. and edited middle lines y..) in far less room. Row r describes
// T[e - r][.]: its bit k is clear where T[e - r][c - k - 1] exceeds
// T[e - r][c - k], so T[x][y] counts the clear bits below c - y in row e - x.
// Each row comes from the one before with the bit-parallel step
// V' = (V + (V & M)) | (V & ~M), M marking the edited lines equal to the row's
// original line (both taken from the ends). Only every block-th row is kept;
// the walk, which wants the rows from the last down, has the rows of one
// block made again from its first when it reaches them.
struct AlignRows {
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
      if (r % block == 0) std::memcpy(kept.get() + (r / block) * words, v, words * sizeof(uint64_t));
    }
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
    }
    return rows.get() + (r - 1 - b * block) * words;
  }
  // T[x + 1][y] == T[x][y] (x < e, y < c): the original line x can go while
  // the alignment stays as long.
  bool keeps_length_without(size_t x, size_t y) {
    const uint64_t* below = row_pair(e - x);  // row e - x - 1, then row e - x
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

// Gives every middle line a number, equal for equal lines, so that the table
// fill compares two integers per cell. 1, or 0 when memory is exhausted.
int number_lines(const DiffLine* om, size_t e, const DiffLine* em, size_t c, uint32_t* oid,
                 uint32_t* eid, uint32_t* distinct) {
  size_t slots = 16;
  while (slots < 2 * (e + c)) slots *= 2;
  struct Slot {
    const DiffLine* line;  // null while free
    uint32_t id;
  };
  PtoolBuf<Slot> table(static_cast<Slot*>(std::calloc(slots, sizeof(Slot))));
  if (!table) return 0;
  uint32_t next = 0;
  auto number = [&](const DiffLine& l) {
    size_t k = static_cast<size_t>(l.hash ^ (l.hash >> 29)) & (slots - 1);
    for (Slot* t = table.get();; k = (k + 1) & (slots - 1)) {
      if (!t[k].line) {
        t[k] = Slot{&l, next};
        return next++;
      }
      if (same_line(*t[k].line, l)) return t[k].id;
    }
  };
  for (size_t k = 0; k < e; ++k) oid[k] = number(om[k]);
  for (size_t k = 0; k < c; ++k) eid[k] = number(em[k]);
  *distinct = next;
  return 1;
}

}  // namespace

uint64_t ptool_line_hash(const uint8_t* bytes, size_t length) {
  uint64_t h = 5381;
  for (size_t k = 0; k < length; ++k) h = h * 33 + bytes[k];
  return h;
}

namespace {

// The lines, with their hashes when `hashed` (else 0); the count, or -1.
int64_t split_lines(const uint8_t* bytes, size_t length, DiffLine** lines, bool hashed) {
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
    out[n++] = DiffLine{start, len, hashed ? ptool_line_hash(start, len) : 0};
    start += len;
  }
  *lines = out;
  return static_cast<int64_t>(n);
}

}  // namespace

int64_t ptool_split_lines(const uint8_t* bytes, size_t length, DiffLine** lines) {
  return split_lines(bytes, length, lines, true);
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
  size_t o_len = qo - po, e_len = qe - pe;

  if (e == 0 || c == 0 || (static_cast<double>(e) + 1.0) * (static_cast<double>(c) + 1.0) >
                                 kPtoolLcsCellLimit) {
    stats->lines_removed += e;
    stats->lines_added += c;
  }
  if (e == 0 || c == 0)
    return ptool_emit_hunk(text, original, po, o_len, edited, pe, e_len, hunks, new_bytes);
  if ((static_cast<double>(e) + 1.0) * (static_cast<double>(c) + 1.0) > kPtoolLcsCellLimit) {
    ptool_warn(
        "velmorpatch: warning: %lu x %lu changed lines is too large to align; the edits go as "
        "one hunk and may carry unchanged lines between them",
        static_cast<unsigned long>(e), static_cast<unsigned long>(c));
    return ptool_emit_hunk(text, original, po, o_len, edited, pe, e_len, hunks, new_bytes);
  }

  // Only the middle lines are split and hashed.
  DiffLine* om = nullptr;
  DiffLine* em = nullptr;
  int64_t split_o = split_lines(original + po, o_len, &om, true);
  PtoolBuf<DiffLine> om_keep(om);
  int64_t split_e = split_lines(edited + pe, e_len, &em, true);
  PtoolBuf<DiffLine> em_keep(em);
  if (split_o < 0 || split_e < 0) return 0;
  PtoolBuf<uint32_t> ids(static_cast<uint32_t*>(std::malloc((e + c) * sizeof(uint32_t))));
  if (!ids) return 0;
  uint32_t* oid = ids.get();
  uint32_t* eid = oid + e;
  uint32_t distinct = 0;
  if (!number_lines(om, e, em, c, oid, eid, &distinct)) return 0;
  AlignRows rows;
  if (!rows.build(oid, e, eid, c, distinct)) return 0;

  size_t x = 0, y = 0;
  bool open = false;
  size_t run_o = 0, run_e = 0;
  while (x < e || y < c) {
    if (x < e && y < c && oid[x] == eid[y]) {
      if (open) {
        if (!ptool_emit_hunk(text, original, run_o, po - run_o, edited, run_e, pe - run_e, hunks,
                             new_bytes))
          return 0;
        open = false;
      }
      po += om[x].length;
      pe += em[y].length;
      ++x, ++y;
      continue;
    }
    if (!open) {
      open = true;
      run_o = po;
      run_e = pe;
    }
    // Deletions first where both keep the alignment as long: T[x + 1][y] is at
    // least T[x][y + 1] exactly when it equals T[x][y].
    if (y >= c || (x < e && rows.keeps_length_without(x, y))) {
      po += om[x].length;
      ++x;
      ++stats->lines_removed;
    } else {
      pe += em[y].length;
      ++y;
      ++stats->lines_added;
    }
  }
  if (open)
    return ptool_emit_hunk(text, original, run_o, po - run_o, edited, run_e, pe - run_e, hunks,
                           new_bytes);
  return 1;
}
