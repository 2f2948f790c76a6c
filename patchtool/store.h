// The patch store folder: its index of patched originals and the check that
// every row has a patch that fits it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common/sha256.h"
#include "patchtool/fileio.h"

inline constexpr int kPtoolMaxRows = 4096;

// The tool's copy of one index row.
struct StoreIndexRow {
  char digest[65];  // 64 hexadecimal digits of the original, in lower case
  int64_t size;     // the original's size
  char name[64];    // the resource name
};

// Reads "<store>/index" into rows (room for max_rows); gives the row count, 0
// for a missing index, -1 for one that exists but cannot be read (so that it
// is never rewritten from nothing). Blank, comment and malformed lines are
// skipped.
int ptool_load_index(const char* store, StoreIndexRow* rows, int max_rows);

// A change of the index that records one patch: the row for its original is
// rewritten, or a row appended, and every other line stays as it is, in order.
struct StoreIndexUpdate {
  PtoolBuf<uint8_t> text;  // the index as it is (null when there is none)
  size_t length;
  size_t line_start;       // the line the new row replaces; both at length to append
  size_t line_end;         //   (line_end is past its line feed)
  int rows;                // rows once the change is written
  bool full;               // no row for the original and no room for another
  int read_as;             // the row's number among the rows dravo reads (from 1)
};

// Reads the index and finds where the row for original goes (its first row,
// whatever the case of its digest). 1, or -1 when the index is there but
// cannot be read.
int ptool_plan_index_update(const char* store, const Sha256Digest& original, StoreIndexUpdate* update);
// Writes the index with the row "<digest> <size> <name>" in its place; 1, or 0
// when it cannot be written.
int ptool_write_index_update(const char* store, const StoreIndexUpdate& update, const Sha256Digest& original,
                             int64_t size, const char* name);

// "<store>/<lower-case digest>.patch" into out; false when it does not fit.
bool ptool_patch_path(const char* store, const Sha256Digest& original, char* out, size_t out_size);

// The status of one row: "" when its patch fits, else "   [PATCH FILE MISSING]",
// "   [NOT A PATCH]" or "   [PATCH IS FOR ANOTHER FILE]".
const char* ptool_check_store(const char* store, const StoreIndexRow& row);

// Prints the index with each row's status; 0 when every row can apply, else 1.
int ptool_list_store(const char* store);
