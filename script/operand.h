// Operand references: what an operand text (12.5, door1, MY.SPEED, EACH_TICK.3,
// KEY_A ...) names, where its value lives and whether it may be written.
#pragma once
#include <cstddef>
#include <cstdint>

// Operand addressing modes.
constexpr uint8_t OPERAND_INDIRECT = 0x01;         // the pointer stored at base, plus offset
constexpr uint8_t OPERAND_DOUBLY_INDIRECT = 0x04;  // the pointer at (pointer at base) + offset, plus field

struct SoundDef;
// The player's sound cell that PLAYER_SOUND names; the sound module plays it.
extern SoundDef* qsc_player_sound;

struct OperandRef {
  void* base;           // object, skill, synonym cell or slot; null for constants
  void* cell;           // address of the value (indirect forms: base + offset)
  int32_t symbol_kind;  // kind of the symbol that was found
  int32_t kind;         // in: wanted kind (0 = any); out: the operand's kind
  int64_t value;        // a constant: number x 1024, object pointer, flag mask, target mode, function
  int32_t offset;       // cell - base
  int32_t field;        // doubly indirect: offset of the field in the record reached
  uint8_t mode;         // OPERAND_INDIRECT, OPERAND_DOUBLY_INDIRECT
  uint8_t readonly;     // 1: may not be written
};

// 1 resolved, 0 not (an error has been reported, except for an empty text).
int qsc_resolve_operand(const char* text, OperandRef* ref);
// The same into a cleared ref that wants that kind (0 = any).
int qsc_resolve_text(const char* text, int32_t kind, OperandRef* ref);
// The same, but a name that names nothing gives 0 without a report and sets
// *unknown (a sound the game may lack); every other fault is reported.
int qsc_resolve_text_or_unknown(const char* text, int32_t kind, OperandRef* ref, bool* unknown);
// Reads the statement's next token and resolves it: 1 resolved, 0 unresolved
// (reported), -1 no token left.
int qsc_read_operand(int32_t kind, OperandRef* ref);
// The compilers' error exit: a script error report, then -1.
int qsc_report_error(const char* reason = nullptr, ...) __attribute__((format(printf, 1, 2)));
// A word without a dot: 1 or 0.
int qsc_resolve_name(const char* word, OperandRef* ref);
// NAME.FIELD: 1 or 0.
int qsc_resolve_member(const char* name, const char* field, OperandRef* ref);
// MY_X ... MY_Z2 become MY.X ... MY.Z2 in place; other texts are left alone.
void qsc_rewrite_my_alias(char* text);
// Whether the field is a property of records of that kind.
bool qsc_is_property_allowed(int32_t kind, const char* field);
// 1 when the text is NAME.X whose NAME is neither a global array nor a known symbol.
int qsc_is_unknown_dotted_name(const char* text);
// 1 when a plain word is a file name in the -V308 mode: its extension is .QSC,
// .QAR or .QLV, or it is NAME.X with an unknown NAME.
int qsc_is_file_name(const char* text);
// The object and field parts of the last dotted text resolved.
const char* qsc_last_member_object();
const char* qsc_last_member_field();

// One property of a record kind.
constexpr uint8_t PROP_READONLY = 0x01;
constexpr uint8_t PROP_NO_EFFECT = 0x02;

struct PropertyDef {
  const char* name;
  int32_t field;  // byte offset in the record
  int32_t kind;   // SymbolKind of the value
  uint8_t flags;
  uint32_t mask;  // FLAG rows
};

// The table of a kind (SYM_REGION, SYM_SKILL ...; SYM_OBJECT for the rows every
// wall, thing and actor has, SYM_THING, SYM_WALL for their own rows), null
// terminated; null for a kind without one.
const PropertyDef* qsc_property_table(int32_t kind);
