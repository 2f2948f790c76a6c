/*
 * Holds one copied table of loop hooks, all null until set.
 */
#include "core/loop_calls.h"

namespace {
EngLoopCalls calls{};
}  // namespace

void eng_set_loop_calls(const EngLoopCalls& c) { calls = c; }
const EngLoopCalls& eng_loop_calls() { return calls; }
