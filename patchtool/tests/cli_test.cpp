// The command line end to end: the built velmorpatch run on small fixtures,
// with its exact output lines, warnings and exit status.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/lzss.h"
#include "core/common/qar_format.h"
#include "patchtool/tests/ptool_fixture.h"

namespace {

using ptool_test::hex_of;
using ptool_test::lines;
using ptool_test::ToolRun;
using ptool_test::Scratch;

const char kUsage[] =
    "velmorpatch -- build the patch store dravo reads\n"
    "\n"
    "  velmorpatch hash FILE...\n"
    "  velmorpatch extract ARCHIVE [NAME [OUT]]\n"
    "  velmorpatch add ORIGINAL EDITED [-name NAME] [-store DIR]\n"
    "  velmorpatch add -qar ARCHIVE -name NAME EDITED [-store DIR]\n"
    "  velmorpatch apply PATCH ORIGINAL OUT\n"
    "  velmorpatch list [-store DIR]\n"
    "\n"
    "DIR defaults to \"velmorpatch\". For a script inside a .QAR,\n"
    "`extract` it, edit the copy, and `add -qar` the edited file.\n"
    "With no arguments, the window opens.\n";

struct Case {
  std::vector<std::string> args;
  std::string out, err;
  int status;
};

void expect_runs(const Scratch& s, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& a : c.args) words += " [" + a + "]";
    SCOPED_TRACE("velmorpatch" + words);
    ToolRun r = s.run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
}

// An entry laid out by hand: name field, big-endian sizes, the bytes as given.
std::string raw_entry(const std::string& name, uint32_t packed, uint32_t unpacked,
                      const std::string& data) {
  std::string e(13, '\0');
  e.replace(0, name.size() < 13 ? name.size() : 13, name.substr(0, 13));
  for (uint32_t v : {packed, unpacked})
    for (int shift = 24; shift >= 0; shift -= 8) e += static_cast<char>(v >> shift & 0xFF);
  return e + data;
}

