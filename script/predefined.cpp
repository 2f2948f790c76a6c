// Registering the predefined skills and the built-in synonyms; SYNONYM bodies.
#include "script/predefined.h"

#include <cstring>

#include "core/msg.h"
#include "core/options.h"
#include "script/action.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/expr.h"
#include "world/define.h"
#include "world/records/world.h"

// Fills the symbol table with the predefined skills and built-in synonyms, and reads the SYNONYM
// blocks of scripts. qsc_define_synonym makes or reuses a record and leaves it in this pointer;
// the body statements then fill it in, and qsc_end_synonym checks it and clears the pointer.
// Built-in synonyms take the same route but get their kind, and often an engine variable as their
// cell, from a table. Null means that no definition is in progress.
Synonym* qsc_current_synonym = nullptr;

namespace {

// A row with a cell makes the synonym another name for an engine variable, so reading it gives the
// variable's present value. Without one the synonym stores its own value.
struct BuiltinSynonym {
  const char* name;
  int32_t kind;
  void** cell;  // null: the synonym's own cell
};

// PLAYER_REGION and HERE share one cell, so they name the same region at any moment.
const BuiltinSynonym builtin_synonyms[] = {
    {"REGION1", SYM_REGION, nullptr},
    {"REGION2", SYM_REGION, nullptr},
    {"REGION3", SYM_REGION, nullptr},
    {"REGION4", SYM_REGION, nullptr},
    {"REGION5", SYM_REGION, nullptr},
    {"REGION6", SYM_REGION, nullptr},
    {"REGION7", SYM_REGION, nullptr},
    {"REGION8", SYM_REGION, nullptr},
    {"PLAYER_REGION", SYM_REGION, reinterpret_cast<void**>(&world_player_region)},
    {"HERE", SYM_REGION, reinterpret_cast<void**>(&world_player_region)},
    {"THERE", SYM_REGION, reinterpret_cast<void**>(&vm_there)},
    {"MY", SYM_OBJECT, reinterpret_cast<void**>(&vm_my)},
    {"HIT", SYM_OBJECT, &vm_hit},
    {"TOUCHED", SYM_OBJECT, &vm_touched},
    {"TOUCH_TEX", SYM_TEXTURE, &vm_touch_tex},
    {"TOUCH_REG", SYM_REGION, &vm_touch_reg},
    {"TOUCH_TEXT", SYM_TEXT, &vm_touch_text},
    {"BACKDROP", SYM_TEXTURE, reinterpret_cast<void**>(&scr_backdrop_texture)},
    {"MSPRITE", SYM_OVERLAY, reinterpret_cast<void**>(&scr_pointer_overlay)},
    {"COMMAND_LINE", SYM_STRING, &level_command_line},
};
static_assert(sizeof builtin_synonyms / sizeof builtin_synonyms[0] == 20, "twenty built-in synonyms");

struct TypeWord {
  const char* word;
  int32_t kind;
};

// ACTOR and THING give the same kind, so a synonym declared with either accepts the same objects.
constexpr TypeWord type_words[] = {
    {"WALL", SYM_WALL},       {"THING", SYM_THING},     {"ACTOR", SYM_THING}, {"REGION", SYM_REGION},
    {"ACTION", SYM_ACTION},   {"OVERLAY", SYM_OVERLAY}, {"TEXT", SYM_TEXT},   {"PANEL", SYM_PANEL},
    {"TEXTURE", SYM_TEXTURE}, {"STRING", SYM_STRING},
};

}  // namespace

// Creates or reuses a skill for each table row and connects the engine to it. The first failure
// ends the loop with its negative code, and the rows before it stay registered.
int vm_register_predefined_skills() {
  if (world_load_mode & WORLD_LOAD_CHANGE) return 0;
  for (const PredefinedSkill& row : vm_predefined_skill_table) {
    // A skill that exists already is reused without a counted report.
    msg_reports_armed = 0;
    int result = obj_define_skill(row.name);
    msg_reports_armed = 1;
    if (result < 0) return result;
    Skill* skill = obj_current_skill;
    if (!skill) return -1;
    // On such a load a local skill keeps its value. The skip also passes over the cell, the flags
    // and the two special names below, so these stay as an earlier registration left them.
    if ((world_load_mode & WORLD_LOAD_KEEP_LOCAL) && (skill->flags & SKILL_LOCAL)) continue;
    skill->val = row.value;
    // The engine reaches the skill through this pointer to its value, so the record must stay
    // where it is for as long as the cell is used.
    if (row.cell) *row.cell = &skill->val;
    skill->flags |= row.flags & SKILL_RECORD_FLAGS;
    if (std::strcmp(row.name, "TIME_CORR") == 0) expr_time_corr_cell = &skill->val;
    // This has to follow the assignment from the table, which would otherwise overwrite the node
    // number.
    if (std::strcmp(row.name, "NODE") == 0) skill->val = net_node_start;
  }
  obj_current_skill = nullptr;
  return 0;
}

