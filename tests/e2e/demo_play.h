// The built demo (or another game) played in-process as a player plays it:
// the engine started as the program starts it, SDL key events pushed into
// the real event pump, and the main loop's own steps (pump until the queue is
// empty, then a frame), with SDL's offscreen video and its disk audio driver;
// the demo runs under -DETERMINISTIC. The demo opens on its title screen;
// start_playing gets past it as a player does, with New game.
#pragma once
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/audio/mixer.h"
#include "core/engine/engine.h"
#include "core/engine/frame.h"
#include "core/engine/options.h"
#include "core/engine_state.h"
#include "core/input/input.h"
#include "core/options.h"
#include "core/platform/plat_events.h"
#include "core/platform/plat_sys.h"
#include "core/platform/plat_video.h"
#include "frontend/panel/panel.h"
#include "render_gl/gl.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/predefined.h"
#include "world/geometry.h"
#include "world/records/world.h"
#include "world/sim/level.h"

class DemoPlay {
 public:
  // The scratch folder a run plays in.
  static std::filesystem::path scratch_folder() {
    return std::filesystem::temp_directory_path() / ("dravo-play-" + std::to_string(getpid()));
  }

  // Starts the demo with these extra options; an empty text, or why not
  // ("skip: ..." when this machine lacks what the run needs, "not entered"
  // when the engine found no game to start). The archive lies in the `game`
  // folder of the scratch folder, which the run starts in; `game_word` names
  // it on the command line ("{scratch}" stands for the scratch folder).
  std::string start(const std::vector<std::string>& options, const std::string& game_word = "DEMO.QAR",
                    const std::string& game = "") {
    std::string demo = std::string(DEMO_DIR) + "/DEMO.QAR";
    if (!std::filesystem::exists(demo)) return "the demo archive is not built: " + demo;
    std::vector<std::string> words = {"-DETERMINISTIC", "-NVSYNC", "-RESW=640", "-RESH=400", "-NJ"};
    words.insert(words.end(), options.begin(), options.end());
    return start_game({demo}, game_word, words, game);
  }

  // Starts the demo as start does and begins a new game from its title
  // screen; an empty text, or why not.
  std::string start_playing(const std::vector<std::string>& options, const std::string& game_word = "DEMO.QAR",
                            const std::string& game = "") {
    std::string why = start(options, game_word, game);
    if (!why.empty()) return why;
    run_ticks(2);
    return past_title();
  }

  // The title screen the demo opens on (its menu page 5): ENTER on its first
  // line, New game, starts the hall anew; frames until the new game's start
  // has run and its first ticks with it. An empty text, or why not.
  std::string past_title() {
    if (*skill("menu_page") != 5 * 1024) return "the demo did not open on its title screen";
    const Fixed visits = *skill("visits");
    tap(SDL_SCANCODE_RETURN);
    for (int frames = 0; frames < 1000 && (*skill("visits") == visits || *skill("menu_page") != 0); ++frames) frame();
    if (*skill("menu_page") != 0) return "New game did not close the title screen";
    run_ticks(2);
    return "";
  }

  // Ends the engine and starts it again with the same words in the same
  // folder, with what the last run left there (its saved games); an empty
  // text, or why not.
  std::string start_again() {
    shut_down();
    testing::internal::CaptureStderr();
    std::string why = enter_and_start(static_cast<int>(words_.size()));
    console_ = testing::internal::GetCapturedStderr();
    return why;
  }

  // Starts a game: its files are copied into the `game` folder of the scratch
  // folder, and the engine starts in the scratch folder on `game_word` (a
  // script or an archive) with the options.
  std::string start_game(const std::vector<std::filesystem::path>& files, const std::string& game_word,
                         const std::vector<std::string>& options, const std::string& game = "") {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) old_cwd_ = cwd;
    folder_ = scratch_folder();
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
    std::filesystem::create_directories(folder_ / game, error);
    for (const std::filesystem::path& file : files)
      if (!error) std::filesystem::copy_file(file, folder_ / game / file.filename(), error);
    if (error || chdir(folder_.c_str()) != 0) return "cannot make the scratch folder " + folder_.string();
    audio_file_ = (folder_ / "audio.raw").string();
    setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    setenv("SDL_AUDIO_DRIVER", "disk", 1);
    setenv("SDL_AUDIO_DISK_OUTPUT_FILE", audio_file_.c_str(), 1);
    std::string word = game_word;
    if (size_t at = word.find("{scratch}"); at != std::string::npos) word.replace(at, 9, folder_.string());
    words_ = {"dravo", word, "-WND"};
    words_.insert(words_.end(), options.begin(), options.end());
    for (std::string& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
    int argc = static_cast<int>(words_.size());
    // What the engine's entry does before its main loop; the console it
    // writes on the way is kept.
    testing::internal::CaptureStderr();
    std::string why = enter_and_start(argc);
    console_ = testing::internal::GetCapturedStderr();
    return why;
  }

  ~DemoPlay() { stop(); }

  // What start-up wrote on the console.
  const std::string& console() const { return console_; }

  bool running() const { return started_ && (eng_run_state & ENG_RUNNING); }

  // Ends the engine as the program ends it; the scratch folder stays.
  void shut_down() {
    if (started_) {
      eng_shutdown();
      // The program ends here; a test may start the engine again, with a
      // mixer of its own, once SDL has gone.
      snd_mix_close();
      plat_video_shutdown();
      plat_free_plane();
      started_ = false;
    }
  }

