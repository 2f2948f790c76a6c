// DATABASE and DATAVIEW blocks, the data-file reader, the field readers and
// the selections.
#include "script/database.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/engine_state.h"
#include "core/files.h"
#include "core/msg.h"
#include "render_sw/flic.h"
#include "script/base/lexer.h"
#include "script/base/parse_util.h"
#include "script/base/records.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/dbpiece.h"
#include "script/resources.h"
#include "world/define.h"
#include "world/records/world.h"

namespace {

constexpr auto is = qsc_keyword_is;

// Line ends of a data file; a tab ends a line too.
constexpr char kLineDelimiters[] = "\n\t\r\b\f";

// A type without a reader gives null, which db_add_field refuses with -1 before it touches the
// field array.
DbReader reader_of(int32_t type) {
  switch (type) {
    case DB_FIELD_BUILDING: return db_read_name;
    case DB_FIELD_POS_X: return db_read_number1;
    case DB_FIELD_POS_Y: return db_read_number2;
    case DB_FIELD_STRING: return db_read_text;
    case DB_FIELD_BMAP: return db_read_bmap;
    case DB_FIELD_FLIC: return db_read_flic;
    case DB_FIELD_SOUND: return db_read_sound;
    default: return nullptr;
  }
}

struct NamedField {
  const char* word;
  int32_t type;
};
// These columns take no name in the DATABASE block, so no token is read after the word. The words
// of kNamedFields are followed by a name, which the reader later hands to the resource definition.
constexpr NamedField kUnnamedFields[] = {
    {"BUILDING", DB_FIELD_BUILDING}, {"POS_X", DB_FIELD_POS_X}, {"POS_Y", DB_FIELD_POS_Y}};
constexpr NamedField kNamedFields[] = {
    {"STRING", DB_FIELD_STRING}, {"BMAP", DB_FIELD_BMAP}, {"FLIC", DB_FIELD_FLIC}, {"SOUND", DB_FIELD_SOUND}};

// Points at the slot of the current row that belongs to this column, or null when there is no
// current row or it has no slot array. The readers therefore depend on db_current_piece being the
// row under construction.
void** row_slot(DbField* field) {
  DatabasePiece* row = db_current_piece;
  return row && row->fields ? &row->fields[field->index] : nullptr;
}

void set_slot(DbField* field, void* record) {
  if (void** slot = row_slot(field)) *slot = record;
}

// A file name a resource field accepts: at most 12 characters with a ".".
bool resource_name_ok(const char* text) {
  return std::strlen(text) <= DB_BUILDING_NAME_MAX && std::strchr(text, '.');
}

bool skips_resources() { return (world_load_mode & WORLD_LOAD_RECOMPILE) != 0; }

// Clamps a 64-bit sum to the 32-bit range of a vertex coordinate, so 2147483647 + 5 gives
// 2147483647 instead of wrapping to a negative position.
int32_t saturate(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The symbols a failed row made for its objects go with the objects.
struct RowSymbols {
  uint32_t scope;
  const std::vector<const void*>* objects;
};

// Predicate for sym_remove_if. Both the scope and the object pointer must agree, so a symbol of
// the same scope that points at something outside the failed row stays.
bool made_by_row(const Symbol* s, const void* context) {
  const auto* row = static_cast<const RowSymbols*>(context);
  return s->scope == row->scope && s->object &&
         std::find(row->objects->begin(), row->objects->end(), s->object) != row->objects->end();
}

void forget_row_symbols(uint32_t scope, const std::vector<const void*>& objects) {
  if (objects.empty()) return;
  RowSymbols row{scope, &objects};
  sym_remove_if(made_by_row, &row);
}

// Undoes a row that was not linked into db->rows. The count goes back down because
// qsc_end_dataview sizes the selection from record_count, and a failed row would leave a byte
// without a row.
void drop_failed_row(Database* db, DatabasePiece* row) {
  --db->record_count;
  std::vector<const void*> objects;
  WorldObject* o = row->first_object;
  // The pointers are collected before db_free_piece, while the chain can still be walked. The walk
  // is bounded by both object_count and last_object, so it does not run on into objects that
  // follow the row's own.
  for (int32_t i = 0; o && i < row->object_count; ++i, o = o == row->last_object ? nullptr : o->next)
    objects.push_back(o);
  forget_row_symbols(sym_scope, objects);
  db_free_piece(row);
  // Without this the field readers could write through db_current_piece into the freed row.
  if (db_current_piece == row) db_current_piece = nullptr;
  mem_free(row);
}

// Reads one line into a new row: 1 kept, 0 failed, -1 failed and the reading ends.
int read_line(Database* db, char* line) {
  int32_t line_number = qsc_lexer.line;
  DatabasePiece* row = db_new_piece(db);
  // Also negative, so the caller's loop ends here just as it does for -1, with nothing to drop.
  if (!row) return -2;
  // One report per fault of the line: a failed row or field whose reader has
  // reported is not counted again.
  int32_t errors_before = msg_error_count;
  bool failed = false;
  int32_t found = 0;
  DbFieldSplit split = db_split_fields(line, db->separator);
  for (char* field = db_next_field(&split); field; field = db_next_field(&split)) {
    // An empty field still takes its column number, so the fields after it keep their places; its
    // reader is not run. Surplus fields are counted but not read, so the mismatch message below
    // can give the true number: 5 found and 3 expected reads columns 0 to 2 and then fails the
    // row.
    int32_t k = found++;
    if (!*field || k >= db->field_count) continue;
    DbField* f = &db->fields[k];
    int32_t errors_before_field = msg_error_count;
    // A bad field does not end the loop, so one pass over the line reports its other faulty fields
    // too.
    if (f->reader && f->reader(field, f) < 0) {
      msg_printf("\nat line %d field %d", line_number, k);
      if (msg_error_count == errors_before_field)
        msg_report_error("field %d of this line of %s cannot be read", k, db->datafile);
      failed = true;
    }
  }
  const char* why = nullptr;
  char reason_text[128];
  if (found != db->field_count) {
    msg_printf("\nat line %d  fields: %d  expected: %d", line_number, found, db->field_count);
    std::snprintf(reason_text, sizeof reason_text, "this line of %s has %d field%s, and the DATABASE has %d",
                  db->datafile, found, found == 1 ? "" : "s", db->field_count);
    why = reason_text;
    failed = true;
  }
  bool stop = false;
  // The BUILDING is loaded after the whole line has been read, so the row already has its position
  // whatever the order of the columns, and a row that has failed on a field or on the count loads
  // nothing.
  if (!failed && row->building[0]) {
    eng_stopped = 1;
    qsc_show_load_progress();
    eng_stopped = 0;
    if (db_load_piece(row) < 0) {
      msg_printf("\nat line %d BUILDING QSC/QLV error", line_number);
      std::snprintf(reason_text, sizeof reason_text, "the BUILDING of this line of %s cannot be loaded",
                    db->datafile);
      why = reason_text;
      failed = true;
      // A failed BUILDING ends the reading of the data file, while a bad field or a wrong count
      // costs just its own row.
      stop = true;
    }
  }
  if (failed) {
    // If a reader or the loader has already reported, the row adds no second report. With nothing
    // reported and no reason text, the general report without arguments is used.
    if (msg_error_count == errors_before) {
      if (why)
        msg_report_error("%s", why);
      else
        msg_report_error();
    }
    drop_failed_row(db, row);
  } else {
    // Rows are pushed at the head, so the list runs against the file: lines A, B, C give the list
    // C, B, A. Selection bytes and the positions returned by db_place_sel follow the list order,
    // so position 1 is the last line kept.
    row->next = db->rows;
    db->rows = row;
  }
  sym_sweep_all(SYM_SWEEP_NONE | SYM_SWEEP_OBJECTS);
  return stop ? -1 : failed ? 0 : 1;
}

// The text a field of a row offers to a selection; null when it offers none.
const char* selection_text(int32_t type, const void* slot) {
  if (!slot) return nullptr;
  switch (type) {
    case DB_FIELD_STRING: return static_cast<const StringDef*>(slot)->text;
    case DB_FIELD_BMAP: return static_cast<const Bitmap*>(slot)->name;
    case DB_FIELD_FLIC: return static_cast<const Flic*>(slot)->name;
    default: return nullptr;
  }
}

// Compares just the first length characters, ignoring case, so a selection text works as a prefix:
// "ho" matches "House", while "houses" does not.
bool text_matches(const char* value, const char* text, size_t length) {
  return value && sym_compare_nocase_n(value, text, length) == 0;
}

// Visits the rows that take part in a selection by the field (those whose slot
// is filled), in row-list order, with their selection byte and whether they
// match; the walk stops at the end of the selection.
template <typename Visit>
int for_each_taking_part(DataView* view, int32_t field, const char* text, Visit visit) {
  if (!view || !view->database || !view->selection || !text) return -1;
  Database* db = view->database;
  if (field < 0 || field >= db->field_count) return -1;
  int32_t type = db->fields[field].type;
  size_t length = std::strlen(text);
  int32_t i = 0;
  // The index advances for rows with an empty slot as well, which keeps selection[i] in step with
  // the i-th row of the list. Such a row keeps whatever selection byte it had.
  for (DatabasePiece* row = db->rows; row && i < view->selection_count; row = row->next, ++i) {
    const void* slot = row->fields ? row->fields[field] : nullptr;
    if (!slot) continue;
    visit(view->selection[i], text_matches(selection_text(type, slot), text, length));
  }
  return 0;
}

int read_dataview_genius(DataView* view) {
  const char* name = qsc_required_token();
  if (!name) return -1;
  Symbol** bucket = sym_bucket_of(name);
  if (!bucket) return -1;
  Symbol* s = sym_find(name, *bucket);
  if (!s || !s->object) {
    // An unknown name is accepted without a report when the view already has a GENIUS, and the
    // earlier one stays.
    if (view->genius) return 1;
    msg_report_error("GENIUS names a thing or an actor, and %s names nothing that is defined", name);
    return -1;
  }
  if (s->kind != SYM_OBJECT && s->kind != SYM_THING) {
    msg_report_error("GENIUS names a thing or an actor, and %s is %s", name, sym_kind_phrase(s->kind));
    return -1;
  }
  view->genius = static_cast<WorldObject*>(s->object);
  return 1;
}

}  // namespace

// --- Block bodies -------------------------------------------------------------------

int db_add_field(const char* name, int32_t type, Database* database) {
  DbReader reader = reader_of(type);
  if (!database || !reader) return -1;
  int32_t count = database->field_count;
  auto* fields = static_cast<DbField*>(mem_alloc(sizeof(DbField) * (static_cast<size_t>(count) + 1)));
  if (!fields) return -2;
  if (count > 0) std::memcpy(fields, database->fields, sizeof(DbField) * static_cast<size_t>(count));
  mem_free(database->fields);
  database->fields = fields;
  database->field_count = count + 1;
  DbField* f = &fields[count];
  f->type = type;
  f->index = count;
  f->reader = reader;
  if (!name) return 0;
  // The column has been counted by now, so a refused name leaves it in place without that name.
  // Later columns keep their numbers and the expected field count of a line still includes it.
  if (std::strlen(name) > DB_FIELD_NAME_MAX || name[0] == '0') {
    msg_report_error("a field's name has at most %d characters and does not begin with 0", DB_FIELD_NAME_MAX);
    return -1;
  }
  std::strcpy(f->name, name);
  return 0;
}

int qsc_parse_database_property() {
  Database* db = obj_current_database;
  if (!db) {
    qsc_discard_rest_of_statement();
    return -3;
  }
  if (is("DATAFILE")) {
    const char* name = qsc_required_token();
    if (!name) return -1;
    if (std::strlen(name) > DB_BUILDING_NAME_MAX) {
      msg_report_error("the name of DATAFILE is %zu characters long, and %d is the most", std::strlen(name),
                       DB_BUILDING_NAME_MAX);
      return -1;
    }
    std::strcpy(db->datafile, name);
    return 1;
  }
  if (is("SEPARATOR")) {
    if (!qsc_required_token()) return -1;
    const char* literal = qsc_lexer.last_string;
    // An empty literal would make the line's terminator the separator.
    if (!literal || !literal[0] || std::strlen(literal) > DB_SEPARATOR_LITERAL_MAX) {
      msg_report_error("SEPARATOR is a string literal of 1 to %d characters, whose first is the separator",
                       DB_SEPARATOR_LITERAL_MAX);
      return -1;
    }
    // Just the first character counts: "; " and ";" both separate at the semicolon.
    db->separator = literal[0];
    return 1;
  }
  for (const NamedField& f : kUnnamedFields)
    if (is(f.word)) {
      db_add_field(nullptr, f.type, db);
      return 1;
    }
  for (const NamedField& f : kNamedFields)
    if (is(f.word)) {
      const char* name = qsc_required_token();
      if (!name) return -1;
      db_add_field(name, f.type, db);
      return 1;
    }
  msg_report_error("%s is not a statement of a DATABASE block", qsc_lexer.keyword);
  return -1;
}

int qsc_parse_dataview_property() {
  DataView* view = obj_current_dataview;
  if (!view) {
    qsc_discard_rest_of_statement();
    return -3;
  }
  if (is("GENIUS")) return read_dataview_genius(view);
  if (is("DATABASE")) {
    const char* name = qsc_required_token();
    if (!name) return -1;
    Symbol* s = sym_lookup_typed(name, SYM_DATABASE);
    // A name that is not found clears the database, and qsc_end_dataview then reports that the
    // view needs one.
    view->database = s ? static_cast<Database*>(s->object) : nullptr;
    return 1;
  }
  msg_report_error("%s is not a statement of a DATAVIEW block: GENIUS and DATABASE are", qsc_lexer.keyword);
  return -1;
}

// Gives the view one selection byte per row of its database, so the DATABASE block must have
// ended, with its rows read, before this runs. Rows added later would lie beyond selection_count
// and take no part.
void qsc_end_dataview() {
  DataView* view = obj_current_dataview;
  if (!view) return;
  if (!view->database) {
    msg_report_error("a DATAVIEW needs a DATABASE");
    return;
  }
  int32_t rows = view->database->record_count > 0 ? view->database->record_count : 0;
  mem_free(view->selection);
  // The extra byte keeps the request above zero for a database without rows. If the allocation
  // fails the count becomes 0, so no loop indexes the null array.
  view->selection = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(rows) + 1));
  view->selection_count = view->selection ? rows : 0;
}

