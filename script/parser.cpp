// Placeholder: stands for the script compiler until it is built; a script reads as empty.
#include "script/parser.h"

void qsc_scan_mapfile(const char*) {}
void qsc_parse_internal_script() {}
void qsc_parse_file(const char*) {}

int qsc_screen_width = 320;
int qsc_screen_height = 200;
int qsc_close_block() { return 0; }