std::string packed(const std::string& text) {
  std::vector<uint8_t> p =
      lzss_encode({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  return std::string(p.begin(), p.end());
}

std::string entry(const std::string& name, const std::string& text) {
  std::string p = packed(text);
  return raw_entry(name, static_cast<uint32_t>(p.size()), static_cast<uint32_t>(text.size()), p);
}

const std::string kIntro = lines(40, "intro");
const std::string kThirteen = "velmorpatch: THIRTEENCHARS in game.qar fills its 13-byte name field (no end mark)\n";
const std::string kLevel = lines(300, "level");

// game.qar: INTRO.QSC, LEVEL1.QSC, a 13-character name, then AFTER.QSC.
void write_game(const Scratch& s) {
  s.write("game.qar", entry("INTRO.QSC", kIntro) + entry("LEVEL1.QSC", kLevel) +
                          entry("THIRTEENCHARS", "x") + entry("AFTER.QSC", "after"));
}

TEST(Cli, UsageAndArgumentErrors) {
  Scratch s;
  write_game(s);
  s.mkdir("st");
  s.write("st/index", "# a store that exists\n");
  expect_runs(s, {
      {{"bogus"}, "", kUsage, 2},
      {{"-store"}, "", kUsage, 2},
      {{"hash"}, "", "velmorpatch hash: no files\n", 2},
      {{"hash", "-store", "st"}, "", "velmorpatch hash: no files\n", 2},
      {{"extract"}, "", kUsage, 2},
      {{"add", "a.qsc"}, "", kUsage, 2},
      {{"add", "a.qsc", "-name", "X"}, "", kUsage, 2},
      {{"add", "-qar", "game.qar", "b.qsc"}, "", "velmorpatch: no entry name for game.qar\n", 2},
      {{"add", "-qar", "game.qar", "-name", "", "b.qsc"}, "",
       "velmorpatch: no entry name for game.qar\n", 2},
      {{"apply", "p", "o"}, "", kUsage, 2},
      // A flag as the last word is an ordinary word, so the default store is used.
      {{"list", "-store"}, "velmorpatch: no index in velmorpatch\n", "", 0},
      {{"list", "-store", "st"}, "velmorpatch: no index in st\n", "", 0},
      // Parsing ends at the ninth ordinary word: the -store after it is dropped.
      {{"list", "1", "2", "3", "4", "5", "6", "7", "8", "9", "-store", "st"},
       "velmorpatch: no index in velmorpatch\n", "", 0},
      {{"list", "1", "2", "3", "4", "5", "6", "7", "8", "-store", "st"},
       "velmorpatch: no index in st\n", "", 0},
  });
}

TEST(Cli, HashPrintsDigestSizeAndBaseName) {
  Scratch s;
  s.mkdir("sub");
  s.write("a.qsc", "abc");
  s.write("sub/empty.txt", "");
  // A million "a", read in several pieces: the known digest of FIPS 180-4.
  s.write("million.txt", std::string(1000000, 'a'));
  const std::string a = hex_of("abc") + " 3 a.qsc\n";
  const std::string empty = hex_of("") + " 0 empty.txt\n";
  std::string eight;
  for (int k = 0; k < 8; ++k) eight += a;
  expect_runs(s, {
      {{"hash", "a.qsc", "sub/empty.txt"}, a + empty, "", 0},
      {{"hash", "million.txt"}, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0 1000000 million.txt\n",
       "", 0},
      {{"hash", "a.qsc", "missing", "sub/empty.txt", "sub"}, a + empty,
       "velmorpatch: cannot read missing\nvelmorpatch: cannot read sub\n", 1},
      // Nine files: the ninth (missing here) is ignored.
      {{"hash", "a.qsc", "a.qsc", "a.qsc", "a.qsc", "a.qsc", "a.qsc", "a.qsc", "a.qsc", "missing"},
       eight, "", 0},
  });
}

TEST(Cli, ExtractListsAndUnpacksEntries) {
  Scratch s;
  write_game(s);
  const std::string p = packed("hello");
  // The entry claims 100 bytes but its data gives 5.
  s.write("short.qar", raw_entry("SHORT.QSC", static_cast<uint32_t>(p.size()), 100, p));
  // The second entry's data runs past the end of the file.
  s.write("cut.qar", entry("FIRST.QSC", "first") + raw_entry("CUT.QSC", 500, 500, "abc"));
  // The second entry's header ends inside its sizes: the file holds no such entry.
  s.write("sizes.qar", entry("FIRST.QSC", "first") + raw_entry("CUT.QSC", 0, 0, "").substr(0, 15));
  // One entry more than the game reads.
  std::string many, many_listed;
  for (int k = 0; k < QAR_MAX_ENTRIES; ++k) {
    many += entry("E" + std::to_string(k), "");
    std::string name = "E" + std::to_string(k);
    many_listed += name + std::string(13 - name.size(), ' ') + "        0\n";
  }
  s.write("many.qar", many + entry("LAST.DAT", "x"));
  s.write("evil.qar", entry("../EVIL.QSC", "evil") + entry("A/B", "ab"));
  // Names with terminal control bytes are listed with those bytes escaped.
  s.write("ctrl.qar", entry("\x1b[2J\x07X.QSC", "c") + entry(std::string("T\x7f\x01") + "\r", "t"));
  expect_runs(s, {
      // The game reads past a 13-character name, and so does the listing.
      {{"extract", "game.qar"},
       "INTRO.QSC          " + std::to_string(kIntro.size()) + "\nLEVEL1.QSC        " +
           std::to_string(kLevel.size()) + "\nTHIRTEENCHARS         1\nAFTER.QSC            5\n",
       kThirteen, 0},
      {{"extract", "game.qar", "level1.qsc", "copy.qsc"},
       "velmorpatch: copy.qsc (" + std::to_string(kLevel.size()) + " bytes)\n", "", 0},
      {{"extract", "game.qar", "INTRO.QSC"},
       "velmorpatch: INTRO.QSC (" + std::to_string(kIntro.size()) + " bytes)\n", "", 0},
      {{"extract", "game.qar", "AFTER.QSC", "after.qsc"}, "velmorpatch: after.qsc (5 bytes)\n", kThirteen, 0},
      {{"extract", "game.qar", "thirteenchars"}, "velmorpatch: thirteenchars (1 bytes)\n", kThirteen, 0},
      {{"extract", "game.qar", "NOPE.QSC"}, "", kThirteen + "velmorpatch: no NOPE.QSC in game.qar\n", 1},
      {{"extract", "nope.qar"}, "", "velmorpatch: cannot read nope.qar\n", 1},
      {{"extract", "nope.qar", "A.QSC", "out"}, "", "velmorpatch: cannot read nope.qar\n", 1},
      {{"extract", "short.qar", "SHORT.QSC", "x"}, "",
       "velmorpatch: SHORT.QSC in short.qar unpacks short (5 of 100)\n", 1},
      // An entry whose data is cut short is listed, as the game reads it, and
      // named; a listing of a damaged archive fails once it has said why.
      {{"extract", "cut.qar"}, "FIRST.QSC            5\nCUT.QSC            500\n",
       "velmorpatch: cut.qar is damaged: entry CUT.QSC is cut short\n", 1},
      {{"extract", "sizes.qar"}, "FIRST.QSC            5\n",
       "velmorpatch: sizes.qar is damaged: its directory ends past the file's end\n", 1},
      {{"extract", "sizes.qar", "CUT.QSC", "x"}, "",
       "velmorpatch: sizes.qar is damaged: its directory ends past the file's end\n"
       "velmorpatch: no CUT.QSC in sizes.qar\n",
       1},
      {{"extract", "sizes.qar", "FIRST.QSC", "first.qsc"}, "velmorpatch: first.qsc (5 bytes)\n", "", 0},
      {{"extract", "many.qar"}, many_listed,
       "velmorpatch: many.qar holds more than 2048 entries; the game reads the first 2048\n", 0},
      {{"extract", "ctrl.qar"}, "\\x1b[2J\\x07X.QSC         1\nT\\x7f\\x01\\x0d         1\n", "", 0},
      {{"extract", "cut.qar", "CUT.QSC", "x"}, "", "velmorpatch: CUT.QSC in cut.qar unpacks short (1 of 500)\n", 1},
      {{"extract", "many.qar", "LAST.DAT", "x"}, "",
       "velmorpatch: many.qar holds more than 2048 entries; the game reads the first 2048\n"
       "velmorpatch: no LAST.DAT in many.qar\n",
       1},
      {{"extract", "game.qar", "INTRO.QSC", "no/such/folder/x"}, "",
       "velmorpatch: cannot write no/such/folder/x\n", 1},
      // An entry name never becomes a path by itself; an OUT given is used.
      {{"extract", "evil.qar", "../EVIL.QSC"}, "",
       "velmorpatch: ../EVIL.QSC is not a plain file name; give OUT\n", 1},
      {{"extract", "evil.qar", "a/b"}, "", "velmorpatch: a/b is not a plain file name; give OUT\n",
       1},
      {{"extract", "evil.qar", "../EVIL.QSC", "evil.qsc"}, "velmorpatch: evil.qsc (4 bytes)\n", "",
       0},
  });
  EXPECT_EQ(s.read("copy.qsc"), kLevel);
  EXPECT_EQ(s.read("INTRO.QSC"), kIntro);
  EXPECT_EQ(s.read("evil.qsc"), "evil");
  EXPECT_EQ(s.read("after.qsc"), "after");
  EXPECT_EQ(s.read("thirteenchars"), "x");
  EXPECT_EQ(s.read("first.qsc"), "first");
  EXPECT_FALSE(s.has("x"));
  EXPECT_FALSE(ptool_test::exists(s.dir() + "/../EVIL.QSC"));
}

std::string report(const std::string& name, const std::string& original, const std::string& store,
                   const std::string& hunks, int rows) {
  std::string h = hex_of(original);
  return "velmorpatch: " + name + " (" + std::to_string(original.size()) + " bytes)\n" +
         "  original sha256 " + h + "\n" + "  patch           " + store + "/" + h + ".patch\n" +
         "                  " + hunks + " of new text\n" + "  index           " + store +
         "/index (" + std::to_string(rows) + (rows == 1 ? " row)\n" : " rows)\n");
}

TEST(Cli, AddWritesPatchIndexAndReport) {
  Scratch s;
  write_game(s);
  std::string edited = kLevel;
  edited.replace(edited.find("level 7;"), 8, "level 7 + 1;");
  edited += "appended;\n";
  s.write("level1.qsc", kLevel);
  s.write("edited.qsc", edited);
  s.write("other.qsc", "other\n");
  s.write("other2.qsc", "other two\n");
  const std::string h = hex_of(kLevel);
  expect_runs(s, {
      {{"add", "level1.qsc", "edited.qsc", "-store", "st"},
       report("level1.qsc", kLevel, "st", "2 hunks, 14 bytes", 1), "", 0},
      // The same original again keeps one row and takes the new name.
      {{"add", "level1.qsc", "edited.qsc", "-store", "st", "-name", "LEVEL1.QSC"},
       report("LEVEL1.QSC", kLevel, "st", "2 hunks, 14 bytes", 1), "", 0},
      {{"add", "other.qsc", "other2.qsc", "-name", "", "-store", "st"},
       report("other.qsc", "other\n", "st", "1 hunk, 4 bytes", 2), "", 0},
      // Default store folder, original from the archive, which is walked to
      // its end: dravo must be able to open it.
      {{"add", "-qar", "game.qar", "-name", "level1.qsc", "edited.qsc"},
       report("level1.qsc", kLevel, "velmorpatch", "2 hunks, 14 bytes", 1), kThirteen, 0},
  });
  EXPECT_EQ(s.read("st/index"), h + " " + std::to_string(kLevel.size()) + " LEVEL1.QSC\n" +
                                    hex_of("other\n") + " 6 other.qsc\n");
  EXPECT_EQ(s.read("st/" + h + ".patch"),
            "VELMORPATCH 1\nin " + h + " " + std::to_string(kLevel.size()) + "\nout " +
                hex_of(edited) + " " + std::to_string(edited.size()) + "\n@ " +
                std::to_string(kLevel.find("level 7;") + 7) + " 0 4\n + 1\n@ " +
                std::to_string(kLevel.size()) + " 0 10\nappended;\n\n");
  EXPECT_EQ(s.read("velmorpatch/" + h + ".patch"), s.read("st/" + h + ".patch"));

  // The patch applies back to the original.
  expect_runs(s, {{{"apply", "st/" + h + ".patch", "level1.qsc", "out.qsc"},
                   "velmorpatch: out.qsc (" + std::to_string(edited.size()) + " bytes)\n", "", 0}});
  EXPECT_EQ(s.read("out.qsc"), edited);
}

// add rewrites only the row it replaces: a player's notes, blank lines, rows
// it does not understand and later rows stay as they were, in order; a row
// whose digest is written in upper case is the same original.
TEST(Cli, AddKeepsEveryIndexLineItDoesNotReplace) {
  Scratch s;
  s.write("a.qsc", "one\ntwo\n");
  s.write("b.qsc", "one\n2\n");
  s.write("c.qsc", "three\n");
  s.write("d.qsc", "3\n");
  std::string upper = hex_of("one\ntwo\n");
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string before = "# my notes: LEVEL1 fix from the forum\r\n\n" + std::string(64, 'f') +
                             " 12 OTHER.QSC from-another-tool\nnot a row at all\n" + upper +
                             " 8 OLD.QSC\n" + std::string(300, '#') + "\n" + std::string(64, 'e') + " 5 LAST.QSC";
  s.mkdir("st");
  s.write("st/index", before);
  expect_runs(s, {{{"add", "a.qsc", "b.qsc", "-store", "st"},
                   report("a.qsc", "one\ntwo\n", "st", "1 hunk, 1 byte", 3), "", 0}});
  std::string after = before;
  after.replace(after.find(upper), 64 + 10, hex_of("one\ntwo\n") + " 8 a.qsc");
  EXPECT_EQ(s.read("st/index"), after);
  // A new original's row goes after the last line, on a line of its own.
  expect_runs(s, {{{"add", "c.qsc", "d.qsc", "-store", "st"},
                   report("c.qsc", "three\n", "st", "1 hunk, 1 byte", 4), "", 0}});
  EXPECT_EQ(s.read("st/index"), after + "\n" + hex_of("three\n") + " 6 c.qsc\n");
  expect_runs(s, {{{"list", "-store", "st"},
                   "sha256 of original                                                    size  name\n" +
                       std::string(64, 'f') + "        12  OTHER.QSC   [PATCH FILE MISSING]\n" +
                       hex_of("one\ntwo\n") + "         8  a.qsc\n" + std::string(64, 'e') +
                       "         5  LAST.QSC   [PATCH FILE MISSING]\n" + hex_of("three\n") +
                       "         6  c.qsc\n",
                   "velmorpatch: 2 rows in st cannot apply\n", 1}});
}

TEST(Cli, AddFailuresLeaveTheStoreUnchanged) {
  Scratch s;
  write_game(s);
  s.write("a.qsc", "one\ntwo\n");
  s.write("b.qsc", "one\n2\n");
  s.write("afile", "not a folder");
  // Whole entries, then a header cut inside its sizes: dravo refuses the archive.
  s.write("cut.qar", entry("LEVEL1.QSC", kLevel) + raw_entry("B.QSC", 0, 0, "").substr(0, 17));
  s.mkdir("st");
  s.write("st/index", "# kept as it is\n");
  const std::string h = hex_of("one\ntwo\n");
  std::string long_name(64, 'N');
  expect_runs(s, {
      {{"add", "missing.qsc", "b.qsc", "-store", "st"}, "", "velmorpatch: cannot read missing.qsc\n", 1},
      {{"add", "a.qsc", "missing.qsc", "-store", "st"}, "", "velmorpatch: cannot read missing.qsc\n", 1},
      {{"add", "a.qsc", "a.qsc", "-store", "st"}, "", "velmorpatch: a.qsc is identical to the original\n", 1},
      {{"add", "-qar", "game.qar", "-name", "NONE.QSC", "b.qsc", "-store", "st"}, "",
       kThirteen + "velmorpatch: no NONE.QSC in game.qar\n", 1},
      {{"add", "-qar", "nope.qar", "-name", "NONE.QSC", "b.qsc", "-store", "st"}, "",
       "velmorpatch: cannot read nope.qar\n", 1},
      {{"add", "-qar", "cut.qar", "-name", "LEVEL1.QSC", "b.qsc", "-store", "st"}, "",
       "velmorpatch: cut.qar is damaged: its directory ends past the file's end\n"
       "velmorpatch: cut.qar cannot take a patch: dravo refuses a damaged archive\n",
       1},
      // The index holds a name as one word of at most 63 characters, which
      // dravo looks up as a resource's name alone.
      {{"add", "a.qsc", "b.qsc", "-name", "two words", "-store", "st"}, "",
       "velmorpatch: \"two words\" cannot be a name in the index (1 to 63 characters, no spaces, no folder)\n",
       1},
      {{"add", "a.qsc", "b.qsc", "-name", long_name, "-store", "st"}, "",
       "velmorpatch: \"" + long_name +
           "\" cannot be a name in the index (1 to 63 characters, no spaces, no folder)\n",
       1},
      {{"add", "a.qsc", "b.qsc", "-name", "sub/GAME.QSC", "-store", "st"}, "",
       "velmorpatch: \"sub/GAME.QSC\" cannot be a name in the index (1 to 63 characters, no spaces, no folder)\n",
       1},
      {{"add", "-qar", "game.qar", "-name", "maps\\LEVEL1.QSC", "b.qsc", "-store", "st"}, "",
       "velmorpatch: \"maps\\LEVEL1.QSC\" cannot be a name in the index (1 to 63 characters, no spaces, no "
       "folder)\n",
       1},
      {{"add", "a.qsc", "b.qsc", "-store", "afile/st"}, "",
       "velmorpatch: cannot write afile/st/" + h + ".patch\n", 1},
  });
  EXPECT_EQ(s.read("st/index"), "# kept as it is\n");
  EXPECT_FALSE(s.has("st/" + h + ".patch"));

  // An index that is there but cannot be read is never rewritten from nothing.
  s.mkdir("odd");
  s.mkdir("odd/index");
  expect_runs(s, {
      {{"add", "a.qsc", "b.qsc", "-store", "odd"}, "", "velmorpatch: cannot read odd/index\n", 1},
      {{"list", "-store", "odd"}, "", "velmorpatch: cannot read odd/index\n", 1},
  });
  EXPECT_FALSE(s.has("odd/" + h + ".patch"));
  EXPECT_FALSE(s.has("afile/st"));
}

TEST(Cli, AddRefusesAPatchThatAFullIndexCannotName) {
  Scratch s;
  s.write("a.qsc", "one\ntwo\n");
  s.write("b.qsc", "one\n2\n");
  s.mkdir("st");
  std::string index;
  for (int k = 0; k < 4096; ++k) {
    char hex[65];
    std::snprintf(hex, sizeof hex, "%064x", k);
    index += std::string(hex) + " 10 R" + std::to_string(k) + ".QSC\n";
  }
  s.write("st/index", index);
  const std::string h = hex_of("one\ntwo\n");
  expect_runs(s, {{{"add", "a.qsc", "b.qsc", "-store", "st"}, "",
                   "velmorpatch: index full (4096 rows)\n", 1}});
  EXPECT_EQ(s.read("st/index"), index);
  EXPECT_FALSE(s.has("st/" + h + ".patch"));

  // A row for the same original is updated in place even in a full index.
  std::string updated = index;
  updated.replace(0, 64, h);
  s.write("st/index", updated);
  ToolRun r = s.run({"add", "a.qsc", "b.qsc", "-store", "st"});
  EXPECT_EQ(r.status, 0) << r.err;
  updated.replace(64, 10, " 8 a.qsc");
  EXPECT_EQ(s.read("st/index"), updated);
}

// dravo reads the first 256 rows of the index: a row past them is written,
// and said to be of no use to the game.
TEST(Cli, AddWarnsOfARowPastTheRowsDravoReads) {
  Scratch s;
  s.write("a.qsc", "one\ntwo\n");
  s.write("b.qsc", "one\n2\n");
  s.write("c.qsc", "three\n");
  s.write("d.qsc", "3\n");
  s.mkdir("st");
  // 255 rows, with comments and a line that is no row between them.
  std::string index = "# shipped\n";
  for (int k = 0; k < 255; ++k) {
    char hex[65];
    std::snprintf(hex, sizeof hex, "%064x", k + 1);
    index += std::string(hex) + " 10 R" + std::to_string(k) + ".QSC\n";
    if (k == 100) index += "\nnot a row\n";
  }
  s.write("st/index", index);
  expect_runs(s, {
      {{"add", "a.qsc", "b.qsc", "-store", "st"}, report("a.qsc", "one\ntwo\n", "st", "1 hunk, 1 byte", 256), "", 0},
      {{"add", "c.qsc", "d.qsc", "-store", "st"}, report("c.qsc", "three\n", "st", "1 hunk, 1 byte", 257),
       "velmorpatch: warning: c.qsc is row 257 of st/index, and dravo reads only the first 256 rows: it will "
       "not use this patch\n",
       0},
      // The 256th row, replaced, is read all the same.
      {{"add", "a.qsc", "b.qsc", "-store", "st", "-name", "A.QSC"},
       report("A.QSC", "one\ntwo\n", "st", "1 hunk, 1 byte", 257), "", 0},
  });
  EXPECT_EQ(s.read("st/index"), index + hex_of("one\ntwo\n") + " 8 A.QSC\n" + hex_of("three\n") + " 6 c.qsc\n");
}

TEST(Cli, ApplyChecksThePatchAndTheOriginal) {
  Scratch s;
  s.write("a.qsc", "one\ntwo\nthree\n");
  s.write("b.qsc", "one\n2\nthree\n");
  ASSERT_EQ(s.run({"add", "a.qsc", "b.qsc", "-store", "st"}).status, 0);
  const std::string p = "st/" + hex_of("one\ntwo\nthree\n") + ".patch";
  const std::string patch = s.read(p);
  s.write("cut.patch", patch.substr(0, patch.size() - 2));
  s.write("foreign.patch", "PK\3\4 something else\n");
  s.write("wrongsize.qsc", "one\ntwo\n");
  s.write("wrongbytes.qsc", "one\ntwX\nthree\n");
  expect_runs(s, {
      {{"apply", p, "wrongsize.qsc", "out1"}, "",
       "velmorpatch: " + p + " refused: the original is not the size the patch was made against\n", 1},
      {{"apply", p, "wrongbytes.qsc", "out2"}, "",
       "velmorpatch: " + p + " refused: the original is not the file the patch was made against\n", 1},
      {{"apply", "cut.patch", "a.qsc", "out3"}, "",
       "velmorpatch: cut.patch refused: hunk payload truncated\n", 1},
      {{"apply", "foreign.patch", "a.qsc", "out4"}, "",
       "velmorpatch: foreign.patch: not an VELMORPATCH 1 file\n", 1},
      {{"apply", "missing.patch", "a.qsc", "out5"}, "", "velmorpatch: cannot read missing.patch\n", 1},
      {{"apply", p, "missing.qsc", "out6"}, "", "velmorpatch: cannot read missing.qsc\n", 1},
      {{"apply", p, "a.qsc", "no/such/out"}, "", "velmorpatch: cannot write no/such/out\n", 1},
      {{"apply", p, "a.qsc", "out.qsc"}, "velmorpatch: out.qsc (12 bytes)\n", "", 0},
  });
  for (const char* out : {"out1", "out2", "out3", "out4", "out5", "out6"}) EXPECT_FALSE(s.has(out)) << out;
  EXPECT_EQ(s.read("out.qsc"), "one\n2\nthree\n");
}

TEST(Cli, ListShowsEachRowAndWhyItCannotApply) {
  Scratch s;
  s.write("a.qsc", "one\ntwo\n");
  s.write("b.qsc", "one\n2\n");
  ASSERT_EQ(s.run({"add", "a.qsc", "b.qsc", "-store", "st"}).status, 0);
  const std::string good = hex_of("one\ntwo\n");
  const std::string header =
      "sha256 of original                                                    size  name\n";
  const std::string good_row = good + "         8  a.qsc\n";
  expect_runs(s, {{{"list", "-store", "st"}, header + good_row, "", 0}});

  // The row for another original is written in upper case; its patch file
  // bears the lower-case digest, as the tool writes it.
  std::string missing(64, 'a'), junk(64, 'b'), other(64, 'C'), other_lower(64, 'c');
  s.write("st/" + junk + ".patch", "not a patch\n");
  // A valid patch, but made for another original.
  s.write("st/" + other_lower + ".patch", s.read("st/" + good + ".patch"));
  std::string index = s.read("st/index");
  index += "# comment " + std::string(300, '#') + " " + missing + " 1 X\n";  // over-long comment
  index += "\r\n\n";
  index += missing + " 12 MISSING.QSC\n";
  index += std::string(63, 'a') + " 12 SHORTDIGEST.QSC\n";
  index += std::string(65, 'a') + " 12 LONGDIGEST.QSC\n";
  index += junk + " 12x BADSIZE.QSC\n";
  index += junk + " 12\n";
  index += junk + " 5 JUNK.QSC trailing words\n";
  index += other + " 8 OTHER.QSC\n";
  s.write("st/index", index);
  expect_runs(s, {{{"list", "-store", "st"},
                   header + good_row + missing + "        12  MISSING.QSC   [PATCH FILE MISSING]\n" +
                       junk + "         5  JUNK.QSC   [NOT A PATCH]\n" + other_lower +
                       "         8  OTHER.QSC   [PATCH IS FOR ANOTHER FILE]\n",
                   "velmorpatch: 3 rows in st cannot apply\n", 1}});

  s.write("st/index", good + " 8 a.qsc\n" + missing + " 12 MISSING.QSC\n");
  expect_runs(s, {{{"list", "-store", "st"},
                   header + good_row + missing + "        12  MISSING.QSC   [PATCH FILE MISSING]\n",
                   "velmorpatch: 1 row in st cannot apply\n", 1}});
}

}  // namespace
