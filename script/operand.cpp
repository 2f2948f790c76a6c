/*
 * Turns a piece of script text (a number, a plain name or object.field) into an OperandRef giving
 * its kind, its constant or memory cell, and how that cell is reached. Tokens and strings pass
 * through qsc_resolve_text to qsc_resolve_operand, which handles numbers itself and sends names to
 * qsc_resolve_name or qsc_resolve_member. ref->kind carries the wanted kind in and the found kind
 * out, and the two are compared at the end. The resolvers give 1 for success and 0 for failure.
 * File-wide variables hold the last member names and the silent mode for unknown names, so calls
 * must not overlap.
 */
#include "script/operand.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/input/input.h"
#include "core/msg.h"
#include "core/options.h"
#include "script/action.h"
#include "script/base/defines.h"
#include "script/base/lexer.h"
#include "script/base/parse_util.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/blocks.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/records/world.h"

// Operands for PLAYER_SOUND hold the address of this pointer, not the sound it points to at the
// time.
SoundDef* qsc_player_sound = nullptr;

namespace {

constexpr size_t kTextLimit = 63;
// Applies to each side of a dot separately: 30 + 1 + 30 = 61 characters, which still fits
// kTextLimit.
constexpr size_t kPartLimit = 30;

// Both are written at the start of every qsc_resolve_member call, so they also describe a member
// that failed to resolve. Numbers and plain names leave them as they were.
char last_object[kTextLimit + 1];
char last_field[kTextLimit + 1];
// FLAG1 ... FLAG8 and CLIPPED without an object name: a mask on a scratch word.
uint32_t flag_scratch;

// A report with its reason (a printf format, or null when not known); 0.
__attribute__((format(printf, 1, 2))) int fail(const char* reason = nullptr, ...) {
  va_list values;
  va_start(values, reason);
  msg_report_error_va(reason, values);
  va_end(values);
  return 0;
}

// While set, a name that nothing answers to is passed over without a report
// and noted in unknown_passed (qsc_resolve_text_or_unknown).
bool pass_unknown = false;
bool unknown_passed = false;

// A name that nothing answers to; a lookup that has reported the name itself
// (a character no name holds) is not reported again.
int unknown_name(const char* name, int32_t errors_before) {
  if (msg_error_count != errors_before) return 0;
  // Silent mode covers this path alone; a wrong kind, a missing field or a bad slot number is
  // still reported through fail.
  if (pass_unknown) {
    unknown_passed = true;
    return 0;
  }
  return fail("%s names nothing that is defined", name);
}

// The kind decides how value is read: a small code for SYM_TARGET, a function address for
// SYM_TARGET_ACTION, and 0 for SYM_VERTEX.
struct TargetWord {
  const char* name;
  int32_t kind;
  int64_t value;
};

int64_t function_value(VmNative fn) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(fn)); }

// BULLET and STRAIGHT give the same code, 4. When no word matches, ref is left untouched.
bool target_word(const char* word, OperandRef* ref) {
  // DROP, PLACE and STICK name target functions.
  const TargetWord words[] = {
      {"FOLLOW", SYM_TARGET, 1}, {"REPEL", SYM_TARGET, 2}, {"HOLD", SYM_TARGET, 3},
      {"BULLET", SYM_TARGET, 4}, {"STRAIGHT", SYM_TARGET, 4}, {"MOVE", SYM_TARGET, 5},
      {"VERTEX", SYM_VERTEX, 0},
      {"DROP", SYM_TARGET_ACTION, function_value(vm_drop)},
      {"PLACE", SYM_TARGET_ACTION, function_value(vm_shake)},
      {"STICK", SYM_TARGET_ACTION, function_value(vm_target_stick)},
  };
  for (const TargetWord& w : words) {
    if (!qsc_same_word(word, w.name)) continue;
    ref->kind = w.kind;
    ref->value = w.value;
    // The word stands for a constant and no cell is set, so there is nothing to assign to.
    ref->readonly = 1;
    return true;
  }
  return false;
}

