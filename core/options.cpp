#include "core/options.h"

// Built-in initial values: what the first option pass sees before the defaults are set.
char eng_script_name[13] = ".QSC";
char eng_archive_name[13] = ".QAR";
char eng_map_option[13] = "";
char eng_save_dir[128] = "";
int32_t eng_save_dir_from_script = 0;
int32_t eng_error_limit = 0;

int32_t net_node_start = -1024;
int32_t net_base_port = 2300;
char net_peer_address[64] = "255.255.255.255";

int32_t snd_timer_on = 1;
int32_t prof_enabled = 1;
int32_t eng_frames_option = 0;

OptionValues opt;

