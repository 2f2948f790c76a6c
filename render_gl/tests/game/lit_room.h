// The lit room: a small test game run in-process with the OpenGL world, as
// the demo is (demo_run.h), for pictures that the demo does not hold: a floor
// under a light map, a palette of colour ranges, and models drawn in wire and
// point mode. Its script and map lie in render_gl/tests/games/litroom/; the
// pictures and the model are written here, so that the tests know every texel.
#pragma once
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "render_gl/tests/game/demo_run.h"
#include "render_sw/tests/game/model_writer.h"
#include "script/base/skill_cells.h"

namespace lit_room {

// ---- Colours ----

// Eight colour ranges from colour 16 on, each running from its brightest
// colour to its darkest: grey, green, red, blue, yellow, cyan, purple (32
// colours each) and orange (16). Colour 1 is black (what shading falls off
// to), colour 2 white; colours 3 to 15 are a plain grey ramp outside any
// range.
constexpr int kRangeFirst = 16, kRangeCount = 32, kRanges = 8;
constexpr int kGrey = 16, kGreen = 48;

inline int range_start(int colour) {
  if (colour < kRangeFirst) return -1;
  return kRangeFirst + (colour - kRangeFirst) / kRangeCount * kRangeCount;
}
inline int range_end(int colour) { return std::min(range_start(colour) + kRangeCount, 256); }

inline std::array<uint8_t, 768> palette() {
  static const int hue[kRanges][3] = {{63, 63, 63}, {20, 63, 20}, {63, 16, 16}, {16, 24, 63},
                                      {63, 60, 12}, {12, 60, 60}, {50, 16, 60}, {63, 40, 8}};
  std::array<uint8_t, 768> rgb{};  // 6-bit components
  for (int i = 3; i < kRangeFirst; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = uint8_t(i * 4);
  for (int i = kRangeFirst; i < 256; ++i) {
    int r = (i - kRangeFirst) / kRangeCount, step = (i - kRangeFirst) % kRangeCount;
    for (int c = 0; c < 3; ++c) rgb[3 * i + c] = uint8_t(hue[r][c] * (kRangeCount - step) / kRangeCount);
  }
  rgb[6] = rgb[7] = rgb[8] = 63;
  return rgb;
}

// ---- Pictures (row-major, the first row at the top, as the files hold them) ----

struct Picture {
  int width, height;
  std::vector<uint8_t> pixels;
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The floor: a checker of grey and green squares of 16 texels.
constexpr int kTile = 64;
inline uint8_t floor_texel(int x, int y) { return ((x / 16 + y / 16) & 1) ? uint8_t(kGreen + 2) : uint8_t(kGrey + 2); }

// The light map: four quadrants of light levels, bright (0) and dark (10)
// across the top, half-dark (5) and darkest (14) below.
constexpr int kLightLevels[2][2] = {{0, 10}, {5, 14}};  // [bottom half][right half]
inline int light_level(int x, int y) { return kLightLevels[y < 32 ? 0 : 1][x < 32 ? 0 : 1]; }

inline Picture floor_picture() {
  Picture p{kTile, kTile, std::vector<uint8_t>(kTile * kTile)};
  for (int y = 0; y < kTile; ++y)
    for (int x = 0; x < kTile; ++x) p.pixels[static_cast<size_t>(y) * kTile + x] = floor_texel(x, y);
  return p;
}

inline Picture light_picture() {
  Picture p{64, 64, std::vector<uint8_t>(64 * 64)};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) p.pixels[static_cast<size_t>(y) * 64 + x] = uint8_t(light_level(x, y));
  return p;
}

// Walls and ceiling: one colour each (the ceiling's shaded by the light map too).
inline Picture plain_picture(uint8_t colour) { return Picture{64, 64, std::vector<uint8_t>(64 * 64, colour)}; }
constexpr uint8_t kWallColour = 150, kCeilColour = 120;

// 8-bit PCX with its 256-colour table.
inline std::vector<uint8_t> encode_pcx(const Picture& p, const std::array<uint8_t, 768>& rgb6) {
  auto put16 = [](std::vector<uint8_t>& out, int v) {
    out.push_back(uint8_t(v & 0xFF));
    out.push_back(uint8_t((v >> 8) & 0xFF));
  };
  std::vector<uint8_t> out = {0x0A, 5, 1, 8};
  put16(out, 0);
  put16(out, 0);
  put16(out, p.width - 1);
  put16(out, p.height - 1);
  put16(out, 72);
  put16(out, 72);
  out.resize(16 + 48, 0);
  out.push_back(0);
  out.push_back(1);
  put16(out, (p.width + 1) & ~1);
  put16(out, 1);
  out.resize(128, 0);
  int line = (p.width + 1) & ~1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < line; ++x) {
      uint8_t v = x < p.width ? p.at(x, y) : 0;
      out.push_back(0xC1);  // every byte as a run of one
      out.push_back(v);
    }
  out.push_back(0x0C);
  for (uint8_t c : rgb6) out.push_back(uint8_t(c << 2 | c >> 4));
  return out;
}

// ---- The model: an upright box ----

// A box of about 8 units each way at SCALE 16 (16 model units a map unit):
// its corners lie at -64 and 63.5 model units across and along (packed 0 and
// 255 at scale 0.5 from the origin -64), 0 and 127.5 up; twelve triangles
// facing outward.
inline MdlModel box_model() {
  MdlModel m;
  m.scale[0] = m.scale[1] = m.scale[2] = 0.5f;
  m.origin[0] = m.origin[1] = -64.0f;
  m.origin[2] = 0.0f;
  m.skin_w = m.skin_h = 8;
  m.skins.push_back({{MdlBytes(64, uint8_t(kGreen))}, false});
  MdlPose pose;
  for (int i = 0; i < 8; ++i) {
    uint8_t x = (i & 1) ? 255 : 0, y = (i & 2) ? 255 : 0, z = (i & 4) ? 255 : 0;
    pose.verts.push_back({x, y, z, 0});
    m.skin_verts.push_back({0, (i & 1) * 7, (i & 2) ? 7 : 0});
  }
  m.frames.push_back({{pose}, false});
  // Faces as corner quads counter-clockwise seen from outside; the face
  // normal (P2 - P1) x (P1 - P0) points outward for the corners taken the
  // other way round.
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& f : faces) {
    m.triangles.push_back({1, f[0], f[2], f[1]});
    m.triangles.push_back({1, f[0], f[3], f[2]});
  }
  return m;
}