// The coordinate fields of walls (X1 ... Z2) and of things and actors (X, Y, Z).
bool coordinate(int32_t kind, const char* field, int32_t* vertex_field, int32_t* coord) {
  // second picks vertex2 instead of vertex1, offset is the place inside that Vertex, and wall
  // tells which of the two name sets the row belongs to.
  struct Coord {
    const char* name;
    int second;
    int32_t offset;
    bool wall;
  };
  const Coord coords[] = {
      {"X1", 0, static_cast<int32_t>(offsetof(Vertex, x)), true},
      {"Y1", 0, static_cast<int32_t>(offsetof(Vertex, y)), true},
      {"Z1", 0, static_cast<int32_t>(offsetof(Vertex, z)), true},
      {"X2", 1, static_cast<int32_t>(offsetof(Vertex, x)), true},
      {"Y2", 1, static_cast<int32_t>(offsetof(Vertex, y)), true},
      {"Z2", 1, static_cast<int32_t>(offsetof(Vertex, z)), true},
      {"X", 0, static_cast<int32_t>(offsetof(Vertex, x)), false},
      {"Y", 0, static_cast<int32_t>(offsetof(Vertex, y)), false},
      {"Z", 0, static_cast<int32_t>(offsetof(Vertex, z)), false},
  };
  for (const Coord& c : coords) {
    if (!qsc_same_word(field, c.name)) continue;
    // A SYM_OBJECT may turn out to be either sort, so it takes both name sets; otherwise X1 needs
    // a wall and X needs a thing.
    bool allowed = kind == static_cast<int32_t>(SYM_OBJECT) || (c.wall ? kind == static_cast<int32_t>(SYM_WALL)
                                                                          : kind == static_cast<int32_t>(SYM_THING));
    if (!allowed) return false;
    *vertex_field = static_cast<int32_t>(c.second ? offsetof(WorldObject, vertex2) : offsetof(WorldObject, vertex1));
    *coord = c.offset;
    // The two outputs are set only when the result is true. X, Y and Z have second = 0 and so come
    // from vertex1.
    return true;
  }
  return false;
}

// The table ends at a row whose name is null; a null table simply finds nothing.
const PropertyDef* find_row(const PropertyDef* table, const char* field) {
  for (; table && table->name; ++table)
    if (qsc_same_word(table->name, field)) return table;
  return nullptr;
}

// The property row of a kind, walking the tables a wall, thing or actor shares.
const PropertyDef* property_of(int32_t kind, const char* field) {
  const PropertyDef* row = nullptr;
  // The first hit wins. A SYM_OBJECT tries the wall table, then the thing table, then the shared
  // object table, so a field present in the first two takes the wall's row.
  if (kind == static_cast<int32_t>(SYM_OBJECT) || kind == static_cast<int32_t>(SYM_WALL))
    row = find_row(qsc_property_table(SYM_WALL), field);
  if (!row && (kind == static_cast<int32_t>(SYM_OBJECT) || kind == static_cast<int32_t>(SYM_THING)))
    row = find_row(qsc_property_table(SYM_THING), field);
  if (!row && kind >= 1 && kind <= 3) row = find_row(qsc_property_table(SYM_OBJECT), field);
  // Kinds above 3 have one table of their own and no fallback; kind 0 reaches no table and gives
  // null.
  if (!row && kind > 3) row = find_row(qsc_property_table(kind), field);
  return row;
}

// A wanted kind of 0 accepts everything, and SYM_FEATURE matches on either side. Only the kind
// numbers are compared; the record itself is not examined.
bool kind_accepted(int32_t wanted, int32_t got) {
  if (wanted == 0 || got == static_cast<int32_t>(SYM_FEATURE) || wanted == got) return true;
  if (wanted == static_cast<int32_t>(SYM_FEATURE) || wanted == static_cast<int32_t>(SYM_TARGET)) return true;
  // This widening goes one way: kinds 30 to 32 pass where a texture is wanted, with no matching
  // rule for the reverse.
  if (wanted == static_cast<int32_t>(SYM_TEXTURE) && got >= 30 && got <= 32) return true;
  if (wanted == static_cast<int32_t>(SYM_OBJECT) && (got == 2 || got == 3)) return true;
  if ((wanted == 2 || wanted == 3) && got == static_cast<int32_t>(SYM_OBJECT)) return true;
  return false;
}

// The names that take an index 1 to 16: 16 pointer slots each.
struct GlobalArray {
  const char* name;
  void** slots;
  int32_t kind;
};