// Reads the data file line by line into rows, borrowing the script lexer for line numbers and for
// the BUILDING scripts the rows load. The lexer state is therefore saved first and put back at the
// end, along with the current database.
void qsc_end_database() {
  Database* db = obj_current_database;
  if (!db) return;
  // A BUILDING script with a DATABASE of its own (or naming itself) would
  // read without end.
  if (db_building) {
    msg_report_error("a DATABASE cannot stand in the script of a BUILDING");
    return;
  }
  auto* data = reinterpret_cast<char*>(file_load_named(db->datafile));
  if (!data) {
    // An empty name was reported by the loader; a missing file is reported here.
    if (db->datafile[0]) file_report_unloadable(db->datafile);
    return;
  }
  // The outer parse goes on exactly where it was once the rows are read.
  QscLexer* saved_lexer = qsc_lexer_save();
  if (!saved_lexer) {
    mem_free(data);
    return;
  }
  qsc_lexer.line = 0;
  db_building = 1;
  db_row_index = 0;
  // -1 tells db_snapshot_vertices that there was no vertex array before the rows were read, as
  // distinct from an array holding 0 vertices.
  int32_t vertices_before = world_vertices ? world_vertex_count : -1;

  // With -QSCERR a row's reports name the data file and show the data line.
  const char* saved_file = msg_report_file;
  if (msg_echo_errors) msg_report_file = db->datafile;
  int last = 1;
  char* cursor = data;
  while (char* line = qsc_split_next(&cursor, kLineDelimiters)) {
    // An empty piece ends the reading. A line end of "\r\n" does not produce one, because
    // qsc_split_next skips the "\n" left at the cursor, but a blank line in such a file does, and
    // the lines below it are not read.
    if (!*line) break;
    ++qsc_lexer.line;
    // The copy is made before read_line, because the line is changed in place while it is read,
    // for example by the escapes in db_read_text.
    if (msg_echo_errors) std::snprintf(qsc_lexer.statement_text, sizeof qsc_lexer.statement_text, "%s", line);
    last = read_line(db, line);
    if (last < 0) break;
  }
  msg_report_file = saved_file;
  mem_free(data);
  if (last == 1) {
    db_snapshot_vertices(db, vertices_before);
    for (DatabasePiece* row = db->rows; row; row = row->next) db_unlink_piece_vertices(row);
  }

  qsc_lexer_restore(saved_lexer);
  obj_current_database = db;
  db_current_piece = nullptr;
  eng_stopped = 1;
  db_building = 0;
  sym_scope = 0;
}

