// Full-screen FLIC play in a game folder, run as dravo in deterministic mode:
// each tick prints FLIC_FRAME to a print file, so the frames shown, STOP_FLIC's
// two steps, a streamed file cut short and a missing file show as numbers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "palette_picture.h"
#include "process.h"
#include "render_sw/tests/flic_writer.h"

namespace {

// The game: a palette, one FLIC object, and an action per tick that prints
// the tick number and FLIC_FRAME; the scenario's own lines start and stop play.
// The game ends three ticks after play has ended, or at the last tick.
std::string flic_script(const std::string& start, const std::string& each_tick, int last_tick) {
  return "# FLIC play, written as a game author writes.\n"
         "/* a palette file and an animation in angle brackets */\n"
         "DEFINE LAST_TICK, " + std::to_string(last_tick) + ";\n"
         "PALETTE colours { PALFILE <COLOURS.PCX>; }\n"
         "FLIC anim, <ANIM.FLC>;\n"
         "SKILL n { VAL 0; }\n"
         "SKILL seen { VAL 0; }\n"
         "SKILL after { VAL 0; }\n"
         "STRING gap, \" \";\n"
         "STRING line_end, \"\\n\";\n"
         "IF_START start;\n"
         "EACH_TICK each_tick;\n"
         "ACTION start { PRINTFILE \"flic\", 0; " + start + " }\n"
         "ACTION each_tick {\n"
         "  ADD n, 1;\n"
         "  PRINT_VALUE n; PRINT_STRING gap; PRINT_VALUE FLIC_FRAME; PRINT_STRING line_end;\n" +
         each_tick +
         "  IF (FLIC_FRAME > 0) { SET seen, 1; }\n"
         "  IF (seen == 1) { IF (FLIC_FRAME == 0) { ADD after, 1; } }\n"
         "  IF (after == 3) { EXIT; }\n"
         "  IF (n == LAST_TICK) { EXIT; }\n"
         "}\n";
}

// A 160 x 100 FLC of `frames` frames at 200 ms (several ticks each) or
// `speed` ms: a colour chunk, a full frame, then line deltas.
std::string animation(int frames, int speed = 200) {
  FlicWriter w(false, 160, 100, static_cast<uint32_t>(speed));
  ChunkBytes colours;
  colours.u16(1).u8(0).u8(0);
  for (int i = 0; i < 256; ++i) colours.u8(i / 4).u8(63 - i / 4).u8(i % 64);
  ChunkBytes full;
  for (int i = 0; i < 160 * 100; ++i) full.u8(i % 200 + 1);
  w.chunk(4, colours).chunk(16, full).end_frame();
  for (int f = 1; f < frames; ++f) {
    ChunkBytes delta;
    delta.u16(f).u16(1).u8(1).u8(0).u8(-10).u8(f + 40);
    w.chunk(12, delta).end_frame();
  }
  FlicBytes bytes = w.finish();
  return std::string(bytes.begin(), bytes.end());
}

// FLIC_FRAME / 1024 of each printed tick, in tick order.
std::vector<int> frames_of(const std::string& text) {
  std::vector<int> out;
  std::stringstream s(text);
  double tick, frame;
  while (s >> tick >> frame) out.push_back(static_cast<int>(frame));
  return out;
}

class FlicGame : public testing::Test {
 protected:
  void SetUp() override {
    folder = make_temp_folder("flic");
    write_file(folder + "/COLOURS.PCX", palette_picture());
    write_file(folder + "/ANIM.FLC", animation(4));
  }
  void TearDown() override { remove_tree(folder); }
  ProcessResult run(const std::string& start, const std::string& each_tick = "", int last_tick = 400) {
    write_file(folder + "/GAME.QSC", flic_script(start, each_tick, last_tick));
    ProcessResult r = run_process(DRAVO_BIN, {"GAME.QSC", "-OS", "-OM", "-OCD", "-NM", "-NJ", "-WND", "-DETERMINISTIC"},
                                  folder, {}, 120);
    console = r.err;
    return r;
  }
  std::vector<int> printed() { return frames_of(read_file(folder + "/flic0.TXT")); }
  std::string folder;
  std::string console;
};

// The frames counted while they show, then 0 once play has ended. Ticks that
// share a frame show the same number; the last frame number lasts only until
// the next frames end play, which may pass without a tick.
void expect_plays_to(const std::vector<int>& f, int last) {
  ASSERT_GE(f.size(), 4u);
  ASSERT_LT(f.size(), 400u) << "play did not end";
  int highest = 0;
  for (size_t i = 1; i < f.size(); ++i) {
    if (f[i] != 0) {
      EXPECT_GE(f[i], f[i - 1]) << i;
    }
    highest = std::max(highest, f[i]);
  }
  EXPECT_GE(highest, last - 1);
  EXPECT_LE(highest, last);
  EXPECT_EQ(f.back(), 0);
  // Every frame number before the last shows on some tick.
  for (int k = 1; k < last; ++k) EXPECT_NE(std::find(f.begin(), f.end(), k), f.end()) << k;
}

TEST_F(FlicGame, AnObjectPlaysEveryFrameThenEnds) {
  ProcessResult r = run("PLAY_FLIC anim;");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("Errors"), std::string::npos) << r.err;
  expect_plays_to(printed(), 4);
}

