// A small window toolkit over GTK 3, shared by the launcher and the patch
// tool's window. Controls are GTK widgets behind an opaque pointer; setters
// never call the control's own change handler (only the player's changes do).
// Dialogs and error boxes go through replaceable hooks, so that tests can
// answer them.
#pragma once
#include <string>

struct UiControl;  // a GtkWidget

using UiHandler = void (*)(UiControl* sender, void* data);
// Answers whether the window may be destroyed (nonzero) or is kept (0).
using UiClosingHandler = int (*)(UiControl* window, void* data);
// Answers whether the timer goes on (nonzero).
using UiTimerHandler = int (*)(void* data);

// Starts the toolkit; 1, or 0 with the reason in *error.
int ui_init(std::string* error);
void ui_main();
void ui_quit();
// Runs the events that are waiting, without blocking (for tests).
void ui_run_pending();
// Calls fn every so many milliseconds from the loop until it answers 0 or
// the timer is stopped; gives the timer's id.
unsigned ui_timer(int milliseconds, UiTimerHandler fn, void* data);
void ui_timer_stop(unsigned id);

// Any control. Showing a control shows everything inside it too.
void ui_control_show(UiControl* c);
void ui_control_hide(UiControl* c);
void ui_control_enable(UiControl* c);
void ui_control_disable(UiControl* c);
void ui_control_set_enabled(UiControl* c, bool enabled);
bool ui_control_enabled(UiControl* c);  // its own state, not its parents'
bool ui_control_visible(UiControl* c);
// Detaches the control from its parent and destroys it.
void ui_control_destroy(UiControl* c);
void ui_control_set_tooltip(UiControl* c, const char* text);

// Windows.
UiControl* ui_new_window(const char* title, int width, int height);
void ui_window_set_margined(UiControl* w, bool margined);
void ui_window_set_child(UiControl* w, UiControl* child);
void ui_window_on_closing(UiControl* w, UiClosingHandler fn, void* data);
void ui_window_center(UiControl* w);
std::string ui_window_title(UiControl* w);

// Containers.
UiControl* ui_new_tab();
// The page is shown with margins.
void ui_tab_append(UiControl* tab, const char* name, UiControl* page);
int ui_tab_count(UiControl* tab);
UiControl* ui_new_vbox();
UiControl* ui_new_hbox();
void ui_box_set_padded(UiControl* box, bool padded);
void ui_box_append(UiControl* box, UiControl* child, bool stretchy);
UiControl* ui_new_form();
void ui_form_set_padded(UiControl* form, bool padded);
void ui_form_append(UiControl* form, const char* label, UiControl* child, bool stretchy);
// A titled frame with margins.
UiControl* ui_new_group(const char* title);
void ui_group_set_child(UiControl* group, UiControl* child);
UiControl* ui_new_grid();
void ui_grid_set_padded(UiControl* grid, bool padded);
void ui_grid_append(UiControl* grid, UiControl* child, int left, int top, bool hexpand);
// A page that scrolls vertically when it is taller than its room.
UiControl* ui_new_scroll_page(UiControl* page);
// The same containers made padded, as the windows lay out nearly all of theirs.
UiControl* ui_new_padded_vbox();
UiControl* ui_new_padded_hbox();
UiControl* ui_new_padded_form();
UiControl* ui_new_padded_grid();

// Labels.
UiControl* ui_new_label(const char* text);
// A one-line label that keeps to the width it is given: a text too long for
// it is shortened in the middle with an ellipsis, and shown whole as the
// label's tooltip.
UiControl* ui_new_fitting_label(const char* text);
void ui_label_set_text(UiControl* label, const char* text);
std::string ui_label_text(UiControl* label);
// Wrapping label of Pango markup, at most max_chars wide, aligned left and top.
UiControl* ui_new_markup_label(const char* markup, int max_chars);

// A bar that shows how far an operation has come, 0 to 1.
UiControl* ui_new_progress_bar();
void ui_progress_set_fraction(UiControl* bar, double fraction);
double ui_progress_fraction(UiControl* bar);

// Entries.
UiControl* ui_new_entry();
std::string ui_entry_text(UiControl* e);
void ui_entry_set_text(UiControl* e, const char* text);
void ui_entry_on_changed(UiControl* e, UiHandler fn, void* data);
UiControl* ui_new_multiline(bool wrapping);
void ui_multiline_set_read_only(UiControl* m, bool read_only);
std::string ui_multiline_text(UiControl* m);
void ui_multiline_set_text(UiControl* m, const char* text);
void ui_multiline_append(UiControl* m, const char* text);

// Buttons and choices.
UiControl* ui_new_button(const char* text);
void ui_button_on_clicked(UiControl* b, UiHandler fn, void* data);
std::string ui_button_text(UiControl* b);
UiControl* ui_new_check(const char* text);
bool ui_check_checked(UiControl* c);
void ui_check_set_checked(UiControl* c, bool checked);
void ui_check_on_toggled(UiControl* c, UiHandler fn, void* data);
// A number box that clamps its value to [minimum, maximum].
UiControl* ui_new_spin(int minimum, int maximum);
int ui_spin_value(UiControl* s);
void ui_spin_set_value(UiControl* s, int value);
void ui_spin_on_changed(UiControl* s, UiHandler fn, void* data);
UiControl* ui_new_combo();
void ui_combo_append(UiControl* c, const char* text);
void ui_combo_clear(UiControl* c);
int ui_combo_count(UiControl* c);
int ui_combo_selected(UiControl* c);  // -1 when nothing is selected
void ui_combo_set_selected(UiControl* c, int index);
std::string ui_combo_item(UiControl* c, int index);
void ui_combo_on_selected(UiControl* c, UiHandler fn, void* data);
// A column of radio buttons; the first one appended is selected.
UiControl* ui_new_radio();
void ui_radio_append(UiControl* r, const char* text);
int ui_radio_selected(UiControl* r);
void ui_radio_set_selected(UiControl* r, int index);
void ui_radio_on_selected(UiControl* r, UiHandler fn, void* data);
// The GTK button of one choice (for tests that click it).
UiControl* ui_radio_button(UiControl* r, int index);

// Dialogs, modal over parent. Each gives 1 with the chosen path, or 0 when
// cancelled. The open dialog shows only files that match the filter pattern
// when a filter is given.
enum UiDialogKind { UI_DIALOG_OPEN, UI_DIALOG_SAVE, UI_DIALOG_FOLDER };
struct UiDialogRequest {
  UiDialogKind kind;
  const char* filter_name;  // null without a filter
  const char* filter_pattern;
};
using UiDialogHook = int (*)(void* data, const UiDialogRequest& request, std::string* path);
using UiErrorBoxHook = void (*)(void* data, const char* title, const char* text);
int ui_open_file(UiControl* parent, const char* filter_name, const char* filter_pattern,
                 std::string* path);
int ui_save_file(UiControl* parent, std::string* path);
int ui_open_folder(UiControl* parent, std::string* path);
void ui_error_box(UiControl* parent, const char* title, const char* text);
// Null hooks restore the real dialogs.
void ui_set_dialog_hook(UiDialogHook hook, void* data);
void ui_set_error_box_hook(UiErrorBoxHook hook, void* data);
