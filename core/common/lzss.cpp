#include "core/common/lzss.h"

#include <climits>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kRingMask = LZSS_RING_SIZE - 1;

// The whole flag group at the read position (flag byte and eight tokens,
// 17 bytes at most) when the input surely holds it, else null.
struct MemorySource {
  const uint8_t* data;
  const uint8_t* group(LzssDecoder* d) const {
    return data && d->input_limit - d->input_count >= 17 ? data + d->input_count : nullptr;
  }
  void consumed(LzssDecoder* d, int32_t n) const { d->input_count += n; }
  bool take(LzssDecoder* d, uint8_t* out) {
    if (d->input_count >= d->input_limit) return false;
    *out = data[d->input_count++];
    return true;
  }
  bool take2(LzssDecoder* d, uint8_t* a, uint8_t* b) {
    if (d->input_limit - d->input_count < 2) return false;
    *a = data[d->input_count];
    *b = data[d->input_count + 1];
    d->input_count += 2;
    return true;
  }
};

struct FileSource {
  std::FILE* file;
  // At least need bytes read ahead, when the file and the limit hold them.
  bool fill(LzssDecoder* d, uint32_t need) const {
    uint32_t avail = d->pending_count - d->pending_pos;
    if (avail >= need) return true;
    std::memmove(d->pending, d->pending + d->pending_pos, avail);
    d->pending_pos = 0;
    d->pending_count = avail;
    int64_t in_entry = int64_t(d->input_limit) - d->input_count - avail;
    size_t want = sizeof d->pending - avail;
    if (in_entry < int64_t(want)) want = in_entry > 0 ? size_t(in_entry) : 0;
    if (want) d->pending_count += uint32_t(fread_unlocked(d->pending + avail, 1, want, file));
    return d->pending_count >= need;
  }
  const uint8_t* group(LzssDecoder* d) const {
    if (d->input_limit - d->input_count < 17 || !fill(d, 17)) return nullptr;
    return d->pending + d->pending_pos;
  }
  void consumed(LzssDecoder* d, int32_t n) const {
    d->input_count += n;
    d->pending_pos += uint32_t(n);
  }
  bool take(LzssDecoder* d, uint8_t* out) const {
    if (d->input_count >= d->input_limit || !fill(d, 1)) return false;
    *out = d->pending[d->pending_pos++];
    ++d->input_count;
    return true;
  }
  bool take2(LzssDecoder* d, uint8_t* a, uint8_t* b) const {
    if (d->input_limit - d->input_count < 2 || !fill(d, 2)) return false;
    *a = d->pending[d->pending_pos];
    *b = d->pending[d->pending_pos + 1];
    d->pending_pos += 2;
    d->input_count += 2;
    return true;
  }
};

// The output of one call is its own history: a reference whose source lies in
// this call's output is copied from dst, one reaching further back from the
// ring as it was when the call began. The ring takes the call's last 4096
// bytes when it returns, so the next call resumes as if every byte had gone
// through it.
struct History {
  const uint8_t* ring;
  uint32_t start;  // ring position when the call began
  uint8_t* dst;
  uint8_t at(int64_t p) const { return p >= 0 ? dst[p] : ring[uint32_t(int64_t(start) + p) & kRingMask]; }
};

// Bytes back from the write position to the ring offset: 1 to 4096 (an offset
// equal to the write position reads the byte written 4096 bytes before).
inline uint32_t distance(uint32_t write_pos, uint32_t offset) { return ((write_pos - offset - 1) & kRingMask) + 1; }

// Copies len bytes that lie dist bytes back, byte after byte as the format
// reads them (the source may overlap what is being written).
inline void copy_back(const History& h, int64_t w, uint32_t dist, uint32_t len) {
  uint8_t* out = h.dst + w;
  if (w >= int64_t(dist)) {
    const uint8_t* from = out - dist;
    for (uint32_t k = 0; k < len; ++k) out[k] = from[k];
    return;
  }
  for (uint32_t k = 0; k < len; ++k) out[k] = h.at(w + int64_t(k) - int64_t(dist));
}

