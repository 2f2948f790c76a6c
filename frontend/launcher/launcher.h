// The launcher window.
#pragma once

// Runs the launcher. Gives the engine's argument list and its count; gives
// null with *count 0 when the player cancelled, or null with *count nonzero
// when the launcher is unavailable.
char** launch_run(const char* program_path, int* count);
