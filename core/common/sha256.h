// SHA-256 (FIPS 180-4) and the hexadecimal text form of a digest. Files are
// identified by the digest of their bytes: patches, the store's index, profiles.
// The hashing itself is libcrypto's, which uses the CPU's SHA instructions.
#pragma once
#include <cstddef>
#include <cstdint>

struct Sha256Digest {
  uint8_t bytes[32];  // the eight state words, each big-endian
  friend bool operator==(const Sha256Digest&, const Sha256Digest&) = default;
};

struct evp_md_ctx_st;

// A running digest: sha256_init starts it, sha256_final ends it and frees what
// it holds, so every init is followed by a final.
struct Sha256Ctx {
  evp_md_ctx_st* evp;  // null when libcrypto could not start one (out of memory)
};

constexpr size_t SHA256_HEX_SIZE = 65;  // 64 digits and the terminator

void sha256_init(Sha256Ctx* ctx);
void sha256_update(Sha256Ctx* ctx, const void* data, size_t length);
// The digest; all zero bits (which names no file) when libcrypto failed.
void sha256_final(Sha256Ctx* ctx, Sha256Digest* out);
void sha256_digest(const void* data, size_t length, Sha256Digest* out);

// Bytes taken at a time when a file is digested as a stream.
constexpr size_t SHA256_STREAM_BUFFER = size_t(256) << 10;
// The digest of the next `limit` bytes of an open file (or of the rest, when
// fewer are left), read through one buffer of SHA256_STREAM_BUFFER bytes, so
// that the memory taken does not depend on the file's size. 1 with the bytes
// digested in *length; 0 when a read fails or the buffer cannot be had.
int sha256_read_fd(int fd, uint64_t limit, Sha256Digest* out, uint64_t* length);

// 64 lower-case digits and a NUL into out (SHA256_HEX_SIZE bytes).
void sha256_to_hex(const Sha256Digest& digest, char* out);
// 1 when text is exactly 64 hexadecimal digits (either case) and then its end; else 0.
int sha256_from_hex(const char* text, Sha256Digest* out);