// The result points into a static table and stays valid. The last two names share scr_text_slots,
// so the same index under either name reaches the same cell.
const GlobalArray* global_array(const char* name) {
  // The 1 to 16 range check in qsc_resolve_member relies on these sizes; changing one stops the
  // build instead of letting an index leave its array.
  static_assert(SCHED_EACH_SLOTS == 16 && SCR_SLOTS == 16 && SCR_OVERLAY_SLOTS == 16, "arrays of 16 slots");
  // In the order of SYM_GLOBAL_ARRAYS, whose names they take.
  static const GlobalArray arrays[] = {
      {SYM_GLOBAL_ARRAYS[0], reinterpret_cast<void**>(sched_each_sec_actions), SYM_ACTION},
      {SYM_GLOBAL_ARRAYS[1], reinterpret_cast<void**>(sched_each_tick_actions), SYM_ACTION},
      {SYM_GLOBAL_ARRAYS[2], reinterpret_cast<void**>(scr_overlay_slots), SYM_OVERLAY},
      {SYM_GLOBAL_ARRAYS[3], reinterpret_cast<void**>(scr_panel_slots), SYM_PANEL},
      {SYM_GLOBAL_ARRAYS[4], reinterpret_cast<void**>(scr_text_slots), SYM_TEXT},
      {SYM_GLOBAL_ARRAYS[5], reinterpret_cast<void**>(scr_text_slots), SYM_TEXT},
  };
  // Catches a name added without its slots, but not rows in the wrong order, which would tie a
  // name to another array.
  static_assert(std::size(arrays) == std::size(SYM_GLOBAL_ARRAYS), "slots for every global array");
  for (const GlobalArray& a : arrays)
    if (qsc_same_word(name, a.name)) return &a;
  return nullptr;
}

}  // namespace

// Same report as fail, but with -1 for callers that take a negative result as failure.
int qsc_report_error(const char* reason, ...) {
  va_list values;
  va_start(values, reason);
  msg_report_error_va(reason, values);
  va_end(values);
  return -1;
}

// Earlier contents of ref are discarded. After a 0, ref may be partly filled and should not be
// used.
int qsc_resolve_text(const char* text, int32_t kind, OperandRef* ref) {
  std::memset(ref, 0, sizeof *ref);
  ref->kind = kind;
  return qsc_resolve_operand(text, ref) ? 1 : 0;
}

int qsc_resolve_text_or_unknown(const char* text, int32_t kind, OperandRef* ref, bool* unknown) {
  pass_unknown = true;
  unknown_passed = false;
  int r = qsc_resolve_text(text, kind, ref);
  // Cleared outright, not put back to an earlier value, so the silent mode does not nest.
  pass_unknown = false;
  // True only for a name passed over silently; a failure that was reported leaves *unknown false.
  // The pointer may be null.
  if (unknown) *unknown = r == 0 && unknown_passed;
  return r;
}

// Three results: -1 when no token could be read, 0 when the token did not resolve, 1 when ref is
// filled.
int qsc_read_operand(int32_t kind, OperandRef* ref) {
  if (qsc_next_token() != 0) return -1;
  return qsc_resolve_text(qsc_lexer.token, kind, ref);
}

// These return the static buffers themselves, so a caller that needs the text past the next member
// lookup must copy it.
const char* qsc_last_member_object() { return last_object; }
const char* qsc_last_member_field() { return last_field; }

void qsc_rewrite_my_alias(char* text) {
  static const char* const aliases[] = {"MY_X", "MY_Y", "MY_Z", "MY_X1", "MY_Y1", "MY_Z1", "MY_X2", "MY_Y2", "MY_Z2"};
  for (const char* a : aliases) {
    if (qsc_same_word(text, a)) {
      // MY_X1 becomes MY.X1 in place. The length stays the same, so the buffer needs no extra
      // room.
      text[2] = '.';
      return;
    }
  }
}

// Coordinates and AMBIENT are tested apart from the property tables, as in qsc_resolve_member; a
// special field added there must be added here too, or the search among entries of one name will
// miss it.
bool qsc_is_property_allowed(int32_t kind, const char* field) {
  int32_t vf, c;
  if (kind >= 1 && kind <= 3 && (coordinate(kind, field, &vf, &c) || qsc_same_word(field, "AMBIENT"))) return true;
  return property_of(kind, field) != nullptr;
}

int qsc_is_unknown_dotted_name(const char* text) {
  // The cast matters because isalpha is undefined for negative char values. Needing a letter or
  // underscore first keeps numbers such as 5.2 out.
  if (!text || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) return 0;
  const char* dot = std::strchr(text, '.');
  if (!dot || !dot[1]) return 0;
  size_t n = static_cast<size_t>(dot - text);
  if (n < 1 || n > 63) return 0;
  char name[64];
  std::memcpy(name, text, n);
  name[n] = 0;
  // Array names are found by global_array and not through the symbol table, so they need a test of
  // their own.
  if (global_array(name)) return 0;
  return sym_lookup(name, SYM_ANY) ? 0 : 1;
}

