// The predefined skills: the variables that the engine and the scripts share.
// Each row names the skill, the engine cell that is pointed at its value, its
// default and its flags. Cells that no engine module owns yet live here.
#include "script/predefined.h"

#include "core/input/input.h"
#include "render_sw/palette.h"

Fixed* vm_skill_steps = nullptr;
Fixed* vm_skill_ticks = nullptr;
Fixed* vm_skill_secs = nullptr;
Fixed* vm_skill_player_size = nullptr;
Fixed* vm_skill_player_climb = nullptr;
Fixed* vm_skill_walk_period = nullptr;
Fixed* vm_skill_wave_period = nullptr;
Fixed* vm_skill_walk_time = nullptr;
Fixed* vm_skill_music_vol = nullptr;
Fixed* vm_skill_psound_vol = nullptr;
Fixed* vm_skill_psound_tone = nullptr;
Fixed* vm_skill_append_mode = nullptr;
Fixed* vm_skill_player_vx = nullptr;
Fixed* vm_skill_player_vy = nullptr;
Fixed* vm_skill_player_vz = nullptr;
Fixed* vm_skill_player_vrot = nullptr;
Fixed* vm_skill_player_arc = nullptr;
Fixed* vm_skill_player_light = nullptr;
Fixed* vm_skill_light_dist = nullptr;
Fixed* vm_skill_dark_dist = nullptr;
Fixed* vm_skill_motion_blur = nullptr;
Fixed* vm_skill_player_width = nullptr;
Fixed* vm_skill_impact_vx = nullptr;
Fixed* vm_skill_impact_vy = nullptr;
Fixed* vm_skill_player_x = nullptr;
Fixed* vm_skill_player_y = nullptr;
Fixed* vm_skill_player_range = nullptr;
Fixed* vm_skill_shoot_range = nullptr;
Fixed* vm_skill_shoot_x = nullptr;
Fixed* vm_skill_shoot_y = nullptr;
Fixed* vm_skill_display_size = nullptr;
Fixed* vm_skill_walk = nullptr;
Fixed* vm_skill_wave = nullptr;
Fixed* vm_skill_player_sin = nullptr;
Fixed* vm_skill_player_cos = nullptr;
Fixed* vm_skill_player_speed = nullptr;
Fixed* vm_skill_acceleration = nullptr;
Fixed* vm_skill_time_fac = nullptr;
Fixed* vm_skill_random = nullptr;
Fixed* vm_skill_result = nullptr;
Fixed* vm_skill_hit_dist = nullptr;
Fixed* vm_skill_player_hgt = nullptr;
Fixed* vm_skill_flic_status = nullptr;
Fixed* vm_skill_flic_frame = nullptr;
Fixed* vm_skill_player_msin = nullptr;
Fixed* vm_skill_aspect = nullptr;
Fixed* vm_skill_touch_range = nullptr;
Fixed* vm_skill_node = nullptr;
Fixed* vm_skill_remote_0 = nullptr;
Fixed* vm_skill_remote_1 = nullptr;
Fixed* vm_skill_remote_2 = nullptr;
Fixed* vm_skill_remote_3 = nullptr;
Fixed* vm_skill_channel_0 = nullptr;
Fixed* vm_skill_channel_1 = nullptr;
Fixed* vm_skill_channel_2 = nullptr;
Fixed* vm_skill_channel_3 = nullptr;
Fixed* vm_skill_channel_4 = nullptr;
Fixed* vm_skill_channel_5 = nullptr;
Fixed* vm_skill_channel_6 = nullptr;
Fixed* vm_skill_channel_7 = nullptr;
Fixed* vm_skill_wait_actions = nullptr;
Fixed* vm_skill_player_z = nullptr;
Fixed* vm_skill_map_minx = nullptr;
Fixed* vm_skill_map_miny = nullptr;
Fixed* vm_skill_map_maxx = nullptr;
Fixed* vm_skill_map_maxy = nullptr;
Fixed* vm_skill_map_mode = nullptr;
Fixed* vm_skill_map_rot = nullptr;
Fixed* vm_skill_map_detail = nullptr;
Fixed* vm_skill_map_scale = nullptr;
Fixed* vm_skill_map_offsx = nullptr;
Fixed* vm_skill_map_offsy = nullptr;
Fixed* vm_skill_map_centerx = nullptr;
Fixed* vm_skill_map_centery = nullptr;
Fixed* vm_skill_map_edge_x1 = nullptr;
Fixed* vm_skill_map_edge_x2 = nullptr;
Fixed* vm_skill_map_edge_y1 = nullptr;
Fixed* vm_skill_map_edge_y2 = nullptr;
Fixed* vm_skill_map_layer = nullptr;
Fixed* vm_skill_text_layer = nullptr;
Fixed* vm_skill_panel_layer = nullptr;
Fixed* vm_skill_color_player = nullptr;
Fixed* vm_skill_color_actors = nullptr;
Fixed* vm_skill_color_things = nullptr;
Fixed* vm_skill_color_ways = nullptr;
Fixed* vm_skill_frame_width = nullptr;
Fixed* vm_skill_frame_hgt = nullptr;
Fixed* vm_skill_frame_x = nullptr;
Fixed* vm_skill_frame_y = nullptr;
Fixed* vm_skill_frame_color = nullptr;
Fixed* vm_skill_joystick_x = nullptr;
Fixed* vm_skill_joystick_y = nullptr;
Fixed* vm_skill_last_hit = nullptr;
Fixed* vm_skill_last_touched = nullptr;
Fixed* vm_skill_hit_mindist = nullptr;
Fixed* vm_skill_inv_dist = nullptr;
Fixed* vm_skill_minv_dist = nullptr;
Fixed* vm_skill_real_speed = nullptr;
Fixed* vm_skill_step_dist = nullptr;
Fixed* vm_skill_wdist_maxx = nullptr;
Fixed* vm_skill_wdist_minx = nullptr;
Fixed* vm_skill_wdist_maxy = nullptr;
Fixed* vm_skill_wdist_miny = nullptr;
Fixed* vm_skill_floor_hgt = nullptr;
Fixed* vm_skill_ceil_hgt = nullptr;
Fixed* vm_skill_slope_x = nullptr;
Fixed* vm_skill_slope_y = nullptr;
Fixed* vm_skill_slope_ahead = nullptr;
Fixed* vm_skill_slope_side = nullptr;
Fixed* vm_skill_mouse_angle = nullptr;
Fixed* vm_skill_total_frames = nullptr;
Fixed* vm_skill_total_time = nullptr;
Fixed* vm_skill_cd_track = nullptr;
Fixed* vm_skill_vesa_mode = nullptr;
Fixed* vm_skill_player_depth = nullptr;
Fixed* vm_skill_player_roll = nullptr;
Fixed* vm_skill_player_last_x = nullptr;
Fixed* vm_skill_player_last_y = nullptr;
Fixed* vm_skill_size_y = nullptr;
Fixed* vm_skill_lines = nullptr;
Fixed* vm_skill_record = nullptr;
Fixed* vm_skill_ambient = nullptr;
Fixed* vm_skill_sky_offs_x = nullptr;
Fixed* vm_skill_sky_offs_y = nullptr;
Fixed* vm_skill_actor_width = nullptr;
Fixed* vm_skill_thing_width = nullptr;
Fixed* vm_skill_actor_dist = nullptr;
Fixed* vm_skill_thing_dist = nullptr;
Fixed* vm_skill_shoot_sector = nullptr;
Fixed* vm_skill_actor_climb = nullptr;
Fixed* vm_skill_skip_frames = nullptr;
Fixed* vm_skill_actor_impact_vx = nullptr;
Fixed* vm_skill_actor_impact_vy = nullptr;
Fixed* vm_skill_actor_impact_vz = nullptr;
Fixed* vm_skill_actor_floor_hgt = nullptr;
Fixed* vm_skill_actor_ceil_hgt = nullptr;
Fixed* vm_skill_pi = nullptr;
Fixed* vm_skill_two_pi = nullptr;
Fixed* vm_skill_half_pi = nullptr;
Fixed* vm_skill_shoot_fac = nullptr;
Fixed* vm_skill_shoot_angle = nullptr;
Fixed* vm_skill_friction = nullptr;
Fixed* vm_skill_inertia = nullptr;
Fixed* vm_skill_hit_x = nullptr;
Fixed* vm_skill_hit_y = nullptr;
Fixed* vm_skill_render_mode = nullptr;
Fixed* vm_skill_blur_mode = nullptr;
Fixed* vm_skill_nexus_mode = nullptr;
Fixed* vm_skill_move_mode = nullptr;
Fixed* vm_skill_sound_vol = nullptr;
Fixed* vm_skill_cdaudio_vol = nullptr;
Fixed* vm_skill_floor_mode = nullptr;
Fixed* vm_skill_buffer_mode = nullptr;
Fixed* vm_skill_touch_mode = nullptr;
Fixed* vm_skill_touch_type = nullptr;
Fixed* vm_skill_clipping = nullptr;
Fixed* vm_skill_touch_state = nullptr;
Fixed* vm_skill_channel = nullptr;
Fixed* vm_skill_palanim_delay = nullptr;
Fixed* vm_skill_impact_vz = nullptr;
Fixed* vm_skill_impact_vrot = nullptr;
Fixed* vm_skill_bounce_vx = nullptr;
Fixed* vm_skill_bounce_vy = nullptr;
Fixed* vm_skill_move_angle = nullptr;
Fixed* vm_skill_delta_angle = nullptr;
Fixed* vm_skill_skip_angle = nullptr;
Fixed* vm_skill_debug_mode = nullptr;
Fixed* vm_skill_error = nullptr;
Fixed* vm_skill_active_nexus = nullptr;
Fixed* vm_skill_active_objects = nullptr;
Fixed* vm_skill_active_targets = nullptr;
Fixed* vm_skill_active_objticks = nullptr;
Fixed* vm_skill_active_regticks = nullptr;
Fixed* vm_skill_actions = nullptr;
Fixed* vm_skill_betweens = nullptr;
Fixed* vm_skill_segments = nullptr;
Fixed* vm_skill_visibles = nullptr;
Fixed* vm_skill_spans = nullptr;
Fixed* vm_skill_hpixels = nullptr;
Fixed* vm_skill_max_dist = nullptr;
Fixed* vm_skill_time_actions = nullptr;
Fixed* vm_skill_time_objects = nullptr;
Fixed* vm_skill_time_targets = nullptr;
Fixed* vm_skill_time_render = nullptr;
Fixed* vm_skill_time_draw = nullptr;
Fixed* vm_skill_time_fbuffer = nullptr;
Fixed* vm_skill_time_total = nullptr;
Fixed* vm_skill_time_vertices = nullptr;
Fixed* vm_skill_time_clipping = nullptr;
Fixed* vm_skill_time_slices = nullptr;
Fixed* vm_skill_here_index = nullptr;
Fixed* vm_skill_mtouch_index = nullptr;
Fixed* vm_skill_ntouch_index = nullptr;
Fixed* vm_skill_pstart_1 = nullptr;
Fixed* vm_skill_pend_1 = nullptr;
Fixed* vm_skill_lstart_1 = nullptr;
Fixed* vm_skill_lend_1 = nullptr;
Fixed* vm_skill_scope_1 = nullptr;
Fixed* vm_skill_scope_2 = nullptr;
Fixed* vm_skill_scope_3 = nullptr;
Fixed* vm_skill_scope_4 = nullptr;
Fixed* vm_skill_load_mode = nullptr;
Fixed* vm_skill_str_len = nullptr;
Fixed* vm_skill_gfx_x = nullptr;
Fixed* vm_skill_gfx_y = nullptr;
Fixed* vm_skill_gfx_dx = nullptr;
Fixed* vm_skill_gfx_dy = nullptr;
Fixed* vm_skill_gfx_last_x = nullptr;
Fixed* vm_skill_gfx_last_y = nullptr;
Fixed* vm_skill_eye_dist = nullptr;

