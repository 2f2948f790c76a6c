// dravo's start-up and shutdown as a player sees them on the console.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/common/qar_format.h"
#include "core/common/sha256.h"
#include "process.h"

namespace {

const std::string kBanner =
    "\nVELMOR Orvane 0.2\n"
    "dravo - a runtime for games of the VELMOR engine, for Linux.\n"
    "Built with SDL3 (zlib licence), Dear ImGui (MIT licence), GTK 3 and GLib\n"
    "(LGPL 2.1 or later), FluidSynth (LGPL 2.1 or later) and libvorbis (BSD licence).\n";

const std::string kUsage =
    "\nUse: KLAT name[.QSC] [options]"
    "\n -QSC <QSC file>  -QLV <QLV file>   -QAR <QAR file>"
    "\n -DIR path  Path for saving         -D name[,val]  Define name"
    "\n -NODE n    Node # (0..1)           -COM n         Com port # (1..4)"
    "\n -R    Demo Record Mode             -P    Demo Replay Mode"
    "\n -NJ   Disable joystick             -NM   Disable mouse"
    "\n -OS   Disable sound                -OM   Disable music"
    "\n -OCD  Disable CD audio             -OT   Disable sound,music,CD,timer"
    "\n -AD   Use Adlib/OPL2 (default)     -RO   Use Wavetable/MPU401 for music"
    "\n -- windows runtime module ---------------------------------------------"
    "\n -WND  Start in window mode         -3D_SIMEYE SimulEye Shutter glasses"
    "\n -IPX  IPX network mode             -MODEM     2-player via modem"
    "\n -TCP  TCP/IP network mode"
    "\n -?    Help";

// Phase 1 names the in-game panel's key once the settings are read.
const std::string kPanelLine = "dravo: F11 opens the debug panel\n";

// No display and no video driver forced: what a player on a text console gets.
const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEO_DRIVER"};

class StartupProcess : public testing::Test {
 protected:
  void SetUp() override {
    folder = make_temp_folder("startup");
    write_file(folder + "/game.QSC", "// a game without a palette\n");
  }
  void TearDown() override { remove_tree(folder); }
  ProcessResult dravo(std::vector<std::string> args, std::vector<std::string> env = {}) {
    return run_process(DRAVO_BIN, args, folder, env);
  }
  // Starts in the folder side by side, each its words and its environment.
  using Starts = std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>;
  std::vector<ProcessResult> dravos(const Starts& starts) {
    std::vector<ProcessRun> runs;
    for (const auto& [args, env] : starts) runs.push_back({DRAVO_BIN, args, folder, env});
    return run_processes(runs);
  }
  std::string folder;
};

TEST_F(StartupProcess, NoArgumentsWithoutLauncherPrintsTheUsage) {
  // Without a display the launcher cannot open and says why; the usage needs
  // no window.
  ProcessResult r = dravo({}, kNoDisplay);
  EXPECT_EQ(r.exit_code, 0);
  const std::string unavailable = "dravo: launcher unavailable (";
  ASSERT_EQ(r.err.compare(0, kBanner.size(), kBanner), 0) << r.err;
  size_t line_end = r.err.find(")\n", kBanner.size());
  ASSERT_NE(line_end, std::string::npos) << r.err;
  EXPECT_EQ(r.err.compare(kBanner.size(), unavailable.size(), unavailable), 0) << r.err;
  EXPECT_EQ(r.err.substr(line_end + 2), kUsage);
  EXPECT_EQ(r.out, "");
}

TEST_F(StartupProcess, QuestionMarksPrintTheUsage) {
  Starts starts;
  for (const char* word : {"?", "-?", "/?"})
    for (const std::vector<std::string>& env : {std::vector<std::string>{}, kNoDisplay}) starts.push_back({{word}, env});
  std::vector<ProcessResult> results = dravos(starts);
  for (size_t i = 0; i < starts.size(); ++i) {
    const std::string& word = starts[i].first[0];
    const ProcessResult& r = results[i];
    EXPECT_EQ(r.exit_code, 0) << word;
    // The parser does not know the word itself (said once, though the command
    // line is parsed twice); phase 1 then prints the usage.
    std::string unknown = "\n option  " + word + "  unknown ";
    EXPECT_EQ(r.err, kBanner + unknown + kUsage) << word << (starts[i].second.empty() ? "" : ", no display");
  }
}

// A start-up that fails ends with status 1. A game whose archive and script
// are both missing is named before any window opens, with a display or
// without one: by its archive when one is named, else by its script; a word
// without an extension names a game of either kind.
TEST_F(StartupProcess, FailedStartUpEndsWithStatusOne) {
  struct Case {
    std::vector<std::string> words;
    const char* said;
  } cases[] = {
      {{"NOSUCH.QAR"}, "Archive NOSUCH.QAR not found"},
      {{"-QAR", "NOSUCH.QAR", "-QSC", "NONE.QSC"}, "Archive NOSUCH.QAR not found"},
      {{"-QSC", "NONE.QSC"}, "Script NONE.QSC not found"},
      {{"nosuch"}, "Game nosuch not found: there is no nosuch.QAR or nosuch.QSC"},
      {{"-WND"}, "No game named: give its script (.QSC) or its archive (.QAR); -? lists the options"},
  };
  Starts starts;
  for (const Case& c : cases)
    for (const std::vector<std::string>& env : {std::vector<std::string>{}, kNoDisplay}) {
      std::vector<std::string> words = c.words;
      words.insert(words.end(), {"-OT", "-NM", "-NJ"});
      starts.push_back({words, env});
    }
  // A game of loose files without an archive says nothing of the archive.
  starts.push_back({{"game", "-OT", "-NM", "-NJ"}, {}});
  std::vector<ProcessResult> results = dravos(starts);
  for (size_t i = 0; i + 1 < results.size(); ++i) {
    const Case& c = cases[i / 2];
    EXPECT_EQ(results[i].exit_code, 1) << c.said;
    EXPECT_EQ(results[i].err, kBanner + "\n" + c.said + "\n") << (i % 2 ? "no display" : "");
  }
  const ProcessResult& loose = results.back();
  EXPECT_EQ(loose.exit_code, 1) << "a game without a palette cannot start";
  EXPECT_EQ(loose.err.find("Archive"), std::string::npos) << loose.err;
  EXPECT_NE(loose.err.find("\nWorld definition game.QSC opened... "), std::string::npos) << loose.err;
}

// A game file the engine cannot use is named with what is wrong with it, and
// the start fails: a name longer than a DOS name, or an archive cut short,
// wherever the cut falls.
TEST_F(StartupProcess, LongNamesAndDamagedArchivesAreNamed) {
  // GAME.QAR holds the script and then a picture.
  std::string script = "// the game's script\n";
  for (uint32_t k = 0, x = 7; k < 40; ++k, x = x * 1103515245u + 12345u)
    script += "SKILL S" + std::to_string(x >> 8) + " { VAL " + std::to_string(x % 977) + "; }\n";
  const std::string picture(300, 'p');
  std::vector<uint8_t> archive;
  auto add = [&](const char* name, const std::string& text) {
    ASSERT_TRUE(qar_append_entry(&archive, name, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  };
  add("GAME.QSC", script);
  const size_t second = archive.size();
  ASSERT_GT(second, 100u) << "the cut at 100 bytes falls in the script";
  add("LAST.PCX", picture);
  const std::string whole(archive.begin(), archive.end());
  struct Case {
    std::string folder;
    std::vector<std::string> words;
    std::string archive_bytes;  // written as GAME.QAR, or as the file the words name
    std::string said;
  } cases[] = {
      {"long", {"games/sub/LONGGAMENAME.QAR"}, whole, "Archive name LONGGAMENAME.QAR is longer than 12 characters"},
      {"longqar", {"-QAR", "LONGGAMENAME.QAR"}, whole, "Archive name LONGGAMENAME.QAR is longer than 12 characters"},
      {"longqsc", {"-QSC", "LONGSCRIPTNAME.QSC"}, script, "Script name LONGSCRIPTNAME.QSC is longer than 12 characters"},
      {"longqlv", {"-QAR", "GAME.QAR", "-QLVROOMROOMROOMROOMR"}, whole,
       "Map name ROOMROOMROOMROOMR is longer than 12 characters"},
      {"cut10", {"GAME.QAR"}, whole.substr(0, 10), "Archive GAME.QAR is damaged: its directory ends past the file's end"},
      {"cut17", {"GAME.QAR"}, whole.substr(0, 17), "Archive GAME.QAR is damaged: its directory ends past the file's end"},
      {"cut100", {"GAME.QAR"}, whole.substr(0, 100), "Archive GAME.QAR is damaged: entry GAME.QSC is cut short"},
      {"cutin", {"GAME.QAR"}, whole.substr(0, second + 30), "Archive GAME.QAR is damaged: entry LAST.PCX is cut short"},
      {"short1", {"GAME.QAR"}, whole.substr(0, whole.size() - 1),
       "Archive GAME.QAR is damaged: entry LAST.PCX is cut short"},
      {"typed", {"-QAR", "sub/GAME.QAR", "-QSC", "GAME.QSC"}, whole.substr(0, 100),
       "Archive sub/GAME.QAR is damaged: entry GAME.QSC is cut short"},
  };
  std::vector<ProcessRun> runs;
  for (const Case& c : cases) {
    std::string at = folder + "/" + c.folder;
    std::string file = c.words.back();
    if (file[0] == '-' || c.words.size() > 2) file = c.words[1];
    std::system(("mkdir -p '" + at + "/" + file.substr(0, file.find_last_of('/') + 1) + "'").c_str());
    write_file(at + "/" + file, c.archive_bytes);
    std::vector<std::string> words = c.words;
    words.insert(words.end(), {"-OT", "-NM", "-NJ"});
    runs.push_back({DRAVO_BIN, words, at});
  }
  // An empty archive holds no script.
  std::system(("mkdir -p '" + folder + "/empty'").c_str());
  write_file(folder + "/empty/GAME.QAR", "");
  runs.push_back({DRAVO_BIN, {"GAME.QAR", "-OT", "-NM", "-NJ"}, folder + "/empty"});
  std::vector<ProcessResult> results = run_processes(runs);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(results[i].exit_code, 1) << cases[i].folder;
    EXPECT_EQ(results[i].err, kBanner + "\n" + cases[i].said + "\n") << cases[i].folder;
  }
  const ProcessResult& empty = results.back();
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_NE(empty.err.find("\nArchive GAME.QAR is empty\n"), std::string::npos) << empty.err;
}

TEST_F(StartupProcess, PhasesPrintTheirMessagesInOrder) {
  // The one start that sits through the start-up's pause, as a player's does.
  ProcessResult r = dravo({"game", "-OT", "-bogus", "-NM", "-NJ"}, {kNoStartPause});
  EXPECT_EQ(r.exit_code, 1) << "a game without a palette cannot start";
  const std::string expected_order[] = {
      kBanner,
      "\n option  -bogus  unknown ",  // once, though phase 1 parses the command line again
      kPanelLine,
      "\nTest run without sound, music, CD audio & timer",
      "\nWorld definition game.QSC opened... ",
      " KB virtual memory free\n",
      "\r\nVizuzud - scanning world description...",
      "\nInitializing nexus - ",
      " KB virtual memory left\n",
  };
  size_t at = 0;
  for (const std::string& part : expected_order) {
    size_t found = r.err.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\nin:\n" << r.err;
    at = found + part.size();
  }
  EXPECT_EQ(r.err.find("Mouse found"), std::string::npos);
  EXPECT_EQ(r.err.find("Joystick found"), std::string::npos);
  EXPECT_EQ(r.err.find("unknown", r.err.find("unknown") + 1), std::string::npos) << r.err;
  // The failed start's last line ends, so the shell's prompt starts a line of its own.
  const std::string end = "engine shutdown\n";
  ASSERT_GE(r.err.size(), end.size());
  EXPECT_EQ(r.err.substr(r.err.size() - end.size()), end) << r.err;
}

TEST_F(StartupProcess, DevicesThatAreMissingAreNamed) {
  const char* soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  const bool have_soundfont = access(soundfont, R_OK) == 0;
  Starts starts = {
      {{"game", "-NM", "-NJ"}, {"SDL_AUDIO_DRIVER=no-such-driver"}},
      {{"game", "-NM", "-NJ"}, {"SDL_AUDIO_DRIVER=dummy", "DRAVO_SOUNDFONT=/no/such.sf2"}},
      {{"game", "-OS", "-OM", "-NM", "-NJ"}, {"SDL_AUDIO_DRIVER=no-such-driver"}},
  };
  if (have_soundfont)
    starts.push_back({{"game", "-NM", "-NJ"}, {"SDL_AUDIO_DRIVER=dummy", std::string("DRAVO_SOUNDFONT=") + soundfont}});
  std::vector<ProcessResult> results = dravos(starts);
  const ProcessResult &r = results[0], &found = results[1], &off = results[2];
  EXPECT_EQ(r.exit_code, 1) << "a game without a palette cannot start";
  EXPECT_NE(r.err.find("\nNo sound device found - sound shutdown"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nNo music device found - music shutdown"), std::string::npos);
  EXPECT_NE(found.err.find("\ndravo mixer (dummy) activated for polyphonic sound"), std::string::npos) << found.err;
  // A SoundFont named that does not load is named, and an installed one plays
  // the music all the same.
  EXPECT_NE(found.err.find("\ndravo: DRAVO_SOUNDFONT names /no/such.sf2, which does not load (No such file or "
                           "directory); trying the others\n"),
            std::string::npos)
      << found.err;
  bool any_installed = false;
  for (const char* path : {"/usr/share/soundfonts/default.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                           "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"})
    any_installed = any_installed || access(path, R_OK) == 0;
  EXPECT_NE(found.err.find(any_installed ? "\nFluidSynth activated for music"
                                         : "\nNo music device found - music shutdown\ndravo: MIDI needs a SoundFont"),
            std::string::npos)
      << found.err;
  if (have_soundfont) {
    const ProcessResult& music = results[3];
    EXPECT_NE(music.err.find("\nFluidSynth activated for music"), std::string::npos) << music.err;
  }
  EXPECT_EQ(off.err.find("No sound device"), std::string::npos) << "sound switched off is not missing";
  EXPECT_EQ(off.err.find("No music device"), std::string::npos);
}

// A known game beside a program started through a relative path: start-up
// enters the program's folder and still reads the settings file beside it.
TEST_F(StartupProcess, ARelativeProgramPathFindsItsSettingsBesideIt) {
  std::string sub = folder + "/sub";
  ASSERT_EQ(std::system(("mkdir -p '" + sub + "' && cp '" DRAVO_BIN "' '" + sub + "/dravo'").c_str()), 0);
  const std::string script = "// a known game\n";
  write_file(sub + "/GAME.QSC", script);
  Sha256Digest digest;
  sha256_digest(script.data(), script.size(), &digest);
  char hex[65];
  sha256_to_hex(digest, hex);
  write_file(sub + "/known-games.txt", std::string(hex) + " GAME.QSC\n");
  write_file(sub + "/dravo.cfg", "no_timed=1\nno_mouse=1\nno_joy=1\n");
  ProcessResult r = run_process("sub/dravo", {}, folder);
  EXPECT_EQ(r.exit_code, 1) << "a game without a palette cannot start";
  EXPECT_NE(r.err.find("dravo: known game found beside the program\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nTest run without sound, music, CD audio & timer"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nWorld definition GAME.QSC opened... "), std::string::npos) << r.err;
}

// One fault of a map counts one error, and the list shows that one report,
// whichever way the game comes to the map: at start-up, through a LEVEL
// whose script names it, or through a MAP.
TEST_F(StartupProcess, AMapFaultCountsOneErrorOnEveryWayIntoAMap) {
  ASSERT_EQ(std::system(("cp '" DEMO_DIR "/DEMO.QAR' '" + folder + "/DEMO.QAR'").c_str()), 0);
  write_file(folder + "/ROOM.QLV", "VERTEX 0 0;\nVERTEX 64 0;\nVERTEX 64 64;\nREGION hall 0 32;\n"
                                   "PLAYER_START 16 16 0 hall;\n");
  write_file(folder + "/BAD.QLV", "VERTEX 0 0;\nWALL w 0 3 A A;\n");  // there is no vertex 3
  write_file(folder + "/GAME.QSC",
             "ifdef START; MAPFILE <BAD.QLV>; ifelse; MAPFILE <ROOM.QLV>; endif;\n"
             "PALETTE game_pal { PALFILE <DEMOPAL.PCX>; }\n"
             "SKILL t { VAL 0; }\n"
             "EACH_TICK step;\n"
             "ACTION step {\n"
             "  ADD t, 1;\n"
             "  IF (t == 3) {\n"
             "    ifdef LEVEL; LEVEL \"OTHER.QSC\"; endif;\n"
             "    ifdef MAP; MAP \"BAD.QLV\"; endif;\n"
             "  }\n"
             "  IF (t == 9) { EXIT; }\n"
             "}\n");
  write_file(folder + "/OTHER.QSC", "MAPFILE <BAD.QLV>;\nPALETTE game_pal { PALFILE <DEMOPAL.PCX>; }\n");
  const char* ways[] = {"START", "LEVEL", "MAP"};
  Starts starts;
  for (const char* way : ways)
    starts.push_back({{"-QSC", "GAME.QSC", "-QAR", "DEMO.QAR", "-OT", "-NM", "-NJ", "-WND", "-D", way}, {}});
  std::vector<ProcessResult> results = dravos(starts);
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(ways[i]);
    const std::string& err = results[i].err;
    EXPECT_EQ(results[i].exit_code, 1) << err;
    EXPECT_NE(err.find("\n  #1 BAD.QLV line 2: WALL w 0 3 A A;"), std::string::npos) << err;
    EXPECT_EQ(err.find("\n  #2 "), std::string::npos) << err;
    // Every summary (a failed start prints one, and its shutdown another) counts the one.
    size_t summaries = 0;
    for (size_t at = err.find(" Errors - "); at != std::string::npos; at = err.find(" Errors - ", at + 1)) {
      ++summaries;
      EXPECT_EQ(err.substr(err.rfind('\n', at) + 1, at - err.rfind('\n', at) - 1), "1") << err;
    }
    EXPECT_GE(summaries, 1u) << err;
  }
}

TEST_F(StartupProcess, VideoThatCannotStartIsFatal) {
  ProcessResult r = dravo({"game"}, {"SDL_VIDEO_DRIVER=no-such-driver"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, kBanner + "dravo: SDL video failed: no-such-driver not available\n" +
                       "dravo: fatal: Cannot create the main window.\n");
}

}  // namespace