// A match with room to spare after it: when its source lies at least 8 bytes
// back inside this call's output, it goes in 8-byte steps (writing up to 7
// bytes past its end, which later tokens overwrite).
inline void copy_match_fast(const History& h, int64_t w, uint32_t dist, uint32_t len) {
  if (dist >= 8 && w >= int64_t(dist)) {
    uint8_t* out = h.dst + w;
    const uint8_t* from = out - dist;
    for (uint32_t k = 0; k < len; k += 8) std::memcpy(out + k, from + k, 8);
    return;
  }
  copy_back(h, w, dist, len);
}

// The room a whole flag group may need in the output: eight 18-byte matches
// and the 8-byte steps' overrun.
constexpr int32_t kGroupRoom = 8 * LZSS_MAX_MATCH + 8;

void save_ring(LzssDecoder* d, const History& h, int32_t written) {
  int32_t keep = written < LZSS_RING_SIZE ? written : LZSS_RING_SIZE;
  uint32_t at = (h.start + uint32_t(written - keep)) & kRingMask;
  const uint8_t* from = h.dst + (written - keep);
  uint32_t first = uint32_t(LZSS_RING_SIZE) - at;
  if (first > uint32_t(keep)) first = uint32_t(keep);
  std::memcpy(d->ring + at, from, first);
  std::memcpy(d->ring, from + first, size_t(keep) - first);
  d->ring_pos = (h.start + uint32_t(written)) & kRingMask;
}

template <typename Source>
int32_t decode(LzssDecoder* d, Source src, uint8_t* dst, int32_t count) {
  const History h{d->ring, d->ring_pos, dst};
  int32_t written = 0;
  // A match cut off by the previous call's count comes first.
  if (d->match_length) {
    uint32_t dist = distance(h.start, (d->match_offset + d->match_done) & kRingMask);
    uint32_t left = d->match_length - d->match_done;
    uint32_t n = int32_t(left) < count ? left : uint32_t(count);
    copy_back(h, 0, dist, n);
    written = int32_t(n);
    d->match_done += n;
    if (d->match_done == d->match_length) d->match_length = 0;
  }
  uint32_t flags = d->flags;
  int32_t overrun = 0;  // end of what the 8-byte steps wrote past their matches
  while (written < count && !d->exhausted) {
    flags >>= 1;
    if (!(flags & 0x100)) {
      // A whole group with its input at hand and room for its longest output
      // runs without a check per token.
      const uint8_t* group = count - written >= kGroupRoom ? src.group(d) : nullptr;
      if (group) {
        uint32_t f = group[0];
        const uint8_t* in = group + 1;
        for (int t = 0; t < 8; ++t, f >>= 1) {
          if (f & 1) {
            dst[written++] = *in++;
            continue;
          }
          uint32_t offset = in[0] | (uint32_t(in[1] & 0xF0) << 4);
          uint32_t length = (in[1] & 0x0F) + 3u;
          in += 2;
          uint32_t pos = (h.start + uint32_t(written)) & kRingMask;
          copy_match_fast(h, written, distance(pos, offset), length);
          written += int32_t(length);
          overrun = written + 7;
        }
        src.consumed(d, int32_t(in - group));
        flags = (uint32_t(group[0]) | 0xFF00u) >> 7;
        continue;
      }
      uint8_t f;
      if (!src.take(d, &f)) {
        d->exhausted = true;
        break;
      }
      flags = f | 0xFF00u;
    }
    if (flags & 1) {
      uint8_t c;
      if (!src.take(d, &c)) {
        d->exhausted = true;
        break;
      }
      dst[written++] = c;
      continue;
    }
    uint8_t b1, b2;
    if (!src.take2(d, &b1, &b2)) {
      d->exhausted = true;
      break;
    }
    uint32_t offset = b1 | (uint32_t(b2 & 0xF0) << 4);
    uint32_t length = (b2 & 0x0F) + 3u;
    uint32_t pos = (h.start + uint32_t(written)) & kRingMask;
    uint32_t dist = distance(pos, offset);
    uint32_t n = int32_t(length) <= count - written ? length : uint32_t(count - written);
    copy_back(h, written, dist, n);
    written += int32_t(n);
    if (n < length) {
      d->match_offset = offset;
      d->match_length = length;
      d->match_done = n;
    }
  }
  d->flags = flags;
  // What the 8-byte steps wrote past the result is zeroed again, as a fresh
  // buffer has it (loaded resources end in zero bytes).
  if (overrun > written) std::memset(dst + written, 0, size_t((overrun < count ? overrun : count) - written));
  save_ring(d, h, written);
  return written;
}

