// The engine's entry, its three start-up phases and its shutdown.
#pragma once
#include <cstdint>

extern int32_t eng_known_game_found;
extern int32_t eng_level_failed;
// The pause of phase 3 before the level is built, in milliseconds. Nothing
// happens during it, so tests that start the engine in their own process set
// it to 0, and the program skips it when its environment holds
// DRAVO_NO_START_PAUSE=1 (tests that start it many times).
inline constexpr uint32_t kEngStartPauseMs = 3000;
extern uint32_t eng_start_pause_ms;

// The program entry: banner, known game or launcher, then the engine.
int eng_program_main(int argc, char** argv);
int eng_main(int argc, char** argv);
// The tables through which the platform layer reaches the OpenGL renderer and
// the in-game panel; eng_main installs them before anything starts.
void eng_install_hooks();
// What the main loop sets before its first frame: the game runs, and keys
// are typed into the key queue.
void eng_enter_loop();
// After the first option pass: enters the game folder that the command line
// named with its game file and checks that the archive, or without one the
// script, is a readable file. 0 after saying which is missing on the console
// and in an error box, before any window opens.
int eng_enter_game();
int eng_start(int argc, char** argv);
int eng_init(int argc, char** argv);
int eng_open_world();
int eng_build_level();
int eng_shutdown();
// Whether the game ended on an abort status of a game command (a level that
// could not be loaded): the abort line, and the program's status 1.
bool eng_run_aborted();
int eng_fail_summary(const char* heading);
void eng_print_usage();
void eng_print_banner();
// Forgets that the error box was shown or suppressed (for tests; a run shows it at most once).
void eng_reset_summary_flags();
