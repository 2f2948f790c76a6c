// The cells of the predefined skills that no engine module owns, and their
// names, made from the list.
#include "script/base/skill_cells.h"

#include <iterator>

// A row of the list expands through one of the two macros it is given, so the cells owned
// elsewhere get no second definition here.
#define VM_DEFINE_OWN_CELL(name, cell, value, flags) Fixed* cell = nullptr;
#define VM_OWNED_ELSEWHERE(name, cell, value, flags)
VM_PREDEFINED_SKILL_LIST(VM_DEFINE_OWN_CELL, VM_OWNED_ELSEWHERE)
#undef VM_DEFINE_OWN_CELL
#undef VM_OWNED_ELSEWHERE

#define VM_NAME_ROW(name, cell, value, flags) #name,
constinit const char* const vm_predefined_skill_names[] = {VM_PREDEFINED_SKILL_LIST(VM_NAME_ROW, VM_NAME_ROW)};
#undef VM_NAME_ROW
static_assert(std::size(vm_predefined_skill_names) == VM_PREDEFINED_SKILLS, "a name for each skill of the list");

// The cells keep pointing into storage afterwards, so it must outlive their use.
void vm_bind_skill_cells(Fixed (&storage)[VM_PREDEFINED_SKILLS]) {
  int row = 0;
#define VM_BIND_OWN_CELL(name, cell, value, flags) \
  storage[row] = value;                            \
  cell = &storage[row++];
// A skipped row still advances the index: if the second of three rows is skipped, the third binds
// storage[2].
#define VM_SKIP_BOUND(name, cell, value, flags) ++row;
  VM_PREDEFINED_SKILL_LIST(VM_BIND_OWN_CELL, VM_SKIP_BOUND)
#undef VM_BIND_OWN_CELL
#undef VM_SKIP_BOUND
}
