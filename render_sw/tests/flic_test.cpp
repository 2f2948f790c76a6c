// FLIC files from the project's own writer: header checks, golden decodes of
// every chunk kind in both layouts, damaged files, and the full-screen player.
#include "render_sw/flic.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/engine_state.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_video.h"
#include "core/tests/report_count.h"
#include "render_sw/palette.h"
#include "render_sw/tests/flic_writer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"

namespace {

// A record over bytes held by the test (no file).
struct HeldFlic {
  FlicBytes bytes;
  Flic flic{};
  bool ok = false;
  explicit HeldFlic(FlicBytes b) : bytes(std::move(b)) {
    flic.data = bytes.data();
    flic.size = int32_t(bytes.size());
    ok = bytes.size() >= 128 && flic_check_header(&flic, bytes.data());
  }
};

// Decodes the first frame into a row-major or column-major target of w x h
// whose pixel (x, y) starts as y * w + x.
FlicBytes decode_first(HeldFlic& h, int w, int h_, FlicLayout layout = FLIC_ROW_MAJOR, int palette = 0) {
  FlicBytes out(size_t(w * h_));
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w; ++x)
      out[layout == FLIC_ROW_MAJOR ? size_t(y * w + x) : size_t(x * h_ + h_ - 1 - y)] = uint8_t(y * w + x);
  FlicTarget t{out.data(), w, h_, layout, palette};
  const uint8_t* frame = flic_first_frame(&h.flic);
  if (frame) {
    EXPECT_EQ(flic_decode_frame(&h.flic, frame, &t, frame + 16), 0);
  }
  return out;
}

FlicBytes base_pixels(int n) {
  FlicBytes b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[size_t(i)] = uint8_t(i);
  return b;
}

struct ChunkCase {
  const char* name;
  int width;  // of the animation; the target is 8 x 4
  int type;
  ChunkBytes payload;
  FlicBytes expected;  // row-major 8 x 4
};

FlicBytes with(FlicBytes b, std::initializer_list<std::pair<int, int>> changes) {
  for (auto [i, v] : changes) b[size_t(i)] = uint8_t(v);
  return b;
}

TEST(FlicDecode, EveryChunkKindGivesItsGoldenPixels) {
  FlicBytes copy(32);
  for (int i = 0; i < 32; ++i) copy[size_t(i)] = uint8_t(100 + i);
  FlicBytes black7 = base_pixels(32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) black7[size_t(y * 8 + x)] = 0;
  const FlicBytes base = base_pixels(32);
  const ChunkCase cases[] = {
      {"copy", 8, 16, flic_copy_chunk(copy), copy},
      {"black, odd width", 7, 13, {}, black7},
      {"byte run; a zero count ends its row",
       8,
       15,
       ChunkBytes{}
           .u8(2).u8(3).u8(9).u8(-5).u8(1).u8(2).u8(3).u8(4).u8(5)
           .u8(1).u8(8).u8(7)
           .u8(1).u8(0)
           .u8(1).u8(-8).u8(20).u8(21).u8(22).u8(23).u8(24).u8(25).u8(26).u8(27),
       with(base, {{0, 9}, {1, 9}, {2, 9}, {3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5},
                   {8, 7}, {9, 7}, {10, 7}, {11, 7}, {12, 7}, {13, 7}, {14, 7}, {15, 7},
                   {24, 20}, {25, 21}, {26, 22}, {27, 23}, {28, 24}, {29, 25}, {30, 26}, {31, 27}})},
      {"line delta",
       8,
       12,
       ChunkBytes{}.u16(1).u16(2).u8(2).u8(2).u8(2).u8(50).u8(51).u8(1).u8(-3).u8(60).u8(0),
       with(base, {{10, 50}, {11, 51}, {13, 60}, {14, 60}, {15, 60}})},
      {"word delta: line skip, last pixel with no packets, pairs",
       8,
       7,
       ChunkBytes{}.u16(2).u16(0xFFFF).u16(0x8077).u16(0)
           .u16(2).u8(1).u8(1).u8(30).u8(31).u8(1).u8(-2).u8(40).u8(41),
       with(base, {{15, 0x77}, {17, 30}, {18, 31}, {20, 40}, {21, 41}, {22, 40}, {23, 41}})},
  };
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.name);
    HeldFlic h(FlicWriter(false, c.width, 4, 10).chunk(c.type, c.payload).end_frame().finish());
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(decode_first(h, 8, 4), c.expected);
    // The same frame bottom-up and column by column: pixel (x, y) at x * 4 + 3 - y.
    FlicBytes columns = decode_first(h, 8, 4, FLIC_COLUMN_MAJOR);
    FlicBytes rows_of_columns(32);
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 4; ++y) rows_of_columns[size_t(y * 8 + x)] = columns[size_t(x * 4 + 3 - y)];
    EXPECT_EQ(rows_of_columns, c.expected);
  }
}

