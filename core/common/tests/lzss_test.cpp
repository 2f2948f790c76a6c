#include "core/common/lzss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An encoder written from the format alone, greedy with a brute-force search of
// the bytes already written, so the decoder is not checked only against the
// project's own packer.
Bytes reference_encode(const Bytes& data) {
  Bytes out;
  size_t i = 0;
  while (i < data.size()) {
    size_t flag_at = out.size();
    out.push_back(0);
    for (int bit = 0; bit < 8 && i < data.size(); ++bit) {
      size_t best = 0, best_dist = 0;
      size_t max_dist = std::min<size_t>(i, 4095);
      for (size_t dist = 1; dist <= max_dist; ++dist) {
        size_t n = 0;
        while (n < 18 && i + n < data.size() && data[i - dist + n] == data[i + n]) ++n;
        if (n > best) best = n, best_dist = dist;
      }
      if (best >= 3) {
        uint32_t offset = uint32_t(4078 + i - best_dist) & 4095;
        out.push_back(uint8_t(offset));
        out.push_back(uint8_t(((offset >> 4) & 0xF0) | (best - 3)));
        i += best;
      } else {
        out[flag_at] |= uint8_t(1 << bit);
        out.push_back(data[i++]);
      }
    }
  }
  return out;
}

Bytes decode_all(const Bytes& packed, size_t size) {
  Bytes out(size + 1);
  out.resize(lzss_decode_buffer(packed, out.data(), size));
  return out;
}

