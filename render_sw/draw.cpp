// Drawing one view from its lists: the clears around it and the fill of the
// rows nothing closes.
#include "render_sw/draw.h"

#include <algorithm>
#include <cstring>

#include "core/input/input.h"
#include "render_sw/palette.h"
#include "render_sw/span.h"
#include "render_sw/sw.h"
#include "render_sw/visibility.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"

void sw_draw_init(int32_t pitch) {
  span_column_table = {};
  span_set_dither(qsc_dither);
  span_select_column_table(pitch);
}

void sw_clear_view_rows() {
  if (!sw_view || !sw_row_ptrs) return;
  for (int32_t y = 0; y < sw_screen.view_height; ++y)
    if (sw_row_ptrs[y]) std::memset(sw_row_ptrs[y] + sw_screen.view_x, 0, sw_screen.view_width);
}

bool sw_run_rows(int32_t column, int64_t top, int64_t bottom, int64_t* first, int64_t* last) {
  if (column < 0 || column >= sw_screen.view_width) return false;
  *first = std::max<int64_t>((top >> 10) + 1, 0);
  *last = std::min<int64_t>(bottom >> 10, sw_screen.view_height - 1);
  return *last >= *first;
}

void sw_fill_column(int32_t column, int32_t top, int32_t bottom) {
  if (!sw_view || column < 0 || column >= sw_screen.view_width) return;
  int32_t first = std::max((top >> 10) + 1, 0);
  int32_t last = std::min(bottom >> 10, sw_screen.view_height - 1);
  int32_t x = sw_col_x[column];
  for (int32_t y = first; y <= last; ++y) sw_row_ptrs[y][x] = 1;
}

void sw_halfres_fill() {
  if (!sw_view || !sw_row_ptrs) return;
  Fixed buffer_mode = vm_skill_buffer_mode ? *vm_skill_buffer_mode : 0;
  Fixed render_mode = vm_skill_render_mode ? *vm_skill_render_mode : 0;
  Fixed width = input_skill_screen_width ? *input_skill_screen_width : 0;
  // The blend of the two neighbours needs the current palette's own blend
  // table (a BLUR palette's: a table built for a translucent texture does not
  // turn it on) and one of the chunky modes of 320, 640 and 800 columns.
  bool blend = buffer_mode > 0 && render_mode >= -511 && width >= 3 * 1024 &&
               (qsc_video_mode == 13 || qsc_video_mode == 25 || qsc_video_mode == 259) && pal_current &&
               (pal_current->flags & PAL_BLUR) && pal_blend_palette == pal_current;
  // Every odd pixel of the view was skipped by the scan: it becomes the blend
  // of its two neighbours, or, without a blend table or a right neighbour, a
  // copy of the drawn pixel on its left, never what lay there before.
  for (int32_t y = 0; y < sw_screen.view_height; ++y) {
    uint8_t* row = sw_row_ptrs[y] + sw_screen.view_x;
    for (int32_t i = 1; i < sw_screen.view_width; i += 2)
      row[i] = blend && i + 1 < sw_screen.view_width ? pal_blend_table[row[i + 1] * 256 + row[i - 1]] : row[i - 1];
  }
}

void sw_clear_top_row() {
  if (!sw_view || !sw_row_ptrs || sw_screen.view_height < 1 || !sw_row_ptrs[0]) return;
  std::memset(sw_row_ptrs[0] + sw_screen.view_x, 0, sw_screen.view_width);
}
