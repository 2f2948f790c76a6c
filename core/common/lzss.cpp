#include "core/common/lzss.h"

#include <climits>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kRingMask = LZSS_RING_SIZE - 1;

struct MemorySource {
  const uint8_t* data;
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
  bool take(LzssDecoder* d, uint8_t* out) {
    if (d->input_count >= d->input_limit) return false;
    int c = getc_unlocked(file);
    if (c == EOF) return false;
    ++d->input_count;
    *out = uint8_t(c);
    return true;
  }
  bool take2(LzssDecoder* d, uint8_t* a, uint8_t* b) {
    if (d->input_limit - d->input_count < 2) return false;
    int c1 = getc_unlocked(file);
    if (c1 == EOF) return false;
    int c2 = getc_unlocked(file);
    if (c2 == EOF) return false;
    d->input_count += 2;
    *a = uint8_t(c1);
    *b = uint8_t(c2);
    return true;
  }
};

template <typename Source>
int32_t decode(LzssDecoder* d, Source src, uint8_t* dst, int32_t count) {
  uint8_t* ring = d->ring;
  uint32_t pos = d->ring_pos;
  int32_t written = 0;
  // A match cut off by the previous call's count comes first.
  while (d->match_length && written < count) {
    uint8_t c = ring[(d->match_offset + d->match_done) & kRingMask];
    ring[pos] = c;
    pos = (pos + 1) & kRingMask;
    dst[written++] = c;
    if (++d->match_done == d->match_length) d->match_length = 0;
  }
  while (written < count && !d->exhausted) {
    d->flags >>= 1;
    if (!(d->flags & 0x100)) {
      uint8_t f;
      if (!src.take(d, &f)) {
        d->exhausted = true;
        break;
      }
      d->flags = f | 0xFF00u;
    }
    if (d->flags & 1) {
      uint8_t c;
      if (!src.take(d, &c)) {
        d->exhausted = true;
        break;
      }
      ring[pos] = c;
      pos = (pos + 1) & kRingMask;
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
    uint32_t k = 0;
    if (count - written >= int32_t(length)) {
      for (; k < length; ++k) {
        uint8_t c = ring[(offset + k) & kRingMask];
        ring[pos] = c;
        pos = (pos + 1) & kRingMask;
        dst[written + k] = c;
      }
      written += int32_t(length);
      continue;
    }
    for (; written < count; ++k) {
      uint8_t c = ring[(offset + k) & kRingMask];
      ring[pos] = c;
      pos = (pos + 1) & kRingMask;
      dst[written++] = c;
    }
    d->match_offset = offset;
    d->match_length = length;
    d->match_done = k;
  }
  d->ring_pos = pos;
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
  dec->input = data;
  dec->file = nullptr;
  dec->input_limit = data ? clamp_limit(limit) : 0;
}

void lzss_set_file_input(LzssDecoder* dec, std::FILE* file, uint64_t limit) {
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
