/*
 * Compiles infix text into a node array by recursive descent and stores the array as a blob that
 * is evaluated later. begin_compile resets the shared state, parse_level climbs the precedence
 * levels down to parse_unary and parse_primary, and operand_node turns a word into a cell,
 * pointer, field or constant node. The nodes, the root and the size estimate live in file-level
 * variables, so expr_payload_size and expr_write_blob have to follow a compile before the next one
 * starts. The first error ends the parse and frees the nodes. The functions that expressions can
 * call work on Fixed, where 1024 is 1.0.
 */
#include "script/expr.h"

#include <cmath>
#include <cstdlib>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/fixmath.h"
#include "core/msg.h"
#include "script/base/defines.h"
#include "script/base/symbols.h"
#include "script/expr_code.h"
#include "script/operand.h"

const Fixed* expr_time_corr_cell = nullptr;

namespace {

constexpr int kRuleTextLimit = 7999;
constexpr int kTargetLimit = 64;
constexpr int32_t kFixedMin = -2147483647 - 1;

// One infix operator. A higher level binds tighter, and code_size is what the operator adds to the
// payload estimate. A compound_base above 0 names the operation of a compound assignment: +=
// carries EXPR_ADD.
struct ExprOperator {
  const char* text;
  int length;
  int level;
  int32_t node;
  int code_size;
  int32_t compound_base;  // 0 for no compound assignment, -1 for the plain "="
};

// Matched in this order: longer operators before their prefixes.
constexpr ExprOperator kOperators[] = {
    {"||", 2, 3, EXPR_OR, 13, 0},        {"&&", 2, 4, EXPR_AND, 19, 0},
    {"!=", 2, 8, EXPR_NE, 15, 0},        {"==", 2, 8, EXPR_EQ, 15, 0},
    {"<=", 2, 9, EXPR_LE, 15, 0},        {">=", 2, 9, EXPR_GE, 15, 0},
    {"+=", 2, 2, EXPR_ASSIGN, 4, EXPR_ADD},     {"-=", 2, 2, EXPR_ASSIGN, 6, EXPR_SUB},
    {"*=", 2, 2, EXPR_ASSIGN, 21, EXPR_MUL},    {"/=", 2, 2, EXPR_ASSIGN, 14, EXPR_DIV},
    {"&=", 2, 2, EXPR_ASSIGN, 4, EXPR_BITAND},  {"|=", 2, 2, EXPR_ASSIGN, 4, EXPR_BITOR},
    {"^=", 2, 2, EXPR_ASSIGN, 4, EXPR_XOR},     {"%=", 2, 2, EXPR_ASSIGN, 10, EXPR_MOD},
    {"=", 1, 2, EXPR_ASSIGN, 6, -1},     {"|", 1, 5, EXPR_BITOR, 4, 0},
    {"^", 1, 6, EXPR_XOR, 4, 0},         {"&", 1, 7, EXPR_BITAND, 4, 0},
    {"<", 1, 9, EXPR_LT, 15, 0},         {">", 1, 9, EXPR_GT, 15, 0},
    {"+", 1, 10, EXPR_ADD, 4, 0},        {"-", 1, 10, EXPR_SUB, 6, 0},
    {"*", 1, 11, EXPR_MUL, 21, 0},       {"/", 1, 11, EXPR_DIV, 14, 0},
    {"%", 1, 11, EXPR_MOD, 10, 0},
};

struct ExprFunction {
  const char* name;
  ExprFunctionPtr fn;
};

// Names are compared without regard to case but over their full length, so SIN and sin are the
// same function and log does not match log10.
constexpr ExprFunction kFunctions[] = {
    {"RANDOM", expr_fn_random}, {"SIN", expr_fn_sin},     {"ASIN", expr_fn_asin},   {"SQRT", expr_fn_sqrt},
    {"SIGN", expr_fn_sign},     {"ABS", expr_fn_abs},     {"int", expr_fn_int},     {"tan", expr_fn_tan},
    {"atan", expr_fn_atan},     {"cos", expr_fn_cos},     {"acos", expr_fn_acos},   {"exp", expr_fn_exp},
    {"log", expr_fn_log},       {"log10", expr_fn_log10}, {"log2", expr_fn_log2},
};

// Compile-time state.
std::vector<ExprNode> nodes;  // index 0 stands for no node
int32_t root = 0;
int code_size = 0;
int assignments = 0;
bool assignment_allowed = true;
bool failed = false;
const char* cursor = nullptr;
int nesting = 0;  // parentheses and unary operators open; bounded so a hostile text cannot exhaust the stack
constexpr int kNestingLimit = 256;
char rule_text[kRuleTextLimit + 1];
char rule_target[kTargetLimit + 1];

// One report for the whole expression, with its reason.
__attribute__((format(printf, 1, 2))) void fail(const char* reason, ...) {
  if (!failed) {
    va_list values;
    va_start(values, reason);
    msg_report_error_va(reason, values);
    va_end(values);
  }
  failed = true;
}

// Gives the index of the new node. Nodes refer to each other by index because push_back may move
// the array, and the indices still hold once the array is copied into a blob.
int32_t add_node(int32_t kind, int32_t value = 0, int32_t left = -1, int32_t right = -1, void* ptr = nullptr) {
  nodes.push_back(ExprNode{kind, value, left, right, ptr});
  return static_cast<int32_t>(nodes.size() - 1);
}

bool is_stop_char(char c) {
  return c == 0 || std::strchr("-*+/()<>=!~&|^%", c) != nullptr;
}

const ExprOperator* operator_at(const char* p) {
  for (const ExprOperator& op : kOperators)
    if (strncasecmp(p, op.text, static_cast<size_t>(op.length)) == 0) return &op;
  return nullptr;
}

int32_t parse_level(int level);

// An operand word becomes a node.
int32_t operand_node(const char* word) {
  const char* text = qsc_substitute_define(word);
  OperandRef ref{};
  ref.kind = 0;
  int32_t errors_before = msg_error_count;
  if (!qsc_resolve_operand(text, &ref)) {
    // The resolver has said why; the expression is not reported again.
    if (msg_error_count == errors_before && !failed) msg_report_error();
    failed = true;
    return 0;
  }
  int32_t node;
  // The base cell holds a record pointer; ref.offset finds a second pointer in that record and
  // ref.field the value behind it. Tested before the single indirection, so it wins when both mode
  // bits are set.
  if (ref.mode & OPERAND_DOUBLY_INDIRECT) {
    node = add_node(EXPR_OBJ_FIELD, 0, ref.field, ref.offset, ref.base);
    code_size += 24;
  } else if (ref.mode & OPERAND_INDIRECT) {
    node = add_node(EXPR_PTR_OFFSET, 0, ref.offset, -1, ref.base);
    code_size += 17;
  } else if (ref.cell) {
    node = add_node(EXPR_CELL, 0, -1, -1, ref.cell);
    code_size += 5;
  } else {
    // Numbers, NULL and masks; an object constant reads as the low half of its pointer.
    node = add_node(EXPR_CONST, static_cast<int32_t>(static_cast<uint64_t>(ref.value)));
    code_size += 5;
  }
  // The wrapper makes is_assignable refuse the operand, while reads go straight through it.
  // Constants need none, since they cannot be stored into anyway.
  if (ref.readonly && (ref.cell || ref.mode)) node = add_node(EXPR_READONLY, 0, node);
  if (ref.kind == SYM_FLAG) {
    node = add_node(EXPR_FLAG, static_cast<int32_t>(ref.value), node);
    code_size += 14;
  }
  return node;
}

// Reads a word up to the next operator or parenthesis. If a ( follows, an empty word means a group
// and any other word a function call; without a ( the word is an operand.
int32_t parse_primary() {
  const char* start = cursor;
  while (!is_stop_char(*cursor)) ++cursor;
  size_t length = static_cast<size_t>(cursor - start);
  if (*cursor == '(') {
    ++cursor;
    if (++nesting > kNestingLimit) {
      fail("the expression nests more than %d parentheses deep", kNestingLimit);
      return 0;
    }
    int32_t inner = parse_level(1);
    --nesting;
    if (failed) return 0;
    if (*cursor != ')') {
      fail("a ( is not closed by its )");
      return 0;
    }
    ++cursor;
    // A plain group adds no node, so (a)=1 still has the cell a as its left side.
    if (length == 0) return inner;
    code_size += 19;
    for (const ExprFunction& f : kFunctions) {
      if (std::strlen(f.name) == length && strncasecmp(start, f.name, length) == 0)
        return add_node(EXPR_CALL, 0, -1, inner, reinterpret_cast<void*>(f.fn));
    }
    fail("%.*s is no function of an expression", static_cast<int>(length), start);
    return 0;
  }
  if (length == 0) {
    fail("an operand is missing %s", *cursor ? "before an operator" : "at the end of the expression");
    return 0;
  }
  if (length > 255) {
    fail("an operand is longer than 255 characters");
    return 0;
  }
  char word[256];
  std::memcpy(word, start, length);
  word[length] = 0;
  return operand_node(word);
}

int32_t parse_unary() {
  // Signs recurse without passing the check in parse_primary, so they are counted here against the
  // same limit.
  if ((*cursor == '-' || *cursor == '~' || *cursor == '!') && nesting >= kNestingLimit) {
    fail("the expression nests more than %d signs deep", kNestingLimit);
    return 0;
  }
  if (*cursor == '-') {
    ++cursor;
    code_size += 2;
    ++nesting;
    int32_t child = parse_unary();
    --nesting;
    return failed ? 0 : add_node(EXPR_NEG, 0, -1, child);
  }
  // Both signs build the same complement node. A ! before = is left to parse_primary, which
  // reports the missing operand.
  if (*cursor == '~' || (*cursor == '!' && cursor[1] != '=')) {
    ++cursor;
    code_size += 2;
    ++nesting;
    int32_t child = parse_unary();
    --nesting;
    return failed ? 0 : add_node(EXPR_NOT, 0, -1, child);
  }
  return parse_primary();
}

// The operand under flag and read-only wrappers, when the node is one.
bool is_assignable(int32_t node) {
  if (node <= 0) return false;
  const ExprNode& n = nodes[static_cast<size_t>(node)];
  if (n.kind == EXPR_FLAG) return is_assignable(n.left);
  return n.kind == EXPR_CELL || n.kind == EXPR_PTR_OFFSET || n.kind == EXPR_OBJ_FIELD;
}

// Parses one precedence level: operands come from the next tighter level and the loop joins them
// from the left, so 8-3-2 becomes (8-3)-2. In a+b*2 the level of + takes a, then gets b*2 whole
// from the level of *. Levels 2 to 11 are binary; from 12 on it is unary.
int32_t parse_level(int level) {
  if (level <= 1) level = 2;
  if (level >= 12) return parse_unary();
  int32_t left = parse_level(level + 1);
  while (!failed) {
    const ExprOperator* op = operator_at(cursor);
    if (!op || op->level != level) break;
    cursor += op->length;
    code_size += op->code_size;
    if (op->node == EXPR_ASSIGN) {
      if (!assignment_allowed) {
        fail("an IF or WHILE condition may not assign with %.*s: == compares", op->length, op->text);
        return 0;
      }
      // Counted over the whole text, parentheses included, so a=b=c and a=(b=1) are both refused.
      if (++assignments > 1) {
        fail("a RULE assigns once");
        return 0;
      }
      if (!is_assignable(left)) {
        fail("the left side of %.*s cannot be stored into", op->length, op->text);
        return 0;
      }
      int32_t right = parse_level(1);
      if (failed) return 0;
      // The left node serves twice, as target and as operand: a+=2 becomes ASSIGN(a, ADD(a, 2))
      // with one shared node for a.
      if (op->compound_base > 0) right = add_node(op->compound_base, 0, left, right);
      left = add_node(EXPR_ASSIGN, 0, left, right);
      break;
    }
    int32_t right = parse_level(level + 1);
    if (failed) return 0;
    left = add_node(op->node, 0, left, right);
  }
  return left;
}

// A real result as Fixed, truncated toward zero and saturated.
Fixed saturate(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return kFixedMin;
  return static_cast<Fixed>(value);
}

// Brings an angle into 0..6433 by whole turns (6433 itself is kept).
Fixed normal_angle(Fixed x) {
  // 64 bits, so that negating the smallest Fixed cannot overflow. The step is 1024 whole turns:
  // -100 becomes 6587292, and its remainder by 6433 is 6333.
  int64_t a = x;
  if (a < 0) {
    const int64_t step = 6433ll * 1024ll;
    a += ((-a) / step + 1) * step;
  }
  if (a > 6433) a %= 6433;
  return static_cast<Fixed>(a);
}

// Gives the number of nodes without the placeholder at index 0. On failure the nodes are freed, so
// a following expr_write_blob returns -1 instead of storing half an expression.
int begin_compile(const char* text, bool allow_assignment) {
  expr_free_nodes();
  nodes.push_back(ExprNode{0, 0, -1, -1, nullptr});
  failed = false;
  nesting = 0;
  assignments = 0;
  assignment_allowed = allow_assignment;
  code_size = 10;
  if (!text) {
    fail("there is no expression");
    return -1;
  }
  cursor = text;
  root = parse_level(1);
  // The text must be used up.
  if (!failed && *cursor != 0) fail("the expression cannot go on at %s", cursor);
  if (!failed && (root <= 0 || root >= static_cast<int32_t>(nodes.size()))) fail("the expression is empty");
  if (failed) {
    expr_free_nodes();
    return -1;
  }
  return static_cast<int>(nodes.size() - 1);
}

}  // namespace

