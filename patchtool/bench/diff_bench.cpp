// Making a patch for a script of 1 MB with 1 % of its lines changed in 50
// places, and of 10 MB changed in 500 places, spread over the file or
// clustered within 4000 lines: the line diff alone and the whole add in this
// process. Then the velmorpatch program against GNU `diff --minimal` on the
// same pair, run by turns so that both see the same load, with their times
// and what each writes (the patch file, diff's hunks): those pairs, and 100 MB
// with 7 edits spread from line 10 to the end and with 5,000 random edits.
// Last, velmorpatch against plain `diff` on scripts of 1, 10, 20 and 100 MB
// whose lines come back reversed, shuffled, or with 1 % of them changed in 50
// places: the first two are what no alignment line by line can afford, and
// the maker bounds its work on them. Without diff only velmorpatch is
// measured. Set VELMORPATCH to another program file to measure that one.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/common/sha256.h"
#include "patchtool/diff.h"
#include "patchtool/log.h"
#include "patchtool/maker.h"

extern char** environ;

namespace {

struct Pair {
  std::string original, edited;
};

// Script lines up to `bytes`; 1 % of them changed, in `places` runs of equal length.
Pair make_pair(size_t bytes, size_t places, bool clustered) {
  std::vector<std::string> lines;
  size_t size = 0;
  for (int k = 0; size < bytes; ++k) {
    std::string l = "  IF (SKILL_" + std::to_string(k % 97) + " > " + std::to_string(k) +
                    ") { SET THING_" + std::to_string(k) + ".STATE, 1; }\n";
    size += l.size();
    lines.push_back(l);
  }
  Pair p;
  for (const std::string& l : lines) p.original += l;
  const size_t n = lines.size(), changed = n / 100, per_place = changed / places;
  const size_t span = clustered ? 4000 : n;
  const size_t first = clustered ? n / 2 - span / 2 : 0;
  for (size_t place = 0; place < places; ++place) {
    size_t at = first + (place * span) / places + 10;
    for (size_t k = 0; k < per_place; ++k) lines[at + k] = "  WAIT 1; // edited " + std::to_string(at + k) + "\n";
  }
  for (const std::string& l : lines) p.edited += l;
  return p;
}

// Arguments: megabytes (1 or 10), clustered (0 or 1).
const Pair& pair_for(const benchmark::State& state) {
  static const Pair pairs[2][2] = {{make_pair(1u << 20, 50, false), make_pair(1u << 20, 50, true)},
                                   {make_pair(10u << 20, 500, false), make_pair(10u << 20, 500, true)}};
  return pairs[state.range(0) == 10][state.range(1) != 0];
}

// Script lines up to `bytes` with `edits` edits: with spread set, one changed
// line from line 10 to the last at even steps; else at random places, each a
// changed, inserted, deleted or repeated line (a copy of one nearby).
Pair make_edited(size_t bytes, size_t edits, bool spread) {
  std::vector<std::string> lines;
  size_t size = 0;
  for (int k = 0; size < bytes; ++k) {
    std::string l = "  IF (SKILL_" + std::to_string(k % 97) + " > " + std::to_string(k) + ") { SET THING_" +
                    std::to_string(k) + ".STATE, 1; }\n";
    size += l.size();
    lines.push_back(l);
  }
  Pair p;
  for (const std::string& l : lines) p.original += l;
  uint32_t x = 12345;
  auto next = [&x](size_t below) { return size_t((x = x * 1103515245u + 12345u) >> 8) % below; };
  for (size_t k = 0; k < edits; ++k) {
    size_t n = lines.size();
    if (spread) {
      size_t at = 10 + k * (n - 11) / (edits - 1);
      lines[at] = "  WAIT 1; // edited " + std::to_string(at) + "\n";
      continue;
    }
    size_t at = next(n - 2) + 1;
    switch (next(4)) {
      case 0: lines[at] = "  WAIT " + std::to_string(k) + ";\n"; break;
      case 1: lines.insert(lines.begin() + long(at), "  SET SKILL_" + std::to_string(k) + ", 1;\n"); break;
      case 2: lines.erase(lines.begin() + long(at)); break;
      default: lines.insert(lines.begin() + long(at), lines[at + 1 < n ? at + 1 : at - 1]); break;
    }
  }
  for (const std::string& l : lines) p.edited += l;
  return p;
}

void quiet(void*, int, const char*) {}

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

void args(benchmark::internal::Benchmark* b) {
  b->Args({1, 0})->Args({1, 1})->Args({10, 0})->Args({10, 1})->ArgNames({"MB", "clustered"});
}

void BM_LineDiff(benchmark::State& state) {
  const Pair& p = pair_for(state);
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
BENCHMARK(BM_LineDiff)->Apply(args)->Unit(benchmark::kMillisecond);

// The whole add: hashes, diff, self-check, patch file and index written.
void BM_MakePatch(benchmark::State& state) {
  const Pair& p = pair_for(state);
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
BENCHMARK(BM_MakePatch)->Apply(args)->Unit(benchmark::kMillisecond);

std::string velmorpatch() {
  const char* chosen = std::getenv("VELMORPATCH");
  return chosen && *chosen ? chosen : VELMOR_BINARY_DIR "/bin/velmorpatch";
}

// Runs a program with its output thrown away, or its standard output into
// a file: its exit status, and its wall time and largest resident set.
struct Run {
  int status = -1;
  double seconds = 0;
  long max_rss_kb = 0;
};
Run run(const std::vector<std::string>& words, const std::string& output = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Run r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      r.max_rss_kb = usage.ru_maxrss;
    }
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return r;
}

// Wall times of two programs run by turns: the means, and the fastest of each
// (what the work costs when the machine's other load leaves it alone).
struct Times {
  double sum[2] = {0, 0}, best[2] = {1e9, 1e9};
  int runs = 0;
  void add(double ours, double theirs) {
    sum[0] += ours, sum[1] += theirs, ++runs;
    best[0] = std::min(best[0], ours), best[1] = std::min(best[1], theirs);
  }
  void report(benchmark::State& state, const std::string& a, const std::string& b) const {
    if (!runs) return;
    state.counters[a + "_ms"] = sum[0] * 1000 / runs;
    state.counters[b + "_ms"] = sum[1] * 1000 / runs;
    state.counters["ratio"] = sum[0] / sum[1];
    state.counters[a + "_best_ms"] = best[0] * 1000;
    state.counters[b + "_best_ms"] = best[1] * 1000;
    state.counters["best_ratio"] = best[0] / best[1];
  }
};

long file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

bool have_diff() { return std::system("diff --version >/dev/null 2>&1") == 0; }

// velmorpatch add and diff (--minimal, or plain when `minimal` is false) on
// the same pair, by turns: their times, the patch file's size and the size of
// diff's hunks.
void add_against_diff(benchmark::State& state, const Pair& p, bool minimal = true) {
  Files files(p);
  std::string store = files.dir + "/store", hunks = files.dir + "/hunks";
  Sha256Digest digest;
  sha256_digest(p.original.data(), p.original.size(), &digest);
  char hex[SHA256_HEX_SIZE];
  sha256_to_hex(digest, hex);
  const bool diff = have_diff();
  Times t;
  double ours = 0;
  int runs = 0;
  for (auto _ : state) {
    Run a = run({velmorpatch(), "add", files.original, files.edited, "-store", store});
    if (a.status != 0) {
      state.SkipWithError("velmorpatch did not run");
      break;
    }
    ours += a.seconds, ++runs;
    if (!diff) continue;
    Run d = minimal ? run({"diff", "--minimal", files.original, files.edited}, hunks)
                    : run({"diff", files.original, files.edited}, hunks);
    if (d.status != 1) {
      state.SkipWithError("diff did not run");
      break;
    }
    t.add(a.seconds, d.seconds);
  }
  t.report(state, "add", "diff");
  if (runs) state.counters["add_ms"] = ours * 1000 / runs;
  // Within diff's own time on the pair, or 5 s when that is longer.
  if (t.runs) state.counters["in_time"] = t.sum[0] <= std::max(t.sum[1], 5.0 * t.runs) ? 1 : 0;
  state.counters["patch_bytes"] = double(file_size(store + "/" + hex + ".patch"));
  if (diff) state.counters["diff_bytes"] = double(file_size(hunks));
}

void BM_AddAgainstDiffMinimal(benchmark::State& state) { add_against_diff(state, pair_for(state)); }
BENCHMARK(BM_AddAgainstDiffMinimal)->Apply(args)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// 100 MB: 7 edits spread over the file (0) or 5,000 random edits (1).
void BM_AddAgainstDiffMinimal100MB(benchmark::State& state) {
  static const Pair spread = make_edited(100u << 20, 7, true);
  static const Pair random = make_edited(100u << 20, 5000, false);
  add_against_diff(state, state.range(0) ? random : spread);
}
BENCHMARK(BM_AddAgainstDiffMinimal100MB)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("random")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

// Script lines up to `bytes`, and the same lines reversed (shape 0),
// shuffled (1), or with 1 % of them changed in 50 places spread over the
// file (2).
Pair make_shaped(size_t bytes, int shape) {
  if (shape == 2) return make_pair(bytes, 50, false);
  std::vector<std::string> lines;
  size_t size = 0;
  for (int k = 0; size < bytes; ++k) {
    std::string l = "  IF (SKILL_" + std::to_string(k % 97) + " > " + std::to_string(k) + ") { SET THING_" +
                    std::to_string(k) + ".STATE, 1; }\n";
    size += l.size();
    lines.push_back(l);
  }
  Pair p;
  for (const std::string& l : lines) p.original += l;
  if (shape == 0) std::reverse(lines.begin(), lines.end());
  else std::shuffle(lines.begin(), lines.end(), std::mt19937(5));
  for (const std::string& l : lines) p.edited += l;
  return p;
}

// Arguments: megabytes, shape (0 reversed, 1 shuffled, 2 normal edits).
void BM_AddAgainstDiff(benchmark::State& state) {
  const Pair p = make_shaped(size_t(state.range(0)) << 20, int(state.range(1)));
  add_against_diff(state, p, false);
}
BENCHMARK(BM_AddAgainstDiff)
    ->ArgsProduct({{1, 10, 20, 100}, {0, 1, 2}})
    ->ArgNames({"MB", "shape"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// velmorpatch hash and openssl dgst -sha256 on the same file of 16, 64 or 256
// MB, by turns; the program's largest resident set (through GNU time, when it
// is installed) shows what the file costs it in memory.
void BM_HashAgainstOpenssl(benchmark::State& state) {
  Pair none;
  Files files(none);
  std::string path = files.dir + "/data.bin";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::vector<uint8_t> block(1 << 20);
    uint32_t x = 1;
    for (int64_t mb = 0; mb < state.range(0); ++mb) {
      for (auto& b : block) b = uint8_t((x = x * 1103515245 + 12345) >> 16);
      std::fwrite(block.data(), 1, block.size(), f);
    }
    std::fclose(f);
  }
  Times t;
  for (auto _ : state) {
    Run h = run({velmorpatch(), "hash", path});
    Run o = run({"openssl", "dgst", "-sha256", path});
    if (h.status != 0 || o.status != 0) {
      state.SkipWithError("a program did not run");
      break;
    }
    t.add(h.seconds, o.seconds);
  }
  t.report(state, "hash", "openssl");
  // Through GNU time, whose own child starts small: a child of this process
  // would count this process's resident set as its own.
  std::string rss_file = files.dir + "/rss";
  Run timed = run({"/usr/bin/time", "-f", "%M", "-o", rss_file, velmorpatch(), "hash", path});
  if (std::FILE* f = timed.status == 0 ? std::fopen(rss_file.c_str(), "r") : nullptr) {
    long kb = 0;
    if (std::fscanf(f, "%ld", &kb) == 1) state.counters["hash_max_rss_MB"] = double(kb) / 1024.0;
    std::fclose(f);
  }
}
BENCHMARK(BM_HashAgainstOpenssl)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->ArgName("MB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
