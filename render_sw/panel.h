// Panels and their elements: digits, bars, buttons, sliders, mouse texts,
// pictures and scrolling windows over a background picture, redrawn only
// where something changed.
#pragma once
#include <cstdint>

#include "core/types.h"

struct Bitmap;
struct FontDef;
struct Overlay;
struct Panel;
struct ScriptAction;
struct Skill;
struct StringDef;
struct Texture;

// The binding of an element to a value (see scr_ref_value).
constexpr uint8_t PANEL_REF_OBJECT = 0x01;  // cell holds an object; the value at offset in it
constexpr uint8_t PANEL_REF_RECORD = 0x04;  // cell holds an object; its record at offset; the value at offset2
struct PanelRef {
  int32_t offset;
  int32_t offset2;
  void* cell;    // a constant points at offset, which then holds its value
  uint8_t mode;
};

struct PanelDigits {
  PanelDigits* next;
  int32_t x, y;
  int32_t last_value;
  Fixed factor;
  int32_t length;
  PanelRef ref;
  FontDef* font;
  uint8_t redraw;
};

struct PanelBar {
  PanelBar* next;
  int32_t x, y;
  int32_t last_value;
  Fixed factor;
  int32_t length;
  PanelRef ref;
  Bitmap* bitmap;
  uint8_t horizontal;
  uint8_t redraw;
};

struct PanelButton {
  PanelButton* next;
  int32_t x, y;
  int32_t width, height;
  const uint8_t* shown;
  const uint8_t* pixels1;
  const uint8_t* pixels2;
  Bitmap* bitmap1;  // for the sizes of the two pictures
  Bitmap* bitmap2;
  ScriptAction* press_action;
  ScriptAction* release_action;
  uint8_t redraw;
  int8_t countdown;
};

struct PanelSlider {
  PanelSlider* next;
  int32_t x, y;
  int32_t knob_width, knob_height;
  int32_t scale;  // travel x 1024 x 1024 / (MAX - MIN)
  int32_t unit;   // (MAX - MIN) x 1024 / travel
  int32_t length;
  int32_t travel;
  int32_t position;
  Skill* skill;
  Bitmap* knob;
  uint8_t vertical;
  uint8_t redraw;
};

struct PanelMtext {
  PanelMtext* next;
  int32_t x, y;
  FontDef* font;
  const uint8_t* pixels1;
  const uint8_t* pixels2;
  const uint8_t* shown;
  int32_t width, height;
  Bitmap* bitmap1;
  Bitmap* bitmap2;
  ScriptAction* action;
  StringDef* string;
  uint8_t redraw;
  uint8_t hovered;
  uint8_t pressed;
};

struct PanelPicture {
  PanelPicture* next;
  int32_t x, y;
  int32_t width, height;
  PanelRef ref;
  Texture* texture;
  Fixed frame_timer;
  Fixed time_factor;
  const uint8_t* shown;
  uint8_t ready;
  int32_t frame_index;  // wider than a byte: a texture may have more frames
  int32_t frame;        // the running frame number, 1-based; 0 before the first call
  uint8_t redraw;
};

struct PanelWindow {
  PanelWindow* next;
  int32_t x, y;
  int32_t width, height;
  PanelRef ref_x, ref_y;
  int32_t offset_x, offset_y;
  Bitmap* bitmap;
  int32_t bitmap_width, bitmap_height;
  const uint8_t* pixels;
  uint8_t redraw;
};

constexpr uint32_t PANEL_REFRESH = 0x01;
constexpr uint32_t PANEL_TRANSPARENT = 0x08;
constexpr uint32_t PANEL_RELPOS = 0x10;
constexpr uint32_t PANEL_FULL_REDRAW = 0x40;
constexpr uint32_t PANEL_DREW = 0x80;

// Per frame: the pointer update, then the panels of slots 0 to 15.
void scr_draw_panels();
void scr_draw_panel(Panel* panel);
// scr_origin_x/y and scr_view_relative for the panel.
void scr_panel_origin(const Panel* panel);
int32_t scr_ref_value(const PanelRef& ref);
// A picture's frame clock: sets its frame_index.
void scr_anim_step(PanelPicture* picture);
// Frees the panel's seven element lists.
void scr_free_panel_elements(Panel* panel);
