// Placeholder: stands for the frame loop until it is built. A frame runs the
// input pass and the renderer once; without a script nothing ends the game but
// the window closing or Ctrl+Alt+Del.
#include "core/engine/frame.h"

#include "core/engine_state.h"
#include "core/input/input.h"
#include "render_sw/sw.h"

int32_t eng_frame_status = 0;

void eng_clear_frame_state() { eng_frame_status = 0; }

void eng_frame() {
  if (input_frame()) {
    eng_run_state &= static_cast<uint8_t>(~ENG_RUNNING);
    return;
  }
  sw_render_frame();
}
