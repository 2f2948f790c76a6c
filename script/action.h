// The compiler of action bodies and the instruction table's row record; the
// actions and instructions it builds are records of script/base/records.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "script/base/records.h"
#include "script/base/stringdef.h"

// Flags of an instruction-table row.
constexpr uint32_t INSTR_DEF_RESULT = 0x08;     // the native returns a value for operand 1
constexpr uint32_t INSTR_DEF_REWRITE = 0x10;    // rewritten into an expression
constexpr uint32_t INSTR_DEF_NATIVE = 0x40;
constexpr uint32_t INSTR_DEF_FILE_NAME = 0x80;  // operand 1 may be a file name
constexpr uint32_t INSTR_DEF_CONDITION = 0x100;
// The instruction stores into operand 1 (as result rows do), or into operand 2.
constexpr uint32_t INSTR_DEF_STORES_1 = 0x200;
constexpr uint32_t INSTR_DEF_STORES_2 = 0x400;

struct InstructionDef {
  const char* keyword;
  int32_t opcode;   // for native rows, chosen by the operand shape
  void* native;     // native function of native rows, else null
  int32_t kinds[3]; // SymbolKind of operands 1 to 3, 0 = no operand
  uint32_t flags;
  int32_t request;  // request code of file requests
  const char* default2;
  const char* default3;
};

// Counts every change of any action's instruction list: an instruction made
// or freed, a list linked. The interpreter's decoded forms belong to one count.
extern uint64_t qsc_code_edits;

// --- The compiler of action bodies ------------------------------------------

struct OperandRef;

constexpr int QSC_INSTRUCTION_ROWS = 86;
constexpr int QSC_ACTION_LIST_SLOTS = 16;  // EACH_SEC, EACH_TICK
constexpr int QSC_INLINE_NAME_MAX = 12;    // inline file names of LOAD, SAVE, SCREENSHOT ...

// The instruction keyword table, scanned in row order; rows of one keyword
// are consecutive overloads chosen by the operand count.
extern const InstructionDef qsc_instruction_table[QSC_INSTRUCTION_ROWS];
// Opcode of a native row by operand shape: bit 0 operand 1, bit 1 operand 2,
// bit 2 operand 3, bit 3 the row returns a value. Use vm_native_opcode().
extern const int32_t vm_native_opcode_table[12];
int32_t vm_native_opcode(int index);

// The action being compiled and its last instruction (null between actions).
// The ACTION header sets qsc_compile_action; qsc_new_instruction appends.
extern ScriptAction* qsc_compile_action;
extern Instruction* qsc_last_instruction;

// Finds or creates the action of that name; "NULL" and empty names give null,
// as does a name that another kind holds (reported) or exhausted memory.
ScriptAction* qsc_get_action(const char* name);
// Reads the statement's remaining tokens as up to 16 action names into slots
// ("NULL" empties a slot; slots after the last name keep their action).
// 1, or -1 after a report (a 17th name).
int qsc_read_action_list(ScriptAction** slots);
void qsc_free_instructions(Instruction* first);
// The world release: every action record and its instructions.
void qsc_free_actions();
// After the parse: reports each action that was named but never given an
// instruction, at the statement that named it first.
void qsc_report_unwritten_actions();
// The action is to be compiled anew: its list is emptied. The old list stays
// until qsc_settle_lists, since a run under way may still walk it and parked
// runs wait in it.
void qsc_empty_action(ScriptAction* action);
// Once no run is under way (else nothing happens; the outermost run's end
// calls it again): what points into the lists of actions compiled anew (their
// resume points, their parked runs) moves to the same place of the new list,
// and the old lists are freed.
void qsc_settle_lists();
// The 0-based place of an instruction in the list that begins at first, or
// -1 when it is not in it; the instruction at a place, or null past the end.
int32_t qsc_instruction_place(const Instruction* first, const Instruction* at);
Instruction* qsc_instruction_at(Instruction* first, int32_t place);
// After a save game is loaded: every action resumes at its first instruction.
void vm_rewind_actions();
// Appends a zeroed instruction (96 bytes + payload) to qsc_compile_action and
// makes it qsc_last_instruction: 0, -1 for a negative size, -2 out of memory
// (also when no action is being compiled).
int qsc_new_instruction(int32_t opcode, int64_t payload_size);
// The statement being compiled becomes the source of the instructions made
// for it: its line always, its text and file while reports are echoed.
void qsc_mark_statement_source();
// The line, statement text and file an instruction was compiled from (the
// text and file empty when they were not kept); false for an instruction
// without a source. Any of the outputs may be null.
bool qsc_instruction_source(const Instruction* instruction, int32_t* line, const char** text,
                            const char** file = nullptr);

// The first instruction-table row of that keyword (case folded), or null.
const InstructionDef* qsc_find_instruction_def(const char* keyword);
// Compiles the current statement from its first matching row (the lexer's
// keyword already taken): 1 accepted, -1 error (reported), -2 out of memory.
int qsc_compile_table_instruction(const InstructionDef* row);
// IF_ABOVE, IF_BELOW, IF_EQUAL, IF_NEQUAL a, b [, label]; results as above.
int qsc_compile_condition(const InstructionDef* row);
// A RULE text ("target = expression") as one OP_RULE instruction with the
// expression blob in its payload; results as above.
int qsc_compile_rule_text(const char* text);

// Makes an instruction of that opcode whose operand 1 is the statement's next
// token as a file name: an inline name (a string literal, an angle-bracket
// name, or with -V368 a plain unknown word for LOAD, SAVE ...) kept in the
// payload, or a STRING. 1, -1 after a report, -2 out of memory.
int qsc_compile_file_name_operand(const char* keyword, int32_t opcode);

// Stores a resolved operand (1, 2 or 3) into the last-made instruction's
// fields: direct cells, constants in the instruction's own slot, and the
// indirect and doubly indirect forms with their mode bits.
void qsc_store_operand(Instruction* instruction, int operand, const OperandRef& ref);

// An inline file name (LOAD "save1", 0): a record shaped like a STRING whose
// text is the name, kept in the instruction's payload.
struct QscInlineName {
  StringDef string;  // text points at name; capacity and line count as a STRING has them
  char name[QSC_INLINE_NAME_MAX + 4];
};

// The inline name record of an instruction's payload (its first 8-aligned address).
inline QscInlineName* qsc_inline_name_of(Instruction* instruction) {
  uintptr_t at = reinterpret_cast<uintptr_t>(instruction_payload(instruction));
  at = (at + alignof(QscInlineName) - 1) & ~static_cast<uintptr_t>(alignof(QscInlineName) - 1);
  return reinterpret_cast<QscInlineName*>(at);
}

// Labels of the action being compiled (the action statements own them):
// binds name to the instruction after which it stands (null: before the first
// one), or with where null and bind false only refers to it. Null after a report.
struct Label;
Label* qsc_bind_label(const char* name, Instruction* where, bool bind);
// The ACTION and RULES block header: 0 not mine, 1 open, -2 no action record.
int qsc_begin_action();
