// Script resources: being filled in; the statements read as done for now.
#include "script/resources.h"

#include "script/lexer.h"

StringDef* world_strings = nullptr;
Bitmap* world_bmaps = nullptr;
OverlayImage* world_ovlys = nullptr;
FontDef* world_fonts = nullptr;
Flic* world_flics = nullptr;
SoundDef* world_sounds = nullptr;
Model* world_models = nullptr;
Model* world_current_model = nullptr;
Overlay* scr_overlay_slots[SCR_OVERLAY_SLOTS] = {};
Overlay* scr_pointer_overlay = nullptr;
Texture* scr_backdrop_texture = nullptr;
StringDef* qsc_last_string = nullptr;

int qsc_handle_bmap() { return 0; }
int qsc_handle_sound() { return 0; }
int qsc_handle_layers() { return 0; }
int qsc_handle_string() { return 0; }
int qsc_handle_font() { return 0; }
int qsc_handle_flic() { return 0; }
int qsc_handle_model() { return 0; }
int qsc_define_string(const char*, const char*) { return -1; }
int qsc_text_hold(StringDef*, const char*) { return -2; }
int qsc_define_bmap(const char*, const char*, int32_t, int32_t, int32_t, int32_t) { return -1; }
int qsc_parse_bmap_arguments(const char*) { return -1; }
int qsc_define_ovly(const char*, const char*, int32_t, int32_t, int32_t, int32_t) { return -1; }
int qsc_define_font(const char*, const char*, int32_t, int32_t) { return -1; }
int qsc_define_flic(const char*, const char*) { return -1; }
int qsc_define_model(const char*, const char*) { return -1; }
int qsc_define_sound(const char*, const char*) { return -1; }
void qsc_free_bitmaps() {}
void qsc_free_resources() {}
Way* qsc_create_way(const char*, int32_t) { return nullptr; }
Way* qsc_find_or_create_way(const char*) { return nullptr; }
Way* qsc_add_way_point(Way*, int32_t, int32_t) { return nullptr; }
Way* qsc_build_way_points(Way*) { return nullptr; }
void qsc_free_list(void**) {}
const char* qsc_file_extension(const char* name) { return name; }
bool qsc_match_extension(const char*, const char*, const char*, const char*) { return false; }
ImageData* qsc_load_image_by_type(const char*) { return nullptr; }
Fixed* qsc_resolve_value_cell(const char*) { return nullptr; }
void qsc_show_load_progress() {}
