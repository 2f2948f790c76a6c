// Placeholder: stands for the interpreter until it is built; actions do nothing.
#include "script/vm.h"

int vm_run_action(ScriptAction*) { return 0; }
