// Placeholder: stands for the preprocessor's defines until they are built.
#include "script/defines.h"

int qsc_add_define(const char*, const char*, int) { return 1; }
void qsc_free_defines(int) {}
