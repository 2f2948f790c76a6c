// The demo as a player's first minute, played through the real event pump with
// both renderers: walking by the keys' forces, a wall that stops the player and
// lets it slide, the status bar, the guard and the floor seen, the sounds and
// the song heard and silenced, a save and its load, and the two levels.
//
// Expected values come from the rules the game is made of, worked here on
// their own: the keys' forces grow by a fixed step each frame up to KEY_SENSE;
// the demo's EACH_TICK action turns them into speed with ACCEL under FRICTION
// 0.9 and INERTIA 4; each tick moves the player by TIME_CORR times its speed.
#include <SDL3/SDL_opengl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "demo_play.h"

namespace {

// ---- The rules, worked on their own -------------------------------------------

// A script product: the 64-bit product, 1023 added to a small negative one,
// its low 32 bits shifted right by 10.
Fixed script_mul(Fixed a, Fixed b) {
  int64_t p = static_cast<int64_t>(a) * b;
  if ((p >> 32) == -1) p += 1023;
  return static_cast<int32_t>(static_cast<uint32_t>(p)) >> 10;
}

int64_t shifted_product(int64_t p) {
  if ((p >> 32) == -1) p += 1023;
  return p >> 10;
}

// ACCEL speed, force with FRICTION f, TIME_CORR t and INERTIA i (light friction).
Fixed accel(Fixed speed, Fixed force, Fixed f, Fixed t, Fixed i) {
  if (i == 0) i = 1024;
  int64_t ft = static_cast<int64_t>(f) * t;
  int64_t q = ((ft >> 10) + ((ft >> 9) & 1)) * 1024 / i;
  EXPECT_LE(q, 1023) << "the demo's friction never eats a whole step";
  int64_t kept = shifted_product(static_cast<int64_t>(speed) * (1024 - q));
  int64_t pushed = (shifted_product(static_cast<int64_t>(force) * t) << 10) / i;
  return static_cast<Fixed>(kept + pushed);
}

Fixed rounded(Fixed a, Fixed b) { return static_cast<Fixed>((static_cast<int64_t>(a) * b + 512) >> 10); }

// A key's force after n ticks held from rest: step more each tick, at most
// KEY_SENSE.
Fixed key_force(int ticks, Fixed step) { return std::min<Fixed>(*DemoPlay::skill("KEY_SENSE"), step * ticks); }

constexpr Fixed kFriction = 921;  // 0.9
constexpr Fixed kInertia = 4096;  // 4
constexpr Fixed kTurnShare = 102;  // 0.1 of the turning force

// ---- Pictures -----------------------------------------------------------------

// What a frame showed at plane pixels, as colours: the plane through the
// palette for the software world, the window read back for the OpenGL world.
struct Picture {
  int plane_w = 0, plane_h = 0;
  std::vector<uint8_t> plane;  // palette indices
  uint32_t palette[256] = {};
  bool from_window = false;
  int window_w = 0, window_h = 0;
  std::vector<uint8_t> window;  // RGB rows from the top
  int pic[4] = {};              // where the plane is shown in the window