TEST_F(FlicGame, AStreamedFilePlaysAndOneCutShortEndsInOrder) {
  write_file(folder + "/MOVIE.FLC", animation(4));
  ProcessResult whole = run("PLAY_FLICFILE \"MOVIE.FLC\";");
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  expect_plays_to(printed(), 4);
  // The header promises 6 frames; the file ends inside the fourth.
  std::string cut = animation(6);
  cut.resize(cut.size() - 2 * 30 - 10);
  write_file(folder + "/MOVIE.FLC", cut);
  write_file(folder + "/flic0.TXT", "");
  ProcessResult r = run("PLAY_FLICFILE \"MOVIE.FLC\";");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  expect_plays_to(printed(), 3);
}

TEST_F(FlicGame, StopFlicEndsPlayOnTheNextFrame) {
  ProcessResult r = run("PLAY_FLIC anim;", "  IF (FLIC_FRAME == 2) { STOP_FLIC; }\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<int> f = printed();
  ASSERT_LT(f.size(), 400u) << console;
  auto at = std::find(f.begin(), f.end(), 2);
  ASSERT_NE(at, f.end());
  // The tick that stopped it still shows frame 2, as do ticks of the same
  // frame; the next frame ends play and frame 3 never shows.
  while (at != f.end() && *at == 2) ++at;
  ASSERT_NE(at, f.end());
  EXPECT_EQ(*at, 0);
  EXPECT_EQ(std::count(f.begin(), f.end(), 3), 0);
  EXPECT_EQ(f.back(), 0);
}

TEST_F(FlicGame, AMissingFileIsReportedAndTheGameGoesOn) {
  ProcessResult r = run("PLAY_FLICFILE \"NONE.FLC\";", "", 24);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("in action start"), std::string::npos) << r.err;
  std::vector<int> f = printed();
  ASSERT_EQ(f.size(), 24u) << console;
  for (int v : f) EXPECT_EQ(v, 0);
}

// A FLIC texture whose file's first frame is damaged: one report names it,
// and the game does not start.
TEST_F(FlicGame, ATextureWithoutAUsableFirstFrameIsReportedOnce) {
  std::string broken = animation(2);
  broken[128 + 4] = 0x12;  // the first frame's magic
  write_file(folder + "/BROKEN.FLC", broken);
  write_file(folder + "/GAME.QSC",
             "PALETTE colours { PALFILE <COLOURS.PCX>; }\n"
             "FLIC film, <BROKEN.FLC>;   # its header is sound\n"
             "TEXTURE screen { FLIC film; }\n"
             "IF_START start;\n"
             "ACTION start { EXIT; }\n");
  ProcessResult r = run_process(DRAVO_BIN, {"GAME.QSC", "-OT", "-NM", "-NJ", "-WND"}, folder, {}, 120);
  EXPECT_FALSE(r.timed_out);
  EXPECT_NE(r.err.find("\n  #1 GAME.QSC line 3: FLIC film;"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("#2"), std::string::npos) << r.err;
}

// A MAP asked for in the tick that first sees FLIC_FRAME 0 changes the level:
// the cut-scene has ended for the game commands as it has for the script, in
// ordinary play as in deterministic play.
TEST_F(FlicGame, AMapAskedForRightAfterTheCutSceneChangesTheLevel) {
  write_file(folder + "/ROOM1.QLV", "VERTEX 0 0;\nVERTEX 64 0;\nVERTEX 64 64;\nREGION hall 0 32;\n"
                                    "PLAYER_START 16 16 0 hall;\n");
  write_file(folder + "/ROOM2.QLV", "VERTEX 0 0;\nVERTEX 32 0;\nVERTEX 32 32;\nREGION crypt -8 24;\n"
                                    "PLAYER_START 8 8 0 crypt;\n");
  write_file(folder + "/GAME.QSC",
             "# The cut-scene, then the next room.\n"
             "MAPFILE <ROOM1.QLV>;\n"
             "PALETTE colours { PALFILE <COLOURS.PCX>; }\n"
             "FLIC cut, <ANIM.FLC>;\n"
             "SKILL asked { VAL 0; }\n"
             "SKILL after { VAL 0; }\n"
             "SKILL n { VAL 0; }\n"
             "IF_START start;\n"
             "EACH_TICK each_tick;\n"
             "ACTION start {\n"
             "  PRINTFILE \"map\", 0;\n"
             "  PLAY_FLIC cut;\n"
             "  WAIT 2;\n"
             "  WHILE (FLIC_FRAME > 0) { WAIT 1; }\n"
             "  MAP \"ROOM2.QLV\";\n"
             "  SET asked, 1;\n"
             "}\n"
             "ACTION each_tick {\n"
             "  ADD n, 1;\n"
             "  IF (asked == 1) { ADD after, 1; }\n"
             "  IF (after == 2) { PRINT_VALUE RESULT; EXIT; }\n"
             "  IF (n == 400) { EXIT; }\n"
             "}\n");
  for (const char* mode : {"-NDETERMINISTIC", "-DETERMINISTIC"}) {
    SCOPED_TRACE(mode);
    write_file(folder + "/map0.TXT", "");
    ProcessResult r =
        run_process(DRAVO_BIN, {"GAME.QSC", "-OS", "-OM", "-OCD", "-NM", "-NJ", "-WND", mode}, folder, {}, 120);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(folder + "/map0.TXT"), "2.000") << "another level loaded\n" << r.err;
  }
}

