// The in-game settings panel.
#pragma once

// Writes changed settings to the settings file; called as video shuts down.
void panel_shutdown();