  void rgb(int px, int py, int out[3]) const {
    if (!from_window) {
      uint32_t c = palette[plane[static_cast<size_t>(py) * plane_w + px]];
      out[0] = (c >> 16) & 0xFF, out[1] = (c >> 8) & 0xFF, out[2] = c & 0xFF;
      return;
    }
    int x = pic[0] + static_cast<int>((2 * static_cast<int64_t>(px) + 1) * pic[2] / (2 * plane_w));
    int y = pic[1] + static_cast<int>((2 * static_cast<int64_t>(py) + 1) * pic[3] / (2 * plane_h));
    const uint8_t* p = &window[(static_cast<size_t>(y) * window_w + x) * 3];
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
  }
  // The demo's palette has four ramps: grey, warm, cool and green. Nothing in
  // the hall is green but the guard's coat; its floor is grey.
  bool green(int px, int py) const {
    int c[3];
    rgb(px, py, c);
    return c[1] > 24 && c[1] * 2 > c[0] * 3 && c[1] * 2 > c[2] * 3;
  }
  bool grey(int px, int py) const {
    int c[3];
    rgb(px, py, c);
    int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
    return hi > 8 && hi - lo <= 16;
  }
};

Picture take_picture() {
  Picture p;
  const PlatformVideo& v = plat_video();
  p.plane_w = v.width;
  p.plane_h = v.height;
  p.plane.assign(v.pixels, v.pixels + static_cast<size_t>(v.pitch) * v.height);
  std::memcpy(p.palette, v.palette, sizeof p.palette);
  if (!plat_gl_world_active()) return p;
  p.from_window = true;
  SDL_GetWindowSizeInPixels(v.window, &p.window_w, &p.window_h);
  std::vector<uint8_t> rgba(static_cast<size_t>(p.window_w) * p.window_h * 4);
  using PixelStore = void(APIENTRY*)(GLenum, GLint);
  using ReadPixels = void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
  reinterpret_cast<PixelStore>(SDL_GL_GetProcAddress("glPixelStorei"))(GL_PACK_ALIGNMENT, 1);
  reinterpret_cast<ReadPixels>(SDL_GL_GetProcAddress("glReadPixels"))(0, 0, p.window_w, p.window_h, GL_RGBA,
                                                                      GL_UNSIGNED_BYTE, rgba.data());
  p.window.resize(static_cast<size_t>(p.window_w) * p.window_h * 3);
  for (int y = 0; y < p.window_h; ++y)
    for (int x = 0; x < p.window_w; ++x)
      for (int c = 0; c < 3; ++c)
        p.window[(static_cast<size_t>(y) * p.window_w + x) * 3 + c] =
            rgba[(static_cast<size_t>(p.window_h - 1 - y) * p.window_w + x) * 4 + c];
  // A plane shown at its display aspect (small sides count double), centred.
  int64_t aw = p.plane_w < 401 ? 2 * p.plane_w : p.plane_w, ah = p.plane_h < 301 ? 2 * p.plane_h : p.plane_h;
  if (static_cast<int64_t>(p.window_w) * ah < static_cast<int64_t>(p.window_h) * aw) {
    int64_t hh = ah * p.window_w / aw;
    p.pic[0] = 0, p.pic[1] = static_cast<int>((p.window_h - hh) / 2), p.pic[2] = p.window_w, p.pic[3] = static_cast<int>(hh);
  } else {
    int64_t ww = p.window_h * aw / ah;
    p.pic[0] = static_cast<int>((p.window_w - ww) / 2), p.pic[1] = 0, p.pic[2] = static_cast<int>(ww), p.pic[3] = p.window_h;
  }
  return p;
}

// ---- The runs -------------------------------------------------------------------

struct Renderer {
  const char* name;
  std::vector<std::string> options;
};
void PrintTo(const Renderer& r, std::ostream* out) { *out << r.name; }

class DemoPlayed : public testing::TestWithParam<Renderer> {
 protected:
  void SetUp() override {
    std::string why = play.start(GetParam().options);
    if (why.rfind("skip:", 0) == 0) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    if (GetParam().options == std::vector<std::string>{"-GL"} && !plat_gl_world_active())
      GTEST_SKIP() << "no OpenGL window here";
    play.run_ticks(2);
  }
  void TearDown() override { play.stop(); }

