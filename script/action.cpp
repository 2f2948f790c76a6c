// Actions and their instruction lists; compiling the statements that the
// instruction table describes, the conditions and the rewritten arithmetic.
#include "script/action.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/common/text.h"
#include "core/msg.h"
#include "core/options.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/symbols.h"
#include "script/expr.h"
#include "script/operand.h"
#include "script/sched.h"
#include "script/vm.h"

ScriptAction* qsc_compile_action = nullptr;
Instruction* qsc_last_instruction = nullptr;
uint64_t qsc_code_edits = 0;

namespace {

// Lists of actions compiled anew, kept until qsc_settle_lists.
struct ReplacedList {
  ScriptAction* action;
  Instruction* old_first;
};
std::vector<ReplacedList> replaced_lists;

constexpr size_t REWRITE_BUFFER_SIZE = 8000;

// Where an instruction was written, so that a report made while its action
// runs names the line; the text and the file are kept only while reports are
// echoed (-QSCERR).
struct SourceLine {
  int32_t line;
  char file[32];
  char text[80];
};
SourceLine statement_source{};
std::unordered_map<const Instruction*, SourceLine> instruction_sources;
// Where each action was named first, for the checks made after the parse.
std::unordered_map<const ScriptAction*, SourceLine> action_places;

// The statement being read, as a report shows it later.
SourceLine place_of_statement() {
  SourceLine place{};
  place.line = qsc_lexer.line;
  text_copy_cut(place.file, sizeof place.file, msg_report_file ? msg_report_file : "");
  const char* text = qsc_lexer.statement_text;
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  text_copy_cut(place.text, sizeof place.text, text);
  return place;
}

bool is_null_name(const char* name) { return !name || !name[0] || sym_compare_nocase(name, "NULL") == 0; }

// Tokens a row takes, the keyword included; -1 for any count.
int row_takes(const InstructionDef& row) {
  if (row.kinds[2] || (row.flags & (INSTR_DEF_REWRITE | INSTR_DEF_FILE_NAME))) return -1;
  if (!row.kinds[0]) return 1;
  if (!row.kinds[1]) return 2;
  return 3;
}

bool same_keyword(const InstructionDef* row, const InstructionDef* next) {
  return next < qsc_instruction_table + QSC_INSTRUCTION_ROWS && sym_compare_nocase(row->keyword, next->keyword) == 0;
}

bool passed_as_number(int32_t kind) {
  return kind == static_cast<int32_t>(SYM_SKILL) || kind == static_cast<int32_t>(SYM_NUMBER) ||
         kind == static_cast<int32_t>(SYM_FLAG);
}

// Kinds a rule may store into.
bool holds_number(int32_t kind) {
  return kind == static_cast<int32_t>(SYM_NUMBER) || kind == static_cast<int32_t>(SYM_FLAG) ||
         kind == static_cast<int32_t>(SYM_FEATURE);
}

struct RewriteForm {
  const char* keyword;
  const char* format;
  bool target_twice;  // a = a op b; else a = f(b)
};

constexpr RewriteForm rewrite_forms[] = {
    {"ADD", "%s=%s+%s", true},       {"SUB", "%s=%s-%s", true},       {"ADDT", "%s=%s+%s*TIME_CORR", true},
    {"SIN", "%s=sin(%s)", false},    {"ASIN", "%s=asin(%s)", false},  {"SQRT", "%s=sqrt(%s)", false},
    {"SIGN", "%s=sign(%s)", false},  {"ABS", "%s=abs(%s)", false},    {"RANDOMIZE", "%s=random(%s)", false},
};

// ADD a, b and its kin become the rule text they stand for.
int rewrite_arithmetic(const InstructionDef* row) {
  const RewriteForm* form = nullptr;
  for (const RewriteForm& f : rewrite_forms)
    if (sym_compare_nocase(row->keyword, f.keyword) == 0) form = &f;
  if (!form) return qsc_report_error("%s has no arithmetic form", row->keyword);
  if (qsc_next_token() != 0) return -1;
  char a[QSC_STATEMENT_TEXT_SIZE];
  std::snprintf(a, sizeof a, "%s", qsc_lexer.token);
  if (qsc_next_token() != 0) return -1;
  const char* b = qsc_lexer.token;
  static char text[REWRITE_BUFFER_SIZE];
  int written = form->target_twice ? std::snprintf(text, sizeof text, form->format, a, a, b)
                                   : std::snprintf(text, sizeof text, form->format, a, b);
  if (written < 0 || static_cast<size_t>(written) >= sizeof text)
    return qsc_report_error("the rule that %s stands for is longer than %zu characters", row->keyword, sizeof text - 1);
  return qsc_compile_rule_text(text);
}

// Whether a row's instruction stores into operand n (1 to 3): result rows and
// the rows marked so. Every such operand must be writable.
bool stores_into(const InstructionDef& row, int n) {
  if (n == 1) return (row.flags & (INSTR_DEF_RESULT | INSTR_DEF_STORES_1)) != 0;
  return n == 2 && (row.flags & INSTR_DEF_STORES_2) != 0;
}

bool inline_name_allowed_by_v368(const char* keyword) {
  static const char* const keywords[] = {"LOAD", "SAVE", "SAVE_INFO", "LOAD_INFO", "SCREENSHOT"};
  for (const char* k : keywords)
    if (sym_compare_nocase(keyword, k) == 0) return true;
  return false;
}

}  // namespace

