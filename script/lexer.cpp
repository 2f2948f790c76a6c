// Placeholder: stands for the script lexer until it is built.
#include "script/lexer.h"

void qsc_init_char_classes() {}
