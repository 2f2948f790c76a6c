// The view's lists on the hand-built level: golden pictures of the records and
// spans, and the rules of projection and the column scan.
#include "render_sw/quotient.h"
#include "render_sw/tests/game/sw_world.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"
#include "world/texture.h"

namespace {

// The views' quotient is the integers' truncated one: near and on whole
// numbers, below zero, and past the range where doubles hold the operands.
TEST(Quotient, AsTheIntegersDivide) {
  struct Case {
    int64_t n, d;
  };
  const int64_t big = int64_t{1} << 52;
  std::vector<Case> cases = {{0, 7},       {7, 7},   {-7, 7},        {6, 7},        {-6, 7},      {8, 7},
                             {-8, 7},      {big - 1, 3}, {big, 3}, {-big + 1, 3}, {INT64_MAX, 2}, {5, big + 1}};
  uint64_t seed = 99;
  // Takes the top bits of the generator's state, so the result lies in 0 to 2^bits - 1 and is
  // never negative. bits must stay within 1 to 63, since a shift by 64 is undefined.
  auto next = [&seed](int bits) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<int64_t>(seed >> (64 - bits));
  };
  // Near 2^52, and near 2^55 where a double's quotient may round onto the
  // next whole number.
  for (int64_t top : {big, 8 * big})
    for (int64_t d = 3; d < (int64_t{1} << 40); d = d * 5 + 1)
      for (int64_t k = (top - 1) / d, e = -1; e <= 1; ++e) {
        // k * d is the largest multiple of d below top, and e steps to its neighbours. With top =
        // 2^52 and d = 3, k * d is 2^52 - 1, so the numerators are 2^52 - 2, 2^52 - 1 and 2^52.
        // The next line mirrors them below zero.
        cases.push_back({k * d + e, d});
        cases.push_back({-k * d - e, d});
      }
  for (int i = 0; i < 20000; ++i) {
    // The + 1 keeps the divisor from being zero. With at most 26 bits in each factor, q * d stays
    // within 2^52 in size.
    int64_t d = next(1 + i % 26) + 1, q = next(1 + i % 26) - next(1 + i % 26);
    // Quotients that fall on, just below and just above whole numbers.
    cases.push_back({q * d + (i % 3) - 1, d});
    cases.push_back({next(1 + i % 52) * (i % 2 ? 1 : -1), d});
  }
  int differ = 0;
  // differ++ runs only when a quotient differs, so every difference is counted but only the first
  // four are printed. All divisors in the list are positive, so the integer division itself cannot
  // trap.
  for (const Case& c : cases)
    if (sw_quotient(c.n, c.d) != c.n / c.d && differ++ < 4)
      ADD_FAILURE() << c.n << " / " << c.d << " gave " << sw_quotient(c.n, c.d);
  EXPECT_EQ(differ, 0);
}

// Starts each test on the freshly built level. view() draws one whole frame, after which the tests
// still read the record and span lists and the plane.
class Visibility : public SwWorld {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    build_level();
  }
  void view(int w, int h, Fixed x, Fixed y, Fixed z, Fixed angle, Region* r) {
    open_screen(w, h);
    place_player(x, y, z, angle, r);
    sw_render_frame();
    sw_end_views();
  }
};

// Where a camera's picture is compared, name is also the golden file's name, so cameras with
// different pictures need different names. Elsewhere it only labels failures.
struct ViewCamera {
  const char* name;
  int w, h;
  Fixed x, y, z, angle;
  int region;  // 0 room A, 1 room B
};

class Goldens : public Visibility, public ::testing::WithParamInterface<ViewCamera> {};

TEST_P(Goldens, RecordPlane) {
  const ViewCamera& c = GetParam();
  view(c.w, c.h, c.x, c.y, c.z, c.angle, c.region ? b : a);
  expect_golden(c.name, record_plane(), sw_screen.view_width, sw_screen.view_height);
}

