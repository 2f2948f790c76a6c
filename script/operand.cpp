// Placeholder: stands for the operand resolver until it is built; it knows
// numbers only, and any other word is an error.
#include "script/operand.h"

#include <cstring>

#include "core/msg.h"
#include "script/lexer.h"
#include "script/symbols.h"

int qsc_resolve_operand(const char* text, OperandRef* ref) {
  if (!text || !text[0]) return 0;
  if (qsc_check_number(text, QSC_NUMBER_REAL)) {
    bool keep_flag = ref->kind == SYM_FLAG;
    std::memset(ref, 0, sizeof *ref);
    ref->kind = keep_flag ? SYM_FLAG : SYM_NUMBER;
    ref->value = qsc_real_to_fixed(qsc_strtod(text, nullptr));
    ref->readonly = 1;
    return 1;
  }
  msg_report_error(0);
  return 0;
}
