// The names of world records. A region, wall, thing, actor, view or database
// made for a script's symbol keeps its own copy of the symbol's text here:
// the level's symbols are swept once the level is built, while the records
// live on until the world is released. The records of one symbol share one
// copy, so that one name is one pointer.
#pragma once

// The world's copy of a symbol's text (null for null); the same copy for the
// same symbol. Null when memory ran out.
const char* world_name_keep(const char* symbol_text);
// The symbols were swept: the copies stay, but a symbol made later at a swept
// one's address gets a copy of its own.
void world_names_forget_symbols();
// Frees every copy; the records that held them are freed with them.
void world_names_release();
// How many copies the world holds (for tests).
int world_name_count();
