// Projection and column-scan rules on one- and two-wall levels, the flat-span
// row lists, and pools far too small for the view.
#include "render_sw/tests/game/sw_world.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"

namespace {

// Each test builds a small level from walls, things and rooms, draws it with look() and then reads
// the lists the renderer leaves in its globals: wall entries, draw records by column and flat
// spans by row. Level objects have to exist before look(), because it links the world before
// drawing. Heights and flags set beforehand shape the lists; a later change needs another frame to
// show. Columns are scanned from right to left, so a range's first column is its highest.
class Lists : public SwWorld {
 protected:
  void SetUp() override {
    SwWorld::SetUp();
    room_region = region("room", 0, 8 * U);
    other = region("other", 0, 8 * U);
  }
  // One frame of a camera at the origin looking along +x.
  void look(Fixed x = 0, Fixed y = 0, Fixed angle = 0) {
    // Linking comes first, so that the frame sees the objects the test has just added. The eye is
    // 3 units up: the floor at 0 lies 3 below it and the ceiling at 8 lies 5 above.
    level_link_world();
    open_screen(320, 200);
    place_player(x, y, 3 * U, angle, room_region);
    sw_render_frame();
  }
  // Counts through the whole list instead of stopping at a match, so an expected 1 also rules out
  // a second entry for the same object.
  static int entries_of(const WorldObject* o) {
    int n = 0;
    for (WallEntry* e = sw_entry_list; e; e = e->link) n += e->object == o;
    return n;
  }
  // Gives null for an object without an entry; tests that dereference the result at once rely on
  // the wall being in view.
  static WallEntry* entry_of(const WorldObject* o) {
    for (WallEntry* e = sw_entry_list; e; e = e->link)
      if (e->object == o) return e;
    return nullptr;
  }
  Region* room_region = nullptr;
  Region* other = nullptr;
};

TEST_F(Lists, WallDepthCases) {
  struct Row {
    const char* what;
    Fixed x1, y1, x2, y2;
    bool seen;
  };
  // The camera looks along +x, so x is the depth. The edge-on wall lies on the line of sight and
  // has no width in the view; the one at 512 lies exactly on the near limit, which still counts as
  // too near.
  for (Row row : {Row{"in front", 10 * U, 5 * U, 10 * U, -5 * U, true},
                  Row{"edge-on", 4 * U, 0, 12 * U, 0, false},
                  Row{"behind", -4 * U, 5 * U, -4 * U, -5 * U, false},
                  Row{"at depth 512", 512, 5 * U, 512, -5 * U, false},
                  Row{"half behind", -4 * U, 100, 10 * U, 0, true}}) {
    // Each case starts with a fresh world, so the skills, the map flag and the region are set up
    // again. The pointer in other is not renewed and must not be used in this loop.
    release();
    ASSERT_EQ(vm_register_predefined_skills(), 0);
    world_has_map = 1;
    room_region = region("room", 0, 8 * U);
    WorldObject* w = wall(vertex(row.x1, row.y1), vertex(row.x2, row.y2), room_region, room_region);
    look();
    EXPECT_EQ(entries_of(w), row.seen ? 1 : 0) << row.what;
    if (std::string(row.what) == "half behind") {
      // The wall runs from x = -4 units to 10 units, so the entry keeps only the part from the
      // near limit on.
      EXPECT_EQ(entry_of(w)->near_depth, 512) << "cut at depth 512";
    }
  }
}

TEST_F(Lists, ThingsNearerThan513AreNotSeen) {
  WorldObject* t512 = thing(512, 0, room_region, U, U);
  // One step deeper than the thing above, which pins the limit between 512 and 513.
  WorldObject* t513 = thing(513, 100, room_region, U, U);
  look();
  EXPECT_EQ(entries_of(t512), 0);
  EXPECT_EQ(entries_of(t513), 1);
  // The flag is set although the thing has no entry, so it cannot be read as a sign that the thing
  // was drawn.
  EXPECT_TRUE(t512->flags & OBJ_CLIPPED) << "within the cut-off, only too near";
  EXPECT_EQ(entry_of(t513)->kind & (SW_KIND_THING | SW_KIND_TRANSPARENT), SW_KIND_THING | SW_KIND_TRANSPARENT);
}

TEST_F(Lists, FarWallsBeyondTheCutOff) {
  room_region->clip_dist = 20 * U;
  WorldObject* near_wall = wall(vertex(10 * U, 5 * U), vertex(10 * U, 2 * U), room_region, room_region);
  // Both this wall and the next straddle the cut-off of 20 units, from x = 15 to 40; OBJ_FAR is
  // what decides between them.
  WorldObject* far_wall = wall(vertex(15 * U, -2 * U), vertex(40 * U, -10 * U), room_region, room_region, OBJ_FAR);
  WorldObject* cut_wall = wall(vertex(15 * U, -2 * U), vertex(40 * U, -12 * U), room_region, room_region);
  look();
  EXPECT_EQ(entries_of(near_wall), 1);
  EXPECT_EQ(entries_of(far_wall), 1) << "a FAR wall reaching past the cut-off is drawn";
  EXPECT_EQ(entries_of(cut_wall), 0);
  *vm_skill_clipping = 0;
  // Draws again without look(), so the level and camera stay as they were and CLIPPING is the only
  // change.
  sw_render_frame();
  EXPECT_EQ(entries_of(far_wall), 0) << "CLIPPING 0 drops every wall past the cut-off";
}

TEST_F(Lists, RowsOfAWallFollowTheScale) {
  WorldObject* w = wall(vertex(16 * U, -6 * U), vertex(16 * U, 6 * U), room_region, other);
  other->floor_hgt = 1 * U;
  other->ceil_hgt = 4 * U;
  look();
  WallEntry* e = entry_of(w);
  ASSERT_NE(e, nullptr);
  const DrawRecord* r = sw_col_first[160];
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->object, w);
  EXPECT_EQ(r->kind & (SW_KIND_LOWER | SW_KIND_UPPER), SW_KIND_LOWER | SW_KIND_UPPER) << "a step and a lintel";
  // Rows count downwards from the horizon, so a height enters as eye minus height: floors 0 and 1
  // give 3 and 2, ceilings 4 and 8 give -1 and -5. The 64-bit type keeps the products from
  // overflowing.
  int64_t scale = r->scale;
  EXPECT_EQ(r->rows[SW_NEAR_FLOOR], sw_setup.horizon + ((int64_t{3} * U * scale) >> 20));
  EXPECT_EQ(r->rows[SW_FAR_FLOOR], sw_setup.horizon + ((int64_t{2} * U * scale) >> 20));
  EXPECT_EQ(r->rows[SW_FAR_CEIL], sw_setup.horizon + ((int64_t{-1} * U * scale) >> 20));
  EXPECT_EQ(r->rows[SW_NEAR_CEIL], sw_setup.horizon + ((int64_t{-5} * U * scale) >> 20));
  EXPECT_EQ(e->surface, SW_CEIL_FLAT | SW_FLOOR_FLAT);
  // Nothing stands behind: the opening's rows are filled.
  int fills = 0;
  // Fill records are chained by entry_link here; the next link belongs to the list of their
  // column.
  for (const DrawRecord* f = sw_fill_list; f; f = f->entry_link)
    if (f->column == 160) {
      ++fills;
      EXPECT_EQ(f->top, r->rows[SW_FAR_CEIL]);
      EXPECT_EQ(f->bottom, r->rows[SW_FAR_FLOOR]);
    }
  EXPECT_EQ(fills, 1);
}