// Decodes in chunks of the given sizes (cycled) through one resumed decoder.
Bytes decode_chunked(const Bytes& packed, size_t size, const std::vector<int32_t>& chunks) {
  auto dec = std::make_unique<LzssDecoder>();
  lzss_set_memory_input(dec.get(), packed.data(), packed.size());
  Bytes out;
  bool first = true;
  for (size_t c = 0; out.size() < size; ++c) {
    int32_t want = std::min<int32_t>(chunks[c % chunks.size()], int32_t(size - out.size()));
    Bytes chunk(static_cast<size_t>(want));
    int32_t got = lzss_decode(dec.get(), chunk.data(), want, first);
    first = false;
    if (got == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
  }
  return out;
}

std::vector<std::pair<std::string, Bytes>> samples() {
  std::vector<std::pair<std::string, Bytes>> s;
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "REGION r" + std::to_string(i % 17) + " { FLOOR_HGT " + std::to_string(i * 3) + "; }\r\n";
  s.push_back({"text", Bytes(text.begin(), text.end())});
  Bytes binary;
  for (int i = 0; i < 20000; ++i) binary.push_back(uint8_t((i * i) >> 3 ^ (i & 0x40 ? 0xFF : 0)));
  s.push_back({"binary", binary});
  s.push_back({"zeros", Bytes(10000, 0)});
  s.push_back({"spaces", Bytes(5000, ' ')});
  Bytes random(9000);
  uint32_t x = 7;
  for (auto& b : random) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
  s.push_back({"random", random});
  s.push_back({"one byte", Bytes{0x41}});
  s.push_back({"empty", Bytes{}});
  return s;
}

TEST(Lzss, RoundTripsThroughBothEncodersWholeAndChunked) {
  for (const auto& [name, data] : samples()) {
    for (int which = 0; which < 2; ++which) {
      Bytes packed = which ? reference_encode(data) : lzss_encode(data);
      SCOPED_TRACE(name + (which ? " (reference encoder)" : " (lzss_encode)"));
      EXPECT_EQ(decode_all(packed, data.size()), data);
      // Chunk sizes chosen so boundaries fall inside matches.
      for (const auto& chunks : {std::vector<int32_t>{1}, {7}, {17, 2, 5}, {4099}})
        EXPECT_EQ(decode_chunked(packed, data.size(), chunks), data);
    }
  }
  // The packer earns its keep on repetitive data.
  EXPECT_LT(lzss_encode(Bytes(10000, 0)).size(), 1300u);
}

TEST(Lzss, HandMadeStreams) {
  struct Case {
    const char* what;
    Bytes packed;
    size_t want;
    std::string expect;
  } cases[] = {
      {"eight literals", {0xFF, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, 8, "ABCDEFGH"},
      {"first match copies the space fill", {0x00, 0x00, 0x02}, 5, "     "},
      {"match at the write position before it is written", {0x00, 0xEE, 0xF1}, 4, "    "},
      {"overlapping match repeats a literal", {0xFD, 'x', 0xEE, 0xF3, 'y'}, 8, "xxxxxxxy"},
      // Flag byte promises eight tokens; the data ends after two literals and half a match.
      {"data ends inside a flag group", {0x03, 'a', 'b', 0x00}, 10, "ab"},
      {"no data", {}, 4, ""},
  };
  for (const Case& c : cases) {
    Bytes got = decode_all(c.packed, c.want);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.expect) << c.what;
  }
}

TEST(Lzss, LongMatchSplitAcrossCallsAndInputLimit) {
  // "ab" then one match of 18 copying them over and over.
  Bytes packed = {0x03, 'a', 'b', 0xEE, 0xFF};
  std::string whole = "ab" + std::string("abababababababababab").substr(0, 18);
  auto dec = std::make_unique<LzssDecoder>();
  lzss_set_memory_input(dec.get(), packed.data(), packed.size());
  uint8_t buf[32];
  ASSERT_EQ(lzss_decode(dec.get(), buf, 9, true), 9);
  ASSERT_EQ(lzss_decode(dec.get(), buf + 9, 32, false), 11);
  EXPECT_EQ(std::string(buf, buf + 20), whole);
  EXPECT_EQ(lzss_decode(dec.get(), buf, 32, false), 0);
  EXPECT_EQ(lzss_decode(dec.get(), buf, 0, false), 0);

  // A limit that cuts the match pair in half stops before it, and the decoder
  // stays stopped (a later literal bit never runs).
  Bytes cut = {0xFB, 'a', 'b', 0xEE, 0xFF, 'c'};
  lzss_set_memory_input(dec.get(), cut.data(), 4);
  EXPECT_EQ(lzss_decode(dec.get(), buf, 32, true), 2);
  EXPECT_EQ(lzss_decode(dec.get(), buf, 32, false), 0);
}

TEST(Lzss, DecodesFromFileAtOffsetWithinPackedSize) {
  Bytes data;
  for (int i = 0; i < 3000; ++i) data.push_back(uint8_t("QSCQLVPCXFLI"[i % 12] + i / 700));
  Bytes packed = lzss_encode(data);
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  fwrite("HEAD", 1, 4, f);
  fwrite(packed.data(), 1, packed.size(), f);
  fwrite("\xFF\xFF\xFF\xFF", 1, 4, f);  // next entry's bytes must not be taken
  fseek(f, 4, SEEK_SET);
  auto dec = std::make_unique<LzssDecoder>();
  lzss_set_file_input(dec.get(), f, packed.size());
  Bytes out(data.size() + 100);
  int32_t got = lzss_decode(dec.get(), out.data(), 1000, true);
  got += lzss_decode(dec.get(), out.data() + got, int32_t(out.size()) - got, false);
  out.resize(size_t(got));
  EXPECT_EQ(out, data);
  EXPECT_EQ(ftell(f), long(4 + packed.size()));
  fclose(f);
}

// The decoder as the format describes it: every byte through the ring.
Bytes ring_decode(const Bytes& packed, size_t want) {
  uint8_t ring[4096];
  std::memset(ring, ' ', sizeof ring);
  uint32_t pos = 4078, flags = 0;
  size_t in = 0;
  Bytes out;
  while (out.size() < want) {
    flags >>= 1;
    if (!(flags & 0x100)) {
      if (in >= packed.size()) break;
      flags = packed[in++] | 0xFF00u;
    }
    if (flags & 1) {
      if (in >= packed.size()) break;
      out.push_back(ring[pos] = packed[in++]);
      pos = (pos + 1) & 4095;
      continue;
    }
    if (packed.size() - in < 2) break;
    uint32_t offset = packed[in] | (uint32_t(packed[in + 1] & 0xF0) << 4), length = (packed[in + 1] & 0x0F) + 3u;
    in += 2;
    for (uint32_t k = 0; k < length && out.size() < want; ++k) {
      out.push_back(ring[pos] = ring[(offset + k) & 4095]);
      pos = (pos + 1) & 4095;
    }
  }
  return out;
}

// Any bytes as packed data, decoded whole and in chunks of every size, from
// memory and from a file, give what the byte-by-byte ring gives; the buffer
// past the result stays zero.
TEST(Lzss, AgreesWithTheByteByByteRingOnAnyInput) {
  uint32_t x = 12345;
  auto next = [&] { return (x = x * 1103515245 + 12345) >> 8; };
  for (int round = 0; round < 40; ++round) {
    // Mostly references with short distances (overlaps, ring wrap-around,
    // references to the space fill), some literals.
    Bytes packed;
    size_t groups = 50 + next() % 800;
    for (size_t g = 0; g < groups; ++g) {
      uint8_t f = uint8_t(next() & (round % 2 ? 0x55 : 0xFF) & next());
      packed.push_back(f);
      for (int t = 0; t < 8; ++t) {
        if (f >> t & 1) {
          packed.push_back(uint8_t(next()));
          continue;
        }
        uint32_t offset = next() % 3 ? (4078 + g * 40 - next() % 24) & 4095 : next() & 4095;
        packed.push_back(uint8_t(offset));
        packed.push_back(uint8_t(((offset >> 4) & 0xF0) | (next() & 0x0F)));
      }
    }
    packed.erase(packed.end() - next() % 9, packed.end());  // may end inside a group
    const size_t want = 200000;
    Bytes expect = ring_decode(packed, want);
    SCOPED_TRACE("round " + std::to_string(round));

    Bytes whole(want + 64, 0);
    size_t got = lzss_decode_buffer(packed, whole.data(), want);
    ASSERT_EQ(got, expect.size());
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), whole.begin()));
    EXPECT_TRUE(std::all_of(whole.begin() + long(got), whole.end(), [](uint8_t b) { return b == 0; }));

    int32_t step = int32_t(1 + next() % 300);
    EXPECT_EQ(decode_chunked(packed, expect.size(), {step, 1, int32_t(next() % 5000 + 1)}), expect);

    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    fwrite(packed.data(), 1, packed.size(), f);
    rewind(f);
    auto dec = std::make_unique<LzssDecoder>();
    lzss_set_file_input(dec.get(), f, packed.size());
    Bytes from_file;
    Bytes chunk(size_t(step) * 7);
    for (bool first = true;; first = false) {
      int32_t n = lzss_decode(dec.get(), chunk.data(), int32_t(chunk.size()), first);
      if (n == 0) break;
      from_file.insert(from_file.end(), chunk.begin(), chunk.begin() + n);
    }
    fclose(f);
    EXPECT_EQ(from_file, expect);
  }
}

TEST(Lzss, MaxOutputBoundsEveryStream) {
  EXPECT_EQ(lzss_max_output(0), 0u);
  EXPECT_EQ(lzss_max_output(2), 1u);
  EXPECT_EQ(lzss_max_output(17), 144u);
  EXPECT_EQ(lzss_max_output(20), 144u + 18u);
  // Eight references of 18 from 17 bytes reach the bound exactly.
  Bytes packed = {0x00};
  for (int i = 0; i < 8; ++i) packed.insert(packed.end(), {0x00, 0x0F});
  EXPECT_EQ(decode_all(packed, 1000).size(), lzss_max_output(packed.size()));
}

}  // namespace
