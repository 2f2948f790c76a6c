// velmorpatch: makes, checks and applies line patches to game files.
#include "patchtool/ptool.h"

int main(int argc, char** argv) { return ptool_main(argc, argv); }
