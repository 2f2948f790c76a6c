// Placeholder: stands for the predefined skills and synonyms until they are built.
#include "script/predefined.h"

void qsc_register_builtin_synonyms() {}
int vm_register_predefined_skills() { return 1; }
