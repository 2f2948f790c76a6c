// Expressions: the infix expressions of RULE statements, of the rewritten
// arithmetic instructions and of IF and WHILE conditions, over Fixed numbers.
// Compiling builds a node array; the array is stored as an EXPR blob in the
// instruction's payload and evaluated each time the instruction runs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/types.h"

enum ExprKind : int32_t {
  EXPR_ADD = 1,
  EXPR_SUB = 2,
  EXPR_NOT = 3,
  EXPR_NEG = 4,
  EXPR_DIV = 5,
  EXPR_MUL = 7,
  EXPR_CALL = 8,
  EXPR_CONST = 9,
  EXPR_CELL = 10,
  EXPR_PTR_OFFSET = 11,
  EXPR_OBJ_FIELD = 12,
  EXPR_READONLY = 13,
  EXPR_LT = 14,
  EXPR_GT = 15,
  EXPR_LE = 16,
  EXPR_GE = 17,
  EXPR_EQ = 18,
  EXPR_NE = 19,
  EXPR_AND = 20,
  EXPR_OR = 21,
  EXPR_BITAND = 22,
  EXPR_XOR = 23,
  EXPR_BITOR = 24,
  EXPR_MOD = 25,
  EXPR_ASSIGN = 26,
  EXPR_FLAG = 27,
};

using ExprFunctionPtr = Fixed (*)(Fixed);

struct ExprNode {
  int32_t kind;
  int32_t value;  // constant, flag mask
  int32_t left;   // left child; field offset for field nodes; -1 none
  int32_t right;  // right child; pointer field offset for EXPR_OBJ_FIELD; -1 none
  void* ptr;      // cell address, base cell address or function
};
static_assert(sizeof(ExprNode) == 24, "an expression node is 24 bytes");

constexpr int32_t EXPR_BLOB_MAGIC = 0x45585052;

// The blob as it lies in the payload, followed by nodes 0 .. count.
struct ExprBlob {
  int32_t magic;
  int32_t root;
  int32_t node_count_plus_one;
  int32_t reserved;
};
static_assert(sizeof(ExprBlob) == 16, "the blob header is 16 bytes");

// RULE text: squeezes out white space, takes the target before the first
// operator, parses. Gives the node count (at least 1) or -1 after a report.
int expr_compile_rule(const char* text);
// The target text split off by the last expr_compile_rule (after define substitution).
const char* expr_rule_target();
// A whole text; with assignments forbidden (IF and WHILE conditions) an
// assignment is an error. Gives the node count or -1.
int expr_compile_text(const char* text, bool allow_assignment = true);

size_t expr_blob_size(int node_count);
// Payload bytes for the nodes just compiled: room for the blob at the next
// 8-aligned address.
size_t expr_payload_size(int node_count);
// Writes the compiled nodes as a blob at the first 8-aligned address of the
// payload; 0, or -1 when nothing is compiled.
int expr_write_blob(void* payload);
// Evaluates a blob; 0 when the payload holds none.
Fixed expr_eval_blob(const void* payload);
// Frees the compile-time node array.
void expr_free_nodes();

// The blob inside a payload (at its first 8-aligned address), or null.
const ExprBlob* expr_blob_of(const void* payload);

// The value cell of the predefined skill TIME_CORR, for the rounding rule of
// products (set when the predefined skills are bound; null before).
extern const Fixed* expr_time_corr_cell;

// The functions of expressions.
Fixed expr_fn_random(Fixed x);
Fixed expr_fn_sin(Fixed x);
Fixed expr_fn_asin(Fixed x);
Fixed expr_fn_sqrt(Fixed x);
Fixed expr_fn_sign(Fixed x);
Fixed expr_fn_abs(Fixed x);
Fixed expr_fn_int(Fixed x);
Fixed expr_fn_tan(Fixed x);
Fixed expr_fn_atan(Fixed x);
Fixed expr_fn_cos(Fixed x);
Fixed expr_fn_acos(Fixed x);
Fixed expr_fn_exp(Fixed x);
Fixed expr_fn_log(Fixed x);
Fixed expr_fn_log10(Fixed x);
Fixed expr_fn_log2(Fixed x);

// Fixed arithmetic as scripts see it.
Fixed expr_mul(Fixed a, Fixed b);
// b = 0 notes the division and gives 0.
Fixed expr_div(Fixed a, Fixed b);
Fixed expr_mod(Fixed a, Fixed b);
