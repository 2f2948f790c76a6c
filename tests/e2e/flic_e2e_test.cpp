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

// A 160 x 100 FLC of `frames` frames at 200 ms (several ticks each): a colour
// chunk, a full frame, then line deltas.
std::string animation(int frames) {
  FlicWriter w(false, 160, 100, 200);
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

}  // namespace
