// Placeholder: stands for the window, plane and presentation layer until it is
// built. It starts SDL video, keeps a plane in memory and shows message boxes.
#include "core/platform/plat_video.h"

#include <SDL3/SDL.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "core/msg.h"

namespace {
bool video_started = false;
uint8_t* plane = nullptr;
int plane_width = 0;
int plane_height = 0;
char* base_path = nullptr;
void (*error_box_hook)(const char*, const char*) = nullptr;

// SDL's own log lines go through the engine's printer so that the console
// reads exactly as the engine writes it.
void SDLCALL log_to_console(void*, int, SDL_LogPriority, const char* message) {
  msg_printf("dravo: %s\n", message);
}
}  // namespace

int plat_video_init() {
  SDL_SetLogOutputFunction(log_to_console, nullptr);
  if (!SDL_Init(SDL_INIT_VIDEO)) return 0;
  video_started = true;
  return 1;
}

void plat_video_shutdown() {
  if (video_started) SDL_Quit();
  video_started = false;
}

void plat_free_plane() {
  std::free(plane);
  plane = nullptr;
  plane_width = plane_height = 0;
}

const char* plat_base_path() {
  if (!base_path) {
    const char* p = SDL_GetBasePath();
    if (p) base_path = strdup(p);
  }
  return base_path;
}

void plat_set_error_box_hook(void (*hook)(const char*, const char*)) { error_box_hook = hook; }

void plat_error_box(const char* title, const char* text) {
  if (error_box_hook) {
    error_box_hook(title, text);
    return;
  }
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

void plat_loading_start() {}
void plat_loading_update(const char*) {}

int plat_set_resolution(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  if (width == plane_width && height == plane_height && plane) return 1;
  uint8_t* p = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width) * static_cast<size_t>(height), 1));
  if (!p) return 0;
  std::free(plane);
  plane = p;
  plane_width = width;
  plane_height = height;
  return 1;
}

int plat_plane_pitch() { return plane_width; }
int plat_plane_height() { return plane_height; }
uint8_t* plat_plane() { return plane; }
void plat_palette_apply(const uint8_t*) {}

uint64_t clock_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t clock_ms() { return clock_ns() / 1000000ull; }
