// Placeholder: stands for the software renderer until it is built; it sets the
// plane's size and draws nothing.
#include "render_sw/sw.h"

#include "core/platform/plat_video.h"

struct ScreenView {
  int width, height;
};

namespace {
ScreenView main_view;
}

ScreenView* sw_init(int width, int height) {
  if (plat_set_resolution(width, height) < 0) return nullptr;
  main_view = {width, height};
  return &main_view;
}

void sw_render_frame() {}
void sw_release() {}

int sw_redraw = 0;
void sw_end_views() { sw_redraw = 0; }
