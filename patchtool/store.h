// The patch store folder: its index of patched originals and the check that
// every row has a patch that fits it.
#pragma once
#include <cstdint>

inline constexpr int kPtoolMaxRows = 4096;

// The tool's copy of one index row.
struct StoreIndexRow {
  char digest[65];  // 64 hexadecimal digits of the original, either case
  int64_t size;     // the original's size
  char name[64];    // the resource name
};

// Reads "<store>/index" into rows (room for max_rows); gives the row count, 0
// for a missing index, -1 for one that exists but cannot be read (so that it
// is never rewritten from nothing). Blank, comment and malformed lines are
// skipped.
int ptool_load_index(const char* store, StoreIndexRow* rows, int max_rows);

// Rewrites "<store>/index" with the rows; 1, or 0 when it cannot be written.
int ptool_write_index(const char* store, const StoreIndexRow* rows, int count);

// The status of one row: "" when its patch fits, else "   [PATCH FILE MISSING]",
// "   [NOT A PATCH]" or "   [PATCH IS FOR ANOTHER FILE]".
const char* ptool_check_store(const char* store, const StoreIndexRow& row);

// Prints the index with each row's status; 0 when every row can apply, else 1.
int ptool_list_store(const char* store);