// --- Field readers --------------------------------------------------------------------

int db_read_name(char* text, DbField*) {
  if (!text[0]) return 0;
  if (std::strlen(text) > DB_BUILDING_NAME_MAX) return -1;
  // The name is copied because text lies in the data file's buffer, which is freed after the last
  // line, while the row lives on.
  if (DatabasePiece* row = db_current_piece) std::strcpy(row->building, text);
  return 0;
}

// The whole text must be a valid real number before it is converted, so a malformed coordinate
// fails the row instead of being read as far as it goes.
int db_read_number1(char* text, DbField*) {
  if (!qsc_check_number(text, QSC_NUMBER_REAL)) return -1;
  if (DatabasePiece* row = db_current_piece) row->pos_x = qsc_strtod(text, nullptr);
  return 0;
}

int db_read_number2(char* text, DbField*) {
  if (!qsc_check_number(text, QSC_NUMBER_REAL)) return -1;
  if (DatabasePiece* row = db_current_piece) row->pos_y = qsc_strtod(text, nullptr);
  return 0;
}

// Resolves the escapes in place, then defines the string. Two characters become one, so the write
// position cannot overtake the read position. A string that cannot be defined leaves the slot
// unfilled and the row is still kept.
int db_read_text(char* text, DbField* field) {
  char* write = text;
  for (const char* read = text; *read; ++read) {
    if (*read != '\\') {
      *write++ = *read;
      continue;
    }
    // A backslash at the very end gives a zero here and takes the break, so the step below cannot
    // carry the loop past the terminator.
    char next = read[1];
    if (next == 'n') *write++ = '\n';
    else if (next == '"') *write++ = '"';
    else if (next == '\\') *write++ = '\\';
    else break;  // any other escape ends the text
    ++read;
  }
  *write = 0;
  if (qsc_define_string(text, field->name[0] ? field->name : " ") >= 0 && qsc_last_string)
    set_slot(field, qsc_last_string);
  return 0;
}

