/*
 * Tests how the shared arc_directory follows each arc_open, and what can still be read from
 * damaged archives. The fixture writes the files, arc_open makes one current, and lookups and
 * loads then go to that one.
 */
#include "core/archive.h"

#include "core/tests/game_folder_fixture.h"

namespace {

using ResourceArchive = GameFolder;

TEST_F(ResourceArchive, OpenCloseAndReopen) {
  write_archive("GAME.QAR", {{"A.QSC", "a"}, {"B.QLV", "b"}, {"C.PCX", "c"}});
  write_archive("OTHER.QAR", {{"D.VOC", "d"}});
  write("EMPTY.QAR", "");
  EXPECT_EQ(arc_open(nullptr), -1);
  EXPECT_EQ(arc_open("game.qar"), 3);
  EXPECT_STREQ(arc_directory.name, "game.qar");
  // This 0 doesn't mean empty: the count stays 3.
  EXPECT_EQ(arc_open("game.qar"), 0);  // the same name keeps it
  EXPECT_EQ(arc_directory.count, 3);
  EXPECT_EQ(arc_open("GAME.QAR"), 3);  // another spelling opens it again
  EXPECT_EQ(arc_find("c.pcx"), 2);
  EXPECT_EQ(arc_open("MISSING.QAR"), -1);
  EXPECT_EQ(arc_directory.count, 0);
  EXPECT_STREQ(arc_directory.name, "");
  EXPECT_EQ(arc_find("c.pcx"), -1);
  EXPECT_EQ(arc_open("GAME.QAR"), 3);  // after the failure the old name opens again
  // An empty file also gives 0 but takes over the name, where a missing one gives -1 and clears
  // it.
  EXPECT_EQ(arc_open("EMPTY.QAR"), 0);
  EXPECT_STREQ(arc_directory.name, "EMPTY.QAR");
  EXPECT_EQ(arc_open("OTHER.QAR"), 1);
  EXPECT_EQ(load("D.VOC"), "d");
  // An empty name leaves no archive open, so loads find nothing.
  EXPECT_EQ(arc_open(""), 0);
  EXPECT_EQ(arc_directory.file, nullptr);
  EXPECT_EQ(load("D.VOC"), "<none>");
  EXPECT_EQ(arc_read_directory(), -1);
}

TEST_F(ResourceArchive, DamagedArchiveGivesWhatItHolds) {
  std::vector<uint8_t> archive;
  std::string big(3000, 'z');
  ASSERT_TRUE(qar_append_entry(&archive, "FIRST.TXT", std::vector<uint8_t>(big.begin(), big.end())));
  ASSERT_TRUE(qar_append_entry(&archive, "SECOND.TXT", std::vector<uint8_t>{'h', 'i', 'h', 'i'}));
  // Cut inside the second entry's data: it decodes short; then a cut name field.
  std::string cut(archive.begin(), archive.end() - 3);
  write("CUT.QAR", cut);
  ASSERT_EQ(arc_open("CUT.QAR"), 2);
  EXPECT_EQ(load("FIRST.TXT"), big);
  EXPECT_EQ(load("SECOND.TXT"), "h");
  // The five trailing bytes don't make a third entry, so the count stays 2.
  write("NAME.QAR", std::string(archive.begin(), archive.end()) + "THIRD");
  EXPECT_EQ(arc_open("NAME.QAR"), 2);
}

}  // namespace
