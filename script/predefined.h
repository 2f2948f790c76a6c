// The engine's predefined skills and built-in synonyms.
#pragma once

void qsc_register_builtin_synonyms();
// 1 on success, 0 on failure.
int vm_register_predefined_skills();
