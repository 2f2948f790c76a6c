/*
 * Tests the script expression compiler and evaluator from two sides. Text cases go through
 * value_of, which compiles a string to nodes, writes them to a blob and evaluates that blob. Later
 * cases fill a HandBlob, so that operands can point at local variables without a script. Results
 * are raw fixed-point numbers in which 1024 is 1.0. Error counts and some evaluator globals are
 * shared between tests, so the fixture resets the reports and a test that sets another global puts
 * it back.
 */
#include "script/expr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/msg.h"
#include "script/vm.h"

namespace {

// Compiles a text of numbers and operators and evaluates it.
Fixed value_of(const char* text, bool* ok = nullptr) {
  // A failed compile and a true zero both return 0; ok tells them apart. The blob is written while
  // the compiler still holds its nodes, and these are freed before evaluation, so the blob has to
  // work on its own.
  int count = expr_compile_text(text);
  if (ok) *ok = count > 0;
  if (count <= 0) return 0;
  std::vector<unsigned char> payload(expr_payload_size(count) + 8);
  EXPECT_EQ(expr_write_blob(payload.data()), 0);
  expr_free_nodes();
  return expr_eval_blob(payload.data());
}

class Expressions : public testing::Test {
 protected:
  void SetUp() override {
    msg_error_count = 0;
    msg_reports_armed = 1;
    msg_reset_reports();
  }
  void TearDown() override {
    msg_error_count = 0;
    msg_reset_reports();
  }
};

// Expected values are raw: 1.5*2 is 1536*2048 >> 10 = 3072. Quotients are cut toward zero, so -1/3
// gives -341. For -1%5 the raw -1024 is read as 4294966272, and that modulo 5120 is 3072. !
// inverts the raw bits as ~ does, hence !5 is ~5120 = -5121.
TEST_F(Expressions, FixedPointArithmetic) {
  const struct {
    const char* text;
    Fixed value;
  } rows[] = {
      {"1.5*2", 3072},
      {"-0.5*0.5", -256},
      {"0.001*0.001", 0},
      {"64*64", 4096 * 1024},  // the whole 64-bit product is shifted, not its low half
      {"-64*64", -4096 * 1024},
      {"1/3", 341},
      {"-1/3", -341},
      {"-1%5", 3072},  // the left side counts as the unsigned raw value
      {"7%2", 1024},
      {"(1<2)+(2<1)", 1024},
      {"!5", -5121},
      {"~0", -1},
      {"-5", -5120},
      {"--5", 5120},
      {"2+3*4", 14336},
      {"(2+3)*4", 20480},
      {"10-2-3", 5120},
      {"1-2+3", 2048},
      {"1<2&&2<3", 1024},
      {"1>2||0", 0},
      {"3&5", 1024 * 3 & 1024 * 5},
      {"3|4", (1024 * 3) | (1024 * 4)},
      {"3^1", (1024 * 3) ^ 1024},
      {"2==2", 1024},
      {"2!=2", 0},
      {"2<=2", 1024},
      {"3>=4", 0},
      {"2097151+1", -2097152 * 1024},  // arithmetic wraps at 32 bits
  };
  for (const auto& r : rows) {
    bool ok = false;
    EXPECT_EQ(value_of(r.text, &ok), r.value) << r.text;
    EXPECT_TRUE(ok) << r.text;
  }
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(Expressions, DivisionByZeroGivesZeroWithANote) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(value_of("5/0"), 0);
  EXPECT_EQ(value_of("5%0"), 0);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("division by zero"), std::string::npos);
  EXPECT_EQ(msg_error_count, 0) << "a note, not an error";
}

