// dravo: runs a game of the VELMOR engine.
#include "core/engine/engine.h"

int main(int argc, char** argv) { return eng_program_main(argc, argv); }