int db_read_bmap(char* text, DbField* field) {
  // A recompile load leaves the slot unfilled but returns success, so the row is kept and its
  // column count still agrees.
  if (!text[0] || skips_resources()) return 0;
  if (!resource_name_ok(text)) return -1;
  int r = qsc_define_bmap(text, field->name, 0, 0, 0, 0);
  // The slot takes the head of world_bmaps, so it must be read directly after the definition,
  // before another BMAP can take that place.
  if (r >= 0 && world_bmaps) set_slot(field, world_bmaps);
  return r;
}

int db_read_flic(char* text, DbField* field) {
  if (!text[0] || skips_resources()) return 0;
  if (!resource_name_ok(text)) return -1;
  // Unlike a BMAP or SOUND, a FLIC whose definition fails does not fail the row; the slot just
  // stays unfilled.
  if (qsc_define_flic(text, field->name) >= 0 && world_flics) set_slot(field, world_flics);
  return 0;
}

int db_read_sound(char* text, DbField* field) {
  if (!text[0] || skips_resources()) return 0;
  if (!resource_name_ok(text)) return -1;
  int r = qsc_define_sound(text, field->name);
  if (r >= 0 && world_sounds) set_slot(field, world_sounds);
  return r;
}

// --- Selections -------------------------------------------------------------------------

