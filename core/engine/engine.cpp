#include "core/engine/engine.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/archive.h"
#include "core/audio/mixer.h"
#include "core/audio/sound.h"
#include "core/clock.h"
#include "core/engine/frame.h"
#include "core/engine/options.h"
#include "core/engine/profiles.h"
#include "core/engine/sound_hooks.h"
#include "core/engine_state.h"
#include "core/files.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_sys.h"
#include "core/platform/plat_video.h"
#include "core/settings/config.h"
#include "core/sys.h"
#include "frontend/launcher/launcher.h"
#include "frontend/panel/panel.h"
#include "render_gl/gl.h"
#include "render_sw/image.h"
#include "render_sw/sw.h"
#include "script/base/defines.h"
#include "script/base/hooks.h"
#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/resources.h"
#include "script/sched.h"
#include "world/map.h"
#include "world/net.h"
#include "world/records/world.h"
#include "world/sim/level.h"

int32_t eng_known_game_found = 0;
int32_t eng_level_failed = 0;
uint32_t eng_start_pause_ms = kEngStartPauseMs;

namespace {

constexpr const char* kBoxTitle = "VELMOR Orvane";

uint32_t free_kb_phase1 = 0;
uint32_t free_kb_phase2 = 0;
uint32_t free_kb_linked = 0;
int32_t summary_box_shown = 0;
int32_t summary_box_suppressed = 0;
int32_t sound_capabilities = 0;
ScreenView* main_view = nullptr;

uint32_t free_kb() { return plat_free_memory() / 1024u; }

bool word_is(const char* word, const char* what) { return word && strcasecmp(word, what) == 0; }

// Phase 1 prints the usage and ends for no argument or a first argument of
// "?", "-?" or "/?".
bool usage_asked(int argc, char** argv) {
  return argc <= 1 || word_is(argv[1], "?") || word_is(argv[1], "-?") || word_is(argv[1], "/?");
}
bool usage_printed = false;
// The command line eng_main parsed and said its unknown words of: phase 1
// parses it again without saying them twice.
char** command_line_parsed = nullptr;

void release_level() { world_release(303); }

// The program's path made absolute once, when it was given relative to the
// working folder ("sub/dravo"): start-up may change folder (a known game beside
// the program) and must still find the settings beside the program. A bare
// name (found through PATH) stays as it is.
char* absolute_program_path(char* path) {
  static char absolute[4096];
  if (!path || path[0] == '/' || !std::strchr(path, '/')) return path;
  char folder[4096];
  if (!getcwd(folder, sizeof folder)) return path;
  int n = std::snprintf(absolute, sizeof absolute, "%s/%s", folder, path);
  return n > 0 && static_cast<size_t>(n) < sizeof absolute ? absolute : path;
}

// How a game file the command line names can be opened: "" when it is a
// readable file (in any case of its DOS name), else why not.
std::string unreadable_file(const char* name) {
  int why = 0;
  if (std::FILE* f = std::fopen(name, "rb")) {
    struct stat st;
    bool folder = fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
    std::fclose(f);
    if (!folder) return "";
    why = EISDIR;
  } else {
    why = errno;
  }
  if (why != ENOENT && why != ENOTDIR) return std::string("cannot be read (") + std::strerror(why) + ")";
  if (std::FILE* f = file_open_nocase(name, nullptr, 0)) {
    std::fclose(f);
    return "";
  }
  return "not found";
}

// Why the game the command line names cannot start, or an empty text. Its
// folder is entered first (the program then runs there, as if started from
// it); then the archive or the script must be a readable file: the script is
// looked for in the archive first and beside it after. A missing archive is
// named when one was named, else the script; a word without an extension
// names a game of either kind. Checked before the window opens, so that a
// player without a display learns it too and the box names the missing file.
std::string missing_game_file() {
  bool archive = eng_archive_name[0] && eng_archive_name[0] != '.';
  bool script = eng_script_name[0] && eng_script_name[0] != '.';
  if (!archive && !script) return "No game named: give its script (.QSC) or its archive (.QAR); -? lists the options";
  // The engine keeps DOS names of 12 characters (saves store them so): a
  // longer one, cut short, would name another file.
  constexpr size_t longest = sizeof eng_archive_name - 1;
  for (auto [typed, kind] : {std::pair{eng_archive_as_typed, "Archive"}, std::pair{eng_script_as_typed, "Script"}}) {
    const char* slash = std::strrchr(typed, '/');
    const char* name = slash ? slash + 1 : typed;
    if (std::strlen(name) > longest)
      return std::string(kind) + " name " + name + " is longer than " + std::to_string(longest) + " characters";
  }
  if (std::strlen(eng_map_as_typed) > sizeof eng_map_option - 1)
    return std::string("Map name ") + eng_map_as_typed + " is longer than " +
           std::to_string(sizeof eng_map_option - 1) + " characters";
  if (eng_game_folder[0] && chdir(eng_game_folder) != 0) {
    const char* typed = eng_archive_as_typed[0] ? eng_archive_as_typed
                        : eng_script_as_typed[0] ? eng_script_as_typed
                                                 : eng_game_as_typed;
    return std::string(eng_archive_as_typed[0] ? "Archive " : eng_script_as_typed[0] ? "Script " : "Game ") + typed +
           " not found";
  }
  std::string archive_why = archive ? unreadable_file(eng_archive_name) : "not found";
  if (archive_why.empty()) {
    char damage[160];
    if (!arc_file_damage(eng_archive_name, damage, sizeof damage)) return "";
    return std::string("Archive ") + (eng_archive_as_typed[0] ? eng_archive_as_typed : eng_archive_name) +
           " is damaged: " + damage;
  }
  std::string script_why = script ? unreadable_file(eng_script_name) : "not found";
  if (script_why.empty()) return "";
  if (eng_archive_as_typed[0]) return std::string("Archive ") + eng_archive_as_typed + " " + archive_why;
  if (eng_game_as_typed[0] && archive && script_why == "not found")
    return std::string("Game ") + eng_game_as_typed + " not found: there is no " + eng_archive_name + " or " +
           eng_script_name;
  return std::string("Script ") + (eng_script_as_typed[0] ? eng_script_as_typed : eng_script_name) + " " + script_why;
}

}  // namespace

