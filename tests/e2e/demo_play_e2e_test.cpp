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
#include <sstream>

#include "demo_play.h"
#include "process.h"
#include "render_gl/texture.h"
#include "render_sw/palette.h"
#include "render_sw/view.h"
#include "script/base/records.h"
#include "script/base/stringdef.h"
#include "world/records/heights.h"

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
    std::string why = play.start_playing(GetParam().options);
    if (why.rfind("skip:", 0) == 0) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    if (GetParam().options == std::vector<std::string>{"-GL"} && !plat_gl_world_active())
      GTEST_SKIP() << "no OpenGL window here";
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
      play.paced_frame();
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

  // Where the world shows a plane pixel of the view: above the status bar,
  // across the whole screen.
  static constexpr int kViewBottom = 584;
  static constexpr int kViewWidth = 800;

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
  while (*angle < 2900) play.paced_frame();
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
    play.paced_frame();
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
    play.paced_frame();
    lit = lit || lamp() == 127;
    dark = dark || lamp() == 84;
  }
  EXPECT_TRUE(lit) << "the lamp never showed lit";
  EXPECT_TRUE(dark) << "the lamp never showed dark";
}

// The text of a STRING of the script, without its trailing blanks.
std::string string_text(const char* name) {
  Symbol* s = sym_lookup_typed(name, SYM_STRING);
  const StringDef* text = s ? static_cast<const StringDef*>(s->object) : nullptr;
  std::string line = text && text->text ? text->text : "";
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// What the status line says: the text of the STRING its TEXT shows.
std::string status_line() { return string_text("status_text"); }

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
// F12 again the sound: from then on the device hears silence. A third F12
// turns both on again. The status line says what each did, for 3 seconds.
TEST_P(DemoPlayed, SongAndSoundsAreHeardUntilF12SilencesThemAndSaysSo) {
  const Fixed music = *DemoPlay::skill("MUSIC_VOL"), sound = *DemoPlay::skill("SOUND_VOL");
  ASSERT_GT(music, 0);
  ASSERT_GT(sound, 0);
  const size_t start = file_size(play.audio_file());
  play.tap(SDL_SCANCODE_SPACE);
  play.run_seconds(2);
  std::vector<int> heard = loudness(play.audio_file(), start);
  ASSERT_GE(heard.size(), 4u) << "the device wrote too little";
  for (size_t i = 0; i < heard.size(); ++i) EXPECT_GT(heard[i], 300) << "silent at quarter second " << i;
  play.tap(SDL_SCANCODE_F12);
  play.run_ticks(4);
  EXPECT_EQ(*DemoPlay::skill("MUSIC_VOL"), 0);
  EXPECT_EQ(status_line(), "Music off");
  play.tap(SDL_SCANCODE_F12);
  play.run_ticks(4);
  EXPECT_EQ(*DemoPlay::skill("SOUND_VOL"), 0);
  EXPECT_EQ(status_line(), "Sound off");
  // What the device had queued plays out first.
  play.run_seconds(1);
  const size_t quiet_from = file_size(play.audio_file());
  play.run_seconds(1.5);
  std::vector<int> after = loudness(play.audio_file(), quiet_from);
  ASSERT_GE(after.size(), 4u) << "the device wrote too little";
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], 0) << "heard at quarter second " << i << " after F12 twice";

  // The third F12, pressed in the first frame after tick t0, each frame one
  // tick: its notice lasts 96 ticks.
  play.one_tick_a_frame();
  const int64_t t0 = DemoPlay::ticks();
  play.tap(SDL_SCANCODE_F12);
  play.run_ticks(2);
  EXPECT_EQ(*DemoPlay::skill("MUSIC_VOL"), music);
  EXPECT_EQ(*DemoPlay::skill("SOUND_VOL"), sound);
  EXPECT_EQ(status_line(), "Sound and music on");
  play.run_ticks(t0 + 90 - DemoPlay::ticks());
  EXPECT_EQ(status_line(), "Sound and music on") << "a notice stays 3 seconds";
  play.run_ticks(t0 + 100 - DemoPlay::ticks());
  EXPECT_EQ(status_line(), "demo: the hall is open") << "then the greeting comes back";
}

// F2 saves the game and F3 loads it back, score and all, and the status line
// says each for a few seconds; ENTER goes down to the crypt and ENTER again
// back up to the hall, and the status line greets the player in each.
TEST_P(DemoPlayed, SaveAndLoadKeepTheScoreAndEnterChangesLevelBothWays) {
  Fixed* score = DemoPlay::skill("score");
  EXPECT_EQ(status_line(), "demo: the hall is open");
  play.tap(SDL_SCANCODE_SPACE);
  play.run_ticks(2);
  play.tap(SDL_SCANCODE_SPACE);
  play.run_ticks(2);
  ASSERT_EQ(*score, 2 * 1024);
  // The notice of F2, pressed in the first frame after tick t0, lasts 96
  // ticks; a slow frame runs up to five, so the checks count from t0.
  const int64_t t0 = DemoPlay::ticks();
  play.tap(SDL_SCANCODE_F2);
  play.run_ticks(2);
  EXPECT_TRUE(std::filesystem::exists(play.folder() / "demo_0.SAV")) << "F2 saved nothing";
  EXPECT_EQ(status_line(), "Game saved");
  play.run_ticks(t0 + 85 - DemoPlay::ticks());
  EXPECT_EQ(status_line(), "Game saved") << "a notice stays 3 seconds";
  play.run_ticks(t0 + 110 - DemoPlay::ticks());
  EXPECT_EQ(status_line(), "demo: the hall is open") << "then the greeting comes back";
  play.tap(SDL_SCANCODE_SPACE);
  play.run_ticks(2);
  ASSERT_EQ(*DemoPlay::skill("score"), 3 * 1024);
  play.tap(SDL_SCANCODE_F3);
  // The load gives TICKS its saved value back: wait for it by frames.
  for (int frames = 0; frames < 1000 && *DemoPlay::skill("score") != 2 * 1024; ++frames) play.frame();
  EXPECT_EQ(*DemoPlay::skill("score"), 2 * 1024) << "F3 gave the saved score back";
  EXPECT_EQ(status_line(), "Game loaded");
  play.run_seconds(4);
  EXPECT_EQ(status_line(), "demo: the hall is open");

  EXPECT_STREQ(level_map_name, "HALL.QLV");
  play.tap(SDL_SCANCODE_RETURN);
  play.run_ticks(8);
  EXPECT_STREQ(level_map_name, "CRYPT.QLV");
  EXPECT_EQ(*DemoPlay::skill("PLAYER_X"), 8 * 1024) << "at the crypt's start";
  EXPECT_EQ(status_line(), "demo: down in the crypt");
  play.tap(SDL_SCANCODE_RETURN);
  play.run_ticks(8);
  EXPECT_STREQ(level_map_name, "HALL.QLV");
  EXPECT_EQ(*DemoPlay::skill("PLAYER_X"), 16 * 1024) << "at the hall's start";
  EXPECT_EQ(*DemoPlay::skill("score"), 2 * 1024) << "the score went with the player";
  EXPECT_EQ(status_line(), "demo: the hall is open");
}

// The demo's menu: its page (0 closed, 1 the first page, 2 Load, 3 Save, 4
// the quit question) and the line the keys chose.
int menu_page() { return *DemoPlay::skill("menu_page") >> 10; }
int menu_line() { return *DemoPlay::skill("menu_line") >> 10; }

// Whether a picture shows the menu's box where the demo places it: 336 x 104
// pixels at (232, 240), its two-pixel frame in the warm ramp's 44 (palette
// colour 108) and its inside in the cool ramp's 8 (colour 136). The points
// lie on the frame and in the margins beside the lines.
bool menu_box_shown(const Picture& p) {
  // A pixel of the colour, give or take one (the window is a scaled picture).
  auto is = [&](int x, int y, int index) {
    const uint32_t want = p.palette[index];
    const int w[3] = {static_cast<int>((want >> 16) & 0xFF), static_cast<int>((want >> 8) & 0xFF),
                      static_cast<int>(want & 0xFF)};
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        int c[3];
        p.rgb(x + dx, y + dy, c);
        if (std::abs(c[0] - w[0]) <= 8 && std::abs(c[1] - w[1]) <= 8 && std::abs(c[2] - w[2]) <= 8) return true;
      }
    return false;
  };
  const int frame[][2] = {{233, 241}, {566, 241}, {233, 342}, {566, 342}, {400, 241}, {400, 342}};
  const int inside[][2] = {{237, 260}, {237, 330}, {562, 260}, {562, 330}, {400, 262}};
  for (const auto& f : frame)
    if (!is(f[0], f[1], 108)) return false;
  for (const auto& i : inside)
    if (!is(i[0], i[1], 136)) return false;
  return true;
}

// F11 opens the panel; ESC closes it without reaching the game, and a second
// ESC, the game's, opens the menu over the view; ESC again closes it, and the
// game goes on.
TEST_P(DemoPlayed, EscClosesTheOpenPanelAndASecondEscOpensTheMenu) {
  play.tap(SDL_SCANCODE_F11);
  ASSERT_EQ(panel_is_open(), 1) << "F11 opens the panel";
  play.tap(SDL_SCANCODE_ESCAPE);
  play.run_ticks(2);
  EXPECT_EQ(panel_is_open(), 0) << "ESC closes the panel";
  EXPECT_TRUE(eng_run_state & ENG_RUNNING) << "the ESC that closed the panel ended the game";
  EXPECT_EQ(menu_page(), 0) << "the ESC that closed the panel opened the menu";
  EXPECT_FALSE(menu_box_shown(take_picture()));
  play.tap(SDL_SCANCODE_ESCAPE);
  play.run_ticks(2);
  ASSERT_TRUE(eng_run_state & ENG_RUNNING) << "ESC ended the game";
  EXPECT_EQ(menu_page(), 1) << "the second ESC opens the menu";
  EXPECT_TRUE(menu_box_shown(take_picture())) << "the menu's box is not drawn";
  EXPECT_EQ(string_text("menu_title"), "Menu");
  EXPECT_EQ(string_text("menu_line1"), " New game");
  EXPECT_EQ(string_text("menu_line4"), " Quit");
  play.tap(SDL_SCANCODE_ESCAPE);
  play.run_ticks(2);
  EXPECT_EQ(menu_page(), 0) << "ESC closes the menu";
  EXPECT_FALSE(menu_box_shown(take_picture())) << "the closed menu is still drawn";
  EXPECT_TRUE(eng_run_state & ENG_RUNNING);
}

