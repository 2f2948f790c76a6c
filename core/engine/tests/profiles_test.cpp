/*
 * Checks how a game is recognised by the SHA-256 digest of its archive or script, and how the
 * settings of a matching profile reach the engine's options. The tests write lists, indexes,
 * profiles and game files into a temporary folder, call the profile functions and compare option
 * globals, result strings or captured stderr. The Profiles fixture points the settings store and
 * the profile base at that folder; ProfileGame adds an archive, the player's settings and a change
 * of working directory. Options, settings and base folder are process-wide, so set-up and
 * tear-down both reset them, and a command line has to be parsed before prof_load runs.
 */
#include "core/engine/profiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/common/qar_format.h"
#include "core/engine/engine.h"
#include "core/engine/options.h"
#include "core/engine/tests/temp_folder.h"
#include "core/msg.h"
#include "core/settings/config.h"
#include "core/sys.h"
#include "world/records/world.h"

namespace {

// The digits come from sha256_to_hex itself, so expected messages and profile file names have its
// letter case. The return copies the local buffer into a string.
std::string hex_of(const std::string& bytes) {
  Sha256Digest d;
  sha256_digest(bytes.data(), bytes.size(), &d);
  char hex[SHA256_HEX_SIZE];
  sha256_to_hex(d, hex);
  return hex;
}

std::string upper(std::string s) {
  // toupper needs a value in the range of unsigned char; without the inner cast a byte above 0x7F
  // could arrive as a negative number.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Parses a command line (after the program name) on fresh defaults.
void command_line(std::vector<std::string> words) {
  eng_option_defaults();
  // Static, so the words outlive the call: argv points into these strings, and they stay readable
  // until the next command line replaces them.
  static std::vector<std::string> storage;
  storage = {"dravo"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // The pointers are taken after the last insert, because growing the vector can move the strings.
  for (std::string& w : storage) argv.push_back(w.data());
  eng_parse_options(static_cast<int>(argv.size()), argv.data());
}

// Archives are matched by all their bytes. The carriage return is there on purpose: dropping it,
// as is done for scripts, would give another digest.
const std::string kArchive = "QAR archive bytes\r\n\x01\x02\x03";
// The two forms differ only in line ends, 34 bytes here and 36 with carriage returns. Both have to
// give the digest and size of this shorter form.
const std::string kScriptLf = "VIDEO S320x200;\nMAPFILE <L1.QLV>;\n";
const std::string kScriptCrLf = "VIDEO S320x200;\r\nMAPFILE <L1.QLV>;\r\n";

// Gives each test default options, an empty settings store and a profile base in a folder of its
// own.
class Profiles : public testing::Test {
 protected:
  void SetUp() override {
    eng_option_defaults();
    cfg_clear();
    // The path goes without its extension: the settings themselves are read from dravo.cfg beside
    // it.
    cfg_set_path((folder.dir() + "dravo").c_str());
    prof_set_base_folder(folder.dir().c_str());
  }
  void TearDown() override {
    // The null paths are set while the folder member still exists, so that no later test in the
    // process looks in a folder that has been removed.
    prof_set_base_folder(nullptr);
    cfg_clear();
    cfg_set_path(nullptr);
    eng_option_defaults();
  }
  TempFolder folder;
};

// Five lines give a row, in file order. The first word must be exactly 64 hex digits or the line
// is dropped, while an unusable script name costs only the script: THIRTEENCHARS is one character
// over the limit of 12, so row f stays with an empty name.
TEST_F(Profiles, KnownGamesListIsReadAsFarAsItCan) {
  const std::string a(64, 'a');
  // The raw bytes near the end are built with an explicit length of 4, since a plain literal would
  // stop at the zero byte. The row after them must still be read.
  std::string text = "# a comment line\n" +
                     a + " GAME.QSC\n" +                        // digest and script
                     upper(std::string(64, 'b')) + "\n" +       // upper case, no script
                     std::string(63, 'c') + " SHORT.QSC\n" +    // 63 digits: ignored
                     std::string(65, 'd') + " LONG.QSC\n" +     // 65 digits: ignored
                     std::string(63, 'e') + "g NOTHEX.QSC\n" +  // a letter g: ignored
                     "\t" + std::string(64, 'f') + "\tTHIRTEENCHARS# comment\r\n" +  // script too long
                     std::string(64, '1') + "#SCRIPT.QSC\n" +   // the comment hides the script
                     "GAME.QSC " + a + "\n" +                   // words swapped: ignored
                     "\n" + std::string("\xff\xfe\x00\x01", 4) + "\n" +
                     std::string(64, '2') + " LAST.QSC";        // no final line feed
  folder.write("known-games.txt", text);
  ASSERT_EQ(prof_read_known_games(folder.dir().c_str()), 5);
  struct Row {
    char digit;
    const char* script;
  };
  const Row rows[] = {{'a', "GAME.QSC"}, {'b', ""}, {'f', ""}, {'1', ""}, {'2', "LAST.QSC"}};
  for (int i = 0; i < 5; ++i) {
    char hex[SHA256_HEX_SIZE];
    // Turning the digest back into text gives small letters, so the row written in upper case is
    // expected as plain b digits.
    sha256_to_hex(prof_known_game(i)->digest, hex);
    EXPECT_EQ(std::string(hex), std::string(64, rows[i].digit)) << i;
    EXPECT_STREQ(prof_known_game(i)->script, rows[i].script) << i;
  }
  // The folder is taken with or without its final separator; a missing list gives 0.
  EXPECT_EQ(prof_read_known_games(folder.at("").substr(0, folder.dir().size() - 1).c_str()), 5);
  EXPECT_EQ(prof_read_known_games((folder.dir() + "nothing").c_str()), 0);
  EXPECT_EQ(prof_read_known_games(nullptr), 0);
}

// Turns a match into an argument list and feeds that list to the option parser, so both the words
// and the names they set are checked. When the row has no usable script, the matched file's name
// is taken with the extension QSC: Mixed.qar gives Mixed.QSC.
TEST_F(Profiles, KnownGameStartsWithItsArgumentList) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string known;
    std::vector<std::string> args;
    const char* archive;
    const char* script;
  };
  // THIRTEEN.QSCX has 13 characters, one too many, so the third case falls back to GAME.QSC as if
  // its row named no script.
  const Case cases[] = {
      {{{"GAME.QAR", kArchive}, {"OTHER.QSC", "x"}}, hex_of(kArchive) + " START.QSC\n",
       {"/games/x/dravo", "-QARGAME.QAR", "-QSCSTART.QSC"}, "GAME.QAR", "START.QSC"},
      {{{"Mixed.qar", kArchive}}, hex_of(kArchive) + "\n", {"/games/x/dravo", "-QARMixed.qar", "-QSCMixed.QSC"},
       "Mixed.qar", "Mixed.QSC"},
      {{{"GAME.QAR", kArchive}}, hex_of(kArchive) + " THIRTEEN.QSCX\n",
       {"/games/x/dravo", "-QARGAME.QAR", "-QSCGAME.QSC"}, "GAME.QAR", "GAME.QSC"},
      // Found through its script, hashed without carriage returns: no archive.
      {{{"MAIN.QSC", kScriptCrLf}}, hex_of(kScriptLf) + "\n", {"/games/x/dravo", "-QSCMAIN.QSC"}, "", "MAIN.QSC"},
  };
  for (const Case& c : cases) {
    TempFolder game;
    for (const auto& [name, bytes] : c.files) game.write(name, bytes);
    game.write("known-games.txt", c.known);
    // No successful call can give -1, so a count that was never written fails the check below.
    int count = -1;
    char** args = prof_known_game_args(game.dir().c_str(), "/games/x/dravo", &count);
    ASSERT_NE(args, nullptr) << c.files.front().first;
    ASSERT_EQ(count, static_cast<int>(c.args.size()));
    for (int i = 0; i < count; ++i) EXPECT_EQ(args[i], c.args[static_cast<size_t>(i)]);
    // A null pointer follows the counted words, as in the argv of main.
    EXPECT_EQ(args[count], nullptr);

    // The engine takes the names from that list.
    eng_option_defaults();
    eng_parse_options(count, args);
    // A match through a script passes no -QAR word, and the archive name is then the bare
    // extension.
    EXPECT_STREQ(eng_archive_name, c.archive[0] ? c.archive : ".QAR");
    EXPECT_STREQ(eng_script_name, c.script);
  }
}

TEST_F(Profiles, NoKnownGame) {
  // The junk shows that a failed search empties both buffers instead of leaving an old name in
  // them.
  char archive[16] = "junk", script[16] = "junk";
  // No list.
  folder.write("GAME.QAR", kArchive);
  EXPECT_EQ(prof_find_known_game(folder.dir().c_str(), archive, sizeof archive, script, sizeof script), 0);
  EXPECT_STREQ(archive, "");
  EXPECT_STREQ(script, "");
  // A list that names other games; a folder named like a game file is no file.
  folder.write("known-games.txt", hex_of("other") + " X.QSC\n" + hex_of("") + "\n");
  // The list holds the digest of zero bytes, which is what this folder would match if it were read
  // as an empty file.
  std::filesystem::create_directory(folder.at("DIR.QAR"));
  EXPECT_EQ(prof_find_known_game(folder.dir().c_str(), archive, sizeof archive, script, sizeof script), 0);
  EXPECT_EQ(prof_known_game_args(folder.dir().c_str(), "dravo", nullptr), nullptr);
  // Buffers shorter than 13 bytes find nothing.
  folder.write("known-games.txt", hex_of(kArchive) + "\n");
  // A name of 12 characters and its end mark need 13 bytes, and one short buffer is enough to
  // refuse the search. The last call succeeds with the same list and full buffers, so the size
  // alone made the difference.
  EXPECT_EQ(prof_find_known_game(folder.dir().c_str(), archive, 12, script, sizeof script), 0);
  EXPECT_EQ(prof_find_known_game(nullptr, archive, sizeof archive, script, sizeof script), 0);
  EXPECT_EQ(prof_find_known_game(folder.dir().c_str(), archive, sizeof archive, script, sizeof script), 1);
}

TEST_F(Profiles, ScanTakesGameFilesOnlyAndAtMost128) {
  int count = 0;
  folder.write("A.TXT", "a");
  folder.write("LONGERNAME12.QSC", "a");  // 16 characters
  folder.write("x.qsc.bak", "a");
  // Four separate reasons for refusal: a foreign extension, a name over 12 characters, a game
  // extension that is not at the end, and no such file.
  for (const char* name : {"A.TXT", "LONGERNAME12.QSC", "x.qsc.bak", "MISSING.QSC"})
    prof_hash_game_file(folder.dir().c_str(), name, &count);
  EXPECT_EQ(count, 0);

  folder.write("crlf.qsc", kScriptCrLf);
  folder.write("lf.QSC", kScriptLf);
  folder.write("crlf.QaR", kScriptCrLf);
  for (const char* name : {"crlf.qsc", "lf.QSC", "crlf.QaR"}) prof_hash_game_file(folder.dir().c_str(), name, &count);
  ASSERT_EQ(count, 3);
  // The kind is 1 for a script and 0 for an archive, whatever the letter case of the extension.
  EXPECT_EQ(prof_scanned_file(0)->kind, 1);
  EXPECT_EQ(prof_scanned_file(2)->kind, 0);
  // The scripts differ on disk by two carriage returns and still agree, while the archive with the
  // very bytes of crlf.qsc does not.
  EXPECT_TRUE(prof_scanned_file(0)->digest == prof_scanned_file(1)->digest);
  EXPECT_FALSE(prof_scanned_file(0)->digest == prof_scanned_file(2)->digest);  // archives are hashed whole

  // The count doubles as the index of the next free slot, so 127 puts the next file in the last
  // place without 127 files being hashed first.
  count = 127;
  prof_hash_game_file(folder.dir().c_str(), "lf.QSC", &count);
  EXPECT_EQ(count, 128);
  EXPECT_STREQ(prof_scanned_file(127)->name, "lf.QSC");
  // With the table full, the call must neither raise the count nor overwrite slot 127.
  prof_hash_game_file(folder.dir().c_str(), "crlf.qsc", &count);
  EXPECT_EQ(count, 128);
  EXPECT_STREQ(prof_scanned_file(127)->name, "lf.QSC");
}

TEST_F(Profiles, KnownScriptForAnArchive) {
  // The archives are named without a folder, so the game's folder has to be the working directory.
  InFolder in(folder.dir());
  ASSERT_TRUE(in.ok());
  folder.write("GAME.QAR", kArchive);
  folder.write("PLAIN.QAR", "plain");
  folder.write("known-games.txt", hex_of("plain") + "\n" + hex_of(kArchive) + " START.QSC\n");
  char script[13] = "junk";
  EXPECT_EQ(prof_known_script_for("GAME.QAR", script, sizeof script), 1);
  EXPECT_STREQ(script, "START.QSC");
  EXPECT_EQ(prof_known_script_for("PLAIN.QAR", script, sizeof script), 0);  // listed without a script
  EXPECT_STREQ(script, "");
  EXPECT_EQ(prof_known_script_for("NONE.QAR", script, sizeof script), 0);
  EXPECT_EQ(prof_known_script_for("LONGERTHAN12.QAR", script, sizeof script), 0);
  EXPECT_EQ(prof_known_script_for("", script, sizeof script), 0);
  // The buffer size is checked by itself: START.QSC needs only 10 bytes, yet 12 are refused.
  EXPECT_EQ(prof_known_script_for("GAME.QAR", script, 12), 0);

  // The parser uses it for an archive given alone.
  command_line({"game.qar"});
  EXPECT_STREQ(eng_archive_name, "GAME.QAR");
  EXPECT_STREQ(eng_script_name, "START.QSC");
  // A row without a script counts as no answer, so the parser derives the script from the
  // archive's own name.
  command_line({"-QARPLAIN.QAR"});
  EXPECT_STREQ(eng_script_name, "PLAIN.QSC");

  // The answer for the archive last asked for is kept.
  EXPECT_EQ(prof_known_script_for("GAME.QAR", script, sizeof script), 1);
  folder.write("known-games.txt", "");
  // The list is empty by now, so only the kept answer can give 1. It is recognised in another
  // letter case too.
  EXPECT_EQ(prof_known_script_for("game.qar", script, sizeof script), 1);
  EXPECT_STREQ(script, "START.QSC");
  // Asking for a second archive replaces the kept answer; GAME.QAR is then looked up afresh in the
  // empty list and is no longer known.
  EXPECT_EQ(prof_known_script_for("PLAIN.QAR", script, sizeof script), 0);
  EXPECT_EQ(prof_known_script_for("GAME.QAR", script, sizeof script), 0);
}

TEST_F(Profiles, KnownScriptNeedsAReadableArchive) {
  // A list row with the digest of nothing never matches a missing archive.
  InFolder in(folder.dir());
  ASSERT_TRUE(in.ok());
  folder.write("known-games.txt", hex_of("") + " EMPTY.QSC\n");
  char script[13];
  EXPECT_EQ(prof_known_script_for("MISSING.QAR", script, sizeof script), 0);
  // A file that exists but is empty does hash to the digest of nothing and matches. What counts is
  // whether the archive can be read.
  folder.write("EMPTY.QAR", "");
  EXPECT_EQ(prof_known_script_for("EMPTY.QAR", script, sizeof script), 1);
}

// A row needs exactly 64 hex digits, a whole size of 0 or more and a name; words after the name
// are ignored. A bad row is passed over and reading goes on, so the last line of the file still
// becomes row 3.
TEST_F(Profiles, IndexRowsAreCheckedOneByOne) {
  const std::string d(64, 'a');
  folder.write("velmorpatch/profiles/index",
               "# digest size name\n" +
               d + " 100 GAME.QAR\n" +
               upper(std::string(64, 'b')) + "\t0\tx.qsc extra words\n" +
               d + " -1 NEG.QAR\n" +
               d + " 12x ODD.QAR\n" +
               d + " 100\n" +
               std::string(65, 'c') + " 5 LONG.QAR\n" +
               std::string(63, 'c') + " 5 SHORT.QAR\n" +
               d + " 7 " + std::string(80, 'n') + "\n" +
               d + " 9 LAST.QAR");
  prof_read_index();
  ASSERT_EQ(prof_index_count(), 4);
  EXPECT_STREQ(prof_index_row(0)->name, "GAME.QAR");
  EXPECT_EQ(prof_index_row(0)->size, 100);
  EXPECT_STREQ(prof_index_row(1)->name, "x.qsc");
  EXPECT_EQ(prof_index_row(1)->size, 0);
  // A name of 80 letters is cut to 63 characters, and its row is kept.
  EXPECT_EQ(std::strlen(prof_index_row(2)->name), 63u);
  EXPECT_STREQ(prof_index_row(3)->name, "LAST.QAR");
  EXPECT_EQ(prof_index_row(4), nullptr);
}

// A game folder with an archive, the player's settings and a profile store.
class ProfileGame : public Profiles {
 protected:
  void SetUp() override {
    Profiles::SetUp();
    folder.write("GAME.QAR", kArchive);
    folder.write("dravo.cfg", "res_w = 800\n");
    in_ = std::make_unique<InFolder>(folder.dir());
  }
  void TearDown() override {
    // The working directory goes back before the temporary folder is deleted with the base
    // fixture, so the process is not left in a folder that is gone.
    in_.reset();
    Profiles::TearDown();
  }
  // Replaces the whole index with one row. Its name is in small letters while the file is
  // GAME.QAR, so a match also shows that letter case is ignored.
  void index_archive(const std::string& digest_hex, size_t size) {
    folder.write("velmorpatch/profiles/index", digest_hex + " " + std::to_string(size) + " game.qar\n");
  }
  // Profiles found by digest are reported with the base folder in front, unlike those found by
  // name, whose path is relative.
  std::string archive_profile() const { return folder.dir() + "velmorpatch/profiles/" + hex_of(kArchive) + ".cfg"; }
  static std::string load() {
    // Called before the capture starts, so that a line left open by an earlier message cannot put
    // a line break into the compared text.
    plat_console_line_start();
    testing::internal::CaptureStderr();
    prof_load();
    return testing::internal::GetCapturedStderr();
  }
  std::unique_ptr<InFolder> in_;
};

TEST_F(ProfileGame, ArchiveProfileByDigest) {
  index_archive(hex_of(kArchive), kArchive.size());
  folder.write("velmorpatch/profiles/" + hex_of(kArchive) + ".cfg",
               "args = -DIR profile-saves -QSCOTHER.QSC OTHER.QAR -QLVNOPE.QLV\nopengl = 1\nkey_panel = None\n");
  command_line({"-QARGAME.QAR", "-QSCGAME.QSC", "-DIRcmd-saves", "-QLVL1.QLV"});
  // A known value, so that the check below can tell whether prof_load touched the map's name.
  std::strcpy(level_map_name, "L1.QLV");
  // The message repeats the args as written, including the words that have no effect.
  EXPECT_EQ(load(), "profile: GAME.QAR enforced from " + archive_profile() +
                        " (-DIR profile-saves -QSCOTHER.QSC OTHER.QAR -QLVNOPE.QLV)\n");
  EXPECT_EQ(opt.opengl, 1);
  // None unbinds the key, which the option holds as 0.
  EXPECT_EQ(opt.key_panel, 0);
  // The profile's save folder wins; the game that runs never changes.
  EXPECT_STREQ(eng_save_dir, "profile-saves");
  EXPECT_STREQ(eng_archive_name, "GAME.QAR");
  EXPECT_STREQ(eng_script_name, "GAME.QSC");
  EXPECT_STREQ(level_map_name, "L1.QLV");
  EXPECT_STREQ(eng_map_option, "L1.QLV");
  // The store holds the player's settings again.
  EXPECT_STREQ(cfg_get("res_w", ""), "800");
  // The value has reached opt, but only the profile named it, so it must not stay in the store as
  // if it were the player's own.
  EXPECT_EQ(cfg_count("opengl"), 0);
}

// A map named in a profile's args would load in place of every map of the
// game: the map the command line gave (or none) stays.
TEST_F(ProfileGame, AProfilesMapNeverChangesWhichMapRuns) {
  index_archive(hex_of(kArchive), kArchive.size());
  folder.write("velmorpatch/profiles/" + hex_of(kArchive) + ".cfg", "args = -QLVNOPE.QLV\n");
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"-QARGAME.QAR"}, ""},
      {{"-QARGAME.QAR", "-QLVL1.QLV"}, "L1.QLV"},
  };
  for (const auto& [words, map] : cases) {
    command_line(words);
    load();
    EXPECT_STREQ(eng_map_option, map) << words.size();
  }
}

