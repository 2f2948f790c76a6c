// Mouse look, joystick look and the cursor lock: the optional modern controls
// that turn the view directly, once per simulation tick.
#include <cstdint>
#include <cstdlib>

#include "core/input/input.h"
#include "core/options.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_video.h"

namespace {

constexpr int64_t kAngleBias = 823424;  // 128 turns keep the remainder's operand positive
constexpr int64_t kTiltLimit = 1434;

Fixed wrap_angle(int64_t angle) { return static_cast<Fixed>((angle + kAngleBias) % ANGLE_FULL_TURN); }

Fixed clamp_tilt(int64_t tilt) {
  if (tilt < -kTiltLimit) return -kTiltLimit;
  if (tilt > kTiltLimit) return kTiltLimit;
  return static_cast<Fixed>(tilt);
}

// Squared response of one stick axis past the dead zone, -1024 to 1024.
int64_t axis_response(int32_t v, int64_t dead) {
  int64_t magnitude = std::llabs(v);
  if (magnitude <= dead || dead >= 32767) return 0;
  int64_t r = (magnitude - dead) * 1024 / (32767 - dead);
  if (r > 1024) r = 1024;
  int64_t response = (r * r) >> 10;
  return v < 0 ? -response : response;
}

}  // namespace

const int32_t* const input_mouse_look_on = &opt.mouse_look;
const int32_t* const input_joy_look_on = &opt.joy_look;

void input_mouse_look() {
  if (!opt.mouse_look || !input_skill_player_angle || !input_skill_player_tilt) return;
  if (input_skill_mickey_x && *input_skill_mickey_x) {
    int64_t turn = static_cast<int64_t>(*input_skill_mickey_x) * opt.mouse_sens_x / 20480;
    *input_skill_player_angle = wrap_angle(*input_skill_player_angle - turn);
  }
  if (input_skill_mickey_y && *input_skill_mickey_y) {
    int64_t tilt = static_cast<int64_t>(*input_skill_mickey_y) * opt.mouse_sens_y / 20480;
    *input_skill_player_tilt = clamp_tilt(*input_skill_player_tilt + tilt);
  }
}

void input_joy_look() {
  if (!opt.joy_look || !input_skill_player_angle || !input_skill_player_tilt) return;
  int32_t axes[32];
  int n = plat_joy_read(axes, 32, nullptr);
  if (n <= 0) return;
  int64_t t = 1024;
  if (input_skill_time_corr) {
    t = *input_skill_time_corr;
    if (t < 0) t = 0;
    if (t > 8192) t = 8192;
  }
  int64_t dead = static_cast<int64_t>(opt.joy_deadzone) * 32767 / 100;
  int64_t u = opt.joy_axis_x >= 0 && opt.joy_axis_x < n ? axis_response(axes[opt.joy_axis_x], dead) : 0;
  int64_t w = opt.joy_axis_y >= 0 && opt.joy_axis_y < n ? axis_response(axes[opt.joy_axis_y], dead) : 0;
  if (u == 0 && w == 0) return;
  if (u) *input_skill_player_angle = wrap_angle(*input_skill_player_angle - opt.joy_sens_x * u * t / 262144);
  if (w) {
    int64_t s = opt.joy_sens_y * w * t / 262144;
    *input_skill_player_tilt = clamp_tilt(opt.joy_invert ? *input_skill_player_tilt + s : *input_skill_player_tilt - s);
  }
}

void input_center_cursor() {
  if (!opt.cursor_lock || !input_skill_mouse_x || !input_skill_mouse_y) return;
  // The middle of the view where it is drawn: its size and place kept to the
  // plane as the drawers keep them.
  const ViewRect view = input_view_rect();
  int64_t x = int64_t{view.x} * FIXED_ONE + input_view_side(input_skill_screen_width, plat_plane_width()) / 2;
  int64_t y = int64_t{view.y} * FIXED_ONE + input_view_side(input_skill_screen_hgt, plat_plane_height()) / 2;
  *input_skill_mouse_x = static_cast<Fixed>(x);
  *input_skill_mouse_y = static_cast<Fixed>(y);
}
