// The drawn skills' table, made from the list.
#include "render_sw/drawn_skills.h"

#include <cstddef>

#include "core/input/input.h"
#include "render_sw/palette.h"
#include "script/base/skill_cells.h"

namespace {

// Takes the address of the cell pointer, not its value, so the table can be built before the
// pointers are set.
#define VM_DRAWN_ROW(name, cell, value, flags) {#name, &cell, flags},
struct ListRow {
  const char* name;
  Fixed** cell;
  uint8_t flags;
};
constexpr ListRow kListRows[] = {VM_PREDEFINED_SKILL_LIST(VM_DRAWN_ROW, VM_DRAWN_ROW)};
#undef VM_DRAWN_ROW

constexpr std::array<DrawnSkill, VM_DRAWN_SKILLS> drawn_skills() {
  std::array<DrawnSkill, VM_DRAWN_SKILLS> drawn{};
  size_t n = 0;
  // The header counts rows by the same flag, so n ends exactly at VM_DRAWN_SKILLS.
  for (const ListRow& row : kListRows)
    if (row.flags & SKILL_VIEW_WRITTEN) drawn[n++] = {row.name, row.cell, (row.flags & SKILL_TICK_OWNED) != 0};
  return drawn;
}

}  // namespace

// Built at compile time, so other static initializers can read it.
constinit const std::array<DrawnSkill, VM_DRAWN_SKILLS> vm_drawn_skill_table = drawn_skills();
