// The launcher's argument list and its preview, from plain values.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/launcher/launcher.h"

const FileKind launch_file_kinds[4] = {
    {"QBN", "Data file (*.qbn)"},
    {"QLV", "Map (*.qlv)"},
    {"QAR", "Archive (*.qar)"},
    {"QSC", "Script (*.qsc)"},
};

int launch_append_arg(ArgList* list, const char* format, ...) {
  char word[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(word, sizeof word, format, args);
  va_end(args);
  if (list->count + 1 >= list->capacity) {
    int capacity = list->capacity == 0 ? 16 : list->capacity * 2;
    auto* items = static_cast<char**>(std::realloc(list->items, sizeof(char*) * capacity));
    if (!items) return 0;
    list->items = items;
    list->capacity = capacity;
  }
  char* copy = strdup(word);
  if (!copy) return 0;
  list->items[list->count++] = copy;
  list->items[list->count] = nullptr;
  return 1;
}

void launch_free_args(ArgList* list) {
  for (int k = 0; k < list->count; ++k) std::free(list->items[k]);
  std::free(list->items);
  *list = ArgList{};
}

namespace {

struct NameCheck {
  const std::string LaunchValues::*field;
  const char* word;
  size_t limit;
  const char* message;
};

// Steps 2 to 6: the only refusals.
const NameCheck kNameChecks[] = {
    {&LaunchValues::script, "-QSC", 12,
     "The script name is longer than 12 characters. Use Browse: it puts the file name here and "
     "its folder in Game folder."},
    {&LaunchValues::archive, "-QAR", 12, "The archive name is longer than 12 characters."},
    {&LaunchValues::map, "-QLV", 12, "The map name is longer than 12 characters."},
    {&LaunchValues::data_file, "-QBN", 12, "The data-file name is longer than 12 characters."},
    {&LaunchValues::save_path, "-DIR", 127,
     "The save path is too long. Use a folder whose full path is under 128 characters."},
};

struct CheckWord {
  LaunchCheck check;
  const char* word;
};
const CheckWord kPlainWords[] = {
    {LC_NO_CD, "-OCD"},       {LC_NO_TIMED, "-OT"},           {LC_NO_JOY, "-NJ"},
    {LC_NO_MOUSE, "-NM"},     {LC_WINDOWED, "-WND"},          {LC_CONSOLE, "-CONSOLE"},
    {LC_FULLSCREEN_EXCLUSIVE, "-FSEXCL"}, {LC_FULLSCREEN_WINDOW, "-FSWIN"},
    {LC_NO_VSYNC, "-NVSYNC"},
};

}  // namespace

int launch_build_args(const LaunchValues& v, ArgList* list, std::string* message) {
  auto on = [&](LaunchCheck c) { return v.checks[c]; };
  auto spin = [&](LaunchSpin k) { return v.spins[k]; };
  // "-X" when checked, "-NX" when not.
  auto either = [&](LaunchCheck c, const char* name) {
    launch_append_arg(list, "-%s%s", on(c) ? "" : "N", name);
  };
  launch_append_arg(list, "velmororvane");
  for (const NameCheck& check : kNameChecks) {
    const std::string& text = v.*check.field;
    if (text.empty()) continue;
    if (text.size() > check.limit) {
      *message = check.message;
      return 0;
    }
    launch_append_arg(list, "%s%s", check.word, text.c_str());
  }
  if (!v.define.empty()) {
    launch_append_arg(list, "-D");
    launch_append_arg(list, "%s", v.define.c_str());
  }
  if (on(LC_USE_ERR)) launch_append_arg(list, "-E%d", spin(LS_ERR_LIMIT));
  if (on(LC_NO_SOUND)) launch_append_arg(list, "-OS");
  if (on(LC_NO_MUSIC)) launch_append_arg(list, "-OM");
  if (on(LC_MAX_FPS_ON)) launch_append_arg(list, "-MAXFPS%d", spin(LS_MAX_FPS));
  if (!on(LC_PATCHES)) launch_append_arg(list, "-NOPATCH");
  if (!on(LC_INTERNAL_QSC)) launch_append_arg(list, "-NIQSC");
  for (const CheckWord& w : kPlainWords)
    if (on(w.check)) launch_append_arg(list, "%s", w.word);
  if (v.node_on) launch_append_arg(list, "-NODE%d", v.node);
  if (!v.player.empty()) launch_append_arg(list, "-PLAYER%s", v.player.c_str());
  if (!v.peer.empty()) launch_append_arg(list, "-NETIP%s", v.peer.c_str());
  if (v.port_on) launch_append_arg(list, "-NETPORT%d", v.port);
  if (v.demo == 1) launch_append_arg(list, "-R");
  if (v.demo == 2) launch_append_arg(list, "-P");
  launch_append_arg(list, on(LC_FIXED_CYCLE) ? "-FCD" : "-NFCD");
  if (on(LC_DETERMINISTIC)) launch_append_arg(list, "-SIMHZ%d", spin(LS_SIM_HZ));
  else launch_append_arg(list, "-NDETERMINISTIC");
  if (!on(LC_INTERP)) launch_append_arg(list, "-NINTERP");
  if (on(LC_OPENGL)) launch_append_arg(list, "-GL");
  either(LC_MOUSE_LOOK, "ML");
  launch_append_arg(list, "-MLX%d", spin(LS_MOUSE_SENS_X));
  launch_append_arg(list, "-MLY%d", spin(LS_MOUSE_SENS_Y));
  either(LC_JOY_LOOK, "JL");
  launch_append_arg(list, "-JLAX%d", spin(LS_JOY_AXIS_X));
  launch_append_arg(list, "-JLAY%d", spin(LS_JOY_AXIS_Y));
  launch_append_arg(list, "-JLX%d", spin(LS_JOY_SENS_X));
  launch_append_arg(list, "-JLY%d", spin(LS_JOY_SENS_Y));
  launch_append_arg(list, "-JLDZ%d", spin(LS_JOY_DEADZONE));
  either(LC_JOY_INVERT, "JLINV");
  either(LC_JOY_STRAFE, "JSTRAFE");
  launch_append_arg(list, "-JSAX%d", spin(LS_JOY_STRAFE_AXIS_X));
  launch_append_arg(list, "-JSAY%d", spin(LS_JOY_STRAFE_AXIS_Y));
  either(LC_MODERN_INPUT, "MI");
  either(LC_MODERN_EVENTS, "MIEV");
  either(LC_FIX_VZ, "FVZ");
  launch_append_arg(list, "-FVZS%d", spin(LS_VZ_SCALE));
  either(LC_FIX_WALL, "FWALL");
  either(LC_WIDESCREEN, "WS");
  either(LC_STRETCH_HUD, "SHUD");
  either(LC_OGGCD, "OGGCD");
  either(LC_CURSOR_LOCK, "CURLOCK");
  either(LC_MIPMAPS, "MIPMAPS");
  either(LC_SMOOTH_FOG, "SMOOTHFOG");
  either(LC_SSAO, "SSAO");
  launch_append_arg(list, "-SSAOR%d", spin(LS_SSAO_RADIUS));
  launch_append_arg(list, "-SSAOS%d", spin(LS_SSAO_STRENGTH));
  if (spin(LS_RES_W) != 1024) launch_append_arg(list, "-RESW%d", spin(LS_RES_W));
  if (spin(LS_RES_H) != 768) launch_append_arg(list, "-RESH%d", spin(LS_RES_H));
  if (spin(LS_SOUND_VOL) != 100) launch_append_arg(list, "-SVOL%d", spin(LS_SOUND_VOL));
  if (spin(LS_MUSIC_VOL) != 100) launch_append_arg(list, "-MVOL%d", spin(LS_MUSIC_VOL));
  if (on(LC_FOV_OVERRIDE)) launch_append_arg(list, "-FOV%d", spin(LS_FOV_DEGREES));
  else launch_append_arg(list, "-NFOV");
  either(LC_SHOW_FPS, "FPS");
  either(LC_COMPAT368, "V368");
  either(LC_COMPAT356, "V356");
  either(LC_V308, "V308");
  return 1;
}

std::string launch_preview_text(const LaunchValues& v) {
  constexpr size_t kLimit = 4095;
  std::string text;
  if (!v.game_folder.empty()) text = "cd " + v.game_folder + "\n";
  ArgList list;
  std::string message;
  if (!launch_build_args(v, &list, &message)) {
    text += message;
  } else {
    text += "velmororvane";
    for (int k = 1; k < list.count && text.size() < kLimit; ++k) text += std::string(" ") + list.items[k];
  }
  launch_free_args(&list);
  if (text.size() > kLimit) text.resize(kLimit);
  return text;
}

std::string launch_filter_pattern(const char* extension) {
  std::string pattern = "*.";
  for (int k = 0; extension[k] && k < 15; ++k) {
    unsigned char ch = static_cast<unsigned char>(extension[k]);
    pattern += '[';
    pattern += static_cast<char>(std::tolower(ch));
    pattern += static_cast<char>(std::toupper(ch));
    pattern += ']';
  }
  return pattern;
}
