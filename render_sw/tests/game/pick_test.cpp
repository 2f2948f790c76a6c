// Picking on the hand-built level: what lies under a point of the last view.
#include "render_sw/pick.h"
#include "render_sw/tests/game/sw_world.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"
#include "world/texture.h"

namespace {

class Pick : public SwWorld {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    build_level();
    for (uint8_t& p : pixels) p = 90;
    sprite.width = 16;
    sprite.height = 32;
    sprite.pixels = pixels;
    obj_texture_init(&texture);
    frame = {1, &sprite, 0, 0};
    texture.frames = &frame;
    obj_set_texture(post, &texture, 0);
  }
  // The camera in room A looking east along y = 8, straight at the post.
  void look() {
    open_screen(320, 200);
    place_player(2 * U, 8 * U, 3 * U, 0, a);
    sw_render_frame();
    sw_end_views();
  }
  // A row of the column that shows the post, halfway down it; -1 when none does.
  int32_t post_row(int32_t column) {
    for (const DrawRecord* r = sw_col_first[column]; r; r = r->next)
      if (r->object == post && (r->kind & SW_KIND_THING_RECORD))
        return (r->rows[SW_THING_TOP] + r->rows[SW_THING_BOTTOM]) / 2 >> 10;
    return -1;
  }

  uint8_t pixels[16 * 32];
  Bitmap sprite{};
  TextureFrame frame{};
  Texture texture{};
};

TEST_F(Pick, TheThingInFrontIsHitAndItsDepthGiven) {
  look();
  const int32_t column = sw_setup.view_cols / 2;
  int32_t row = post_row(column);
  ASSERT_GE(row, 0);
  EXPECT_EQ(pick_world_at(column, row, 100 * U), post);
  EXPECT_EQ(pick_hit_texture, &texture);
  // The post stands 8 units ahead (less its half width).
  EXPECT_GT(*vm_skill_hit_dist, 6 * U);
  EXPECT_LT(*vm_skill_hit_dist, 9 * U);
  EXPECT_GT(*vm_skill_hit_y, 0);
  // Points off the view are moved onto its edge rather than read past it.
  pick_world_at(-5, 100000, 100 * U);
  pick_world_at(100000, -5, 100 * U);
}

TEST_F(Pick, TransparentPixelsAndFarThingsAreLookedThrough) {
  look();
  const int32_t column = sw_setup.view_cols / 2;
  int32_t row = post_row(column);
  ASSERT_GE(row, 0);
  for (uint8_t& p : pixels) p = 0;
  // Through the post: the step up into room B at x = 16, and below it room A's floor.
  int32_t step_row = 0;
  for (const DrawRecord* r = sw_col_first[column]; r; r = r->next)
    if (r->object != post && (r->kind & SW_KIND_LOWER)) {
      step_row = ((r->rows[SW_FAR_FLOOR] + r->rows[SW_NEAR_FLOOR]) / 2) >> 10;
      break;
    }
  ASSERT_GT(step_row, 0);
  WorldObject* behind = pick_world_at(column, step_row, 100 * U);
  ASSERT_NE(behind, nullptr);
  EXPECT_FALSE(behind->flags & OBJ_THING);
  EXPECT_EQ(pick_world_at(column, sw_view_rows - 1, 100 * U), nullptr);
  EXPECT_EQ(pick_hit_region, a);
  EXPECT_EQ(*vm_skill_hit_dist, 0);

  for (uint8_t& p : pixels) p = 90;
  *vm_skill_hit_dist = 77;
  EXPECT_EQ(pick_world_at(column, row, 5 * U), nullptr);  // deeper than the range
  EXPECT_EQ(*vm_skill_hit_dist, 0);
}

}  // namespace
