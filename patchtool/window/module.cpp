// The entry of the window module that velmorpatch loads when it starts without
// arguments.
#include "patchtool/window/window.h"

extern "C" __attribute__((visibility("default"))) int velmorpatch_window_run() { return ptool_win_run(); }
