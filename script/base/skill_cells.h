// The cells of the predefined skills, from their one list: the row flags, a
// declaration for every cell that no engine module owns, the count and the
// names. The registration (script/predefined.h) makes the skill records and
// points the cells at their values.
#pragma once
#include <cstdint>

#include "core/types.h"
#include "script/base/predefined_skill_list.h"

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

// The skills' names in the list's order.
extern const char* const vm_predefined_skill_names[VM_PREDEFINED_SKILLS];

// Points every cell of a SKILL_CELL row at the slot of storage that has the
// row's index, holding the row's default; the other slots are left alone.
// Code that reads skills without the script's records (a drawing test) runs
// on these; the registration points the cells at the records again.
void vm_bind_skill_cells(Fixed (&storage)[VM_PREDEFINED_SKILLS]);
