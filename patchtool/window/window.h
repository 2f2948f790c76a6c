// The patch tool's window: the add, list and apply operations of the command
// line for players who do not use a terminal, with a log box that shows
// everything the operations print. A patch is made off the window's own
// thread, with a progress bar and a Cancel button, so the window answers
// while it is made.
#pragma once
#include <array>
#include <string>
#include <thread>
#include <vector>

#include "frontend/ui/ui.h"

// One archive entry name as listed in the entry combo box: up to 13
// characters, as the game reads them.
using PtoolEntryName = std::array<char, 14>;

// The window's controls, kept for the handlers.
struct PtoolWindow {
  UiControl* window = nullptr;  // null once the window is closed
  UiControl* store = nullptr;
  UiControl* store_browse = nullptr;
  UiControl* original_kind = nullptr;  // radio buttons: 0 a file, 1 an archive entry
  UiControl* original = nullptr;
  UiControl* original_browse = nullptr;
  UiControl* archive = nullptr;
  UiControl* archive_browse = nullptr;
  UiControl* reload = nullptr;
  UiControl* entry = nullptr;  // combo box over entry_names
  UiControl* extract = nullptr;
  UiControl* edited = nullptr;
  UiControl* edited_browse = nullptr;
  UiControl* index_name = nullptr;
  UiControl* make = nullptr;
  UiControl* progress = nullptr;
  UiControl* cancel = nullptr;  // enabled while a patch is being made
  UiControl* check = nullptr;
  UiControl* patch = nullptr;
  UiControl* patch_browse = nullptr;
  UiControl* apply_original = nullptr;
  UiControl* apply_original_browse = nullptr;
  UiControl* output = nullptr;
  UiControl* output_browse = nullptr;
  UiControl* apply = nullptr;
  UiControl* log = nullptr;
  UiControl* status = nullptr;
  UiControl* clear = nullptr;
  std::vector<PtoolEntryName> entry_names;  // in combo order
  struct PtoolWork* work = nullptr;         // the patch being made, if one is
  std::thread::id gui_thread;               // the thread the window runs on
};

// Opens the window and runs it until it is closed: 0, or 1 after "velmorpatch:
// cannot open the window: ..." when there is no display.
int ptool_win_run();

// The store folder offered at start for a program at program_path:
// "<folder>/velmorpatch" when its index exists beside the program, else
// "<folder>/../velmorpatch" when it exists in the parent folder, else "".
std::string ptool_win_preset_store(const char* program_path);

// Builds the window for a program at program_path (not yet shown) and sends
// the operations' output to its log box; the toolkit must be started.
PtoolWindow* ptool_win_create(const char* program_path);
// Stops a patch being made, restores the standard streams and destroys the
// window.
void ptool_win_destroy(PtoolWindow* w);

// Runs the window's events until no patch is being made (for tests).
void ptool_win_wait(PtoolWindow* w);
// Test hook: called on the thread that makes a patch, before it starts
// (null for none).
void ptool_win_set_work_hook(void (*hook)(void* data), void* data);
