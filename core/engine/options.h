// The one parser of option words (command line, settings file, launcher
// defaults, per-game profiles) and the option defaults.
#pragma once
#include <cstdint>

#include "core/options.h"

// Sets every option to its default, installs the default key aliases and
// clears the start-up state flags.
void eng_option_defaults();

// Parses words 1 to count - 1 (word 0 is a program or source name); gives the
// index after the last word consumed. Game-file words containing "." are
// turned to upper case in place.
int eng_parse_options(int count, char** words);

// The value of a key option: after one optional "=" or ":", "NONE" stores 0
// and a key name stores its code. Gives 0 for an empty text or an unknown name.
int eng_parse_key_option(const char* text, int32_t* key);

// Reads a decimal integer as the option parser does (sign, leading digits,
// no digit reads 0); saturates instead of overflowing.
int32_t eng_read_number(const char* text);
