// The option variables: every setting of the engine, set by the option
// defaults and the option parser (core/engine/options.h). The settings live in
// one record, `opt`, whose fields mostly bear their settings key's name; the
// game-file names, the network's and a few engine flags are globals of their
// own module.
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

extern int32_t snd_timer_on;       // sound and timer on (only -OT turns them off)
extern int32_t prof_enabled;       // -PROFILE / -NOPROFILE
extern int32_t eng_frames_option;  // -FRAMES: accepted, no further effect

// The settings. A field's initial value is its option default: what the
// first option pass sees, and what `eng_option_defaults` puts back.
struct OptionValues {
  // Devices.
  int32_t cd_audio = 1;  // the CD-audio flag (-OCD, -OT, no_cd)

  // Switch pairs.
  int32_t opengl = 0;
  int32_t fixed_cycle = 0;
  int32_t modern_input = 0;
  int32_t modern_events = 1;
  int32_t widescreen = 0;
  int32_t stretch_hud = 0;
  int32_t compat356 = 0;
  int32_t v308 = 0;         // the three flags below, set together
  int32_t v308_frames = 0;  // texture frames of objects
  int32_t v308_vm = 0;      // the interpreter
  int32_t v308_names = 0;   // names and operands, flats, GL textures
  int32_t compat368 = 0;
  int32_t compat368z = 0;   // -V368Z, no settings key
  int32_t patches = 1;
  int32_t internal_qsc = 1;
  int32_t deterministic = 0;
  int32_t mipmaps = 0;
  int32_t smooth_fog = 0;
  int32_t interp = 1;
  int32_t oggcd = 0;
  int32_t ssao = 0;
  int32_t rebind_enable = 0;
  int32_t fov_override = 0;
  int32_t fix_vz = 0;
  int32_t fix_wall = 0;
  int32_t cursor_lock = 0;
  int32_t mouse_look = 0;
  int32_t joy_look = 0;
  int32_t joy_invert = 0;
  int32_t joy_strafe = 0;
  int32_t joybind_enable = 1;
  int32_t show_fps = 0;
  int32_t vsync = 1;
  int32_t fullscreen_exclusive = 0;
  int32_t fullscreen_window = 0;

  // Numeric options.
  int32_t max_fps = 500;
  int32_t sim_hz = 0;  // 0: 32 steps a second
  int32_t ssao_radius = 2;
  int32_t ssao_strength = 90;
  int32_t fov_degrees = 90;
  int32_t res_w = 1024;
  int32_t res_h = 768;
  int32_t sound_vol = 100;
  int32_t music_vol = 100;
  int32_t vz_scale = 400;
  int32_t mouse_sens_x = 100;
  int32_t mouse_sens_y = 100;
  int32_t joy_axis_x = 3;
  int32_t joy_axis_y = 4;
  int32_t joy_deadzone = 8;
  int32_t joy_sens_x = 100;
  int32_t joy_sens_y = 100;
  int32_t joy_strafe_axis_x = 0;
  int32_t joy_strafe_axis_y = 1;
  int32_t herecheck_threshold = 0;
  uint32_t fuzz_walk_seed = 0;

  // Key options (DOS set-1 scan codes, 0 for none).
  int32_t key_panel = 87;
  int32_t key_forward = 17;
  int32_t key_back = 31;
  int32_t key_left = 30;
  int32_t key_right = 32;
};
extern OptionValues opt;
