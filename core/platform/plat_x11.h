// The window's own shared-memory images on X11: the software
// renderer's frame is converted and drawn into the free image and sent to the
// X server without waiting for it to be copied; an image is waited for only
// before it is written again. Internal to the platform layer; every call is
// made on the main thread, which also pumps SDL's events on the same Display;
// a frame with nothing drawn over it is converted and sent by a thread of the
// images' own.
#pragma once
#include <cstdint>

#include "core/platform/plat_internal.h"

struct SDL_Window;
struct SDL_Renderer;

// The image to draw the next frame into: 32-bit XRGB pixels, pitch bytes a
// row, at least as large as the window; the renderer draws on those pixels.
struct PlatShmFrame {
  uint32_t* pixels;
  int32_t pitch;
  SDL_Renderer* renderer;
};

// Makes (or keeps, when they are large enough) the images for a window
// of w x h pixels. 1 on success; 0 with SDL's error set when they cannot be
// made (another video driver, no MIT-SHM, another visual, any failure), and
// then nothing is left open.
int plat_shm_open(SDL_Window* window, int w, int h);
// Makes Xlib safe for the images' thread; called before SDL opens a display.
void plat_x11_init_threads();
int plat_shm_active();
// 1 when the open images hold a window of w x h without being made again.
int plat_shm_fits(int w, int h);
// The renderer that draws on the images (it changes when they are made again).
SDL_Renderer* plat_shm_renderer();
// The free image, once the X server has finished copying it.
int plat_shm_acquire(PlatShmFrame* frame);
// Sends the top left w x h of the acquired image to the window and flushes.
int plat_shm_send(int w, int h);
// A whole frame with nothing to draw over it: the plane and palette are
// copied, and the images' own thread converts the picture into the free image
// and sends it while the caller goes on. 1 when handed over; 0 when the
// images are closed, the picture does not fit, or the last send failed.
int plat_shm_submit(const PlatWindowPicture& picture);
// Waits until a frame handed over is sent; 0 when a send failed.
int plat_shm_finish();
// Time the images' thread has spent converting and sending, in nanoseconds.
uint64_t plat_shm_sender_ns();
void plat_shm_close();
