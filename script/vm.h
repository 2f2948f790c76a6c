// The interpreter of compiled actions: walks an action's instruction list from
// its resume point, resolves the operand addresses and carries out each opcode.
#pragma once
#include <cstdint>

#include "core/types.h"
#include "script/base/records.h"

struct ScriptAction;
struct Instruction;
struct Skill;
struct WorldObject;
struct Region;
struct StringDef;

constexpr int VM_MAX_NESTING = 256;
// A run, with the runs it calls, that carries out this many instructions
// (2^31, some ten seconds of a busy loop) without a WAIT is stopped and
// reported once for each action: an action that never yields would hang the
// game, and no finite game loop comes near the bound. Tests lower it. CALLs
// nested past VM_MAX_NESTING are refused and reported once for each action
// whose CALL went too deep.
extern int64_t vm_instruction_limit;

// The action whose list is being walked (changes on BRANCH).
extern ScriptAction* vm_running_action;
// What script error reports made during a run name.
extern ScriptAction* vm_error_action;
extern Instruction* vm_error_instruction;
extern ScriptAction* vm_called_action;
// Set while a RULE whose target is the MOVE_MODE value is evaluated: its
// products with TIME_CORR may then vanish to 0.
extern int32_t vm_rule_target_is_move_mode;
// The EXIT text, printed by the world release; null for none.
extern const char* vm_exit_text;

// Runs one action from its resume point: 0 normally, 1 when the run ended
// with EXIT. A null action does nothing.
int vm_run_action(ScriptAction* action);
// How many runs are under way (nested CALLs count each); 0 between runs.
int vm_run_depth();
// The operand resolver marks the action it compiles when it names such a
// coordinate (a null action is passed by).
void vm_note_coordinate_action(const ScriptAction* action);
// VAL := MIN when below it, else MAX when above it.
void vm_clamp_skill(Skill* skill);
// Empty hooks (the MIDI voice operations and others).
int64_t vm_stub_return_zero(int64_t, int64_t, int64_t, int64_t);
void vm_stub_do_nothing(int64_t, int64_t, int64_t, int64_t);
// The nesting depth and the runaway reports back to the start state (tests, world release).
void vm_reset_state();
// Installs the error reporter's probes: the running action beside the lexer's position.
void vm_install_probes();

// The value cell of a predefined skill by name; null when the script has none.
Fixed* vm_skill_cell(const char* name);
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

// The world natives (hits, explosions, placing, region moves, MY and THERE
// walks, FIND, screen graphics, BEEP, STOP_DEMO, FADE_PAL).
struct ScreenText;
int64_t vm_find(int64_t text, int64_t string);
int64_t vm_push(int64_t range, int64_t unused);
int64_t vm_shoot(int64_t unused1, int64_t unused2);
int64_t vm_shoot_at(int64_t object, int64_t unused);
int64_t vm_explode(int64_t object, int64_t unused);
int64_t vm_locate_player(int64_t unused1, int64_t unused2);
int64_t vm_locate_thing(int64_t object, int64_t unused);
int64_t vm_place(int64_t object, int64_t unused);
int64_t vm_shake(int64_t object, int64_t unused);
int64_t vm_drop(int64_t object, int64_t unused);
int64_t vm_target_stick(int64_t object, int64_t unused);
int64_t vm_lift(int64_t region, int64_t dz);
int64_t vm_tilt(int64_t region, int64_t factor);
int64_t vm_rotate(int64_t region, int64_t angle);
int64_t vm_next_my(int64_t unused1, int64_t unused2);
int64_t vm_next_there(int64_t unused1, int64_t unused2);
int64_t vm_next_my_there(int64_t unused1, int64_t unused2);
int64_t vm_gfx_map(int64_t unused1, int64_t unused2);
int64_t vm_gfx_clear(int64_t unused1, int64_t unused2);
int64_t vm_gfx_print(int64_t unused1, int64_t unused2);
int64_t vm_gfx_lineto(int64_t x, int64_t y);
int64_t vm_beep(int64_t unused1, int64_t unused2);
int64_t vm_stop_demo(int64_t unused1, int64_t unused2);
int64_t vm_fade_pal(int64_t palette, int64_t factor);
// INFLATE: the text texture's bitmap built again from its text.
int64_t vm_inflate(int64_t texture, int64_t force);
// The hit strength at distance d from SHOOT_RANGE and SHOOT_FAC, and INV_DIST
// and MINV_DIST from d (a divisor in -4..4 counts as -4 or 4).
Fixed vm_strength(Fixed d);
void vm_set_inv_dist(Fixed d);
// The TEXT list operations of SET t.INDEX and SET t.STRING.
void vm_select_list_element(ScreenText* text, Fixed n);
void vm_replace_list_element(ScreenText* text, StringDef* string);
// The texture setters of SET and SET_ALL as the interpreter calls them: the
// record (a wall, thing or actor; a region), the texture, keep.
using VmSetter = void (*)(void* record, int64_t texture, int64_t keep);
void vm_set_object_texture(void* object, int64_t texture, int64_t keep);
void vm_set_floor_texture(void* region, int64_t texture, int64_t keep);
void vm_set_ceil_texture(void* region, int64_t texture, int64_t keep);
// SET and SET_ALL of a flag of a wall, thing or actor: the flag word changes,
// and a thing's GROUND carries its height between its vertex and HEIGHT
// (setting it takes the z into HEIGHT; clearing it stands the thing on its
// floor again and takes that z back out of HEIGHT).
void vm_set_object_flag(WorldObject* object, uint32_t mask, bool set);
// SET_ALL over every object (region) with the definition's name: opcode is the
// SET's own compiled opcode, field the operand's offset in the record.
void vm_set_all_objects(WorldObject* definition, int64_t field, int32_t value, int64_t pointer, int32_t opcode,
                        int64_t fn_or_mask, int wide);
void vm_set_all_regions(Region* definition, int64_t field, int32_t value, int64_t pointer, int32_t opcode,
                        int64_t fn_or_mask, int wide);
// Screen-graphics items: there is never a current graphics panel, so both set
// the error code to 1 (an empty text does nothing at all).
void vm_queue_line_item(Fixed x1, Fixed y1, Fixed x2, Fixed y2, int32_t colour, int32_t levels);
void vm_queue_text_item(Fixed x, Fixed y, int32_t length, const char* text);
extern int32_t vm_gfx_error;
// TO_MAP: the map point at the cells becomes its screen position.
void vm_map_to_screen(Fixed* x, Fixed* y);