void eng_print_banner() {
  plat_write_stderr(
      "\nVELMOR Orvane 0.2\n"
      "dravo - a runtime for games of the VELMOR engine, for Linux.\n"
      "Built with SDL3 (zlib licence), Dear ImGui (MIT licence), GTK 3 and GLib\n"
      "(LGPL 2.1 or later), FluidSynth (LGPL 2.1 or later) and libvorbis (BSD licence).\n");
}

int eng_program_main(int argc, char** argv) {
  if (argc >= 1) argv[0] = absolute_program_path(argv[0]);
  cfg_set_path(argc >= 1 && argv[0] ? argv[0] : "dravo");
  const char* no_pause = std::getenv("DRAVO_NO_START_PAUSE");
  if (no_pause && std::strcmp(no_pause, "1") == 0) eng_start_pause_ms = 0;
  bool console_asked = false;
  for (int i = 1; i < argc; ++i)
    if (word_is(argv[i], "-CONSOLE")) console_asked = true;
  eng_print_banner();

  if (argc > 1) return eng_main(argc, argv);

  const char* folder = plat_base_path();
  int known_count = 0;
  char** known = folder ? prof_known_game_args(folder, argc >= 1 && argv[0] ? argv[0] : "dravo", &known_count)
                        : nullptr;
  if (known) {
    plat_write_line("dravo: known game found beside the program\n");
    eng_known_game_found = 1;
    if (chdir(folder) != 0) plat_write_line("dravo: cannot enter the game folder\n");
    return eng_main(known_count, known);
  }

  int count = 0;
  char** list = launch_run(argc >= 1 ? argv[0] : nullptr, &count);
  if (list) {
    bool has_console = false;
    for (int i = 1; i < count; ++i)
      if (word_is(list[i], "-CONSOLE")) has_console = true;
    if (!console_asked && has_console) eng_print_banner();
    return eng_main(count, list);
  }
  if (count == 0) return 0;
  return eng_main(argc, argv);
}

void eng_install_hooks() {
  // The OpenGL renderer and the panel sit above the platform layer, which
  // reaches them through their tables; the scheduler above the drawing side,
  // whose clicks start actions through its table.
  plat_set_gl_renderer(gl_renderer());
  plat_set_panel(panel_table());
  sched_set_hooks(sched_hook_table());
}

void eng_enter_loop() {
  eng_run_state |= ENG_RUNNING;
  input_keyq_reset(1);
}

int eng_main(int argc, char** argv) {
  plat_set_program_path(argc, argv);
  eng_parse_options(argc, argv);
  command_line_parsed = argv;
  eng_install_hooks();
  // The usage needs no window, so a player without a display still gets it.
  if (!usage_asked(argc, argv)) {
    if (!eng_enter_game()) return 1;
    if (!plat_video_init()) plat_fatal("Cannot create the main window.");
  }

  usage_printed = false;
  bool started = eng_start(argc, argv) != 0;
  if (started) {
    eng_enter_loop();
    while (eng_run_state & ENG_RUNNING) {
      if (plat_pump_events() > 0) continue;
      eng_frame();
    }
  }
  bool aborted = eng_run_aborted();
  eng_shutdown();
  plat_video_shutdown();
  plat_free_plane();
  command_line_parsed = nullptr;
  // A start-up that failed, or a game that aborted, is a failure to whoever
  // started the program; the usage asked for is not. Its last line ends, so
  // that the shell's prompt starts a line of its own.
  if ((started || usage_printed) && !aborted) return 0;
  plat_end_console_line();
  return 1;
}

