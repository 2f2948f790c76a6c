/*
 * Builds small patches in memory and checks how they are applied, pre-checked, parsed and refused,
 * and how index rows are read and written back. header and make_patch take digests and sizes from
 * the texts they are given, and run_patch applies the outcome into a buffer of its own and folds
 * success or refusal into one Result. The tests share one 29-byte original, so literals such as 9,
 * 29 and 30 in the tables depend on its exact bytes. Changing that text means working the tables
 * out again.
 */
#include "core/common/patch_format.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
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

// Offset and removed count bytes of the original, not of the result built so far. The payload may
// hold any bytes, line feeds included, because its size is written in the hunk line.
struct Hunk {
  size_t offset, removed;
  std::string added;
};

// Digests and sizes come from the whole texts, so a patch built here passes the size and digest
// checks unless a test alters the patch or the original afterwards.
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

// A negative length marks a refusal and decides how the text is to be read. Tables can therefore
// compare both fields without a separate error path.
struct Result {
  int64_t length;
  std::string text;  // the result, or the message
};

// The buffer is filled with 0xAA, so a byte counted in the returned length but not written shows
// up as a mismatch in the text. The function is told a capacity one byte smaller than the buffer.
// The message starts as an empty string so that a Result can be built even if a refusal sets none.
Result run_patch(const std::string& patch, const std::string& original, size_t capacity = 4096) {
  std::vector<uint8_t> out(capacity + 1, 0xAA);
  const char* message = "";
  int64_t n = patch_apply(reinterpret_cast<const uint8_t*>(patch.data()), patch.size(),
                          reinterpret_cast<const uint8_t*>(original.data()), original.size(), out.data(),
                          capacity, &message);
  if (n < 0) return {n, message};
  return {n, std::string(out.begin(), out.begin() + n)};
}

// The lines start at offsets 0, 9 and 18 and the text ends at 29. The hunk {9, 9, ...} used
// throughout thus takes out exactly "line two" and its line feed.
const std::string kOriginal = "line one\nline two\nline three\n";

// In the two-hunk case the first hunk swaps 8 bytes for 9, leaving the line feed at offset 8 in
// place. The second still says 29, the end of the original, although the result has by then grown
// to 30 bytes.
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
    // The text is printed on a mismatch because after a refusal it holds the message, which tells
    // why the patch was not applied.
    EXPECT_EQ(r.length, int64_t(c.result.size())) << c.what << ": " << r.text;
    EXPECT_EQ(r.text, c.result) << c.what;
  }
}

// A maker that holds the edited text checks the result against it; every
// other check is the same as for a patch applied from the store.
TEST(PatchFormat, ApplyingAgainstTheExpectedTextComparesItsBytes) {
  const std::string edited = "line one\nLINE 2\nline three\n";
  const std::string patch = make_patch(kOriginal, edited, {{9, 9, "LINE 2\n"}});
  Sha256Digest in_digest;
  // The caller supplies the original's digest here. The last case can therefore pass the right
  // original with a digest that differs from the patch's `in` line, and must still be refused.
  sha256_digest(kOriginal.data(), kOriginal.size(), &in_digest);
  struct Case {
    const char* what;
    std::string expected;
    Sha256Digest digest;
    bool applies;
  } cases[] = {
      {"the text the patch gives", edited, in_digest, true},
      {"one byte differs", "line one\nLINE 3\nline three\n", in_digest, false},
      {"one byte short", edited.substr(0, edited.size() - 1), in_digest, false},
      {"another original", edited, Sha256Digest{}, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(edited.size() + 1);
    // Starting from null lets the refused cases prove that a message was really set, and the
    // applied case prints it only when there is one.
    const char* message = nullptr;
    int64_t n = patch_apply_expecting(reinterpret_cast<const uint8_t*>(patch.data()), patch.size(),
                                      reinterpret_cast<const uint8_t*>(kOriginal.data()), kOriginal.size(),
                                      c.digest, reinterpret_cast<const uint8_t*>(c.expected.data()),
                                      c.expected.size(), out.data(), out.size(), &message);
    if (c.applies) {
      EXPECT_EQ(n, int64_t(edited.size())) << c.what << ": " << (message ? message : "");
      EXPECT_EQ(std::string(out.begin(), out.begin() + edited.size()), edited) << c.what;
    } else {
      EXPECT_EQ(n, -1) << c.what;
      EXPECT_NE(message, nullptr) << c.what;
    }
  }
}

TEST(PatchFormat, HeaderAndHunkLinesMayEndInCarriageReturns) {
  std::string result = "line one\nline 2\nline three\n";
  std::string p = make_patch(kOriginal, result, {{9, 9, "line 2\n"}});
  std::string crlf;
  // This is where the hunk line starts, not its payload. Line feeds before it end header lines,
  // and the first one after it ends the hunk line. Those behind that belong to the 7 payload bytes
  // or close the hunk; a CR added among them would shift the bytes that the stated size covers.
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
  // A valid header lets the hunk rows get past the header, size and digest checks, so that the
  // hunk itself is what fails.
  const std::string head = header(kOriginal, result);
  // Same length as the original with only the last byte changed, so the size check passes and the
  // digest check has to catch it.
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
    // Length and exact message are both compared, so moving one check ahead of another can fail a
    // row even though the patch is still refused.
    EXPECT_EQ(r.length, -1) << c.what;
    EXPECT_EQ(r.text, c.message) << c.what;
  }
}

