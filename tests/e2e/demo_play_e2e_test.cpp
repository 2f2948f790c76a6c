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
#include "process.h"
#include "render_gl/texture.h"
#include "render_sw/image.h"
#include "script/stringdef.h"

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

// What the status line says: the text of the STRING its TEXT shows.
std::string status_line() {
  Symbol* s = sym_lookup_typed("status_text", SYM_STRING);
  const StringDef* text = s ? static_cast<const StringDef*>(s->object) : nullptr;
  std::string line = text && text->text ? text->text : "";
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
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
  play.tap(SDL_SCANCODE_F2);
  play.run_ticks(2);
  EXPECT_TRUE(std::filesystem::exists(play.folder() / "demo_0.SAV")) << "F2 saved nothing";
  EXPECT_EQ(status_line(), "Game saved");
  play.run_seconds(2.5);
  EXPECT_EQ(status_line(), "Game saved") << "a notice stays 3 seconds";
  play.run_seconds(1);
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

// F11 opens the panel; ESC closes it without reaching the game, and a second
// ESC ends the game as ESC always does.
TEST_P(DemoPlayed, EscClosesTheOpenPanelAndASecondEscEndsTheGame) {
  play.tap(SDL_SCANCODE_F11);
  ASSERT_EQ(panel_is_open(), 1) << "F11 opens the panel";
  play.tap(SDL_SCANCODE_ESCAPE);
  play.run_ticks(2);
  EXPECT_EQ(panel_is_open(), 0) << "ESC closes the panel";
  EXPECT_TRUE(eng_run_state & ENG_RUNNING) << "the ESC that closed the panel ended the game";
  play.tap(SDL_SCANCODE_ESCAPE);
  play.run_ticks(2);
  EXPECT_FALSE(eng_run_state & ENG_RUNNING) << "the second ESC is the game's, which ends it";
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

// The mean brightness of a BMAP's own colours, through the palette shown.
double bitmap_brightness(const char* name) {
  Symbol* s = sym_lookup_typed(name, SYM_BMAP);
  const Bitmap* b = s ? static_cast<const Bitmap*>(s->object) : nullptr;
  if (!b || !b->pixels || b->width < 1 || b->height < 1) return 0;
  double sum = 0;
  for (int i = 0; i < b->width * b->height; ++i) {
    uint32_t c = plat_video().palette[b->pixels[i]];
    sum += (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3.0;
  }
  return sum / (b->width * b->height);
}

// Walking up to the hall's east wall, its bricks grow brighter, never
// darker. By the light rules, within LIGHT_DIST (10 units) the distance takes
// no light off, and the hall's AMBIENT (0.25) and the bricks' (0.2) less
// their side light (at most ALBEDO / 2 = 0.19) lift the wall 4 to 10 levels
// above the bricks' own colours, of which ALBEDO 0.375 lets 6 through: 3 to
// 5 sixteenths of the way toward the lamplight. At 20 units the distance
// takes 7.6 levels off again: the bricks show within about 3 levels of their
// own colours, each level a sixteenth of the way toward the lamplight or the
// dark.
TEST_P(DemoPlayed, WallsGrowBrighterAsThePlayerWalksUpToThem) {
  Fixed* x = DemoPlay::skill("PLAYER_X");
  Fixed* angle = DemoPlay::skill("PLAYER_ANGLE");
  // Turn right from 45 degrees until the player faces east.
  play.key(SDL_SCANCODE_RIGHT, true);
  while (*angle > 200 && *angle < 3216) play.frame();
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
  const double own = bitmap_brightness("bricks");
  ASSERT_GT(own, 40) << "the bricks' own colours";
  // The middle of the view: the wall between the floor and the ceiling.
  const int x0 = 340, x1 = 460, y0 = 220, y1 = 360;
  const double at20 = walk_until(20);
  ASSERT_NEAR(at20, 20, 1.5) << "did not stop 20 units from the wall";
  play.run_ticks(2);
  const double far = mean_brightness(take_picture(), x0, y0, x1, y1);
  const double at6 = walk_until(6);
  ASSERT_NEAR(at6, 6, 1.5) << "did not stop 6 units from the wall";
  play.run_ticks(2);
  const double near = mean_brightness(take_picture(), x0, y0, x1, y1);
  SCOPED_TRACE("bricks " + std::to_string(own) + ", at " + std::to_string(at20) + " units " + std::to_string(far) +
               ", at " + std::to_string(at6) + " units " + std::to_string(near));
  EXPECT_GT(far, own * 0.75) << "the wall 20 units away is darker than its bricks";
  EXPECT_LT(far, own * 1.3) << "the wall 20 units away is brighter than its bricks";
  EXPECT_GT(near, own * 1.05) << "the wall 6 units away is not brighter than its bricks";
  EXPECT_GT(near, far * 1.05) << "the near wall is not brighter than the far one";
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

// TAB shows the map: from wherever the player stands, the whole level lies in
// the view above the status bar, its walls drawn in bright colours, and the
// player's mark in bright green at its place.
TEST_P(DemoPlayed, TabShowsTheWholeLevelAndThePlayer) {
  // The hall's corners and the alcove's (its map); the outer walls' middles
  // and the grille's.
  const double corners[][2] = {{0, 0}, {64, 0}, {64, 64}, {0, 64}, {64, 16}, {96, 16}, {96, 40}, {64, 40}};
  const double outer[][2] = {{32, 0}, {64, 8}, {64, 52}, {32, 64}, {0, 32}, {80, 16}, {96, 28}, {80, 40}};
  const double grille[2] = {64, 32};
  play.tap(SDL_SCANCODE_TAB);
  play.run_ticks(2);
  ASSERT_EQ(*DemoPlay::skill("MAP_MODE"), 1024);
  const int border = *DemoPlay::skill("COLOR_BORDER") >> 10, walls = *DemoPlay::skill("COLOR_WALLS") >> 10;
  const int player = *DemoPlay::skill("COLOR_PLAYER") >> 10;
  const uint32_t* palette = plat_video().palette;
  EXPECT_GE(brightness(palette[border]), 192) << "the outer walls' colour " << border;
  EXPECT_GE(brightness(palette[walls]), 160) << "the grille's colour " << walls;
  EXPECT_GE(brightness(palette[player]), 192) << "the player's colour " << player;
  EXPECT_NE(player, border);

  struct Stand {
    Fixed x, y;
  } stands[] = {{16 * 1024, 16 * 1024}, {4 * 1024, 60 * 1024}, {92 * 1024, 32 * 1024}, {60 * 1024, 4 * 1024}};
  for (const Stand& s : stands) {
    SCOPED_TRACE("the player at (" + std::to_string(s.x / 1024) + ", " + std::to_string(s.y / 1024) + ")");
    stand(s.x, s.y, 0);
    play.run_ticks(2);
    const MapModel map = MapModel::now();
    for (const auto& c : corners) {
      int px, py;
      map.at(c[0], c[1], &px, &py);
      EXPECT_TRUE(px >= 0 && px < kViewWidth && py >= 0 && py < kViewBottom)
          << "corner (" << c[0] << ", " << c[1] << ") at (" << px << ", " << py << ")";
    }
    if (plat_gl_world_active()) continue;  // under OpenGL the map is drawn over the window, not the plane
    Picture seen = take_picture();
    // A pixel of a colour at a map point, give or take one pixel.
    auto shows = [&](const double at[2], int colour) {
      int px, py;
      map.at(at[0], at[1], &px, &py);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int x = px + dx, y = py + dy;
          if (x >= 0 && x < seen.plane_w && y >= 0 && y < seen.plane_h && seen.plane[y * seen.plane_w + x] == colour)
            return true;
        }
      return false;
    };
    for (const auto& o : outer) EXPECT_TRUE(shows(o, border)) << "the outer wall at (" << o[0] << ", " << o[1] << ")";
    EXPECT_TRUE(shows(grille, walls)) << "the grille";
    const double here[2] = {s.x / 1024.0, s.y / 1024.0};
    EXPECT_TRUE(shows(here, player)) << "the player's mark";
  }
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
    std::string why = play.start(options);
    if (why.rfind("skip:", 0) == 0) GTEST_SKIP() << why;
    ASSERT_EQ(why, "");
    play.run_ticks(2);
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
    std::string why = play.start({"-SW"}, word, "games/demo");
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
