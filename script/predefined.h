// The engine's predefined skills and built-in synonyms, and the SYNONYM block.
#pragma once
#include <array>
#include <cstdint>

#include "core/types.h"
#include "script/predefined_skill_list.h"

struct PredefinedSkill {
  const char* name;
  Fixed** cell;   // receives the address of the skill's value
  Fixed value;    // default
  uint8_t flags;  // SKILL_READONLY, SKILL_HGT_MARK
};

constexpr uint8_t SKILL_READONLY = 0x08;  // scripts may not store into it
constexpr uint8_t SKILL_HGT_MARK = 0x10;  // PLAYER_HGT only; no further effect
// Of the list only: the drawing side writes it (the software views, the
// floors, the pointer over the picture, the full-screen FLIC player) ...
constexpr uint8_t SKILL_VIEW_WRITTEN = 0x20;
// ... and in deterministic mode the tick owns it: the views each tick builds
// at its own camera write it, or for a drawing statistic no one does; a drawn
// frame puts back what it found, so a script reads the same at any frame
// rate. A drawn skill the tick does not own follows the drawn picture under
// the pointer, or the frame's own steps.
constexpr uint8_t SKILL_TICK_OWNED = 0x40;
// The flags a skill record takes from its row.
constexpr uint8_t SKILL_RECORD_FLAGS = SKILL_READONLY | SKILL_HGT_MARK;

// The engine cells of the skills that no engine module owns, one for each
// SKILL_CELL row of the list: null until the registration binds them.
#define VM_DECLARE_OWN_CELL(name, cell, value, flags) extern Fixed* cell;
#define VM_OWNED_ELSEWHERE(name, cell, value, flags)
VM_PREDEFINED_SKILL_LIST(VM_DECLARE_OWN_CELL, VM_OWNED_ELSEWHERE)
#undef VM_DECLARE_OWN_CELL
#undef VM_OWNED_ELSEWHERE

#define VM_COUNT_ROW(name, cell, value, flags) +1
constexpr int VM_PREDEFINED_SKILLS = 0 VM_PREDEFINED_SKILL_LIST(VM_COUNT_ROW, VM_COUNT_ROW);
#undef VM_COUNT_ROW

extern const PredefinedSkill vm_predefined_skill_table[VM_PREDEFINED_SKILLS];

// A mark of the set of predefined skill names, whatever their order: a full
// save carries it, and a save written with another set is refused.
uint32_t vm_predefined_skill_mark();

// Every predefined skill that the drawing side writes, in the list's order.
struct DrawnSkill {
  const char* name;
  Fixed** cell;
  bool tick_owned;
};
#define VM_COUNT_DRAWN(name, cell, value, flags) +(((flags) & SKILL_VIEW_WRITTEN) ? 1 : 0)
constexpr int VM_DRAWN_SKILLS = 0 VM_PREDEFINED_SKILL_LIST(VM_COUNT_DRAWN, VM_COUNT_DRAWN);
#undef VM_COUNT_DRAWN
extern const std::array<DrawnSkill, VM_DRAWN_SKILLS> vm_drawn_skill_table;

// A named cell holding a pointer to an object of one kind.
struct Synonym {
  Synonym* next;
  int32_t kind;    // SymbolKind of the object it holds; SYNONYM_UNTYPED until TYPE
  char* name;
  void* own_cell;  // the synonym's own object cell (DEFAULT sets it)
  void** cell;     // own_cell for script synonyms, an engine cell for the built-in ones
};
static_assert(sizeof(Synonym) == 40, "a synonym record is 40 bytes");

constexpr int32_t SYNONYM_UNTYPED = 34;

extern Synonym* qsc_synonym_list;  // newest first
extern Synonym* qsc_current_synonym;

// Object cells of the built-in synonyms that no engine module owns yet
// (MY and THERE are the interpreter's vm_my and vm_there).
extern void* vm_hit;
extern void* vm_touched;
extern void* vm_touch_tex;
extern void* vm_touch_reg;
extern void* vm_touch_text;
extern void* level_command_line;

// 1, or a negative error (-1 reported, -2 out of memory).
int qsc_register_builtin_synonyms();
// 0, or the negative error of the first skill that could not be defined.
// Nothing happens during a level change.
int vm_register_predefined_skills();
// 0, -1 (reported), -2; the synonym becomes qsc_current_synonym.
int qsc_define_synonym(const char* name);
// Body of the SYNONYM block: 1, -1 error, -3 no current synonym.
int qsc_parse_synonym_property();
// The block's end: a synonym without TYPE is an error.
void qsc_end_synonym();
// Frees the synonym records (the world release drops their symbols).
void qsc_free_synonyms();
