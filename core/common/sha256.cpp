#include "core/common/sha256.h"

#include <cstring>

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void compress(uint32_t state[8], const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
           uint32_t(block[4 * i + 2]) << 8 | uint32_t(block[4 * i + 3]);
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void sha256_init(Sha256Ctx* ctx) {
  std::memcpy(ctx->state, kInitial, sizeof kInitial);
  ctx->count = 0;
  ctx->fill = 0;
}

void sha256_update(Sha256Ctx* ctx, const void* data, size_t length) {
  if (length == 0) return;  // an empty piece may come with a null pointer
  const uint8_t* p = static_cast<const uint8_t*>(data);
  ctx->count += length;
  if (ctx->fill) {
    size_t take = 64 - ctx->fill;
    if (take > length) take = length;
    std::memcpy(ctx->block + ctx->fill, p, take);
    ctx->fill += uint32_t(take);
    p += take;
    length -= take;
    if (ctx->fill < 64) return;
    compress(ctx->state, ctx->block);
    ctx->fill = 0;
  }
  for (; length >= 64; p += 64, length -= 64) compress(ctx->state, p);
  if (length) {
    std::memcpy(ctx->block, p, length);
    ctx->fill = uint32_t(length);
  }
}

void sha256_final(Sha256Ctx* ctx, Sha256Digest* out) {
  uint64_t bits = ctx->count * 8;
  ctx->block[ctx->fill++] = 0x80;
  if (ctx->fill > 56) {
    std::memset(ctx->block + ctx->fill, 0, 64 - ctx->fill);
    compress(ctx->state, ctx->block);
    ctx->fill = 0;
  }
  std::memset(ctx->block + ctx->fill, 0, 56 - ctx->fill);
  for (int i = 0; i < 8; ++i) ctx->block[56 + i] = uint8_t(bits >> (56 - 8 * i));
  compress(ctx->state, ctx->block);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) out->bytes[4 * i + j] = uint8_t(ctx->state[i] >> (24 - 8 * j));
  ctx->fill = 0;
}

void sha256_digest(const void* data, size_t length, Sha256Digest* out) {
  Sha256Ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data, length);
  sha256_final(&ctx, out);
}

void sha256_to_hex(const Sha256Digest& digest, char* out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    out[2 * i] = kDigits[digest.bytes[i] >> 4];
    out[2 * i + 1] = kDigits[digest.bytes[i] & 15];
  }
  out[64] = 0;
}

int sha256_from_hex(const char* text, Sha256Digest* out) {
  if (!text) return 0;
  Sha256Digest d;
  for (int i = 0; i < 32; ++i) {
    int hi = hex_value(text[2 * i]);
    if (hi < 0) return 0;
    int lo = hex_value(text[2 * i + 1]);
    if (lo < 0) return 0;
    d.bytes[i] = uint8_t(hi << 4 | lo);
  }
  if (text[64]) return 0;
  if (out) *out = d;
  return 1;
}
