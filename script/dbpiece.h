// Database map pieces: the rows of a DATABASE, and the small maps with their
// scripts that a row's BUILDING loads once while the data file is read. The
// pieces stay out of the world until BUILD places them at their row's position
// (relative to the data view's GENIUS) and UNBUILD takes them out again.
//
// The world's object and vertex lists are sorted by number, newest first; the
// objects and vertices of one piece form one contiguous run in them.
#pragma once
#include <cstdint>

#include "world/records/world.h"

// The row being read, and the number of rows made so far for the database
// being read (the scope of the next row comes from it).
extern DatabasePiece* db_current_piece;
extern int32_t db_row_index;

// A new zeroed row with database->field_count slots; it becomes the current
// row, opens its symbol scope (row index x 100 + databases defined + 100) and
// raises the record count. Null when memory ran out.
DatabasePiece* db_new_piece(Database* database);
// Splits a line at the separator; the caller holds the split, so splits may
// nest. Empty fields come back as empty texts; after the last field (at once
// for an empty or null text) null. The separators are overwritten by terminators.
struct DbFieldSplit {
  char* rest;  // the next field; null when none is left
  char separator;
};
DbFieldSplit db_split_fields(char* text, char separator);
char* db_next_field(DbFieldSplit* split);

// Loads the row's BUILDING script and its map as a piece: the load result
// (0 or more), or -1 when the pre-scan failed or errors were counted.
int db_load_piece(DatabasePiece* row);
// Frees what db_load_piece made of a failed row (objects and vertices) and
// keeps the world's lists consistent.
void db_free_piece(DatabasePiece* row);
// The x, y of every vertex made since the reading of the database began,
// newest first: 0; -1 when none was made; -2 out of memory.
int db_snapshot_vertices(Database* database, int32_t first_vertex_number);

// World-list operations on a piece's runs. rebuild 1 rebuilds the bitmaps of
// its text textures; free 1 frees their pixels.
void db_link_piece_objects(DatabasePiece* row, int rebuild);
void db_unlink_piece_objects(DatabasePiece* row, int free_text);
void db_link_piece_vertices(DatabasePiece* row);
void db_unlink_piece_vertices(DatabasePiece* row);
// Links every piece of every database back into the world so that the world
// release frees them with it.
void db_relink_all_pieces();

void db_move_piece(Database* database, DatabasePiece* row, const WorldObject* origin);
// The piece's objects that stand in its region (a wall also by its LEFT) move
// to target, which becomes the piece's region; nothing for a null target.
void db_move_piece_to(DatabasePiece* row, Region* target);
int db_place_piece(Database* database, DatabasePiece* row, const WorldObject* origin);
// Each vertex of the run takes its snapshot position plus the origin's: 0; -1
// without a snapshot or when the run lies outside it.
int db_place_piece_vertices(Database* database, const WorldObject* origin, DatabasePiece* row);

// BUILD and UNBUILD over the view's selected rows: 1; -1 without view or database.
int db_build(DataView* view);
int db_unbuild(DataView* view);
// One row's piece into the world or out of it, as BUILD and UNBUILD take it
// (without moving or placing it, and without linking the world again).
void db_put_piece_in(DatabasePiece* row);
void db_take_piece_out(DatabasePiece* row);
// Whether the row's piece stands in the world; whether the row has a piece.
bool db_piece_built(const DatabasePiece* row);
bool db_row_has_piece(const DatabasePiece* row);

// The region the piece stands in, from its lowest vertex.
void db_find_piece_region(DatabasePiece* row);
// Every object of the list without a bitmap gets its template by its name.
void db_load_object_bitmaps(WorldObject* objects);