  void stop() {
    shut_down();
    eng_set_clock_ns_source(nullptr);
    ticking_ = false;
    gl_set_world_chosen(0);
    eng_start_pause_ms = kEngStartPauseMs;
    if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) std::fprintf(stderr, "cannot return to %s\n", old_cwd_.c_str());
    std::error_code error;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, error);
  }

  // One turn of the main loop: the pump until the queue is empty, then a frame.
  void frame() {
    while (plat_pump_events() > 0) {
    }
    if (ticking_) tick_clock_ns += kTickNs;
    if (eng_run_state & ENG_RUNNING) eng_frame();
  }

  // From here on every frame runs one tick, however long it takes: the
  // engine's clock is the test's own, moved on by a tick before each frame.
  // The first frame after the switch runs one tick too.
  void one_tick_a_frame() {
    tick_clock_ns = 1000000000;
    eng_set_clock_ns_source([] { return tick_clock_ns; });
    ticking_ = true;
  }

  // A key going down or up, as SDL delivers it to the game window.
  void key(SDL_Scancode scancode, bool down) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.windowID = SDL_GetWindowID(plat_video().window);
    e.key.scancode = scancode;
    e.key.down = down;
    SDL_PushEvent(&e);
  }
  // A key pressed and let go, each seen by a frame of its own.
  void tap(SDL_Scancode scancode) {
    key(scancode, true);
    frame();
    key(scancode, false);
    frame();
  }

  // The mouse moved by window pixels, and its left button going down or up,
  // as SDL delivers them to the game window.
  void mouse_move(float dx, float dy) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = SDL_GetWindowID(plat_video().window);
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
  }
  void mouse_button(bool down) {
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.windowID = SDL_GetWindowID(plat_video().window);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = down;
    SDL_PushEvent(&e);
  }

  // Moves the mouse until the pointer's tip lies on the point, as a player
  // does with a menu open; the demo moves the pointer by the mouse's motion
  // at each tick.
  void point_at(int px, int py) {
    for (int moves = 0; moves < 20; ++moves) {
      const int x = *skill("MOUSE_X") >> 10, y = *skill("MOUSE_Y") >> 10;
      if (std::abs(x - px) <= 2 && std::abs(y - py) <= 2) return;
      mouse_move(static_cast<float>(px - x), static_cast<float>(py - y));
      run_ticks(1);
    }
    FAIL() << "the pointer did not reach (" << px << ", " << py << ")";
  }
  // The left button pressed and let go, each seen by a frame, and frames
  // until three ticks carried out the click (counted by frames, as a load
  // gives TICKS its saved value back).
  void click() {
    mouse_button(true);
    frame();
    mouse_button(false);
    frame();
    for (int ticked = 0; ticked < 3 && (eng_run_state & ENG_RUNNING);) {
      const int64_t before = ticks();
      frame();
      if (ticks() != before) ++ticked;
    }
  }

  // Ticks run so far (the TICKS skill counts the ticks' lengths).
  static int64_t ticks() { return *skill("TICKS") / tick_length(); }
  static Fixed tick_length() { return 16384 / 32; }
  // A frame while the test waits for ticks. On the engine's own clock a
  // frame that ran no tick is followed by a pause of a quarter tick: frames
  // between two ticks only draw the views again, and drawn as fast as the
  // processor goes they take it from the tests that run beside this one.
  void paced_frame() {
    const int64_t before = ticks();
    frame();
    if (!ticking_ && ticks() == before) std::this_thread::sleep_for(std::chrono::nanoseconds(kTickNs / 4));
  }

  // Frames until at least n more ticks ran.
  void run_ticks(int64_t n) {
    int64_t until = ticks() + n;
    while (ticks() < until && (eng_run_state & ENG_RUNNING)) paced_frame();
  }
  void run_seconds(double seconds) { run_ticks(static_cast<int64_t>(seconds * 32)); }

  // The value cell of a skill, predefined or the script's own.
  static Fixed* skill(const char* name) {
    Symbol* s = sym_lookup_typed(name, SYM_SKILL);
    static Fixed none = 0;
    return s && s->object ? &static_cast<Skill*>(s->object)->val : &none;
  }

  const std::string& audio_file() const { return audio_file_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::string enter_and_start(int argc) {
    plat_set_program_path(argc, argv_.data());
    eng_parse_options(argc, argv_.data());
    eng_install_hooks();
    if (!eng_enter_game()) return "not entered";
    if (!plat_video_init()) return "skip: no SDL video";
    started_ = true;
    eng_start_pause_ms = 0;  // the start-up's pause holds nothing a test looks at
    if (!eng_start(argc, argv_.data())) return "the game did not start";
    eng_run_state |= ENG_RUNNING;
    input_keyq_reset(1);
    return "";
  }

  static constexpr uint64_t kTickNs = 31250000;  // a tick of 512 units is 31.25 ms
  inline static uint64_t tick_clock_ns = 0;
  bool ticking_ = false;
  std::filesystem::path folder_;
  std::string old_cwd_, audio_file_, console_;
  std::vector<std::string> words_;
  std::vector<char*> argv_;
  bool started_ = false;
};