const PredefinedSkill vm_predefined_skill_table[VM_PREDEFINED_SKILLS] = {
    {"STEPS", &vm_skill_steps, 0, 0x00},
    {"TICKS", &vm_skill_ticks, 0, 0x00},
    {"SECS", &vm_skill_secs, 0, 0x00},
    {"PLAYER_SIZE", &vm_skill_player_size, 3584, 0x00},
    {"PLAYER_CLIMB", &vm_skill_player_climb, 2048, 0x00},
    {"WALK_PERIOD", &vm_skill_walk_period, 4096, 0x00},
    {"WAVE_PERIOD", &vm_skill_wave_period, 20480, 0x00},
    {"WALK_TIME", &vm_skill_walk_time, 4096, 0x00},
    {"MUSIC_VOL", &vm_skill_music_vol, 512, 0x00},
    {"PSOUND_VOL", &vm_skill_psound_vol, 1024, 0x00},
    {"PSOUND_TONE", &vm_skill_psound_tone, 1024, 0x00},
    {"APPEND_MODE", &vm_skill_append_mode, 1024, 0x00},
    {"PLAYER_VX", &vm_skill_player_vx, 0, 0x00},
    {"PLAYER_VY", &vm_skill_player_vy, 0, 0x00},
    {"PLAYER_VZ", &vm_skill_player_vz, 0, 0x00},
    {"PLAYER_VROT", &vm_skill_player_vrot, 0, 0x00},
    {"PLAYER_TILT", &input_skill_player_tilt, 0, 0x00},
    {"PLAYER_ARC", &vm_skill_player_arc, 1024, 0x00},
    {"PLAYER_LIGHT", &vm_skill_player_light, 1024, 0x00},
    {"LIGHT_DIST", &vm_skill_light_dist, 10240, 0x00},
    {"DARK_DIST", &vm_skill_dark_dist, 1024000, 0x00},
    {"MOTION_BLUR", &vm_skill_motion_blur, 0, 0x00},
    {"PLAYER_WIDTH", &vm_skill_player_width, 1228, 0x00},
    {"IMPACT_VX", &vm_skill_impact_vx, 0, 0x00},
    {"IMPACT_VY", &vm_skill_impact_vy, 0, 0x00},
    {"PLAYER_ANGLE", &input_skill_player_angle, 0, 0x00},
    {"PLAYER_X", &vm_skill_player_x, 0, 0x00},
    {"PLAYER_Y", &vm_skill_player_y, 0, 0x00},
    {"PLAYER_RANGE", &vm_skill_player_range, 3072, 0x00},
    {"SHOOT_RANGE", &vm_skill_shoot_range, 512000, 0x00},
    {"SHOOT_X", &vm_skill_shoot_x, 0, 0x00},
    {"SHOOT_Y", &vm_skill_shoot_y, 0, 0x00},
    {"DISPLAY_SIZE", &vm_skill_display_size, 0, 0x00},
    {"MOUSE_X", &input_skill_mouse_x, 0, 0x00},
    {"MOUSE_Y", &input_skill_mouse_y, 0, 0x00},
    {"MOUSE_MODE", &input_skill_mouse_mode, 0, 0x00},
    {"WALK", &vm_skill_walk, 0, 0x08},
    {"WAVE", &vm_skill_wave, 0, 0x08},
    {"PLAYER_SIN", &vm_skill_player_sin, 1024, 0x08},
    {"PLAYER_COS", &vm_skill_player_cos, 1024, 0x08},
    {"PLAYER_SPEED", &vm_skill_player_speed, 0, 0x08},
    {"ACCELERATION", &vm_skill_acceleration, 0, 0x08},
    {"TIME_CORR", &input_skill_time_corr, 1024, 0x08},
    {"TIME_FAC", &vm_skill_time_fac, 1024, 0x08},
    {"RANDOM", &vm_skill_random, 0, 0x00},
    {"FORCE_STRAFE", &input_skill_force_strafe, 0, 0x00},
    {"FORCE_ROT", &input_skill_force_rot, 0, 0x00},
    {"FORCE_TILT", &input_skill_force_tilt, 0, 0x00},
    {"FORCE_AHEAD", &input_skill_force_ahead, 0, 0x00},
    {"RESULT", &vm_skill_result, 0, 0x00},
    {"FORCE_UP", &input_skill_force_up, 0, 0x00},
    {"HIT_DIST", &vm_skill_hit_dist, 0, 0x00},
    {"PLAYER_HGT", &vm_skill_player_hgt, 0, 0x10},
    {"FLIC_STATUS", &vm_skill_flic_status, 0, 0x00},
    {"FLIC_FRAME", &vm_skill_flic_frame, 0, 0x08},
    {"PLAYER_MSIN", &vm_skill_player_msin, 1024, 0x00},
    {"ASPECT", &vm_skill_aspect, 1024, 0x00},
    {"MOUSE_CALM", &input_skill_mouse_calm, 1024, 0x00},
    {"TOUCH_RANGE", &vm_skill_touch_range, 102400, 0x00},
    {"MICKEY_X", &input_skill_mickey_x, 0, 0x08},
    {"MICKEY_Y", &input_skill_mickey_y, 0, 0x08},
    {"MOUSE_MOVING", &input_skill_mouse_moving, 0, 0x08},
    {"NODE", &vm_skill_node, -1024, 0x08},
    {"REMOTE_0", &vm_skill_remote_0, 0, 0x00},
    {"REMOTE_1", &vm_skill_remote_1, 0, 0x00},
    {"REMOTE_2", &vm_skill_remote_2, 0, 0x00},
    {"REMOTE_3", &vm_skill_remote_3, 0, 0x00},
    {"CHANNEL_0", &vm_skill_channel_0, 0, 0x00},
    {"CHANNEL_1", &vm_skill_channel_1, 0, 0x00},
    {"CHANNEL_2", &vm_skill_channel_2, 0, 0x00},
    {"CHANNEL_3", &vm_skill_channel_3, 0, 0x00},
    {"CHANNEL_4", &vm_skill_channel_4, 0, 0x00},
    {"CHANNEL_5", &vm_skill_channel_5, 0, 0x00},
    {"CHANNEL_6", &vm_skill_channel_6, 0, 0x00},
    {"CHANNEL_7", &vm_skill_channel_7, 0, 0x00},
    {"WAIT_ACTIONS", &vm_skill_wait_actions, 0, 0x00},
    {"PLAYER_Z", &vm_skill_player_z, 0, 0x00},
    {"MAP_MINX", &vm_skill_map_minx, 10240000, 0x08},
    {"MAP_MINY", &vm_skill_map_miny, 10240000, 0x08},
    {"MAP_MAXX", &vm_skill_map_maxx, -10240000, 0x08},
    {"MAP_MAXY", &vm_skill_map_maxy, -10240000, 0x08},
    {"MAP_MODE", &vm_skill_map_mode, 0, 0x00},
    {"MAP_ROT", &vm_skill_map_rot, 0, 0x00},
    {"MAP_DETAIL", &vm_skill_map_detail, 0, 0x00},
    {"MAP_SCALE", &vm_skill_map_scale, 921, 0x00},
    {"MAP_OFFSX", &vm_skill_map_offsx, 0, 0x00},
    {"MAP_OFFSY", &vm_skill_map_offsy, 0, 0x00},
    {"MAP_CENTERX", &vm_skill_map_centerx, 0, 0x00},
    {"MAP_CENTERY", &vm_skill_map_centery, 0, 0x00},
    {"MAP_EDGE_X1", &vm_skill_map_edge_x1, 0, 0x00},
    {"MAP_EDGE_X2", &vm_skill_map_edge_x2, 655360, 0x00},
    {"MAP_EDGE_Y1", &vm_skill_map_edge_y1, 0, 0x00},
    {"MAP_EDGE_Y2", &vm_skill_map_edge_y2, 491520, 0x00},
    {"MAP_LAYER", &vm_skill_map_layer, 0, 0x00},
    {"TEXT_LAYER", &vm_skill_text_layer, 0, 0x00},
    {"PANEL_LAYER", &vm_skill_panel_layer, 0, 0x00},
    {"COLOR_PLAYER", &vm_skill_color_player, 7168, 0x00},
    {"COLOR_ACTORS", &vm_skill_color_actors, 3072, 0x00},
    {"COLOR_THINGS", &vm_skill_color_things, 13312, 0x00},
    {"COLOR_WALLS", &pal_skill_color_walls, 249856, 0x00},
    {"COLOR_BORDER", &pal_skill_color_border, 17408, 0x00},
    {"COLOR_WAYS", &vm_skill_color_ways, 0, 0x00},
    {"SCREEN_WIDTH", &input_skill_screen_width, 0, 0x00},
    {"SCREEN_HGT", &input_skill_screen_hgt, 0, 0x00},
    {"SCREEN_X", &input_skill_screen_x, 0, 0x00},
    {"SCREEN_Y", &input_skill_screen_y, 0, 0x00},
    {"FRAME_WIDTH", &vm_skill_frame_width, 0, 0x00},
    {"FRAME_HGT", &vm_skill_frame_hgt, 0, 0x00},
    {"FRAME_X", &vm_skill_frame_x, 0, 0x00},
    {"FRAME_Y", &vm_skill_frame_y, 0, 0x00},
    {"FRAME_COLOR", &vm_skill_frame_color, 0, 0x00},
    {"JOY_SENSE", &input_skill_joy_sense, 1024, 0x00},
    {"MOUSE_SENSE", &input_skill_mouse_sense, 1024, 0x00},
    {"KEY_SENSE", &input_skill_key_sense, 1024, 0x00},
    {"SHIFT_SENSE", &input_skill_shift_sense, 2048, 0x00},
    {"MOUSE_TIME", &input_skill_mouse_time, 4096, 0x00},
    {"JOYSTICK_X", &vm_skill_joystick_x, 0, 0x08},
    {"JOYSTICK_Y", &vm_skill_joystick_y, 0, 0x08},
    {"LAST_HIT", &vm_skill_last_hit, 0, 0x08},
    {"LAST_TOUCHED", &vm_skill_last_touched, 0, 0x08},
    {"HIT_MINDIST", &vm_skill_hit_mindist, 0, 0x08},
    {"INV_DIST", &vm_skill_inv_dist, 0, 0x08},
    {"MINV_DIST", &vm_skill_minv_dist, 0, 0x08},
    {"REAL_SPEED", &vm_skill_real_speed, 0, 0x08},
    {"STEP_DIST", &vm_skill_step_dist, 0, 0x08},
    {"WDIST_MAXX", &vm_skill_wdist_maxx, 0, 0x08},
    {"WDIST_MINX", &vm_skill_wdist_minx, 0, 0x08},
    {"WDIST_MAXY", &vm_skill_wdist_maxy, 0, 0x08},
    {"WDIST_MINY", &vm_skill_wdist_miny, 0, 0x08},
    {"FLOOR_HGT", &vm_skill_floor_hgt, 0, 0x08},
    {"CEIL_HGT", &vm_skill_ceil_hgt, 0, 0x08},
    {"SLOPE_X", &vm_skill_slope_x, 0, 0x08},
    {"SLOPE_Y", &vm_skill_slope_y, 0, 0x08},
    {"SLOPE_AHEAD", &vm_skill_slope_ahead, 0, 0x08},
    {"SLOPE_SIDE", &vm_skill_slope_side, 0, 0x08},
    {"MOUSE_ANGLE", &vm_skill_mouse_angle, 0, 0x00},
    {"TOTAL_FRAMES", &vm_skill_total_frames, 0, 0x08},
    {"TOTAL_TIME", &vm_skill_total_time, 0, 0x08},
    {"CD_TRACK", &vm_skill_cd_track, 0, 0x08},
    {"VESA_MODE", &vm_skill_vesa_mode, 0, 0x08},
    {"PLAYER_DEPTH", &vm_skill_player_depth, 0, 0x08},
    {"PLAYER_ROLL", &vm_skill_player_roll, 0, 0x00},
    {"PLAYER_LAST_X", &vm_skill_player_last_x, 0, 0x00},
    {"PLAYER_LAST_Y", &vm_skill_player_last_y, 0, 0x00},
    {"SIZE_Y", &vm_skill_size_y, 0, 0x08},
    {"LINES", &vm_skill_lines, 0, 0x08},
    {"RECORD", &vm_skill_record, 0, 0x00},
    {"AMBIENT", &vm_skill_ambient, 0, 0x00},
    {"SKY_OFFS_X", &vm_skill_sky_offs_x, 0, 0x00},
    {"SKY_OFFS_Y", &vm_skill_sky_offs_y, 0, 0x00},
    {"ACTOR_WIDTH", &vm_skill_actor_width, 1024, 0x00},
    {"THING_WIDTH", &vm_skill_thing_width, 1024, 0x00},
    {"ACTOR_DIST", &vm_skill_actor_dist, 1024, 0x00},
    {"THING_DIST", &vm_skill_thing_dist, 1024, 0x00},
    {"SHOOT_SECTOR", &vm_skill_shoot_sector, 0, 0x00},
    {"ACTOR_CLIMB", &vm_skill_actor_climb, 1126, 0x00},
    {"SKIP_FRAMES", &vm_skill_skip_frames, 5120, 0x00},
    {"ACTOR_IMPACT_VX", &vm_skill_actor_impact_vx, 0, 0x08},
    {"ACTOR_IMPACT_VY", &vm_skill_actor_impact_vy, 0, 0x08},
    {"ACTOR_IMPACT_VZ", &vm_skill_actor_impact_vz, 0, 0x08},
    {"ACTOR_FLOOR_HGT", &vm_skill_actor_floor_hgt, 0, 0x08},
    {"ACTOR_CEIL_HGT", &vm_skill_actor_ceil_hgt, 0, 0x08},
    {"PI", &vm_skill_pi, 3216, 0x08},
    {"TWO_PI", &vm_skill_two_pi, 6433, 0x08},
    {"HALF_PI", &vm_skill_half_pi, 1608, 0x08},
    {"SHOOT_FAC", &vm_skill_shoot_fac, 1024, 0x00},
    {"SHOOT_ANGLE", &vm_skill_shoot_angle, 0, 0x08},
    {"FRICTION", &vm_skill_friction, 0, 0x00},
    {"INERTIA", &vm_skill_inertia, 1024, 0x00},
    {"HIT_X", &vm_skill_hit_x, 0, 0x08},
    {"HIT_Y", &vm_skill_hit_y, 0, 0x08},
    {"KEY_SHIFT", &input_skill_key_shift, 0, 0x00},
    {"RENDER_MODE", &vm_skill_render_mode, 512, 0x00},
    {"BLUR_MODE", &vm_skill_blur_mode, 0, 0x00},
    {"NEXUS_MODE", &vm_skill_nexus_mode, 0, 0x00},
    {"MOVE_MODE", &vm_skill_move_mode, 1024, 0x00},
    {"SOUND_VOL", &vm_skill_sound_vol, 1024, 0x00},
    {"CDAUDIO_VOL", &vm_skill_cdaudio_vol, 614, 0x00},
    {"FLOOR_MODE", &vm_skill_floor_mode, 1024, 0x00},
    {"BUFFER_MODE", &vm_skill_buffer_mode, 1024, 0x00},
    {"TOUCH_MODE", &vm_skill_touch_mode, 1024, 0x00},
    {"TOUCH_TYPE", &vm_skill_touch_type, 0, 0x00},
    {"CLIPPING", &vm_skill_clipping, 512, 0x00},
    {"TOUCH_STATE", &vm_skill_touch_state, 0, 0x08},
    {"CHANNEL", &vm_skill_channel, 0, 0x00},
    {"PALANIM_DELAY", &vm_skill_palanim_delay, 0, 0x00},
    {"IMPACT_VZ", &vm_skill_impact_vz, 0, 0x00},
    {"IMPACT_VROT", &vm_skill_impact_vrot, 0, 0x00},
    {"BOUNCE_VX", &vm_skill_bounce_vx, 0, 0x00},
    {"BOUNCE_VY", &vm_skill_bounce_vy, 0, 0x00},
    {"MOVE_ANGLE", &vm_skill_move_angle, 0, 0x08},
    {"DELTA_ANGLE", &vm_skill_delta_angle, 0, 0x08},
    {"SKIP_ANGLE", &vm_skill_skip_angle, 0, 0x00},
    {"DEBUG_MODE", &vm_skill_debug_mode, 0, 0x00},
    {"ERROR", &vm_skill_error, 0, 0x08},
    {"ACTIVE_NEXUS", &vm_skill_active_nexus, 0, 0x08},
    {"ACTIVE_OBJECTS", &vm_skill_active_objects, 0, 0x08},
    {"ACTIVE_TARGETS", &vm_skill_active_targets, 0, 0x08},
    {"ACTIVE_OBJTICKS", &vm_skill_active_objticks, 0, 0x08},
    {"ACTIVE_REGTICKS", &vm_skill_active_regticks, 0, 0x08},
    {"ACTIONS", &vm_skill_actions, 0, 0x08},
    {"BETWEENS", &vm_skill_betweens, 0, 0x08},
    {"SEGMENTS", &vm_skill_segments, 0, 0x08},
    {"VISIBLES", &vm_skill_visibles, 0, 0x08},
    {"SPANS", &vm_skill_spans, 0, 0x08},
    {"HPIXELS", &vm_skill_hpixels, 0, 0x08},
    {"MAX_DIST", &vm_skill_max_dist, 1024000, 0x08},
    {"TIME_ACTIONS", &vm_skill_time_actions, 0, 0x08},
    {"TIME_OBJECTS", &vm_skill_time_objects, 0, 0x08},
    {"TIME_TARGETS", &vm_skill_time_targets, 0, 0x08},
    {"TIME_RENDER", &vm_skill_time_render, 0, 0x08},
    {"TIME_DRAW", &vm_skill_time_draw, 0, 0x08},
    {"TIME_FBUFFER", &vm_skill_time_fbuffer, 0, 0x08},
    {"TIME_TOTAL", &vm_skill_time_total, 0, 0x08},
    {"TIME_VERTICES", &vm_skill_time_vertices, 0, 0x08},
    {"TIME_CLIPPING", &vm_skill_time_clipping, 0, 0x08},
    {"TIME_SLICES", &vm_skill_time_slices, 0, 0x08},
    {"HERE_INDEX", &vm_skill_here_index, 0, 0x08},
    {"MTOUCH_INDEX", &vm_skill_mtouch_index, 0, 0x08},
    {"NTOUCH_INDEX", &vm_skill_ntouch_index, 0, 0x08},
    {"PSTART_1", &vm_skill_pstart_1, 0, 0x08},
    {"PEND_1", &vm_skill_pend_1, 0, 0x08},
    {"LSTART_1", &vm_skill_lstart_1, 0, 0x08},
    {"LEND_1", &vm_skill_lend_1, 0, 0x08},
    {"SCOPE_1", &vm_skill_scope_1, 0, 0x00},
    {"SCOPE_2", &vm_skill_scope_2, 0, 0x00},
    {"SCOPE_3", &vm_skill_scope_3, 0, 0x00},
    {"SCOPE_4", &vm_skill_scope_4, 0, 0x00},
    {"LOAD_MODE", &vm_skill_load_mode, 0, 0x00},
    {"STR_LEN", &vm_skill_str_len, 0, 0x08},
    {"GFX_X", &vm_skill_gfx_x, 0, 0x00},
    {"GFX_Y", &vm_skill_gfx_y, 0, 0x00},
    {"GFX_DX", &vm_skill_gfx_dx, 1024000, 0x00},
    {"GFX_DY", &vm_skill_gfx_dy, 1024000, 0x00},
    {"GFX_LAST_X", &vm_skill_gfx_last_x, 0, 0x00},
    {"GFX_LAST_Y", &vm_skill_gfx_last_y, 0, 0x00},
    {"EYE_DIST", &vm_skill_eye_dist, 512, 0x00},
};