  // Holds a key for frames until `ticks` ticks ran. In deterministic mode
  // the force grows by `step` a tick, so each tick of a frame gets its own
  // force; after every frame the force is the last tick's, and every tick did
  // what `model_tick` (given that tick's force) predicts.
  template <typename Tick, typename Check>
  void hold(SDL_Scancode key, Fixed* force, Fixed step, int ticks, Tick model_tick, Check check) {
    play.key(key, true);
    int held_ticks = 0;
    int64_t until = DemoPlay::ticks() + ticks;
    while (DemoPlay::ticks() < until) {
      int64_t before = DemoPlay::ticks();
      play.frame();
      for (int64_t t = before; t < DemoPlay::ticks(); ++t) model_tick(key_force(++held_ticks, step));
      if (held_ticks > 0) {
        ASSERT_EQ(*force, key_force(held_ticks, step)) << "tick " << held_ticks;
      }
      check();
      if (HasFatalFailure()) break;
    }
    play.key(key, false);
    play.frame();
  }

  // Where the world shows a plane pixel of the view: above the status bar.
  static constexpr int kViewBottom = 584;

  DemoPlay play;
};

// Holding UP walks the player along where it looks, as the forces give; LEFT
// turns it.
TEST_P(DemoPlayed, ArrowKeysWalkAndTurnByTheForces) {
  Fixed* x = DemoPlay::skill("PLAYER_X");
  Fixed* y = DemoPlay::skill("PLAYER_Y");
  Fixed* angle = DemoPlay::skill("PLAYER_ANGLE");
  ASSERT_EQ(*x, 16 * 1024) << "the hall's start";
  ASSERT_EQ(*y, 16 * 1024);
  ASSERT_EQ(*DemoPlay::skill("PLAYER_VX"), 0);
  const Fixed cos_a = *DemoPlay::skill("PLAYER_COS"), sin_a = *DemoPlay::skill("PLAYER_SIN");
  EXPECT_NEAR(cos_a, 724, 2) << "the start faces 45 degrees";
  EXPECT_NEAR(sin_a, 724, 2);
  const Fixed t = DemoPlay::tick_length();
  Fixed vx = 0, vy = 0, mx = *x, my = *y;
  hold(
      SDL_SCANCODE_UP, DemoPlay::skill("FORCE_AHEAD"), 256, 24,
      [&](Fixed ahead) {
        vx = accel(vx, script_mul(ahead, cos_a), kFriction, t, kInertia);
        vy = accel(vy, script_mul(ahead, sin_a), kFriction, t, kInertia);
        mx += rounded(t, vx);
        my += rounded(t, vy);
      },
      [&] {
        ASSERT_EQ(*x, mx);
        ASSERT_EQ(*y, my);
      });
  EXPECT_GT(mx - 16 * 1024, 5 * 1024) << "24 ticks walk some units";
  // Let go, the player coasts to a stop.
  play.run_ticks(48);
  const Fixed rest_x = *x;
  play.run_ticks(4);
  EXPECT_EQ(*x, rest_x);

  // LEFT turns the angle up, by the turning force's tenth as speed.
  Fixed vrot = *DemoPlay::skill("PLAYER_VROT"), a = *angle;
  ASSERT_EQ(vrot, 0);
  hold(
      SDL_SCANCODE_LEFT, DemoPlay::skill("FORCE_ROT"), 204, 12,
      [&](Fixed rot) {
        vrot = accel(vrot, script_mul(kTurnShare, rot), kFriction, t, kInertia);
        a = (a + rounded(vrot, t) + 823424) % 6433;
      },
      [&] { ASSERT_EQ(*angle, a); });
  EXPECT_GT(a, 804 + 100) << "turned left";
  // RIGHT turns it back down.
  play.run_ticks(40);
  const Fixed turned = *angle;
  play.key(SDL_SCANCODE_RIGHT, true);
  play.run_ticks(8);
  play.key(SDL_SCANCODE_RIGHT, false);
  play.run_ticks(40);
  EXPECT_LT(*angle, turned);
  // PGUP tilts the view up, within the demo's limit.
  const Fixed tilt = *DemoPlay::skill("PLAYER_TILT");
  play.key(SDL_SCANCODE_PAGEUP, true);
  play.run_ticks(24);
  play.key(SDL_SCANCODE_PAGEUP, false);
  play.frame();
  EXPECT_NE(*DemoPlay::skill("PLAYER_TILT"), tilt);
  EXPECT_LE(std::abs(*DemoPlay::skill("PLAYER_TILT")), 307) << "the demo keeps the tilt within 0.3";
}

// Walking into the hall's west wall stops the player its width short of it,
// and a slanting walk slides along it.
TEST_P(DemoPlayed, WallStopsThePlayerAndItSlidesAlong) {
  Fixed* x = DemoPlay::skill("PLAYER_X");
  Fixed* y = DemoPlay::skill("PLAYER_Y");
  Fixed* angle = DemoPlay::skill("PLAYER_ANGLE");
  // Turn left from 45 degrees until the player faces west, a little north.
  play.key(SDL_SCANCODE_LEFT, true);
  while (*angle < 2900) play.frame();
  play.key(SDL_SCANCODE_LEFT, false);
  play.run_ticks(40);
  const Fixed facing = *angle;
  ASSERT_GT(facing, 2900);
  ASSERT_LT(facing, 4800) << "the player faces the west wall";
  const Fixed width = *DemoPlay::skill("PLAYER_WIDTH");
  struct Seen {
    int64_t tick;
    Fixed x, y;
  };
  std::vector<Seen> seen;
  play.key(SDL_SCANCODE_UP, true);
  for (int64_t until = DemoPlay::ticks() + 112; DemoPlay::ticks() < until;) {
    play.frame();
    seen.push_back({DemoPlay::ticks(), *x, *y});
  }
  play.key(SDL_SCANCODE_UP, false);
  play.frame();
  Fixed least_x = seen.front().x;
  for (const Seen& s : seen) least_x = std::min(least_x, s.x);
  // The wall's line is x = 0: the player keeps its width from it.
  EXPECT_GE(least_x, width) << "walked into the wall";
  EXPECT_LE(seen.back().x, width + 600) << "stopped short of the wall";
  // Over the last second the player is held at the wall and slides along it,
  // northward or southward as the slant of its walk.
  const Seen* then = &seen.front();
  for (const Seen& s : seen)
    if (s.tick <= seen.back().tick - 32) then = &s;
  EXPECT_LE(std::abs(seen.back().x - then->x), 103) << "held at the wall";
  const double slant = std::sin(facing / 1024.0);
  if (slant > 0.05) {
    EXPECT_GT(seen.back().y - then->y, 512) << "slid north along the wall";
  } else if (slant < -0.05) {
    EXPECT_LT(seen.back().y - then->y, -512) << "slid south along the wall";
  }
}

// The status bar: the greeting in the letter font, and the lamp that changes
// each second between its lit and its dark picture.
TEST_P(DemoPlayed, StatusBarShowsTheGreetingAndTheBlinkingLamp) {
  play.frame();
  const PlatformVideo& v = plat_video();
  ASSERT_EQ(v.width, 800);
  const std::string greeting = "demo: the hall is open";
  // The TEXT stands at (8, 586), one 8 x 12 cell a character; the font's
  // letters are drawn in colour 126 (the warm ramp's 62) over a shadow.
  for (size_t i = 0; i < greeting.size(); ++i) {
    int lit = 0;
    for (int py = 586; py < 598; ++py)
      for (int px = 8 + 8 * static_cast<int>(i); px < 16 + 8 * static_cast<int>(i); ++px)
        lit += v.pixels[py * v.pitch + px] == 126;
    if (greeting[i] == ' ')
      EXPECT_EQ(lit, 0) << "cell " << i << " is a blank";
    else
      EXPECT_GE(lit, 4) << "cell " << i << " '" << greeting[i] << "' is not drawn";
  }
  // The lamp's 12 x 12 overlay at (748, 586): the lit picture is brightest in
  // its middle (colour 127), the dark one plain (colour 84).
  auto lamp = [&] { return v.pixels[592 * v.pitch + 754]; };
  bool lit = false, dark = false;
  for (int64_t until = DemoPlay::ticks() + 80; DemoPlay::ticks() < until;) {
    play.frame();
    lit = lit || lamp() == 127;
    dark = dark || lamp() == 84;
  }
  EXPECT_TRUE(lit) << "the lamp never showed lit";
  EXPECT_TRUE(dark) << "the lamp never showed dark";
}

// What reached the sound device, 16-bit stereo at 44.1 kHz: the loudest
// sample in each quarter second from a byte offset on.
std::vector<int> loudness(const std::string& file, size_t from) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<int> out;
  const size_t window = 44100 / 4 * 4;
  for (size_t at = from; at + window <= bytes.size(); at += window) {
    int loudest = 0;
    for (size_t i = at; i + 1 < at + window; i += 2) {
      int16_t s;
      std::memcpy(&s, &bytes[i], 2);
      loudest = std::max(loudest, std::abs(static_cast<int>(s)));
    }
    out.push_back(loudest);
  }
  return out;
}
size_t file_size(const std::string& file) {
  std::error_code error;
  auto size = std::filesystem::file_size(file, error);
  return error ? 0 : static_cast<size_t>(size);
}