int db_select(DataView* view, int32_t field, const char* text) {
  return for_each_taking_part(view, field, text, [](uint8_t& selected, bool match) { selected = match ? 0 : 1; });
}

int db_unselect(DataView* view, int32_t field, const char* text) {
  return for_each_taking_part(view, field, text, [](uint8_t& selected, bool match) {
    if (match) selected = 1;
  });
}

// Adds matches and removes nothing: bytes 0, 1, 1 with a match on the second row become 0, 0, 1.
int db_or_select(DataView* view, int32_t field, const char* text) {
  return for_each_taking_part(view, field, text, [](uint8_t& selected, bool match) {
    if (selected && match) selected = 0;
  });
}

// Narrows the selection in two passes, the first finding out whether any row that takes part
// matches, selected or not. If none does, they all become unselected. Otherwise bytes 0, 0, 1 with
// matches yes, no, yes become 0, 1, 1: a match alone does not select a row.
int db_and_select(DataView* view, int32_t field, const char* text) {
  bool any = false;
  if (for_each_taking_part(view, field, text, [&](uint8_t&, bool match) { any = any || match; }) < 0) return -1;
  return for_each_taking_part(view, field, text, [any](uint8_t& selected, bool match) {
    if (!any || (selected == 0 && !match)) selected = 1;
  });
}

