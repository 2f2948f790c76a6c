#include "core/common/qar_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/lzss.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A raw entry with sizes as given, for directories the writer would refuse.
void raw_entry(Bytes* a, const char (&name)[14], uint32_t packed, uint32_t unpacked, const Bytes& data) {
  a->insert(a->end(), name, name + 13);
  for (uint32_t v : {packed, unpacked})
    for (int s = 24; s >= 0; s -= 8) a->push_back(uint8_t(v >> s));
  a->insert(a->end(), data.begin(), data.end());
}

// The directory as read from memory and from a file, which must agree, and
// how the walk ended.
std::vector<ArchiveEntry> parse_both(const Bytes& archive, QarEnd* end = nullptr) {
  std::vector<ArchiveEntry> mem(QAR_MAX_ENTRIES), file(QAR_MAX_ENTRIES);
  QarEnd mem_end = QarEnd::Walking, file_end = QarEnd::Walking;
  int n = qar_parse_directory(archive, mem.data(), QAR_MAX_ENTRIES, &mem_end);
  FILE* f = tmpfile();
  if (!archive.empty()) fwrite(archive.data(), 1, archive.size(), f);
  rewind(f);
  int m = qar_read_directory(f, file.data(), QAR_MAX_ENTRIES, &file_end);
  fclose(f);
  EXPECT_EQ(n, m);
  EXPECT_EQ(mem_end, file_end);
  if (end) *end = mem_end;
  mem.resize(size_t(n));
  for (int i = 0; i < n && i < m; ++i) {
    EXPECT_STREQ(mem[size_t(i)].name, file[size_t(i)].name);
    EXPECT_EQ(mem[size_t(i)].data_offset, file[size_t(i)].data_offset);
    EXPECT_EQ(mem[size_t(i)].packed_size, file[size_t(i)].packed_size);
    EXPECT_EQ(mem[size_t(i)].unpacked_size, file[size_t(i)].unpacked_size);
  }
  return mem;
}