// A thing seen through a window draws only the rows the walls in front of it
// left open in each column: none that the step or the lintel closed; a thing
// in front of the wall is drawn whole.
TEST_F(Lists, ThingsDrawOnlyRowsLeftOpenInFrontOfThem) {
  other->floor_hgt = 2 * U;
  other->ceil_hgt = 5 * U;
  // The vertices run the other way from the wall in the test above, and the two regions are
  // swapped to match, so the room is again on the camera's side.
  wall(vertex(8 * U, 6 * U), vertex(8 * U, -6 * U), other, room_region);
  WorldObject* behind = thing(12 * U, 0, other, 2 * U, 7 * U);  // from the floor under the step to above the lintel
  WorldObject* before = thing(5 * U, U, room_region, U, 2 * U);
  look();
  int rows = sw_screen.view_height, cut_columns = 0, drawn = 0, overdrawn = 0, front_cut = 0;
  // Visits whole rows, leaving out the top one and including the bottom one: 2048 to 5120 gives
  // rows 3, 4 and 5. Ranges that meet therefore share no row, and a range with bottom at or above
  // top visits none.
  auto rows_of = [&](int64_t top, int64_t bottom, auto&& each) {
    for (int64_t y = std::max<int64_t>((top >> 10) + 1, 0); y <= std::min<int64_t>(bottom >> 10, rows - 1); ++y) each(y);
  };
  for (int x = 0; x < sw_screen.view_width; ++x) {
    // Starts empty for each column and fills up while the records are walked from near to far, so
    // a thing is compared only with walls in front of it.
    std::vector<bool> closed(rows, false);
    for (const DrawRecord* r = sw_col_first[x]; r; r = r->next) {
      if (r->kind & SW_KIND_FILL) continue;
      if (r->kind & SW_KIND_THING_RECORD) {
        // The record's top and bottom bound the rows still open; the thing's own rows are cut to
        // them. Comparing here with full then tells whether anything was hidden.
        int64_t top = std::max(r->top, r->rows[SW_THING_TOP]), bottom = std::min(r->bottom, r->rows[SW_THING_BOTTOM]);
        int full = 0, here = 0;
        rows_of(r->rows[SW_THING_TOP], r->rows[SW_THING_BOTTOM], [&](int64_t) { ++full; });
        rows_of(top, bottom, [&](int64_t y) {
          overdrawn += closed[y];
          ++here;
        });
        drawn += here;
        if (r->object == behind && here < full) ++cut_columns;
        if (r->object == before && here < full) ++front_cut;
        continue;
      }
      auto close = [&](int64_t y) { closed[y] = true; };
      // The step reaches from the far floor down to the near floor, the lintel from the near
      // ceiling down to the far one, each limited to the rows still open.
      if (r->kind & SW_KIND_LOWER)
        rows_of(std::max(r->top, r->rows[SW_FAR_FLOOR]), std::min(r->bottom, r->rows[SW_NEAR_FLOOR]), close);
      if (r->kind & SW_KIND_UPPER)
        rows_of(std::max(r->top, r->rows[SW_NEAR_CEIL]), std::min(r->bottom, r->rows[SW_FAR_CEIL]), close);
    }
  }
  EXPECT_EQ(overdrawn, 0) << "thing rows under the step or the lintel in front";
  EXPECT_GT(cut_columns, 0) << "the step and the lintel hide part of the thing behind";
  // Without this and the check above it, a frame that drew no things would pass the overdraw
  // check.
  EXPECT_GT(drawn, 0);
  EXPECT_EQ(front_cut, 0);
  EXPECT_EQ(entries_of(before), 1);
}