// White space is not removed here as it is for a RULE; a blank would become part of the operand
// word next to it.
int expr_compile_text(const char* text, bool allow_assignment) { return begin_compile(text, allow_assignment); }

const char* expr_rule_target() { return rule_target; }

int expr_compile_rule(const char* text) {
  size_t n = 0;
  for (const char* p = text ? text : ""; *p && n < kRuleTextLimit; ++p)
    if (!std::strchr(" \n\t\f\b\r\a", *p)) rule_text[n++] = *p;
  rule_text[n] = 0;
  rule_target[0] = 0;
  size_t split = 0;
  // Starts at 1 so that the target has at least one character. In a+=b the split falls on the +,
  // which leaves a as the target.
  for (size_t i = 1; i < n; ++i) {
    if (std::strchr("=+-*|&^~%/", rule_text[i])) {
      split = i;
      break;
    }
  }
  if (split == 0 || split > kTargetLimit) {
    if (split == 0)
      msg_report_error("a RULE is written target = expression");
    else
      msg_report_error("the target of a RULE is longer than %zu characters", static_cast<size_t>(kTargetLimit));
    // Otherwise the nodes of the previous compile would still be there for expr_write_blob.
    expr_free_nodes();
    return -1;
  }
  char target[kTargetLimit + 1];
  std::memcpy(target, rule_text, split);
  target[split] = 0;
  const char* substituted = qsc_substitute_define(target);
  if (!substituted || std::strlen(substituted) > kTargetLimit) {
    msg_report_error("the target of a RULE is longer than %zu characters", static_cast<size_t>(kTargetLimit));
    expr_free_nodes();
    return -1;
  }
  std::strcpy(rule_target, substituted);
  return begin_compile(rule_text, true);
}