TEST(FlicDecode, PixelsOutsideTheTargetAreDropped) {
  // 12 x 6 copied into 8 x 4 at (0, 0), and again at (3, 2): only the target changes.
  FlicBytes pixels(72);
  for (int i = 0; i < 72; ++i) pixels[size_t(i)] = uint8_t(200 + i % 50);
  HeldFlic h(FlicWriter(false, 12, 6, 10).chunk(16, flic_copy_chunk(pixels)).end_frame().finish());
  ASSERT_TRUE(h.ok);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{3, 2}}) {
    h.flic.x = x, h.flic.y = y;
    for (FlicLayout layout : {FLIC_ROW_MAJOR, FLIC_COLUMN_MAJOR}) {
      FlicBytes out = decode_first(h, 8, 4, layout);
      for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 8; ++tx) {
          size_t at = layout == FLIC_ROW_MAJOR ? size_t(ty * 8 + tx) : size_t(tx * 4 + 3 - ty);
          uint8_t want = tx >= x && ty >= y ? pixels[size_t((ty - y) * 12 + tx - x)] : uint8_t(ty * 8 + tx);
          ASSERT_EQ(out[at], want) << x << "," << y << " layout " << layout << " at " << tx << "," << ty;
        }
    }
  }
}

TEST(FlicDecode, ColourChunksFillTheDisplayPaletteOnlyWhenSwitchedOn) {
  ChunkBytes all;  // one packet, count 0: all 256 colours
  all.u16(1).u8(0).u8(0);
  for (int i = 0; i < 256; ++i) all.u8(i).u8(255 - i).u8(4);
  ChunkBytes tail;  // 64 levels from colour 250: six are set, the rest dropped; a count of 0 (256
                    // colours) that the chunk cannot hold sets none
  tail.u16(2).u8(250).u8(10);
  for (int i = 0; i < 10; ++i) tail.u8(i).u8(i + 1).u8(i + 2);
  tail.u8(0).u8(0);
  HeldFlic h(FlicWriter(false, 8, 4, 10).chunk(4, all).chunk(11, tail).end_frame().finish());
  ASSERT_TRUE(h.ok);
  std::vector<uint8_t> before(flic_palette_buffer(), flic_palette_buffer() + 768);
  decode_first(h, 8, 4, FLIC_ROW_MAJOR, 0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), flic_palette_buffer()));
  decode_first(h, 8, 4, FLIC_ROW_MAJOR, 1);
  const uint8_t* p = flic_palette_buffer();
  EXPECT_EQ(p[3 * 7], 7 >> 2);
  EXPECT_EQ(p[3 * 7 + 1], 248 >> 2);
  EXPECT_EQ(p[3 * 249 + 2], 1);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p[3 * (250 + i)], i);
    EXPECT_EQ(p[3 * (250 + i) + 2], i + 2);
  }
}