// Start-up's console: a platform line ("dravo: ...") begins a line of its
// own, also after an engine message, which begins with a line feed instead
// of ending with one ("Mouse found", then the disk audio driver's note).
TEST_P(DemoPlayed, PlatformLinesStartOnALineOfTheirOwn) {
  const std::string& console = play.console();
  int lines = 0;
  for (const char* prefix : {"dravo: ", "velmorpatch: "})
    for (size_t at = console.find(prefix); at != std::string::npos; at = console.find(prefix, at + 1)) {
      EXPECT_TRUE(at == 0 || console[at - 1] == '\n') << "in the middle of a line at " << at << ":\n" << console;
      ++lines;
    }
  EXPECT_GE(lines, 2) << console;
  EXPECT_NE(console.find("\nMouse found\ndravo: "), std::string::npos) << console;
  EXPECT_NE(console.find("dravo: F11 opens the debug panel\n"), std::string::npos) << console;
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

// The pixels of a BMAP, which a test may change and put back; the OpenGL
// world then uploads its textures anew.
std::vector<uint8_t>* bitmap_pixels(const char* name, std::vector<uint8_t>* kept) {
  Symbol* s = sym_lookup_typed(name, SYM_BMAP);
  Bitmap* b = s ? static_cast<Bitmap*>(s->object) : nullptr;
  if (!b || !b->pixels) return nullptr;
  kept->assign(b->pixels, b->pixels + static_cast<size_t>(b->width) * b->height);
  return kept;
}
void put_bitmap_pixels(const char* name, const std::vector<uint8_t>& pixels) {
  Symbol* s = sym_lookup_typed(name, SYM_BMAP);
  Bitmap* b = s ? static_cast<Bitmap*>(s->object) : nullptr;
  if (!b || !b->pixels || pixels.size() != static_cast<size_t>(b->width) * b->height) return;
  std::copy(pixels.begin(), pixels.end(), b->pixels);
  if (plat_gl_world_active()) gl_texture_cache_clear();
}

// The grille's bars run across its whole height: from the hall's west side,
// facing the grille 24 units away, the view differs from the same view with
// the grille's picture made all transparent in a good share of the pixels
// of every band of rows from the top of the view down to the grille's foot
// (the bars cover about a third of the grille), not only at the alcove's
// step and lintel. Both pictures come from one tick, so nothing else moved
// between them.
TEST_P(DemoPlayed, TheGrilleShowsBarsAcrossItsWholeHeight) {
  stand(40 * 1024, 32 * 1024, 0);
  play.run_ticks(2);
  std::vector<uint8_t> bars;
  ASSERT_NE(bitmap_pixels("iron_bars", &bars), nullptr);
  const std::vector<uint8_t> clear(bars.size(), 0);
  Picture with, without;
  for (int tries = 0; tries < 20; ++tries) {
    const int64_t tick = DemoPlay::ticks();
    play.frame();
    with = take_picture();
    put_bitmap_pixels("iron_bars", clear);
    play.frame();
    without = take_picture();
    put_bitmap_pixels("iron_bars", bars);
    if (DemoPlay::ticks() == tick) break;
  }
  // The grille fills the columns 300 to 500 (it spans 18 degrees to each
  // side of the view's middle); its foot lies below row 330.
  for (int band = 0; band < 4; ++band) {
    int differ = 0, total = 0;
    for (int row = 10 + band * 80; row < 90 + band * 80; ++row)
      for (int col = 300; col < 500; ++col, ++total) {
        int a[3], b[3];
        with.rgb(col, row, a);
        without.rgb(col, row, b);
        differ += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
      }
    EXPECT_GE(differ, total / 4) << "no bars in rows " << 10 + band * 80 << " to " << 90 + band * 80;
  }
}

// The mean brightness ((r + g + b) / 3) of a box of plane pixels.
double mean_brightness(const Picture& p, int x0, int y0, int x1, int y1) {
  double sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      int c[3];
      p.rgb(x, y, c);
      sum += (c[0] + c[1] + c[2]) / 3.0;
    }
  return sum / ((x1 - x0) * (y1 - y0));
}

// The share of a BMAP's pixels (those not 0 that lie above the status bar)
// that a picture shows in their own colours, the bitmap's top left corner at
// plane pixel (x, y). The window is a scaled picture of the plane: a colour
// within 24 of each part counts.
double bitmap_shown(const Picture& p, const char* name, int x, int y) {
  Symbol* s = sym_lookup_typed(name, SYM_BMAP);
  const Bitmap* b = s ? static_cast<const Bitmap*>(s->object) : nullptr;
  if (!b || !b->pixels) return 0;
  int total = 0, shown = 0;
  for (int c = 0; c < b->width; ++c)
    for (int r = 0; r < b->height; ++r) {
      const uint8_t index = b->pixels[static_cast<size_t>(c) * b->height + (b->height - 1 - r)];
      const int px = x + c, py = y + r;
      if (index == 0 || px < 0 || px >= p.plane_w || py < 0 || py >= 584) continue;
      ++total;
      int got[3];
      p.rgb(px, py, got);
      const uint32_t want = p.palette[index];
      shown += std::abs(got[0] - static_cast<int>((want >> 16) & 0xFF)) <= 24 &&
               std::abs(got[1] - static_cast<int>((want >> 8) & 0xFF)) <= 24 &&
               std::abs(got[2] - static_cast<int>(want & 0xFF)) <= 24;
    }
  return total ? static_cast<double>(shown) / total : 0;
}