// int rounds down, so -0.25 becomes -1. sqrt of a negative number and log of 0 give the lowest
// 32-bit value, while log of a negative number gives 0.
TEST_F(Expressions, Functions) {
  const struct {
    const char* text;
    Fixed value;
  } rows[] = {
      {"sqrt(4)", 2048},   {"SQRT(2)", 1448},         {"sqrt(-1)", -2147483647 - 1},
      {"abs(-2.5)", 2560}, {"sign(-3)", -1024},       {"SIGN(0)", 0},
      {"int(2.75)", 2048}, {"int(-0.25)", -1024},     {"exp(0)", 1024},
      {"log(1)", 0},       {"log(0)", -2147483647 - 1}, {"log2(8)", 3072},
      {"log10(100)", 2048}, {"exp(100)", 2147483647},  // saturates instead of overflowing
  };
  for (const auto& r : rows) EXPECT_EQ(value_of(r.text), r.value) << r.text;
  EXPECT_EQ(value_of("log(-1)"), 0);
}

TEST_F(Expressions, MalformedTextsAreErrors) {
  const char* bad[] = {"1+", "(1+2", "1+2)", "nosuch(1)", "", "1 2", "((((((((((1"};
  for (const char* text : bad) {
    msg_error_count = 0;
    EXPECT_EQ(expr_compile_text(text), -1) << text;
    EXPECT_GE(msg_error_count, 1) << text;
  }
  // These parentheses are balanced, so only a depth limit can refuse the text; the run of minus
  // signs checks the same for unary operators.
  std::string deep(5000, '(');
  deep += "1";
  deep += std::string(5000, ')');
  EXPECT_EQ(expr_compile_text(deep.c_str()), -1) << "nesting is bounded";
  std::string negations(5000, '-');
  negations += "1";
  EXPECT_EQ(expr_compile_text(negations.c_str()), -1);
}

TEST_F(Expressions, RuleTargetsAreSplitOff) {
  EXPECT_EQ(expr_compile_rule("x"), -1) << "a rule needs an operator";
  msg_error_count = 0;
  std::string long_target(70, 'a');
  EXPECT_EQ(expr_compile_rule((long_target + "=1").c_str()), -1);
  expr_free_nodes();
}

// Blobs built by hand: operands, flags and assignment without a script.
struct HandBlob {
  std::vector<unsigned char> bytes = std::vector<unsigned char>(4096);
  // Slot 0 is a filler, so the first added node gets index 1 and nodes.size() is already the count
  // plus one that the header wants. Parents refer to children by these indices, so children are
  // added first.
  std::vector<ExprNode> nodes = {ExprNode{0, 0, -1, -1, nullptr}};
  int32_t add(ExprNode n) {
    nodes.push_back(n);
    return static_cast<int32_t>(nodes.size() - 1);
  }
  Fixed run(int32_t root) {
    auto* blob = reinterpret_cast<ExprBlob*>(bytes.data());
    blob->magic = EXPR_BLOB_MAGIC;
    blob->root = root;
    blob->node_count_plus_one = static_cast<int32_t>(nodes.size());
    blob->reserved = 0;
    std::memcpy(bytes.data() + sizeof(ExprBlob), nodes.data(), nodes.size() * sizeof(ExprNode));
    return expr_eval_blob(bytes.data());
  }
};

// EXPR_PTR_OFFSET loads the pointer stored at its address and reads at the offset: synonym leads
// to outer, whose b is 6. EXPR_OBJ_FIELD takes one more step, through the pointer at the second
// offset, and so reaches inner.b, 222.
TEST_F(Expressions, OperandsReadThroughPointersAndNullGivesZero) {
  struct Record {
    int32_t a, b;
    Record* inner;
  };
  Record inner{111, 222, nullptr};
  Record outer{5, 6, &inner};
  Record* synonym = &outer;
  int32_t cell = 77;

  HandBlob h;
  EXPECT_EQ(h.run(h.add({EXPR_CELL, 0, -1, -1, &cell})), 77);
  EXPECT_EQ(h.run(h.add({EXPR_PTR_OFFSET, 0, static_cast<int32_t>(offsetof(Record, b)), -1, &synonym})), 6);
  EXPECT_EQ(h.run(h.add({EXPR_OBJ_FIELD, 0, static_cast<int32_t>(offsetof(Record, b)),
                         static_cast<int32_t>(offsetof(Record, inner)), &synonym})),
            222);
  synonym = nullptr;
  EXPECT_EQ(h.run(h.add({EXPR_PTR_OFFSET, 0, 0, -1, &synonym})), 0);
}