int32_t clamp_limit(uint64_t limit) { return limit > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(limit); }

// Longest-match search over the ring with binary search trees, one tree per
// first byte; positions leave the trees as the ring overwrites them.
class Encoder {
 public:
  static constexpr int N = LZSS_RING_SIZE;
  static constexpr int F = LZSS_MAX_MATCH;
  static constexpr int kThreshold = 2;
  static constexpr int kNil = N;

  std::vector<uint8_t> run(std::span<const uint8_t> data) {
    std::vector<uint8_t> out;
    out.reserve(data.size() / 2 + 16);
    for (int i = N + 1; i <= N + 256; ++i) rson_[i] = kNil;
    for (int i = 0; i < N; ++i) dad_[i] = kNil;
    size_t next = 0;  // next input byte to read
    uint8_t code[17];
    int code_len = 1;
    uint8_t mask = 1;
    code[0] = 0;
    int s = 0, r = N - F;
    std::memset(text_, ' ', size_t(r));
    int len = 0;
    for (; len < F && next < data.size(); ++len) text_[r + len] = data[next++];
    if (len == 0) return out;
    for (int i = 1; i <= F; ++i) insert(r - i);
    insert(r);
    do {
      if (match_length_ > len) match_length_ = len;
      if (match_length_ <= kThreshold) {
        match_length_ = 1;
        code[0] |= mask;
        code[code_len++] = text_[r];
      } else {
        code[code_len++] = uint8_t(match_position_);
        code[code_len++] = uint8_t(((match_position_ >> 4) & 0xF0) | (match_length_ - (kThreshold + 1)));
      }
      mask = uint8_t(mask << 1);
      if (mask == 0) {
        out.insert(out.end(), code, code + code_len);
        code[0] = 0;
        code_len = 1;
        mask = 1;
      }
      int last = match_length_;
      int i = 0;
      for (; i < last && next < data.size(); ++i) {
        uint8_t c = data[next++];
        erase(s);
        text_[s] = c;
        if (s < F - 1) text_[s + N] = c;
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        insert(r);
      }
      for (; i < last; ++i) {
        erase(s);
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        if (--len) insert(r);
      }
    } while (len > 0);
    if (code_len > 1) out.insert(out.end(), code, code + code_len);
    return out;
  }

 private:
  void insert(int r) {
    int cmp = 1;
    const uint8_t* key = &text_[r];
    int p = N + 1 + key[0];
    rson_[r] = lson_[r] = kNil;
    match_length_ = 0;
    for (;;) {
      if (cmp >= 0) {
        if (rson_[p] != kNil) {
          p = rson_[p];
        } else {
          rson_[p] = r;
          dad_[r] = p;
          return;
        }
      } else {
        if (lson_[p] != kNil) {
          p = lson_[p];
        } else {
          lson_[p] = r;
          dad_[r] = p;
          return;
        }
      }
      int i = 1;
      for (; i < F; ++i)
        if ((cmp = key[i] - text_[p + i]) != 0) break;
      if (i > match_length_) {
        match_position_ = p;
        if ((match_length_ = i) >= F) break;
      }
    }
    // An equal string replaces the old node, which leaves the tree.
    dad_[r] = dad_[p];
    lson_[r] = lson_[p];
    rson_[r] = rson_[p];
    dad_[lson_[p]] = r;
    dad_[rson_[p]] = r;
    if (rson_[dad_[p]] == p)
      rson_[dad_[p]] = r;
    else
      lson_[dad_[p]] = r;
    dad_[p] = kNil;
  }