// The mean brightness a wall's picture shows at a 22.10 light, through the
// palette's shade tables as the drawers use them: a light between two levels
// shows between the two (the software drawers dither them, smooth fog blends
// them), no brighter than the texture's ALBEDO lets it be, and black from 16
// levels down. Gives the brightness at the darker and the brighter of the
// two levels, and what a level darker than the brighter one takes off it.
struct WallBrightness {
  double lo, hi, step;
};
WallBrightness wall_brightness_at(const WorldObject* wall, int64_t light) {
  const Bitmap* b = wall->bitmap;
  const int64_t brightest = -std::min<int64_t>(wall->texture->albedo >> 6, 16);
  auto at_level = [&](int64_t level) {
    double sum = 0;
    for (int i = 0; i < b->width * b->height; ++i) {
      const uint8_t texel = b->pixels[i];
      const uint8_t shown = level >= 16 ? 1 : level == 0 ? texel : pal_shade_centre[level * 256 + texel];
      const uint32_t c = plat_video().palette[shown];
      sum += (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3.0;
    }
    return sum / (b->width * b->height);
  };
  const int64_t level = std::max(light >> 10, brightest);
  const bool between = level == light >> 10 && (light & 1023);
  return {at_level(between ? level + 1 : level), at_level(level), at_level(level) - at_level(level + 1)};
}

// Walking up to the hall's east wall, its bricks grow brighter, never
// darker, by as much as the light rules of the view the frame drew say: the
// wall's level less the fall-off with the distance, which stops at
// LIGHT_DIST, shown through the shade tables. The middle of the view shows a
// few bricks, not the picture's mean: it may lie up to half a level outside
// the brightness of its two levels.
TEST_P(DemoPlayed, WallsGrowBrighterAsThePlayerWalksUpToThem) {
  Fixed* x = DemoPlay::skill("PLAYER_X");
  Fixed* y = DemoPlay::skill("PLAYER_Y");
  Fixed* angle = DemoPlay::skill("PLAYER_ANGLE");
  // Turn right from 45 degrees until the player faces east.
  play.key(SDL_SCANCODE_RIGHT, true);
  while (*angle > 200 && *angle < 3216) play.paced_frame();
  play.key(SDL_SCANCODE_RIGHT, false);
  play.run_ticks(40);
  // A slow frame runs several ticks of turning and the player coasts past
  // east: short taps the other way bring it back.
  for (int taps = 0; taps < 12 && std::cos(*angle / 1024.0) <= 0.99; ++taps) {
    const SDL_Scancode back = std::sin(*angle / 1024.0) < 0 ? SDL_SCANCODE_LEFT : SDL_SCANCODE_RIGHT;
    play.key(back, true);
    play.frame();
    play.key(back, false);
    play.run_ticks(40);
  }
  ASSERT_GT(std::cos(*angle / 1024.0), 0.97) << "the player faces east, angle " << *angle;
  // Walks east until the wall (x = 64) is about `distance` ahead: UP is let
  // go where the player's coasting will bring it there (friction keeps 0.89
  // of the speed each tick, and a tick moves it half its speed, so it coasts
  // about four times its speed further), then it comes to rest.
  Fixed* vx = DemoPlay::skill("PLAYER_VX");
  auto walk_until = [&](double distance) {
    const double goal = 64 - distance;
    for (int tries = 0; tries < 8 && std::abs(goal - *x / 1024.0) > 0.5; ++tries) {
      const bool ahead = *x / 1024.0 < goal;
      auto rest = [&] { return (*x + 4 * *vx) / 1024.0; };
      play.key(ahead ? SDL_SCANCODE_UP : SDL_SCANCODE_DOWN, true);
      do play.frame();
      while ((ahead ? rest() < goal : rest() > goal) && (eng_run_state & ENG_RUNNING));
      play.key(ahead ? SDL_SCANCODE_UP : SDL_SCANCODE_DOWN, false);
      play.run_ticks(64);
    }
    return 64 - *x / 1024.0;
  };
  const WorldObject* wall = nullptr;
  for (const WorldObject* o = world_objects; o; o = o->next)
    if (!(o->flags & OBJ_THING) && o->vertex1 && o->vertex2 && o->vertex1->x == 64 * 1024 &&
        o->vertex2->x == 64 * 1024 && std::min(o->vertex1->y, o->vertex2->y) <= *y &&
        std::max(o->vertex1->y, o->vertex2->y) >= *y)
      wall = o;
  ASSERT_TRUE(wall && wall->texture && wall->bitmap && wall->bitmap->pixels) << "the hall's east wall";
  ASSERT_NE(pal_shade_centre, nullptr);
  // The light the rules give the wall's face toward the player at `distance`,
  // from the view the last frame set up: the scale of a depth falls as the
  // depth grows, from the near scale at LIGHT_DIST.
  auto rule_light = [&](double distance) {
    const ViewLight& light = sw_setup.light;
    const int64_t level = sw_wall_level(light, wall, wall->region == sw_setup.cam_region ? 0 : 1, sw_setup.cam_region);
    const double light_dist = std::max<Fixed>(*DemoPlay::skill("LIGHT_DIST"), 1024) / 1024.0;
    return sw_light_at_scale(light, level, static_cast<int64_t>(light.near * light_dist / distance));
  };
  // The middle of the view: the wall between the floor and the ceiling.
  const int x0 = 340, x1 = 460, y0 = 220, y1 = 360;
  struct Seen {
    double distance, shown;
    int64_t light;
    WallBrightness expected;
  };
  auto see_at = [&](double distance) {
    Seen s{};
    s.distance = walk_until(distance);
    play.run_ticks(2);
    s.shown = mean_brightness(take_picture(), x0, y0, x1, y1);
    s.light = rule_light(s.distance);
    s.expected = wall_brightness_at(wall, s.light);
    return s;
  };
  const Seen far = see_at(20);
  ASSERT_NEAR(far.distance, 20, 1.5) << "did not stop 20 units from the wall";
  const Seen near = see_at(6);
  ASSERT_NEAR(near.distance, 6, 1.5) << "did not stop 6 units from the wall";
  for (const Seen& s : {far, near}) {
    const WallBrightness& e = s.expected;
    SCOPED_TRACE("at " + std::to_string(s.distance) + " units, light " + std::to_string(s.light / 1024.0) +
                 ": shown " + std::to_string(s.shown) + ", its levels " + std::to_string(e.lo) + " to " +
                 std::to_string(e.hi));
    EXPECT_GT(s.shown, e.lo - e.step / 2) << "the wall is darker than its light";
    EXPECT_LT(s.shown, e.hi + e.step / 2) << "the wall is brighter than its light";
  }
  EXPECT_LT(near.light, far.light) << "the light rules make the nearer wall no brighter";
  EXPECT_GT(near.shown, far.shown) << "the near wall is not brighter than the far one";
}

// ---- The walk -------------------------------------------------------------------

// The walk cycle as the player's tick keeps it, worked on its own from the
// player's steps: a stride lasts until the distance walked in it reaches
// WALK_PERIOD; the tick that reaches it ends the stride, the next begins a
// new one from 0 (a footfall), and in between the cycle runs down from 1 at
// the footfall to -1 halfway and back.
struct WalkCycle {
  double period;
  bool walking = true;  // the player stood since the level began: a stride begun, nothing walked
  double walked = 0;
  int64_t stride_tick = 0;  // the tick the last stride began
  // One tick's step; whether a stride began with it.
  bool step(double distance, int64_t tick) {
    if (walking) {
      walked += distance;
      if (walked >= period) walking = false;
      return false;
    }
    walking = true;
    walked = 0;
    stride_tick = tick;
    return true;
  }
};

// The eye walks: standing, it is at the player's height; walking briskly, it
// comes down at each footfall of the walk cycle and is back up halfway
// through the stride, and the lantern in the player's hand drops and swings
// to one side and to the other; come to rest, the eye and the lantern are
// back where they were. The view is drawn from that eye, and the lantern
// where it is.
TEST_P(DemoPlayed, TheEyeAndTheLanternGoWithTheStrides) {
  stand(10 * 1024, 32 * 1024, 0);
  play.one_tick_a_frame();
  play.run_ticks(4);
  Fixed* z = DemoPlay::skill("PLAYER_Z");
  const Fixed rest = *DemoPlay::skill("FLOOR_HGT") + *DemoPlay::skill("PLAYER_SIZE");
  const int rest_x = 648, rest_y = 424;  // where the demo puts the lantern
  // The lantern is the panel of the first slot.
  auto lantern_at = [&](int* x, int* y) {
    const ScreenObject* o = scr_panel_slots[0];
    *x = o ? o->x >> 10 : -1;
    *y = o ? o->y >> 10 : -1;
  };
  auto standing_still = [&](const char* when) {
    for (int t = 0; t < 8; ++t) {
      play.run_ticks(1);
      ASSERT_EQ(*z, rest) << when << ", tick " << t;
      ASSERT_EQ(sw_setup.eye_z, rest) << "the view's eye " << when;
      int lx, ly;
      lantern_at(&lx, &ly);
      ASSERT_EQ(lx, rest_x) << when;
      ASSERT_EQ(ly, rest_y) << when;
    }
    EXPECT_GE(bitmap_shown(take_picture(), "held_lamp", rest_x, rest_y), 0.8) << "the lantern is not drawn " << when;
  };
  standing_still("before the walk");

  WalkCycle cycle{*DemoPlay::skill("WALK_PERIOD") / 1024.0};
  struct Seen {
    int64_t tick;
    Fixed z, eye;
    int lantern_x, lantern_y;
  };
  std::vector<Seen> seen;
  std::vector<int64_t> strides;
  double x = *DemoPlay::skill("PLAYER_X") / 1024.0, y = *DemoPlay::skill("PLAYER_Y") / 1024.0;
  play.key(SDL_SCANCODE_UP, true);
  for (int t = 0; t < 72; ++t) {
    play.run_ticks(1);
    const double nx = *DemoPlay::skill("PLAYER_X") / 1024.0, ny = *DemoPlay::skill("PLAYER_Y") / 1024.0;
    if (cycle.step(std::hypot(nx - x, ny - y), DemoPlay::ticks())) strides.push_back(DemoPlay::ticks());
    x = nx, y = ny;
    Seen s{DemoPlay::ticks(), *z, sw_setup.eye_z, 0, 0};
    lantern_at(&s.lantern_x, &s.lantern_y);
    seen.push_back(s);
  }
  const Picture walking = take_picture();
  play.key(SDL_SCANCODE_UP, false);
  ASSERT_GE(strides.size(), 3u) << "72 ticks of walking make a few strides";
  Fixed lowest = rest, highest = 0, lowest_eye = rest;
  int left = rest_x, right = rest_x, down = rest_y;
  for (const Seen& s : seen) {
    lowest = std::min(lowest, s.z), highest = std::max(highest, s.z), lowest_eye = std::min(lowest_eye, s.eye);
    left = std::min(left, s.lantern_x), right = std::max(right, s.lantern_x), down = std::max(down, s.lantern_y);
  }
  EXPECT_LE(highest, rest) << "the eye rose above the player's height";
  EXPECT_GE(lowest, rest - 307) << "the eye came down more than 0.3";
  EXPECT_LE(lowest_eye, rest - 154) << "the view was not drawn from the lowered eye";
  // From the second stride on the walk is brisk: the eye is down by 0.15 or
  // more within two ticks of each footfall (it follows the last tick's
  // cycle), and back up within 0.03 halfway through the stride.
  auto z_at = [&](int64_t tick) {
    for (const Seen& s : seen)
      if (s.tick == tick) return s.z;
    return rest;
  };
  for (size_t k = 1; k + 1 < strides.size(); ++k) {
    SCOPED_TRACE("the stride from tick " + std::to_string(strides[k]));
    Fixed at_footfall = rest, halfway = 0;
    for (int64_t t = strides[k] - 2; t <= strides[k] + 2; ++t) at_footfall = std::min(at_footfall, z_at(t));
    const int64_t middle = (strides[k] + strides[k + 1]) / 2;
    for (int64_t t = middle - 2; t <= middle + 2; ++t) halfway = std::max(halfway, z_at(t));
    EXPECT_LE(at_footfall, rest - 154) << "the eye does not come down at the footfall";
    EXPECT_GE(halfway, rest - 31) << "the eye is not back up halfway";
  }
  EXPECT_LE(left, rest_x - 7) << "the lantern does not swing to the left";
  EXPECT_GE(right, rest_x + 7) << "the lantern does not swing to the right";
  EXPECT_GE(down, rest_y + 5) << "the lantern does not drop with the footfalls";
  EXPECT_GE(bitmap_shown(walking, "held_lamp", seen.back().lantern_x, seen.back().lantern_y), 0.8)
      << "the lantern is not drawn where it swung to";
  // The player coasts to a stop.
  for (int t = 0; t < 150 && (*DemoPlay::skill("PLAYER_VX") != 0 || *DemoPlay::skill("PLAYER_VY") != 0); ++t)
    play.run_ticks(1);
  standing_still("after the walk");
}

// ---- The map --------------------------------------------------------------------

// Where the map puts a point of the level, worked from the automap's rules
// with the skills the demo set: the box is the plane, its height cut at
// MAP_EDGE_Y2; the scale is the box's side times MAP_SCALE over the level's
// larger side; the map is centred on the player, y growing upward. In
// plane pixels.
struct MapModel {
  double scale_x, scale_y, centre_x, centre_y;
  static MapModel now() {
    auto value = [](const char* name) { return *DemoPlay::skill(name) / 1024.0; };
    const PlatformVideo& v = plat_video();
    double range = std::max(value("MAP_MAXX") - value("MAP_MINX"), value("MAP_MAXY") - value("MAP_MINY"));
    MapModel m;
    m.scale_x = (v.width - 1) * value("MAP_SCALE") / range;
    m.scale_y = (v.height - 1) * value("MAP_SCALE") / range;
    double right = std::min(value("MAP_EDGE_X2"), v.width - 1.0), bottom = std::min(value("MAP_EDGE_Y2"), v.height - 1.0);
    m.centre_x = right / 2 - m.scale_x * value("PLAYER_X");
    m.centre_y = bottom / 2 + m.scale_y * value("PLAYER_Y");
    return m;
  }
  void at(double x, double y, int* px, int* py) const {
    *px = static_cast<int>(std::floor(centre_x + scale_x * x));
    *py = static_cast<int>(std::floor(centre_y - scale_y * y));
  }
};

// A colour a player sees on the grey floors: bright.
int brightness(uint32_t c) { return std::max({(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF}); }

// The hall's walls as its map file (HALL.QLV) gives them, read here on their
// own: end points, and whether both regions beside the wall are open (floor
// below ceiling), which the map draws in COLOR_WALLS, else in COLOR_BORDER.
struct MapWall {
  double x1, y1, x2, y2;
  bool inner;
};
std::vector<MapWall> hall_walls() {
  std::ifstream in(std::string(E2E_SOURCE_DIR) + "/../../demo/src/HALL.QLV");
  std::vector<std::pair<double, double>> vertices;
  std::vector<std::pair<std::string, bool>> open;
  auto is_open = [&](std::string name) {
    if (!name.empty() && name.back() == ';') name.pop_back();
    for (const auto& o : open)
      if (o.first == name) return o.second;
    ADD_FAILURE() << "no region " << name;
    return false;
  };
  std::vector<MapWall> walls;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string word, name;
    words >> word;
    if (word == "VERTEX") {
      double x = 0, y = 0;
      words >> x >> y;
      vertices.push_back({x, y});
    } else if (word == "REGION") {
      double floor = 0, ceiling = 0;
      words >> name >> floor >> ceiling;
      open.push_back({name, floor < ceiling});
    } else if (word == "WALL") {
      size_t a = 0, b = 0;
      std::string left, right;
      words >> name >> a >> b >> left >> right;
      if (a >= vertices.size() || b >= vertices.size()) {
        ADD_FAILURE() << "a wall names a vertex the map lacks: " << line;
        continue;
      }
      walls.push_back({vertices[a].first, vertices[a].second, vertices[b].first, vertices[b].second,
                       is_open(left) && is_open(right)});
    }
  }
  return walls;
}

// Whether a plane pixel shows a palette colour: exactly in the plane; in the
// window (a scaled picture of the plane, where the OpenGL overlay draws the
// map's lines smooth and thin lines do not reach their full colour over the
// dark view) as that colour at 70 to 100 percent.
bool shows_colour(const Picture& p, int x, int y, int index) {
  if (x < 0 || y < 0 || x >= p.plane_w || y >= p.plane_h) return false;
  if (!p.from_window) return p.plane[static_cast<size_t>(y) * p.plane_w + x] == index;
  int c[3];
  p.rgb(x, y, c);
  const uint32_t want = p.palette[index];
  const int w[3] = {static_cast<int>((want >> 16) & 0xFF), static_cast<int>((want >> 8) & 0xFF),
                    static_cast<int>(want & 0xFF)};
  for (int k = 0; k < 3; ++k)
    if (c[k] < w[k] * 7 / 10 - 8 || c[k] > w[k] + 16) return false;
  return true;
}

// The mean brightness of the view (every fourth pixel of every fourth row).
double view_brightness(const Picture& p) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < 584; y += 4)
    for (int x = 0; x < 800; x += 4, ++n) {
      int c[3];
      p.rgb(x, y, c);
      sum += (c[0] + c[1] + c[2]) / 3.0;
    }
  return sum / n;
}