int qsc_is_file_name(const char* text) {
  if (!text) return 0;
  const char* dot = std::strchr(text, '.');
  // The comparison runs from the first dot to the end: LEVEL.QSC matches, while A.B.QSC yields
  // .B.QSC and falls through to the unknown-name test. A bare .QSC is excluded by dot != text.
  if (dot && dot != text && (qsc_same_word(dot, ".QSC") || qsc_same_word(dot, ".QAR") || qsc_same_word(dot, ".QLV")))
    return 1;
  return qsc_is_unknown_dotted_name(text);
}

// The order sets precedence: a defined symbol hides an event slot or built-in word of the same
// name. If an action or a target is wanted, the search ends in that branch and never reaches the
// flags or key cells.
int qsc_resolve_name(const char* word, OperandRef* ref) {
  int32_t wanted = ref->kind;
  int32_t errors_before = msg_error_count;
  // Keeping the wanted kind lets NULL pass the later kind check wherever it is used.
  if (qsc_same_word(word, "NULL")) {
    ref->value = 0;
    ref->kind = wanted;
    return 1;
  }
  if (Symbol* s = sym_lookup(word, SYM_ANY)) {
    ref->symbol_kind = static_cast<int32_t>(s->kind);
    // A skill reads as its number: kind becomes SYM_NUMBER, while symbol_kind remains SYM_SKILL
    // for the message about a wrong kind. With the record as base, the offset later comes out as
    // that of val.
    if (s->kind == SYM_SKILL) {
      auto* skill = static_cast<Skill*>(s->object);
      if (!skill) return fail();
      ref->base = skill;
      ref->cell = &skill->val;
      ref->kind = SYM_NUMBER;
      if (skill->flags & SKILL_READONLY) ref->readonly = 1;
      return 1;
    }
    if (s->kind == SYM_SYNONYM) {
      auto* synonym = static_cast<Synonym*>(s->object);
      if (!synonym || !synonym->cell) return fail();
      ref->base = ref->cell = synonym->cell;
      ref->kind = ref->symbol_kind = synonym->kind;
      return 1;
    }
    // Any other record is given by address in value, with no cell.
    ref->base = s->object;
    ref->kind = static_cast<int32_t>(s->kind);
    ref->value = static_cast<int64_t>(reinterpret_cast<intptr_t>(s->object));
    return 1;
  }
  if (ScriptAction** slot = qsc_find_event_slot(word)) {
    ref->base = ref->cell = slot;
    ref->kind = ref->symbol_kind = SYM_ACTION;
    return 1;
  }
  if (wanted == static_cast<int32_t>(SYM_ACTION)) {
    ScriptAction* action = qsc_get_action(word);
    if (!action) return 0;
    ref->kind = ref->symbol_kind = SYM_ACTION;
    ref->value = static_cast<int64_t>(reinterpret_cast<intptr_t>(action));
    return 1;
  }
  if (wanted == static_cast<int32_t>(SYM_TARGET)) {
    if (target_word(word, ref)) return 1;
    return fail("%s is no target word and names nothing that is defined", word);
  }
  // FLAG5 gives 0x1000 << 4 = 0x10000, and FLAG8 gives 0x80000. The test on word[5] rejects longer
  // words such as FLAG12.
  if (sym_compare_nocase_n(word, "FLAG", 4) == 0 && word[4] >= '1' && word[4] <= '8' && !word[5]) {
    ref->base = ref->cell = &flag_scratch;
    ref->kind = SYM_FLAG;
    ref->value = 0x1000 << (word[4] - '1');
    return 1;
  }
  if (qsc_same_word(word, "PLAYER_SOUND")) {
    ref->base = ref->cell = &qsc_player_sound;
    ref->kind = ref->symbol_kind = SYM_SOUND;
    return 1;
  }
  if (qsc_same_word(word, "CLIPPED")) {
    ref->base = ref->cell = &flag_scratch;
    ref->kind = SYM_FLAG;
    ref->value = 0x800000;
    return 1;
  }
  if (Fixed* cell = qsc_find_key_cell(word)) {
    ref->base = ref->cell = cell;
    ref->kind = SYM_NUMBER;
    return 1;
  }
  return unknown_name(word, errors_before);
}

namespace {
// The kind whose fields an entry's name reaches: a synonym's own kind.
int32_t entry_kind(const Symbol* s) {
  if (s->kind == SYM_SYNONYM && s->object) return static_cast<const Synonym*>(s->object)->kind;
  return static_cast<int32_t>(s->kind);
}
}  // namespace

