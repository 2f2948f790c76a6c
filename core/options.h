// The option variables: every setting of the engine is one global, set by the
// option defaults and the option parser (core/engine/options.h). Most bear the
// name of their settings key.
#pragma once
#include <cstdint>

// Game files. ".QSC" and ".QAR" mean that none was given.
extern char eng_script_name[13];
extern char eng_archive_name[13];
extern char eng_map_option[13];    // map given with -QLV, empty when none
extern char eng_save_dir[128];     // save folder, empty for the game folder
extern int32_t eng_save_dir_from_script;  // 1 when the script's SAVEDIR set it
extern int32_t eng_error_limit;    // -E: accepted, no further effect

// Network.
extern int32_t net_node_start;     // start value of the NODE skill (Fixed), -1024 without network
extern int32_t net_base_port;
extern char net_peer_address[64];

// Devices and demo.
extern int32_t cd_audio_enabled;   // the CD-audio flag (-OCD, -OT, no_cd)
extern int32_t snd_timer_on;       // sound and timer on (only -OT turns them off)

// Switch pairs.
extern int32_t opengl;
extern int32_t fixed_cycle;
extern int32_t modern_input;
extern int32_t modern_events;
extern int32_t widescreen;
extern int32_t stretch_hud;
extern int32_t compat356;
extern int32_t v308;               // the three flags below, set together
extern int32_t v308_frames;        // texture frames of objects
extern int32_t v308_vm;            // the interpreter
extern int32_t v308_names;         // names and operands, flats, GL textures
extern int32_t compat368;
extern int32_t compat368z;         // -V368Z, no settings key
extern int32_t prof_enabled;       // -PROFILE / -NOPROFILE
extern int32_t patches;
extern int32_t internal_qsc;
extern int32_t deterministic;
extern int32_t mipmaps;
extern int32_t smooth_fog;
extern int32_t interp;
extern int32_t oggcd;
extern int32_t ssao;
extern int32_t rebind_enable;
extern int32_t fov_override;
extern int32_t fix_vz;
extern int32_t fix_wall;
extern int32_t cursor_lock;
extern int32_t mouse_look;
extern int32_t joy_look;
extern int32_t joy_invert;
extern int32_t joy_strafe;
extern int32_t joybind_enable;
extern int32_t show_fps;
extern int32_t vsync;
extern int32_t fullscreen_exclusive;
extern int32_t fullscreen_window;

// Numeric options.
extern int32_t max_fps;
extern int32_t sim_hz;
extern int32_t ssao_radius;
extern int32_t ssao_strength;
extern int32_t fov_degrees;
extern int32_t res_w;
extern int32_t res_h;
extern int32_t sound_vol;
extern int32_t music_vol;
extern int32_t vz_scale;
extern int32_t mouse_sens_x;
extern int32_t mouse_sens_y;
extern int32_t joy_axis_x;
extern int32_t joy_axis_y;
extern int32_t joy_deadzone;
extern int32_t joy_sens_x;
extern int32_t joy_sens_y;
extern int32_t joy_strafe_axis_x;
extern int32_t joy_strafe_axis_y;
extern int32_t herecheck_threshold;
extern uint32_t fuzz_walk_seed;
extern int32_t eng_frames_option;

// Key options (DOS set-1 scan codes, 0 for none).
extern int32_t key_panel;
extern int32_t key_forward;
extern int32_t key_back;
extern int32_t key_left;
extern int32_t key_right;