TEST_F(ProfileGame, CommandLineSaveFolderStaysWithoutOneInTheProfile) {
  index_archive(hex_of(kArchive), kArchive.size());
  // The second profile has args but no -DIR: parsing them must not put the save folder or the
  // script back to their defaults.
  for (const char* profile : {"opengl = 1\n", "args = -NFPS\nopengl = 1\n"}) {
    folder.write("velmorpatch/profiles/" + hex_of(kArchive) + ".cfg", profile);
    command_line({"-QARGAME.QAR", "-DIRcmd-saves"});
    load();
    EXPECT_EQ(opt.opengl, 1) << profile;
    EXPECT_STREQ(eng_save_dir, "cmd-saves") << profile;
    EXPECT_STREQ(eng_script_name, "GAME.QSC") << profile;
  }
}

// There is no index here, so the profiles are found by file name. The script's profile is laid
// over the archive's: res_w ends as 1280 instead of 640, while opengl, named only in the first,
// stays 1.
TEST_F(ProfileGame, ProfilesByNameArchiveFirst) {
  folder.write("velmorpatch/profiles/GAME.QAR.cfg", "opengl = 1\nres_w = 640\n");
  folder.write("velmorpatch/profiles/GAME.QSC.cfg", "res_w = 1280\n");
  command_line({"GAME.QAR"});
  EXPECT_EQ(load(), "profile: GAME.QAR enforced from velmorpatch/profiles/GAME.QAR.cfg\n"
                    "profile: GAME.QSC enforced from velmorpatch/profiles/GAME.QSC.cfg\n");
  EXPECT_EQ(opt.opengl, 1);
  EXPECT_EQ(opt.res_w, 1280);
}

