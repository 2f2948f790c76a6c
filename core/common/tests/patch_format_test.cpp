#include "core/common/patch_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string hex(const std::string& s) {
  Sha256Digest d;
  sha256_digest(s.data(), s.size(), &d);
  char h[SHA256_HEX_SIZE];
  sha256_to_hex(d, h);
  return h;
}

struct Hunk {
  size_t offset, removed;
  std::string added;
};

std::string header(const std::string& in, const std::string& out) {
  return "VELMORPATCH 1\nin " + hex(in) + " " + std::to_string(in.size()) + "\nout " + hex(out) + " " +
         std::to_string(out.size()) + "\n";
}

std::string make_patch(const std::string& in, const std::string& out, const std::vector<Hunk>& hunks) {
  std::string p = header(in, out);
  for (const Hunk& h : hunks)
    p += "@ " + std::to_string(h.offset) + " " + std::to_string(h.removed) + " " +
         std::to_string(h.added.size()) + "\n" + h.added + "\n";
  return p;
}

struct Result {
  int64_t length;
  std::string text;  // the result, or the message
};

Result run_patch(const std::string& patch, const std::string& original, size_t capacity = 4096) {
  std::vector<uint8_t> out(capacity + 1, 0xAA);
  const char* message = "";
  int64_t n = patch_apply(reinterpret_cast<const uint8_t*>(patch.data()), patch.size(),
                          reinterpret_cast<const uint8_t*>(original.data()), original.size(), out.data(),
                          capacity, &message);
  if (n < 0) return {n, message};
  return {n, std::string(out.begin(), out.begin() + n)};
}

const std::string kOriginal = "line one\nline two\nline three\n";

TEST(PatchFormat, AppliesHunks) {
  struct Case {
    const char* what;
    std::string result;
    std::vector<Hunk> hunks;
  } cases[] = {
      {"no hunks reproduce the original", kOriginal, {}},
      {"replace a line", "line one\nLINE 2\nline three\n", {{9, 9, "LINE 2\n"}}},
      {"append at the very end", kOriginal + "line four\n", {{kOriginal.size(), 0, "line four\n"}}},
      {"empty hunk changes nothing", kOriginal, {{10, 0, ""}}},
      {"two hunks, payload with line feeds and CR",
       "LINE\r\nONE\nline two\nline three\nX",
       {{0, 8, "LINE\r\nONE"}, {kOriginal.size(), 0, "X"}}},
      {"remove everything", "", {{0, kOriginal.size(), ""}}},
  };
  for (const Case& c : cases) {
    Result r = run_patch(make_patch(kOriginal, c.result, c.hunks), kOriginal);
    EXPECT_EQ(r.length, int64_t(c.result.size())) << c.what << ": " << r.text;
    EXPECT_EQ(r.text, c.result) << c.what;
  }
}

TEST(PatchFormat, HeaderAndHunkLinesMayEndInCarriageReturns) {
  std::string result = "line one\nline 2\nline three\n";
  std::string p = make_patch(kOriginal, result, {{9, 9, "line 2\n"}});
  std::string crlf;
  size_t payload = p.find("@ ");
  for (size_t i = 0; i < p.size(); ++i) {
    // Every header and hunk line feed gets a CR; the payload stays as it was.
    bool line_end = p[i] == '\n' && (i < payload || i == p.find('\n', payload));
    if (line_end) crlf += '\r';
    crlf += p[i];
  }
  EXPECT_EQ(run_patch(crlf, kOriginal).text, result);
}

