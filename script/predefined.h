// The engine's predefined skills and built-in synonyms, and the SYNONYM block.
#pragma once
#include <array>
#include <cstdint>

#include "core/types.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"

struct PredefinedSkill {
  const char* name;
  Fixed** cell;   // receives the address of the skill's value
  Fixed value;    // default
  uint8_t flags;  // SKILL_READONLY, SKILL_HGT_MARK
};

extern const PredefinedSkill vm_predefined_skill_table[VM_PREDEFINED_SKILLS];

// A mark of the set of predefined skill names, whatever their order: a full
// save carries it, and a save written with another set is refused.
uint32_t vm_predefined_skill_mark();

extern Synonym* qsc_current_synonym;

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