// The camera's name becomes the test's name as well, which googletest wants unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cameras, Goldens,
    ::testing::Values(ViewCamera{"room_320", 320, 200, 2 * U, 8 * U, 3 * U, 0, 0},
                      ViewCamera{"room_640", 640, 480, 2 * U, 8 * U, 3 * U, 0, 0},
                      ViewCamera{"opening_320", 320, 200, 13 * U, 8 * U, 2 * U, 0, 0},
                      ViewCamera{"stack_320", 320, 200, 20 * U, 8 * U, 3 * U, 0, 1},
                      ViewCamera{"ramp_320", 320, 200, 6 * U, 4 * U, 3 * U, 1608, 0}),
    [](const ::testing::TestParamInfo<ViewCamera>& info) { return std::string(info.param.name); });

// The flat spans of a view, as the column scan leaves them: in every row each
// span is the whole run of columns in which the row shows its region (no span
// of the same region starts at the column next to its end), no two spans
// share a column, and no span reaches under an opaque wall part or a fill of
// its column.
void expect_whole_flat_runs(const char* what) {
  SCOPED_TRACE(what);
  int w = sw_screen.view_width, h = sw_screen.view_height, step = sw_col_step;
  // One byte for each pixel, row by row, set where an opaque wall part or a fill covers it.
  std::vector<uint8_t> closed(static_cast<size_t>(w) * h, 0);
  // Rows are fixed point with 10 fraction bits. The row holding top is left out and the one
  // holding bottom is included, so parts that share an edge neither overlap nor leave a gap: 2048
  // to 5120 closes rows 3 to 5. The clamps keep parts that reach off the screen inside the array.
  auto close = [&](int x, int64_t top, int64_t bottom) {
    for (int64_t y = std::max<int64_t>((top >> 10) + 1, 0); y <= std::min<int64_t>(bottom >> 10, h - 1); ++y)
      for (int i = x; i < std::min(x + step, w); ++i) closed[y * w + i] = 1;
  };
  // Only every step-th column is looked up; close() widens each record to the columns it stands
  // for.
  for (int x = 0; x < w; x += step)
    for (const DrawRecord* r = sw_col_first[x]; r; r = r->next) {
      if (r->kind & SW_KIND_FILL) {
        close(x, r->top, r->bottom);
      } else if (!(r->kind & SW_KIND_THING_RECORD) && !(r->object->flags & OBJ_TRANSPARENT)) {
        // Rows grow downwards, so a step up shows from the far floor's row to the near floor's,
        // cut to the record's own range. With far 120, near 150 and a record ending at 140, rows
        // 121 to 140 close. If the far floor lies lower on the screen, the range is empty and
        // nothing closes.
        if (r->kind & SW_KIND_LOWER)
          close(x, std::max(r->top, r->rows[SW_FAR_FLOOR]), std::min(r->bottom, r->rows[SW_NEAR_FLOOR]));
        if (r->kind & SW_KIND_UPPER)
          close(x, std::max(r->top, r->rows[SW_NEAR_CEIL]), std::min(r->bottom, r->rows[SW_FAR_CEIL]));
      }
    }
  int spans = 0;
  for (int y = 0; y < h; ++y) {
    std::vector<const FlatSpan*> row;
    for (const FlatSpan* f = sw_row_first[y]; f; f = f->next)
      if (f->region) row.push_back(f);
    std::vector<int> owner(w, -1);
    for (size_t i = 0; i < row.size(); ++i) {
      const FlatSpan* f = row[i];
      // last_col is the span's left end and first_col its right end.
      ASSERT_LE(f->last_col, f->first_col) << "row " << y;
      ++spans;
      // first_col names the start of the last step, so the span covers step columns from there:
      // with a step of 2, 10 to 14 covers columns 10 to 15.
      for (int x = f->last_col; x < std::min(f->first_col + step, w); ++x) {
        ASSERT_EQ(owner[x], -1) << "column " << x << " of row " << y << " in two spans";
        owner[x] = static_cast<int>(i);
        ASSERT_EQ(closed[y * w + x], 0) << "row " << y << " column " << x << " lies under a wall";
      }
      // Looks for a span g that ends right where f begins. With a step of 2, a g ending at 8 and
      // an f beginning at 10 are one run wrongly cut if they show the same region.
      for (const FlatSpan* g : row)
        EXPECT_FALSE(g != f && g->region == f->region && g->first_col + step == f->last_col)
            << "row " << y << ": one run of its region split at column " << f->last_col;
    }
  }
  // Without this a view that left no spans would pass every check above.
  EXPECT_GT(spans, 0);
}

