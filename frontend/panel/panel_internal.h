// Shared between the panel's drawing and its settings save.
#pragma once
#include <cstdint>

// 1 while the OpenGL world is drawn.
int panel_opengl_world();
// 1 while the frame-rate counter is shown.
int panel_fps_shown();

// The panel's view of a row of the settings table (core/settings/settings_table.h):
// whether the panel shows it, the value it shows, a change made in it, whether
// it is enabled now, and what letting go of its slider does.
struct SettingRow;
bool panel_row_shown(const SettingRow& row);
int32_t panel_row_value(const SettingRow& row);
void panel_set_row(const SettingRow& row, int32_t value);
bool panel_row_enabled(const SettingRow& row);
void panel_row_released(const SettingRow& row);
