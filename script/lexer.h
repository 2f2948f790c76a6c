// The script lexer and statement scanner.
#pragma once

void qsc_init_char_classes();