size_t expr_blob_size(int node_count) {
  int count = node_count + 1 > 1 ? node_count + 1 : 1;
  return static_cast<size_t>(24 * count + 16);
}

// The 7 extra bytes cover the gap that align8 may skip: 3 nodes and the placeholder take 24 x 4 +
// 16 = 112 bytes, so the payload needs at least 119.
size_t expr_payload_size(int node_count) {
  size_t blob = expr_blob_size(node_count) + 7;
  size_t estimate = static_cast<size_t>(code_size > 0 ? code_size : 0);
  return blob > estimate ? blob : estimate;
}

namespace {
// Rounds up to a multiple of 8: 0x1001 becomes 0x1008, and 0x1008 stays. Writer and reader both
// start from the payload's own address, so a payload copied to an address with another remainder
// modulo 8 would have its blob sought in the wrong place.
void* align8(void* p) {
  auto address = reinterpret_cast<uintptr_t>(p);
  return reinterpret_cast<void*>((address + 7u) & ~static_cast<uintptr_t>(7u));
}
}  // namespace

// The payload needs the room that expr_payload_size gives. Nodes are copied with their raw cell
// and function addresses, so the blob holds good just while those cells stay where they are.
int expr_write_blob(void* payload) {
  if (!payload || nodes.size() < 2) return -1;
  auto* blob = static_cast<ExprBlob*>(align8(payload));
  blob->magic = EXPR_BLOB_MAGIC;
  blob->root = root;
  blob->node_count_plus_one = static_cast<int32_t>(nodes.size());
  blob->reserved = 0;
  std::memcpy(reinterpret_cast<char*>(blob) + sizeof(ExprBlob), nodes.data(), nodes.size() * sizeof(ExprNode));
  return 0;
}

