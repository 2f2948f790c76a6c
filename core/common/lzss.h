// The LZSS coding of archive entries and save games: a 4096-byte ring whose
// bytes 0 to 4077 start as spaces, write position 4078, flag bytes read from
// bit 0 upward (1 a literal, 0 a two-byte reference of 3 to 18 bytes).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

constexpr int LZSS_RING_SIZE = 4096;
constexpr int LZSS_RING_START = 4078;  // first write position; bytes below it start as spaces
constexpr int LZSS_MAX_MATCH = 18;
constexpr int LZSS_READ_AHEAD = 4096;

// The resumable decoder: a whole entry, or one chunk after another. Input comes
// from memory (input non-null) or from a file positioned at the packed data.
struct LzssDecoder {
  uint8_t ring[LZSS_RING_SIZE];
  uint32_t ring_pos;        // 12 bits
  uint32_t flags;           // eight flag bits with the marker above them
  const uint8_t* input;     // memory source, or null for file
  std::FILE* file;
  int32_t input_count;      // bytes taken so far
  int32_t input_limit;      // packed size: never take more
  uint32_t match_offset;    // match in progress: ring offset,
  uint32_t match_length;    //   its whole length (0 when none),
  uint32_t match_done;      //   bytes of it already copied
  bool exhausted;           // the input ran out; nothing more until a reset
  // File input read ahead of the tokens that take it, never past the limit.
  uint8_t pending[LZSS_READ_AHEAD];
  uint32_t pending_count;
  uint32_t pending_pos;
};

// Sets the source; the limit counts against the next reset's input count.
// A limit above INT32_MAX is taken as INT32_MAX (the data ends sooner anyway).
void lzss_set_memory_input(LzssDecoder* dec, const uint8_t* data, uint64_t limit);
void lzss_set_file_input(LzssDecoder* dec, std::FILE* file, uint64_t limit);

// Writes up to count bytes to dst; with reset the ring, flags, input count and
// match start afresh. Gives the bytes written by this call (0 for count <= 0).
int32_t lzss_decode(LzssDecoder* dec, uint8_t* dst, int32_t count, bool reset);

// Decodes a whole packed block from memory into out (at most out_size bytes);
// gives the bytes produced.
size_t lzss_decode_buffer(std::span<const uint8_t> packed, uint8_t* out, size_t out_size);

// The most bytes that packed_size bytes of input can decode to (a flag byte and
// eight references of 18 bytes give 144 bytes from 17).
uint64_t lzss_max_output(uint64_t packed_size);

// Packs data in the same coding (longest match through binary search trees
// over the ring, matches shorter than 3 sent as literals).
std::vector<uint8_t> lzss_encode(std::span<const uint8_t> data);
