// FREEZE: the 3D view copied, reduced by a step, into a bitmap after the next
// rendered frame; SCREENSHOT: a beep of the emulated speaker, no file.
#pragma once
#include <cstdint>

extern uint8_t* capture_target;  // column-major, bottom-up pixels, or null
extern int32_t capture_width, capture_height;
extern int32_t capture_step;     // at least 1
extern uint8_t capture_armed;

// Arms a capture into the pixels (none: nothing is armed); a step below 1 is 1.
void capture_set_target(uint8_t* pixels, int32_t width, int32_t height, int32_t step);
// After every view of a frame is drawn: copies the view into an armed target
// once, then disarms.
void capture_copy_view();
// Disarms a capture whose target is these pixels: they are being freed.
void capture_forget(const uint8_t* pixels);
// The beep of SCREENSHOT, after the file name was made; nothing is written.
void capture_screenshot();

// Called by capture_screenshot with the screen height; does nothing.
extern void (*eng_hook_screenshot)(int32_t screen_height);
