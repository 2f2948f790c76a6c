// A test card through the world and sky programs, compared with a golden
// picture (render_gl/tests/data/test_card.ppm). Regenerate it on purpose only:
// VELMOR_REGEN_GOLDEN=1 writes the picture this build draws (golden.h).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render_gl/api.h"
#include "render_gl/tests/gl_fixture.h"
#include "render_gl/texture.h"
#include "render_sw/tests/golden.h"
#include "script/base/records.h"
#include "world/records/world.h"

namespace {

// Draws one strip of small cells, each showing a different mode of the world shader, with the sky
// in the last, and compares it with a stored picture. The test first fills palette, ramp, index
// texture and sky, then draws a quad per cell through its own viewport, reads the strip back and
// turns it top row first. It then either writes the golden file or compares with it, so a changed
// cell, size or order needs a new golden picture.
constexpr int kCell = 16, kCells = 9, kWidth = kCell * kCells, kHeight = kCell;
const char* const kGolden = VELMOR_SOURCE_DIR "/render_gl/tests/data/test_card.ppm";

class GlTestCard : public GlWindowTest {
 protected:
  void SetUp() override {
    GlWindowTest::SetUp();
    // A skip in the base SetUp returns only from that function. Without this check start() would
    // run with no usable window.
    if (IsSkipped()) return;
    start();
  }
};

// One column of the strip. The floats go to the shader as they stand: key through the vertices,
// the others as uniforms.
struct Cell {
  const char* name;
  float key, hastex, lightmap, filter, smoothfog;
  bool perspective;
  float tint[3];
};

// A quad over the whole viewport; with perspective its right edge lies six times deeper.
void quad(GlVertex out[6], bool perspective, float uv_span, const float tint[3]) {
  // Each corner's x and y are plus or minus its own depth, so after division by depth the quad
  // still fills the viewport, however deep the right edge lies.
  float zl = 1, zr = perspective ? 6 : 1;
  struct Corner {
    float x, y, z, u, v;
  } c[4] = {{-zl, -zl, zl, 0, 0}, {zr, -zr, zr, uv_span, 0}, {-zl, zl, zl, 0, uv_span}, {zr, zr, zr, uv_span, uv_span}};
  // Two triangles that share the edge between corners 1 and 2.
  const int order[6] = {0, 1, 2, 2, 1, 3};
  for (int i = 0; i < 6; ++i) {
    const Corner& k = c[order[i]];
    out[i] = {{k.x, k.y, k.z}, {k.u, k.v}, {tint[0], tint[1], tint[2]}, {8.0f, -16.0f}, 0};
  }
}

TEST_F(GlTestCard, MatchesTheGoldenPicture) {
  // Palette: distinct colours; ramp: a gradient so that light levels show.
  uint8_t palette[768];
  for (int k = 0; k < 256; ++k) {
    palette[k * 3] = uint8_t((k * 4) % 64);
    palette[k * 3 + 1] = uint8_t((k * 13 + 5) % 64);
    palette[k * 3 + 2] = uint8_t((63 - k * 3 + 64 * 4) % 64);
  }
  gl_set_palette(palette);
  uint8_t ramp[96];
  // The three channels change at different rates, so a wrong light level changes the colour: entry
  // 0 is (0, 128, 0) and entry 31 is (124, 66, 248).
  for (int e = 0; e < 32; ++e) {
    ramp[e * 3] = uint8_t(e * 4);
    ramp[e * 3 + 1] = uint8_t(128 - e * 2);
    ramp[e * 3 + 2] = uint8_t(e * 8);
  }
  gl_active_texture(GL_TEXTURE1);
  gl_bind_texture(GL_TEXTURE_2D, gl_state.gl_ramp_tex);
  gl_tex_sub_image_2d(GL_TEXTURE_2D, 0, 0, 0, 32, 1, GL_RGB, GL_UNSIGNED_BYTE, ramp);
  // Later binds act on the active unit, so unit 0 is selected again before textures are created.
  gl_active_texture(GL_TEXTURE0);

  // An 8 x 8 index texture with index 0 here and there.
  static uint8_t texels[64];
  // Index 0 falls on five texels, (0,0), (6,0), (5,2), (4,4) and (3,6), where x * 2 + y is 0 or
  // 12.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) texels[y * 8 + x] = uint8_t((x * 2 + y) % 12);
  int32_t entry = gl_texture_for_bitmap(texels, 8, 8);
  // A negative entry would index in front of the cache.
  ASSERT_GE(entry, 0);
  gl_build_mip_pyramids(&gl_texture_cache[entry]);
  const GlTexture& tex = gl_texture_cache[entry];

  // A sky of one 8 x 16 frame.
  static uint8_t sky_pixels[128];
  // The values run from 20 to 20 + 15 + 21 = 56, so index 0 does not occur in the sky.
  for (int i = 0; i < 128; ++i) sky_pixels[i] = uint8_t(20 + (i % 16) + (i / 16) * 3);
  Bitmap sky_bitmap = {};
  sky_bitmap.width = 8;
  sky_bitmap.height = 16;
  sky_bitmap.pixels = sky_pixels;
  TextureFrame sky_frame = {0, &sky_bitmap, 0, 0};
  Texture sky = {};
  sky.sides = sky.cycles = 1;
  sky.frames = &sky_frame;
  gl_sky_texture(&sky);
  ASSERT_NE(gl_sky_current, 0u);

  gl_viewport(0, 0, 640, 480);
  // Pixels that a cell leaves undrawn keep this colour and read back as about (20, 40, 60).
  gl_clear_color(20 / 255.0f, 40 / 255.0f, 60 / 255.0f, 1);
  gl_clear(GL_COLOR_BUFFER_BIT);
  // With the identity matrix the quads lie at depth 1, on the far plane, where a depth test could
  // drop them.
  gl_disable(GL_DEPTH_TEST);

  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Column by column, as OpenGL reads it: w becomes the vertex's z, and the clip z is 0. For
  // depths 1 and 6 and a texture span of 8, the middle of the cell therefore shows u = 8/7 and not
  // 4.
  const float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
  // The position in this list is the column in the strip. The eight entries fill columns 0 to 7
  // and the sky takes column kCells - 1, so a new entry needs a larger kCells.
  const Cell cells[] = {
      {"opaque", 0, 1, 0, 0, 0, false, {1, 1, 1}},
      {"keyed", 1, 1, 0, 0, 0, false, {1, 1, 1}},
      {"checkerboard", 2, 1, 0, 0, 0, false, {1, 1, 1}},
      {"light map", 0, 1, 1, 0, 0, false, {1, 1, 1}},
      {"untextured", 0, 0, 0, 0, 0, false, {1, 0.5f, 0.25f}},
      {"depth fall-off", 0, 1, 0, 0, 0, true, {1, 1, 1}},
      {"smooth fog", 0, 1, 0, 0, 1, true, {1, 1, 1}},
      {"filtered", 1, 1, 0, 1, 0, false, {1, 1, 1}},
  };
  gl_use_program(gl_state.gl_prog_world);
  gl_bind_vertex_array(gl_state.world_vao);
  gl_bind_buffer(GL_ARRAY_BUFFER, gl_state.world_vbo);
  for (int n = 0; n < int(sizeof cells / sizeof cells[0]); ++n) {
    const Cell& c = cells[n];
    bool filtered = c.filter > 0.5f;
    gl_active_texture(GL_TEXTURE0);
    gl_bind_texture(GL_TEXTURE_2D, tex.texture);
    gl_active_texture(GL_TEXTURE1);
    gl_bind_texture(GL_TEXTURE_2D, gl_state.gl_ramp_tex);
    gl_active_texture(GL_TEXTURE2);
    gl_bind_texture(GL_TEXTURE_2D, gl_state.gl_pal_tex);
    gl_active_texture(GL_TEXTURE3);
    // Unfiltered cells get the dummy textures, so units 3 and 4 do not keep the pyramids of
    // another cell.
    gl_bind_texture(GL_TEXTURE_2D, filtered ? tex.index_pyramid : gl_state.gl_dummy_index);
    gl_active_texture(GL_TEXTURE4);
    gl_bind_texture(GL_TEXTURE_2D, filtered ? tex.weight_pyramid : gl_state.gl_dummy_weight);
    gl_active_texture(GL_TEXTURE0);
    gl_uniform_matrix_4fv(gl_state.u_mvp, 1, GL_FALSE, c.perspective ? perspective : identity);
    gl_uniform_2f(gl_state.u_texsize, 8, 8);
    gl_uniform_2f(gl_state.u_shade, 12, 1);
    gl_uniform_1f(gl_state.u_hastex, c.hastex);
    gl_uniform_1f(gl_state.u_alpha, 1);
    gl_uniform_1f(gl_state.u_lightmap, c.lightmap);
    gl_uniform_1f(gl_state.u_filter, c.filter);
    gl_uniform_1f(gl_state.u_smoothfog, c.smoothfog);
    GlVertex v[6];
    // The filtered cell spreads 64 units of texture over 16 pixels, 4 per pixel, against half a
    // unit per pixel in the others; such shrinking is what mip levels are for.
    quad(v, c.perspective, filtered ? 64.0f : 8.0f, c.tint);
    // Has to come before the upload below, which copies the vertices as they are at that moment.
    for (GlVertex& k : v) k.key = c.key;
    gl_buffer_data(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    gl_viewport(n * kCell, 0, kCell, kCell);
    gl_draw_arrays(GL_TRIANGLES, 0, 6);
  }
  // The sky in the last cell: its bottom row on the horizon at row 8.
  gl_use_program(gl_state.gl_prog_sky);
  // Locations belong to one program. gl_state.u_mvp was used with the world program above, so the
  // sky's own is looked up by name.
  gl_uniform_matrix_4fv(gl_get_uniform_location(gl_state.gl_prog_sky, "u_mvp"), 1, GL_FALSE, identity);
  float x0 = float((kCells - 1) * kCell);
  gl_uniform_4f(gl_state.u_sky, x0, kCell, 0.0f, 0.5f);
  gl_uniform_4f(gl_state.u_skyv, 0, kCell, 8, 16);
  gl_active_texture(GL_TEXTURE0);
  gl_bind_texture(GL_TEXTURE_2D, gl_sky_current);
  GlVertex v[6];
  const float white[3] = {1, 1, 1};
  quad(v, false, 1, white);
  gl_buffer_data(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
  gl_viewport(int(x0), 0, kCell, kCell);
  gl_draw_arrays(GL_TRIANGLES, 0, 6);
  gl_bind_vertex_array(0);
  gl_use_program(0);
  // OpenGL keeps an error until it is asked for, so this one check covers the drawing calls above.
  ASSERT_EQ(gl_get_error(), GLenum(GL_NO_ERROR));

  std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
  read_pixels(0, 0, kWidth, kHeight, rgba.data());
  // PPM rows from the top.
  std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 3);
  // glReadPixels starts with the bottom row and PPM with the top, so picture row 0 comes from row
  // 15; alpha is dropped.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int ch = 0; ch < 3; ++ch)
        picture[(size_t(y) * kWidth + x) * 3 + ch] = rgba[(size_t(kHeight - 1 - y) * kWidth + x) * 4 + ch];

  if (golden_regenerate()) {
    FILE* f = std::fopen(kGolden, "wb");
    ASSERT_TRUE(f);
    std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
    std::fwrite(picture.data(), 1, picture.size(), f);
    std::fclose(f);
    // Ends as skipped, so a run that only wrote the picture does not count as a match.
    GTEST_SKIP() << "golden picture written";
  }
  FILE* f = std::fopen(kGolden, "rb");
  ASSERT_TRUE(f) << kGolden;
  int w = 0, h = 0, max = 0;
  ASSERT_EQ(std::fscanf(f, "P6 %d %d %d", &w, &h, &max), 3);
  // Takes exactly the one white-space byte after the maximum. A space at the end of the scanf
  // format would also swallow first pixel bytes that happen to look like white space.
  std::fgetc(f);
  std::vector<uint8_t> golden(size_t(w) * h * 3);
  size_t got = std::fread(golden.data(), 1, golden.size(), f);
  std::fclose(f);
  // Both sizes must agree before the loop, which uses one index for both pictures.
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);
  ASSERT_EQ(got, golden.size());
  // Small differences between drivers' rounding are allowed, nothing more.
  int off = 0;
  // The limit holds for each channel: 100 against 103 passes, 100 against 104 does not.
  for (size_t i = 0; i < golden.size(); ++i)
    if (std::abs(int(golden[i]) - int(picture[i])) > 3) {
      // Every bad channel is counted but only the first eight are described. Byte 1000, for
      // example, is channel 1 of pixel 333, which is column 45 of row 2, in cell 2.
      if (off++ < 8) {
        size_t pixel = i / 3;
        int cell = int(pixel % kWidth) / kCell;
        ADD_FAILURE() << "pixel " << pixel % kWidth << "," << pixel / kWidth << " (cell " << cell << ") channel "
                      << i % 3 << ": " << int(picture[i]) << " instead of " << int(golden[i]);
      }
    }
  EXPECT_EQ(off, 0);
}

}  // namespace
