// The pools of the visible set and the lists made from them.
#include "render_sw/lists.h"

#include <algorithm>

#include "core/msg.h"
#include "render_sw/flat_rows.h"
#include "render_sw/scan.h"

// Reserves, in one go, the room a view's wall entries, draw records and floor spans are taken
// from, along with the per-column and per-row heads of the lists that link them. Each pool is a
// plain array with a cursor that moves towards its end, so nothing is given back singly.
// sw_lists_alloc first releases the previous set and then builds the new one, or leaves none if a
// piece fails. sw_lists_forget empties the lists but keeps the memory, and both allocation and
// release go through it.
WallEntry* sw_entry_pool = nullptr;
WallEntry* sw_entry_next = nullptr;
WallEntry* sw_entry_last = nullptr;
DrawRecord* sw_record_pool = nullptr;
DrawRecord* sw_record_next = nullptr;
DrawRecord* sw_record_last = nullptr;
FlatSpan* sw_span_pool = nullptr;
FlatSpan* sw_span_next = nullptr;
FlatSpan* sw_span_last = nullptr;
WallEntry** sw_col_start = nullptr;
DrawRecord** sw_col_first = nullptr;
DrawRecord** sw_col_last = nullptr;
FlatSpan** sw_row_first = nullptr;
FlatSpan** sw_row_current = nullptr;
WallEntry* sw_entry_list = nullptr;
DrawRecord* sw_fill_list = nullptr;
WallEntry* sw_draw_first = nullptr;
int sw_lists_valid = 0;
int32_t sw_list_columns = 0, sw_list_rows = 0;

namespace {

// NEXUS of the pools' allocation.
int32_t alloc_nexus = 0;
// A pool ran out since the pools were allocated (the console was told).
bool pool_ran_out = false;

}  // namespace

// Hands its argument back, so a caller can wrap its bound test in it. The message comes once per
// allocation, as sw_lists_alloc clears the latch.
bool sw_pool_full(bool full) {
  if (full && !pool_ran_out) {
    pool_ran_out = true;
    msg_printf("\r\nVizuzud: the view needs more room than NEXUS %d gives -- walls and floors beyond it are left "
               "out. Raise NEXUS in the script.",
               alloc_nexus);
  }
  return full;
}

// Null also before the pools exist. The test stops at sw_entry_last itself, so the final entry is
// never handed out: NEXUS 1 makes 80 entries, of which 79 can be used.
WallEntry* sw_new_entry() {
  if (!sw_entry_next || sw_pool_full(sw_entry_next >= sw_entry_last)) return nullptr;
  WallEntry* e = sw_entry_next++;
  *e = WallEntry{};
  return e;
}

// The result is in bytes, not spans: NEXUS 1 with 200 rows gives (80 + 32) x 200 = 22400.
size_t sw_flat_pool_size(int32_t nexus, int32_t rows) {
  return (static_cast<size_t>(std::max(nexus, 1)) * 80 + 32) * static_cast<size_t>(std::max(rows, 0));
}

int sw_lists_alloc(int32_t nexus, int32_t width, int32_t height) {
  // Must come before the new sizes are stored, since clearing the old heads runs to the old column
  // and row counts.
  sw_lists_free();
  size_t n = static_cast<size_t>(std::max(nexus, 1));
  size_t entries = n * 80, records = n * static_cast<size_t>(width);
  size_t span_bytes = sw_flat_pool_size(nexus, height);
  size_t spans = span_bytes / sizeof(FlatSpan);
  // At least one span for each row, however small NEXUS is.
  if (spans < static_cast<size_t>(height)) spans = height;
  sw_entry_pool = static_cast<WallEntry*>(mem_alloc(entries * sizeof(WallEntry)));
  sw_record_pool = static_cast<DrawRecord*>(mem_alloc(records * sizeof(DrawRecord)));
  sw_span_pool = static_cast<FlatSpan*>(mem_alloc(spans * sizeof(FlatSpan)));
  sw_col_start = static_cast<WallEntry**>(mem_alloc(width * sizeof(WallEntry*)));
  sw_col_first = static_cast<DrawRecord**>(mem_alloc(width * sizeof(DrawRecord*)));
  sw_col_last = static_cast<DrawRecord**>(mem_alloc(width * sizeof(DrawRecord*)));
  sw_row_first = static_cast<FlatSpan**>(mem_alloc(height * sizeof(FlatSpan*)));
  sw_row_current = static_cast<FlatSpan**>(mem_alloc(height * sizeof(FlatSpan*)));
  bool runs = sw_row_runs_alloc(height) != 0;
  if (!sw_entry_pool || !sw_record_pool || !sw_span_pool || !sw_col_start || !sw_col_first || !sw_col_last ||
      !sw_row_first || !sw_row_current || !runs) {
    sw_lists_free();
    return 0;
  }
  // The last record of each pool marks its end.
  sw_entry_last = sw_entry_pool + (entries - 1);
  sw_record_last = sw_record_pool + (records - 1);
  sw_span_last = sw_span_pool + spans;
  sw_entry_next = sw_entry_pool;
  // The record cursor starts at the second record, so the first is not handed out through it.
  sw_record_next = sw_record_pool + 1;
  sw_span_next = sw_span_pool;
  sw_list_columns = width;
  sw_list_rows = height;
  alloc_nexus = static_cast<int32_t>(n);
  pool_ran_out = false;
  // Needs the sizes set above, which bound its loops.
  sw_lists_forget();
  return 1;
}

// Leaves the pool cursors where they stand. The loops test their table first, so this also works
// before any allocation.
void sw_lists_forget() {
  sw_entry_list = nullptr;
  sw_draw_first = nullptr;
  sw_fill_list = nullptr;
  sw_active = nullptr;
  sw_lists_valid = 0;
  for (int32_t i = 0; sw_col_start && i < sw_list_columns; ++i) sw_col_start[i] = nullptr;
  for (int32_t i = 0; sw_col_first && i < sw_list_columns; ++i) sw_col_first[i] = sw_col_last[i] = nullptr;
  for (int32_t i = 0; sw_row_first && i < sw_list_rows; ++i) sw_row_first[i] = sw_row_current[i] = nullptr;
}

void sw_lists_free() {
  sw_lists_forget();
  sw_entry_pool = mem_free(sw_entry_pool);
  sw_record_pool = mem_free(sw_record_pool);
  sw_span_pool = mem_free(sw_span_pool);
  sw_col_start = mem_free(sw_col_start);
  sw_col_first = mem_free(sw_col_first);
  sw_col_last = mem_free(sw_col_last);
  sw_row_first = mem_free(sw_row_first);
  sw_row_current = mem_free(sw_row_current);
  sw_row_runs_free();
  sw_entry_next = sw_entry_last = nullptr;
  sw_record_next = sw_record_last = nullptr;
  sw_span_next = sw_span_last = nullptr;
  // With no columns or rows left, a later sw_lists_forget has no heads to clear.
  sw_list_columns = sw_list_rows = 0;
}