const ExprBlob* expr_blob_of(const void* payload) {
  if (!payload) return nullptr;
  auto* blob = static_cast<const ExprBlob*>(align8(const_cast<void*>(payload)));
  return blob->magic == EXPR_BLOB_MAGIC ? blob : nullptr;
}

Fixed expr_eval_blob(const void* payload) {
  // The code of one blob, flattened afresh each time (the interpreter keeps
  // its actions' code instead).
  static std::vector<ExprOp> code;
  code.clear();
  // Append comes before finish, which stores addresses of ops inside the vector that append may
  // still move. Calls must not nest, since they share the vector.
  expr_code_append(payload, &code);
  expr_code_finish(code);
  return expr_code_run(code.data());
}

void expr_free_nodes() {
  nodes.clear();
  nodes.shrink_to_fit();
  root = 0;
}

Fixed expr_fn_random(Fixed x) {
  uint32_t r = static_cast<uint32_t>(rng_next());
  return static_cast<Fixed>((static_cast<uint32_t>(x) * r) >> 15);
}
Fixed expr_fn_sin(Fixed x) { return fix_sin(normal_angle(x)); }
Fixed expr_fn_cos(Fixed x) { return fix_cos(normal_angle(x)); }
Fixed expr_fn_tan(Fixed x) { return fix_tan(normal_angle(x)); }
Fixed expr_fn_asin(Fixed x) { return fix_asin(x < -1024 ? -1024 : (x > 1024 ? 1024 : x)); }
Fixed expr_fn_acos(Fixed x) { return fix_acos(x < -1024 ? -1024 : (x > 1024 ? 1024 : x)); }
Fixed expr_fn_atan(Fixed x) { return fix_atan(x); }
Fixed expr_fn_sqrt(Fixed x) {
  if (x < 0) return kFixedMin;
  return saturate(std::sqrt(x / 1024.0) * 1024.0);
}
Fixed expr_fn_sign(Fixed x) { return x > 0 ? 1024 : (x < 0 ? -1024 : 0); }
// Negated as unsigned, so the smallest Fixed comes back unchanged rather than overflowing.
Fixed expr_fn_abs(Fixed x) { return x < 0 ? static_cast<Fixed>(0u - static_cast<uint32_t>(x)) : x; }
// Clears the 10 fraction bits, which rounds down: 1536 gives 1024, and -1536 gives -2048.
Fixed expr_fn_int(Fixed x) { return x & ~1023; }
Fixed expr_fn_exp(Fixed x) { return saturate(std::exp(x / 1024.0) * 1024.0); }

namespace {
// A negative x halts with the message, and the result is 0 if that call returns; an x of 0 gives
// the smallest Fixed in place of minus infinity. log2 of 2048 is 1024.
Fixed logarithm(Fixed x, double (*fn)(double), const char* message) {
  if (x < 0) {
    msg_halt(message, x);
    return 0;
  }
  if (x == 0) return kFixedMin;
  return saturate(fn(x / 1024.0) * 1024.0);
}
}  // namespace

Fixed expr_fn_log(Fixed x) { return logarithm(x, [](double v) { return std::log(v); }, "log argument < 0"); }
Fixed expr_fn_log10(Fixed x) { return logarithm(x, [](double v) { return std::log10(v); }, "log10 argument < 0"); }
Fixed expr_fn_log2(Fixed x) { return logarithm(x, [](double v) { return std::log2(v); }, "log2 argument < 0"); }