// A profile's line starts a line of its own, even after an engine message,
// which leaves its line open.
TEST_F(ProfileGame, ProfileLinesStartALineOfTheirOwn) {
  folder.write("velmorpatch/profiles/GAME.QAR.cfg", "opengl = 1\n");
  command_line({"GAME.QAR"});
  // The steps of load() are spelled out because the engine message has to fall inside the capture,
  // between the line start and prof_load.
  plat_console_line_start();
  testing::internal::CaptureStderr();
  msg_printf("\n option  -XYZ  unknown ");
  prof_load();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n option  -XYZ  unknown \nprofile: GAME.QAR enforced from velmorpatch/profiles/GAME.QAR.cfg\n");
}

TEST_F(ProfileGame, DigestMessages) {
  // Same size and name, other digest.
  index_archive(std::string(64, '0'), kArchive.size());
  // Parsed once for all the loads below: prof_load reads the index again on each call, so each
  // rewritten index takes effect.
  command_line({"GAME.QAR"});
  EXPECT_EQ(load(), "profile: no profile for this GAME.QAR (size " + std::to_string(kArchive.size()) +
                        ", sha256 " + hex_of(kArchive) + ")\n");
  // Listed, but the profile file is missing.
  index_archive(hex_of(kArchive), kArchive.size());
  EXPECT_EQ(load(), "profile: index lists GAME.QAR but " + archive_profile() + " is missing\n");
  // Another size: the archive is not even hashed.
  index_archive(hex_of(kArchive), kArchive.size() + 1);
  EXPECT_EQ(load(), "");
  // A folder of the profile's name is no profile file.
  index_archive(hex_of(kArchive), kArchive.size());
  std::filesystem::create_directories(archive_profile());
  EXPECT_EQ(load(), "profile: index lists GAME.QAR but " + archive_profile() + " is missing\n");
}

