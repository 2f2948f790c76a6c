// The line diff that turns an original and an edited file into patch hunks:
// common head and tail, a longest-common-subsequence alignment of the changed
// middle (the one the walk of the whole table would find, in memory linear in
// the lines and time that grows with the differences) within a bounded amount
// of work, else one cut at lines that each file holds once, and each run of
// changes trimmed to the bytes that really differ.
#pragma once
#include <cstddef>
#include <cstdint>

// One line of a file, its line feed included.
struct DiffLine {
  const uint8_t* start;
  size_t length;
  uint64_t hash;  // djb2 over the line's bytes
};

// The growing patch text (malloc'd; free with ptool_hunk_free).
struct HunkBuffer {
  char* data;
  size_t length;
  size_t capacity;
};

// djb2: h = 5381, then h = h * 33 + byte (wrapping).
uint64_t ptool_line_hash(const uint8_t* bytes, size_t length);

// Splits into lines (a last line may lack its line feed; an empty input has
// none). *lines is a new array (free() it, null for 0 lines); gives the count,
// or -1 when memory is exhausted.
int64_t ptool_split_lines(const uint8_t* bytes, size_t length, DiffLine** lines);

// Appends bytes to the text; 1, or 0 when memory is exhausted.
int ptool_hunk_append(HunkBuffer* text, const void* bytes, size_t length);
void ptool_hunk_free(HunkBuffer* text);

// Emits the hunk that replaces original[o_off, o_off + o_len) by
// edited[e_off, e_off + e_len), trimmed of common leading and then trailing
// bytes; nothing when both ranges trim to empty. 1, or 0 when out of memory.
int ptool_emit_hunk(HunkBuffer* text, const uint8_t* original, size_t o_off, size_t o_len,
                    const uint8_t* edited, size_t e_off, size_t e_len, uint32_t* hunks,
                    uint64_t* new_bytes);

// How the changed middle was aligned: line by line (the alignment the walk
// of the whole table finds), roughly (cut at lines each side holds once where
// the whole would take too long; the patch may carry unchanged lines), or
// not at all (the changes go as one hunk).
enum DiffAlignment : uint32_t { DIFF_ALIGNED = 0, DIFF_ALIGNED_ROUGHLY = 1, DIFF_ONE_HUNK = 2 };

// What a diff produced: hunks, bytes of new text, the lines the alignment
// drops from the original and takes from the edited file, the lines of the
// changed middle on each side, how it was aligned, and the steps of work that
// took (bounded whatever the files).
struct DiffStats {
  uint32_t hunks;
  uint64_t new_bytes;
  uint64_t lines_removed;
  uint64_t lines_added;
  uint64_t middle_original;
  uint64_t middle_edited;
  uint32_t alignment;
  uint64_t work;
};

// Appends to text the hunks that turn original into edited, in ascending
// original offset, and adds to the stats. 1, 0 when memory is exhausted, or
// -1 when asked to stop (ptool_request_cancel); nothing is printed. Its
// progress goes to ptool_progress.
int ptool_diff(HunkBuffer* text, const uint8_t* original, size_t o_size, const uint8_t* edited,
               size_t e_size, DiffStats* stats);

// Test hook: how the alignment is found: 0 as it chooses, 1 through rows of
// bits, 2 through distance levels, keeping room of them at a time (0: as many
// as it chooses), so that a test can make it make them again more often.
void ptool_diff_force_alignment(int how, int room);
// Test hook: the steps of work an alignment may take (0: its own bound).
void ptool_diff_set_budget(int64_t steps);