TEST_F(Visibility, FlatSpansAreWholeRunsOfTheirRegion) {
  const ViewCamera cameras[] = {{"room", 320, 200, 2 * U, 8 * U, 3 * U, 0, 0},
                            {"opening", 640, 480, 13 * U, 8 * U, 2 * U, 0, 0},
                            {"opening turned", 640, 480, 13 * U, 8 * U, 2 * U, 300, 0},
                            {"stack", 320, 200, 20 * U, 8 * U, 3 * U, 0, 1},
                            {"stack turned", 800, 600, 20 * U, 8 * U, 3 * U, 200, 1},
                            {"ramp", 320, 200, 6 * U, 4 * U, 3 * U, 1608, 0}};
  for (const ViewCamera& c : cameras) {
    view(c.w, c.h, c.x, c.y, c.z, c.angle, c.region ? b : a);
    expect_whole_flat_runs(c.name);
  }
  // Half resolution: every second column, runs of even columns.
  *vm_skill_motion_blur = 1024;
  // The first frame gives the second a place to be compared with. The camera then moves 300 /
  // 1024, about 0.29 of a unit, and that movement brings on half resolution.
  view(320, 200, 2 * U, 8 * U, 3 * U, 100, a);
  place_player(2 * U + 300, 8 * U, 3 * U, 100, a);
  sw_render_frame();
  // Stops here if the frame came out at full resolution, as the check below would then pass
  // without testing runs of even columns.
  ASSERT_EQ(sw_half_res, 1);
  expect_whole_flat_runs("half resolution");
  sw_end_views();
}

TEST_F(Visibility, HalfResolutionGolden) {
  *vm_skill_motion_blur = 1024;
  view(320, 200, 2 * U, 8 * U, 3 * U, 0, a);
  place_player(2 * U + 300, 8 * U, 3 * U, 0, a);
  sw_render_frame();
  ASSERT_EQ(sw_half_res, 1);
  expect_golden("halfres_320", record_plane(), 320, 200);
  sw_end_views();
}

TEST_F(Visibility, ViewObjectGolden) {
  open_screen(320, 200);
  // The window is as large as the screen, so the view's picture has the 320 x 200 size that the
  // golden's header is given.
  add_view_object(30 * U, 2 * U, b, 4 * U, 2600, 320 * U, 200 * U);
  // Without a player region only the VIEW object's view is drawn.
  place_player(2 * U, 8 * U, 3 * U, 0, nullptr);
  sw_render_frame();
  EXPECT_EQ(sw_view_count, 1);
  expect_golden("view_object_320", record_plane(), 320, 200);
  sw_end_views();
}

// Floors and ceilings drawn with a checker texture (no palette: unlit).
TEST_F(Visibility, TexturedFlatsGolden) {
  // Static, as are the bitmap, frame and texture below, because the level is released in TearDown,
  // after this body has returned. Those three are reset by assignment, since statics keep their
  // values if the test is repeated.
  static uint8_t checker[64 * 64];
  // Pixels are stored column by column, (x, y) at x * height + y. The squares are 8 pixels wide:
  // (0, 0) gets 200 and (8, 0) gets 40.
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y) checker[x * 64 + y] = static_cast<uint8_t>(((x / 8 + y / 8) & 1) ? 40 : 200);
  static Bitmap bitmap;
  bitmap = Bitmap{};
  bitmap.width = bitmap.height = 64;
  bitmap.pixels = checker;
  static TextureFrame frame;
  frame = TextureFrame{1, &bitmap, 0, 0};
  static Texture floor;
  floor = Texture{};
  obj_texture_init(&floor);
  floor.frames = &frame;
  for (Region* r : {a, b, s, s1}) obj_region_set_floor_texture(r, &floor, 0);
  obj_region_set_ceil_texture(a, &floor, 0);
  obj_region_set_ceil_texture(s1, &floor, 0);
  for (const ViewCamera& c : {ViewCamera{"flats_room_320", 320, 200, 2 * U, 8 * U, 3 * U, 300, 0},
                          ViewCamera{"flats_stack_640", 640, 480, 20 * U, 8 * U, 3 * U, 0, 1}}) {
    view(c.w, c.h, c.x, c.y, c.z, c.angle, c.region ? b : a);
    // Compares the drawn pixels themselves, not the picture of the lists that record_plane()
    // makes.
    std::vector<uint8_t> plane(plat_plane_pixels(), plat_plane_pixels() + c.w * c.h);
    expect_golden(c.name, plane, c.w, c.h);
  }
}

