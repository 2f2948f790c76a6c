// The interpreter on a tight arithmetic loop compiled from a script; items are
// instructions carried out. Beside it, Lua 5.4 (lua5.4 on the PATH) runs the
// same loop over two locals, and the counters compare the two per pass of the
// loop: x_lua is Lua's time per pass over the interpreter's (1 = as fast).
// Run it pinned to one core (taskset -c N ...): Lua runs as a child process on
// the same core. Without lua5.4 the comparison is skipped, and said so.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/msg.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/symbols.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/vm.h"
#include "world/records/world.h"
#include "world/sim/release.h"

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

// Lua's nanoseconds per pass of the loop, or 0 without lua5.4; measured once.
double lua_ns_per_pass() {
  static double measured = -1;
  if (measured >= 0) return measured;
  measured = 0;
  // 2000 runs of the loop, timed by Lua itself so that starting it does not count.
  static const char* const command =
      "lua5.4 -e '"
      "local t0 = os.clock() "
      "for k = 1, 2000 do local i, s = 0, 0 "
      "while i < 10000 do i = i + 1; s = s + i * 0.5; s = s - i // 4 end end "
      "print((os.clock() - t0) * 1e9 / (2000 * 10000))' 2>/dev/null";
  if (FILE* lua = popen(command, "r")) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, lua)) measured = std::strtod(line, nullptr);
    pclose(lua);
  }
  if (measured <= 0) {
    measured = 0;
    std::fprintf(stderr, "lua5.4 is not on the PATH: the comparison with Lua is skipped\n");
  }
  return measured;
}

void BM_InterpreterArithmeticLoop(benchmark::State& state) {
  ScriptAction* loop = compile_loop();
  if (!loop) {
    state.SkipWithError("the loop script did not compile");
    return;
  }
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(vm_run_action(loop));
  double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.SetItemsProcessed(state.iterations() * (static_cast<int64_t>(kLoops) * kInstructionsPerPass + 2));
  world_release(WORLD_RELEASE_ALL);
  double per_pass = ns / (static_cast<double>(state.iterations()) * kLoops);
  state.counters["ns_per_pass"] = per_pass;
  if (double lua = lua_ns_per_pass(); lua > 0) {
    state.counters["lua_ns_per_pass"] = lua;
    state.counters["x_lua"] = lua / per_pass;
  }
}
BENCHMARK(BM_InterpreterArithmeticLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