// What may be known before the result's room is taken: a patch whose out line
// claims more than it could produce is refused without that room.
TEST(PatchFormat, ChecksBeforeTheResultsRoomIsTaken) {
  const std::string result = "line one\nline 2\nline three\n";
  const std::string good = make_patch(kOriginal, result, {{9, 9, "line 2\n"}});
  std::string huge = good;
  // Only the three characters " 27" are replaced. The line feed and "@" in the search text pin the
  // match to the end of the `out` line, so the hunk stays intact behind the new size.
  huge.replace(huge.find(" 27\n@"), 3, " 2147483647");
  struct Case {
    const char* what;
    std::string patch, original;
    const char* message;  // null when it passes
  } cases[] = {
      {"good", good, kOriginal, nullptr},
      {"header", "VELMORPATCH 2\n", kOriginal, "not an VELMORPATCH 1 file"},
      {"size", good, kOriginal + "x", "the original is not the size the patch was made against"},
      {"digest", good, "x" + kOriginal.substr(1), "the original is not the file the patch was made against"},
      {"out size beyond what it can produce", huge, kOriginal, "hunks do not produce the `out` size"},
  };
  for (const Case& c : cases) {
    Sha256Digest digest;
    // The check receives the original's size and digest but not its bytes, so the digest must be
    // computed first.
    sha256_digest(c.original.data(), c.original.size(), &digest);
    PatchHeader h{};
    const char* message = nullptr;
    int ok = patch_check_before_apply(reinterpret_cast<const uint8_t*>(c.patch.data()), c.patch.size(),
                                      c.original.size(), digest, &h, &message);
    // Success is 1 and refusal 0 here, unlike patch_apply, which gives a length or -1.
    EXPECT_EQ(ok, c.message ? 0 : 1) << c.what;
    if (c.message) EXPECT_STREQ(message, c.message) << c.what;
    else EXPECT_EQ(h.out_size, result.size());
  }
}

TEST(PatchFormat, HeaderParserLeavesCursorAfterOutLine) {
  const std::string p = make_patch(kOriginal, "x", {{0, kOriginal.size(), "x"}});
  const uint8_t* start = reinterpret_cast<const uint8_t*>(p.data());
  const uint8_t* cursor = start;
  PatchHeader h{};
  const char* message = nullptr;
  // The cursor is passed by address and moved forward. It must stop at the first hunk line, since
  // that is where reading goes on.
  ASSERT_EQ(patch_parse_header(&cursor, start + p.size(), &h, &message), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cursor), 2), "@ ");
  EXPECT_EQ(h.in_size, kOriginal.size());
  EXPECT_EQ(h.out_size, 1u);
  char in_hex[SHA256_HEX_SIZE];
  sha256_to_hex(h.in_digest, in_hex);
  EXPECT_EQ(in_hex, hex(kOriginal));
  // Upper-case digests and tabs between fields are read too.
  std::string upper = "VELMORPATCH 1\nin\t" + hex(kOriginal) + "  29\nout " + hex("x") + " 1\n";
  // The digest starts at 17: 14 bytes of first line with its line feed, then "in" and a tab. The
  // 64 digits after that are raised, while the keywords stay in lower case.
  for (size_t i = 17; i < 17 + 64; ++i) upper[i] = char(toupper(upper[i]));
  EXPECT_EQ(patch_parse_header_buf(reinterpret_cast<const uint8_t*>(upper.data()), upper.size(), &h, &message),
            1);
  EXPECT_EQ(patch_parse_header_buf(nullptr, 0, &h, &message), 0);
}

