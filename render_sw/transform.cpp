// The vertex transform of a view.
#include "render_sw/transform.h"

#include <algorithm>

#include "core/fixcell.h"
#include "render_sw/quotient.h"
#include "render_sw/records.h"
#include "render_sw/view.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"

namespace {

int64_t cutoff_of_camera() {
  int64_t cut = sw_setup.cam_region ? sw_setup.cam_region->clip_dist : 0;
  // Half as far again while the clipping skill is positive.
  if (fix_cell(vm_skill_clipping) > 0) cut = cut * 3 / 2;
  return cut;
}

void transform_full(Vertex* v, int64_t cutoff, bool use_cutoff) {
  int64_t dx = int64_t{v->x} - sw_setup.cam_x, dy = int64_t{v->y} - sw_setup.cam_y;
  // The sum of both axes, not the straight distance: offsets of 300 and 400 give 700.
  int64_t dist = fix_abs64(dx) + fix_abs64(dy);
  if (use_cutoff && dist > cutoff) {
    // The other view fields keep their old values here, so view_dist must be tested first.
    v->view_dist = SW_BEYOND;
    return;
  }
  // Capped one below SW_BEYOND, so a far vertex is not mistaken for one cut off.
  v->view_dist = static_cast<uint32_t>(std::min<int64_t>(dist, SW_BEYOND - 1));
  v->view_side = fix_saturate32(((sw_setup.cos * dy) >> 10) - ((sw_setup.sin * dx) >> 10));
  v->view_depth = fix_saturate32(((sw_setup.cos * dx) >> 10) + ((sw_setup.sin * dy) >> 10));
  // At a depth of 512 or less, view_slope is left as it was.
  if (v->view_depth > 512) v->view_slope = fix_saturate32(sw_quotient(int64_t{v->view_side} * 1024, v->view_depth));
}

}  // namespace

void sw_transform_vertices(Vertex* head) {
  int64_t cutoff = cutoff_of_camera();
  for (Vertex* v = head; v; v = v->next) transform_full(v, cutoff, true);
}

void sw_transform_vertex(Vertex* vertex) {
  if (vertex) transform_full(vertex, 0, false);
}
