// Throughput of the LZSS decoder (from memory and from a file, as the archive
// reads it) and of SHA-256, each on 64 MB. Set VELMOR_BENCH_DATA to a path to
// have the hashed data written there, to compare with other hashing tools.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/common/lzss.h"
#include "core/common/sha256.h"

namespace {

constexpr size_t kSize = 64u << 20;

// Script-like text: words from a small vocabulary with numbers, so the packer
// finds matches as it does in game scripts.
const std::vector<uint8_t>& plain() {
  static const std::vector<uint8_t> data = [] {
    static const char* words[] = {"REGION", "WALL", "THING", "ACTOR", "SKILL", "ACTION", "IF", "SET",
                                  "FLOOR_HGT", "CEIL_HGT", "TEXTURE", "{", "}", ";", "=", "\r\n"};
    std::vector<uint8_t> d;
    d.reserve(kSize);
    uint32_t x = 1;
    while (d.size() < kSize) {
      x = x * 1103515245 + 12345;
      std::string w = words[(x >> 16) % 16];
      if ((x >> 8) % 5 == 0) w += std::to_string((x >> 20) % 1000);
      w += ' ';
      d.insert(d.end(), w.begin(), w.end());
    }
    d.resize(kSize);
    if (const char* path = std::getenv("VELMOR_BENCH_DATA")) {
      if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(d.data(), 1, d.size(), f);
        std::fclose(f);
      }
    }
    return d;
  }();
  return data;
}

const std::vector<uint8_t>& packed() {
  static const std::vector<uint8_t> p = lzss_encode(plain());
  return p;
}

void BM_LzssDecodeMemory(benchmark::State& state) {
  const auto& p = packed();
  std::vector<uint8_t> out(kSize);
  auto dec = std::make_unique<LzssDecoder>();
  for (auto _ : state) {
    lzss_set_memory_input(dec.get(), p.data(), p.size());
    int32_t n = lzss_decode(dec.get(), out.data(), int32_t(kSize), true);
    if (size_t(n) != kSize) state.SkipWithError("short decode");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != plain()) state.SkipWithError("decode mismatch");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
  state.counters["packed_MB"] = double(p.size()) / (1 << 20);
}

void BM_LzssDecodeFile(benchmark::State& state) {
  const auto& p = packed();
  FILE* f = std::tmpfile();
  std::fwrite(p.data(), 1, p.size(), f);
  std::vector<uint8_t> out(kSize);
  auto dec = std::make_unique<LzssDecoder>();
  for (auto _ : state) {
    std::rewind(f);
    lzss_set_file_input(dec.get(), f, p.size());
    int32_t n = lzss_decode(dec.get(), out.data(), int32_t(kSize), true);
    if (size_t(n) != kSize) state.SkipWithError("short decode");
    benchmark::DoNotOptimize(out.data());
  }
  std::fclose(f);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_Sha256(benchmark::State& state) {
  const auto& d = plain();
  Sha256Digest digest;
  for (auto _ : state) {
    sha256_digest(d.data(), d.size(), &digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

}  // namespace

BENCHMARK(BM_LzssDecodeMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LzssDecodeFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond)->MinTime(2.0);