TEST_F(ProfileGame, ScriptProfileByDigestInsideTheArchive) {
  // The script is read from the archive without carriage returns; both
  // profiles apply, the archive's first.
  std::vector<uint8_t> qar;
  // The entry is stored with its carriage returns, while the index gives digest and size without
  // them, 34 bytes and not 36.
  ASSERT_TRUE(qar_append_entry(&qar, "GAME.QSC",
                               {reinterpret_cast<const uint8_t*>(kScriptCrLf.data()), kScriptCrLf.size()}));
  const std::string archive(qar.begin(), qar.end());
  folder.write("GAME.QAR", archive);
  folder.write("velmorpatch/profiles/index", hex_of(archive) + " " + std::to_string(archive.size()) + " GAME.QAR\n" +
                                                 hex_of(kScriptLf) + " " + std::to_string(kScriptLf.size()) +
                                                 " GAME.QSC\n");
  const std::string profiles = folder.dir() + "velmorpatch/profiles/";
  folder.write("velmorpatch/profiles/" + hex_of(archive) + ".cfg", "opengl = 1\nres_w = 640\n");
  folder.write("velmorpatch/profiles/" + hex_of(kScriptLf) + ".cfg", "res_w = 1280\n");
  command_line({"GAME.QAR"});
  EXPECT_EQ(load(), "profile: GAME.QAR enforced from " + profiles + hex_of(archive) + ".cfg\n" +
                        "profile: GAME.QSC enforced from " + profiles + hex_of(kScriptLf) + ".cfg\n");
  EXPECT_EQ(opt.opengl, 1);
  EXPECT_EQ(opt.res_w, 1280);
}