// Where the hall's map file (HALL.QLV) places a thing, read on its own.
std::pair<double, double> hall_thing(const std::string& name) {
  std::ifstream in(std::string(E2E_SOURCE_DIR) + "/../../demo/src/HALL.QLV");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line.substr(0, line.find('#')));
    std::string word, called;
    double x = 0, y = 0;
    if (words >> word >> called >> x >> y && word == "THING" && called == name) return {x, y};
  }
  ADD_FAILURE() << "no thing " << name << " in the hall's map";
  return {0, 0};
}

// The pixels within three of a map point that show a colour: a mark of a
// few pixels, or one pixel among the map's lines.
int mark_pixels(const Picture& seen, const MapModel& map, double x, double y, int colour) {
  int px, py, n = 0;
  map.at(x, y, &px, &py);
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) n += shows_colour(seen, px + dx, py + dy, colour);
  return n;
}

// The hall's outline on the map, the square from (0, 0) to (64, 64): its
// west and east sides found along the line through its middle (the east
// side is the doorway and the grille, in COLOR_WALLS), its north and south
// sides likewise; the drawn width and height, or -1 where a side is missing.
struct Outline {
  int width = -1, height = -1;
};
Outline hall_outline(const Picture& seen, const MapModel& map) {
  const int border = *DemoPlay::skill("COLOR_BORDER") >> 10, inner = *DemoPlay::skill("COLOR_WALLS") >> 10;
  int west, east, south, north, mx, my;
  map.at(0, 32, &west, &my);
  map.at(64, 32, &east, &my);
  map.at(32, 0, &mx, &south);
  map.at(32, 64, &mx, &north);
  auto found = [&](int x0, int y0, int dx, int dy, int colour) {
    for (int k = -2; k <= 2; ++k)
      if (shows_colour(seen, x0 + k * dx, y0 + k * dy, colour)) return x0 * dx + y0 * dy + k;
    return -1;
  };
  const int drawn_west = found(west, my, 1, 0, border), drawn_east = found(east, my, 1, 0, inner);
  const int drawn_north = found(mx, north, 0, 1, border), drawn_south = found(mx, south, 0, 1, border);
  Outline o;
  if (drawn_west != -1 && drawn_east != -1) o.width = drawn_east - drawn_west;
  if (drawn_north != -1 && drawn_south != -1) o.height = drawn_south - drawn_north;
  return o;
}

// TAB shows the map over a dimmed view: from wherever the player stands, the
// whole level lies in the view above the status bar, each wall of the hall's
// map file drawn where the automap's rules put it in its colour, the hall's
// outline as wide and high as those rules make it, the player's mark, a
// green dot nine pixels across, in the middle of the map's box, and a mark of
// a few pixels on the lamp, the statue and the guard where the map puts them.
TEST_P(DemoPlayed, TabShowsTheWholeLevelAndThePlayer) {
  const std::vector<MapWall> walls = hall_walls();
  ASSERT_EQ(walls.size(), 10u) << "the hall's map has ten walls";
  const int border = *DemoPlay::skill("COLOR_BORDER") >> 10, inner = *DemoPlay::skill("COLOR_WALLS") >> 10;
  const int player = *DemoPlay::skill("COLOR_PLAYER") >> 10;
  const uint32_t* palette = plat_video().palette;
  EXPECT_GE(brightness(palette[border]), 192) << "the outer walls' colour " << border;
  EXPECT_GE(brightness(palette[inner]), 160) << "the grille's colour " << inner;
  EXPECT_GE(brightness(palette[player]), 192) << "the player's colour " << player;
  EXPECT_NE(player, border);
  const WorldObject* guard = the_guard();
  ASSERT_NE(guard, nullptr);
  // The guard's mark follows him a tick behind, and one tick a frame keeps
  // that a step of a tick however slow the machine.
  play.one_tick_a_frame();

  struct Stand {
    Fixed x, y;
  } stands[] = {{16 * 1024, 16 * 1024}, {4 * 1024, 60 * 1024}, {92 * 1024, 32 * 1024}, {60 * 1024, 4 * 1024}};
  for (const Stand& s : stands) {
    SCOPED_TRACE("the player at (" + std::to_string(s.x / 1024) + ", " + std::to_string(s.y / 1024) + ")");
    stand(s.x, s.y, 0);
    play.run_ticks(2);
    const double plain = view_brightness(take_picture());
    play.tap(SDL_SCANCODE_TAB);
    play.run_ticks(1);
    const double guard_was_x = guard->vertex1->x / 1024.0, guard_was_y = guard->vertex1->y / 1024.0;
    play.run_ticks(1);
    ASSERT_EQ(*DemoPlay::skill("MAP_MODE"), 1024);
    const MapModel map = MapModel::now();
    const Picture seen = take_picture();
    EXPECT_LT(view_brightness(seen), plain * 0.7) << "the view under the map is not dimmed";
    // A pixel of a colour at a map point, give or take one pixel.
    auto shows = [&](double x, double y, int colour) {
      int px, py;
      map.at(x, y, &px, &py);
      EXPECT_TRUE(px >= 0 && px < kViewWidth && py >= 0 && py < kViewBottom)
          << "(" << x << ", " << y << ") lies at (" << px << ", " << py << "), outside the view";
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (shows_colour(seen, px + dx, py + dy, colour)) return true;
      return false;
    };
    for (const MapWall& w : walls)
      for (double t : {0.25, 0.5, 0.75})
        EXPECT_TRUE(shows(w.x1 + t * (w.x2 - w.x1), w.y1 + t * (w.y2 - w.y1), w.inner ? inner : border))
            << "the wall from (" << w.x1 << ", " << w.y1 << ") to (" << w.x2 << ", " << w.y2 << ")";
    const Outline outline = hall_outline(seen, map);
    EXPECT_NEAR(outline.width, 64 * map.scale_x, 2) << "the hall's drawn width";
    EXPECT_NEAR(outline.height, 64 * map.scale_y, 2) << "the hall's drawn height";
    const int things = *DemoPlay::skill("COLOR_THINGS") >> 10, actors = *DemoPlay::skill("COLOR_ACTORS") >> 10;
    for (const char* name : {"lamp", "statue"}) {
      const std::pair<double, double> at = hall_thing(name);
      EXPECT_GE(mark_pixels(seen, map, at.first, at.second, things), 9) << "no mark on the " << name;
    }
    EXPECT_GE(std::max(mark_pixels(seen, map, guard->vertex1->x / 1024.0, guard->vertex1->y / 1024.0, actors),
                       mark_pixels(seen, map, guard_was_x, guard_was_y, actors)),
              9)
        << "no mark on the guard, nor where he was a tick ago";
    // The player's mark: a green dot centred on the player's map point.
    int px, py;
    map.at(s.x / 1024.0, s.y / 1024.0, &px, &py);
    int green = 0;
    double sx = 0, sy = 0;
    for (int y = py - 6; y <= py + 6; ++y)
      for (int x = px - 6; x <= px + 6; ++x)
        if (shows_colour(seen, x, y, player)) ++green, sx += x, sy += y;
    ASSERT_GE(green, 20) << "the player's mark at (" << px << ", " << py << ") is not a dot";
    EXPECT_NEAR(sx / green, px, 1.0) << "the mark is not centred on the player";
    EXPECT_NEAR(sy / green, py, 1.0) << "the mark is not centred on the player";
    play.tap(SDL_SCANCODE_TAB);
    play.run_ticks(2);
    ASSERT_EQ(*DemoPlay::skill("MAP_MODE"), 0);
  }
}