TEST(FlicDecode, DamagedFramesNeverReadOutsideTheData) {
  ChunkBytes delta = ChunkBytes{}.u16(0).u16(4).u8(1).u8(0).u8(8).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7).u8(8);
  const FlicBytes good = FlicWriter(false, 8, 4, 10).chunk(12, delta).chunk(13, {}).end_frame().finish();
  struct Damage {
    const char* name;
    size_t at;     // byte to patch (a u32)
    uint32_t value;
    bool frame;    // the first frame is still found
  } damages[] = {
      {"chunk size 0", 128 + 16, 0, true},
      {"chunk past the frame", 128 + 16, 1000, true},
      {"chunk count larger than the chunks", 128 + 6, 0xFFFF, true},
      {"frame past the file", 128, 100000, false},
      {"frame size below its header", 128, 8, false},
      {"first frame past the file", 80, 0x7FFFFFF0, false},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    FlicBytes bytes = good;
    if (d.at == 128 + 6) {
      flic_put16(bytes, d.at, d.value);
    } else {
      flic_put32(bytes, d.at, d.value);
    }
    HeldFlic h(bytes);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(flic_first_frame(&h.flic) != nullptr, d.frame);
    FlicBytes out = decode_first(h, 8, 4);
    // A damaged chunk ends the frame: the black chunk after it never runs.
    if (d.frame && d.at == 128 + 16) {
      EXPECT_EQ(out, base_pixels(32));
    }
  }
  // Packets that run past their chunk stop at its end; the black chunk after still runs.
  for (int cut = 1; cut < int(delta.bytes.size()); ++cut) {
    ChunkBytes part;
    part.bytes.assign(delta.bytes.begin(), delta.bytes.begin() + cut);
    HeldFlic h(FlicWriter(false, 8, 4, 10).chunk(12, part).chunk(7, part).chunk(15, part).chunk(4, part)
                   .chunk(13, {}).end_frame().finish());
    EXPECT_EQ(decode_first(h, 8, 4, FLIC_ROW_MAJOR, 1), FlicBytes(32, 0));
  }
  EXPECT_EQ(flic_first_frame(nullptr), nullptr);
  EXPECT_EQ(flic_next_frame(nullptr, nullptr), nullptr);
  EXPECT_EQ(flic_decode_frame(nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(FlicHeader, ChecksMagicSizeAndSpeed) {
  struct Case {
    const char* name;
    bool fli;
    int w, h;
    uint32_t speed;
    bool ok;
    int32_t ms;
  } cases[] = {
      {"FLI speed 5 is 71 ms", true, 320, 200, 5, true, 71},
      {"FLI 320 x 400", true, 320, 400, 1, true, 14},
      {"FLI speed past 32 bits saturates", true, 320, 200, 0xFFFFFFFF, true, INT32_MAX},
      {"FLI 300 wide", true, 300, 200, 5, false, 0},
      {"FLI 320 x 240", true, 320, 240, 5, false, 0},
      {"FLC in milliseconds", false, 160, 100, 40, true, 40},
      {"FLC width 0", false, 0, 100, 40, false, 0},
      {"FLC height 0", false, 20, 0, 40, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldFlic h(FlicWriter(c.fli, c.w, c.h, c.speed).finish());
    EXPECT_EQ(h.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(h.flic.speed, c.ms);
      EXPECT_EQ(h.flic.first_frame, 128);
    }
  }
  FlicBytes other = FlicWriter(false, 8, 8, 1).finish();
  flic_put16(other, 4, 0x1234);
  EXPECT_FALSE(HeldFlic(other).ok);
}

// ---- Files and the full-screen player ------------------------------------------------

class FlicFiles : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/velmor-flic-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_));
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    eng_display_flags = 0;
    ASSERT_EQ(plat_video_init(), 1);
    ASSERT_EQ(plat_set_resolution(640, 480), 0);
    qsc_video_mode = 25;
    opt.deterministic = 1;
    vm_skill_flic_frame = &flic_frame_;
    for (int i = 0; i < 768; ++i) base_.rgb[i] = uint8_t(i % 64);
    pal_base = &base_;
    flic_play_reset();
  }
  void TearDown() override {
    flic_play_reset();
    vm_skill_flic_frame = nullptr;
    pal_base = nullptr;
    opt.deterministic = 0;
    qsc_video_mode = 13;
    plat_video_shutdown();
    plat_free_plane();
    if (old_cwd_[0]) (void)chdir(old_cwd_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  static void write(const char* name, const FlicBytes& data) {
    std::FILE* f = std::fopen(name, "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
  // A 160 x 100 FLC of speed 80 ms, frame k all of colour 10 + k; the first
  // frame also sets colour 0 to (1, 2, 3) x 4.
  static FlicBytes small_flc(int frames) {
    FlicWriter w(false, 160, 100, 80);
    for (int k = 0; k < frames; ++k) {
      if (k == 0) w.chunk(4, ChunkBytes{}.u16(1).u8(0).u8(1).u8(4).u8(8).u8(12));
      w.chunk(16, flic_copy_chunk(FlicBytes(160 * 100, uint8_t(10 + k)))).end_frame();
    }
    return w.finish();
  }
  // One step of the tick loop with 40 simulated ms (or `ms`): its result and FLIC_FRAME.
  std::pair<int, int> step(int32_t ms = 40) {
    int r = flic_play_tick(ms);
    return {r, flic_frame_ / 1024};
  }
  static uint8_t plane_at(int x, int y) { return plat_plane_pixels()[y * plat_plane_pitch() + x]; }
  bool palette_is_base() { return std::memcmp(plat_video().palette6, base_.rgb, 768) == 0; }

  std::string dir_;
  char old_cwd_[512] = {};
  Fixed flic_frame_ = 0;
  Palette base_{};
};

using Steps = std::vector<std::pair<int, int>>;

TEST_F(FlicFiles, StreamedPlaybackCentresPacesAndRestoresTheMode) {
  write("INTRO.FLC", small_flc(3));
  flic_play_start("INTRO.FLC");
  EXPECT_EQ(flic_frame_, 1024);
  Steps seen;
  for (int i = 0; i < 2; ++i) seen.push_back(step());
  EXPECT_EQ(plat_plane_width(), 320);
  EXPECT_EQ(plat_plane_height(), 200);
  EXPECT_EQ(plane_at(80, 50), 10);
  EXPECT_EQ(plane_at(239, 149), 10);
  EXPECT_EQ(plane_at(79, 50), 0);
  EXPECT_EQ(plane_at(80, 150), 0);
  EXPECT_EQ(plat_video().palette6[2], 3);
  for (int i = 0; i < 7; ++i) seen.push_back(step());
  EXPECT_EQ(seen, (Steps{{1, 1}, {1, 1}, {1, 1}, {1, 2}, {1, 2}, {1, 3}, {1, 3}, {1, 0}, {0, 0}}));
  EXPECT_EQ(plat_plane_width(), 640);
  EXPECT_EQ(plat_plane_height(), 480);
  EXPECT_TRUE(palette_is_base());
}

// In deterministic play a step shows as many 80 ms frames as its time holds,
// the last of them in the plane, and keeps the rest of the time for the next
// step. The animation holds the game until the step that gives the display
// back, which also puts FLIC_FRAME back to 0.
TEST_F(FlicFiles, AStepShowsAsManyFramesAsItsTimeHolds) {
  write("INTRO.FLC", small_flc(5));
  flic_play_start("INTRO.FLC");
  EXPECT_EQ(flic_playing(), 1) << "pending";
  struct Step {
    int32_t ms;
    std::pair<int, int> seen;
    int playing;
  };
  const Step steps[] = {
      {200, {1, 2}, 1},  // 160 ms of frames, 40 kept
      {130, {1, 4}, 1},  // 170: two more, 10 kept
      {100, {1, 5}, 1},  // the last frame
      {40, {1, 5}, 1},   // all shown: play stops
      {40, {1, 0}, 0},   // the display comes back
      {40, {0, 0}, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ms);
    EXPECT_EQ(step(s.ms), s.seen);
    EXPECT_EQ(flic_playing(), s.playing);
    if (s.seen.second > 0) {
      EXPECT_EQ(plane_at(80, 50), 10 + s.seen.second - 1) << "the last frame shown";
    }
  }
  EXPECT_EQ(plat_plane_width(), 640);
}

TEST_F(FlicFiles, AFliWhosePaletteIsOne64LevelPacketOfCount0SetsAllColours) {
  // The way such files keep a whole palette: one packet, count 0, 256 colours.
  ChunkBytes palette;
  palette.u16(1).u8(0).u8(0);
  for (int i = 0; i < 256; ++i) palette.u8(i % 64).u8(63 - i % 64).u8(i / 4);
  FlicWriter w(true, 320, 200, 5);
  w.chunk(11, palette).chunk(16, flic_copy_chunk(FlicBytes(320 * 200, 200))).end_frame();
  write("PAL64.FLI", w.finish());
  flic_play_start("PAL64.FLI");
  step(), step();  // 71 ms a frame: shown by the second step
  EXPECT_EQ(plane_at(10, 10), 200);
  for (int c : {0, 1, 200, 255}) {
    EXPECT_EQ(plat_video().palette6[3 * c], c % 64) << c;
    EXPECT_EQ(plat_video().palette6[3 * c + 1], 63 - c % 64) << c;
    EXPECT_EQ(plat_video().palette6[3 * c + 2], c / 4) << c;
  }
}

TEST_F(FlicFiles, InModeThirteenThePlaneIsClearedInsteadOfSwitched) {
  ASSERT_EQ(plat_set_resolution(320, 200), 0);
  qsc_video_mode = 13;
  write("INTRO.FLC", small_flc(1));
  flic_play_start("INTRO.FLC");
  Steps seen;
  for (int i = 0; i < 5; ++i) seen.push_back(step());
  EXPECT_EQ(seen, (Steps{{1, 1}, {1, 1}, {1, 1}, {1, 0}, {0, 0}}));
  EXPECT_EQ(plat_plane_width(), 320);
  EXPECT_EQ(plane_at(100, 60), 0);
  EXPECT_TRUE(palette_is_base());
}

TEST_F(FlicFiles, StopCutShortOrMissingEndsInAnOrderlyWay) {
  // STOP_FLIC: one more step restores, the next gives 0.
  write("INTRO.FLC", small_flc(3));
  flic_play_start("INTRO.FLC");
  step(), step();
  vm_stop_flic(0, 0);
  EXPECT_EQ(step(), (std::pair{1, 0}));
  EXPECT_EQ(plat_plane_width(), 640);
  EXPECT_EQ(step(), (std::pair{0, 0}));

  // A file cut inside its second frame, and one whose frame claims too much.
  FlicBytes cut = small_flc(3);
  cut.resize(cut.size() - 20000);
  write("CUT.FLC", cut);
  FlicBytes huge = small_flc(1);
  flic_put32(huge, 128, 16 + 100000);
  write("HUGE.FLC", huge);
  for (const char* name : {"CUT.FLC", "HUGE.FLC"}) {
    SCOPED_TRACE(name);
    flic_play_start(name);
    Steps seen;
    for (int i = 0; i < 8; ++i) seen.push_back(step());
    EXPECT_EQ(seen.back(), (std::pair{0, 0}));
    EXPECT_EQ(plat_plane_width(), 640);
    EXPECT_TRUE(palette_is_base());
  }

  // A missing file or a damaged header: reported, nothing plays, the mode stays.
  FlicBytes bad = small_flc(1);
  flic_put16(bad, 4, 0x4D42);
  write("BAD.FLC", bad);
  for (const char* name : {"NONE.FLC", "BAD.FLC"}) {
    flic_frame_ = 0;
    EXPECT_EQ(reports_during([&] { flic_play_start(name); }), 1) << name;
    EXPECT_EQ(step(), (std::pair{0, 0}));
    EXPECT_EQ(plat_plane_width(), 640);
  }
}

TEST_F(FlicFiles, AnObjectInMemoryPlaysAndNoObjectRestoresTheMode) {
  write("LOGO.FLC", small_flc(2));
  Flic logo{};
  ASSERT_EQ(flic_open("LOGO.FLC", &logo), &logo);
  vm_play_flic(reinterpret_cast<int64_t>(&logo), 0);
  Steps seen;
  for (int i = 0; i < 7; ++i) seen.push_back(step());
  EXPECT_EQ(seen, (Steps{{1, 1}, {1, 1}, {1, 1}, {1, 2}, {1, 2}, {1, 0}, {0, 0}}));
  flic_free_data(&logo);

  // PLAY_FLIC without an animation: the mode switch is undone at once.
  vm_play_flic(0, 0);
  EXPECT_EQ(step(), (std::pair{0, 0}));
  EXPECT_EQ(plat_plane_width(), 640);
  EXPECT_TRUE(palette_is_base());

  EXPECT_EQ(reports_during([&] { EXPECT_EQ(flic_open("NONE.FLC", &logo), nullptr); }), 1);
}

}  // namespace