TEST(PatchFormat, IndexRows) {
  const std::string digest = hex(kOriginal);
  std::string upper = digest;
  for (char& c : upper) c = char(toupper(c));
  // INT64_MIN itself cannot be the marker, because one row expects the tool sizes to accept it as
  // a real value. The value next to it appears in no row.
  constexpr int64_t kNot = INT64_MIN + 1;  // not a row under these sizes
  struct Case {
    std::string line;
    int64_t runtime_size, tool_size;
    const char* name;
  } cases[] = {
      {digest + " 29 LEVEL1.QSC", 29, 29, "LEVEL1.QSC"},
      {upper + " 29 LEVEL1.QSC", 29, 29, "LEVEL1.QSC"},
      {digest + " 0 EMPTY.TXT\r", 0, 0, "EMPTY.TXT"},
      {"  " + digest + "\t+29 A.QSC other words", 29, 29, "A.QSC"},
      {digest + " 2147483647 BIG.QAR", 2147483647, 2147483647, "BIG.QAR"},
      {digest + " -1 LEVEL1.QSC", kNot, -1, "LEVEL1.QSC"},
      {digest + " 2147483648 LEVEL1.QSC", kNot, 2147483648, "LEVEL1.QSC"},
      {digest + " -9223372036854775808 X", kNot, INT64_MIN, "X"},
      {digest + " 9223372036854775808 X", kNot, kNot, ""},
      {"# " + digest + " 29 LEVEL1.QSC", kNot, kNot, ""},
      {"\r", kNot, kNot, ""},
      {"", kNot, kNot, ""},
      {digest + " 29", kNot, kNot, ""},
      {digest + " - X", kNot, kNot, ""},
      {digest.substr(1) + " 29 LEVEL1.QSC", kNot, kNot, ""},
      {digest + "0 29 LEVEL1.QSC", kNot, kNot, ""},
      {digest + " 29x LEVEL1.QSC", kNot, kNot, ""},
      {digest + " 29 " + std::string(64, 'N'), kNot, kNot, ""},
      {digest + " 29 " + std::string(63, 'N') + std::string(130, ' ') + "X", kNot, kNot, ""},
  };
  for (const Case& c : cases) {
    for (bool tool : {false, true}) {
      // The same line is read under both size ranges. The runtime one refuses -1 and 2147483648,
      // which the tool one accepts; a number that does not fit in int64_t is refused by both.
      const PatchRowSizes& sizes = tool ? PATCH_ROW_SIZES_TOOL : PATCH_ROW_SIZES_RUNTIME;
      int64_t expect = tool ? c.tool_size : c.runtime_size;
      PatchIndexLine row{};
      int ok = patch_parse_index_row(c.line.data(), c.line.size(), sizes, &row);
      EXPECT_EQ(ok, expect != kNot ? 1 : 0) << c.line;
      if (!ok) continue;
      EXPECT_EQ(row.size, expect) << c.line;
      EXPECT_STREQ(row.name, c.name);
      char line[200];
      int n = patch_format_index_row(row.digest, row.size, row.name, line, sizeof line);
      ASSERT_GT(n, 0);
      EXPECT_EQ(line[n - 1], '\n');
      EXPECT_EQ(std::string(line, 64), digest);  // written in lower case
      PatchIndexLine back{};
      // The returned length counts the line feed, so n - 1 hands back the bare row. The tool sizes
      // are used in both passes because a row with size -1 would not read back under the runtime
      // ones.
      ASSERT_EQ(patch_parse_index_row(line, size_t(n - 1), PATCH_ROW_SIZES_TOOL, &back), 1);
      EXPECT_EQ(back.digest, row.digest);
      EXPECT_EQ(back.size, row.size);
    }
  }
  PatchIndexLine row{};
  // A bare digest is not a row, yet sha256_from_hex takes the same 64 characters. The file name
  // made from it is in lower case although the digits were read in upper case.
  ASSERT_EQ(patch_parse_index_row(upper.c_str(), 64, PATCH_ROW_SIZES_TOOL, &row), 0);
  ASSERT_TRUE(sha256_from_hex(upper.c_str(), &row.digest));
  char name[PATCH_FILE_NAME_SIZE];
  patch_file_name(row.digest, name);
  EXPECT_EQ(std::string(name), digest + ".patch");
}

}  // namespace
