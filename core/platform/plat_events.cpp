// Placeholder: stands for the event layer until it is built; it handles quit
// and window close only.
#include "core/platform/plat_events.h"

#include <SDL3/SDL.h>

#include "core/engine_state.h"

int plat_pump_events() {
  int handled = 0;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    ++handled;
    if (event.type == SDL_EVENT_QUIT || event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED)
      eng_run_state &= static_cast<uint8_t>(~ENG_RUNNING);
  }
  return handled;
}