int qsc_compile_file_name_operand(const char* keyword, int32_t opcode) {
  if (qsc_next_token() != 0) return -1;
  const char* token = qsc_lexer.token;
  TokenKind kind = qsc_lexer.token_kind;
  bool inline_name = kind == TOK_STRING || kind == TOK_FILE_NAME;
  if (!inline_name && opt.compat368 && kind == TOK_WORD && !std::strchr(token, '.') &&
      inline_name_allowed_by_v368(keyword) && !sym_lookup_typed(token, SYM_STRING)) {
    bool any_symbol = false;
    Symbol** bucket = sym_table ? sym_bucket_of(token) : nullptr;
    if (bucket && sym_find(token, *bucket)) any_symbol = true;
    inline_name = !any_symbol;
  }
  if (inline_name) {
    size_t length = std::strlen(token);
    if (length > QSC_INLINE_NAME_MAX)
      return qsc_report_error("the file name %s is longer than %d characters", token, QSC_INLINE_NAME_MAX);
    // The payload starts right after wide; the record holds pointers and so
    // lies at the payload's first 8-aligned address.
    int made = qsc_new_instruction(opcode, static_cast<int64_t>(sizeof(QscInlineName) + alignof(QscInlineName)));
    if (made < 0) return made;
    auto* record = qsc_inline_name_of(qsc_last_instruction);
    std::memcpy(record->name, token, length);
    record->string.text = record->name;
    record->string.capacity = static_cast<int32_t>(sizeof record->name);
    record->string.line_count = 1;
    record->string.cursor = -1;
    // Operand 1 holds the record's address as a named STRING operand does, so
    // the interpreter reads both the same way.
    qsc_last_instruction->op1_field = static_cast<int64_t>(reinterpret_cast<intptr_t>(&record->string));
    qsc_last_instruction->op1_base = &qsc_last_instruction->op1_field;
    qsc_last_instruction->wide |= INSTR_OP1_WIDE;
    return 1;
  }
  int made = qsc_new_instruction(opcode, 0);
  if (made < 0) return made;
  OperandRef ref;
  if (!qsc_resolve_text(token, SYM_STRING, &ref)) return -1;
  qsc_store_operand(qsc_last_instruction, 1, ref);
  qsc_last_instruction->wide |= INSTR_OP1_WIDE;
  return 1;
}

// --- Actions ------------------------------------------------------------------

