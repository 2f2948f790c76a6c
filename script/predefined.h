// The engine's predefined skills and built-in synonyms, and the SYNONYM block.
#pragma once
#include <cstdint>

#include "core/types.h"

struct PredefinedSkill {
  const char* name;
  Fixed** cell;   // receives the address of the skill's value
  Fixed value;    // default
  uint8_t flags;  // SKILL_READONLY, SKILL_HGT_MARK
};

constexpr int VM_PREDEFINED_SKILLS = 237;
constexpr uint8_t SKILL_READONLY = 0x08;  // scripts may not store into it
constexpr uint8_t SKILL_HGT_MARK = 0x10;  // PLAYER_HGT only; no further effect

extern const PredefinedSkill vm_predefined_skill_table[VM_PREDEFINED_SKILLS];

// Every predefined skill that the drawing side writes (the software views, the
// floors and the pointer over the picture), and whether the tick owns it in
// deterministic mode. A skill the tick owns is written by the views each tick
// builds at its own camera (sw_mark_views), or, for a drawing statistic, by no
// one: a drawn frame puts back what it found, so a script reads the same at
// any frame rate. The others follow the drawn picture under the pointer, or
// the frame's own steps.
struct DrawnSkill {
  const char* name;
  Fixed** cell;
  bool tick_owned;
  const char* writer;  // what on the drawing side writes it
};
constexpr int VM_DRAWN_SKILLS = 44;
extern const DrawnSkill vm_drawn_skill_table[VM_DRAWN_SKILLS];

// A named cell holding a pointer to an object of one kind.
struct Synonym {
  Synonym* next;
  int32_t kind;    // SymbolKind of the object it holds; SYNONYM_UNTYPED until TYPE
  char* name;
  void* own_cell;  // the synonym's own object cell (DEFAULT sets it)
  void** cell;     // own_cell for script synonyms, an engine cell for the built-in ones
};
static_assert(sizeof(Synonym) == 40, "a synonym record is 40 bytes");

constexpr int32_t SYNONYM_UNTYPED = 34;

extern Synonym* qsc_synonym_list;  // newest first
extern Synonym* qsc_current_synonym;

// Object cells of the built-in synonyms that no engine module owns yet
// (MY and THERE are the interpreter's vm_my and vm_there).
extern void* vm_hit;
extern void* vm_touched;
extern void* vm_touch_tex;
extern void* vm_touch_reg;
extern void* vm_touch_text;
extern void* level_command_line;

// 1, or a negative error (-1 reported, -2 out of memory).
int qsc_register_builtin_synonyms();
// 0, or the negative error of the first skill that could not be defined.
// Nothing happens during a level change.
int vm_register_predefined_skills();
// 0, -1 (reported), -2; the synonym becomes qsc_current_synonym.
int qsc_define_synonym(const char* name);
// Body of the SYNONYM block: 1, -1 error, -3 no current synonym.
int qsc_parse_synonym_property();
// The block's end: a synonym without TYPE is an error.
void qsc_end_synonym();
// Frees the synonym records (the world release drops their symbols).
void qsc_free_synonyms();

