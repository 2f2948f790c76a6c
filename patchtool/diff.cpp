#include "patchtool/diff.h"

#include <sys/mman.h>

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

// Byte offset of line k, or the end of the file when there is no line k.
size_t line_offset(const uint8_t* base, const DiffLine* lines, size_t n, size_t k, size_t size) {
  return k < n ? static_cast<size_t>(lines[k].start - base) : size;
}

// Room for the alignment table; every cell is written before it is read. A
// large table asks for huge pages: faulting in 64 MiB page by page costs more
// than filling it.
uint32_t* alloc_table(size_t cells) {
  constexpr size_t kHuge = size_t{2} << 20;
  size_t bytes = cells * sizeof(uint32_t);
  if (bytes < kHuge) return static_cast<uint32_t*>(std::malloc(bytes));
  bytes = (bytes + kHuge - 1) & ~(kHuge - 1);
  void* p = std::aligned_alloc(kHuge, bytes);
  if (p) madvise(p, bytes, MADV_HUGEPAGE);
  return static_cast<uint32_t*>(p);
}

// Gives every middle line a number, equal for equal lines, so that the table
// fill compares two integers per cell. 1, or 0 when memory is exhausted.
int number_lines(const DiffLine* om, size_t e, const DiffLine* em, size_t c, uint32_t* oid,
                 uint32_t* eid) {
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
  return 1;
}

}  // namespace

uint64_t ptool_line_hash(const uint8_t* bytes, size_t length) {
  uint64_t h = 5381;
  for (size_t k = 0; k < length; ++k) h = h * 33 + bytes[k];
  return h;
}

int64_t ptool_split_lines(const uint8_t* bytes, size_t length, DiffLine** lines) {
  *lines = nullptr;
  if (length == 0) return 0;
  size_t count = 0;
  for (size_t k = 0; k < length; ++k)
    if (bytes[k] == '\n') ++count;
  if (bytes[length - 1] != '\n') ++count;
  auto* out = static_cast<DiffLine*>(std::malloc(count * sizeof(DiffLine)));
  if (!out) return -1;
  size_t n = 0, start = 0;
  for (size_t k = 0; k < length; ++k) {
    if (bytes[k] != '\n' && k + 1 != length) continue;
    size_t len = k + 1 - start;
    out[n++] = DiffLine{bytes + start, len, ptool_line_hash(bytes + start, len)};
    start = k + 1;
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

int ptool_diff(HunkBuffer* text, const uint8_t* original, size_t o_size, const uint8_t* edited,
               size_t e_size, DiffStats* stats) {
  uint32_t* hunks = &stats->hunks;
  uint64_t* new_bytes = &stats->new_bytes;
  DiffLine* o_raw = nullptr;
  DiffLine* e_raw = nullptr;
  int64_t no = ptool_split_lines(original, o_size, &o_raw);
  PtoolBuf<DiffLine> o_keep(o_raw);
  if (no < 0) return 0;
  int64_t ne = ptool_split_lines(edited, e_size, &e_raw);
  PtoolBuf<DiffLine> e_keep(e_raw);
  if (ne < 0) return 0;
  const DiffLine* O = o_raw;
  const DiffLine* E = e_raw;
  size_t n_o = static_cast<size_t>(no), n_e = static_cast<size_t>(ne);

  size_t i = 0;
  while (i < n_o && i < n_e && same_line(O[i], E[i])) ++i;
  size_t j = 0;
  while (j < n_o - i && j < n_e - i && same_line(O[n_o - 1 - j], E[n_e - 1 - j])) ++j;
  size_t e = n_o - i - j, c = n_e - i - j;

  size_t po = line_offset(original, O, n_o, i, o_size);
  size_t pe = line_offset(edited, E, n_e, i, e_size);
  size_t o_len = 0, e_len = 0;
  for (size_t k = 0; k < e; ++k) o_len += O[i + k].length;
  for (size_t k = 0; k < c; ++k) e_len += E[i + k].length;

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

  // T[x][y]: length of the longest common subsequence of original middle
  // lines x.. and edited middle lines y..; the last row and column stay 0.
  const size_t row = c + 1;
  PtoolBuf<uint32_t> table(alloc_table((e + 1) * row));
  if (!table) return 0;
  uint32_t* T = table.get();
  for (size_t y = 0; y <= c; ++y) T[e * row + y] = 0;
  for (size_t x = 0; x < e; ++x) T[x * row + c] = 0;
  const DiffLine* om = O + i;
  const DiffLine* em = E + i;
  PtoolBuf<uint32_t> ids(static_cast<uint32_t*>(std::malloc((e + c) * sizeof(uint32_t))));
  if (!ids) return 0;
  uint32_t* oid = ids.get();
  uint32_t* eid = oid + e;
  if (!number_lines(om, e, em, c, oid, eid)) return 0;
  for (size_t x = e; x-- > 0;) {
    uint32_t* cur = T + x * row;
    const uint32_t* below = cur + row;
    const uint32_t ox = oid[x];
    for (size_t y = c; y-- > 0;) {
      uint32_t keep = below[y] >= cur[y + 1] ? below[y] : cur[y + 1];
      cur[y] = ox == eid[y] ? below[y + 1] + 1 : keep;
    }
  }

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
    // Deletions first where both keep the alignment as long.
    if (y >= c || (x < e && T[(x + 1) * row + y] >= T[x * row + y + 1])) {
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