ScriptAction* qsc_get_action(const char* name) {
  if (is_null_name(name)) return nullptr;
  if (sym_insert(name, SYM_ACTION, nullptr) == -2) return nullptr;
  // An existing action is reused; a name that another kind holds refuses it.
  Symbol* entry = sym_last;
  if (!entry || entry->kind != SYM_ACTION) return nullptr;
  if (entry->object) return static_cast<ScriptAction*>(entry->object);
  // The action keeps its own copy of the name: the level start sweeps the
  // symbols, and reports made while the action runs must still name it.
  size_t length = std::strlen(entry->name);
  auto* action = static_cast<ScriptAction*>(mem_alloc(sizeof(ScriptAction) + length + 1));
  if (!action) return nullptr;
  action->index = qsc_action_list ? qsc_action_list->index + 1 : 0;
  action->name = reinterpret_cast<char*>(action + 1);
  std::memcpy(action->name, entry->name, length + 1);
  action->next = qsc_action_list;
  qsc_action_list = action;
  entry->object = action;
  action_places[action] = place_of_statement();
  return action;
}

int qsc_read_action_list(ScriptAction** slots) {
  for (int i = 0;; ++i) {
    qsc_lexer.token_required = i == 0 ? 1 : 0;
    int got = qsc_next_token();
    qsc_lexer.token_required = 1;
    if (got != 0) return i == 0 ? -1 : 1;
    if (i >= QSC_ACTION_LIST_SLOTS) return qsc_report_error("at most %d actions can be listed", QSC_ACTION_LIST_SLOTS);
    slots[i] = qsc_get_action(qsc_lexer.token);
  }
}

void qsc_free_instructions(Instruction* first) {
  if (first) ++qsc_code_edits;
  while (first) {
    Instruction* next = first->next;
    instruction_sources.erase(first);
    if (first->opcode == OP_EXIT) mem_free(first->target.pointer);  // its own copy of the EXIT text
    mem_free(first);
    first = next;
  }
}

void qsc_free_actions() {
  // The parked runs and resume points go with the actions.
  for (const ReplacedList& r : replaced_lists) qsc_free_instructions(r.old_first);
  replaced_lists.clear();
  action_places.clear();
  while (ScriptAction* action = qsc_action_list) {
    qsc_action_list = action->next;
    qsc_free_instructions(action->first);
    mem_free(action);
  }
  qsc_compile_action = nullptr;
  qsc_last_instruction = nullptr;
}

void qsc_report_unwritten_actions() {
  for (ScriptAction* a = qsc_action_list; a; a = a->next) {
    if (a->first) continue;
    auto place = action_places.find(a);
    if (place != action_places.end() && place->second.file[0])
      msg_report_error_at(place->second.file, place->second.line, place->second.text,
                          "the action %s is named but never given an instruction", a->name);
    else
      msg_report_error("the action %s is named but never given an instruction", a->name);
  }
}

void qsc_empty_action(ScriptAction* action) {
  if (!action) return;
  // The resume point stays in the old list until the lists settle.
  if (action->first) replaced_lists.push_back(ReplacedList{action, action->first});
  action->first = nullptr;
  ++qsc_code_edits;
}

int32_t qsc_instruction_place(const Instruction* first, const Instruction* at) {
  int32_t place = 0;
  for (const Instruction* i = first; i; i = i->next, ++place)
    if (i == at) return place;
  return -1;
}

Instruction* qsc_instruction_at(Instruction* first, int32_t place) {
  Instruction* i = first;
  for (; i && place > 0; --place) i = i->next;
  return place < 0 ? nullptr : i;
}