// + and - zoom the map by a tenth a press, the key of = or of ] for +, of -
// or of / for -: the hall's outline grows and shrinks as the automap's rules
// make it at the new MAP_SCALE, the marks follow, and the view under the map
// stays dimmed. Held, the keys go on zooming every second tick, as far as
// the demo lets them: 3.6, or 0.25.
TEST_P(DemoPlayed, PlusAndMinusZoomTheMap) {
  stand(16 * 1024, 16 * 1024, 0);
  play.one_tick_a_frame();
  play.run_ticks(2);
  const double plain = view_brightness(take_picture());
  play.tap(SDL_SCANCODE_TAB);
  play.run_ticks(2);
  ASSERT_EQ(*DemoPlay::skill("MAP_MODE"), 1024);
  Fixed* scale = DemoPlay::skill("MAP_SCALE");
  const int whole = hall_outline(take_picture(), MapModel::now()).width;
  ASSERT_NEAR(whole, 64 * MapModel::now().scale_x, 2) << "the hall before the zoom";
  struct Press {
    SDL_Scancode key;
    Fixed factor;  // 1.1 or 0.9 in the script's numbers
  } presses[] = {{SDL_SCANCODE_EQUALS, 1126}, {SDL_SCANCODE_RIGHTBRACKET, 1126}, {SDL_SCANCODE_MINUS, 921},
                 {SDL_SCANCODE_SLASH, 921}, {SDL_SCANCODE_EQUALS, 1126}};
  for (const Press& p : presses) {
    SCOPED_TRACE(SDL_GetScancodeName(p.key));
    const Fixed before = *scale;
    play.tap(p.key);
    play.run_ticks(3);
    EXPECT_EQ(*scale, script_mul(before, p.factor)) << "one press, one step";
  }
  ASSERT_GT(*scale, 460);
  const MapModel map = MapModel::now();
  const Picture seen = take_picture();
  const int zoomed = hall_outline(seen, map).width;
  EXPECT_NEAR(zoomed, 64 * map.scale_x, 2) << "the hall's drawn width at MAP_SCALE " << *scale / 1024.0;
  EXPECT_GT(zoomed, whole + 10) << "the map did not come nearer";
  const std::pair<double, double> lamp = hall_thing("lamp");
  EXPECT_GE(mark_pixels(seen, map, lamp.first, lamp.second, *DemoPlay::skill("COLOR_THINGS") >> 10), 9)
      << "the lamp's mark did not follow the zoom";
  EXPECT_LT(view_brightness(seen), plain * 0.7) << "the view under the zoomed map is not dimmed";

  struct Hold {
    SDL_Scancode key;
    Fixed bound;
  } holds[] = {{SDL_SCANCODE_EQUALS, 3686}, {SDL_SCANCODE_MINUS, 256}};
  for (const Hold& h : holds) {
    SCOPED_TRACE(SDL_GetScancodeName(h.key));
    play.key(h.key, true);
    play.run_ticks(80);
    play.key(h.key, false);
    play.run_ticks(3);
    EXPECT_EQ(*scale, h.bound);
  }
  const int far = hall_outline(take_picture(), MapModel::now()).width;
  EXPECT_NEAR(far, 64 * MapModel::now().scale_x, 2) << "the hall at the farthest";
}

INSTANTIATE_TEST_SUITE_P(Renderers, DemoPlayed,
                         testing::Values(Renderer{"Software", {"-SW"}}, Renderer{"OpenGL", {"-GL"}}),
                         [](const testing::TestParamInfo<Renderer>& info) { return std::string(info.param.name); });

// ---- One renderer is enough -------------------------------------------------------

// The demo with the software world, for what does not depend on the renderer.
class DemoSoftware : public testing::Test {
 protected:
  void start(const std::vector<std::string>& more = {}) {
    std::vector<std::string> options = {"-SW"};
    options.insert(options.end(), more.begin(), more.end());
    std::string why = play.start_playing(options);
    if (why.rfind("skip:", 0) == 0) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
  }
  void SetUp() override { start(); }
  void TearDown() override { play.stop(); }
  // Ticks run until the tick count reaches `tick`.
  void run_until(int64_t tick) { play.run_ticks(tick - DemoPlay::ticks()); }
  DemoPlay play;
};

class DemoSong : public DemoSoftware {
 protected:
  void SetUp() override { start({"-OS"}); }  // the song alone
};

// The song is heard in the hall, again in the crypt after ENTER and again in
// the hall after ENTER once more: a level change stops it, and each level
// starts it anew.
TEST_F(DemoSong, TheSongPlaysInEveryLevel) {
  if (play.console().find("FluidSynth activated for music") == std::string::npos)
    GTEST_SKIP() << "no SoundFont here: the song is silent";
  // Quarter seconds of the last two seconds in which the song is heard.
  auto heard_quarters = [&] {
    const size_t from = file_size(play.audio_file());
    play.run_seconds(2);
    std::vector<int> heard = loudness(play.audio_file(), from);
    return std::count_if(heard.begin(), heard.end(), [](int loudest) { return loudest > 200; });
  };
  EXPECT_GE(heard_quarters(), 5) << "the hall is silent";
  play.tap(SDL_SCANCODE_RETURN);
  play.run_ticks(8);
  ASSERT_STREQ(level_map_name, "CRYPT.QLV");
  EXPECT_GE(heard_quarters(), 5) << "the crypt is silent";
  play.tap(SDL_SCANCODE_RETURN);
  play.run_ticks(8);
  ASSERT_STREQ(level_map_name, "HALL.QLV");
  EXPECT_GE(heard_quarters(), 5) << "the hall is silent on the way back";
}

// The grille stops the player; the doorway beside it leads into the alcove.
TEST_F(DemoSoftware, TheDoorwayLeadsIntoTheAlcoveAndTheGrilleDoesNot) {
  const Fixed width = *DemoPlay::skill("PLAYER_WIDTH");
  struct Walk {
    double y;
    bool through;
  } walks[] = {{32, false}, {20, true}};
  for (const Walk& w : walks) {
    SCOPED_TRACE("walking east at y = " + std::to_string(w.y));
    stand(56 * 1024, static_cast<Fixed>(w.y * 1024), 0);
    play.run_ticks(2);
    play.key(SDL_SCANCODE_UP, true);
    play.run_seconds(1.5);
    play.key(SDL_SCANCODE_UP, false);
    play.run_ticks(48);
    const Fixed x = *DemoPlay::skill("PLAYER_X");
    if (w.through) {
      EXPECT_GT(x, 70 * 1024) << "the doorway did not let the player through";
      ASSERT_NE(world_player_region, nullptr);
      EXPECT_STREQ(world_player_region->name, "alcove");
    } else {
      EXPECT_LE(x, 64 * 1024 - width) << "the player walked through the grille";
    }
  }
}

