/*
 * Builds a three-tab window and runs the patch operations from its buttons. Checking, applying and
 * extracting run straight in the click handler, while making a patch goes through start_work to a
 * worker thread. What the worker reports gathers in a PtoolWork under a mutex, and a timer on the
 * window's thread moves it into the controls until it sees the finished flag, when end_work joins
 * the thread. PtoolWindow::work is non-null while a patch is being made and null otherwise. The
 * progress hook points into the PtoolWork, so it is removed before the work is deleted.
 */
#include "patchtool/window/window.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>

#include "patchtool/commands.h"
#include "patchtool/fileio.h"
#include "patchtool/log.h"
#include "patchtool/progress.h"
#include "patchtool/qar.h"
#include "patchtool/store.h"

// A patch being made on its own thread, and what it has told the window
// since the window last looked.
struct PtoolWork {
  std::thread thread;
  // Guards log, fraction, finished and result while the thread runs. The window's thread reads
  // result only after the join, when no lock is needed.
  std::mutex mutex;
  std::string log;  // lines not yet in the log box
  double fraction = 0;
  bool finished = false;
  // Starts as 1, the value that finish_action reports as a failure.
  int result = 1;
  unsigned timer = 0;
};

namespace {

constexpr size_t kFirstEntryRoom = 256;
// At 50 ms a tick, the log box and the progress bar are refreshed at most about 20 times a second.
constexpr int kWorkTickMs = 50;

// Read by the worker without a lock, so set it before a patch is started and not while one is
// being made.
void (*g_work_hook)(void*) = nullptr;
void* g_work_hook_data = nullptr;

PtoolWindow* self(void* data) { return static_cast<PtoolWindow*>(data); }

// True for whatever stat can reach, folders included. Every stat failure, a denied folder among
// them, counts as absent.
bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Lines from the thread that makes a patch wait for the window's thread.
void on_log_line(void* data, int, const char* line) {
  PtoolWindow* w = self(data);
  // Both tests matter: with no work running, or on the window's own thread, the line goes straight
  // to the box. start_work sets w->work before it creates the thread, so the worker finds it
  // non-null.
  if (w->work && std::this_thread::get_id() != w->gui_thread) {
    std::lock_guard<std::mutex> lock(w->work->mutex);
    w->work->log += line;
    return;
  }
  ui_multiline_append(w->log, line);
}

// Called with the PtoolWork, not the window. Only the newest fraction is kept, so values that
// arrive between two ticks are overwritten and never drawn.
void on_progress(void* data, double fraction) {
  auto* work = static_cast<PtoolWork*>(data);
  std::lock_guard<std::mutex> lock(work->mutex);
  work->fraction = fraction;
}

// "<action>: done." after 0, "<action>: failed -- see the log." after 1; a
// usage-type result leaves the status as it was. The log gets a line feed.
void finish_action(PtoolWindow* w, const char* action, int result) {
  if (result == 0 || result == 1) {
    char text[256];
    std::snprintf(text, sizeof text, "%s: %s", action,
                  result == 0 ? "done." : "failed -- see the log.");
    ui_label_set_text(w->status, text);
  }
  ui_multiline_append(w->log, "\n");
}

void apply_kind(PtoolWindow* w) {
  // Only index 0 means a file; any other answer enables the archive controls.
  bool file = ui_radio_selected(w->original_kind) == 0;
  for (UiControl* c : {w->original, w->original_browse}) ui_control_set_enabled(c, file);
  for (UiControl* c : {w->archive, w->archive_browse, w->reload, w->entry, w->extract})
    ui_control_set_enabled(c, !file);
}

bool has_script_extension(const char* name) {
  size_t n = std::strlen(name);
  // The length test keeps name + n - 4 inside the string. For "intro.qsc" n is 9, so the
  // comparison starts at index 5, and case does not matter.
  return n >= 4 && strcasecmp(name + n - 4, ".QSC") == 0;
}

void collect_entry(void* data, const char* name, uint32_t) {
  PtoolEntryName entry{};
  // The array starts zeroed and at most 13 of its 14 bytes are copied, so the last byte stays a
  // terminator. A longer name is cut to 13 characters.
  std::strncpy(entry.data(), name, entry.size() - 1);
  static_cast<std::vector<PtoolEntryName>*>(data)->push_back(entry);
}

// Lists the archive's entries, scripts first, each kind in archive order.
void reload_entries(PtoolWindow* w) {
  ui_combo_clear(w->entry);
  // Cleared together with the combo box, so the two still agree when an empty archive name or a
  // failed walk returns early below.
  w->entry_names.clear();
  std::string archive = ui_entry_text(w->archive);
  if (archive.empty()) return;
  std::vector<PtoolEntryName> names;
  int count = ptool_walk_archive(archive.c_str(), collect_entry, &names);
  if (count < 0) return;
  // Two passes over the same list keep archive order within each kind: A.DAT, B.QSC, C.DAT, D.QSC
  // is listed as B.QSC, D.QSC, A.DAT, C.DAT.
  for (bool scripts : {true, false})
    for (const PtoolEntryName& name : names)
      if (has_script_extension(name.data()) == scripts) {
        // Each name goes into the vector and the combo box at the same step, so combo index k is
        // entry_names[k]. on_entry_selected and on_extract rely on this.
        w->entry_names.push_back(name);
        ui_combo_append(w->entry, name.data());
      }
  ptool_log("%s: %d entries", ptool_base_name(archive.c_str()), count);
  ptool_log("%s", "");
}

void on_kind_selected(UiControl*, void* data) { apply_kind(self(data)); }

void on_store_browse(UiControl*, void* data) {
  PtoolWindow* w = self(data);
  std::string path;
  if (ui_open_folder(w->window, &path)) ui_entry_set_text(w->store, path.c_str());
}

void on_original_browse(UiControl*, void* data) {
  PtoolWindow* w = self(data);
  std::string path;
  if (!ui_open_file(w->window, nullptr, nullptr, &path)) return;
  ui_entry_set_text(w->original, path.c_str());
  // Offers the original's own file name for the index; the player can still change it before
  // making the patch.
  ui_entry_set_text(w->index_name, ptool_base_name(path.c_str()));
}

void on_archive_browse(UiControl*, void* data) {
  PtoolWindow* w = self(data);
  std::string path;
  if (!ui_open_file(w->window, nullptr, nullptr, &path)) return;
  ui_entry_set_text(w->archive, path.c_str());
  reload_entries(w);
}

void on_reload(UiControl*, void* data) { reload_entries(self(data)); }

// Copies the chosen name into the index name box. on_make takes the entry's name from that box and
// not from the combo box, so later typing there changes which entry is asked for.
void on_entry_selected(UiControl*, void* data) {
  PtoolWindow* w = self(data);
  int k = ui_combo_selected(w->entry);
  // The lower bound covers an index below zero, and is tested before the cast, which would turn it
  // into a huge size_t.
  if (k >= 0 && static_cast<size_t>(k) < w->entry_names.size())
    ui_entry_set_text(w->index_name, w->entry_names[static_cast<size_t>(k)].data());
}

// Browse buttons that only fill their entry.
void open_into(PtoolWindow* w, UiControl* target, bool save) {
  std::string path;
  int chosen = save ? ui_save_file(w->window, &path) : ui_open_file(w->window, nullptr, nullptr, &path);
  if (chosen) ui_entry_set_text(target, path.c_str());
}

void on_edited_browse(UiControl*, void* data) { open_into(self(data), self(data)->edited, false); }
void on_patch_browse(UiControl*, void* data) { open_into(self(data), self(data)->patch, false); }
void on_apply_original_browse(UiControl*, void* data) {
  open_into(self(data), self(data)->apply_original, false);
}
void on_output_browse(UiControl*, void* data) { open_into(self(data), self(data)->output, true); }

void on_extract(UiControl*, void* data) {
  PtoolWindow* w = self(data);
  int k = ui_combo_selected(w->entry);
  if (k < 0 || static_cast<size_t>(k) >= w->entry_names.size()) {
    ui_error_box(w->window, "Extract", "Choose an entry of the archive first.");
    return;
  }
  std::string out;
  if (!ui_save_file(w->window, &out)) return;
  std::string archive = ui_entry_text(w->archive);
  int result = ptool_extract_to_file(archive.c_str(), w->entry_names[static_cast<size_t>(k)].data(),
                                     out.c_str());
  // A successful extraction becomes the edited file, so the copy can be changed in place and then
  // made into a patch. After a failure the box keeps its old text.
  if (result == 0) ui_entry_set_text(w->edited, out.c_str());
  finish_action(w, "Extract", result);
}

// While a patch is made, the buttons that run the tool's operations wait,
// and Cancel may stop it.
void set_busy(PtoolWindow* w, bool busy) {
  for (UiControl* c : {w->make, w->check, w->apply, w->extract, w->reload}) ui_control_set_enabled(c, !busy);
  // Must follow the loop above, which enables extract and reload whatever the original is; this
  // switches them off again when the original is a file.
  if (!busy) apply_kind(w);
  ui_control_set_enabled(w->cancel, busy);
}

// The thread joined and the window told the result.
void end_work(PtoolWindow* w) {
  PtoolWork* work = w->work;
  // Joined first: after this no hook can run on the worker, so the hooks, the cancel flag and the
  // work itself can be taken down.
  work->thread.join();
  // Read before the flag is cleared two lines down, or a cancelled run would be reported as a
  // failed one.
  const bool cancelled = ptool_cancel_requested();
  ptool_set_progress_hook(nullptr, nullptr);
  ptool_request_cancel(false);
  const int result = work->result;
  delete work;
  w->work = nullptr;
  set_busy(w, false);
  // Both conditions are needed. A cancel that came too late, with result 0, is still reported as
  // done.
  if (cancelled && result == 1) {
    ui_label_set_text(w->status, "Make a patch: cancelled.");
    ui_multiline_append(w->log, "\n");
  } else {
    finish_action(w, "Make a patch", result);
  }
}

// Moves what the thread told into the window; at its end, ends the work.
int on_work_tick(void* data) {
  PtoolWindow* w = self(data);
  PtoolWork* work = w->work;
  std::string lines;
  double fraction;
  bool finished;
  {
    // The lock covers only the copying, so the worker does not wait while controls are redrawn. As
    // finished is set after the operation returns, a tick that sees it also takes the last of the
    // worker's log lines.
    std::lock_guard<std::mutex> lock(work->mutex);
    lines.swap(work->log);
    fraction = work->fraction;
    finished = work->finished;
  }
  if (!lines.empty()) ui_multiline_append(w->log, lines.c_str());
  ui_progress_set_fraction(w->progress, fraction);
  if (!finished) return 1;
  work->timer = 0;  // the timer ends with this answer
  end_work(w);
  return 0;
}

// The order matters: the work is published, the old cancel request cleared and the progress hook
// set before the thread exists, so the operation's first line, progress report or cancel check
// finds them ready.
void start_work(PtoolWindow* w, std::function<int()> make) {
  auto* work = new PtoolWork;
  w->work = work;
  set_busy(w, true);
  ui_progress_set_fraction(w->progress, 0);
  ui_label_set_text(w->status, "Make a patch: working...");
  ptool_request_cancel(false);
  ptool_set_progress_hook(on_progress, work);
  work->timer = ui_timer(kWorkTickMs, on_work_tick, w);
  // The thread holds the PtoolWork by pointer, so the work may be deleted only after a join;
  // end_work and ptool_win_destroy both do that.
  work->thread = std::thread([work, make = std::move(make)] {
    if (g_work_hook) g_work_hook(g_work_hook_data);
    const int result = make();
    // The operation itself ran without the lock, or its own log and progress calls would deadlock
    // on this mutex. Result and finished then change together.
    std::lock_guard<std::mutex> lock(work->mutex);
    work->result = result;
    work->finished = true;
  });
}

void on_make(UiControl*, void* data) {
  PtoolWindow* w = self(data);
  // Refuses a second patch while one is running, since w->work holds just one.
  if (w->work) return;
  std::string store = ui_entry_text(w->store), edited = ui_entry_text(w->edited);
  std::string name = ui_entry_text(w->index_name);
  if (store.empty() || edited.empty()) {
    ui_error_box(w->window, "Make a patch", "The store folder and the edited file are both needed.");
    return;
  }
  if (ui_radio_selected(w->original_kind) == 1) {
    std::string archive = ui_entry_text(w->archive);
    if (archive.empty() || name.empty()) {
      ui_error_box(w->window, "Make a patch",
                   "Choose the archive and the entry the edited file replaces.");
      return;
    }
    // The strings are captured by value and c_str() is taken on the worker, so the pointers refer
    // to the closure's own copies and not to this handler's locals.
    start_work(w, [=] { return ptool_add_archive_entry(store.c_str(), archive.c_str(), name.c_str(), edited.c_str()); });
  } else {
    std::string original = ui_entry_text(w->original);
    if (original.empty()) {
      ui_error_box(w->window, "Make a patch", "Choose the original file.");
      return;
    }
    // Unlike the archive case, an empty index name is not refused here but handed on as it is.
    start_work(w, [=] { return ptool_add_file(store.c_str(), original.c_str(), edited.c_str(), name.c_str()); });
  }
}

void on_cancel(UiControl*, void* data) {
  PtoolWindow* w = self(data);
  if (!w->work) return;
  // Only a request: the worker goes on until its operation returns, and w->work stays set until a
  // tick ends it. The button is disabled meanwhile, and the next start_work enables it again.
  ptool_request_cancel(true);
  ui_control_disable(w->cancel);
  ui_label_set_text(w->status, "Make a patch: stopping...");
}

void on_check(UiControl*, void* data) {
  PtoolWindow* w = self(data);
  std::string store = ui_entry_text(w->store);
  if (store.empty()) {
    ui_error_box(w->window, "Check the store", "Choose the store folder.");
    return;
  }
  // Runs on the window's thread, so the window does not answer until it returns, and its log lines
  // go straight to the box.
  finish_action(w, "Check the store", ptool_list_store(store.c_str()));
}

void on_apply(UiControl*, void* data) {
  PtoolWindow* w = self(data);
  std::string patch = ui_entry_text(w->patch), original = ui_entry_text(w->apply_original);
  std::string out = ui_entry_text(w->output);
  if (patch.empty() || original.empty() || out.empty()) {
    ui_error_box(w->window, "Apply a patch", "The patch, the original and the output are all needed.");
    return;
  }
  finish_action(w, "Apply a patch",
                ptool_apply_patch_file(patch.c_str(), original.c_str(), out.c_str()));
}

void on_clear(UiControl*, void* data) {
  PtoolWindow* w = self(data);
  ui_multiline_set_text(w->log, "");
  ui_label_set_text(w->status, "");
}

int on_closing(UiControl*, void* data) {
  // Asks a running patch to stop, which shortens the wait for the join in ptool_win_destroy.
  if (self(data)->work) ptool_request_cancel(true);
  // Tells ptool_win_destroy that the window is already gone, so it is not destroyed a second time.
  self(data)->window = nullptr;
  ui_quit();
  return 1;
}

// A row of a stretching empty label and one button.
UiControl* button_row(UiControl* button) {
  UiControl* row = ui_new_padded_hbox();
  // The stretching label takes up the spare width and pushes the button to the far end.
  ui_box_append(row, ui_new_label(""), true);
  ui_box_append(row, button, false);
  return row;
}

// One grid row: a label, a stretching control and up to two buttons.
void grid_row(UiControl* grid, int top, const char* label, UiControl* control,
              UiControl* button = nullptr, UiControl* second = nullptr) {
  ui_grid_append(grid, ui_new_label(label), 0, top, false);
  ui_grid_append(grid, control, 1, top, true);
  if (button) ui_grid_append(grid, button, 2, top, false);
  if (second) ui_grid_append(grid, second, 3, top, false);
}

UiControl* make_page(PtoolWindow* w) {
  UiControl* page = ui_new_padded_vbox();
  UiControl* grid = ui_new_padded_grid();
  w->original_kind = ui_new_radio();
  ui_radio_append(w->original_kind, "A file");
  ui_radio_append(w->original_kind, "An entry of a .QAR archive");
  // Selected before the handler is attached; ptool_win_create calls apply_kind once the page is
  // built to bring the controls into line.
  ui_radio_set_selected(w->original_kind, 1);
  ui_radio_on_selected(w->original_kind, on_kind_selected, w);
  grid_row(grid, 0, "The original is", w->original_kind);
  w->original = ui_new_entry();
  w->original_browse = ui_new_button("Browse...");
  grid_row(grid, 1, "Original file", w->original, w->original_browse);
  w->archive = ui_new_entry();
  w->archive_browse = ui_new_button("Browse...");
  w->reload = ui_new_button("Reload");
  grid_row(grid, 2, "Archive (.QAR)", w->archive, w->archive_browse, w->reload);
  w->entry = ui_new_combo();
  w->extract = ui_new_button("Extract a copy...");
  grid_row(grid, 3, "Entry", w->entry, w->extract);
  w->edited = ui_new_entry();
  w->edited_browse = ui_new_button("Browse...");
  grid_row(grid, 4, "Edited file", w->edited, w->edited_browse);
  w->index_name = ui_new_entry();
  grid_row(grid, 5, "Name in the index", w->index_name);
  ui_box_append(page, grid, false);
  ui_box_append(page,
                ui_new_label("The patch holds only what changed. It is applied back and checked "
                             "before it is written."),
                false);
  w->make = ui_new_button("Make the patch");
  ui_box_append(page, button_row(w->make), false);
  UiControl* progress_row = ui_new_padded_hbox();
  w->progress = ui_new_progress_bar();
  ui_box_append(progress_row, w->progress, true);
  w->cancel = ui_new_button("Cancel");
  ui_control_disable(w->cancel);
  ui_box_append(progress_row, w->cancel, false);
  ui_box_append(page, progress_row, false);

  // Every handler gets the window struct as its data, so it must outlive these controls;
  // ptool_win_destroy deletes it last.
  ui_button_on_clicked(w->original_browse, on_original_browse, w);
  ui_button_on_clicked(w->archive_browse, on_archive_browse, w);
  ui_button_on_clicked(w->reload, on_reload, w);
  ui_combo_on_selected(w->entry, on_entry_selected, w);
  ui_button_on_clicked(w->extract, on_extract, w);
  ui_button_on_clicked(w->edited_browse, on_edited_browse, w);
  ui_button_on_clicked(w->make, on_make, w);
  ui_button_on_clicked(w->cancel, on_cancel, w);
  return page;
}

UiControl* check_page(PtoolWindow* w) {
  UiControl* page = ui_new_padded_vbox();
  ui_box_append(page, ui_new_label("Lists the store's index and says which rows have no usable patch."),
                false);
  w->check = ui_new_button("Check");
  ui_box_append(page, button_row(w->check), false);
  ui_button_on_clicked(w->check, on_check, w);
  return page;
}

UiControl* apply_page(PtoolWindow* w) {
  UiControl* page = ui_new_padded_vbox();
  UiControl* grid = ui_new_padded_grid();
  w->patch = ui_new_entry();
  w->patch_browse = ui_new_button("Browse...");
  grid_row(grid, 0, "Patch", w->patch, w->patch_browse);
  w->apply_original = ui_new_entry();
  w->apply_original_browse = ui_new_button("Browse...");
  grid_row(grid, 1, "Original file", w->apply_original, w->apply_original_browse);
  w->output = ui_new_entry();
  w->output_browse = ui_new_button("Browse...");
  grid_row(grid, 2, "Write the result to", w->output, w->output_browse);
  ui_box_append(page, grid, false);
  w->apply = ui_new_button("Apply");
  ui_box_append(page, button_row(w->apply), false);
  ui_button_on_clicked(w->patch_browse, on_patch_browse, w);
  ui_button_on_clicked(w->apply_original_browse, on_apply_original_browse, w);
  ui_button_on_clicked(w->output_browse, on_output_browse, w);
  ui_button_on_clicked(w->apply, on_apply, w);
  return page;
}

std::string program_path() {
  char buf[4096];
  // readlink writes no terminator, so one byte is held back for it: at most 4095 are read. A
  // failure gives "", which leads to an empty store box.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  return buf;
}

}  // namespace