int qsc_resolve_member(const char* name, const char* field, OperandRef* ref) {
  std::snprintf(last_object, sizeof last_object, "%s", name);
  std::snprintf(last_field, sizeof last_field, "%s", field);
  if (const GlobalArray* array = global_array(name)) {
    // Text that is not an integer counts as 0 and so fails the range check. Slots are numbered
    // from 1 in scripts: index 3 is slots[2].
    long n = qsc_check_number(field, QSC_NUMBER_INTEGER) ? std::strtol(field, nullptr, 10) : 0;
    if (n < 1 || n > 16)
      return fail("%s names the global array of that name, whose slots are %s.1 to %s.16", array->name, array->name,
                  array->name);
    ref->base = ref->cell = &array->slots[n - 1];
    ref->kind = ref->symbol_kind = array->kind;
    return 1;
  }
  int32_t errors_before = msg_error_count;
  Symbol* s = sym_lookup(name, SYM_ANY);
  if (!s) return unknown_name(name, errors_before);
  if (!s->object) return fail();
  if (opt.v308_names && !qsc_is_property_allowed(entry_kind(s), field)) {
    // The name's first entry lacks the field: another entry of the name that has it.
    for (Symbol* other = sym_next_entry(name, nullptr); other; other = sym_next_entry(name, other)) {
      // Synonyms are skipped here, so only entries with a record of their own can replace the
      // first. If none has the field, s stays as it was and the error below names its kind.
      if (other == s || other->kind == SYM_SYNONYM || !other->object) continue;
      if (!qsc_is_property_allowed(static_cast<int32_t>(other->kind), field)) continue;
      s = other;
      break;
    }
  }
  bool through_synonym = s->kind == SYM_SYNONYM;
  int32_t kind = static_cast<int32_t>(s->kind);
  ref->base = s->object;
  // The synonym's cell holds a pointer that may change later, so base is the cell itself and the
  // mode asks for one more step to reach the record.
  if (through_synonym) {
    auto* synonym = static_cast<Synonym*>(s->object);
    if (!synonym->cell) return fail();
    kind = synonym->kind;
    ref->base = synonym->cell;
    ref->mode = OPERAND_INDIRECT;
  }
  ref->symbol_kind = kind;
  int32_t vertex_field, coord;
  if (kind >= 1 && kind <= 3 && coordinate(kind, field, &vertex_field, &coord)) {
    ref->kind = SYM_NUMBER;
    if (coord != static_cast<int32_t>(offsetof(Vertex, z))) vm_note_coordinate_action(qsc_compile_action);
    if (through_synonym) {
      // Two pointers are followed: from the synonym's cell to the object, then from the vertex
      // pointer at offset to the coordinate at field. The null cell keeps qsc_resolve_operand from
      // recomputing offset.
      ref->mode = OPERAND_DOUBLY_INDIRECT;
      ref->offset = vertex_field;
      ref->field = coord;
      ref->cell = nullptr;
      return 1;
    }
    auto* object = static_cast<WorldObject*>(s->object);
    // For a named object the vertex is looked up now, so the operand stays tied to this vertex
    // even if the object's pointer is changed later.
    Vertex* v = vertex_field == static_cast<int32_t>(offsetof(WorldObject, vertex1)) ? object->vertex1 : object->vertex2;
    if (!v) return fail();
    ref->base = ref->cell = reinterpret_cast<char*>(v) + coord;
    return 1;
  }
  if (kind >= 1 && kind <= 3 && qsc_same_word(field, "AMBIENT")) {
    // The AMBIENT of the object's texture, one pointer further: through the
    // texture cell of a named object, or doubly through a synonym.
    ref->kind = SYM_NUMBER;
    if (through_synonym) {
      ref->mode = OPERAND_DOUBLY_INDIRECT;
      ref->offset = static_cast<int32_t>(offsetof(WorldObject, texture));
      ref->field = static_cast<int32_t>(offsetof(Texture, ambient));
      ref->cell = nullptr;
      return 1;
    }
    ref->base = &static_cast<WorldObject*>(s->object)->texture;
    ref->mode = OPERAND_INDIRECT;
    // Not an address to read: it exists so that cell minus base gives the offset of ambient, to be
    // applied after the texture pointer is followed.
    ref->cell = static_cast<char*>(ref->base) + offsetof(Texture, ambient);
    return 1;
  }
  const PropertyDef* row = property_of(kind, field);
  if (!row) return fail("%s is not a field of the %s %s", field, sym_kind_noun(static_cast<SymbolKind>(kind)), name);
  ref->kind = row->kind;
  // Through a synonym base is the pointer cell, so this sum only carries the field's offset; for a
  // named record it is the field's real address.
  ref->cell = static_cast<char*>(ref->base) + row->field;
  // A flag shares its word with others, so value holds the mask that picks out its bit.
  if (row->kind == static_cast<int32_t>(SYM_FLAG)) ref->value = row->mask;
  if (row->flags & PROP_READONLY) ref->readonly = 1;
  if (kind == static_cast<int32_t>(SYM_SKILL) && (static_cast<Skill*>(s->object)->flags & SKILL_READONLY)) ref->readonly = 1;
  return 1;
}