const DrawnSkill vm_drawn_skill_table[VM_DRAWN_SKILLS] = {
    {"PLAYER_SIN", &vm_skill_player_sin, true, "each view: sine of the drawing angle"},
    {"PLAYER_COS", &vm_skill_player_cos, true, "each view: cosine of the drawing angle"},
    {"PLAYER_MSIN", &vm_skill_player_msin, true, "each view: minus the sine"},
    {"PLAYER_ARC", &vm_skill_player_arc, true, "each view: kept within 409..2560, or set by -FOV"},
    {"LIGHT_DIST", &vm_skill_light_dist, true, "each view: at least 1024"},
    {"SCREEN_X", &input_skill_screen_x, true, "each view: the rectangle kept inside the plane"},
    {"SCREEN_Y", &input_skill_screen_y, true, "each view: the rectangle kept inside the plane"},
    {"SCREEN_WIDTH", &input_skill_screen_width, true, "each view: 0 is the plane's width, at most that"},
    {"SCREEN_HGT", &input_skill_screen_hgt, true, "each view: 0 is the plane's height, at most that"},
    {"FRAME_X", &vm_skill_frame_x, true, "the renderer's set-up for a level: SCREEN_X"},
    {"FRAME_Y", &vm_skill_frame_y, true, "the renderer's set-up for a level: SCREEN_Y"},
    {"FRAME_WIDTH", &vm_skill_frame_width, true, "the renderer's set-up for a level: SCREEN_WIDTH"},
    {"FRAME_HGT", &vm_skill_frame_hgt, true, "the renderer's set-up for a level: SCREEN_HGT"},
    {"FLOOR_HGT", &vm_skill_floor_hgt, true, "a VIEW object's view, put back after it"},
    {"CEIL_HGT", &vm_skill_ceil_hgt, true, "a VIEW object's view, put back after it"},
    {"WDIST_MAXX", &vm_skill_wdist_maxx, true, "a VIEW object's view: the walls round its camera"},
    {"WDIST_MINX", &vm_skill_wdist_minx, true, "a VIEW object's view: the walls round its camera"},
    {"WDIST_MAXY", &vm_skill_wdist_maxy, true, "a VIEW object's view: the walls round its camera"},
    {"WDIST_MINY", &vm_skill_wdist_miny, true, "a VIEW object's view: the walls round its camera"},
    {"SLOPE_X", &vm_skill_slope_x, true, "a VIEW object's view: the slope under its camera"},
    {"SLOPE_Y", &vm_skill_slope_y, true, "a VIEW object's view: the slope under its camera"},
    {"SLOPE_AHEAD", &vm_skill_slope_ahead, true, "a VIEW object's view: the slope under its camera"},
    {"SLOPE_SIDE", &vm_skill_slope_side, true, "a VIEW object's view: the slope under its camera"},
    {"VISIBLES", &vm_skill_visibles, true, "each view: 0, then one for each entry of the column walk"},
    {"TIME_VERTICES", &vm_skill_time_vertices, true, "each view: 0"},
    {"BETWEENS", &vm_skill_betweens, true, "each view: 0"},
    {"TIME_RENDER", &vm_skill_time_render, true, "each view: 0"},
    {"TIME_DRAW", &vm_skill_time_draw, true, "each view: 0"},
    {"TIME_SLICES", &vm_skill_time_slices, true, "each view: 0"},
    {"TIME_CLIPPING", &vm_skill_time_clipping, true, "each view: 0"},
    {"MAX_DIST", &vm_skill_max_dist, true, "each view: 0"},
    {"RENDER_MODE", &vm_skill_render_mode, true, "the end of the views: above 0.5 back to 0.5"},
    {"HPIXELS", &vm_skill_hpixels, true, "the floors drawn: their pixels; the tick draws none"},
    {"SPANS", &vm_skill_spans, true, "the floors drawn: their spans; the tick draws none"},
    {"MOUSE_X", &input_skill_mouse_x, false, "the pointer: kept on the screen"},
    {"MOUSE_Y", &input_skill_mouse_y, false, "the pointer: kept on the screen"},
    {"MOUSE_ANGLE", &vm_skill_mouse_angle, false, "the pointer: the angle under it"},
    {"TOUCH_STATE", &vm_skill_touch_state, false, "the pointer: over a touchable texture"},
    {"HIT_X", &vm_skill_hit_x, false, "the pointer: where the picture under it was hit"},
    {"HIT_Y", &vm_skill_hit_y, false, "the pointer: where the picture under it was hit"},
    {"HIT_DIST", &vm_skill_hit_dist, false, "the pointer: how far the picture under it lies"},
    {"MTOUCH_INDEX", &vm_skill_mtouch_index, false, "the pointer: cleared with the hit"},
    {"NTOUCH_INDEX", &vm_skill_ntouch_index, false, "the pointer: cleared with the hit"},
    {"FLIC_FRAME", &vm_skill_flic_frame, false, "the full-screen FLIC player, stepped once a frame"},
};
