// Making a patch for a 1 MB script with 1 % of its lines changed in 50 places,
// beside GNU `diff --minimal` on the same pair of files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "patchtool/diff.h"
#include "patchtool/log.h"
#include "patchtool/maker.h"

namespace {

struct Pair {
  std::string original, edited;
};

// About 1 MB of script lines; 1 % of them changed, in 50 runs of equal length.
// With spread runs the changed middle spans nearly the whole file; with
// clustered runs it stays within 4000 lines, which the alignment covers.
Pair make_pair(bool clustered) {
  std::vector<std::string> lines;
  size_t bytes = 0;
  for (int k = 0; bytes < (1u << 20); ++k) {
    std::string l = "  IF (SKILL_" + std::to_string(k % 97) + " > " + std::to_string(k) +
                    ") { SET THING_" + std::to_string(k) + ".STATE, 1; }\n";
    bytes += l.size();
    lines.push_back(l);
  }
  Pair p;
  for (const std::string& l : lines) p.original += l;
  const size_t n = lines.size(), changed = n / 100, per_place = changed / 50;
  const size_t span = clustered ? 4000 : n;
  const size_t first = clustered ? n / 2 - span / 2 : 0;
  for (size_t place = 0; place < 50; ++place) {
    size_t at = first + (place * span) / 50 + 10;
    for (size_t k = 0; k < per_place; ++k) lines[at + k] = "  WAIT 1; // edited " + std::to_string(at + k) + "\n";
  }
  for (const std::string& l : lines) p.edited += l;
  return p;
}

const Pair& pair_for(bool clustered) {
  static const Pair spread = make_pair(false);
  static const Pair near = make_pair(true);
  return clustered ? near : spread;
}

void quiet(void*, int, const char*) {}

void BM_LineDiff(benchmark::State& state) {
  const Pair& p = pair_for(state.range(0) != 0);
  ptool_set_log_hook(quiet, nullptr);
  DiffStats stats{};
  for (auto _ : state) {
    HunkBuffer text{};
    stats = DiffStats{};
    ptool_diff(&text, reinterpret_cast<const uint8_t*>(p.original.data()), p.original.size(),
               reinterpret_cast<const uint8_t*>(p.edited.data()), p.edited.size(), &stats);
    benchmark::DoNotOptimize(text.data);
    ptool_hunk_free(&text);
  }
  ptool_set_log_hook(nullptr, nullptr);
  state.counters["hunks"] = stats.hunks;
  state.counters["new_bytes"] = static_cast<double>(stats.new_bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.original.size()));
}
BENCHMARK(BM_LineDiff)->Arg(0)->Arg(1)->ArgName("clustered")->Unit(benchmark::kMillisecond);

struct Files {
  std::string dir, original, edited;
  explicit Files(const Pair& p) {
    char tmpl[] = "/tmp/ptool-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    original = dir + "/original.qsc";
    edited = dir + "/edited.qsc";
    for (auto [path, body] : {std::pair{original, &p.original}, std::pair{edited, &p.edited}}) {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      std::fwrite(body->data(), 1, body->size(), f);
      std::fclose(f);
    }
  }
  ~Files() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

// The whole add: hashes, diff, self-check, patch file and index written.
void BM_MakePatch(benchmark::State& state) {
  const Pair& p = pair_for(state.range(0) != 0);
  Files files(p);
  std::string store = files.dir + "/store";
  ptool_set_log_hook(quiet, nullptr);
  for (auto _ : state) {
    int r = ptool_make_patch(store.c_str(), reinterpret_cast<const uint8_t*>(p.original.data()),
                             p.original.size(), "LEVEL.QSC", files.edited.c_str());
    if (r != 0) state.SkipWithError("make patch failed");
  }
  ptool_set_log_hook(nullptr, nullptr);
}
BENCHMARK(BM_MakePatch)->Arg(0)->Arg(1)->ArgName("clustered")->Unit(benchmark::kMillisecond);

void BM_GnuDiffMinimal(benchmark::State& state) {
  Files files(pair_for(state.range(0) != 0));
  std::string cmd = "diff --minimal '" + files.original + "' '" + files.edited + "' >/dev/null";
  for (auto _ : state) {
    int rc = std::system(cmd.c_str());
    if (rc == -1 || WEXITSTATUS(rc) != 1) state.SkipWithError("diff --minimal did not run");
  }
}
BENCHMARK(BM_GnuDiffMinimal)->Arg(0)->Arg(1)->ArgName("clustered")->Unit(benchmark::kMillisecond);

}  // namespace