// Whether a wall leaves an opening is settled column by column: a column
// where the far floor reaches the near ceiling closes that column only.
TEST_F(Lists, NoOpeningHoldsForOneColumn) {
  WorldObject* w = wall(vertex(16 * U, -6 * U), vertex(16 * U, 6 * U), room_region, other);
  look();
  // A copy, so that the calls below change this entry and not the one in the renderer's list.
  WallEntry e = *entry_of(w);
  struct Column {
    const char* what;
    int32_t heights[4];  // near floor, far floor, far ceiling, near ceiling, from the eye
    bool closed;
  };
  // One entry serves all four cases, closed and open in turn, so a NO_OPENING bit left over from
  // the column before would fail the next case. Heights here grow upwards: a far floor at 6 is
  // above a near ceiling at 5.
  for (Column c : {Column{"far floor above the near ceiling", {-3 * U, 6 * U, 7 * U, 5 * U}, true},
                   Column{"an opening", {-3 * U, -2 * U, 4 * U, 5 * U}, false},
                   Column{"near floor above the far ceiling", {-3 * U, -6 * U, -4 * U, 5 * U}, true},
                   Column{"an opening again", {-3 * U, -3 * U, 5 * U, 5 * U}, false}}) {
    ASSERT_EQ(sw_clip_slice(&e, w, room_region, c.heights), 1) << c.what;
    EXPECT_EQ((e.kind & SW_KIND_NO_OPENING) != 0, c.closed) << c.what;
  }
}

TEST_F(Lists, NearerWallsComeFirstInEveryColumn) {
  WorldObject* back = wall(vertex(12 * U, 6 * U), vertex(12 * U, -6 * U), room_region, room_region, OBJ_TRANSPARENT);
  WorldObject* front = wall(vertex(6 * U, 2 * U), vertex(6 * U, -2 * U), room_region, room_region, OBJ_TRANSPARENT);
  look();
  for (int x = 0; x < 320; ++x) {
    const DrawRecord* r = sw_col_first[x];
    // The range includes first_col and excludes end_col, which lies to its left. The back wall
    // spans a wider angle (6 across at depth 12 against 2 at 6), so it must follow wherever the
    // front one shows.
    bool front_here = entry_of(front)->first_col >= x && entry_of(front)->end_col < x;
    if (!front_here) continue;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->object, front) << x;
    ASSERT_NE(r->next, nullptr);
    EXPECT_EQ(r->next->object, back) << x;
  }
}

TEST_F(Lists, EveryFlatRowIsCoveredOnce) {
  room({vertex(-4 * U, -8 * U), vertex(20 * U, -8 * U), vertex(20 * U, 8 * U), vertex(-4 * U, 8 * U)}, room_region);
  // The turn puts the walls at a slant to the view, so that spans start and end at different
  // columns from row to row.
  look(0, 0, 300);
  for (int y = 1; y < 200; ++y) {
    std::vector<int> covered(320, 0);
    for (const FlatSpan* f = sw_row_first[y]; f; f = f->next)
      if (f->region)
        for (int x = f->last_col; x <= f->first_col; ++x) ++covered[x];
    // Zero is allowed, since walls take columns too; what is ruled out is two spans overlapping.
    for (int x = 0; x < 320; ++x) ASSERT_LE(covered[x], 1) << x << "," << y;
  }
}

