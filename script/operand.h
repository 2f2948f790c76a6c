// Operand references: what an operand text (12.5, door1, MY.SPEED, EACH_TICK.3,
// KEY_A ...) names, where its value lives and whether it may be written.
#pragma once
#include <cstdint>

// Operand addressing modes.
constexpr uint8_t OPERAND_INDIRECT = 0x01;         // the pointer stored at base, plus offset
constexpr uint8_t OPERAND_DOUBLY_INDIRECT = 0x04;  // the pointer at (pointer at base) + offset, plus field

struct OperandRef {
  void* base;           // object, skill, synonym cell or slot; null for constants
  void* cell;           // address of the value (indirect forms: base + offset)
  int32_t symbol_kind;  // kind of the symbol that was found
  int32_t kind;         // in: wanted kind (0 = any); out: the operand's kind
  int64_t value;        // a constant: number x 1024, object pointer, flag mask, target mode, function
  int32_t offset;       // cell - base
  int32_t field;        // doubly indirect: offset of the field in the record reached
  uint8_t mode;         // OPERAND_INDIRECT, OPERAND_DOUBLY_INDIRECT
  uint8_t readonly;     // 1: may not be written
};

// 1 resolved, 0 not (an error has been reported, except for an empty text).
int qsc_resolve_operand(const char* text, OperandRef* ref);
