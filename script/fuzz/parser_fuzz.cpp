// Parses arbitrary text as a game's script, with the predefined skills and the
// built-in synonyms in place, then releases the world it built. Any input must
// end in a result and a clean release.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/msg.h"
#include "script/base/defines.h"
#include "script/base/lexer.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "world/sim/release.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    qsc_init_char_classes();
    ready = true;
  }
  std::vector<char> text(data, data + size);
  text.push_back(0);
  text.push_back(0);

  msg_error_count = 0;
  msg_reset_reports();
  qsc_register_builtin_synonyms();
  vm_register_predefined_skills();
  qsc_parse_text(text.data(), static_cast<int32_t>(size));
  qsc_lexer.block_mode = BLOCK_TOP;
  qsc_lexer.body_handler = nullptr;
  qsc_lexer.end_handler = nullptr;
  world_release(WORLD_RELEASE_ALL & ~WORLD_RELEASE_ENGINE);
  qsc_free_defines(DEFINES_FREE_ALL);
  msg_error_count = 0;
  msg_reset_reports();
  return 0;
}
