// The 2D screen: a 640 x 480 plane of 8 x 8 text, a 64 x 64 overlay, and a
// full redraw of a panel with every element kind.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/msg.h"
#include "core/platform/plat_video.h"
#include "core/types.h"
#include "render_sw/compiled.h"
#include "render_sw/panel.h"
#include "render_sw/screen.h"
#include "render_sw/text.h"
#include "script/base/records.h"
#include "script/predefined.h"
#include "world/records/world.h"

namespace {

// Times text, overlay and panel drawing on an offscreen 640 x 480 plane. Each benchmark first
// calls open_plane(), which starts the video and registers the skills once, tries again on a later
// call if that failed, and sets the resolution every time. The benchmarks then build their fonts,
// bitmaps and screen elements in local storage, outside the timed loop, so that only the draw call
// is measured.
bool open_plane() {
  static bool ready = false;
  if (!ready) {
    setenv("SDL_VIDEO_DRIVER", "offscreen", 0);
    ready = plat_video_init() == 1 && vm_register_predefined_skills() == 0;
  }
  return ready && plat_set_resolution(640, 480) == 0;
}

// 128 glyphs of 8 x 8, each a letter-like pattern with holes.
struct TestFont {
  FontDef font{};
  std::vector<uint8_t> source = std::vector<uint8_t>(128 * 8 * 8);
  TestFont() {
    // Pixels are stored column by column: glyph 2, column 3, row 4 is at (2 * 8 + 3) * 8 + 4 =
    // 156. Setting the low bit keeps glyph 0's drawn pixels from being 0, the value of a hole.
    for (int k = 0; k < 128; ++k)
      for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) source[size_t(k * 8 + x) * 8 + y] = ((x * 3 + y * k) % 5) < 2 ? uint8_t(k | 1) : 0;
    font.cell_w = font.cell_h = 8;
    // All 128 cells lie in one row, 1,024 pixels wide.
    font.image_w = 128 * 8, font.image_h = 8;
    font.glyph_count = font.cells_per_row = 128;
    font.source = source.data();
    // Needs the sizes and the source set above.
    scr_font_build_glyphs(&font);
  }
  // The font owns its built code, and font.source points into this object's vector, so a TestFont
  // must not be copied.
  ~TestFont() { mem_free(font.code); }
};

void BM_ScreenOfText(benchmark::State& state) {
  if (!open_plane()) {
    state.SkipWithError("no plane");
    return;
  }
  TestFont f;
  std::string line(80, 'A');
  // Gives codes 32 to 121, all within the font's 128 glyphs.
  for (int i = 0; i < 80; ++i) line[size_t(i)] = char(32 + (i * 7) % 90);
  std::string screen;
  // 59 lines with a line break and a last one without make 60 rows, 480 pixels high.
  for (int row = 0; row < 59; ++row) screen += line + "\n";
  screen += line;
  for (auto _ : state) {
    scr_draw_font_string(&f.font, screen.c_str(), 0, 0, 0, 0, nullptr, nullptr, 0);
    benchmark::ClobberMemory();
  }
  // 80 x 60 glyphs, the last column and row touching the edges are clipped.
  state.SetItemsProcessed(state.iterations() * 79 * 59);
  // Inverting the rate turns glyphs per second into seconds per glyph.
  state.counters["ns_per_glyph"] = benchmark::Counter(double(state.iterations()) * 79 * 59,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScreenOfText)->Unit(benchmark::kMicrosecond);

void BM_Overlay64(benchmark::State& state) {
  if (!open_plane()) {
    state.SkipWithError("no plane");
    return;
  }
  std::vector<uint8_t> pixels(64 * 64);
  // At least every seventh byte is 0, so no more than six nonzero pixels stand in a row.
  for (int i = 0; i < 64 * 64; ++i) pixels[size_t(i)] = (i * 13) % 7 ? uint8_t(i) : 0;
  OverlayImage image{};
  image.width = image.height = 64;
  image.pixels = pixels.data();
  image.image = img_compile_bitmap(64, 64, pixels.data());
  OverlayFrame frame{1, &image};
  Overlay o{};
  // Runs before the fields below are set, so that it cannot overwrite them.
  obj_overlay_init(&o);
  o.frames = &frame;
  o.size_w = o.size_h = 64 * FIXED_ONE;
  // From 100 the 64 pixels end at 164, inside the plane on both axes, so nothing is clipped.
  o.obj.x = o.obj.y = 100 * FIXED_ONE;
  o.obj.flags = 0x10;
  scr_overlay_start(&o);
  for (auto _ : state) {
    scr_draw_overlay(&o);
    benchmark::ClobberMemory();
  }
  mem_free(image.image);
}
BENCHMARK(BM_Overlay64)->Unit(benchmark::kNanosecond);

void BM_FullPanelRedraw(benchmark::State& state) {
  if (!open_plane()) {
    state.SkipWithError("no plane");
    return;
  }
  TestFont f;
  // The bitmap points into the caller's vector, which must outlive it and must not be resized
  // afterwards.
  auto make = [](int w, int h, std::vector<uint8_t>* store) {
    store->assign(size_t(w) * h, 0);
    for (size_t i = 0; i < store->size(); ++i) (*store)[i] = uint8_t(16 + i % 64);
    Bitmap b{};
    b.width = w, b.height = h, b.pixels = store->data();
    return b;
  };
  std::vector<uint8_t> back_px, bar_px, knob_px, window_px;
  Bitmap back = make(320, 48, &back_px), bar = make(96, 8, &bar_px), knob = make(8, 12, &knob_px),
         window = make(200, 100, &window_px);
  static int32_t value = 1234 * FIXED_ONE;
  Skill skill{"s", 5 * FIXED_ONE, 0, 10 * FIXED_ONE, nullptr, 0};
  PanelDigits digits{nullptr, 4, 4, 0, FIXED_ONE, 6, {0, 0, &value, 0}, &f.font, 0};
  PanelBar hbar{nullptr, 80, 4, 0, FIXED_ONE, 48, {0, 0, &value, 0}, &bar, 0, 0};
  PanelButton button{};
  button.x = 140, button.y = 4, button.bitmap2 = &knob, button.width = 8, button.height = 12;
  PanelSlider slider{};
  slider.x = 160, slider.length = 40, slider.knob = &knob, slider.knob_width = 8, slider.knob_height = 12;
  // The travel of 28 is the length 40 less the knob's 12. The scale comes to 2867, about 2.8
  // pixels per unit in 1024ths, which spreads the skill's range of 10 over the travel.
  slider.vertical = 1, slider.skill = &skill, slider.travel = 28, slider.scale = 28 * 1024 * 1024 / (10 * 1024);
  PanelWindow win{};
  win.x = 200, win.width = 100, win.height = 40, win.bitmap = &window, win.bitmap_width = 200, win.bitmap_height = 100;
  win.ref_x = win.ref_y = {0, 0, &value, 0};
  Panel p{};
  obj_panel_init(&p);
  p.obj.type = SCREEN_PANEL;
  p.obj.flags = SCREEN_VISIBLE | PANEL_REFRESH;
  // The 48 rows of the background end at 448, above the bottom edge at 480.
  p.obj.y = 400 * FIXED_ONE;
  p.map = &back;
  // The panel points to locals of this function, so it can only be drawn while they live.
  p.digits = &digits, p.bars = &hbar, p.buttons = &button, p.sliders = &slider, p.windows = &win;
  for (auto _ : state) {
    scr_draw_panel(&p);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FullPanelRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