std::string ptool_win_preset_store(const char* program) {
  std::string path = program ? program : "";
  size_t cut = path.find_last_of("/\\");
  // A bare program name has no folder to search from, and null was turned into "" above, so both
  // give "".
  if (cut == std::string::npos) return "";
  std::string folder = path.substr(0, cut);
  // Beside the program first: that is where dravo reads its store.
  for (const char* rel : {"/velmorpatch", "/../velmorpatch"}) {
    std::string store = folder + rel;
    if (file_exists(store + "/index")) return store;
  }
  return "";
}

PtoolWindow* ptool_win_create(const char* program) {
  auto* w = new PtoolWindow;
  w->gui_thread = std::this_thread::get_id();
  w->entry_names.reserve(kFirstEntryRoom);
  w->window = ui_new_window("VELMOR Orvane patch tool", 760, 620);
  ui_window_set_margined(w->window, true);
  ui_window_on_closing(w->window, on_closing, w);

  UiControl* main = ui_new_padded_vbox();
  UiControl* store_row = ui_new_padded_hbox();
  ui_box_append(store_row, ui_new_label("Store folder"), false);
  w->store = ui_new_entry();
  ui_box_append(store_row, w->store, true);
  w->store_browse = ui_new_button("Browse...");
  ui_box_append(store_row, w->store_browse, false);
  ui_button_on_clicked(w->store_browse, on_store_browse, w);
  ui_box_append(main, store_row, false);

  UiControl* tabs = ui_new_tab();
  ui_tab_append(tabs, "Make a patch", make_page(w));
  ui_tab_append(tabs, "Check the store", check_page(w));
  ui_tab_append(tabs, "Apply a patch", apply_page(w));
  ui_box_append(main, tabs, false);

  w->log = ui_new_multiline(false);
  ui_multiline_set_read_only(w->log, true);
  ui_box_append(main, w->log, true);

  UiControl* status_row = ui_new_padded_hbox();
  w->status = ui_new_label("");
  ui_box_append(status_row, w->status, true);
  w->clear = ui_new_button("Clear the log");
  ui_button_on_clicked(w->clear, on_clear, w);
  ui_box_append(status_row, w->clear, false);
  ui_box_append(main, status_row, false);
  ui_window_set_child(w->window, main);

  ui_entry_set_text(w->store, ptool_win_preset_store(program).c_str());
  apply_kind(w);
  // Set last, since on_log_line writes to w->log and that control must exist by then.
  ptool_set_log_hook(on_log_line, w);
  return w;
}

