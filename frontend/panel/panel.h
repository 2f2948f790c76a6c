// The in-game settings panel: a window drawn over the game with Dear ImGui
// that changes the launcher's settings live where the engine can apply them,
// the title banner shown when the window first gets the focus, and the save
// of what was changed to the settings file at video shutdown.
#pragma once
#include <cstdint>

#include <SDL3/SDL.h>

struct PlatPanel;

// The platform calls these through the panel's table.
int panel_setup(SDL_Window* window, SDL_Renderer* renderer, void* gl_context);
void panel_shutdown();
int panel_available();
int panel_is_open();
void panel_set_open(int open);
int panel_handle_event(const SDL_Event* event);  // 1 when the panel took the event
void panel_start_banner();
// Builds this frame's window and banner: 1 when they draw anything.
int panel_prepare_frame();
// Draws the frame built, building it first when that was not done.
void panel_draw_frame();
// Both give 1 when the settings file was written (or nothing needed writing),
// 0 when it could not be (cfg_write_error says why); the save at shutdown
// also says it on the console.
int panel_save_settings();
int panel_save_joybinds();
void panel_set_scale(float scale);
// A combo over "None" and the key names; gives 1 when the choice changed.
int panel_key_combo(const char* label, int32_t* key_setting);

// The panel's table of the platform layer (core/platform/plat_video.h).
const PlatPanel& panel_table();

// The panel's scale for a window of that height: height / 1080 within 1..4
// (1 when the height is unknown).
float panel_scale_for_height(int height);
float panel_current_scale();

// The banner's opacity at a time (ms): 1 for its first 10 s, fading to 0 over
// the 11th second, 0 before it starts and after.
float panel_banner_alpha(uint64_t now_ms);
constexpr const char* PANEL_BANNER_TEXT = "VELMOR Orvane 0.2";

// The settings snapshot, taken once per run at the first set-up; the save
// compares the end state with it. panel_take_snapshot takes it when none is
// taken yet; the reset forgets it (tests).
void panel_take_snapshot();
void panel_forget_snapshot();
int panel_has_snapshot();
// What the panel shows for a settings key of the settings table (0 for another key).
int32_t panel_setting_value(const char* key);

// Test seams: the clock of the banner, and a hook that gets each control's
// rectangle (window pixels) by label as a frame draws it.
extern uint64_t (*panel_clock_ms)();
extern void (*panel_control_hook)(const char* label, float x0, float y0, float x1, float y1);
// Test seam: the corner the banner was given (bit 0 right, bit 1 bottom).
void panel_set_banner_corner(int corner);
// Test seam: the banner starts once per run; this makes it not started again.
void panel_forget_banner();
