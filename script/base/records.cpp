// The definitions of the records' lists and cells: every one starts empty
// (or at the engine reset's value) before any code runs.
#include "script/base/records.h"

ScriptAction* qsc_action_list = nullptr;

StringDef* world_strings = nullptr;
Bitmap* world_bmaps = nullptr;
OverlayImage* world_ovlys = nullptr;
FontDef* world_fonts = nullptr;
Flic* world_flics = nullptr;
SoundDef* world_sounds = nullptr;
Model* world_models = nullptr;

Overlay* scr_overlay_slots[SCR_OVERLAY_SLOTS] = {};
Overlay* scr_pointer_overlay = nullptr;
Texture* scr_backdrop_texture = nullptr;
ScreenObject* scr_panel_slots[SCR_SLOTS] = {};
ScreenObject* scr_text_slots[SCR_SLOTS] = {};

uint32_t qsc_global_flags = 0;
int qsc_screen_width = 320;
int qsc_screen_height = 200;
int qsc_video_mode = 13;
int32_t qsc_nexus = 14;
int32_t qsc_dither = 1;
Fixed qsc_light_angle = 0;

Synonym* qsc_synonym_list = nullptr;
void* vm_hit = nullptr;
void* vm_touched = nullptr;
void* vm_touch_tex = nullptr;
void* vm_touch_reg = nullptr;
void* vm_touch_text = nullptr;
void* level_command_line = nullptr;
WorldObject* vm_my = nullptr;
Region* vm_there = nullptr;
ScriptAction* sched_klick_action = nullptr;
uint32_t vm_place_serial = 0;
int vm_placing_run_count = 0;
