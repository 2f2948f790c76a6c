// The symbol table: every named object of a script is entered under its name
// and kind into one hash table. The same kind codes label the operands of
// compiled instructions and the objects of the save file.
#pragma once
#include <cstddef>
#include <cstdint>

using SymbolKind = uint32_t;
constexpr SymbolKind SYM_ANY = 0;  // as a wanted kind: any kind is accepted
constexpr SymbolKind SYM_OBJECT = 1;  // any wall, thing or actor
constexpr SymbolKind SYM_WALL = 2;
constexpr SymbolKind SYM_THING = 3;  // THING and ACTOR
constexpr SymbolKind SYM_REGION = 4;
constexpr SymbolKind SYM_TEXTURE = 5;
constexpr SymbolKind SYM_TEXT = 6;
constexpr SymbolKind SYM_STRING = 7;
constexpr SymbolKind SYM_ACTION = 8;  // ACTION and RULES
constexpr SymbolKind SYM_PALETTE = 9;
constexpr SymbolKind SYM_FONT = 10;
constexpr SymbolKind SYM_FLIC = 11;
constexpr SymbolKind SYM_SKILL = 12;  // SKILL and the predefined skills
constexpr SymbolKind SYM_BMAP = 13;
constexpr SymbolKind SYM_WAY = 14;
constexpr SymbolKind SYM_SOUND = 15;  // SOUND and MUSIC
constexpr SymbolKind SYM_OVERLAY = 16;
constexpr SymbolKind SYM_OVLY = 17;
constexpr SymbolKind SYM_PANEL = 18;
constexpr SymbolKind SYM_SYNONYM = 19;
constexpr SymbolKind SYM_DATABASE = 21;
constexpr SymbolKind SYM_DATAVIEW = 22;
constexpr SymbolKind SYM_FEATURE = 23;  // operands only: FEATURE1..FEATURE8, match any wanted kind
constexpr SymbolKind SYM_MODEL = 24;
constexpr SymbolKind SYM_NUMBER = 25;         // operands only: a number, a skill value or a numeric field
constexpr SymbolKind SYM_FLAG = 26;           // operands only: a flag bit of a flag word
constexpr SymbolKind SYM_TARGET = 27;         // operands only: the TARGET field
constexpr SymbolKind SYM_TARGET_ACTION = 28;  // operands only: DROP, PLACE, STICK
constexpr SymbolKind SYM_VERTEX = 29;         // operands only: the target word VERTEX
constexpr SymbolKind SYM_FLOOR_TEX = 30;      // operands only
constexpr SymbolKind SYM_CEIL_TEX = 31;       // operands only
constexpr SymbolKind SYM_OBJ_TEXTURE = 32;    // operands only: TEXTURE of walls, things, actors
constexpr SymbolKind SYM_VIEW = 33;

constexpr uint8_t SYM_HIDDEN = 0x80;  // lost a kind clash: plain name lookups skip it

// One table entry: the record and its name text in one block.
struct Symbol {
  Symbol* next;  // next entry of the same bucket (newest first)
  char* name;    // the name as written, stored right after the record
  uint8_t flags;
  SymbolKind kind;
  void* object;    // may be null while a definition is being built
  uint32_t scope;  // 0 global; the row scope for entries made while a database row is built
  // Kept by the table alone: the cell that points at the entry in its bucket,
  // and its place in the name index (the entries of a name in bucket order,
  // found by a hash of the whole name).
  Symbol** bucket_link;
  Symbol* name_next;
  Symbol** name_link;
  uint32_t name_hash;
};

constexpr int SYM_BUCKETS = 1280;
constexpr int SYM_MAX_NAME = 30;  // longer names need the -V368 option
constexpr int SYM_HASHED_CHARS = 20;

// Masks of sym_sweep_all.
constexpr uint32_t SYM_SWEEP_OBJECTS = 0x8;      // every kind but resources, strings and skills
constexpr uint32_t SYM_SWEEP_RESOURCES = 0x100;  // fonts, FLICs, bitmaps, sounds, OVLY bitmaps
constexpr uint32_t SYM_SWEEP_NONE = 0x200;       // removes nothing (frees an empty table)

extern Symbol** sym_table;  // SYM_BUCKETS heads; null until the first insertion
extern int32_t sym_count;
extern Symbol* sym_last;  // the entry found or created by the last sym_insert
extern uint8_t db_building;  // 1 while the rows of a database are built
extern uint32_t sym_scope;   // the current row's scope while db_building is 1
extern SymbolKind sym_preferred_kind;  // tried first by plain lookups; usually 0

// The engine's one name compare: ASCII case folded, the difference of the first
// differing bytes, 0 when equal.
int sym_compare_nocase(const char* a, const char* b);
// The same over at most n bytes; 0 when the first n agree.
int sym_compare_nocase_n(const char* a, const char* b, size_t n);

// A kind as a report names it, with its article ("a skill", "an action"), and
// the same without the article; "a name" for a code without a word.
const char* sym_kind_phrase(SymbolKind kind);
const char* sym_kind_noun(SymbolKind kind);

// The global arrays that take an index 1 to 16 in NAME.n, as the engine
// writes their names; the operand resolver binds each to its slots.
inline constexpr const char* SYM_GLOBAL_ARRAYS[] = {"EACH_SEC", "EACH_TICK", "LAYERS",
                                                    "PANELS",   "TEXTS",     "MESSAGES"};
// The array of SYM_GLOBAL_ARRAYS a name stands for (case folded); null for any other name.
const char* sym_global_array_name(const char* name);

// The bucket of a name, or null after a report (empty, invalid character, too long).
Symbol** sym_bucket_of(const char* name);
Symbol* sym_find_typed(const char* name, Symbol* bucket_head, SymbolKind kind);
Symbol* sym_find(const char* name, Symbol* bucket_head);
// Finds an entry of exactly that kind, hidden ones too.
Symbol* sym_lookup_typed(const char* name, SymbolKind kind);
// The global entries of a name one after another, hidden ones too: the first
// after `after` (the first of all when it is null); null at the end.
Symbol* sym_next_entry(const char* name, const Symbol* after);
// Finds the entry a name stands for; kind 0 means any. A found entry of another
// kind is reported.
Symbol* sym_lookup(const char* name, SymbolKind kind);
// The object a name stands for, or null after a report.
void* sym_get_object(const char* name, SymbolKind kind);
// 0 created, -1 refused or invalid (sym_last tells an existing entry to reuse),
// -2 out of memory.
int sym_insert(const char* name, SymbolKind kind, void* object);
// Removes the first visible entry of that name (else the first hidden one);
// mode 1 frees its object too. 0, or -1 when none was found.
int sym_delete(const char* name, int mode);
// Removes that very entry (its object is not freed). 0, or -1 when it is not in the table.
int sym_delete_entry(Symbol* entry);
void sym_sweep_all(uint32_t mask);
// Removes every entry, bucket by bucket, for which goes(entry, context) is
// true; their blocks are freed, never their objects. The table stays.
void sym_remove_if(bool (*goes)(const Symbol* entry, const void* context), const void* context);
