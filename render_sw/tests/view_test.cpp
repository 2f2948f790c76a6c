// The light level of each kind of surface, worked by hand from the view's
// base less what the surface brings and its region's AMBIENT, in 64ths of a
// level rounded down.
#include <gtest/gtest.h>

#include "render_sw/view.h"
#include "world/records/world.h"

namespace {

TEST(ViewLight, EachKindOfSurfaceTakesItsOwnLightAndItsRegions) {
  Region hall{}, dark{};
  hall.ambient = 512;
  dark.ambient = 700;
  WorldObject wall{};
  wall.right_light = 128;
  wall.left_light = 64;
  Texture stone{}, sign{}, light_map{};
  stone.ambient = 100;
  sign.ambient = 256;
  light_map.ambient = 256;
  light_map.flags = TEX_LIGHTMAP;
  const ViewLight light{2048, 0, 0};
  const ViewLight dim{640, 0, 0};
  struct Case {
    const char* what;
    int64_t level, want;
  };
  const Case cases[] = {
      {"wall, first side", sw_wall_level(light, &wall, 0, &hall), (2048 - 128 - 512) / 64},
      {"wall, second side", sw_wall_level(light, &wall, 1, &hall), (2048 - 64 - 512) / 64},
      {"wall with nothing on its side", sw_wall_level(light, &wall, 0, nullptr), (2048 - 128) / 64},
      {"flat", sw_flat_level(light, &stone, &hall), (2048 - 100 - 512) / 64},
      // Brighter than the palette's colours: -2.5 and -0.9 levels round down.
      {"bright flat", sw_flat_level(dim, &stone, &dark), -3},
      {"bright untextured flat", sw_flat_level(dim, nullptr, &dark), -1},
      {"thing", sw_thing_level(light, 100, &hall), (2048 - 100 - 512) / 64},
      {"thing without a region", sw_thing_level(light, 0, nullptr), 32},
      {"model", sw_model_level(light, 100, &dark), (2048 - 100 - 700) / 64},
      // A decal takes its wall's side, not the light it brings; a light map none.
      {"decal, first side", sw_decal_level(light, &sign, &wall, 0, &hall), (2048 - 128 - 512) / 64},
      {"decal, second side", sw_decal_level(light, &sign, &wall, 1, &dark), (2048 - 64 - 700) / 64},
      {"light map over a wall", sw_decal_level(light, &light_map, &wall, 0, &hall), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.level, c.want) << c.what;
}

// Darker with the scale of the depth, but no brighter than at the near scale.
TEST(ViewLight, TheFallOffStopsAtTheNearScale) {
  const ViewLight light{0, 2048, 4096};
  EXPECT_EQ(sw_light_at_scale(light, 5, 1024), 5 * 1024 - 2);
  EXPECT_EQ(sw_light_at_scale(light, 5, 4096), 5 * 1024 - 8);
  EXPECT_EQ(sw_light_at_scale(light, 5, 1 << 24), 5 * 1024 - 8);
  EXPECT_EQ(sw_light_at_scale(ViewLight{0, 0, 4096}, -3, 1 << 24), -3 * 1024) << "no fall-off without a slope";
}

}  // namespace