TEST(QarFormat, WrittenArchiveReadsBackByNameWithoutRegardToCase) {
  Bytes archive;
  std::string script = "INCLUDE <more.qsc>;\n" + std::string(500, 'x');
  ASSERT_TRUE(qar_append_entry(&archive, "LEVEL1.QSC", bytes(script)));
  ASSERT_TRUE(qar_append_entry(&archive, "EMPTY.DAT", {}));
  ASSERT_TRUE(qar_append_entry(&archive, "ABCDEFGH.PCX", {}));  // 12 characters, the most the writer takes
  // 13 characters and no NUL, as another writer may have made it.
  std::vector<uint8_t> thirteen = lzss_encode(bytes("thirteen"));
  raw_entry(&archive, "ABCDEFGHI.PCX", uint32_t(thirteen.size()), 8, thirteen);
  ASSERT_TRUE(qar_append_entry(&archive, "level1.qsc", bytes("second copy")));
  QarEnd end = QarEnd::Walking;
  std::vector<ArchiveEntry> dir = parse_both(archive, &end);
  ASSERT_EQ(dir.size(), 5u);
  EXPECT_EQ(end, QarEnd::FileEnd);
  EXPECT_FALSE(qar_damaged(end));
  // The 13-character name is read whole and the walk goes on after it.
  EXPECT_STREQ(dir[3].name, "ABCDEFGHI.PCX");
  EXPECT_TRUE(qar_name_fills_field(dir[3]));
  EXPECT_FALSE(qar_name_fills_field(dir[2]));
  EXPECT_STREQ(dir[4].name, "level1.qsc");
  dir.erase(dir.begin() + 2);
  EXPECT_EQ(dir[0].data_offset, 21u);
  EXPECT_EQ(qar_find(dir.data(), 4, "Level1.Qsc"), 0);  // the first of equal names
  EXPECT_EQ(qar_find(dir.data(), 4, "abcdefghi.pcx"), 2);
  EXPECT_EQ(qar_find(dir.data(), 4, "LEVEL1"), -1);
  std::vector<uint8_t> out;
  ASSERT_TRUE(qar_decode_entry(archive, dir[0], &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), script);
  ASSERT_TRUE(qar_decode_entry(archive, dir[1], &out));
  EXPECT_TRUE(out.empty());
  ASSERT_TRUE(qar_decode_entry(archive, dir[2], &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "thirteen");
}

TEST(QarFormat, WriterRefusesNamesTheFormatCannotHold) {
  Bytes archive;
  for (const char* name : {"", "ABCDEFGHI.PCX", "FOURTEEN_CHARS", "MAPS/L1.QLV", "MAPS\\L1.QLV"})
    EXPECT_FALSE(qar_append_entry(&archive, name, bytes("x"))) << name;
  EXPECT_FALSE(qar_append_entry(&archive, nullptr, bytes("x")));
  EXPECT_TRUE(archive.empty());
}

TEST(QarFormat, DamagedDirectoriesKeepWhatPrecedesTheDamageAndSayWhatItIs) {
  Bytes good;
  ASSERT_TRUE(qar_append_entry(&good, "A.QSC", bytes("alpha alpha alpha alpha")));
  ASSERT_TRUE(qar_append_entry(&good, "B.QLV", bytes("beta")));
  auto plus = [&](std::initializer_list<uint8_t> tail) {
    Bytes a = good;
    a.insert(a.end(), tail);
    return a;
  };
  Bytes control_name;
  raw_entry(&control_name, "\x1b[2J.QSC\0\0\0\0\0", 9, 9, {1, 2});
  // The entries a damaged walk keeps, where it ended, and what is said of it.
  struct Case {
    const char* what;
    Bytes archive;
    size_t entries;
    QarEnd end;
    const char* said;
  } cases[] = {
      {"whole", good, 2, QarEnd::FileEnd, ""},
      {"empty file", {}, 0, QarEnd::FileEnd, ""},
      {"name field cut short", plus({'C', '.', 'Q'}), 2, QarEnd::NameCut, "its directory ends past the file's end"},
      // A header cut inside its sizes is no entry: the sizes are not there.
      {"sizes cut short", Bytes(good.begin(), good.end() - 10), 1, QarEnd::SizesCut,
       "its directory ends past the file's end"},
      {"one size byte short", Bytes(good.begin(), good.end() - 6), 1, QarEnd::SizesCut,
       "its directory ends past the file's end"},
      {"last entry's data runs past the end", Bytes(good.begin(), good.end() - 2), 2, QarEnd::DataCut,
       "entry B.QLV is cut short"},
      {"one byte short", Bytes(good.begin(), good.end() - 1), 2, QarEnd::DataCut, "entry B.QLV is cut short"},
      {"a name of control bytes", control_name, 1, QarEnd::DataCut, "entry \\x1b[2J.QSC is cut short"},
  };
  for (const Case& c : cases) {
    QarEnd end = QarEnd::Walking;
    std::vector<ArchiveEntry> dir = parse_both(c.archive, &end);
    EXPECT_EQ(dir.size(), c.entries) << c.what;
    EXPECT_EQ(end, c.end) << c.what;
    EXPECT_EQ(qar_damaged(end), c.said[0] != 0) << c.what;
    char why[128];
    qar_describe_damage(end, dir.empty() ? nullptr : &dir.back(), why, sizeof why);
    EXPECT_STREQ(why, c.said) << c.what;
  }

  // The entry running past the end decodes short, never past the file.
  Bytes cut(good.begin(), good.end() - 2);
  std::vector<ArchiveEntry> dir = parse_both(cut);
  std::vector<uint8_t> out;
  ASSERT_TRUE(qar_decode_entry(cut, dir[1], &out));
  EXPECT_LT(out.size(), 4u);
}

TEST(QarFormat, HugeOrNegativeUnpackedSizesAreUnreadable) {
  Bytes archive;
  raw_entry(&archive, "HUGE.BMP\0\0\0\0\0", 3, 0xFFFFFFF0u, {0xFF, 'a', 'b'});  // -16 as i32
  raw_entry(&archive, "EDGE.BMP\0\0\0\0\0", 3, QAR_MAX_UNPACKED + 1, {0xFF, 'a', 'b'});
  raw_entry(&archive, "BIGCLAIM.BMP\0", 3, QAR_MAX_UNPACKED, {0xFF, 'a', 'b'});
  std::vector<ArchiveEntry> dir = parse_both(archive);
  ASSERT_EQ(dir.size(), 3u);
  std::vector<uint8_t> out = {1};
  EXPECT_FALSE(qar_entry_readable(dir[0]));
  EXPECT_FALSE(qar_decode_entry(archive, dir[0], &out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(qar_entry_readable(dir[1]));
  EXPECT_EQ(qar_decode_capacity(dir[1]), 0u);
  // A readable claim far beyond what three packed bytes can give costs no
  // more than those bytes can produce.
  EXPECT_TRUE(qar_entry_readable(dir[2]));
  EXPECT_LE(qar_decode_capacity(dir[2]), 18u);
  ASSERT_TRUE(qar_decode_entry(archive, dir[2], &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "ab");
  // A packed size far beyond the file's end counts only the bytes there.
  ArchiveEntry liar = dir[2];
  liar.packed_size = 0xFFFFFFF0u;
  EXPECT_LE(qar_decode_capacity(liar, archive.size()), 18u);
  ASSERT_TRUE(qar_decode_entry(archive, liar, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "ab");
}

TEST(QarFormat, DirectoryStopsAtItsLimit) {
  Bytes archive;
  for (int i = 0; i < QAR_MAX_ENTRIES + 3; ++i) raw_entry(&archive, "X.DAT\0\0\0\0\0\0\0\0", 0, 0, {});
  EXPECT_EQ(parse_both(archive).size(), size_t(QAR_MAX_ENTRIES));
  std::vector<ArchiveEntry> few(5);
  QarEnd end = QarEnd::FileEnd;
  EXPECT_EQ(qar_parse_directory(archive, few.data(), 5, &end), 5);
  EXPECT_EQ(end, QarEnd::Walking);  // stopped, not damaged
  EXPECT_FALSE(qar_damaged(end));
  EXPECT_EQ(qar_read_directory(nullptr, few.data(), 5), -1);
}

}  // namespace