void qsc_settle_lists() {
  if (replaced_lists.empty() || vm_run_depth() > 0) return;
  for (const ReplacedList& r : replaced_lists) {
    ScriptAction* action = r.action;
    sched_move_entries(action, r.old_first, action->first);
    Instruction* at = action->resume;
    int32_t place = qsc_instruction_place(r.old_first, at);
    if (place >= 0) {
      // A wait counted in place goes on with its count.
      Instruction* moved = qsc_instruction_at(action->first, place);
      bool same = moved && moved->opcode == at->opcode;
      action->resume = same ? moved : action->first;
      if (same && (r.old_first->mode & INSTR_WAIT_COUNTING) && (at->opcode == OP_WAIT || at->opcode == OP_WAITT)) {
        moved->target.number = at->target.number;
        action->first->mode |= INSTR_WAIT_COUNTING;
      }
    } else if (!at) {
      action->resume = action->first;
    }
    qsc_free_instructions(r.old_first);
  }
  replaced_lists.clear();
}

void vm_rewind_actions() {
  for (ScriptAction* action = qsc_action_list; action; action = action->next) {
    if (!action->first) continue;
    action->resume = action->first;
    action->first->mode &= static_cast<uint8_t>(~INSTR_WAIT_COUNTING);
  }
}

int qsc_new_instruction(int32_t opcode, int64_t payload_size) {
  if (payload_size < 0) return -1;
  if (!qsc_compile_action) return -2;
  // The record's last seven bytes already belong to the payload.
  size_t size = sizeof(Instruction) + static_cast<size_t>(payload_size);
  auto* instruction = static_cast<Instruction*>(mem_alloc(size));
  if (!instruction) return -2;
  ++qsc_code_edits;
  instruction->opcode = opcode;
  if (qsc_last_instruction && qsc_compile_action->first)
    qsc_last_instruction->next = instruction;
  else
    qsc_compile_action->first = instruction;
  if (!qsc_compile_action->resume) qsc_compile_action->resume = qsc_compile_action->first;
  qsc_last_instruction = instruction;
  // Made while an action's statements are read: the statement is its source.
  if (qsc_lexer.block_mode == BLOCK_ACTION) instruction_sources[instruction] = statement_source;
  return 0;
}

void qsc_mark_statement_source() {
  statement_source.line = qsc_lexer.line;
  statement_source.file[0] = 0;
  statement_source.text[0] = 0;
  if (!msg_echo_errors) return;
  text_copy_cut(statement_source.file, sizeof statement_source.file, msg_report_file ? msg_report_file : "");
  const char* text = qsc_lexer.statement_text;
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  size_t n = 0;
  while (n < sizeof statement_source.text - 1 && text[n]) {
    statement_source.text[n] = text[n];
    ++n;
  }
  statement_source.text[n] = 0;
}

bool qsc_instruction_source(const Instruction* instruction, int32_t* line, const char** text, const char** file) {
  auto found = instruction_sources.find(instruction);
  if (found == instruction_sources.end()) return false;
  if (line) *line = found->second.line;
  if (text) *text = found->second.text;
  if (file) *file = found->second.file;
  return true;
}

void qsc_store_operand(Instruction* instruction, int operand, const OperandRef& ref) {
  static constexpr uint8_t indirect_bits[3] = {INSTR_OP1_INDIRECT, INSTR_OP2_INDIRECT, INSTR_OP3_INDIRECT};
  static constexpr uint8_t doubly_bits[3] = {INSTR_OP1_DOUBLY, INSTR_OP2_DOUBLY, INSTR_OP3_DOUBLY};
  if (operand < 1 || operand > 3) return;
  int n = operand - 1;
  void* base;
  int64_t offset = 0;
  int64_t field = 0;
  uint8_t mode = 0;
  if (ref.mode & OPERAND_DOUBLY_INDIRECT) {
    base = ref.base;
    offset = ref.offset;
    field = ref.field;
    mode = doubly_bits[n];
  } else if (ref.mode & OPERAND_INDIRECT) {
    base = ref.base;
    offset = ref.offset;
    mode = indirect_bits[n];
  } else if (ref.cell) {
    // A direct cell: its offset in the record it belongs to (a skill's VAL,
    // MIN or MAX, an object's field), as the indirect forms keep it, so that
    // the clamp, the setters and the GROUND rule find the record alike.
    base = ref.cell;
    offset = ref.base ? static_cast<int64_t>(static_cast<char*>(ref.cell) - static_cast<char*>(ref.base)) : 0;
  } else {
    // A constant lives in the instruction's own slot of that operand.
    int64_t* slot = n == 0 ? &instruction->op1_field : n == 1 ? &instruction->op2_field : &instruction->fn.number;
    *slot = ref.value;
    base = slot;
  }
  instruction->mode |= mode;
  switch (n) {
    case 0:
      instruction->op1_base = base;
      instruction->op1_offset = offset;
      if (mode) instruction->op1_field = field;
      break;
    case 1:
      instruction->op2_base = base;
      instruction->op2_offset = offset;
      if (mode) instruction->op2_field = field;
      break;
    default:
      // Operand 3 keeps its offset in target, which only the indirect forms read.
      instruction->op3_base = base;
      if (mode) {
        instruction->target.number = offset;
        instruction->fn.number = field;
      }
      break;
  }
}

