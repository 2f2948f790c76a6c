// DATABASE and DATAVIEW: the block bodies, the data-file reader that turns the
// lines of a text file into rows (with their BUILDING map pieces, script/dbpiece.h),
// the field readers, and the selections that SELECT, OR_SELECT, AND_SELECT,
// UNSELECT and PLACE_SEL change.
#pragma once
#include <cstdint>

#include "world/records/world.h"

struct StringDef;

constexpr int32_t DB_FIELD_NAME_MAX = 30;
constexpr int32_t DB_SEPARATOR_LITERAL_MAX = 7;

// Block bodies: 1; -1 error; -3 without a current database or dataview.
int qsc_parse_database_property();
int qsc_parse_dataview_property();
// Block ends: reads the data file; allocates the selection (all rows selected).
void qsc_end_database();
void qsc_end_dataview();

// Appends a field (name may be null): 0; -1 error (reported); -2 out of memory.
int db_add_field(const char* name, int32_t type, Database* database);

// Field readers over the current row (db_current_piece): negative on failure.
int db_read_name(char* text, DbField* field);
int db_read_number1(char* text, DbField* field);
int db_read_number2(char* text, DbField* field);
int db_read_text(char* text, DbField* field);
int db_read_bmap(char* text, DbField* field);
int db_read_flic(char* text, DbField* field);
int db_read_sound(char* text, DbField* field);

// Selections over the view's rows by a field's text: 0; -1 when the view has no
// database or no selection, the text is null or the field is out of range.
using DbSelectFn = int (*)(DataView* view, int32_t field, const char* text);
int db_select(DataView* view, int32_t field, const char* text);
int db_or_select(DataView* view, int32_t field, const char* text);
int db_and_select(DataView* view, int32_t field, const char* text);
int db_unselect(DataView* view, int32_t field, const char* text);
// The selection function of a SELECT-family keyword, null for another word.
DbSelectFn db_select_function(const char* keyword);

// Moves the object to the n-th selected row (n below 1 counts as 1): the row's
// 1-based position in the row list, or -1 when there is none.
int db_place_sel(DataView* view, WorldObject* object, int32_t n);

// The next piece of the text at *cursor up to a character of the set (which is
// overwritten by a terminator); one leading character of the set is skipped.
// Null when the cursor is exhausted. The piece may be empty.
char* qsc_split_next(char** cursor, const char* set);
bool qsc_char_in_set(char c, const char* set);

// The BUILD and UNBUILD natives (operand: the data view).
int64_t vm_build(int64_t view, int64_t unused);
int64_t vm_unbuild(int64_t view, int64_t unused);
