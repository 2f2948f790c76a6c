// The interpreter on a tight arithmetic loop compiled from a script; items are
// instructions carried out.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/msg.h"
#include "script/action.h"
#include "script/lexer.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/symbols.h"
#include "script/vm.h"
#include "world/release.h"
#include "world/world.h"

namespace {

constexpr int kLoops = 10000;
// Per pass: the loop's IF, three RULEs and the jump back.
constexpr int kInstructionsPerPass = 5;

ScriptAction* compile_loop() {
  world_release(WORLD_RELEASE_ALL);
  qsc_init_char_classes();
  msg_error_count = 0;
  qsc_register_builtin_synonyms();
  vm_register_predefined_skills();
  std::string script =
      "SKILL i { VAL 0; }\n"
      "SKILL s { VAL 0; }\n"
      "ACTION loop {\n"
      "  RULE i = 0;\n"
      "  WHILE (i < " + std::to_string(kLoops) + ") {\n"
      "    RULE i = i + 1;\n"
      "    RULE s = s + i * 0.5;\n"
      "    RULE s = s - i / 4;\n"
      "  }\n"
      "}\n";
  std::vector<char> text(script.begin(), script.end());
  text.push_back(0);
  text.push_back(0);
  qsc_parse_text(text.data(), static_cast<int32_t>(script.size()));
  Symbol* s = sym_lookup_typed("loop", SYM_ACTION);
  return s && msg_error_count == 0 ? static_cast<ScriptAction*>(s->object) : nullptr;
}

void BM_InterpreterArithmeticLoop(benchmark::State& state) {
  ScriptAction* loop = compile_loop();
  if (!loop) {
    state.SkipWithError("the loop script did not compile");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(vm_run_action(loop));
  state.SetItemsProcessed(state.iterations() * (static_cast<int64_t>(kLoops) * kInstructionsPerPass + 2));
  world_release(WORLD_RELEASE_ALL);
}
BENCHMARK(BM_InterpreterArithmeticLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