// Finds or creates the symbol and its record. A name that already belongs to another kind of
// symbol gives -1, and an existing synonym is accepted only on a reload. Each failure leaves
// qsc_current_synonym null, which makes qsc_parse_synonym_property discard the body.
int qsc_define_synonym(const char* name) {
  qsc_current_synonym = nullptr;
  int inserted = sym_insert(name, SYM_SYNONYM, nullptr);
  if (inserted == -2) return -2;
  Symbol* entry = sym_last;
  if (!entry || entry->kind != SYM_SYNONYM) return -1;
  Synonym* synonym = static_cast<Synonym*>(entry->object);
  if (synonym) {
    if (!(world_load_mode & WORLD_LOAD_RELOAD)) {
      msg_report_error("there is a SYNONYM %s already", entry->name);
      return -1;
    }
  } else {
    synonym = static_cast<Synonym*>(mem_alloc(sizeof(Synonym)));
    if (!synonym) return -2;
    // New records join the list that qsc_free_synonyms walks; the symbol only points at them.
    synonym->next = qsc_synonym_list;
    qsc_synonym_list = synonym;
    entry->object = synonym;
  }
  // The name comes from the symbol and not from the argument, so the record does not depend on the
  // caller's buffer. The kind and cell are reset even for a reused record, while own_cell keeps
  // its old value until a DEFAULT replaces it.
  synonym->name = entry->name;
  synonym->kind = SYNONYM_UNTYPED;
  synonym->cell = &synonym->own_cell;
  qsc_current_synonym = synonym;
  return 0;
}

int qsc_register_builtin_synonyms() {
  for (const BuiltinSynonym& row : builtin_synonyms) {
    int result = qsc_define_synonym(row.name);
    if (result < 0) return result;
    qsc_current_synonym->kind = row.kind;
    if (row.cell) qsc_current_synonym->cell = row.cell;
  }
  qsc_current_synonym = nullptr;
  return 1;
}

// Handles one statement of a SYNONYM body. TYPE has to come before DEFAULT, because the kind
// decides how the default's name is looked up.
int qsc_parse_synonym_property() {
  Synonym* synonym = qsc_current_synonym;
  if (!synonym) {
    // Consuming the statement and returning -3 keeps the parse loop from reporting the body of a
    // synonym that was never set up.
    qsc_discard_rest_of_statement();
    return -3;
  }
  const char* keyword = qsc_lexer.keyword;
  if (sym_compare_nocase(keyword, "TYPE") == 0) {
    if (qsc_next_token() != 0) return -1;
    for (const TypeWord& t : type_words) {
      if (sym_compare_nocase(qsc_lexer.token, t.word) == 0) {
        synonym->kind = t.kind;
        return 1;
      }
    }
    msg_report_error("%s is no TYPE of a SYNONYM: the types are WALL, THING, ACTOR, REGION, ACTION, OVERLAY, TEXT, "
                     "PANEL, TEXTURE and STRING",
                     qsc_lexer.token);
    return -1;
  }
  if (sym_compare_nocase(keyword, "DEFAULT") == 0) {
    if (qsc_next_token() != 0) return -1;
    const char* name = qsc_lexer.token;
    switch (synonym->kind) {
      // Actions go through qsc_get_action whatever the name is, NULL included, as in the built-in
      // script's _moving.
      case SYM_ACTION:
        synonym->own_cell = qsc_get_action(name);
        return 1;
      case SYM_WALL: case SYM_THING: case SYM_REGION: case SYM_TEXTURE: case SYM_TEXT: case SYM_STRING:
      case SYM_OVERLAY: case SYM_PANEL: {
        if (sym_compare_nocase(name, "NULL") == 0) {
          synonym->own_cell = nullptr;
          return 1;
        }
        void* object = sym_get_object(name, static_cast<SymbolKind>(synonym->kind));
        if (!object) return -1;
        // The value goes into own_cell, which qsc_define_synonym made the target of cell, so the
        // synonym reads as this object from now on. A name that is not found returns earlier and
        // leaves the old value.
        synonym->own_cell = object;
        return 1;
      }
      default:
        msg_report_error("DEFAULT needs the SYNONYM's TYPE before it");
        return -1;
    }
  }
  msg_report_error("%s is not a statement of a SYNONYM block: TYPE and DEFAULT are", keyword);
  return -1;
}

// Closes the definition. A missing TYPE is reported, but the record stays in the list and its
// symbol stays defined.
void qsc_end_synonym() {
  if (qsc_current_synonym && qsc_current_synonym->kind == SYNONYM_UNTYPED) msg_report_error("a SYNONYM needs a TYPE");
  qsc_current_synonym = nullptr;
}

// Frees the records only. The symbols made for them still hold their addresses, so those must not
// be used as synonyms afterwards.
void qsc_free_synonyms() {
  mem_free_list(reinterpret_cast<void**>(&qsc_synonym_list), offsetof(Synonym, next));
  qsc_current_synonym = nullptr;
}
