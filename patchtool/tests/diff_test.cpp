// The line diff: hunk shapes for typical edits, agreement with GNU diff on the
// size of a minimal edit, the bound on its work, and the patch maker's
// warnings and cancel.
#include "patchtool/diff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "patchtool/log.h"
#include "patchtool/maker.h"
#include "patchtool/progress.h"
#include "patchtool/tests/ptool_fixture.h"

namespace {

struct Hunk {
  size_t offset, removed;
  std::string added;
};

struct DiffResult {
  std::vector<Hunk> hunks;
  DiffStats stats{};
  std::string warnings;
};

void capture(void* data, int kind, const char* line) {
  if (kind == 1) *static_cast<std::string*>(data) += line;
}

// Parses the hunk text on its own so that a fault in the writer shows here.
std::vector<Hunk> parse_hunks(const std::string& text) {
  std::vector<Hunk> out;
  size_t p = 0;
  while (p < text.size()) {
    size_t eol = text.find('\n', p);
    EXPECT_NE(eol, std::string::npos);
    if (eol == std::string::npos) break;
    unsigned long off, rem, add;
    char tail;
    std::string line = text.substr(p, eol - p);
    EXPECT_EQ(std::sscanf(line.c_str(), "@ %lu %lu %lu%c", &off, &rem, &add, &tail), 3) << line;
    EXPECT_LE(eol + 1 + add + 1, text.size());
    EXPECT_EQ(text[eol + 1 + add], '\n');
    out.push_back(Hunk{off, rem, text.substr(eol + 1, add)});
    p = eol + 1 + add + 1;
  }
  return out;
}

DiffResult run_diff(const std::string& a, const std::string& b) {
  DiffResult r;
  HunkBuffer text{};
  ptool_set_log_hook(capture, &r.warnings);
  int ok = ptool_diff(&text, reinterpret_cast<const uint8_t*>(a.data()), a.size(),
                      reinterpret_cast<const uint8_t*>(b.data()), b.size(), &r.stats);
  ptool_set_log_hook(nullptr, nullptr);
  EXPECT_EQ(ok, 1);
  r.hunks = parse_hunks(text.length ? std::string(text.data, text.length) : std::string());
  ptool_hunk_free(&text);
  EXPECT_EQ(r.hunks.size(), r.stats.hunks);
  return r;
}

// Applies hunks (ascending, non-overlapping) the way a reader of the format must.
std::string apply_hunks(const std::string& a, const std::vector<Hunk>& hunks) {
  std::string out;
  size_t p = 0;
  for (const Hunk& h : hunks) {
    EXPECT_GE(h.offset, p);
    EXPECT_LE(h.offset + h.removed, a.size());
    if (h.offset < p || h.offset + h.removed > a.size()) return "<bad hunk>";
    out += a.substr(p, h.offset - p);
    out += h.added;
    p = h.offset + h.removed;
  }
  return out + a.substr(p);
}

std::string numbered(int n, const char* fmt = "line %d of the script\n") {
  std::string s;
  char buf[64];
  for (int k = 0; k < n; ++k) {
    std::snprintf(buf, sizeof buf, fmt, k);
    s += buf;
  }
  return s;
}

TEST(LineDiff, SplitsLinesAndHashesWithDjb2) {
  DiffLine* lines = nullptr;
  const std::string s = "ab\n\nlast";
  int64_t n = ptool_split_lines(reinterpret_cast<const uint8_t*>(s.data()), s.size(), &lines);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(lines[0].length, 3u);
  EXPECT_EQ(lines[1].length, 1u);
  EXPECT_EQ(lines[2].length, 4u);
  EXPECT_EQ(lines[2].start - lines[0].start, 4);
  // 5381 * 33 + 'a' = 177670; * 33 + 'b' = 5863208; * 33 + '\n' = 193485874
  EXPECT_EQ(lines[0].hash, 193485874u);
  std::free(lines);
  EXPECT_EQ(ptool_split_lines(nullptr, 0, &lines), 0);
  EXPECT_EQ(lines, nullptr);
  // Lines of every length up to 40, with bytes above 127, against the sum taken byte by byte.
  std::mt19937 rng(7);
  for (size_t length = 0; length <= 40; ++length) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    uint64_t h = 5381;
    for (uint8_t b : bytes) h = h * 33 + b;
    EXPECT_EQ(ptool_line_hash(bytes.data(), length), h) << length;
  }
}

