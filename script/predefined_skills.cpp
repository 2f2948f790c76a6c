// The predefined skills: the variables that the engine and the scripts share,
// made from their one list (script/predefined_skill_list.h): the cells that no
// engine module owns, the table the registration walks, and its mark.
#include "script/predefined.h"

#include <iterator>

#include "core/input/input.h"
#include "render_sw/palette.h"

#define VM_DEFINE_OWN_CELL(name, cell, value, flags) Fixed* cell = nullptr;
#define VM_OWNED_ELSEWHERE(name, cell, value, flags)
VM_PREDEFINED_SKILL_LIST(VM_DEFINE_OWN_CELL, VM_OWNED_ELSEWHERE)

#define VM_TABLE_ROW(name, cell, value, flags) {#name, &cell, value, flags},
const PredefinedSkill vm_predefined_skill_table[] = {VM_PREDEFINED_SKILL_LIST(VM_TABLE_ROW, VM_TABLE_ROW)};
static_assert(std::size(vm_predefined_skill_table) == VM_PREDEFINED_SKILLS, "one row for each skill of the list");

namespace {

// FNV-1a of a name.
constexpr uint32_t name_hash(const char* name) {
  uint32_t h = 2166136261u;
  for (; *name; ++name) h = (h ^ static_cast<uint8_t>(*name)) * 16777619u;
  return h;
}

// The sum of the names' hashes: a reordered list keeps its mark.
uint32_t skill_set_mark() {
  uint32_t sum = 0;
  for (const PredefinedSkill& row : vm_predefined_skill_table) sum += name_hash(row.name);
  return sum;
}

}  // namespace

uint32_t vm_predefined_skill_mark() {
  static const uint32_t mark = skill_set_mark();
  return mark;
}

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
    {"HPIXELS", &vm_skill_hpixels, true, "each view with floors: the pixels of its floor spans"},
    {"SPANS", &vm_skill_spans, true, "each view with floors: its floor spans that are drawn"},
    {"MOUSE_X", &input_skill_mouse_x, false, "the pointer: kept on the screen"},
    {"MOUSE_Y", &input_skill_mouse_y, false, "the pointer: kept on the screen"},
    {"MOUSE_ANGLE", &vm_skill_mouse_angle, false, "the pointer: the angle under it"},
    {"TOUCH_STATE", &vm_skill_touch_state, false, "the pointer: over a touchable texture"},
    {"HIT_X", &vm_skill_hit_x, false, "the pointer: where the picture under it was hit"},
    {"HIT_Y", &vm_skill_hit_y, false, "the pointer: where the picture under it was hit"},
    {"HIT_DIST", &vm_skill_hit_dist, false, "the pointer: how far the picture under it lies"},
    {"MTOUCH_INDEX", &vm_skill_mtouch_index, false, "the pointer: cleared with the hit"},
    {"NTOUCH_INDEX", &vm_skill_ntouch_index, false, "the pointer: cleared with the hit"},
    {"FLIC_FRAME", &vm_skill_flic_frame, true, "the full-screen FLIC player, stepped with the ticks"},
};