// The song plays from the start with the lamp's hum (the player starts within
// its range) and the door; a point rings the chime; F12 turns the music off,
// F12 again the sound: from then on the device hears silence.
TEST_P(DemoPlayed, SongAndSoundsAreHeardUntilF12TwiceSilencesThem) {
  const size_t start = file_size(play.audio_file());
  play.tap(SDL_SCANCODE_SPACE);
  play.run_seconds(2);
  std::vector<int> heard = loudness(play.audio_file(), start);
  ASSERT_GE(heard.size(), 4u) << "the device wrote too little";
  for (size_t i = 0; i < heard.size(); ++i) EXPECT_GT(heard[i], 300) << "silent at quarter second " << i;
  play.tap(SDL_SCANCODE_F12);
  play.run_ticks(4);
  EXPECT_EQ(*DemoPlay::skill("MUSIC_VOL"), 0);
  play.tap(SDL_SCANCODE_F12);
  play.run_ticks(4);
  EXPECT_EQ(*DemoPlay::skill("SOUND_VOL"), 0);
  // What the device had queued plays out first.
  play.run_seconds(1);
  const size_t quiet_from = file_size(play.audio_file());
  play.run_seconds(1.5);
  std::vector<int> after = loudness(play.audio_file(), quiet_from);
  ASSERT_GE(after.size(), 4u) << "the device wrote too little";
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], 0) << "heard at quarter second " << i << " after F12 twice";
}