// Walls, things and the sky drawn from textures set through the world's setters.
TEST_F(Visibility, TexturedLevelGolden) {
  static uint8_t stripes[64 * 64], sprite[16 * 32], sky_pixels[128 * 64], checker[64 * 64];
  for (int x = 0; x < 64; ++x)
    for (int y = 0; y < 64; ++y) {
      // A dark edge of 4 pixels marks where the texture repeats, and the blocks inside differ in
      // shade, so a shift or a swap of axes changes the picture: (40, 40) gets 100 + 2 * 20 + 10 =
      // 150.
      stripes[x * 64 + y] = static_cast<uint8_t>(x < 4 || y < 4 ? 20 : 100 + (x / 16) * 20 + (y / 32) * 10);
      checker[x * 64 + y] = static_cast<uint8_t>(((x / 8 + y / 8) & 1) ? 40 : 200);
    }
  for (int x = 0; x < 16; ++x)
    for (int y = 0; y < 32; ++y) sprite[x * 32 + y] = static_cast<uint8_t>((x + y) % 5 ? 230 : 0);
  for (int x = 0; x < 128; ++x)
    for (int y = 0; y < 64; ++y) sky_pixels[x * 64 + y] = static_cast<uint8_t>(150 + (x / 8 % 2) * 10 + y / 8);
  static Bitmap bitmaps[4];
  // w and h must match the layout the pixels were filled with, as a column is h bytes long; the
  // sprite and the sky are not square.
  auto bitmap = [](int i, int w, int h, uint8_t* p) {
    bitmaps[i] = Bitmap{};
    bitmaps[i].width = w;
    bitmaps[i].height = h;
    bitmaps[i].pixels = p;
    return &bitmaps[i];
  };
  static TextureFrame frames[4];
  static Texture textures[4];
  for (int i = 0; i < 4; ++i) {
    textures[i] = Texture{};
    obj_texture_init(&textures[i]);
    // The frames are still empty here. Only their addresses are taken, and they are filled below
    // before anything is drawn.
    textures[i].frames = &frames[i];
  }
  frames[0] = {1, bitmap(0, 64, 64, stripes), 0, 0};
  frames[1] = {1, bitmap(1, 16, 32, sprite), 0, 0};
  frames[2] = {1, bitmap(2, 128, 64, sky_pixels), 0, 0};
  frames[3] = {1, bitmap(3, 64, 64, checker), 0, 0};
  textures[2].flags = TEX_SKY;
  // Objects flagged OBJ_THING get the sprite, all others the stripes.
  for (WorldObject* o = world_objects; o; o = o->next) obj_set_texture(o, &textures[(o->flags & OBJ_THING) ? 1 : 0], 0);
  for (Region* r : {a, b, s, s1}) obj_region_set_floor_texture(r, &textures[3], 0);
  obj_region_set_ceil_texture(a, &textures[3], 0);
  // Regions b and s get the sky as their ceiling, while a and s1 keep a solid checker one, so both
  // kinds are drawn in one level.
  obj_region_set_ceil_texture(b, &textures[2], 0);
  obj_region_set_ceil_texture(s, &textures[2], 0);
  obj_region_set_ceil_texture(s1, &textures[3], 0);
  for (const ViewCamera& c : {ViewCamera{"textured_room_320", 320, 200, 2 * U, 8 * U, 3 * U, 300, 0},
                          ViewCamera{"textured_opening_640", 640, 480, 13 * U, 8 * U, 2 * U, 0, 0},
                          ViewCamera{"textured_stack_800", 800, 600, 20 * U, 8 * U, 3 * U, 200, 1}}) {
    // view() opens the screen anew at each camera's size, so the copy below must take that
    // camera's w * h pixels.
    view(c.w, c.h, c.x, c.y, c.z, c.angle, c.region ? b : a);
    std::vector<uint8_t> plane(plat_plane_pixels(), plat_plane_pixels() + c.w * c.h);
    expect_golden(c.name, plane, c.w, c.h);
  }
}

}  // namespace
