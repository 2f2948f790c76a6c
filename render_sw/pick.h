// Picking: what the last rendered view shows at a point of the view, found by
// walking the draw records of that column front to back; and the mouse step of
// each frame: the pointer, clicks on panels, and the touch and click actions
// of what lies under the pointer.
#pragma once
#include <cstdint>

#include "core/types.h"

struct Texture;
struct WorldObject;
struct Region;
struct DrawRecord;
struct Panel;

// Results of the last pick.
extern Texture* pick_hit_texture;
extern WorldObject* pick_hit_object;
extern Region* pick_hit_region;
extern DrawRecord* pick_hit_record;

// Picks at view column x, row y, within range (Fixed; below 1.0 counts as 1.0).
// Fills the results and HIT_X, HIT_Y and HIT_DIST; gives the wall, thing or
// actor hit, or null for a floor, a ceiling or nothing.
WorldObject* pick_world_at(int32_t x, int32_t y, Fixed range);
// 1 when the point (x, y) of the view, in 1/1024 pixel, touches the model
// the object shows: when it lies on a face the model drawer draws (in wire
// and point mode as well, where only the face's lines or corners are drawn),
// and for a skinned model, on a texel of its skin that is not transparent.
int pick_model_hit(WorldObject* object, int64_t x, int64_t y);

// ---- The mouse step ----

constexpr uint8_t PICK_CLICK_NONE = 0;
constexpr uint8_t PICK_CLICK_DOWN = 1;  // the left button went down in this frame
constexpr uint8_t PICK_CLICK_UP = 2;    // it went up in this frame

// Which kind of panel element holds a drag.
constexpr uint8_t PICK_CAPTURE_NONE = 0;
constexpr uint8_t PICK_CAPTURE_SLIDERS = 1;
constexpr uint8_t PICK_CAPTURE_MTEXTS = 2;

extern uint8_t pick_click_state;
extern uint8_t pick_mouse_was_held;
extern uint8_t pick_capture;
// The corner of the panel under the pointer (Fixed).
extern Fixed pick_panel_x, pick_panel_y;
// What lies under the pointer in this frame, and in the last.
extern Texture* pick_touched_texture;
extern WorldObject* pick_touched_object;
extern Region* pick_touched_region;
extern Texture* pick_last_texture;
extern WorldObject* pick_last_object;
extern Region* pick_last_region;
// The click bits of this frame's input pass (the frame loop keeps them, since
// the ticks may hand the tick latch to input_clicks afterwards).
extern uint8_t pick_frame_clicks;

// Per frame, before the panels are drawn: clamps MOUSE_X/Y, places the hot
// spot and runs the mouse step (nothing with MOUSE_MODE below 1).
void pick_update_pointer();
// -1 when a panel took the mouse; else the click state, 1 after a click
// outside the view, or the result of the click action that ran.
int pick_mouse_step();
// The buttons, sliders and mouse texts of the panel under the pointer: -1
// when one of them took the mouse, else 0.
int pick_panel_mouse(Panel* panel);
// 1 when the pointer lies outside the 3D view.
int pick_outside_view();
// Forgets the pointer, click, drag and touch state (a level reset, a loaded save).
void pick_reset();