// Writes a file of these bytes.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// F3 with no saved game says so, and with a damaged one says that; each
// notice lasts three seconds of game time (96 ticks), then the greeting is
// back; nothing was loaded.
TEST_F(DemoSoftware, F3WithoutAGoodSaveSaysWhatIsWrong) {
  Fixed* score = DemoPlay::skill("score");
  play.tap(SDL_SCANCODE_SPACE);
  play.run_ticks(2);
  ASSERT_EQ(*score, 1024);
  // The notice of a key pressed at tick t0 + 1 or a little later ends 96
  // ticks after that.
  auto expect_notice = [&](SDL_Scancode key, const std::string& notice) {
    SCOPED_TRACE(notice);
    const int64_t t0 = DemoPlay::ticks();
    play.tap(key);
    play.run_ticks(2);
    EXPECT_EQ(status_line(), notice);
    run_until(t0 + 90);
    EXPECT_EQ(status_line(), notice) << "the notice went before 3 seconds";
    run_until(t0 + 100);
    EXPECT_EQ(status_line(), "demo: the hall is open") << "the notice stayed past 3 seconds";
  };
  expect_notice(SDL_SCANCODE_F3, "No saved game");
  EXPECT_EQ(*score, 1024);
  expect_notice(SDL_SCANCODE_F2, "Game saved");
  const std::filesystem::path saved = play.folder() / "demo_0.SAV";
  ASSERT_TRUE(std::filesystem::exists(saved));
  const std::string good = read_file(saved.string());
  play.tap(SDL_SCANCODE_SPACE);
  play.run_ticks(2);
  // A header that gives no body, a body cut short, a body of another length.
  const std::string damages[] = {std::string(8, '\0') + good.substr(8), good.substr(0, good.size() / 2),
                                 good.substr(0, 4) + std::string("\0\0\0\x10", 4) + good.substr(8)};
  for (const std::string& damaged : damages) {
    write_bytes(saved, damaged);
    expect_notice(SDL_SCANCODE_F3, "Saved game damaged");
    EXPECT_EQ(*score, 2 * 1024) << "a damaged save changed the game";
  }
}

// F5 switches the engine's motion blur, which shows only once the player
// moves: on (0.7) and off again, and the status line says which for 3
// seconds.
TEST_F(DemoSoftware, F5SaysWhetherTheMotionBlurIsOn) {
  play.one_tick_a_frame();
  struct Press {
    Fixed blur;
    const char* said;
  } presses[] = {{716, "Motion blur on"}, {0, "Motion blur off"}};
  for (const Press& p : presses) {
    SCOPED_TRACE(p.said);
    const int64_t t0 = DemoPlay::ticks();
    play.tap(SDL_SCANCODE_F5);
    play.run_ticks(2);
    EXPECT_EQ(*DemoPlay::skill("MOTION_BLUR"), p.blur);
    EXPECT_EQ(status_line(), p.said);
    run_until(t0 + 90);
    EXPECT_EQ(status_line(), p.said) << "the notice went before 3 seconds";
  }
  run_until(DemoPlay::ticks() + 10);
  EXPECT_EQ(status_line(), "demo: the hall is open") << "the notice stayed past 3 seconds";
}

// ---- The menu -----------------------------------------------------------------------

// The menu's lines as the demo lays them out: its box at (232, 240), each
// line's bar 304 x 12 pixels, the first at (248, 272), one every 16 rows.
struct Point {
  int x, y;
};
Point menu_line_middle(int line) { return {248 + 152, 272 + 16 * (line - 1) + 6}; }

// What the menu shows for a slot of the catalogue: its number, where its
// game was saved, the score and the minutes and seconds played.
std::string slot_line(int number, const char* place, int score, int seconds) {
  char time[32];
  std::snprintf(time, sizeof time, "%d:%02d", seconds / 60, seconds % 60);
  return " " + std::to_string(number) + "  " + place + ", score " + std::to_string(score) + ", " + time;
}

class DemoMenu : public DemoSoftware {
 protected:
  void point_at(Point p) { play.point_at(p.x, p.y); }
  void click() { play.click(); }
  // Frames until a load has given the score back.
  void wait_for_score(Fixed score) {
    for (int frames = 0; frames < 1000 && *DemoPlay::skill("score") != score; ++frames) play.frame();
  }
};

// With the keys: ESC opens the menu and the game stands still, the guard, the
// clock and the player too; DOWN and ENTER choose Load, the slots show what
// the catalogue holds, and ENTER on the first loads the game that F2 saved.
TEST_F(DemoMenu, TheKeysLoadASlot) {
  Fixed* score = DemoPlay::skill("score");
  play.tap(SDL_SCANCODE_SPACE);
  play.run_ticks(2);
  play.tap(SDL_SCANCODE_SPACE);
  play.run_ticks(40);
  ASSERT_EQ(*score, 2 * 1024);
  const int seconds = *DemoPlay::skill("seconds") >> 10;
  play.tap(SDL_SCANCODE_F2);
  play.run_ticks(2);
  ASSERT_EQ(status_line(), "Game saved");
  play.tap(SDL_SCANCODE_SPACE);
  play.run_ticks(2);
  ASSERT_EQ(*score, 3 * 1024);

  play.tap(SDL_SCANCODE_ESCAPE);
  play.run_ticks(2);
  ASSERT_EQ(menu_page(), 1);
  EXPECT_EQ(menu_line(), 1);
  WorldObject* guard = the_guard();
  ASSERT_NE(guard, nullptr);
  const Fixed gx = guard->vertex1->x, gy = guard->vertex1->y, x = *DemoPlay::skill("PLAYER_X");
  const Fixed clock = *DemoPlay::skill("seconds");
  play.key(SDL_SCANCODE_UP, true);
  play.run_seconds(1.5);
  play.key(SDL_SCANCODE_UP, false);
  play.run_ticks(2);
  EXPECT_EQ(guard->vertex1->x, gx) << "the guard walks while the menu is open";
  EXPECT_EQ(guard->vertex1->y, gy);
  EXPECT_EQ(*DemoPlay::skill("PLAYER_X"), x) << "UP walks while the menu is open";
  EXPECT_EQ(*DemoPlay::skill("seconds"), clock) << "the clock runs while the menu is open";
  EXPECT_EQ(menu_line(), 4) << "UP from the first line chooses the last";
  play.tap(SDL_SCANCODE_DOWN);
  play.run_ticks(2);
  play.tap(SDL_SCANCODE_DOWN);
  play.run_ticks(2);
  EXPECT_EQ(menu_line(), 2);
  play.tap(SDL_SCANCODE_RETURN);
  play.run_ticks(2);
  ASSERT_EQ(menu_page(), 2) << "ENTER on Load shows the slots";
  EXPECT_EQ(string_text("menu_title"), "Load which game?");
  EXPECT_EQ(string_text("menu_line1"), slot_line(1, "the hall", 2, seconds));
  EXPECT_EQ(string_text("menu_line2"), " 2  empty");
  EXPECT_EQ(string_text("menu_line3"), " 3  empty");
  EXPECT_EQ(string_text("menu_line4"), " Back");
  EXPECT_EQ(*score, 3 * 1024) << "the menu changed the game";
  play.tap(SDL_SCANCODE_RETURN);
  wait_for_score(2 * 1024);
  EXPECT_EQ(*score, 2 * 1024) << "the first slot's game was not loaded";
  EXPECT_EQ(status_line(), "Game loaded");
  EXPECT_EQ(menu_page(), 0) << "the menu stays open over the loaded game";
  EXPECT_EQ(*DemoPlay::skill("MOVE_MODE"), 1024) << "the loaded game stands still";
  EXPECT_EQ(*DemoPlay::skill("MOUSE_MODE"), 0);
  EXPECT_FALSE(menu_box_shown(take_picture()));
}

// With the mouse: the pointer's line shows its bar, a click on Save shows the
// slots, a click on the third saves there and the catalogue says so; a click
// on Load and on that slot loads the game back.
TEST_F(DemoMenu, TheMouseSavesInASlotAndLoadsIt) {
  Fixed* score = DemoPlay::skill("score");
  play.tap(SDL_SCANCODE_SPACE);
  play.run_ticks(2);
  ASSERT_EQ(*score, 1024);
  play.tap(SDL_SCANCODE_ESCAPE);
  play.run_ticks(2);
  ASSERT_EQ(menu_page(), 1);
  point_at(menu_line_middle(3));
  play.run_ticks(2);
  // The bar under the line, right of its letters: the warm ramp's 16 (colour 80).
  const Picture seen = take_picture();
  EXPECT_EQ(seen.plane[static_cast<size_t>(272 + 32 + 6) * seen.plane_w + 500], 80) << "no bar under the pointer's line";
  EXPECT_NE(seen.plane[static_cast<size_t>(272 + 16 + 6) * seen.plane_w + 500], 80) << "a bar under another line";
  click();
  ASSERT_EQ(menu_page(), 3) << "the click on Save did not show the slots";
  EXPECT_EQ(string_text("menu_title"), "Save in which slot?");
  const int seconds = *DemoPlay::skill("seconds") >> 10;
  point_at(menu_line_middle(3));
  click();
  EXPECT_EQ(menu_page(), 0);
  EXPECT_EQ(status_line(), "Game saved");
  EXPECT_TRUE(std::filesystem::exists(play.folder() / "demo_2.SAV")) << "the third slot is demo_2.SAV";
  EXPECT_FALSE(std::filesystem::exists(play.folder() / "demo_0.SAV"));

  play.tap(SDL_SCANCODE_SPACE);
  play.run_ticks(2);
  play.tap(SDL_SCANCODE_SPACE);
  play.run_ticks(2);
  ASSERT_EQ(*score, 3 * 1024);
  play.tap(SDL_SCANCODE_ESCAPE);
  play.run_ticks(2);
  point_at(menu_line_middle(2));
  click();
  ASSERT_EQ(menu_page(), 2) << "the click on Load did not show the slots";
  EXPECT_EQ(string_text("menu_line1"), " 1  empty");
  EXPECT_EQ(string_text("menu_line3"), slot_line(3, "the hall", 1, seconds));
  point_at(menu_line_middle(3));
  click();
  wait_for_score(1024);
  EXPECT_EQ(*score, 1024) << "the third slot's game was not loaded";
  EXPECT_EQ(status_line(), "Game loaded");
  EXPECT_EQ(menu_page(), 0);
}

