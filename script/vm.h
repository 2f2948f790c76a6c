// The interpreter of compiled actions: walks an action's instruction list from
// its resume point, resolves the operand addresses and carries out each opcode.
#pragma once
#include <cstdint>

#include "core/types.h"

struct ScriptAction;
struct Instruction;
struct Skill;
struct WorldObject;
struct Region;
struct StringDef;

constexpr int VM_MAX_NESTING = 256;

// The action whose list is being walked (changes on BRANCH).
extern ScriptAction* vm_running_action;
// What script error reports made during a run name.
extern ScriptAction* vm_error_action;
extern Instruction* vm_error_instruction;
extern ScriptAction* vm_called_action;
// Set while a RULE whose target is the MOVE_MODE value is evaluated.
extern int32_t vm_rule_target_is_move_mode;
// The EXIT text, printed by the world release; null for none.
extern const char* vm_exit_text;
// MY and THERE of the running action (set by whoever starts the run).
extern WorldObject* vm_my;
extern Region* vm_there;

// Runs one action from its resume point: 0 normally, 1 when the run ended
// with EXIT. A null action does nothing.
int vm_run_action(ScriptAction* action);
// VAL := MIN when below it, else MAX when above it.
void vm_clamp_skill(Skill* skill);
// Empty hooks (the MIDI voice operations and others).
int64_t vm_stub_return_zero(int64_t, int64_t, int64_t, int64_t);
void vm_stub_do_nothing(int64_t, int64_t, int64_t, int64_t);
// The nesting depth and the runaway flag back to the start state (tests, world release).
void vm_reset_state();
// Installs the error reporter's probes: the running action beside the lexer's position.
void vm_install_probes();

// The value cell of a predefined skill by name; null when the script has none.
Fixed* vm_skill_cell(const char* name);
// The value in a predefined skill's bound cell, or absent when the script has none.
inline Fixed vm_skill_or(const Fixed* cell, Fixed absent) { return cell ? *cell : absent; }

// Native functions: every one takes the operand values as 64-bit words and
// gives a value (used only by the natives that store into operand 1).
using VmNative = int64_t (*)(int64_t, int64_t);

// The stand-in of the native rows whose modules are not built yet (shooting,
// explosions, region moves, screen graphics, CD audio ...): does nothing, as
// the README lists. Every native row has a function, so a null one is a fault.
int64_t vm_native_not_built(int64_t, int64_t);

// The string and print-file natives.
int64_t vm_set_string(int64_t s1, int64_t s2);
int64_t vm_add_string(int64_t s1, int64_t s2);
int64_t vm_to_string(int64_t s, int64_t x);
int64_t vm_set_skill(int64_t s, int64_t unused);  // gives the number s starts with, x 1024
int64_t vm_set_info(int64_t s, int64_t o);
int64_t vm_printfile(int64_t s, int64_t n);
int64_t vm_print_string(int64_t s, int64_t unused);
int64_t vm_print_value(int64_t x, int64_t unused);
// The sound natives and the sound instructions' calls into the sound front-end.
int64_t vm_stop_sound(int64_t unused1, int64_t unused2);
int64_t vm_play_cd(int64_t track, int64_t resume);
struct SoundDef;
struct StringDef;
void vm_play_sound(SoundDef* sound, int32_t volume, int32_t balance);
void vm_play_soundfile(const StringDef* name, int32_t volume, int32_t balance);
void vm_play_song(SoundDef* song, int32_t volume, int32_t once);
// Closes the print file (world release, tests).
void vm_close_print_file();
// Whether a script-built file name may be used: no folder part, no "..", no
// drive; a refused name is reported once per distinct name.
bool vm_file_name_allowed(const char* name);
// The folder that print files go to; empty for the current folder.
extern char vm_save_folder[128];