TEST(PatchFormat, RefusesWithTheFirstFailingCheck) {
  const std::string result = "line one\nline 2\nline three\n";
  const std::string good = make_patch(kOriginal, result, {{9, 9, "line 2\n"}});
  const std::string head = header(kOriginal, result);
  const std::string other = kOriginal.substr(0, kOriginal.size() - 1) + "!";
  struct Case {
    const char* what;
    std::string patch, original;
    size_t capacity;
    const char* message;
  } cases[] = {
      {"first line", "VELMORPATCH 2\n" + good.substr(14), kOriginal, 4096, "not an VELMORPATCH 1 file"},
      {"first line with trailing space", "VELMORPATCH 1 \n" + good.substr(14), kOriginal, 4096,
       "not an VELMORPATCH 1 file"},
      {"empty file", "", kOriginal, 4096, "not an VELMORPATCH 1 file"},
      {"in keyword", "VELMORPATCH 1\nfrom" + good.substr(16), kOriginal, 4096, "bad `in` line"},
      {"in digest short", "VELMORPATCH 1\nin " + hex(kOriginal).substr(1) + " 29\n", kOriginal, 4096,
       "bad `in` line"},
      {"in size above the limit", "VELMORPATCH 1\nin " + hex(kOriginal) + " 2147483648\n", kOriginal, 4096,
       "bad `in` line"},
      {"in size then more text", "VELMORPATCH 1\nin " + hex(kOriginal) + " 29 x\n", kOriginal, 4096,
       "bad `in` line"},
      {"in line without line feed", "VELMORPATCH 1\nin " + hex(kOriginal) + " 29", kOriginal, 4096,
       "bad `in` line"},
      {"in line too long", "VELMORPATCH 1\nin " + hex(kOriginal) + std::string(100, ' ') + "29\n", kOriginal,
       4096, "bad `in` line"},
      {"out line", head.substr(0, head.find("out")) + "out " + hex(result) + "\n", kOriginal, 4096,
       "bad `out` line"},
      {"original size", good, kOriginal + "x", 4096, "the original is not the size the patch was made against"},
      {"original digest", good, other, 4096, "the original is not the file the patch was made against"},
      {"capacity", good, kOriginal, result.size() - 1, "no room for the result"},
      {"hunk line", head + "@ 9 9\n", kOriginal, 4096, "bad hunk line"},
      {"hunk line sign", head + "@ -9 9 7\nline 2\n\n", kOriginal, 4096, "bad hunk line"},
      {"hunk line too long", head + "@ 9 9 " + std::string(90, '0') + "7\nline 2\n\n", kOriginal, 4096,
       "bad hunk line"},
      {"hunk number overflow", head + "@ 99999999999999999999 0 0\n\n", kOriginal, 4096, "bad hunk line"},
      {"hunk past the end", head + "@ 30 0 0\n\n", kOriginal, 4096,
       "hunk out of order or past the end of the original"},
      {"hunk removes past the end", head + "@ 9 21 0\n\n", kOriginal, 4096,
       "hunk out of order or past the end of the original"},
      {"second hunk inside the first's removed range", head + "@ 9 9 7\nline 2\n\n@ 12 0 0\n\n", kOriginal,
       4096, "hunk out of order or past the end of the original"},
      {"payload truncated", head + "@ 9 9 70\nline 2\n", kOriginal, 4096, "hunk payload truncated"},
      {"hunks produce more", head + "@ 9 9 29\n" + std::string(29, 'z') + "\n", kOriginal, 4096,
       "hunks produce more than the `out` size"},
      {"payload without line feed", head + "@ 9 9 7\nline 2\nX", kOriginal, 4096,
       "hunk payload not followed by a line feed"},
      {"payload at the end without line feed", head + "@ 9 9 7\nline 2\n", kOriginal, 4096,
       "hunk payload not followed by a line feed"},
      {"hunks produce less", head + "@ 9 9 6\nline 2\n", kOriginal, 4096, "hunks do not produce the `out` size"},
      {"result digest", head + "@ 9 9 7\nline 3\n\n", kOriginal, 4096,
       "the result does not match the patch's `out` hash"},
  };
  for (const Case& c : cases) {
    Result r = run_patch(c.patch, c.original, c.capacity);
    EXPECT_EQ(r.length, -1) << c.what;
    EXPECT_EQ(r.text, c.message) << c.what;
  }
}

TEST(PatchFormat, HeaderParserLeavesCursorAfterOutLine) {
  const std::string p = make_patch(kOriginal, "x", {{0, kOriginal.size(), "x"}});
  const uint8_t* start = reinterpret_cast<const uint8_t*>(p.data());
  const uint8_t* cursor = start;
  PatchHeader h{};
  const char* message = nullptr;
  ASSERT_EQ(patch_parse_header(&cursor, start + p.size(), &h, &message), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cursor), 2), "@ ");
  EXPECT_EQ(h.in_size, kOriginal.size());
  EXPECT_EQ(h.out_size, 1u);
  char in_hex[SHA256_HEX_SIZE];
  sha256_to_hex(h.in_digest, in_hex);
  EXPECT_EQ(in_hex, hex(kOriginal));
  // Upper-case digests and tabs between fields are read too.
  std::string upper = "VELMORPATCH 1\nin\t" + hex(kOriginal) + "  29\nout " + hex("x") + " 1\n";
  for (size_t i = 17; i < 17 + 64; ++i) upper[i] = char(toupper(upper[i]));
  EXPECT_EQ(patch_parse_header_buf(reinterpret_cast<const uint8_t*>(upper.data()), upper.size(), &h, &message),
            1);
  EXPECT_EQ(patch_parse_header_buf(nullptr, 0, &h, &message), 0);
}

TEST(PatchFormat, IndexRows) {
  const std::string digest = hex(kOriginal);
  struct Case {
    std::string line;
    int ok;
    int32_t size;
    const char* name;
  } cases[] = {
      {digest + " 29 LEVEL1.QSC\n", 1, 29, "LEVEL1.QSC"},
      {digest + " 0 EMPTY.TXT\r\n", 1, 0, "EMPTY.TXT"},
      {digest + " 2147483647 BIG.QAR", 1, 2147483647, "BIG.QAR"},
      {"# " + digest + " 29 LEVEL1.QSC\n", 0, 0, ""},
      {"\r\n", 0, 0, ""},
      {"\n", 0, 0, ""},
      {digest + " -1 LEVEL1.QSC\n", 0, 0, ""},
      {digest + " 2147483648 LEVEL1.QSC\n", 0, 0, ""},
      {digest + " 29\n", 0, 0, ""},
      {digest.substr(1) + " 29 LEVEL1.QSC\n", 0, 0, ""},
      {digest + "0 29 LEVEL1.QSC\n", 0, 0, ""},
      {digest + " 29x LEVEL1.QSC\n", 0, 0, ""},
      {digest + " 29 " + std::string(64, 'N') + "\n", 0, 0, ""},
  };
  for (const Case& c : cases) {
    PatchIndexRow row{};
    EXPECT_EQ(patch_parse_index_row(c.line.c_str(), &row), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(row.size, c.size);
    EXPECT_STREQ(row.name, c.name);
    char line[200];
    ASSERT_GT(patch_format_index_row(row, line, sizeof line), 0);
    PatchIndexRow back{};
    ASSERT_EQ(patch_parse_index_row(line, &back), 1);
    EXPECT_EQ(back.digest, row.digest);
  }
  PatchIndexRow row{};
  ASSERT_EQ(patch_parse_index_row(cases[0].line.c_str(), &row), 1);
  char name[72];
  patch_file_name(row.digest, name);
  EXPECT_EQ(std::string(name), digest + ".patch");
}

}  // namespace