// New game: from the crypt, with points scored, back to the hall's start with
// the score and the clock at 0.
TEST_F(DemoMenu, NewGameStartsAgainInTheHall) {
  play.tap(SDL_SCANCODE_SPACE);
  play.run_seconds(1.5);
  play.tap(SDL_SCANCODE_RETURN);
  play.run_ticks(8);
  ASSERT_STREQ(level_map_name, "CRYPT.QLV");
  ASSERT_EQ(*DemoPlay::skill("score"), 1024);
  ASSERT_GT(*DemoPlay::skill("seconds"), 0);
  play.tap(SDL_SCANCODE_ESCAPE);
  play.run_ticks(2);
  ASSERT_EQ(menu_line(), 1);
  play.tap(SDL_SCANCODE_RETURN);
  play.run_ticks(8);
  EXPECT_STREQ(level_map_name, "HALL.QLV");
  EXPECT_EQ(*DemoPlay::skill("PLAYER_X"), 16 * 1024) << "not at the hall's start";
  EXPECT_EQ(*DemoPlay::skill("PLAYER_Y"), 16 * 1024);
  EXPECT_EQ(*DemoPlay::skill("score"), 0);
  EXPECT_EQ(*DemoPlay::skill("seconds"), 0);
  EXPECT_EQ(menu_page(), 0);
  EXPECT_EQ(*DemoPlay::skill("MOVE_MODE"), 1024);
  EXPECT_EQ(status_line(), "demo: the hall is open");
}

// Quit asks "Quit? Y/N" first: N goes back to the game, which plays on; Y
// ends it, without an abort (status 0). F10 ends it at once.
TEST_F(DemoMenu, QuitAsksFirst) {
  auto ask = [&] {
    play.tap(SDL_SCANCODE_ESCAPE);
    play.run_ticks(2);
    play.tap(SDL_SCANCODE_UP);
    play.run_ticks(2);
    ASSERT_EQ(menu_line(), 4);
    play.tap(SDL_SCANCODE_RETURN);
    play.run_ticks(2);
    ASSERT_EQ(menu_page(), 4) << "Quit does not ask";
    EXPECT_EQ(string_text("menu_title"), "Quit? Y/N");
    EXPECT_EQ(menu_line(), 2) << "the keys start on No";
  };
  ask();
  play.tap(SDL_SCANCODE_N);
  play.run_ticks(2);
  ASSERT_TRUE(eng_run_state & ENG_RUNNING) << "N ended the game";
  EXPECT_EQ(menu_page(), 0) << "N did not go back to the game";
  const Fixed x = *DemoPlay::skill("PLAYER_X");
  play.key(SDL_SCANCODE_UP, true);
  play.run_ticks(16);
  play.key(SDL_SCANCODE_UP, false);
  play.run_ticks(2);
  EXPECT_NE(*DemoPlay::skill("PLAYER_X"), x) << "the game does not play on after N";
  ask();
  play.tap(SDL_SCANCODE_RETURN);  // No
  play.run_ticks(2);
  ASSERT_TRUE(eng_run_state & ENG_RUNNING) << "ENTER on No ended the game";
  EXPECT_EQ(menu_page(), 0);
  ask();
  play.tap(SDL_SCANCODE_Y);
  play.run_ticks(2);
  EXPECT_FALSE(eng_run_state & ENG_RUNNING) << "Y did not end the game";
  EXPECT_FALSE(eng_run_aborted()) << "the game ended as a failure";
  play.stop();

  start();
  play.tap(SDL_SCANCODE_F10);
  play.run_ticks(2);
  EXPECT_FALSE(eng_run_state & ENG_RUNNING) << "F10 did not end the game";
  EXPECT_EQ(menu_page(), 0) << "F10 asked first";
  EXPECT_FALSE(eng_run_aborted());
}

// ---- The title screen -----------------------------------------------------------------

// The demo as it opens, on its title screen, in both renderers, each frame
// one tick; started again in the same folder, it finds the games saved there.
class DemoTitle : public testing::TestWithParam<Renderer> {
 protected:
  void SetUp() override {
    std::string why = play.start(GetParam().options);
    if (why.rfind("skip:", 0) == 0) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    if (GetParam().options == std::vector<std::string>{"-GL"} && !plat_gl_world_active())
      GTEST_SKIP() << "no OpenGL window here";
    play.one_tick_a_frame();
    play.run_ticks(2);
  }
  void TearDown() override { play.stop(); }
  void start_again() {
    ASSERT_EQ(play.start_again(), "");
    play.one_tick_a_frame();
    play.run_ticks(2);
    ASSERT_EQ(menu_page(), 5) << "the demo started again without its title screen";
  }
  // Frames until the new game has begun: its start has run in the new hall.
  void wait_for_new_game() {
    for (int frames = 0; frames < 200 && (*DemoPlay::skill("visits") < 2 * 1024 || menu_page() != 0); ++frames)
      play.frame();
    play.run_ticks(2);
  }
  // A point scored and the game saved with F2 in slot 1; the seconds played.
  int score_and_save() {
    play.tap(SDL_SCANCODE_SPACE);
    play.run_ticks(2);
    const int seconds = *DemoPlay::skill("seconds") >> 10;
    play.tap(SDL_SCANCODE_F2);
    play.run_ticks(2);
    EXPECT_EQ(status_line(), "Game saved");
    return seconds;
  }
  // How much of the title picture the view shows.
  static double title_shown() { return bitmap_shown(take_picture(), "title_back", 0, 0); }
  DemoPlay play;
};

// The demo opens on its title picture with the hall standing still under it,
// its lines New game, Load and Quit, and TAB, ESC and F2 change nothing there.
// ENTER on New game starts the game in the hall. Started again: DOWN and
// ENTER on Load show the slots as the catalogue holds them; ENTER on a slot
// without a game says so and leaves the title screen up; ESC goes back to
// it; UP (from the first line to the last) and ENTER on Quit end the game.
TEST_P(DemoTitle, TheKeysChooseNewGameLoadAndQuit) {
  ASSERT_EQ(menu_page(), 5) << "the demo did not open on its title screen";
  EXPECT_EQ(menu_line(), 1);
  EXPECT_GE(title_shown(), 0.9) << "the title picture is not drawn";
  EXPECT_EQ(string_text("menu_title"), "Welcome");
  EXPECT_EQ(status_line(), "Up, Down and ENTER, or the mouse");
  WorldObject* guard = the_guard();
  ASSERT_NE(guard, nullptr);
  const Fixed gx = guard->vertex1->x, gy = guard->vertex1->y;
  for (SDL_Scancode key : {SDL_SCANCODE_TAB, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_F2}) {
    play.tap(key);
    play.run_ticks(2);
  }
  play.run_ticks(32);
  EXPECT_EQ(menu_page(), 5) << "the title screen went away";
  EXPECT_EQ(*DemoPlay::skill("MAP_MODE"), 0) << "TAB showed the map under the title screen";
  EXPECT_FALSE(std::filesystem::exists(play.folder() / "demo_0.SAV")) << "F2 saved a game not yet begun";
  EXPECT_TRUE(guard->vertex1->x == gx && guard->vertex1->y == gy) << "the guard walks under the title screen";

  play.tap(SDL_SCANCODE_RETURN);
  wait_for_new_game();
  ASSERT_EQ(menu_page(), 0) << "New game did not begin a game";
  EXPECT_STREQ(level_map_name, "HALL.QLV");
  EXPECT_EQ(*DemoPlay::skill("MOVE_MODE"), 1024) << "the new game stands still";
  EXPECT_LT(title_shown(), 0.2) << "the title picture stays over the game";
  EXPECT_EQ(status_line(), "demo: the hall is open");
  const int seconds = score_and_save();

  ASSERT_NO_FATAL_FAILURE(start_again());
  play.tap(SDL_SCANCODE_DOWN);
  play.run_ticks(2);
  EXPECT_EQ(menu_line(), 2);
  play.tap(SDL_SCANCODE_RETURN);
  play.run_ticks(2);
  ASSERT_EQ(menu_page(), 2) << "ENTER on Load shows the slots";
  EXPECT_EQ(string_text("menu_title"), "Load which game?");
  EXPECT_EQ(string_text("menu_line1"), slot_line(1, "the hall", 1, seconds));
  EXPECT_EQ(string_text("menu_line2"), " 2  empty");
  EXPECT_EQ(string_text("menu_line3"), " 3  empty");
  EXPECT_EQ(string_text("menu_line4"), " Back");
  play.tap(SDL_SCANCODE_DOWN);
  play.tap(SDL_SCANCODE_RETURN);
  for (int frames = 0; frames < 100 && status_line() != "No saved game"; ++frames) play.frame();
  EXPECT_EQ(status_line(), "No saved game");
  EXPECT_EQ(menu_page(), 2) << "a slot without a game left the slots";
  EXPECT_GE(title_shown(), 0.8) << "a slot without a game took the title picture away";
  play.tap(SDL_SCANCODE_ESCAPE);
  play.run_ticks(2);
  EXPECT_EQ(menu_page(), 5) << "ESC on the slots does not go back to the title screen";
  EXPECT_EQ(menu_line(), 1);
  play.tap(SDL_SCANCODE_UP);
  play.run_ticks(2);
  EXPECT_EQ(menu_line(), 3) << "UP from New game chooses Quit";
  play.tap(SDL_SCANCODE_RETURN);
  play.run_ticks(2);
  EXPECT_FALSE(eng_run_state & ENG_RUNNING) << "Quit did not end the game";
  EXPECT_FALSE(eng_run_aborted()) << "the game ended as a failure";
}

