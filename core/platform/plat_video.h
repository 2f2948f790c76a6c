// The SDL3 window, the 8-bit plane and its presentation, the loading window,
// the clock and the message box.
#pragma once
#include <cstdint>

int plat_video_init();
void plat_video_shutdown();
void plat_free_plane();

// The program's folder (with a trailing separator), or null when unknown.
const char* plat_base_path();
void plat_error_box(const char* title, const char* text);
// Test hook: when set, error boxes are handed to it instead of being shown.
void plat_set_error_box_hook(void (*hook)(const char* title, const char* text));

void plat_loading_start();
void plat_loading_update(const char* caption);

int plat_set_resolution(int width, int height);
int plat_plane_pitch();
int plat_plane_height();
uint8_t* plat_plane();
// Shows a palette of 768 bytes of 6-bit RGB components.
void plat_palette_apply(const uint8_t* palette6);

uint64_t clock_ms();
uint64_t clock_ns();
