// The predefined skills, each once, in the engine's table order: its name, the
// engine cell that is pointed at its value, its default (a raw Fixed: 1024 is
// 1.0) and its flags (SKILL_READONLY: scripts may not store into it;
// SKILL_HGT_MARK: PLAYER_HGT's mark, of no further effect; SKILL_VIEW_WRITTEN:
// the drawing side writes it; SKILL_TICK_OWNED: in deterministic mode the
// tick owns it, and a drawn frame puts back what it found).
//
// SKILL_CELL rows own their cell: script/base/skill_cells.h declares it and
// script/base/skill_cells.cpp defines it. SKILL_BOUND rows name a cell that
// its own module (input, palette) declares and defines. From this one list
// come the cells, their declarations, the table and its size.
//
// A new skill is one row here and the code that reads or writes its cell.
#pragma once

// Expands to one call per skill of the two macros passed in, each taking name, cell, default and
// flags; row order sets the order of whatever they generate. Defaults are the real value times
// 1024, fraction dropped: PLAYER_SIZE 3.5 gives 3584, PI gives 3216 (3216.99 cut), NODE -1 gives
// -1024. The map limits start inverted, minimum 10000 and maximum -10000, as an empty box does.
// Every row but the last must end in a backslash with nothing after it, and a // comment inside
// would swallow the rows below, since lines are joined before comments are removed.
#define VM_PREDEFINED_SKILL_LIST(SKILL_CELL, SKILL_BOUND) \
  SKILL_CELL(STEPS, vm_skill_steps, 0, 0) \
  SKILL_CELL(TICKS, vm_skill_ticks, 0, 0) \
  SKILL_CELL(SECS, vm_skill_secs, 0, 0) \
  SKILL_CELL(PLAYER_SIZE, vm_skill_player_size, 3584, 0) \
  SKILL_CELL(PLAYER_CLIMB, vm_skill_player_climb, 2048, 0) \
  SKILL_CELL(WALK_PERIOD, vm_skill_walk_period, 4096, 0) \
  SKILL_CELL(WAVE_PERIOD, vm_skill_wave_period, 20480, 0) \
  SKILL_CELL(WALK_TIME, vm_skill_walk_time, 4096, 0) \
  SKILL_CELL(MUSIC_VOL, vm_skill_music_vol, 512, 0) \
  SKILL_CELL(PSOUND_VOL, vm_skill_psound_vol, 1024, 0) \
  SKILL_CELL(PSOUND_TONE, vm_skill_psound_tone, 1024, 0) \
  SKILL_CELL(APPEND_MODE, vm_skill_append_mode, 1024, 0) \
  SKILL_CELL(PLAYER_VX, vm_skill_player_vx, 0, 0) \
  SKILL_CELL(PLAYER_VY, vm_skill_player_vy, 0, 0) \
  SKILL_CELL(PLAYER_VZ, vm_skill_player_vz, 0, 0) \
  SKILL_CELL(PLAYER_VROT, vm_skill_player_vrot, 0, 0) \
  SKILL_BOUND(PLAYER_TILT, input_skill_player_tilt, 0, 0) \
  SKILL_CELL(PLAYER_ARC, vm_skill_player_arc, 1024, SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(PLAYER_LIGHT, vm_skill_player_light, 1024, 0) \
  SKILL_CELL(LIGHT_DIST, vm_skill_light_dist, 10240, SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(DARK_DIST, vm_skill_dark_dist, 1024000, 0) \
  SKILL_CELL(MOTION_BLUR, vm_skill_motion_blur, 0, 0) \
  SKILL_CELL(PLAYER_WIDTH, vm_skill_player_width, 1228, 0) \
  SKILL_CELL(IMPACT_VX, vm_skill_impact_vx, 0, 0) \
  SKILL_CELL(IMPACT_VY, vm_skill_impact_vy, 0, 0) \
  SKILL_BOUND(PLAYER_ANGLE, input_skill_player_angle, 0, 0) \
  SKILL_CELL(PLAYER_X, vm_skill_player_x, 0, 0) \
  SKILL_CELL(PLAYER_Y, vm_skill_player_y, 0, 0) \
  SKILL_CELL(PLAYER_RANGE, vm_skill_player_range, 3072, 0) \
  SKILL_CELL(SHOOT_RANGE, vm_skill_shoot_range, 512000, 0) \
  SKILL_CELL(SHOOT_X, vm_skill_shoot_x, 0, 0) \
  SKILL_CELL(SHOOT_Y, vm_skill_shoot_y, 0, 0) \
  SKILL_CELL(DISPLAY_SIZE, vm_skill_display_size, 0, 0) \
  SKILL_BOUND(MOUSE_X, input_skill_mouse_x, 0, SKILL_VIEW_WRITTEN) \
  SKILL_BOUND(MOUSE_Y, input_skill_mouse_y, 0, SKILL_VIEW_WRITTEN) \
  SKILL_BOUND(MOUSE_MODE, input_skill_mouse_mode, 0, 0) \
  SKILL_CELL(WALK, vm_skill_walk, 0, SKILL_READONLY) \
  SKILL_CELL(WAVE, vm_skill_wave, 0, SKILL_READONLY) \
  SKILL_CELL(PLAYER_SIN, vm_skill_player_sin, 1024, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(PLAYER_COS, vm_skill_player_cos, 1024, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(PLAYER_SPEED, vm_skill_player_speed, 0, SKILL_READONLY) \
  SKILL_CELL(ACCELERATION, vm_skill_acceleration, 0, SKILL_READONLY) \
  SKILL_BOUND(TIME_CORR, input_skill_time_corr, 1024, SKILL_READONLY) \
  SKILL_CELL(TIME_FAC, vm_skill_time_fac, 1024, SKILL_READONLY) \
  SKILL_CELL(RANDOM, vm_skill_random, 0, 0) \
  SKILL_BOUND(FORCE_STRAFE, input_skill_force_strafe, 0, 0) \
  SKILL_BOUND(FORCE_ROT, input_skill_force_rot, 0, 0) \
  SKILL_BOUND(FORCE_TILT, input_skill_force_tilt, 0, 0) \
  SKILL_BOUND(FORCE_AHEAD, input_skill_force_ahead, 0, 0) \
  SKILL_CELL(RESULT, vm_skill_result, 0, 0) \
  SKILL_BOUND(FORCE_UP, input_skill_force_up, 0, 0) \
  SKILL_CELL(HIT_DIST, vm_skill_hit_dist, 0, SKILL_VIEW_WRITTEN) \
  SKILL_CELL(PLAYER_HGT, vm_skill_player_hgt, 0, SKILL_HGT_MARK) \
  SKILL_CELL(FLIC_STATUS, vm_skill_flic_status, 0, 0) \
  SKILL_CELL(FLIC_FRAME, vm_skill_flic_frame, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(PLAYER_MSIN, vm_skill_player_msin, 1024, SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(ASPECT, vm_skill_aspect, 1024, 0) \
  SKILL_BOUND(MOUSE_CALM, input_skill_mouse_calm, 1024, 0) \
  SKILL_CELL(TOUCH_RANGE, vm_skill_touch_range, 102400, 0) \
  SKILL_BOUND(MICKEY_X, input_skill_mickey_x, 0, SKILL_READONLY) \
  SKILL_BOUND(MICKEY_Y, input_skill_mickey_y, 0, SKILL_READONLY) \
  SKILL_BOUND(MOUSE_MOVING, input_skill_mouse_moving, 0, SKILL_READONLY) \
  SKILL_CELL(NODE, vm_skill_node, -1024, SKILL_READONLY) \
  SKILL_CELL(REMOTE_0, vm_skill_remote_0, 0, 0) \
  SKILL_CELL(REMOTE_1, vm_skill_remote_1, 0, 0) \
  SKILL_CELL(REMOTE_2, vm_skill_remote_2, 0, 0) \
  SKILL_CELL(REMOTE_3, vm_skill_remote_3, 0, 0) \
  SKILL_CELL(CHANNEL_0, vm_skill_channel_0, 0, 0) \
  SKILL_CELL(CHANNEL_1, vm_skill_channel_1, 0, 0) \
  SKILL_CELL(CHANNEL_2, vm_skill_channel_2, 0, 0) \
  SKILL_CELL(CHANNEL_3, vm_skill_channel_3, 0, 0) \
  SKILL_CELL(CHANNEL_4, vm_skill_channel_4, 0, 0) \
  SKILL_CELL(CHANNEL_5, vm_skill_channel_5, 0, 0) \
  SKILL_CELL(CHANNEL_6, vm_skill_channel_6, 0, 0) \
  SKILL_CELL(CHANNEL_7, vm_skill_channel_7, 0, 0) \
  SKILL_CELL(WAIT_ACTIONS, vm_skill_wait_actions, 0, 0) \
  SKILL_CELL(PLAYER_Z, vm_skill_player_z, 0, 0) \
  SKILL_CELL(MAP_MINX, vm_skill_map_minx, 10240000, SKILL_READONLY) \
  SKILL_CELL(MAP_MINY, vm_skill_map_miny, 10240000, SKILL_READONLY) \
  SKILL_CELL(MAP_MAXX, vm_skill_map_maxx, -10240000, SKILL_READONLY) \
  SKILL_CELL(MAP_MAXY, vm_skill_map_maxy, -10240000, SKILL_READONLY) \
  SKILL_CELL(MAP_MODE, vm_skill_map_mode, 0, 0) \
  SKILL_CELL(MAP_ROT, vm_skill_map_rot, 0, 0) \
  SKILL_CELL(MAP_DETAIL, vm_skill_map_detail, 0, 0) \
  SKILL_CELL(MAP_SCALE, vm_skill_map_scale, 921, 0) \
  SKILL_CELL(MAP_OFFSX, vm_skill_map_offsx, 0, 0) \
  SKILL_CELL(MAP_OFFSY, vm_skill_map_offsy, 0, 0) \
  SKILL_CELL(MAP_CENTERX, vm_skill_map_centerx, 0, 0) \
  SKILL_CELL(MAP_CENTERY, vm_skill_map_centery, 0, 0) \
  SKILL_CELL(MAP_EDGE_X1, vm_skill_map_edge_x1, 0, 0) \
  SKILL_CELL(MAP_EDGE_X2, vm_skill_map_edge_x2, 655360, 0) \
  SKILL_CELL(MAP_EDGE_Y1, vm_skill_map_edge_y1, 0, 0) \
  SKILL_CELL(MAP_EDGE_Y2, vm_skill_map_edge_y2, 491520, 0) \
  SKILL_CELL(MAP_LAYER, vm_skill_map_layer, 0, 0) \
  SKILL_CELL(TEXT_LAYER, vm_skill_text_layer, 0, 0) \
  SKILL_CELL(PANEL_LAYER, vm_skill_panel_layer, 0, 0) \
  SKILL_CELL(COLOR_PLAYER, vm_skill_color_player, 7168, 0) \
  SKILL_CELL(COLOR_ACTORS, vm_skill_color_actors, 3072, 0) \
  SKILL_CELL(COLOR_THINGS, vm_skill_color_things, 13312, 0) \
  SKILL_BOUND(COLOR_WALLS, pal_skill_color_walls, 249856, 0) \
  SKILL_BOUND(COLOR_BORDER, pal_skill_color_border, 17408, 0) \
  SKILL_CELL(COLOR_WAYS, vm_skill_color_ways, 0, 0) \
  SKILL_BOUND(SCREEN_WIDTH, input_skill_screen_width, 0, SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_BOUND(SCREEN_HGT, input_skill_screen_hgt, 0, SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_BOUND(SCREEN_X, input_skill_screen_x, 0, SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_BOUND(SCREEN_Y, input_skill_screen_y, 0, SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(FRAME_WIDTH, vm_skill_frame_width, 0, SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(FRAME_HGT, vm_skill_frame_hgt, 0, SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(FRAME_X, vm_skill_frame_x, 0, SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(FRAME_Y, vm_skill_frame_y, 0, SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(FRAME_COLOR, vm_skill_frame_color, 0, 0) \
  SKILL_BOUND(JOY_SENSE, input_skill_joy_sense, 1024, 0) \
  SKILL_BOUND(MOUSE_SENSE, input_skill_mouse_sense, 1024, 0) \
  SKILL_BOUND(KEY_SENSE, input_skill_key_sense, 1024, 0) \
  SKILL_BOUND(SHIFT_SENSE, input_skill_shift_sense, 2048, 0) \
  SKILL_BOUND(MOUSE_TIME, input_skill_mouse_time, 4096, 0) \
  SKILL_CELL(JOYSTICK_X, vm_skill_joystick_x, 0, SKILL_READONLY) \
  SKILL_CELL(JOYSTICK_Y, vm_skill_joystick_y, 0, SKILL_READONLY) \
  SKILL_CELL(LAST_HIT, vm_skill_last_hit, 0, SKILL_READONLY) \
  SKILL_CELL(LAST_TOUCHED, vm_skill_last_touched, 0, SKILL_READONLY) \
  SKILL_CELL(HIT_MINDIST, vm_skill_hit_mindist, 0, SKILL_READONLY) \
  SKILL_CELL(INV_DIST, vm_skill_inv_dist, 0, SKILL_READONLY) \
  SKILL_CELL(MINV_DIST, vm_skill_minv_dist, 0, SKILL_READONLY) \
  SKILL_CELL(REAL_SPEED, vm_skill_real_speed, 0, SKILL_READONLY) \
  SKILL_CELL(STEP_DIST, vm_skill_step_dist, 0, SKILL_READONLY) \
  SKILL_CELL(WDIST_MAXX, vm_skill_wdist_maxx, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(WDIST_MINX, vm_skill_wdist_minx, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(WDIST_MAXY, vm_skill_wdist_maxy, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(WDIST_MINY, vm_skill_wdist_miny, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(FLOOR_HGT, vm_skill_floor_hgt, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(CEIL_HGT, vm_skill_ceil_hgt, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(SLOPE_X, vm_skill_slope_x, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(SLOPE_Y, vm_skill_slope_y, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(SLOPE_AHEAD, vm_skill_slope_ahead, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(SLOPE_SIDE, vm_skill_slope_side, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(MOUSE_ANGLE, vm_skill_mouse_angle, 0, SKILL_VIEW_WRITTEN) \
  SKILL_CELL(TOTAL_FRAMES, vm_skill_total_frames, 0, SKILL_READONLY) \
  SKILL_CELL(TOTAL_TIME, vm_skill_total_time, 0, SKILL_READONLY) \
  SKILL_CELL(CD_TRACK, vm_skill_cd_track, 0, SKILL_READONLY) \
  SKILL_CELL(VESA_MODE, vm_skill_vesa_mode, 0, SKILL_READONLY) \
  SKILL_CELL(PLAYER_DEPTH, vm_skill_player_depth, 0, SKILL_READONLY) \
  SKILL_CELL(PLAYER_ROLL, vm_skill_player_roll, 0, 0) \
  SKILL_CELL(PLAYER_LAST_X, vm_skill_player_last_x, 0, 0) \
  SKILL_CELL(PLAYER_LAST_Y, vm_skill_player_last_y, 0, 0) \
  SKILL_CELL(SIZE_Y, vm_skill_size_y, 0, SKILL_READONLY) \
  SKILL_CELL(LINES, vm_skill_lines, 0, SKILL_READONLY) \
  SKILL_CELL(RECORD, vm_skill_record, 0, 0) \
  SKILL_CELL(AMBIENT, vm_skill_ambient, 0, 0) \
  SKILL_CELL(SKY_OFFS_X, vm_skill_sky_offs_x, 0, 0) \
  SKILL_CELL(SKY_OFFS_Y, vm_skill_sky_offs_y, 0, 0) \
  SKILL_CELL(ACTOR_WIDTH, vm_skill_actor_width, 1024, 0) \
  SKILL_CELL(THING_WIDTH, vm_skill_thing_width, 1024, 0) \
  SKILL_CELL(ACTOR_DIST, vm_skill_actor_dist, 1024, 0) \
  SKILL_CELL(THING_DIST, vm_skill_thing_dist, 1024, 0) \
  SKILL_CELL(SHOOT_SECTOR, vm_skill_shoot_sector, 0, 0) \
  SKILL_CELL(ACTOR_CLIMB, vm_skill_actor_climb, 1126, 0) \
  SKILL_CELL(SKIP_FRAMES, vm_skill_skip_frames, 5120, 0) \
  SKILL_CELL(ACTOR_IMPACT_VX, vm_skill_actor_impact_vx, 0, SKILL_READONLY) \
  SKILL_CELL(ACTOR_IMPACT_VY, vm_skill_actor_impact_vy, 0, SKILL_READONLY) \
  SKILL_CELL(ACTOR_IMPACT_VZ, vm_skill_actor_impact_vz, 0, SKILL_READONLY) \
  SKILL_CELL(ACTOR_FLOOR_HGT, vm_skill_actor_floor_hgt, 0, SKILL_READONLY) \
  SKILL_CELL(ACTOR_CEIL_HGT, vm_skill_actor_ceil_hgt, 0, SKILL_READONLY) \
  SKILL_CELL(PI, vm_skill_pi, 3216, SKILL_READONLY) \
  SKILL_CELL(TWO_PI, vm_skill_two_pi, 6433, SKILL_READONLY) \
  SKILL_CELL(HALF_PI, vm_skill_half_pi, 1608, SKILL_READONLY) \
  SKILL_CELL(SHOOT_FAC, vm_skill_shoot_fac, 1024, 0) \
  SKILL_CELL(SHOOT_ANGLE, vm_skill_shoot_angle, 0, SKILL_READONLY) \
  SKILL_CELL(FRICTION, vm_skill_friction, 0, 0) \
  SKILL_CELL(INERTIA, vm_skill_inertia, 1024, 0) \
  SKILL_CELL(HIT_X, vm_skill_hit_x, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN) \
  SKILL_CELL(HIT_Y, vm_skill_hit_y, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN) \
  SKILL_BOUND(KEY_SHIFT, input_skill_key_shift, 0, 0) \
  SKILL_CELL(RENDER_MODE, vm_skill_render_mode, 512, SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(BLUR_MODE, vm_skill_blur_mode, 0, 0) \
  SKILL_CELL(NEXUS_MODE, vm_skill_nexus_mode, 0, 0) \
  SKILL_CELL(MOVE_MODE, vm_skill_move_mode, 1024, 0) \
  SKILL_CELL(SOUND_VOL, vm_skill_sound_vol, 1024, 0) \
  SKILL_CELL(CDAUDIO_VOL, vm_skill_cdaudio_vol, 614, 0) \
  SKILL_CELL(FLOOR_MODE, vm_skill_floor_mode, 1024, 0) \
  SKILL_CELL(BUFFER_MODE, vm_skill_buffer_mode, 1024, 0) \
  SKILL_CELL(TOUCH_MODE, vm_skill_touch_mode, 1024, 0) \
  SKILL_CELL(TOUCH_TYPE, vm_skill_touch_type, 0, 0) \
  SKILL_CELL(CLIPPING, vm_skill_clipping, 512, 0) \
  SKILL_CELL(TOUCH_STATE, vm_skill_touch_state, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN) \
  SKILL_CELL(CHANNEL, vm_skill_channel, 0, 0) \
  SKILL_CELL(PALANIM_DELAY, vm_skill_palanim_delay, 0, 0) \
  SKILL_CELL(IMPACT_VZ, vm_skill_impact_vz, 0, 0) \
  SKILL_CELL(IMPACT_VROT, vm_skill_impact_vrot, 0, 0) \
  SKILL_CELL(BOUNCE_VX, vm_skill_bounce_vx, 0, 0) \
  SKILL_CELL(BOUNCE_VY, vm_skill_bounce_vy, 0, 0) \
  SKILL_CELL(MOVE_ANGLE, vm_skill_move_angle, 0, SKILL_READONLY) \
  SKILL_CELL(DELTA_ANGLE, vm_skill_delta_angle, 0, SKILL_READONLY) \
  SKILL_CELL(SKIP_ANGLE, vm_skill_skip_angle, 0, 0) \
  SKILL_CELL(DEBUG_MODE, vm_skill_debug_mode, 0, 0) \
  SKILL_CELL(ERROR, vm_skill_error, 0, SKILL_READONLY) \
  SKILL_CELL(ACTIVE_NEXUS, vm_skill_active_nexus, 0, SKILL_READONLY) \
  SKILL_CELL(ACTIVE_OBJECTS, vm_skill_active_objects, 0, SKILL_READONLY) \
  SKILL_CELL(ACTIVE_TARGETS, vm_skill_active_targets, 0, SKILL_READONLY) \
  SKILL_CELL(ACTIVE_OBJTICKS, vm_skill_active_objticks, 0, SKILL_READONLY) \
  SKILL_CELL(ACTIVE_REGTICKS, vm_skill_active_regticks, 0, SKILL_READONLY) \
  SKILL_CELL(ACTIONS, vm_skill_actions, 0, SKILL_READONLY) \
  SKILL_CELL(BETWEENS, vm_skill_betweens, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(SEGMENTS, vm_skill_segments, 0, SKILL_READONLY) \
  SKILL_CELL(VISIBLES, vm_skill_visibles, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(SPANS, vm_skill_spans, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(HPIXELS, vm_skill_hpixels, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(MAX_DIST, vm_skill_max_dist, 1024000, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(TIME_ACTIONS, vm_skill_time_actions, 0, SKILL_READONLY) \
  SKILL_CELL(TIME_OBJECTS, vm_skill_time_objects, 0, SKILL_READONLY) \
  SKILL_CELL(TIME_TARGETS, vm_skill_time_targets, 0, SKILL_READONLY) \
  SKILL_CELL(TIME_RENDER, vm_skill_time_render, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(TIME_DRAW, vm_skill_time_draw, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(TIME_FBUFFER, vm_skill_time_fbuffer, 0, SKILL_READONLY) \
  SKILL_CELL(TIME_TOTAL, vm_skill_time_total, 0, SKILL_READONLY) \
  SKILL_CELL(TIME_VERTICES, vm_skill_time_vertices, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(TIME_CLIPPING, vm_skill_time_clipping, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(TIME_SLICES, vm_skill_time_slices, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN | SKILL_TICK_OWNED) \
  SKILL_CELL(HERE_INDEX, vm_skill_here_index, 0, SKILL_READONLY) \
  SKILL_CELL(MTOUCH_INDEX, vm_skill_mtouch_index, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN) \
  SKILL_CELL(NTOUCH_INDEX, vm_skill_ntouch_index, 0, SKILL_READONLY | SKILL_VIEW_WRITTEN) \
  SKILL_CELL(PSTART_1, vm_skill_pstart_1, 0, SKILL_READONLY) \
  SKILL_CELL(PEND_1, vm_skill_pend_1, 0, SKILL_READONLY) \
  SKILL_CELL(LSTART_1, vm_skill_lstart_1, 0, SKILL_READONLY) \
  SKILL_CELL(LEND_1, vm_skill_lend_1, 0, SKILL_READONLY) \
  SKILL_CELL(SCOPE_1, vm_skill_scope_1, 0, 0) \
  SKILL_CELL(SCOPE_2, vm_skill_scope_2, 0, 0) \
  SKILL_CELL(SCOPE_3, vm_skill_scope_3, 0, 0) \
  SKILL_CELL(SCOPE_4, vm_skill_scope_4, 0, 0) \
  SKILL_CELL(LOAD_MODE, vm_skill_load_mode, 0, 0) \
  SKILL_CELL(STR_LEN, vm_skill_str_len, 0, SKILL_READONLY) \
  SKILL_CELL(GFX_X, vm_skill_gfx_x, 0, 0) \
  SKILL_CELL(GFX_Y, vm_skill_gfx_y, 0, 0) \
  SKILL_CELL(GFX_DX, vm_skill_gfx_dx, 1024000, 0) \
  SKILL_CELL(GFX_DY, vm_skill_gfx_dy, 1024000, 0) \
  SKILL_CELL(GFX_LAST_X, vm_skill_gfx_last_x, 0, 0) \
  SKILL_CELL(GFX_LAST_Y, vm_skill_gfx_last_y, 0, 0) \
  SKILL_CELL(EYE_DIST, vm_skill_eye_dist, 512, 0)