DbSelectFn db_select_function(const char* keyword) {
  if (qsc_same_word(keyword, "SELECT")) return db_select;
  if (qsc_same_word(keyword, "OR_SELECT")) return db_or_select;
  if (qsc_same_word(keyword, "AND_SELECT")) return db_and_select;
  if (qsc_same_word(keyword, "UNSELECT")) return db_unselect;
  return nullptr;
}

// Moves the object to the position of the n-th selected row and returns that row's 1-based place
// in the whole list, not n. With bytes 1, 0, 0 and n = 2 the third row is taken and 3 is returned.
// When fewer than n rows are selected it returns -1 and the object stays where it is.
int db_place_sel(DataView* view, WorldObject* object, int32_t n) {
  if (!view || !view->database) return -1;
  Database* db = view->database;
  DatabasePiece* target = nullptr;
  int32_t position = 0;
  if (db->rows && view->selection) {
    if (n < 1) n = 1;
    int32_t i = 0, seen = 0;
    for (DatabasePiece* row = db->rows; row && i < view->selection_count; row = row->next) {
      ++i;
      if (view->selection[i - 1] == 0 && ++seen == n) {
        target = row;
        position = i;
        break;
      }
    }
  } else if (db->rows) {
    // Without a selection array the first row of the list is used, whatever n is.
    target = db->rows;
    position = 1;
  }
  if (!target || !object || !object->vertex1) return -1;
  int64_t x = qsc_real_to_fixed(target->pos_x), y = qsc_real_to_fixed(target->pos_y);
  // With a GENIUS, the row's position is an offset from that object's first vertex; otherwise it
  // is absolute. The sums are made in 64 bits and clamped when stored.
  if (const WorldObject* g = view->genius; g && g->vertex1) {
    x += g->vertex1->x;
    y += g->vertex1->y;
  }
  object->vertex1->x = saturate(x);
  object->vertex1->y = saturate(y);
  ++vm_place_serial;
  return position;
}

// --- Splitting -----------------------------------------------------------------------------

bool qsc_char_in_set(char c, const char* set) {
  for (; set && *set; ++set)
    if (*set == c) return true;
  return false;
}

// Cuts the next piece out of the text in place and moves the cursor past it; null at the end of
// the text or for a null cursor. The buffer must be writable, and the pieces point into it.
char* qsc_split_next(char** cursor, const char* set) {
  char* p = cursor ? *cursor : nullptr;
  if (!p || !*p) return nullptr;
  // Skips at most one leading delimiter, so "a\r\nb" gives "a" and "b", while "a\n\n\nb" gives
  // "a", an empty piece and then "b".
  if (qsc_char_in_set(*p, set)) *p++ = 0;
  char* piece = p;
  while (*p && !qsc_char_in_set(*p, set)) ++p;
  if (*p) *p++ = 0;
  *cursor = p;
  return piece;
}

// --- Natives ---------------------------------------------------------------------------------

int64_t vm_build(int64_t view, int64_t) {
  // The script machine passes its arguments as 64-bit integers, so the view's pointer is recovered
  // through intptr_t. The second argument is not used.
  return db_build(reinterpret_cast<DataView*>(static_cast<intptr_t>(view)));
}

int64_t vm_unbuild(int64_t view, int64_t) {
  return db_unbuild(reinterpret_cast<DataView*>(static_cast<intptr_t>(view)));
}