// With the mouse: the pointer's line shows its bar, and a click on New game
// begins the game. Started again, a click on Load shows the slots and a
// click on the first loads its game, which takes the title screen's place.
// Started again, a click on Quit ends the game.
TEST_P(DemoTitle, TheMouseChoosesNewGameLoadAndQuit) {
  ASSERT_EQ(menu_page(), 5);
  play.point_at(menu_line_middle(1).x, menu_line_middle(1).y);
  play.run_ticks(2);
  // The bar under the line, right of its letters: the warm ramp's 16 (colour 80).
  const Picture seen = take_picture();
  EXPECT_EQ(seen.plane[static_cast<size_t>(272 + 6) * seen.plane_w + 500], 80) << "no bar under the pointer's line";
  EXPECT_NE(seen.plane[static_cast<size_t>(272 + 16 + 6) * seen.plane_w + 500], 80) << "a bar under another line";
  play.click();
  wait_for_new_game();
  ASSERT_EQ(menu_page(), 0) << "the click on New game did not begin a game";
  EXPECT_EQ(*DemoPlay::skill("MOVE_MODE"), 1024);
  EXPECT_EQ(*DemoPlay::skill("MOUSE_MODE"), 0) << "the pointer stays in the game";
  const int seconds = score_and_save();

  ASSERT_NO_FATAL_FAILURE(start_again());
  ASSERT_EQ(*DemoPlay::skill("score"), 0);
  play.point_at(menu_line_middle(2).x, menu_line_middle(2).y);
  play.click();
  ASSERT_EQ(menu_page(), 2) << "the click on Load did not show the slots";
  EXPECT_EQ(string_text("menu_line1"), slot_line(1, "the hall", 1, seconds));
  play.point_at(menu_line_middle(1).x, menu_line_middle(1).y);
  play.click();
  for (int frames = 0; frames < 200 && *DemoPlay::skill("score") != 1024; ++frames) play.frame();
  EXPECT_EQ(*DemoPlay::skill("score"), 1024) << "the first slot's game was not loaded";
  EXPECT_EQ(status_line(), "Game loaded");
  EXPECT_EQ(menu_page(), 0);
  EXPECT_EQ(*DemoPlay::skill("MOVE_MODE"), 1024) << "the loaded game stands still";
  play.run_ticks(2);
  EXPECT_LT(title_shown(), 0.2) << "the title picture stays over the loaded game";

  ASSERT_NO_FATAL_FAILURE(start_again());
  play.point_at(menu_line_middle(3).x, menu_line_middle(3).y);
  play.click();
  EXPECT_FALSE(eng_run_state & ENG_RUNNING) << "the click on Quit did not end the game";
  EXPECT_FALSE(eng_run_aborted());
}

INSTANTIATE_TEST_SUITE_P(Renderers, DemoTitle,
                         testing::Values(Renderer{"Software", {"-SW"}}, Renderer{"OpenGL", {"-GL"}}),
                         [](const testing::TestParamInfo<Renderer>& info) { return std::string(info.param.name); });

// A game played by hand, through both levels, leaves no print file behind:
// the print file is for the tests that play with -D AUTOPLAY.
TEST_F(DemoSoftware, APlayerLeavesNoPrintFile) {
  play.tap(SDL_SCANCODE_SPACE);
  play.tap(SDL_SCANCODE_RETURN);
  play.run_ticks(8);
  play.tap(SDL_SCANCODE_RETURN);
  play.run_ticks(8);
  play.shut_down();
  for (const auto& entry : std::filesystem::directory_iterator(play.folder())) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(name.size() > 4 && name.compare(name.size() - 4, 4, ".TXT") == 0) << "left " << entry.path();
  }
}

// ---- Starting the demo as a newcomer types it ---------------------------------------

// A path with a folder names the game folder, where the game then runs as if
// started there; the 12-character rule of DOS names holds for the file name
// alone, and the name is found in any case.
TEST(DemoStart, APathWithAFolderPlaysTheGameInThatFolder) {
  for (const char* word : {"games/demo/DEMO.QAR", "{scratch}/games/demo/DEMO.QAR", "games/demo/demo.qar"}) {
    SCOPED_TRACE(word);
    DemoPlay play;
    std::string why = play.start_playing({"-SW"}, word, "games/demo");
    if (why.rfind("skip:", 0) == 0) GTEST_SKIP() << why;
    ASSERT_EQ(why, "") << play.console();
    EXPECT_STREQ(eng_archive_name, "DEMO.QAR");
    EXPECT_STREQ(eng_script_name, "DEMO.QSC");
    EXPECT_NE(play.console().find("\nNexus opened - "), std::string::npos) << play.console();
    EXPECT_EQ(play.console().find("World definition"), std::string::npos) << play.console();
    EXPECT_STREQ(level_map_name, "HALL.QLV");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(play.folder() / "games/demo"));
    play.tap(SDL_SCANCODE_F2);
    play.run_ticks(2);
    EXPECT_TRUE(std::filesystem::exists(play.folder() / "games/demo/demo_0.SAV")) << "saved in the game folder";
    play.stop();
  }
}

// No display needed for the console and the status: the usage text for the
// one, and here the program as a newcomer starts it.
const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEO_DRIVER"};

std::vector<std::string> boxes_shown;
void note_box(const char* title, const char* text) { boxes_shown.push_back(std::string(title) + "|" + text); }

// A game file that is not there is named, as typed, before any window opens:
// on the console and in the error box, with a display or without one, and the
// program ends with status 1.
TEST(DemoStart, AMissingArchiveIsNamedBeforeAnyWindow) {
  struct Case {
    const char* word;
    const char* said;
  } cases[] = {{"NOPE.QAR", "Archive NOPE.QAR not found"},
               {"games/demo/NOPE.QAR", "Archive games/demo/NOPE.QAR not found"},
               {"nowhere/DEMO.QAR", "Archive nowhere/DEMO.QAR not found"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    boxes_shown.clear();
    plat_set_error_box_hook(note_box);
    DemoPlay play;
    std::string why = play.start({"-SW"}, c.word, "games/demo");
    plat_set_error_box_hook(nullptr);
    EXPECT_EQ(why, "not entered");
    EXPECT_EQ(boxes_shown, std::vector<std::string>{std::string("VELMOR Orvane|") + c.said});
    const std::string said = std::string("\n") + c.said + "\n";
    const std::string& console = play.console();
    EXPECT_TRUE(console.size() >= said.size() && console.compare(console.size() - said.size(), said.size(), said) == 0)
        << console;
    EXPECT_EQ(plat_video().window, nullptr) << "no window opened";
    const std::string folder = play.folder().string();
    for (const std::vector<std::string>& env : {std::vector<std::string>{}, kNoDisplay}) {
      ProcessResult r = run_process(DRAVO_BIN, {c.word, "-OT", "-NM", "-NJ"}, folder, env);
      EXPECT_EQ(r.exit_code, 1) << (env.empty() ? "with a display" : "without a display");
      EXPECT_TRUE(r.err.size() >= said.size() && r.err.compare(r.err.size() - said.size(), said.size(), said) == 0)
          << (env.empty() ? "with a display" : "without a display") << "\n" << r.err;
    }
    play.stop();
  }
}

}  // namespace


namespace {

// The root mean square of each quarter second a run sent to the sound device
// (16-bit stereo at 44.1 kHz), skipping the silence before the level starts.
std::vector<double> quarter_levels(const std::string& file) {
  std::string raw = read_file(file);
  std::vector<double> out;
  const size_t window = 44100 / 4 * 2;  // samples of both channels
  size_t samples = raw.size() / 2;
  for (size_t at = 0; at + window <= samples; at += window) {
    double sum = 0;
    for (size_t i = at; i < at + window; ++i) {
      int16_t s;
      std::memcpy(&s, raw.data() + 2 * i, 2);
      sum += static_cast<double>(s) * s;
    }
    double level = std::sqrt(sum / window);
    if (level > 0 || !out.empty()) out.push_back(level);
  }
  return out;
}

// The song is heard beside the level's sounds: the demo plays itself once with
// only its sounds (-OM) and once with only its song (-OS); the song's usual
// level is within 10 dB of the door's, the loudest sound (it was 18 dB below).
TEST(DemoSound, TheSongIsHeardBesideTheSounds) {
  const std::string folder = make_temp_folder("demo-balance");
  ASSERT_TRUE(std::filesystem::copy_file(std::string(DEMO_DIR) + "/DEMO.QAR", folder + "/DEMO.QAR"));
  std::vector<double> runs[2];
  const char* only[2] = {"-OM", "-OS"};
  for (int k = 0; k < 2; ++k) {
    const std::string file = folder + "/" + (only[k] + 1) + ".raw";
    ProcessResult r = run_process(DRAVO_BIN, {"DEMO.QAR", "-WND", "-NM", "-NJ", only[k], "-D", "AUTOPLAY"}, folder,
                                  {"SDL_AUDIO_DRIVER=disk", "SDL_AUDIO_DISK_OUTPUT_FILE=" + file}, 120);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    if (k == 1 && r.err.find("FluidSynth activated for music") == std::string::npos) {
      remove_tree(folder);
      GTEST_SKIP() << "no SoundFont here: the song is silent";
    }
    runs[k] = quarter_levels(file);
    ASSERT_GE(runs[k].size(), 8u) << only[k];
  }
  remove_tree(folder);
  const double door = *std::max_element(runs[0].begin(), runs[0].end());
  std::vector<double> song(runs[1].begin(), runs[1].begin() + 8);  // the first two seconds of the song
  std::sort(song.begin(), song.end());
  const double usual = song[song.size() / 2];
  ASSERT_GT(usual, 0);
  EXPECT_LT(20 * std::log10(door / usual), 10.0) << "door " << door << ", song " << usual;
}

}  // namespace