TEST_F(Lists, RowListOperations) {
  room({vertex(-4 * U, -8 * U), vertex(20 * U, -8 * U), vertex(20 * U, 8 * U), vertex(-4 * U, 8 * U)}, room_region);
  look();
  // The frame before has set up the row lists; the reset empties them, and the calls below then
  // work from the region and the two column globals, which are set by hand.
  sw_rows_reset();
  sw_span_region = room_region;
  sw_scan_col = 10;
  sw_prev_col = 11;
  sw_rows_open(2, 5);  // rows 3..5
  EXPECT_EQ(sw_row_first[4]->region, room_region);
  EXPECT_EQ(sw_row_first[4]->last_col, 0) << "open";
  EXPECT_EQ(sw_row_first[2]->region, nullptr);
  sw_scan_col = 9;
  sw_prev_col = 10;
  sw_rows_open(2, 4);     // re-marks rows 3, 4
  // Row 5 was not marked again at column 9, so its span ends at the previous column, 10, while
  // rows 3 and 4 stay open.
  sw_rows_close_rest(2, 5);  // closes row 5 only
  EXPECT_EQ(sw_row_first[5]->last_col, 10);
  EXPECT_EQ(sw_row_first[4]->last_col, 0);
  sw_scan_col = 8;
  sw_prev_col = 9;
  sw_rows_close(2, 5);
  EXPECT_EQ(sw_row_first[4]->last_col, 9);
  EXPECT_EQ(sw_row_first[4]->first_col, 10);
  // Extending: a span that ended at the previous column grows.
  sw_rows_span(5, 6);
  // Row 6 began as a single column at 8; one step to the left must lengthen that span to 7 instead
  // of adding another.
  sw_scan_col = 7;
  sw_prev_col = 8;
  sw_rows_span(5, 6);
  EXPECT_EQ(sw_row_current[6]->first_col, 8);
  EXPECT_EQ(sw_row_current[6]->last_col, 7);
  EXPECT_EQ(sw_flat_pool_size(14, 200), size_t{(14 * 80 + 32) * 200});
}

// With NEXUS 1 every pool is far too small for a busy view: what does not fit
// is left out, and nothing is written outside the pools. The console says so
// once, naming NEXUS; the same view with the default NEXUS says nothing.
TEST_F(Lists, TinyPoolsOverflowSafely) {
  // Sixty walls and sixty things on a grid of ten depths by six rows; every third wall is opaque
  // and the rest are transparent, so many stand behind one another in the same columns.
  for (int i = 0; i < 60; ++i) {
    Fixed x = (4 + i % 10) * U, y = (i / 10 - 3) * U;
    wall(vertex(x, y), vertex(x + 512, y + 700), room_region, other, i % 3 ? OBJ_TRANSPARENT : 0);
    thing(x + 300, y + 200, room_region, U, 2 * U);
  }
  room({vertex(-4 * U, -8 * U), vertex(30 * U, -8 * U), vertex(30 * U, 8 * U), vertex(-4 * U, 8 * U)}, room_region);
  auto times_said = [](const std::string& said, const std::string& line) {
    int n = 0;
    for (size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++n;
    return n;
  };
  testing::internal::CaptureStderr();
  look();
  EXPECT_EQ(times_said(testing::internal::GetCapturedStderr(), "NEXUS"), 0);
  qsc_nexus = 1;
  testing::internal::CaptureStderr();
  look();
  // A second crowded frame within the same capture, to show that the message is not repeated.
  sw_redraw = 1;
  sw_render_frame();
  const std::string line =
      "\r\nVizuzud: the view needs more room than NEXUS 1 gives -- walls and floors beyond it are left out. Raise "
      "NEXUS in the script.";
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(times_said(said, line), 1) << said;
  // The message itself contains the word twice, so a count of 2 means no other output mentions it.
  EXPECT_EQ(times_said(said, "NEXUS"), 2) << said;
  int entries = 0;
  for (WallEntry* e = sw_entry_list; e; e = e->link) ++entries;
  // The level holds at least 120 objects, so this bound shows that entries were left out.
  EXPECT_LE(entries, 80);
  // The next pointers may reach the end of their pools but not pass it.
  EXPECT_LE(sw_record_next, sw_record_last);
  EXPECT_LE(sw_span_next, sw_span_last);
  std::vector<uint8_t> plane = record_plane();
  EXPECT_EQ(plane.size(), 320u * 200);
}

}  // namespace
