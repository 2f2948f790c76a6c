// Placeholder: stands for the in-game settings panel until it is built.
#include "frontend/panel/panel.h"

void panel_shutdown() {}
