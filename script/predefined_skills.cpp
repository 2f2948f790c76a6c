// The predefined skills: the variables that the engine and the scripts share,
// made from their one list (script/base/predefined_skill_list.h): the table the
// registration walks and its mark.
#include "script/base/skill_cells.h"
#include "script/predefined.h"

#include <iterator>

#include "core/input/input.h"
#include "render_sw/palette.h"

#define VM_TABLE_ROW(name, cell, value, flags) {#name, &cell, value, flags},
const PredefinedSkill vm_predefined_skill_table[] = {VM_PREDEFINED_SKILL_LIST(VM_TABLE_ROW, VM_TABLE_ROW)};
static_assert(std::size(vm_predefined_skill_table) == VM_PREDEFINED_SKILLS, "one row for each skill of the list");

namespace {

// FNV-1a of a name.
constexpr uint32_t name_hash(const char* name) {
  uint32_t h = 2166136261u;
  for (; *name; ++name) h = (h ^ static_cast<uint8_t>(*name)) * 16777619u;
  return h;
}

// The sum of the names' hashes: a reordered list keeps its mark.
uint32_t skill_set_mark() {
  uint32_t sum = 0;
  for (const PredefinedSkill& row : vm_predefined_skill_table) sum += name_hash(row.name);
  return sum;
}

}  // namespace

uint32_t vm_predefined_skill_mark() {
  static const uint32_t mark = skill_set_mark();
  return mark;
}
