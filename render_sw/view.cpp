// The view both renderers draw, and the light of each kind of surface.
#include "render_sw/view.h"

#include <algorithm>

#include "world/records/world.h"

ScreenView sw_screen;
ScreenView* sw_view = nullptr;
ViewSetup sw_setup = {};

namespace {

// The base less what a surface brings and its region's AMBIENT, in levels.
int64_t level_of(const ViewLight& light, int64_t own, const Region* region) {
  // The shift rounds down, where a division would round toward zero: 640 - 100 - 700 = -160 gives
  // -3, not -2.
  return (int64_t{light.base} - own - (region ? region->ambient : 0)) >> 6;
}

}  // namespace

int64_t sw_wall_level(const ViewLight& light, const WorldObject* wall, int second_side, const Region* near) {
  return level_of(light, second_side ? wall->left_light : wall->right_light, near);
}

int64_t sw_flat_level(const ViewLight& light, const Texture* t, const Region* region) {
  // A flat without a texture brings no light of its own, but its region's AMBIENT still counts.
  return level_of(light, t ? t->ambient : 0, region);
}

int64_t sw_thing_level(const ViewLight& light, int32_t own, const Region* region) {
  return level_of(light, own, region);
}

int64_t sw_model_level(const ViewLight& light, int32_t own, const Region* region) {
  return level_of(light, own, region);
}

int64_t sw_decal_level(const ViewLight& light, const Texture* attached, const WorldObject* wall, int second_side,
                       const Region* near) {
  // Tested before the wall, so neither the wall's light nor the region's reaches a light map.
  if (attached && (attached->flags & TEX_LIGHTMAP)) return SW_DECAL_BRIGHTEST;
  return sw_wall_level(light, wall, second_side, near);
}

int64_t sw_light_at_scale(const ViewLight& light, int64_t level, int64_t scale) {
  // The result is in 1024ths of a level. With near 4096 and slope 2048 the fall-off is 8 at scale
  // 4096 and stays 8 for larger scales.
  return level * 1024 - ((std::min<int64_t>(scale, light.near) * light.slope) >> 20);
}
