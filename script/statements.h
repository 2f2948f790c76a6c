// The body of ACTION and RULES blocks: the statements outside the instruction
// table (RULE, IF, WHILE, ELSE, SET, GOTO, WAIT, EXIT ...), jump labels, the
// block stack of IF, WHILE and ELSE, and the link pass that resolves jumps.
#pragma once
#include <cstdint>

#include "script/action.h"
#include "script/base/records.h"

struct Label {
  Label* next;
  int32_t numeric;     // 0 when the name is a number (SKIP n)
  int32_t defined;     // 1 once the label statement was read
  char* name;
  Instruction* bound;  // the instruction after which it stands; null: before the first
};

constexpr int QSC_BLOCK_STACK = 62;
constexpr int QSC_LABEL_MAX = 30;

// Body handler of an action: compiles the lexer's statement. 1, -1 error, -2 out of memory.
int qsc_compile_statement();
// End handler: links the jumps and closes the action.
void qsc_end_action();
// Frees the label list of the action being compiled.
void qsc_reset_labels();
// The link pass over the action's instructions marked for linking.
void qsc_link_action(ScriptAction* action);
