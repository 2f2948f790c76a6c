// Visibility of one view, stage by stage: the vertex transform (transform.h),
// the projection of walls and things into column ranges (project.h), the
// right-to-left column scan with its depth-sorted active list (column_sort.h,
// scan.h), the per-column draw records and per-row flat spans that the
// drawers read (records.h, lists.h, flat_rows.h), where a column's ray meets
// a wall (wall_ray.h), and lifted floors and ceilings along it (lifted.h).
#pragma once

#include "render_sw/column_sort.h"
#include "render_sw/flat_rows.h"
#include "render_sw/lifted.h"
#include "render_sw/lists.h"
#include "render_sw/project.h"
#include "render_sw/records.h"
#include "render_sw/scan.h"
#include "render_sw/transform.h"
#include "render_sw/wall_ray.h"
