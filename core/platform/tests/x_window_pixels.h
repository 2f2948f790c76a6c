// Test helper: an SDL window's pixels as the X server holds them.
#pragma once
#include <SDL3/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

namespace xvfb_test {

// The window's pixels read back from the X server (0x00RRGGBB), row by row;
// empty when they cannot be read. The window must lie wholly on the screen.
inline std::vector<uint32_t> read_window(SDL_Window* sdl_window, int* w, int* h) {
  SDL_PropertiesID props = SDL_GetWindowProperties(sdl_window);
  auto* display = static_cast<Display*>(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
  auto window = static_cast<Window>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  std::vector<uint32_t> out;
  XWindowAttributes a;
  if (!display || !window || !XGetWindowAttributes(display, window, &a)) return out;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
  if (!image) return out;
  *w = a.width;
  *h = a.height;
  out.resize(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      out[static_cast<size_t>(y) * a.width + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
  XDestroyImage(image);
  return out;
}

}  // namespace xvfb_test
