// Preprocessor defines.
#pragma once

// kind 3 is a locked command-line define ("-D name[,value]").
int qsc_add_define(const char* name, const char* value, int kind);
// mode 0 frees every define but the locked ones.
void qsc_free_defines(int mode);