int qsc_resolve_operand(const char* text, OperandRef* ref) {
  if (!text || !text[0]) return 0;
  // Saved first, because ref is zeroed on both paths below.
  int32_t wanted = ref->kind;
  // Numbers come before the search for a dot, otherwise 1.5 would be split into an object and a
  // field.
  if (qsc_check_number(text, QSC_NUMBER_REAL)) {
    std::memset(ref, 0, sizeof *ref);
    // A number is no string, and never a number read as a record's address.
    if (wanted == static_cast<int32_t>(SYM_STRING)) return fail("%s is a number, and a string is wanted here", text);
    // Returns without the kind check at the end, so a caller that wanted another kind gets
    // SYM_NUMBER and must look at ref->kind.
    ref->kind = wanted == static_cast<int32_t>(SYM_FLAG) ? SYM_FLAG : SYM_NUMBER;
    ref->value = qsc_real_to_fixed(qsc_strtod(text, nullptr));
    ref->readonly = 1;
    return 1;
  }
  std::memset(ref, 0, sizeof *ref);
  ref->kind = wanted;
  char copy[kTextLimit + 1];
  std::snprintf(copy, sizeof copy, "%s", text);
  qsc_rewrite_my_alias(copy);
  int found;
  // The search starts at the second character, so a leading dot does not split the text.
  char* dot = copy[0] ? std::strchr(copy + 1, '.') : nullptr;
  if (dot) {
    *dot = 0;
    char object[kTextLimit + 1], field[kTextLimit + 1];
    std::snprintf(object, sizeof object, "%s", qsc_substitute_define(copy));
    std::snprintf(field, sizeof field, "%s", qsc_substitute_define(dot + 1));
    // Measured after define substitution: a short define that expands to more than 30 characters
    // is refused.
    if (std::strlen(object) > kPartLimit || std::strlen(field) > kPartLimit)
      return fail("%s is longer than the %zu characters of a name", std::strlen(object) > kPartLimit ? object : field,
                  kPartLimit);
    found = qsc_resolve_member(object, field, ref);
  } else {
    if (std::strlen(copy) > kPartLimit) return fail("%s is longer than the %zu characters of a name", copy, kPartLimit);
    // The preference is global to symbol lookup, so it must be put back whether or not the name
    // resolves. A wanted number prefers skills, since those are the symbols that read as numbers.
    SymbolKind saved = sym_preferred_kind;
    if (opt.v308_names) sym_preferred_kind = wanted == static_cast<int32_t>(SYM_NUMBER) ? SYM_SKILL : static_cast<SymbolKind>(wanted);
    found = qsc_resolve_name(copy, ref);
    sym_preferred_kind = saved;
  }
  if (!found) return 0;
  // Needs both pointers; a doubly indirect member leaves cell null and keeps the offset it set
  // itself.
  if (ref->cell && ref->base)
    ref->offset = static_cast<int32_t>(static_cast<char*>(ref->cell) - static_cast<char*>(ref->base));
  if (!kind_accepted(wanted, ref->kind)) {
    // A plain name reads as what it names (a skill, not its number); a field as its own kind.
    int32_t got = !dot && ref->symbol_kind ? ref->symbol_kind : ref->kind;
    return fail("%s is %s, and %s is wanted here", text, sym_kind_phrase(static_cast<SymbolKind>(got)),
                sym_kind_phrase(static_cast<SymbolKind>(wanted)));
  }
  // A SYM_FEATURE result fits any wanted kind and takes it on here, so the caller sees the kind it
  // asked for.
  if (wanted && ref->kind == static_cast<int32_t>(SYM_FEATURE)) ref->kind = wanted;
  return 1;
}
