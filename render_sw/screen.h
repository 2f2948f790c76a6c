// The 2D screen over the views: the layer order of texts, the map, overlays,
// the screen-object list and the mouse pointer; the clipped blit of panels;
// overlay animation start and drawing.
#pragma once
#include <cstdint>

#include "core/types.h"

struct Overlay;
struct Texture;

constexpr int SCR_LAYER_SLOTS = 16;

// The 16 overlay pointers as last drawn (the slots are scr_overlay_slots).
extern Overlay* scr_overlay_drawn[SCR_LAYER_SLOTS];
// The pointer picture in force this frame.
extern Overlay* scr_pointer_current;
// The pointer's hot spot (MOUSE_X/Y plus the pointer picture's POS_X/Y).
extern Fixed scr_pointer_x, scr_pointer_y;
// The origin of the panel being drawn and whether it is relative to the view.
extern int32_t scr_origin_x, scr_origin_y, scr_view_relative;
// The texture under the pointer this frame (the mouse step sets it).
extern Texture* scr_touched_texture;

constexpr uint32_t SCR_BLIT_VIEW_CLIP = 0x1;
constexpr uint32_t SCR_BLIT_TRANSPARENT = 0x2;

// Once per frame, first the panel slots (panel.h), then the other layers.
void scr_draw_panels();
void scr_draw_layers();
void scr_draw_objects();
// Draws a column-major (bottom-up) picture at (x, y), clipped to the screen or
// the view; index 0 is transparent with SCR_BLIT_TRANSPARENT, else it marks
// the mask plane.
void scr_blit(int32_t x, int32_t y, const uint8_t* pixels, int32_t stride, int32_t columns, int32_t rows,
              uint32_t flags);
void scr_overlay_start(Overlay* overlay);
void scr_overlay_set_frame(Overlay* overlay);
void scr_draw_overlay(Overlay* overlay);
void scr_overlay_blit(int32_t x, int32_t y, Overlay* overlay);
// 0 when the counter is 0; else halves it and gives 1.
int scr_dirty_step(uint8_t* counter);
// 1 when x <= px <= x + w and y <= py <= y + h.
int scr_in_rect(int32_t px, int32_t py, int32_t x, int32_t y, int32_t w, int32_t h);
// Clears the slot memory and the pointer cells (a level release).
void scr_forget_slots();