// F2 saves the game and F3 loads it back, score and all; ENTER goes down to
// the crypt and ENTER again back up to the hall.
TEST_P(DemoPlayed, SaveAndLoadKeepTheScoreAndEnterChangesLevelBothWays) {
  Fixed* score = DemoPlay::skill("score");
  play.tap(SDL_SCANCODE_SPACE);
  play.run_ticks(2);
  play.tap(SDL_SCANCODE_SPACE);
  play.run_ticks(2);
  ASSERT_EQ(*score, 2 * 1024);
  play.tap(SDL_SCANCODE_F2);
  play.run_ticks(2);
  EXPECT_TRUE(std::filesystem::exists(play.folder() / "test_0.SAV") || std::filesystem::exists(play.folder() / "TEST_0.SAV"))
      << "F2 saved nothing";
  play.tap(SDL_SCANCODE_SPACE);
  play.run_ticks(2);
  ASSERT_EQ(*DemoPlay::skill("score"), 3 * 1024);
  play.tap(SDL_SCANCODE_F3);
  play.run_ticks(4);
  EXPECT_EQ(*DemoPlay::skill("score"), 2 * 1024) << "F3 gave the saved score back";

  EXPECT_STREQ(level_map_name, "HALL.QLV");
  play.tap(SDL_SCANCODE_RETURN);
  play.run_ticks(8);
  EXPECT_STREQ(level_map_name, "CRYPT.QLV");
  EXPECT_EQ(*DemoPlay::skill("PLAYER_X"), 8 * 1024) << "at the crypt's start";
  play.tap(SDL_SCANCODE_RETURN);
  play.run_ticks(8);
  EXPECT_STREQ(level_map_name, "HALL.QLV");
  EXPECT_EQ(*DemoPlay::skill("PLAYER_X"), 16 * 1024) << "at the hall's start";
  EXPECT_EQ(*DemoPlay::skill("score"), 2 * 1024) << "the score went with the player";
}