// Under -DETERMINISTIC a cut-scene steps by the ticks' time, as many of its
// frames in a tick as their time allows: 60 frames of 10 ms hold the world for
// the same ticks at every frame rate. At 1000 / 32 ms a tick, tick 19 has
// seen 593 ms (59 frames) and tick 20 the 60th; tick 21 ends the play and
// tick 22 gives the display back, so 21 ticks see FLIC_FRAME above 0 and the
// player walks from tick 22 on.
TEST_F(FlicGame, TheWorldWaitsForACutSceneTheSameTicksAtEveryFrameRate) {
  write_file(folder + "/ANIM.FLC", animation(60, 10));
  write_file(folder + "/HALL.QLV", "VERTEX 0 0;\nVERTEX 1000 0;\nVERTEX 1000 64;\nVERTEX 0 64;\n"
                                   "REGION hall 0 32;\n"
                                   "WALL edge 0 1 hall hall;\nWALL edge 1 2 hall hall;\n"
                                   "WALL edge 2 3 hall hall;\nWALL edge 3 0 hall hall;\n"
                                   "PLAYER_START 10 32 0 hall;\n");
  write_file(folder + "/GAME.QSC",
             "MAPFILE <HALL.QLV>;\n"
             "PALETTE colours { PALFILE <COLOURS.PCX>; }\n"
             "FLIC cut, <ANIM.FLC>;\n"
             "BMAP stones, <COLOURS.PCX>;\n"
             "TEXTURE stone { BMAPS stones; }\n"
             "WALL edge { TEXTURE stone; }\n"
             "SKILL n { VAL 0; }\n"
             "SKILL held { VAL 0; }   // the ticks that see the cut-scene\n"
             "STRING gap, \" \";\n"
             "IF_START start;\n"
             "EACH_TICK stride;\n"
             "ACTION start { PRINTFILE \"walk\", 0; PLAY_FLIC cut; }\n"
             "ACTION stride {\n"
             "  ADD n, 1;\n"
             "  SET PLAYER_VX, 0.25;\n"
             "  IF (FLIC_FRAME > 0) { ADD held, 1; }\n"
             "  IF (n == 150) { PRINT_VALUE held; PRINT_STRING gap; PRINT_VALUE PLAYER_X; EXIT; }\n"
             "}\n");
  std::vector<std::string> folders;
  std::vector<ProcessRun> runs;
  for (const char* rate : {"-MAXFPS20", "-MAXFPS60", "-MAXFPS200"}) {
    std::string work = make_temp_folder("flicrate");
    ASSERT_FALSE(work.empty());
    for (const char* name : {"ANIM.FLC", "HALL.QLV", "GAME.QSC", "COLOURS.PCX"})
      write_file(work + "/" + name, read_file(folder + "/" + name));
    folders.push_back(work);
    runs.push_back({DRAVO_BIN, {"GAME.QSC", "-OS", "-OM", "-OCD", "-NM", "-NJ", "-WND", "-DETERMINISTIC", "-NVSYNC", rate},
                    work, {}, 120});
  }
  std::vector<ProcessResult> results = run_processes(runs);
  std::vector<std::string> prints;
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(results[i].exit_code, 0) << results[i].err;
    prints.push_back(read_file(folders[i] + "/walk0.TXT"));
    remove_tree(folders[i]);
  }
  EXPECT_EQ(prints[0].compare(0, 7, "21.000 "), 0) << prints[0];
  EXPECT_NE(prints[0], "21.000 10.000") << "the player walked";
  EXPECT_EQ(prints[1], prints[0]) << "60 frames a second, 20: " << prints[0];
  EXPECT_EQ(prints[2], prints[0]) << "200 frames a second";
}

}  // namespace