// Engine cells of skills that no engine module owns yet (null until bound).
extern Fixed* vm_skill_steps;
extern Fixed* vm_skill_ticks;
extern Fixed* vm_skill_secs;
extern Fixed* vm_skill_player_size;
extern Fixed* vm_skill_player_climb;
extern Fixed* vm_skill_walk_period;
extern Fixed* vm_skill_wave_period;
extern Fixed* vm_skill_walk_time;
extern Fixed* vm_skill_music_vol;
extern Fixed* vm_skill_psound_vol;
extern Fixed* vm_skill_psound_tone;
extern Fixed* vm_skill_append_mode;
extern Fixed* vm_skill_player_vx;
extern Fixed* vm_skill_player_vy;
extern Fixed* vm_skill_player_vz;
extern Fixed* vm_skill_player_vrot;
extern Fixed* vm_skill_player_arc;
extern Fixed* vm_skill_player_light;
extern Fixed* vm_skill_light_dist;
extern Fixed* vm_skill_dark_dist;
extern Fixed* vm_skill_motion_blur;
extern Fixed* vm_skill_player_width;
extern Fixed* vm_skill_impact_vx;
extern Fixed* vm_skill_impact_vy;
extern Fixed* vm_skill_player_x;
extern Fixed* vm_skill_player_y;
extern Fixed* vm_skill_player_range;
extern Fixed* vm_skill_shoot_range;
extern Fixed* vm_skill_shoot_x;
extern Fixed* vm_skill_shoot_y;
extern Fixed* vm_skill_display_size;
extern Fixed* vm_skill_walk;
extern Fixed* vm_skill_wave;
extern Fixed* vm_skill_player_sin;
extern Fixed* vm_skill_player_cos;
extern Fixed* vm_skill_player_speed;
extern Fixed* vm_skill_acceleration;
extern Fixed* vm_skill_time_fac;
extern Fixed* vm_skill_random;
extern Fixed* vm_skill_result;
extern Fixed* vm_skill_hit_dist;
extern Fixed* vm_skill_player_hgt;
extern Fixed* vm_skill_flic_status;
extern Fixed* vm_skill_flic_frame;
extern Fixed* vm_skill_player_msin;
extern Fixed* vm_skill_aspect;
extern Fixed* vm_skill_touch_range;
extern Fixed* vm_skill_node;
extern Fixed* vm_skill_remote_0;
extern Fixed* vm_skill_remote_1;
extern Fixed* vm_skill_remote_2;
extern Fixed* vm_skill_remote_3;
extern Fixed* vm_skill_channel_0;
extern Fixed* vm_skill_channel_1;
extern Fixed* vm_skill_channel_2;
extern Fixed* vm_skill_channel_3;
extern Fixed* vm_skill_channel_4;
extern Fixed* vm_skill_channel_5;
extern Fixed* vm_skill_channel_6;
extern Fixed* vm_skill_channel_7;
extern Fixed* vm_skill_wait_actions;
extern Fixed* vm_skill_player_z;
extern Fixed* vm_skill_map_minx;
extern Fixed* vm_skill_map_miny;
extern Fixed* vm_skill_map_maxx;
extern Fixed* vm_skill_map_maxy;
extern Fixed* vm_skill_map_mode;
extern Fixed* vm_skill_map_rot;
extern Fixed* vm_skill_map_detail;
extern Fixed* vm_skill_map_scale;
extern Fixed* vm_skill_map_offsx;
extern Fixed* vm_skill_map_offsy;
extern Fixed* vm_skill_map_centerx;
extern Fixed* vm_skill_map_centery;
extern Fixed* vm_skill_map_edge_x1;
extern Fixed* vm_skill_map_edge_x2;
extern Fixed* vm_skill_map_edge_y1;
extern Fixed* vm_skill_map_edge_y2;
extern Fixed* vm_skill_map_layer;
extern Fixed* vm_skill_text_layer;
extern Fixed* vm_skill_panel_layer;
extern Fixed* vm_skill_color_player;
extern Fixed* vm_skill_color_actors;
extern Fixed* vm_skill_color_things;
extern Fixed* vm_skill_color_ways;
extern Fixed* vm_skill_frame_width;
extern Fixed* vm_skill_frame_hgt;
extern Fixed* vm_skill_frame_x;
extern Fixed* vm_skill_frame_y;
extern Fixed* vm_skill_frame_color;
extern Fixed* vm_skill_joystick_x;
extern Fixed* vm_skill_joystick_y;
extern Fixed* vm_skill_last_hit;
extern Fixed* vm_skill_last_touched;
extern Fixed* vm_skill_hit_mindist;
extern Fixed* vm_skill_inv_dist;
extern Fixed* vm_skill_minv_dist;
extern Fixed* vm_skill_real_speed;
extern Fixed* vm_skill_step_dist;
extern Fixed* vm_skill_wdist_maxx;
extern Fixed* vm_skill_wdist_minx;
extern Fixed* vm_skill_wdist_maxy;
extern Fixed* vm_skill_wdist_miny;
extern Fixed* vm_skill_floor_hgt;
extern Fixed* vm_skill_ceil_hgt;
extern Fixed* vm_skill_slope_x;
extern Fixed* vm_skill_slope_y;
extern Fixed* vm_skill_slope_ahead;
extern Fixed* vm_skill_slope_side;
extern Fixed* vm_skill_mouse_angle;
extern Fixed* vm_skill_total_frames;
extern Fixed* vm_skill_total_time;
extern Fixed* vm_skill_cd_track;
extern Fixed* vm_skill_vesa_mode;
extern Fixed* vm_skill_player_depth;
extern Fixed* vm_skill_player_roll;
extern Fixed* vm_skill_player_last_x;
extern Fixed* vm_skill_player_last_y;
extern Fixed* vm_skill_size_y;
extern Fixed* vm_skill_lines;
extern Fixed* vm_skill_record;
extern Fixed* vm_skill_ambient;
extern Fixed* vm_skill_sky_offs_x;
extern Fixed* vm_skill_sky_offs_y;
extern Fixed* vm_skill_actor_width;
extern Fixed* vm_skill_thing_width;
extern Fixed* vm_skill_actor_dist;
extern Fixed* vm_skill_thing_dist;
extern Fixed* vm_skill_shoot_sector;
extern Fixed* vm_skill_actor_climb;
extern Fixed* vm_skill_skip_frames;
extern Fixed* vm_skill_actor_impact_vx;
extern Fixed* vm_skill_actor_impact_vy;
extern Fixed* vm_skill_actor_impact_vz;
extern Fixed* vm_skill_actor_floor_hgt;
extern Fixed* vm_skill_actor_ceil_hgt;
extern Fixed* vm_skill_pi;
extern Fixed* vm_skill_two_pi;
extern Fixed* vm_skill_half_pi;
extern Fixed* vm_skill_shoot_fac;
extern Fixed* vm_skill_shoot_angle;
extern Fixed* vm_skill_friction;
extern Fixed* vm_skill_inertia;
extern Fixed* vm_skill_hit_x;
extern Fixed* vm_skill_hit_y;
extern Fixed* vm_skill_render_mode;
extern Fixed* vm_skill_blur_mode;
extern Fixed* vm_skill_nexus_mode;
extern Fixed* vm_skill_move_mode;
extern Fixed* vm_skill_sound_vol;
extern Fixed* vm_skill_cdaudio_vol;
extern Fixed* vm_skill_floor_mode;
extern Fixed* vm_skill_buffer_mode;
extern Fixed* vm_skill_touch_mode;
extern Fixed* vm_skill_touch_type;
extern Fixed* vm_skill_clipping;
extern Fixed* vm_skill_touch_state;
extern Fixed* vm_skill_channel;
extern Fixed* vm_skill_palanim_delay;
extern Fixed* vm_skill_impact_vz;
extern Fixed* vm_skill_impact_vrot;
extern Fixed* vm_skill_bounce_vx;
extern Fixed* vm_skill_bounce_vy;
extern Fixed* vm_skill_move_angle;
extern Fixed* vm_skill_delta_angle;
extern Fixed* vm_skill_skip_angle;
extern Fixed* vm_skill_debug_mode;
extern Fixed* vm_skill_error;
extern Fixed* vm_skill_active_nexus;
extern Fixed* vm_skill_active_objects;
extern Fixed* vm_skill_active_targets;
extern Fixed* vm_skill_active_objticks;
extern Fixed* vm_skill_active_regticks;
extern Fixed* vm_skill_actions;
extern Fixed* vm_skill_betweens;
extern Fixed* vm_skill_segments;
extern Fixed* vm_skill_visibles;
extern Fixed* vm_skill_spans;
extern Fixed* vm_skill_hpixels;
extern Fixed* vm_skill_max_dist;
extern Fixed* vm_skill_time_actions;
extern Fixed* vm_skill_time_objects;
extern Fixed* vm_skill_time_targets;
extern Fixed* vm_skill_time_render;
extern Fixed* vm_skill_time_draw;
extern Fixed* vm_skill_time_fbuffer;
extern Fixed* vm_skill_time_total;
extern Fixed* vm_skill_time_vertices;
extern Fixed* vm_skill_time_clipping;
extern Fixed* vm_skill_time_slices;
extern Fixed* vm_skill_here_index;
extern Fixed* vm_skill_mtouch_index;
extern Fixed* vm_skill_ntouch_index;
extern Fixed* vm_skill_pstart_1;
extern Fixed* vm_skill_pend_1;
extern Fixed* vm_skill_lstart_1;
extern Fixed* vm_skill_lend_1;
extern Fixed* vm_skill_scope_1;
extern Fixed* vm_skill_scope_2;
extern Fixed* vm_skill_scope_3;
extern Fixed* vm_skill_scope_4;
extern Fixed* vm_skill_load_mode;
extern Fixed* vm_skill_str_len;
extern Fixed* vm_skill_gfx_x;
extern Fixed* vm_skill_gfx_y;
extern Fixed* vm_skill_gfx_dx;
extern Fixed* vm_skill_gfx_dy;
extern Fixed* vm_skill_gfx_last_x;
extern Fixed* vm_skill_gfx_last_y;
extern Fixed* vm_skill_eye_dist;
