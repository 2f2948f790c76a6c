/*
 * Turns the node tree of an expression blob into a flat list of ops and runs it on an accumulator
 * with a small stack. expr_code_append emits the ops of one blob, expr_code_finish points constant
 * operands at the ops that hold them, and expr_code_run jumps from op to op until XC_END. The
 * order matters: finish needs the list in its final place, and append also grows the shared stack
 * to the depth a run needs. The Fixed product, quotient and remainder that scripts see are here
 * too.
 */
#include "script/expr_code.h"

#include <cstring>

#include "core/msg.h"

#include "script/expr.h"
#include "script/vm.h"

namespace {

// Built from the same list as the jump table's binary part and the handlers, so an operation's
// position in that list numbers it in all three.
enum Binary : uint8_t {
#define EXPR_BINARY_INDEX(name) B_##name,
  EXPR_BINARY_OPERATIONS(EXPR_BINARY_INDEX)
#undef EXPR_BINARY_INDEX
};

constexpr uint8_t kFirstBinary = XC_ADD_SS;
// Opcode of an operation in one of three forms. ss: left operand on the stack, right in the
// accumulator; sr: left in the accumulator, right read through q; rr: both read through p and q.
// Operation 2 has its forms at kFirstBinary + 6, 7 and 8.
constexpr uint8_t ss(Binary b) { return static_cast<uint8_t>(kFirstBinary + 3 * b); }
constexpr uint8_t sr(Binary b) { return static_cast<uint8_t>(kFirstBinary + 3 * b + 1); }
constexpr uint8_t rr(Binary b) { return static_cast<uint8_t>(kFirstBinary + 3 * b + 2); }
static_assert(sr(B_SUB) == XC_SUB_SR && rr(B_RMOD) == XC_RMOD_RR, "three forms per binary operation");

constexpr uint8_t kPConstant = 0x01;
constexpr uint8_t kQConstant = 0x02;

// The evaluation stack; runs do not nest, so one serves every run.
std::vector<Fixed> stack(32);

Fixed wrap_add(Fixed a, Fixed b) { return static_cast<Fixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
Fixed wrap_sub(Fixed a, Fixed b) { return static_cast<Fixed>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// a x b, and the smallest step instead of a vanished product with TIME_CORR
// (read directly as either operand), unless the RULE stores into MOVE_MODE.
Fixed product(Fixed a, Fixed b, const void* a_cell, const void* b_cell) {
  Fixed p = expr_mul(a, b);
  // For 10 x 50 the product 500 >> 10 is 0, and with TIME_CORR as an operand the result is 1, or
  // -1 when the signs differ. Operands are recognised by address, which is why ops carry the cells
  // of their direct reads.
  if (p == 0 && a != 0 && b != 0 && !vm_rule_target_is_move_mode && expr_time_corr_cell &&
      (b_cell == expr_time_corr_cell || a_cell == expr_time_corr_cell))
    return (a < 0) == (b < 0) ? 1 : -1;
  return p;
}

// The operation is chosen at compile time. AND and OR get both sides already evaluated, so neither
// side is skipped; truth is 1024, which is 1.0.
template <Binary B>
inline Fixed apply(Fixed a, Fixed b, const ExprOp* op) {
  if constexpr (B == B_ADD) return wrap_add(a, b);
  if constexpr (B == B_SUB) return wrap_sub(a, b);
  if constexpr (B == B_MUL) return product(a, b, op->p, op->q);
  if constexpr (B == B_DIV) return expr_div(a, b);
  if constexpr (B == B_MOD) return expr_mod(a, b);
  if constexpr (B == B_LT) return a < b ? 1024 : 0;
  if constexpr (B == B_GT) return a > b ? 1024 : 0;
  if constexpr (B == B_LE) return a <= b ? 1024 : 0;
  if constexpr (B == B_GE) return a >= b ? 1024 : 0;
  if constexpr (B == B_EQ) return a == b ? 1024 : 0;
  if constexpr (B == B_NE) return a != b ? 1024 : 0;
  if constexpr (B == B_LAND) return a != 0 && b != 0 ? 1024 : 0;
  if constexpr (B == B_LOR) return a != 0 || b != 0 ? 1024 : 0;
  if constexpr (B == B_BAND) return a & b;
  if constexpr (B == B_XOR) return a ^ b;
  if constexpr (B == B_BOR) return a | b;
  if constexpr (B == B_RSUB) return wrap_sub(b, a);
  if constexpr (B == B_RDIV) return expr_div(b, a);
  if constexpr (B == B_RMOD) return expr_mod(b, a);
}

inline Fixed read(const void* cell) { return *static_cast<const Fixed*>(cell); }

// The cell an operand reaches; null through a null pointer.
Fixed* operand_cell(uint8_t form, const void* p, int32_t k, int32_t k2) {
  // Pointers are followed anew at each run, so a changed pointer takes effect at once. For
  // XC_FIELD, k2 finds the inner pointer in the record and k the value behind it.
  switch (form) {
    case XC_CELL:
      return const_cast<Fixed*>(static_cast<const Fixed*>(p));
    case XC_PTR: {
      char* record = *static_cast<char* const*>(p);
      return record ? reinterpret_cast<Fixed*>(record + k) : nullptr;
    }
    case XC_FIELD: {
      char* record = *static_cast<char* const*>(p);
      if (!record) return nullptr;
      char* inner = *reinterpret_cast<char**>(record + k2);
      return inner ? reinterpret_cast<Fixed*>(inner + k) : nullptr;
    }
    default:
      return nullptr;
  }
}

// Flattens one blob's nodes.
class Flattener {
 public:
  Flattener(const ExprNode* nodes, int32_t count, std::vector<ExprOp>* out) : nodes_(nodes), count_(count), out_(out) {
    assigns_.assign(static_cast<size_t>(count), -1);
  }

  // Emits the code that leaves a node's value in the accumulator and raises the depth by one,
  // whatever the node is. Missing nodes, unknown kinds and null cells count as 0.
  void value(int32_t index, int32_t level = 0) {
    const ExprNode* n = node(index);
    // A tree is never deeper than its nodes; a blob that is, is no tree.
    if (!n || level > count_) return push_constant(0);
    switch (n->kind) {
      case EXPR_CONST:
        return push_constant(n->value);
      case EXPR_CELL:
        if (!n->ptr) return push_constant(0);
        return push(ExprOp{XC_CELL, 0, 0, 0, 0, 0, 0, n->ptr, nullptr});
      case EXPR_PTR_OFFSET:
        if (!n->ptr) return push_constant(0);
        return push(ExprOp{XC_PTR, 0, 0, 0, n->left, 0, 0, n->ptr, nullptr});
      case EXPR_OBJ_FIELD:
        if (!n->ptr) return push_constant(0);
        return push(ExprOp{XC_FIELD, 0, 0, 0, n->left, n->right, 0, n->ptr, nullptr});
      case EXPR_READONLY:
        return value(n->left, level + 1);
      case EXPR_NEG:
      case EXPR_NOT:
        value(n->right, level + 1);
        return emit(ExprOp{n->kind == EXPR_NEG ? XC_NEG : XC_NOT, 0, 0, 0, 0, 0, 0, nullptr, nullptr});
      case EXPR_CALL:
        value(n->right, level + 1);
        return emit(ExprOp{XC_CALL, 0, 0, 0, 0, 0, 0, n->ptr, nullptr});
      case EXPR_FLAG:
        value(n->left, level + 1);
        return emit(ExprOp{XC_FLAG, 0, 0, 0, n->value, 0, 0, nullptr, nullptr});
      // Right side first, then the store; the accumulator keeps the result, so an assignment has a
      // value inside a larger expression.
      case EXPR_ASSIGN:
        value(n->right, level + 1);
        return emit(assignment(n->left));
      default: {
        Binary b;
        if (!binary_of(n->kind, &b)) return push_constant(0);
        return binary(*n, b, level);
      }
    }
  }

  // The root's code, or only its stored value when it stores into direct_cell.
  void root(int32_t index, const void* direct_cell) {
    const ExprNode* n = node(index);
    if (direct_cell && n && n->kind == EXPR_ASSIGN) {
      const ExprNode* target = node(n->left);
      if (target && target->kind == EXPR_CELL && target->ptr == direct_cell) return value(n->right, 1);
    }
    value(index);
  }

  int depth() const { return max_depth_; }

 private:
  // A constant or a direct cell (under a read-only mark): what an R form reads through a pointer.
  struct Leaf {
    bool constant;
    int32_t value;
    const void* cell;
  };

  const ExprNode* node(int32_t index) const { return index > 0 && index < count_ ? &nodes_[index] : nullptr; }

  bool leaf(int32_t index, Leaf* out) const {
    const ExprNode* n = node(index);
    if (n && n->kind == EXPR_READONLY) n = node(n->left);
    if (!n || n->kind == EXPR_CONST || (n->kind == EXPR_CELL && !n->ptr)) {
      *out = Leaf{true, n && n->kind == EXPR_CONST ? n->value : 0, nullptr};
      return true;
    }
    if (n->kind != EXPR_CELL) return false;
    *out = Leaf{false, 0, n->ptr};
    return true;
  }

  // The cell a direct read reads, for the TIME_CORR rule of products.
  const void* direct_cell_of(int32_t index) const {
    Leaf l{};
    return leaf(index, &l) ? l.cell : nullptr;
  }

  // Whether a subtree stores anything: reading a leaf after it instead of
  // before would then differ.
  bool assigns(int32_t index, int32_t level = 0) {
    const ExprNode* n = node(index);
    if (!n || level > count_) return false;
    int8_t& known = assigns_[static_cast<size_t>(index)];
    if (known < 0) {
      bool any = n->kind == EXPR_ASSIGN;
      // In these kinds left and right hold byte offsets or nothing, so following them as node
      // indices would lead to unrelated nodes.
      if (!any && n->kind != EXPR_CONST && n->kind != EXPR_CELL && n->kind != EXPR_PTR_OFFSET &&
          n->kind != EXPR_OBJ_FIELD)
        any = assigns(n->left, level + 1) || assigns(n->right, level + 1);
      known = any ? 1 : 0;
    }
    return known == 1;
  }

  static bool binary_of(int32_t kind, Binary* out) {
    switch (kind) {
      case EXPR_ADD: *out = B_ADD; return true;
      case EXPR_SUB: *out = B_SUB; return true;
      case EXPR_MUL: *out = B_MUL; return true;
      case EXPR_DIV: *out = B_DIV; return true;
      case EXPR_MOD: *out = B_MOD; return true;
      case EXPR_LT: *out = B_LT; return true;
      case EXPR_GT: *out = B_GT; return true;
      case EXPR_LE: *out = B_LE; return true;
      case EXPR_GE: *out = B_GE; return true;
      case EXPR_EQ: *out = B_EQ; return true;
      case EXPR_NE: *out = B_NE; return true;
      case EXPR_AND: *out = B_LAND; return true;
      case EXPR_OR: *out = B_LOR; return true;
      case EXPR_BITAND: *out = B_BAND; return true;
      case EXPR_XOR: *out = B_XOR; return true;
      case EXPR_BITOR: *out = B_BOR; return true;
      default: return false;
    }
  }

  // The operation that gives a op b from b and a.
  static Binary mirror(Binary b) {
    // Used when the left side is a leaf and the right side is already in the accumulator: 5 < x is
    // run as x > 5, and 5 - x as B_RSUB. Operations that commute stay as they are.
    switch (b) {
      case B_SUB: return B_RSUB;
      case B_DIV: return B_RDIV;
      case B_MOD: return B_RMOD;
      case B_LT: return B_GT;
      case B_GT: return B_LT;
      case B_LE: return B_GE;
      case B_GE: return B_LE;
      default: return b;
    }
  }

  // Picks the shortest form. Two leaves become one rr op; a single leaf becomes an sr op after the
  // code of the other side. So a*2+b is MUL rr, then ADD sr, and 2-a*b is MUL rr, then RSUB sr.
  void binary(const ExprNode& n, Binary b, int32_t level) {
    Leaf l{}, r{};
    bool left_leaf = leaf(n.left, &l);
    bool right_leaf = leaf(n.right, &r);
    if (left_leaf && right_leaf) {
      ExprOp op{rr(b), 0, 0, 0, 0, 0, 0, l.cell, r.cell};
      put_left(&op, l);
      put_right(&op, r);
      return push(op);
    }
    if (right_leaf) {
      value(n.left, level + 1);
      ExprOp op{sr(b), 0, 0, 0, 0, 0, 0, direct_cell_of(n.left), r.cell};
      put_right(&op, r);
      return emit(op);
    }
    // In a+(a=5) the old a must be read before the store, so that case falls through to the stack
    // form.
    if (left_leaf && !assigns(n.right)) {
      // The leaf is read after the other side instead of before: nothing there stores.
      value(n.right, level + 1);
      ExprOp op{sr(mirror(b)), 0, 0, 0, 0, 0, 0, nullptr, l.cell};
      put_right(&op, l);
      return emit(op);
    }
    value(n.left, level + 1);
    value(n.right, level + 1);
    --depth_;
    // Here p and q are not read through; they just let product recognise TIME_CORR.
    emit(ExprOp{ss(b), 0, 0, 0, 0, 0, 0, direct_cell_of(n.left), direct_cell_of(n.right)});
  }

  // The constant goes into the op, but its address cannot be set yet: the op is still to be copied
  // into the vector, which may move as it grows.
  static void put_left(ExprOp* op, const Leaf& l) {
    if (!l.constant) return;
    op->constants |= kPConstant;
    op->k = l.value;
  }
  static void put_right(ExprOp* op, const Leaf& r) {
    if (!r.constant) return;
    op->constants |= kQConstant;
    op->k2 = r.value;
  }

  // Stores through the operand under flag and read-only marks (the innermost
  // flag's mask); nothing is stored through a null pointer or into a non-operand.
  ExprOp assignment(int32_t index) const {
    // XC_END as form means no target: operand_cell answers it with null and the run stores
    // nothing. It stays when the node is missing, has no pointer or is no operand.
    ExprOp op{XC_ASSIGN, XC_END, 0, 0, 0, 0, 0, nullptr, nullptr};
    const ExprNode* n = node(index);
    for (int32_t level = 0; n && (n->kind == EXPR_FLAG || n->kind == EXPR_READONLY) && level <= count_; ++level) {
      if (n->kind == EXPR_FLAG) {
        op.flag = 1;
        op.k3 = n->value;
      }
      n = node(n->left);
    }
    if (!n || !n->ptr) return op;
    op.p = n->ptr;
    if (n->kind == EXPR_CELL) {
      op.form = XC_CELL;
    } else if (n->kind == EXPR_PTR_OFFSET) {
      op.form = XC_PTR;
      op.k = n->left;
    } else if (n->kind == EXPR_OBJ_FIELD) {
      op.form = XC_FIELD;
      op.k = n->left;
      op.k2 = n->right;
    }
    return op;
  }

  void push_constant(int32_t v) { push(ExprOp{XC_CONST, 0, 0, 0, v, 0, 0, nullptr, nullptr}); }
  void push(const ExprOp& op) {
    // For ops that save the accumulator before loading it; ops that merely replace the accumulator
    // go through emit and leave the depth alone.
    if (++depth_ > max_depth_) max_depth_ = depth_;
    emit(op);
  }
  void emit(const ExprOp& op) { out_->push_back(op); }

  const ExprNode* nodes_;
  int32_t count_;
  std::vector<ExprOp>* out_;
  std::vector<int8_t> assigns_;
  int depth_ = 0;
  int max_depth_ = 0;
};

}  // namespace

Fixed expr_mul(Fixed a, Fixed b) {
  // 1536 x 2048 is 3145728, and >> 10 gives 3072, so 1.5 x 2.0 = 3.0. The shift alone rounds down:
  // -1536 x 1 would give -2, and adding 1023 first makes it -1.
  int64_t p = static_cast<int64_t>(a) * static_cast<int64_t>(b);
  // A negative product not below -2^32 is rounded toward zero.
  if ((static_cast<uint64_t>(p) >> 32) == 0xFFFFFFFFu) p += 1023;
  return static_cast<Fixed>(static_cast<uint64_t>(p >> 10));
}

Fixed expr_div(Fixed a, Fixed b) {
  if (b == 0) {
    msg_division_by_zero();
    return 0;
  }
  // Scaled up in 64 bits before dividing, so the fraction survives: 3072 / 2048 gives 1536. The
  // quotient is truncated toward zero, and one past 32 bits keeps its low half.
  int64_t q = (static_cast<int64_t>(a) * 1024) / b;
  return static_cast<Fixed>(static_cast<uint64_t>(q));
}

Fixed expr_mod(Fixed a, Fixed b) {
  if (b == 0) {
    msg_division_by_zero();
    return 0;
  }
  // The dividend is taken as unsigned, so a negative a counts as a + 2^32: for -1 and 1000 the
  // result is 4294967295 % 1000 = 295.
  int64_t r = static_cast<int64_t>(static_cast<uint32_t>(a)) % static_cast<int64_t>(b);
  return static_cast<Fixed>(static_cast<uint64_t>(r));
}

// Adds to the end of code, so several blobs may lie one after another, each closed by its XC_END.
// A payload without a blob, or with a root out of range, becomes the constant 0.
void expr_code_append(const void* payload, std::vector<ExprOp>* code, const void* direct_cell) {
  const ExprBlob* blob = expr_blob_of(payload);
  int depth = 1;
  if (!blob || blob->root <= 0 || blob->root >= blob->node_count_plus_one) {
    code->push_back(ExprOp{XC_CONST, 0, 0, 0, 0, 0, 0, nullptr, nullptr});
  } else {
    auto* nodes = reinterpret_cast<const ExprNode*>(reinterpret_cast<const char*>(blob) + sizeof(ExprBlob));
    Flattener flat(nodes, blob->node_count_plus_one, code);
    flat.root(blob->root, direct_cell);
    depth = flat.depth();
  }
  code->push_back(ExprOp{XC_END, 0, 0, 0, 0, 0, 0, nullptr, nullptr});
  // Every push stores the accumulator first: one slot per level.
  if (stack.size() < static_cast<size_t>(depth) + 1) stack.resize(static_cast<size_t>(depth) + 1);
}

// Must run after the last append, and again if the ops are moved or copied, since p and q then
// point into the ops themselves.
void expr_code_finish(std::span<ExprOp> code) {
  for (ExprOp& op : code) {
    if (op.constants & kPConstant) op.p = &op.k;
    if (op.constants & kQConstant) op.q = &op.k2;
  }
}

// Starts at the given op and goes on to the next XC_END; nothing else stops it. The jump table is
// indexed by op code, so its order has to follow the XC_ codes.
Fixed expr_code_run(const ExprOp* op) {
#define EXPR_BINARY_LABELS(name) &&name##_ss, &&name##_sr, &&name##_rr,
  static void* const labels[XC_COUNT] = {
      &&end, &&constant, &&cell, &&pointer, &&field, &&negate, &&complement, &&call, &&flag, &&assign,
      EXPR_BINARY_OPERATIONS(EXPR_BINARY_LABELS)};
#undef EXPR_BINARY_LABELS
  Fixed acc = 0;
  Fixed* sp = stack.data();
#define NEXT() goto* labels[(++op)->code]
  goto* labels[op->code];
end:
  return acc;
constant:
  *sp++ = acc;
  acc = op->k;
  NEXT();
cell:
  *sp++ = acc;
  acc = read(op->p);
  NEXT();
pointer:
field : {
  *sp++ = acc;
  const Fixed* at = operand_cell(op->code, op->p, op->k, op->k2);
  acc = at ? *at : 0;
  NEXT();
}
negate:
  acc = wrap_sub(0, acc);
  NEXT();
complement:
  acc = ~acc;
  NEXT();
call:
  acc = op->p ? reinterpret_cast<ExprFunctionPtr>(const_cast<void*>(op->p))(acc) : 0;
  NEXT();
flag:
  acc = (acc & op->k) ? 1024 : 0;
  NEXT();
assign : {
  if (Fixed* at = operand_cell(op->form, op->p, op->k, op->k2)) {
    // A flag changes just the mask's bits: with 5 in the cell and mask 4, a value of 0 stores 1
    // and any other value stores 5. The accumulator then holds the whole stored word.
    if (op->flag) acc = acc != 0 ? (*at | op->k3) : (*at & ~op->k3);
    *at = acc;
  }
  NEXT();
}
// ss pops the left operand, which the right side's push has saved. rr saves the accumulator first
// like any push, because it may hold the left side of an outer operation.
#define EXPR_BINARY_HANDLERS(name)                      \
  name##_ss : {                                         \
    Fixed right = acc;                                  \
    acc = apply<B_##name>(*--sp, right, op);            \
    NEXT();                                             \
  }                                                     \
  name##_sr:                                            \
  acc = apply<B_##name>(acc, read(op->q), op);          \
  NEXT();                                               \
  name##_rr:                                            \
  *sp++ = acc;                                          \
  acc = apply<B_##name>(read(op->p), read(op->q), op);  \
  NEXT();
  EXPR_BINARY_OPERATIONS(EXPR_BINARY_HANDLERS)
#undef EXPR_BINARY_HANDLERS
#undef NEXT
}
