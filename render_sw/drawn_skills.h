// The predefined skills that the drawing side writes (SKILL_VIEW_WRITTEN rows
// of the list), in the list's order, and which of them the tick owns.
#pragma once
#include <array>

#include "core/types.h"
#include "script/base/skill_cells.h"

struct DrawnSkill {
  const char* name;
  Fixed** cell;
  bool tick_owned;
};
#define VM_COUNT_DRAWN(name, cell, value, flags) +(((flags) & SKILL_VIEW_WRITTEN) ? 1 : 0)
constexpr int VM_DRAWN_SKILLS = 0 VM_PREDEFINED_SKILL_LIST(VM_COUNT_DRAWN, VM_COUNT_DRAWN);
#undef VM_COUNT_DRAWN
extern const std::array<DrawnSkill, VM_DRAWN_SKILLS> vm_drawn_skill_table;