TEST(LineDiff, TypicalEditsGiveTheExpectedHunks) {
  const std::string script = numbered(1000);
  std::string one_word = script;
  one_word.replace(one_word.find("line 500 of"), 11, "line 500 in");  // "of" -> "in"
  std::string swapped = numbered(20);
  std::string l3 = "line 3 of the script\n", l15 = "line 15 of the script\n";
  swapped.replace(swapped.find(l15), l15.size(), l3);
  swapped.replace(swapped.find(l3), l3.size(), l15);

  struct Case {
    const char* what;
    std::string a, b;
    std::vector<Hunk> want;
  } cases[] = {
      {"one word in one line", script, one_word,
       {{script.find("line 500 of") + 9, 2, "in"}}},
      {"appended line", "a\nb\n", "a\nb\nc\n", {{4, 0, "c\n"}}},
      {"everything deleted", "a\nb\n", "", {{0, 4, ""}}},
      {"from empty", "", "new\n", {{0, 0, "new\n"}}},
      {"changed last line without line feed", "a\nold", "a\nnew", {{2, 3, "new"}}},
      {"line feed added at the end", "a\nb", "a\nb\n", {{3, 0, "\n"}}},
      {"inserted in the middle", "a\nc\n", "a\nb\nc\n", {{2, 0, "b\n"}}},
      {"deleted in the middle", "a\nb\nc\n", "a\nc\n", {{2, 2, ""}}},
      {"two separated lines swapped", numbered(20), swapped,
       {{numbered(3).size() + 5, 1, "15"}, {numbered(15).size() + 5, 2, "3"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiffResult r = run_diff(c.a, c.b);
    ASSERT_EQ(r.hunks.size(), c.want.size());
    for (size_t k = 0; k < c.want.size(); ++k) {
      EXPECT_EQ(r.hunks[k].offset, c.want[k].offset) << k;
      EXPECT_EQ(r.hunks[k].removed, c.want[k].removed) << k;
      EXPECT_EQ(r.hunks[k].added, c.want[k].added) << k;
    }
    EXPECT_EQ(apply_hunks(c.a, r.hunks), c.b);
    EXPECT_EQ(r.warnings, "");
  }
}

TEST(LineDiff, DeletionsComeBeforeInsertions) {
  // "x" and "y" can go either way round; the deleted line comes first, so the
  // run is one hunk that replaces x by y.
  DiffResult r = run_diff("a\nx\nb\n", "a\ny\nb\n");
  ASSERT_EQ(r.hunks.size(), 1u);
  EXPECT_EQ(r.stats.lines_removed, 1u);
  EXPECT_EQ(r.stats.lines_added, 1u);
  EXPECT_EQ(r.hunks[0].offset, 2u);
  EXPECT_EQ(r.hunks[0].added, "y");
}

// Deleted plus inserted lines of GNU diff's minimal edit script.
long gnu_diff_edits(const std::string& a, const std::string& b) {
  char dir[] = "/tmp/ptool-diff-XXXXXX";
  if (!mkdtemp(dir)) return -1;
  std::string pa = std::string(dir) + "/a", pb = std::string(dir) + "/b";
  for (auto [path, body] : {std::pair{pa, &a}, std::pair{pb, &b}}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(body->data(), 1, body->size(), f);
    std::fclose(f);
  }
  std::string cmd = "diff --minimal " + pa + " " + pb;
  std::FILE* p = popen(cmd.c_str(), "r");
  long edits = 0;
  char line[4096];
  bool start = true;
  while (std::fgets(line, sizeof line, p)) {
    if (start && (line[0] == '<' || line[0] == '>')) ++edits;
    start = std::strchr(line, '\n') != nullptr;
  }
  pclose(p);
  std::remove(pa.c_str());
  std::remove(pb.c_str());
  rmdir(dir);
  return edits;
}

std::string random_edit(std::mt19937& rng, const std::vector<std::string>& lines) {
  std::vector<std::string> out = lines;
  int edits = 1 + static_cast<int>(rng() % 8);
  for (int k = 0; k < edits; ++k) {
    size_t n = out.size();
    size_t at = n ? rng() % n : 0;
    switch (rng() % 5) {
      case 0:  // change
        if (n) out[at] = "changed " + std::to_string(rng() % 1000) + "\n";
        break;
      case 1:  // insert
        out.insert(out.begin() + static_cast<long>(at), "inserted " + std::to_string(rng() % 7) + "\n");
        break;
      case 2:  // delete a few
        for (size_t d = rng() % 4; d > 0 && at < out.size(); --d) out.erase(out.begin() + static_cast<long>(at));
        break;
      case 3:  // move a line elsewhere
        if (n > 1) {
          std::string moved = out[at];
          out.erase(out.begin() + static_cast<long>(at));
          out.insert(out.begin() + static_cast<long>(rng() % out.size()), moved);
        }
        break;
      case 4:  // duplicate a line (repeated lines make alignments ambiguous)
        if (n) out.insert(out.begin() + static_cast<long>(rng() % n), out[at]);
        break;
    }
  }
  std::string s;
  for (const std::string& l : out) s += l;
  return s;
}

TEST(LineDiff, MatchesGnuDiffMinimalOnGeneratedPairs) {
  if (std::system("diff --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no diff";
  std::mt19937 rng(12345);
  for (int pair = 0; pair < 300; ++pair) {
    std::vector<std::string> lines;
    int n = static_cast<int>(rng() % 60);
    for (int k = 0; k < n; ++k)  // a small alphabet, so lines repeat
      lines.push_back("word " + std::to_string(rng() % 12) + "\n");
    std::string a;
    for (const std::string& l : lines) a += l;
    std::string b = random_edit(rng, lines);
    // Some files end without a line feed.
    if (rng() % 4 == 0 && !a.empty()) a.pop_back();
    if (rng() % 4 == 0 && !b.empty()) b.pop_back();
    if (a == b) continue;
    SCOPED_TRACE("pair " + std::to_string(pair));
    DiffResult r = run_diff(a, b);
    ASSERT_EQ(apply_hunks(a, r.hunks), b);
    EXPECT_EQ(static_cast<long>(r.stats.lines_removed + r.stats.lines_added), gnu_diff_edits(a, b));
    for (size_t k = 1; k < r.hunks.size(); ++k)
      EXPECT_GT(r.hunks[k].offset, r.hunks[k - 1].offset + r.hunks[k - 1].removed);
  }
}

// The lines of a text, each with its line feed (a last one may have none).
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> lines;
  for (size_t p = 0; p < s.size();) {
    size_t eol = s.find('\n', p);
    size_t end = eol == std::string::npos ? s.size() : eol + 1;
    lines.push_back(s.substr(p, end - p));
    p = end;
  }
  return lines;
}

// The alignment as it is described: the whole table of suffix alignments in
// u32 cells over the changed middle, then the walk from its corner.
std::string literal_diff(const std::string& a, const std::string& b, DiffStats* stats) {
  std::vector<std::string> o = split_lines(a), n = split_lines(b);
  size_t i = 0, j = 0;
  while (i < o.size() && i < n.size() && o[i] == n[i]) ++i;
  while (j < o.size() - i && j < n.size() - i && o[o.size() - 1 - j] == n[n.size() - 1 - j]) ++j;
  size_t e = o.size() - i - j, c = n.size() - i - j;
  size_t po = 0, pe = 0;
  for (size_t k = 0; k < i; ++k) po += o[k].size(), pe += n[k].size();
  HunkBuffer text{};
  auto emit = [&](size_t ro, size_t lo, size_t re, size_t le) {
    ptool_emit_hunk(&text, reinterpret_cast<const uint8_t*>(a.data()), ro, lo,
                    reinterpret_cast<const uint8_t*>(b.data()), re, le, &stats->hunks, &stats->new_bytes);
  };
  std::vector<std::vector<uint32_t>> T(e + 1, std::vector<uint32_t>(c + 1, 0));
  for (size_t x = e; x-- > 0;)
    for (size_t y = c; y-- > 0;)
      T[x][y] = o[i + x] == n[i + y] ? T[x + 1][y + 1] + 1 : std::max(T[x + 1][y], T[x][y + 1]);
  size_t x = 0, y = 0, run_o = 0, run_e = 0;
  bool open = false;
  while (x < e || y < c) {
    if (x < e && y < c && o[i + x] == n[i + y]) {
      if (open) emit(run_o, po - run_o, run_e, pe - run_e);
      open = false;
      po += o[i + x++].size();
      pe += n[i + y++].size();
      continue;
    }
    if (!open) open = true, run_o = po, run_e = pe;
    if (y >= c || (x < e && T[x + 1][y] >= T[x][y + 1])) po += o[i + x++].size();
    else pe += n[i + y++].size();
  }
  if (open) emit(run_o, po - run_o, run_e, pe - run_e);
  std::string out = text.length ? std::string(text.data, text.length) : std::string();
  ptool_hunk_free(&text);
  return out;
}

TEST(LineDiff, GivesTheHunksOfTheWholeTableWalkedFromItsCorner) {
  // Few distinct lines, so that many alignments are equally long and the
  // order of the walk's choices shows; in some pairs half the lines are found
  // in one file only. Middles from empty to a few hundred lines, each diffed
  // through rows of bits, and through distance levels with the alignment
  // keeping as many of them as it likes and almost none, so that it makes
  // them again.
  std::mt19937 rng(2024);
  int unique = 0;
  for (int pair = 0; pair < 600; ++pair) {
    std::vector<std::string> lines;
    int n = static_cast<int>(rng() % (pair % 3 == 0 ? 400 : 70));
    int alphabet = 2 + static_cast<int>(rng() % 9);
    bool mixed = pair % 2 == 1;
    for (int k = 0; k < n; ++k)
      lines.push_back(mixed && rng() % 2 ? "u" + std::to_string(unique++) + "\n" : "w" + std::to_string(rng() % alphabet) + "\n");
    std::string a, b = random_edit(rng, lines);
    for (const std::string& l : lines) a += l;
    if (mixed) {  // lines of the edited file only, alone and in runs
      std::vector<std::string> edited = split_lines(b);
      for (int k = 0, runs = 1 + static_cast<int>(rng() % 6); k < runs; ++k) {
        size_t at = edited.empty() ? 0 : rng() % edited.size();
        for (int r = 1 + static_cast<int>(rng() % 3); r > 0; --r)
          edited.insert(edited.begin() + static_cast<long>(at), "v" + std::to_string(unique++) + "\n");
      }
      b.clear();
      for (const std::string& l : edited) b += l;
    }
    if (rng() % 5 == 0 && !b.empty()) b.pop_back();
    if (a == b) continue;
    SCOPED_TRACE("pair " + std::to_string(pair));
    DiffStats want{};
    const std::string model = literal_diff(a, b, &want);
    for (auto [how, room] : {std::pair{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 7}}) {
      ptool_diff_force_alignment(how, room);
      HunkBuffer text{};
      DiffStats got{};
      ASSERT_EQ(ptool_diff(&text, reinterpret_cast<const uint8_t*>(a.data()), a.size(),
                           reinterpret_cast<const uint8_t*>(b.data()), b.size(), &got),
                1);
      std::string hunks = text.length ? std::string(text.data, text.length) : std::string();
      ptool_hunk_free(&text);
      EXPECT_EQ(hunks, model) << "alignment " << how << ", room " << room;
      EXPECT_EQ(got.hunks, want.hunks);
      EXPECT_EQ(apply_hunks(a, parse_hunks(hunks)), b);
    }
    ptool_diff_force_alignment(0, 0);
  }
}

// Middles of any size are aligned: every other line of a middle of 4095
// lines against 4096, and a few edits spread over 100,000 lines, give one hunk
// per changed line and no warning.
std::string alternating(int n, const char* changed) {
  std::string s;
  for (int k = 0; k < n; ++k)
    s += (k % 2 == 0 ? std::string(changed) : std::string("same")) + " " + std::to_string(k) + "\n";
  return s;
}

TEST(LineDiff, AlignsMiddlesOfEverySize) {
  std::string a = alternating(4095, "old"), b = alternating(4095, "new");
  DiffResult r = run_diff(a, b);
  EXPECT_EQ(r.warnings, "");
  EXPECT_EQ(r.stats.alignment, DIFF_ALIGNED);
  EXPECT_EQ(r.hunks.size(), 2048u);
  EXPECT_EQ(apply_hunks(a, r.hunks), b);

  std::string a2 = "extra\n" + alternating(4096, "old");
  a2.erase(a2.rfind("same 4095\n"));
  DiffResult r2 = run_diff(a2, b);
  EXPECT_EQ(r2.warnings, "");
  EXPECT_EQ(r2.hunks.size(), 2048u);  // the extra line goes with the first change
  EXPECT_EQ(r2.stats.lines_removed, 2049u);
  EXPECT_EQ(r2.stats.lines_added, 2048u);
  EXPECT_EQ(apply_hunks(a2, r2.hunks), b);

  // Seven edits from line 10 to the last: a changed line, an inserted, a
  // deleted and a repeated one among them.
  const int n = 100000;
  std::vector<std::string> lines;
  for (int k = 0; k < n; ++k) lines.push_back("  SET THING_" + std::to_string(k) + ".STATE, " + std::to_string(k % 7) + ";\n");
  std::string big;
  for (const std::string& l : lines) big += l;
  std::vector<std::string> edited = lines;
  edited[n - 1] = "  WAIT 1;\n";
  edited[80000] = lines[40000];                     // a line repeated from elsewhere
  edited.erase(edited.begin() + 60000);             // deleted
  edited.insert(edited.begin() + 30000, "  NEW;\n");  // inserted
  edited[20000] = "  SET THING_20000.STATE, 9;\n";  // one character changed
  edited[10] = "  CHANGED;\n";
  edited[5000] = "\n";
  std::string big_edited;
  for (const std::string& l : edited) big_edited += l;
  DiffResult r3 = run_diff(big, big_edited);
  EXPECT_EQ(r3.warnings, "");
  EXPECT_EQ(r3.stats.alignment, DIFF_ALIGNED);
  EXPECT_EQ(r3.hunks.size(), 7u);
  EXPECT_LT(r3.stats.new_bytes, 64u);
  EXPECT_EQ(r3.stats.lines_removed, 6u);
  EXPECT_EQ(r3.stats.lines_added, 6u);
  EXPECT_EQ(apply_hunks(big, r3.hunks), big_edited);
}

// The longest chain of lines in the same order in both files, for files whose
// lines are each found once: the longest increasing run of the edited
// positions taken in original order.
size_t longest_chain(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::map<std::string, size_t> at;
  for (size_t k = 0; k < b.size(); ++k) at[b[k]] = k;
  std::vector<size_t> tails;
  for (const std::string& l : a) {
    auto found = at.find(l);
    if (found == at.end()) continue;
    auto pos = std::lower_bound(tails.begin(), tails.end(), found->second);
    if (pos == tails.end()) tails.push_back(found->second);
    else *pos = found->second;
  }
  return tails.size();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l;
  return s;
}

struct BudgetScope {
  explicit BudgetScope(int64_t steps) { ptool_diff_set_budget(steps); }
  ~BudgetScope() { ptool_diff_set_budget(0); }
};

TEST(LineDiff, BoundedWorkStillAlignsLinesEachFileHoldsOnce) {
  // 3,000 lines each found once: reversed, shuffled, and with blocks moved
  // and lines changed. The whole alignment of these takes millions of steps;
  // bounded to 20,000, the diff cuts them at the lines each file holds once,
  // which for such files is still the longest alignment, within its bound
  // and a few steps per line.
  const int n = 3000;
  std::vector<std::string> lines;
  for (int k = 0; k < n; ++k) lines.push_back("  SET THING_" + std::to_string(k) + ".STATE, 1;\n");
  std::mt19937 rng(77);
  std::vector<std::string> reversed(lines.rbegin(), lines.rend()), shuffled = lines, moved;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (int block = 9; block >= 0; --block)  // ten blocks, in reverse order, every 7th line changed
    for (int k = block * n / 10; k < (block + 1) * n / 10; ++k)
      moved.push_back(k % 7 ? lines[size_t(k)] : "  WAIT " + std::to_string(k) + ";\n");
  const int64_t bound = 20000;
  BudgetScope scope(bound);
  for (auto [name, edited] : {std::pair{"reversed", &reversed}, {"shuffled", &shuffled}, {"moved", &moved}}) {
    SCOPED_TRACE(name);
    const std::string a = joined(lines), b = joined(*edited);
    DiffResult r = run_diff(a, b);
    EXPECT_EQ(apply_hunks(a, r.hunks), b);
    EXPECT_EQ(r.stats.alignment, DIFF_ALIGNED_ROUGHLY);
    const size_t chain = longest_chain(lines, *edited);
    EXPECT_EQ(r.stats.lines_removed, lines.size() - chain);
    EXPECT_EQ(r.stats.lines_added, edited->size() - chain);
    EXPECT_LE(r.stats.work, uint64_t(bound + 8 * (lines.size() + edited->size()))) << r.stats.work;
  }
}

TEST(LineDiff, BoundedWorkGivesOneHunkWhereNoLineIsFoundOnce) {
  // Lines from an alphabet of twelve, none found once: past its bound the
  // diff has no line to cut at, and the whole middle goes as one hunk; a few
  // lines found once each give the cuts between which the rest is aligned.
  std::mt19937 rng(5);
  std::vector<std::string> lines, edited;
  for (int k = 0; k < 2000; ++k) lines.push_back("word " + std::to_string(rng() % 12) + "\n");
  for (int k = 0; k < 2000; ++k) edited.push_back("word " + std::to_string(rng() % 12) + "\n");
  const std::string a = "head\n" + joined(lines) + "tail\n", b = "head\n" + joined(edited) + "tail\n";
  {
    BudgetScope scope(20000);
    DiffResult r = run_diff(a, b);
    EXPECT_EQ(r.stats.alignment, DIFF_ONE_HUNK);
    EXPECT_EQ(r.stats.middle_original, 2000u);
    EXPECT_EQ(r.stats.middle_edited, 2000u);
    EXPECT_EQ(r.stats.lines_removed, 2000u);
    EXPECT_EQ(r.stats.lines_added, 2000u);
    ASSERT_EQ(r.hunks.size(), 1u);
    EXPECT_EQ(apply_hunks(a, r.hunks), b);
  }
  // Every 200th line found once on both sides, in the same places: with a
  // bound too small for the whole but not for the pieces between them, each
  // piece is aligned in full, as it would be on its own.
  for (size_t k = 0; k < lines.size(); k += 200) lines[k] = edited[k] = "mark " + std::to_string(k) + "\n";
  uint64_t pieces = 0;
  for (size_t k = 0; k < lines.size(); k += 200) {
    const long from = long(k) + 1, to = long(k) + 200;
    pieces += run_diff(joined({lines.begin() + from, lines.begin() + to}), joined({edited.begin() + from, edited.begin() + to}))
                  .stats.lines_removed * 2;
  }
  BudgetScope scope(200000);
  const std::string ma = joined(lines), mb = joined(edited);
  DiffResult cut = run_diff(ma, mb);
  EXPECT_EQ(cut.stats.alignment, DIFF_ALIGNED_ROUGHLY);
  EXPECT_EQ(apply_hunks(ma, cut.hunks), mb);
  EXPECT_EQ(cut.stats.lines_removed + cut.stats.lines_added, pieces);
}

// The patch maker run in this process, with its log.
struct Made {
  int status;
  std::string log;
};
void take_log(void* data, int, const char* line) { *static_cast<std::string*>(data) += line; }
Made make(const ptool_test::Scratch& s, const std::string& original, const std::string& edited) {
  s.write("edited.qsc", edited);
  Made m{0, ""};
  ptool_set_log_hook(take_log, &m.log);
  m.status = ptool_make_patch(s.path("store").c_str(), reinterpret_cast<const uint8_t*>(original.data()),
                              original.size(), "LEVEL.QSC", s.path("edited.qsc").c_str());
  ptool_set_log_hook(nullptr, nullptr);
  return m;
}

TEST(PatchMaker, SaysWhenTheEditsCouldNotBeAlignedLineByLine) {
  ptool_test::Scratch s;
  std::mt19937 rng(9);
  std::string repeated_a, repeated_b;
  for (int k = 0; k < 1500; ++k) repeated_a += "word " + std::to_string(rng() % 12) + "\n";
  for (int k = 0; k < 1000; ++k) repeated_b += "word " + std::to_string(rng() % 12) + "\n";
  const std::string unique_a = ptool_test::lines(1500, "line");
  std::vector<std::string> reversed = split_lines(unique_a);
  std::reverse(reversed.begin(), reversed.end());
  BudgetScope scope(20000);
  Made one = make(s, repeated_a, repeated_b);
  EXPECT_EQ(one.status, 0) << one.log;
  EXPECT_NE(one.log.find("velmorpatch: warning: 1500 x 1000 changed lines is too large to align; the edits go as one "
                         "hunk and may carry unchanged lines between them\n"),
            std::string::npos)
      << one.log;
  Made rough = make(s, unique_a, joined(reversed));
  EXPECT_EQ(rough.status, 0) << rough.log;
  EXPECT_NE(rough.log.find("velmorpatch: warning: 1500 x 1500 changed lines is too large to align line by line; the "
                           "edits are aligned at lines each file holds once"),
            std::string::npos)
      << rough.log;
  ptool_diff_set_budget(0);
  Made whole = make(s, unique_a, joined(reversed));
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.log.find("warning"), std::string::npos) << whole.log;
}

// A progress hook that asks to stop once the fraction passes `at`.
struct StopAt {
  double at;
  std::vector<double> told;
};
void stop_at(void* data, double fraction) {
  auto* s = static_cast<StopAt*>(data);
  s->told.push_back(fraction);
  if (fraction >= s->at) ptool_request_cancel(true);
}

TEST(PatchMaker, TellsItsProgressAndStopsWhenAskedTo) {
  // A reversed file of 10,000 lines takes the alignment many steps; asked to
  // stop as the diff starts, within it and after it, the maker stops, says so
  // and leaves no patch and no index; left alone it tells fractions that rise
  // through the alignment to 1.
  ptool_test::Scratch s;
  const std::string a = ptool_test::lines(10000, "line");
  std::vector<std::string> reversed = split_lines(a);
  std::reverse(reversed.begin(), reversed.end());
  const std::string b = joined(reversed);
  for (double at : {0.0, 0.3, 0.92}) {
    SCOPED_TRACE(at);
    StopAt stop{at, {}};
    ptool_set_progress_hook(stop_at, &stop);
    Made m = make(s, a, b);
    ptool_set_progress_hook(nullptr, nullptr);
    ptool_request_cancel(false);
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.log, "velmorpatch: cancelled; the store is unchanged\n");
    EXPECT_FALSE(s.has("store/index"));
  }
  StopAt never{2, {}};
  ptool_set_progress_hook(stop_at, &never);
  Made m = make(s, a, b);
  ptool_set_progress_hook(nullptr, nullptr);
  EXPECT_EQ(m.status, 0) << m.log;
  EXPECT_TRUE(s.has("store/index"));
  EXPECT_GE(std::count_if(never.told.begin(), never.told.end(), [](double f) { return f > 0.2 && f < 0.8; }), 10);
  EXPECT_TRUE(std::is_sorted(never.told.begin(), never.told.end()));
  EXPECT_EQ(never.told.back(), 1.0);
}

}  // namespace