// The flag node carries the mask 0x1000 and the index of its cell. Assigning 1.0 turns 0x4001 into
// 0x5001 and yields the whole cell, while reading the flag yields 1024 or 0.
TEST_F(Expressions, FlagAssignmentSetsAndClearsOneBit) {
  int32_t flags = 0x1 | 0x4000;
  HandBlob h;
  int32_t cell = h.add({EXPR_CELL, 0, -1, -1, &flags});
  int32_t flag = h.add({EXPR_FLAG, 0x1000, cell, -1, nullptr});
  int32_t one = h.add({EXPR_CONST, 1024, -1, -1, nullptr});
  int32_t zero = h.add({EXPR_CONST, 0, -1, -1, nullptr});
  EXPECT_EQ(h.run(flag), 0);
  EXPECT_EQ(h.run(h.add({EXPR_ASSIGN, 0, flag, one, nullptr})), 0x1 | 0x4000 | 0x1000);
  EXPECT_EQ(flags, 0x1 | 0x4000 | 0x1000);
  EXPECT_EQ(h.run(flag), 1024);
  h.run(h.add({EXPR_ASSIGN, 0, flag, zero, nullptr}));
  EXPECT_EQ(flags, 0x1 | 0x4000);
  // A plain assignment stores the value and gives it.
  int32_t target = 3;
  int32_t plain = h.add({EXPR_CELL, 0, -1, -1, &target});
  EXPECT_EQ(h.run(h.add({EXPR_ASSIGN, 0, plain, one, nullptr})), 1024);
  EXPECT_EQ(target, 1024);
}

// Raw 1 times 512, shifted right by 10, is 0, but with TIME_CORR as a factor the result becomes 1.
// The cell is recognised by its address, not its value: other also holds 512, yet its product
// stays 0.
TEST_F(Expressions, ProductsWithTimeCorrNeverVanish) {
  Fixed time_corr = 512;  // 0.5
  expr_time_corr_cell = &time_corr;
  HandBlob h;
  int32_t tiny = h.add({EXPR_CONST, 1, -1, -1, nullptr});
  int32_t negative = h.add({EXPR_CONST, -1, -1, -1, nullptr});
  int32_t tc = h.add({EXPR_READONLY, 0, h.add({EXPR_CELL, 0, -1, -1, &time_corr}), -1, nullptr});
  int32_t product = h.add({EXPR_MUL, 0, tiny, tc, nullptr});
  EXPECT_EQ(h.run(product), 1);
  EXPECT_EQ(h.run(h.add({EXPR_MUL, 0, tc, negative, nullptr})), -1);
  vm_rule_target_is_move_mode = 1;
  EXPECT_EQ(h.run(product), 0) << "a MOVE_MODE target keeps the 0";
  vm_rule_target_is_move_mode = 0;
  int32_t other = 512;
  EXPECT_EQ(h.run(h.add({EXPR_MUL, 0, tiny, h.add({EXPR_CELL, 0, -1, -1, &other}), nullptr})), 0);
  // Without this the global would keep pointing at a local that is gone after the test.
  expr_time_corr_cell = nullptr;
}

TEST_F(Expressions, ForeignPayloadEvaluatesToZero) {
  unsigned char junk[64] = {1, 2, 3};
  EXPECT_EQ(expr_eval_blob(junk), 0);
  EXPECT_EQ(expr_eval_blob(nullptr), 0);
}

}  // namespace