TEST_F(ProfileGame, LooseScriptWithDosLineEnds) {
  folder.write("MAIN.QSC", kScriptCrLf);
  // The size in the index is 34 although the file has 36 bytes, so the row is considered only if
  // sizes are compared after the carriage returns are dropped. The message then shows that the
  // script was hashed.
  folder.write("velmorpatch/profiles/index",
               std::string(64, '0') + " " + std::to_string(kScriptLf.size()) + " main.qsc\n");
  command_line({"MAIN.QSC"});
  EXPECT_EQ(load(), "profile: no profile for this MAIN.QSC (size " + std::to_string(kScriptLf.size()) +
                        ", sha256 " + hex_of(kScriptLf) + ")\n");
}

TEST_F(ProfileGame, NoProfileSwitch) {
  folder.write("velmorpatch/profiles/GAME.QAR.cfg", "opengl = 1\n");
  command_line({"GAME.QAR", "-NOPROFILE"});
  EXPECT_EQ(prof_load(), 0);
  EXPECT_EQ(opt.opengl, 0);
  // The later switch wins, so -PROFILE takes back the -NOPROFILE before it.
  command_line({"GAME.QAR", "-NOPROFILE", "-PROFILE"});
  // Captured only to keep the profile line out of the test output; the text is not compared.
  testing::internal::CaptureStderr();
  EXPECT_EQ(prof_load(), 1);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(opt.opengl, 1);
}

}  // namespace