  void erase(int p) {
    if (dad_[p] == kNil) return;
    int q;
    if (rson_[p] == kNil) {
      q = lson_[p];
    } else if (lson_[p] == kNil) {
      q = rson_[p];
    } else {
      q = lson_[p];
      if (rson_[q] != kNil) {
        do q = rson_[q];
        while (rson_[q] != kNil);
        rson_[dad_[q]] = lson_[q];
        dad_[lson_[q]] = dad_[q];
        lson_[q] = lson_[p];
        dad_[lson_[p]] = q;
      }
      rson_[q] = rson_[p];
      dad_[rson_[p]] = q;
    }
    dad_[q] = dad_[p];
    if (rson_[dad_[p]] == p)
      rson_[dad_[p]] = q;
    else
      lson_[dad_[p]] = q;
    dad_[p] = kNil;
  }

  uint8_t text_[N + F - 1] = {};
  int lson_[N + 1] = {};
  int rson_[N + 257] = {};
  int dad_[N + 1] = {};
  int match_position_ = 0;
  int match_length_ = 0;
};

}  // namespace

void lzss_set_memory_input(LzssDecoder* dec, const uint8_t* data, uint64_t limit) {
  dec->pending_count = dec->pending_pos = 0;
  dec->input = data;
  dec->file = nullptr;
  dec->input_limit = data ? clamp_limit(limit) : 0;
}

void lzss_set_file_input(LzssDecoder* dec, std::FILE* file, uint64_t limit) {
  dec->pending_count = dec->pending_pos = 0;
  dec->input = nullptr;
  dec->file = file;
  dec->input_limit = file ? clamp_limit(limit) : 0;
}

int32_t lzss_decode(LzssDecoder* dec, uint8_t* dst, int32_t count, bool reset) {
  if (reset) {
    // The whole ring, not only the bytes below the start position: a first
    // reference into the part not yet written gives spaces too, never bytes
    // left over from the previous entry.
    std::memset(dec->ring, ' ', LZSS_RING_SIZE);
    dec->ring_pos = LZSS_RING_START;
    dec->flags = 0;
    dec->input_count = 0;
    dec->match_length = 0;
    dec->match_done = 0;
    dec->exhausted = false;
    dec->pending_count = dec->pending_pos = 0;
  }
  if (count <= 0 || !dst) return 0;
  if (dec->input) return decode(dec, MemorySource{dec->input}, dst, count);
  if (dec->file) return decode(dec, FileSource{dec->file}, dst, count);
  // No source: a match still in progress may finish, nothing more.
  dec->exhausted = true;
  return decode(dec, MemorySource{nullptr}, dst, count);
}

size_t lzss_decode_buffer(std::span<const uint8_t> packed, uint8_t* out, size_t out_size) {
  auto dec = std::make_unique<LzssDecoder>();
  lzss_set_memory_input(dec.get(), packed.data(), packed.size());
  int32_t want = out_size > size_t(INT32_MAX) ? INT32_MAX : int32_t(out_size);
  int32_t got = lzss_decode(dec.get(), out, want, true);
  return got < 0 ? 0 : size_t(got);
}

uint64_t lzss_max_output(uint64_t packed_size) {
  // Whole groups of 17 bytes give 144; the rest is a flag byte and
  // (rest - 1) / 2 references.
  uint64_t groups = packed_size / 17, rest = packed_size % 17;
  uint64_t out = groups * 144;
  if (rest > 1) out += (rest - 1) / 2 * 18 + (rest - 1) % 2;
  return out;
}

std::vector<uint8_t> lzss_encode(std::span<const uint8_t> data) {
  auto enc = std::make_unique<Encoder>();
  return enc->run(data);
}
