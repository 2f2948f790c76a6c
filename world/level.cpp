// Placeholder: stands for level loading until it is built; the world stays empty
// and no palette can be activated.
#include "world/level.h"

#include "core/msg.h"

char level_map_name[13] = "";

void level_reset_engine_state() {
  msg_error_count = 0;
  msg_reset_reports();
}

void level_reset_start_state(int) {}
void level_clear_instance_links() {}
int level_activate_first_palette() { return 0; }
void level_start_player() {}
void level_link_world() {}

// Until level loading is built no named file is found.
int level_load(const char*, const char*, const char*, int32_t) { return -3; }
int level_change(const char* map) { return map ? -3 : 0; }
int level_reload_world(const char*) { return -5; }