// The hall has one actor, the guard.
WorldObject* the_guard() {
  return world_actors[0] && !world_actors[1] ? world_actors[0] : nullptr;
}

// Puts the player at a point of the hall, looking along an angle, as a
// player standing there would. Frames drawn before the next ticks would show
// it on its way there (the picture between two ticks is interpolated).
void stand(Fixed px, Fixed py, Fixed look) {
  *DemoPlay::skill("PLAYER_X") = px;
  *DemoPlay::skill("PLAYER_Y") = py;
  *DemoPlay::skill("PLAYER_LAST_X") = px;
  *DemoPlay::skill("PLAYER_LAST_Y") = py;
  *DemoPlay::skill("PLAYER_ANGLE") = look;
  *DemoPlay::skill("PLAYER_TILT") = 0;
  if (Region* r = world_region_at_point(px, py)) {
    world_player_region = r;
    world_update_floor_ceil(r);
  }
}

// The guard walking his way is seen where he is, and the floor shows in the
// rows under the grille.
TEST_P(DemoPlayed, GuardAndTheFloorUnderTheGrilleAreSeen) {
  WorldObject* guard = the_guard();
  ASSERT_NE(guard, nullptr);
  const Fixed gx0 = guard->vertex1->x, gy0 = guard->vertex1->y;
  play.run_seconds(2);
  const Fixed gx = guard->vertex1->x, gy = guard->vertex1->y;
  EXPECT_TRUE(gx != gx0 || gy != gy0) << "the guard does not walk his way";
  // From the hall's middle, facing him: his coat's green in the middle columns.
  const Fixed px = 32 * 1024, py = 40 * 1024;
  stand(px, py, static_cast<Fixed>(std::lround(std::atan2(gy - py, gx - px) * 1024 + 6433)) % 6433);
  play.run_ticks(2);
  Picture seen = take_picture();
  int green = 0;
  for (int row = 0; row < kViewBottom; ++row)
    for (int col = 250; col < 550; ++col) green += seen.green(col, row);
  EXPECT_GE(green, 30) << "the guard at (" << gx / 1024.0 << ", " << gy / 1024.0 << ") is not drawn";

  // From the west, facing the grille in the east wall (x 64, y 24 to 40): at
  // eye height the grille's foot lies within 90 rows under the horizon, and
  // every row below it down to the status bar is the hall's grey floor.
  stand(10 * 1024, 32 * 1024, 0);
  play.run_ticks(2);
  seen = take_picture();
  const int horizon = 300;
  int floor = 0, total = 0;
  for (int row = horizon + 90; row < kViewBottom; ++row)
    for (int col = 325; col < 475; ++col, ++total) floor += seen.grey(col, row);
  EXPECT_GE(floor, total * 95 / 100) << "the floor under the grille is not drawn";
}

INSTANTIATE_TEST_SUITE_P(Renderers, DemoPlayed,
                         testing::Values(Renderer{"Software", {"-SW"}}, Renderer{"OpenGL", {"-GL"}}),
                         [](const testing::TestParamInfo<Renderer>& info) { return std::string(info.param.name); });

}  // namespace

