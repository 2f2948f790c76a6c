// Placeholder: stands for the player-position check until it is built; it checks nothing.
#include "world/herecheck.h"

void herecheck_before_step() {}
void herecheck_after_step() {}