// ---- The game ----

inline std::string source_folder() { return std::string(VELMOR_SOURCE_DIR) + "/render_gl/tests/games/litroom"; }

inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Starts the lit room as the program does, with -GL in a hidden window of
// w x h; an empty string, or why it could not start ("skip: ..." when this
// machine lacks what it needs).
inline std::string start(DemoRun* run, int window_w, int window_h) {
  setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) run->old_cwd = cwd;
  std::error_code error;
  run->folder = std::filesystem::temp_directory_path() / ("dravo-litroom-" + std::to_string(getpid()));
  std::filesystem::remove_all(run->folder, error);
  std::filesystem::create_directories(run->folder, error);
  std::filesystem::copy(source_folder(), run->folder, std::filesystem::copy_options::recursive, error);
  if (error) return "cannot copy the lit room from " + source_folder();
  std::array<uint8_t, 768> rgb = palette();
  write_file(run->folder / "LITPAL.PCX", encode_pcx(plain_picture(1), rgb));
  write_file(run->folder / "TILES.PCX", encode_pcx(floor_picture(), rgb));
  write_file(run->folder / "LIGHT.PCX", encode_pcx(light_picture(), rgb));
  write_file(run->folder / "WALLS.PCX", encode_pcx(plain_picture(kWallColour), rgb));
  write_file(run->folder / "CEIL.PCX", encode_pcx(plain_picture(kCeilColour), rgb));
  write_file(run->folder / "BOX.MDL", box_model().bytes());
  if (chdir(run->folder.c_str()) != 0) return "cannot enter the scratch folder " + run->folder.string();
  std::vector<std::string> words = {"dravo", "-QSC", "LITROOM.QSC", "-WND", "-OT", "-GL", "-NVSYNC",
                                    "-RESW=" + std::to_string(window_w), "-RESH=" + std::to_string(window_h)};
  return demo_start_engine(run, std::move(words), "the lit room did not start");
}

}  // namespace lit_room

class LitRoom : public testing::Test {
 protected:
  static constexpr int kWindowW = 320, kWindowH = 200;

  void TearDown() override { demo_stop(&run_); }

  void start() {
    std::string why = lit_room::start(&run_, kWindowW, kWindowH);
    ready_ = why.empty();
    if (ready_) return;
    if (why.rfind("skip: ", 0) == 0) GTEST_SKIP() << why;
    ADD_FAILURE() << why;
  }

  DemoRun run_;
  bool ready_ = false;
};

#define LIT_ROOM_START() \
  do {                   \
    start();             \
    if (!ready_) return; \
  } while (0)
