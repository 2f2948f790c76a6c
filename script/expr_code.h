// The stack code of expressions: an expression's node tree (the EXPR blob of
// an instruction) flattened once into a short run of operations on an
// accumulator and a stack, with the common shapes (an operand and a constant,
// two operands) as single operations. Every rule of script arithmetic lives in
// the code's runner; the interpreter runs it for RULE, IF and WHILE, and
// expr_eval_blob flattens and runs a blob in one go.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/types.h"

// The binary operations. R forms read their right operand through a pointer
// (a cell, or a constant kept in the operation itself); the reversed ones
// (RSUB, RDIV, RMOD) take the pointer's value as their left operand.
#define EXPR_BINARY_OPERATIONS(X) \
  X(ADD) X(SUB) X(MUL) X(DIV) X(MOD) X(LT) X(GT) X(LE) X(GE) X(EQ) X(NE) X(LAND) X(LOR) X(BAND) X(XOR) X(BOR) \
  X(RSUB) X(RDIV) X(RMOD)

enum ExprCode : uint8_t {
  XC_END,     // the value is the accumulator
  XC_CONST,   // push; the accumulator := k
  XC_CELL,    // push; the accumulator := the int32 at p
  XC_PTR,     // push; the int32 at (pointer at p) + k, 0 through a null pointer
  XC_FIELD,   // push; the int32 at (pointer at ((pointer at p) + k2)) + k
  XC_NEG,
  XC_NOT,
  XC_CALL,    // the function p of the accumulator (0 without a function)
  XC_FLAG,    // 1024 when the accumulator shares a bit with the mask k
  XC_ASSIGN,  // stores the accumulator where form, p, k and k2 say (a flag's mask k3)
#define EXPR_CODE_FORMS(name) XC_##name##_SS, XC_##name##_SR, XC_##name##_RR,
  EXPR_BINARY_OPERATIONS(EXPR_CODE_FORMS)
#undef EXPR_CODE_FORMS
  XC_COUNT
};
// SS: the accumulator := (popped) op (accumulator); SR: the accumulator :=
// (accumulator) op (value at q); RR: push, then the accumulator := (value at
// p) op (value at q).

struct ExprOp {
  uint8_t code;
  uint8_t form;       // XC_ASSIGN: how the target is reached (XC_CELL, XC_PTR, XC_FIELD; XC_END: not at all)
  uint8_t flag;       // XC_ASSIGN: the target is a flag, whose mask's bits are set or cleared
  uint8_t constants;  // bit 0: p stands for the constant k, bit 1: q for k2 (see expr_code_finish)
  int32_t k;          // constant, mask, offset
  int32_t k2;         // second constant; the pointer field's offset of a doubly indirect operand
  int32_t k3;         // XC_ASSIGN: the flag's mask
  const void* p;      // cell, base cell or function; of a product, the left operand's cell or null
  const void* q;      // the right operand's cell or null
};

// Appends the code of the blob in payload (the code of 0 when there is none)
// and its XC_END, and makes room for the stack the code needs. When the
// blob's root stores into direct_cell, a plain cell that the caller stores the
// value into itself, only the stored value is flattened.
void expr_code_append(const void* payload, std::vector<ExprOp>* code, const void* direct_cell = nullptr);
// Points the operations' constant operands at their own constants; to be
// called once the code has its final place in memory.
void expr_code_finish(std::span<ExprOp> code);
// Runs finished code to its XC_END. Runs do not nest: nothing an expression
// calls evaluates another.
Fixed expr_code_run(const ExprOp* code);