// --- Statements of the instruction table --------------------------------------

const InstructionDef* qsc_find_instruction_def(const char* keyword) {
  if (!keyword) return nullptr;
  for (const InstructionDef& row : qsc_instruction_table)
    if (sym_compare_nocase(row.keyword, keyword) == 0) return &row;
  return nullptr;
}

int qsc_compile_rule_text(const char* text) {
  int nodes = expr_compile_rule(text);
  if (nodes < 0) return -1;
  int made = qsc_new_instruction(OP_RULE, static_cast<int64_t>(expr_payload_size(nodes)));
  if (made < 0) return made;
  Instruction* instruction = qsc_last_instruction;
  uint8_t* payload = instruction_payload(instruction);
  if (expr_write_blob(payload) != 0) return qsc_report_error("the expression does not fit its instruction");
  instruction->fn.pointer = payload;
  OperandRef target;
  if (!qsc_resolve_text(expr_rule_target(), SYM_ANY, &target)) {
    instruction->opcode = OP_NOP;
    return -1;
  }
  // A rule stores a 32-bit number: a target that holds a pointer (an action
  // slot, an object or region cell, a texture) would be left half written.
  if (target.readonly || !holds_number(target.kind)) {
    instruction->opcode = OP_NOP;
    if (target.readonly) return qsc_report_error("a RULE cannot store into %s", expr_rule_target());
    return qsc_report_error("a RULE stores a number, and %s is %s", expr_rule_target(),
                            sym_kind_phrase(static_cast<SymbolKind>(target.kind)));
  }
  qsc_store_operand(instruction, 1, target);
  if (target.symbol_kind == static_cast<int32_t>(SYM_SKILL)) instruction->link_flags |= INSTR_CLAMP_SKILL;
  return 1;
}

