// Whole-file reads and writes of the patch tool.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

struct PtoolFree {
  void operator()(void* p) const { std::free(p); }
};
// A buffer from malloc, freed on scope exit.
template <class T>
using PtoolBuf = std::unique_ptr<T, PtoolFree>;

// Asks for the pages of a large new buffer at once rather than one fault at a
// time as they are first written (much cheaper where faults are dear).
void ptool_prefault(void* buffer, size_t length);

// The whole file in a new zeroed buffer of its size plus 4 bytes (free() it);
// null when the file cannot be opened, sized or read completely.
uint8_t* ptool_read_file(const char* path, int64_t* size);

struct Sha256Digest;
// The SHA-256 digest of a whole file, read as a stream through a fixed buffer
// (the memory taken does not grow with the file); 1 with its size, or 0 when
// it cannot be opened, sized or read completely.
int ptool_digest_file(const char* path, Sha256Digest* digest, int64_t* size);

// Writes the bytes as the whole file; 1, or 0 when it cannot be written.
int ptool_write_file(const char* path, const void* data, size_t length);

// The text after the last "/" or "\" of a path.
const char* ptool_base_name(const char* path);