void ptool_win_destroy(PtoolWindow* w) {
  if (!w) return;
  if (PtoolWork* work = w->work) {
    ptool_request_cancel(true);
    // Blocks until the operation returns. The timer is stopped after this and before the delete,
    // so no tick can reach a freed work. Lines still queued are dropped, and no result is shown.
    work->thread.join();
    ui_timer_stop(work->timer);
    ptool_set_progress_hook(nullptr, nullptr);
    ptool_request_cancel(false);
    delete work;
    w->work = nullptr;
  }
  // The hook's data is w, so it must be removed before w is deleted.
  ptool_set_log_hook(nullptr, nullptr);
  if (w->window) ui_control_destroy(w->window);
  delete w;
}

int ptool_win_run() {
  std::string error;
  if (!ui_init(&error)) {
    std::fprintf(stderr, "velmorpatch: cannot open the window: %s\n", error.c_str());
    return 1;
  }
  PtoolWindow* w = ptool_win_create(program_path().c_str());
  ui_control_show(w->window);
  // Returns after on_closing has called ui_quit; a patch still being made is then joined by
  // ptool_win_destroy.
  ui_main();
  ptool_win_destroy(w);
  return 0;
}

void ptool_win_wait(PtoolWindow* w) {
  // The work ends inside ui_run_pending, when a tick calls end_work, so this must run on the
  // window's thread. The second test skips the sleep once it has ended.
  while (w->work) {
    ui_run_pending();
    if (w->work) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ptool_win_set_work_hook(void (*hook)(void* data), void* data) {
  g_work_hook = hook;
  g_work_hook_data = data;
}