int qsc_compile_table_instruction(const InstructionDef* row) {
  if (!row) return -1;
  if (row->flags & INSTR_DEF_CONDITION) return qsc_compile_condition(row);
  int tokens = qsc_lexer.token_count;
  const int fewest = row_takes(*row) - 1;
  for (;;) {
    int takes = row_takes(*row);
    if (takes < 0 || tokens <= takes) break;
    if (!same_keyword(row, row + 1)) {
      int most = takes - 1;
      if (most == fewest)
        return qsc_report_error("%s takes %d operand%s, not %d", row->keyword, most, most == 1 ? "" : "s", tokens - 1);
      return qsc_report_error("%s takes %d to %d operands, not %d", row->keyword, fewest, most, tokens - 1);
    }
    ++row;
  }
  if (row->flags & INSTR_DEF_REWRITE) return rewrite_arithmetic(row);

  bool native = (row->flags & INSTR_DEF_NATIVE) != 0;
  int32_t opcode = row->opcode;
  if (native) {
    int index = (row->kinds[0] ? 1 : 0) | (row->kinds[1] ? 2 : 0) | (row->kinds[2] ? 4 : 0) |
                ((row->flags & INSTR_DEF_RESULT) ? 8 : 0);
    opcode = vm_native_opcode(index);
  }

  int first = 1;
  if ((row->flags & INSTR_DEF_FILE_NAME) && row->kinds[0] == static_cast<int32_t>(SYM_STRING)) {
    int done = qsc_compile_file_name_operand(row->keyword, opcode);
    if (done < 0) return done;
    first = 2;
  } else {
    int made = qsc_new_instruction(opcode, 0);
    if (made < 0) return made;
  }
  Instruction* instruction = qsc_last_instruction;
  if (native)
    instruction->fn.pointer = row->native;
  else if (row->request)
    instruction->fn.value = row->request;

  for (int n = first; n <= 3; ++n) {
    int32_t kind = row->kinds[n - 1];
    if (!kind) break;
    OperandRef ref;
    const char* fallback = !native ? nullptr : n == 2 ? row->default2 : n == 3 ? row->default3 : nullptr;
    int got = fallback ? qsc_resolve_text(fallback, kind, &ref)
                       : qsc_read_operand(kind, &ref);
    if (got <= 0) return -1;
    if (ref.readonly && stores_into(*row, n)) {
      instruction->opcode = OP_NOP;
      return qsc_report_error("%s cannot store into %s", row->keyword, qsc_lexer.token);
    }
    if (n == 1 && ref.symbol_kind == static_cast<int32_t>(SYM_SKILL)) instruction->link_flags |= INSTR_CLAMP_SKILL;
    qsc_store_operand(instruction, n, ref);
    if (native && !passed_as_number(kind)) instruction->wide |= static_cast<uint8_t>(1u << (n - 1));
  }
  return 1;
}

int qsc_compile_condition(const InstructionDef* row) {
  if (!row) return -1;
  int made = qsc_new_instruction(row->opcode, 0);
  if (made < 0) return made;
  Instruction* instruction = qsc_last_instruction;
  OperandRef a;
  int got = qsc_read_operand(SYM_ANY, &a);
  if (got < 0) return -1;
  if (got == 0) {
    // The resolver has reported; the statement stays as a no-op.
    instruction->opcode = OP_NOP;
    return 1;
  }
  int32_t kind = a.kind;
  if (kind == static_cast<int32_t>(SYM_FLOOR_TEX) || kind == static_cast<int32_t>(SYM_CEIL_TEX) ||
      kind == static_cast<int32_t>(SYM_OBJ_TEXTURE))
    kind = static_cast<int32_t>(SYM_TEXTURE);
  OperandRef b;
  if (qsc_read_operand(kind, &b) <= 0) return -1;
  qsc_store_operand(instruction, 1, a);
  qsc_store_operand(instruction, 2, b);

  if (a.kind == static_cast<int32_t>(SYM_FLAG)) {
    int64_t v = b.value;
    int32_t opcode;
    switch (row->opcode) {
      case OP_IF_ABOVE:
        if (v != 0) return qsc_report_error("%s compares a flag with 0 only", row->keyword);
        opcode = OP_IF_FLAG_SET;
        break;
      case OP_IF_BELOW:
        if (v <= 0) return qsc_report_error("%s compares a flag with a number above 0 only", row->keyword);
        opcode = OP_IF_FLAG_CLEAR;
        break;
      case OP_IF_EQUAL: opcode = v != 0 ? OP_IF_FLAG_SET : OP_IF_FLAG_CLEAR; break;
      default: opcode = v != 0 ? OP_IF_FLAG_CLEAR : OP_IF_FLAG_SET; break;
    }
    instruction->opcode = opcode;
    instruction->fn.value = static_cast<int32_t>(a.value);
  }

  instruction->link_flags |= INSTR_NEEDS_LINK;
  qsc_lexer.token_required = 0;
  int label = qsc_next_token();
  qsc_lexer.token_required = 1;
  if (label == 0) {
    Label* bound = qsc_bind_label(qsc_lexer.token, nullptr, false);
    if (!bound) return -1;
    instruction->target.pointer = bound;
  }
  return 1;
}