int eng_enter_game() {
  std::string missing = missing_game_file();
  if (missing.empty()) return 1;
  msg_printf("\n%s\n", missing.c_str());
  plat_error_box(kBoxTitle, missing.c_str());
  return 0;
}

int eng_start(int argc, char** argv) {
  eng_install_loop_calls();
  eng_display_flags = 0x01;
  if (!eng_init(argc, argv)) return 0;
  if (!eng_open_world()) return 0;
  if (!eng_build_level()) return 0;
  return 1;
}

int eng_init(int argc, char** argv) {
  eng_option_defaults();
  qsc_init_char_classes();
  // Every image the script reads adds a dot to the loading line.
  img_set_progress_step(qsc_show_load_progress);
  level_reset_engine_state();
  input_clear_keys();
  eng_sound_request = 32;
  eng_music_request = 4;
  rng_seed(1);
  msg_reports_armed = 1;
  cfg_load_startup();
  eng_parse_options(argc, argv, argv == command_line_parsed);
  prof_load();
  if (usage_asked(argc, argv)) {
    eng_print_usage();
    usage_printed = true;
    return 0;
  }
  free_kb_phase1 = free_kb();
  if (free_kb_phase1 < 4096) {
    msg_printf("\nInsufficient memory or disk space... Program shutdown\n");
    return 0;
  }
  // Named only now that the settings and the profile have had their say.
  plat_log_panel_key();
  return 1;
}

void eng_print_usage() {
  msg_printf("\nUse: KLAT name[.QSC] [options]");
  msg_printf("\n -QSC <QSC file>  -QLV <QLV file>");
  msg_printf("   -QAR <QAR file>");
  msg_printf(
      "%s",
      "\n -DIR path  Path for saving         -D name[,val]  Define name"
      "\n -NODE n    Node # (0..1)           -COM n         Com port # (1..4)"
      "\n -R    Demo Record Mode             -P    Demo Replay Mode"
      "\n -NJ   Disable joystick             -NM   Disable mouse"
      "\n -OS   Disable sound                -OM   Disable music"
      "\n -OCD  Disable CD audio             -OT   Disable sound,music,CD,timer"
      "\n -AD   Use Adlib/OPL2 (default)     -RO   Use Wavetable/MPU401 for music"
      "\n -- windows runtime module ---------------------------------------------"
      "\n -WND  Start in window mode         -3D_SIMEYE SimulEye Shutter glasses"
      "\n -IPX  IPX network mode             -MODEM     2-player via modem"
      "\n -TCP  TCP/IP network mode");
  msg_printf("\n -?    Help");
}

