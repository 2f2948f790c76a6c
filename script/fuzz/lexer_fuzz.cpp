// Feeds arbitrary text through the statement scanner, the preprocessor and the
// token and number readers, as the parse loop drives them. The first byte picks
// the block mode the text starts in, so labels and action braces are reached.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/msg.h"
#include "script/base/defines.h"
#include "script/base/lexer.h"
#include "script/base/symbols.h"

namespace {

int body_handler() { return 1; }
void end_handler() {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    qsc_init_char_classes();
    qsc_add_define("LOCKED", "7", DEFINE_KIND_LOCKED);
    ready = true;
  }
  if (size == 0) return 0;
  BlockMode mode = data[0] % 17;
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  text.push_back(0);

  QscConditionStack stack{};
  qsc_lexer.condition = stack.levels;
  qsc_begin_source(text.data(), static_cast<int32_t>(text.size() - 2));
  qsc_lexer.block_mode = mode;
  if (mode > BLOCK_HEADER) {
    qsc_lexer.body_handler = body_handler;
    qsc_lexer.end_handler = end_handler;
  }
  int statements = 0;
  while (qsc_scan_statement() == 0) {
    qsc_lexer.token_required = 1;
    qsc_lexer.keyword = qsc_next_token_optional();
    if (!qsc_lexer.keyword) continue;
    if (qsc_preprocess(&qsc_lexer.condition, stack.levels) != 0) continue;
    switch (++statements % 4) {
      case 0:
        qsc_join_tokens();
        break;
      case 1:
        while (qsc_read_number() == 0) {
        }
        break;
      case 2:
        qsc_lexer.token_required = 0;
        while (qsc_read_integer() == 0) {
        }
        break;
      default:
        while (const char* t = qsc_next_token_optional()) sym_bucket_of(t);
        break;
    }
    if (qsc_lexer.block_mode == BLOCK_HEADER) qsc_lexer.block_mode = mode;
  }
  qsc_free_defines(DEFINES_FREE_UNLOCKED);
  qsc_begin_source(nullptr, 0);
  msg_error_count = 0;
  msg_reset_reports();
  return 0;
}
