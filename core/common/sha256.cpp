/*
 * Hashes bytes through libcrypto, in one call, piece by piece or from a file descriptor, and
 * converts digests to and from hexadecimal text. A running digest that fails drops its context
 * pointer; later updates then do nothing and the final step writes zeros. The descriptor reader
 * watches that pointer to turn such a failure into its return value.
 */
#include "core/common/sha256.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digest needs nothing of the system's OpenSSL configuration, which would
// otherwise be read and parsed at the first use.
void start_library() {
  // A local static is initialised once, even with several threads, and callers reach it before
  // their first EVP call.
  static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS, nullptr) == 1;
  (void)started;
}

}  // namespace

void sha256_init(Sha256Ctx* ctx) {
  start_library();
  ctx->evp = EVP_MD_CTX_new();
  if (ctx->evp && EVP_DigestInit_ex(ctx->evp, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(ctx->evp);
    ctx->evp = nullptr;
  }
}

void sha256_update(Sha256Ctx* ctx, const void* data, size_t length) {
  if (length == 0 || !ctx->evp) return;  // an empty piece may come with a null pointer
  if (EVP_DigestUpdate(ctx->evp, data, length) != 1) {
    EVP_MD_CTX_free(ctx->evp);
    ctx->evp = nullptr;
  }
}

void sha256_final(Sha256Ctx* ctx, Sha256Digest* out) {
  unsigned int n = 0;
  if (!ctx->evp || EVP_DigestFinal_ex(ctx->evp, out->bytes, &n) != 1 || n != sizeof out->bytes)
    std::memset(out->bytes, 0, sizeof out->bytes);
  // Freeing null is allowed, so this also serves a context that failed earlier.
  EVP_MD_CTX_free(ctx->evp);
  ctx->evp = nullptr;
}

void sha256_digest(const void* data, size_t length, Sha256Digest* out) {
  // Gives an empty input a valid address, as its data may be null.
  static const uint8_t kNothing = 0;
  start_library();
  unsigned int n = 0;
  if (EVP_Digest(length ? data : &kNothing, length, out->bytes, &n, EVP_sha256(), nullptr) != 1 ||
      n != sizeof out->bytes)
    std::memset(out->bytes, 0, sizeof out->bytes);
}

int sha256_read_fd(int fd, uint64_t limit, Sha256Digest* out, uint64_t* length) {
  if (length) *length = 0;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(SHA256_STREAM_BUFFER));
  if (!buffer) return 0;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256Ctx ctx;
  sha256_init(&ctx);
  uint64_t total = 0;
  bool ok = ctx.evp != nullptr;
  // A limit of 0 reads nothing and succeeds with the digest of no bytes.
  while (ok && total < limit) {
    uint64_t left = limit - total;
    ssize_t got = read(fd, buffer, left < SHA256_STREAM_BUFFER ? size_t(left) : SHA256_STREAM_BUFFER);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // 0 is the end of the file and a success; a negative result is a read error.
      ok = got == 0;
      break;
    }
    sha256_update(&ctx, buffer, size_t(got));
    total += uint64_t(got);
    ok = ctx.evp != nullptr;
  }
  // Runs after a failure too, to free the context. After a read error out holds the digest of the
  // bytes before it, so callers must go by the return value.
  sha256_final(&ctx, out);
  std::free(buffer);
  if (!ok) return 0;
  if (length) *length = total;
  return 1;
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
    // Checking each digit before reading the next stops a short text at its terminator.
    if (hi < 0) return 0;
    int lo = hex_value(text[2 * i + 1]);
    if (lo < 0) return 0;
    d.bytes[i] = uint8_t(hi << 4 | lo);
  }
  if (text[64]) return 0;
  // Written only once the whole text has passed; a null out just validates.
  if (out) *out = d;
  return 1;
}
