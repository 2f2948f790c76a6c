#include "core/common/lzss.h"

#include <gtest/gtest.h>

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