int eng_open_world() {
  rng_seed(1);
  if (tape_mode() == TAPE_RECORD) msg_printf("\nRecord Mode active");
  if (tape_mode() == TAPE_REPLAY) msg_printf("\nReplay Mode active");

  input_query_devices(&input_device_flags);
  if (input_device_flags & 0x01) msg_printf("\nMouse found");
  if (input_device_flags & 0x02) msg_printf("\nJoystick found");

  if (snd_timer_on) {
    eng_connect_sound();
    sound_capabilities = snd_open(eng_sound_request | eng_music_request);
    if (sound_capabilities < 0) {
      release_level();
      msg_printf("\nSound device malfunction - out of memory or disk space!");
      return 0;
    }
    if (sound_capabilities & 0x29)
      msg_printf("\n%s activated for polyphonic sound", snd_device_name());
    else if (eng_sound_request != 64)
      msg_printf("\nNo sound device found - sound shutdown");
    if (sound_capabilities & 0x14) {
      msg_printf("\n%s activated for music", snd_midi_device_name());
    } else if (eng_music_request != 128) {
      msg_printf("\nNo music device found - music shutdown");
      const char* hint = snd_midi_missing_message();
      if (hint) msg_printf("\n%s", hint);
    }
  } else {
    msg_printf("\nTest run without sound, music, CD audio & timer");
  }
  if (eng_display_flags & 0x04) msg_printf("\nStereoscopic mode activated");

  plat_loading_start();
  plat_loading_update("Opening the world");
  int entries = arc_open(eng_archive_name);
  bool archive_named = eng_archive_name[0] && eng_archive_name[0] != '.';
  bool archive_missing = entries < 0 && archive_named;
  // A damaged archive ended the start already: one without entries is empty.
  bool archive_empty = entries == 0 && archive_named && arc_directory.file;
  if (entries < 3)
    msg_printf("\nWorld definition %s opened... %d KB virtual memory free\n", eng_script_name,
               static_cast<int>(free_kb_phase1));
  else
    msg_printf("\nNexus opened - %d resources found - %d KB virtual memory free\n", entries,
               static_cast<int>(free_kb_phase1));

  msg_report_file = eng_script_name;
  // Every other failure of the pre-scan has been reported already.
  if (qsc_scan_mapfile(eng_script_name) < 0 && msg_error_count == 0) {
    // The script was looked for in the archive first: say that there was none.
    if (archive_missing) msg_printf("\nArchive %s not found", eng_archive_name);
    if (archive_empty) msg_printf("\nArchive %s is empty", eng_archive_name);
    level_report_unreadable(eng_script_name);
  }
  if (eng_fail_summary("\nVizuzud failed - invalid QSC file")) return 0;

  if (eng_map_option[0]) {
    std::strncpy(level_map_name, eng_map_option, 12);
    level_map_name[12] = 0;
  }
  qsc_register_builtin_synonyms();
  if (vm_register_predefined_skills() == 0) level_read_map(level_map_name);
  if (eng_fail_summary("\nVizuzud failed - invalid QLV file")) return 0;

  net_start();
  msg_printf("\r\nVizuzud - scanning world description...");
  plat_loading_update("Scanning world description");
  qsc_parse_internal_script();
  if (msg_error_count == 0) qsc_parse_file(eng_script_name);
  qsc_free_defines(0);
  if (eng_fail_summary("\nVizuzud failed - invalid database file")) return 0;

  level_reset_start_state(0);
  free_kb_phase2 = free_kb();
  if (free_kb_phase2 >= 1024) return 1;
  msg_printf("\nOut of memory or disk space - engine shutdown\n");
  release_level();
  return 0;
}

int eng_build_level() {
  rng_seed(1);
  msg_printf("\nInitializing nexus - %u KB virtual memory left\n", free_kb_phase2);
  eng_sound_request = sound_capabilities;
  level_clear_instance_links();
  if (eng_fail_summary("\nVizuzud failed - invalid database file")) return 0;
  clock_busy_wait_ms(eng_start_pause_ms);

  main_view = sw_init(qsc_screen_width, qsc_screen_height);
  if (!main_view) {
    msg_printf("\nNexus malfunction - out of memory or disk space!");
    release_level();
    return 0;
  }
  plat_loading_update("Building the level");
  level_link_world();
  free_kb_linked = free_kb();
  eng_stopped = 0;
  if (!level_activate_first_palette()) eng_level_failed = 1;
  level_start_player();
  if (snd_timer_on) clock_start(2000);
  input_frame();
  sw_render_frame();
  tape_read_frame();
  tape_write_frame();
  return eng_level_failed ? 0 : 1;
}

bool eng_run_aborted() { return eng_frame_status == -5 || eng_frame_status == -6; }

int eng_shutdown() {
  eng_stopped = 1;
  cd_pause();
  release_level();
  if (eng_run_aborted()) {
    msg_printf("\a");
    msg_printf("\nEngine abort - memory overrun or corrupt file at level %s\n\n", eng_script_name);
  } else {
    summary_box_suppressed = 1;
  }
  return eng_fail_summary("\nRuntime errors\n");
}

void eng_reset_summary_flags() {
  summary_box_shown = 0;
  summary_box_suppressed = 0;
}

int eng_fail_summary(const char* heading) {
  if (msg_error_count == 0) return 0;
  msg_printf("%s", heading);
  msg_print_reports();
  uint32_t free_bytes = plat_free_memory();
  if (free_bytes < 512u * 1024u) msg_printf("\n - out of memory or disk space!");
  msg_printf("\n%d Errors - %d KB free - engine shutdown", msg_error_count, static_cast<int>(free_bytes / 1024u));

  if (!summary_box_shown && !summary_box_suppressed) {
    summary_box_shown = 1;
    char text[4096];
    size_t pos = 0;
    const char* h = heading;
    while (*h == '\n' || *h == '\r') ++h;
    msg_appendf(text, sizeof text, &pos, "%s\n", h);
    if (pos < sizeof text) pos += msg_list_reports(text + pos, sizeof text - pos);
    msg_appendf(text, sizeof text, &pos, "\n\n%d error%s - the engine has stopped.", msg_error_count,
                msg_error_count == 1 ? "" : "s");
    plat_error_box(kBoxTitle, text);
  }
  release_level();
  return 1;
}
