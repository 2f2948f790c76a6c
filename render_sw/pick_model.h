// The model hit test of picking: whether a view pixel lies on one of the
// triangles an object's model shows, by the same projection as the drawer.
#pragma once
#include <cstdint>

#include "render_sw/model.h"

struct WorldObject;

// Per view column, the lowest and highest row the walked edges reach
// (0x7FFFFFFF and 0x80000000 when none), and the range in use.
extern int32_t pick_edge_low[MODEL_MAX_COLUMNS];
extern int32_t pick_edge_high[MODEL_MAX_COLUMNS];
extern int32_t pick_edge_first, pick_edge_last;

// Empties the table over columns first..last (kept inside the table).
void pick_edges_clear(int32_t first, int32_t last);
// Walks an edge between two view pixels with a Bresenham step, widening each
// column's low and high rows inside the range in use.
void pick_walk_edge(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// 1 when the row lies between the column's low and high rows.
int pick_point_in_triangle(int32_t column, int32_t row);
// 1 when view pixel (column, row) lies on a triangle of the object's current
// pose; the pose is transformed unless it was the last one transformed.
int pick_model_hit(WorldObject* object, int32_t column, int32_t row);
