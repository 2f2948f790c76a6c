/*
 * Wraps GTK 3 widgets behind UiControl pointers that are plain casts, so a control's lifetime is
 * its widget's and nothing here counts references. A registered handler travels as a heap Callback
 * attached to a GTK signal; a trampoline unpacks it and calls the caller's function with the
 * control and its data. The signal's id is kept on the widget so that setters can block that one
 * handler while they change the value. Controls built from nested widgets keep the working part as
 * object data. ui_init must succeed before widgets are made, and dialogs go to a hook first when
 * one is set.
 */
#include "frontend/ui/ui.h"

#include <gtk/gtk.h>

namespace {

// libui-style spacing: 12 pixels across, 6 down, 12 around margined content.
constexpr int kPadAcross = 12;
constexpr int kPadDown = 6;
constexpr int kMargin = 12;
constexpr const char* kHandlerKey = "ui-handler";
constexpr const char* kInnerKey = "ui-inner";

// UiControl is only declared, so gw and uc change nothing but the pointer's type. A new widget
// starts with a floating reference that the first container takes over; removing it from that
// container can therefore free it and leave the UiControl pointer dangling.
GtkWidget* gw(UiControl* c) { return reinterpret_cast<GtkWidget*>(c); }
UiControl* uc(GtkWidget* w) { return reinterpret_cast<UiControl*>(w); }

// Holds a quit that came while no gtk_main was running. ui_main consumes it, so it ends one loop
// and not the ones after.
bool g_quit_requested = false;
// Each hook is stored with its data pointer, which is handed back as is; the caller must keep that
// data alive while the hook is set.
UiDialogHook g_dialog_hook = nullptr;
void* g_dialog_hook_data = nullptr;
UiErrorBoxHook g_error_hook = nullptr;
void* g_error_hook_data = nullptr;

// What a signal needs to reach the caller. Each connected signal owns its own copy, so freeing one
// leaves the other handlers intact.
struct Callback {
  UiHandler fn;
  void* data;
  UiControl* sender;
  // Set only for a window's closing handler, where fn is null instead; such a Callback must go to
  // on_delete and not to run_callback.
  UiClosingHandler closing = nullptr;
};

// GLib calls this when the handler is disconnected or its widget goes away, which is why connect
// and ui_window_on_closing never delete the Callback themselves.
void free_callback(gpointer p, GClosure*) { delete static_cast<Callback*>(p); }

void run_callback(Callback* cb) { cb->fn(cb->sender, cb->data); }

// One handler per control, kept under kHandlerKey so setters can block it.
void connect(GtkWidget* target, const char* signal, GCallback trampoline, UiControl* sender,
             UiHandler fn, void* data) {
  // The sender can differ from the target: a radio's signals come from its buttons, yet the
  // handler is given the box that holds them.
  auto* cb = new Callback{fn, data, sender};
  gulong id = g_signal_connect_data(target, signal, trampoline, cb, free_callback, GConnectFlags(0));
  // The numeric id is stored in the pointer slot itself, with nothing allocated. A second connect
  // on the same target would replace the id, and quietly would then block only the newer handler.
  g_object_set_data(G_OBJECT(target), kHandlerKey, reinterpret_cast<gpointer>(id));
}

// Runs body with the control's own handler blocked.
template <class Body>
void quietly(GtkWidget* target, Body body) {
  // Reads back what connect stored. A widget without a handler gives 0, which GLib does not use as
  // a handler id, so the body then runs with nothing to block.
  auto id = reinterpret_cast<gulong>(g_object_get_data(G_OBJECT(target), kHandlerKey));
  // GLib counts blocks, so the unblock below must match this one; nested calls for the same
  // control stay blocked until the outermost has finished. Other listeners on the signal still
  // hear the change.
  if (id) g_signal_handler_block(target, id);
  body();
  if (id) g_signal_handler_unblock(target, id);
}

// Fits signals whose handlers take only the widget and the data, such as "changed", "clicked",
// "toggled" and "value-changed". A signal with further arguments or a result needs its own
// trampoline, as on_delete shows.
void on_plain_signal(GtkWidget*, gpointer p) { run_callback(static_cast<Callback*>(p)); }

// A group's frame and a multiline's scrolled window name their working child under kInnerKey.
// Other controls have no such entry and stand for themselves, so callers need not tell the two
// apart.
GtkWidget* inner(UiControl* c) {
  auto* w = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(gw(c)), kInnerKey));
  return w ? w : gw(c);
}

// A control not yet placed in a window has some other widget as its toplevel, or itself, so the
// type check turns that case into a dialog without a parent.
GtkWindow* parent_window(UiControl* parent) {
  if (!parent) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(gw(parent));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

GtkTextBuffer* text_buffer(UiControl* m) {
  return gtk_text_view_get_buffer(GTK_TEXT_VIEW(inner(m)));
}

// The wheel over a number box or a choice that has not the keyboard focus
// goes on to what holds it (a page scrolls) instead of changing the value.
gboolean on_scroll_unless_focused(GtkWidget* w, GdkEvent*, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(w);
  GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  // The focus may sit on a child inside w, as with a combo whose inner button takes it, so
  // descendants count as well.
  bool focused = focus && (focus == w || gtk_widget_is_ancestor(focus, w));
  // This handler runs before the widget's own one, which would change the value; stopping the
  // emission here keeps that from running.
  if (!focused) g_signal_stop_emission_by_name(w, "scroll-event");
  // FALSE says the event was not handled, so GTK offers it to the parent widgets, where a scrolled
  // window can use it. TRUE would swallow the wheel.
  return FALSE;
}
void wheel_only_when_focused(GtkWidget* w) {
  g_signal_connect(w, "scroll-event", G_CALLBACK(on_scroll_unless_focused), nullptr);
}

// Gives the buttons in the order they were appended, so a position in the list is the choice's
// index. The caller frees the list with g_list_free but not the buttons, which the box owns.
GList* radio_buttons(UiControl* r) { return gtk_container_get_children(GTK_CONTAINER(gw(r))); }

// Shared by the open, save and folder calls. *path is written only when a file name was obtained;
// on cancel it keeps what it held before.
int run_file_dialog(UiControl* parent, const UiDialogRequest& request, std::string* path) {
  // Comes before any widget is built, so a hooked call needs neither a display nor a valid parent,
  // and its result goes back unchanged.
  if (g_dialog_hook) return g_dialog_hook(g_dialog_hook_data, request, path);
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = "_Open";
  if (request.kind == UI_DIALOG_SAVE) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    accept = "_Save";
  } else if (request.kind == UI_DIALOG_FOLDER) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  }
  GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, parent_window(parent), action, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, accept,
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_show_hidden(chooser, TRUE);
  if (request.kind == UI_DIALOG_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // The name decides whether there is a filter, so a request with a name must carry a pattern too.
  // The chooser takes over the new filter, which is why it is not released here.
  if (request.filter_name) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter_name);
    gtk_file_filter_add_pattern(filter, request.filter_pattern);
    gtk_file_chooser_add_filter(chooser, filter);
  }
  int chosen = 0;
  // Runs a nested loop, so timers and other handlers can still fire while the dialog is open.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // The name is a fresh allocation and must be read while the dialog still exists. It is null
    // when the choice has no local path, and that ends as 0, like a cancel.
    char* name = gtk_file_chooser_get_filename(chooser);
    if (name) {
      *path = name;
      chosen = 1;
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

}  // namespace

// GTK gets an empty argument list, so the program's own command line is neither parsed nor
// changed.
int ui_init(std::string* error) {
  GError* err = nullptr;
  int argc = 0;
  char** argv = nullptr;
  if (gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &err)) return 1;
  // GTK may fail without setting an error or with an empty message, so a fixed text stands in and
  // the caller still has something to show.
  if (error) *error = err && err->message && *err->message ? err->message : "cannot open display";
  if (err) g_error_free(err);
  return 0;
}

void ui_main() {
  // Example: ui_quit during setup finds level 0 and sets the flag; the next ui_main clears it and
  // returns at once, and the one after that runs normally.
  if (g_quit_requested) {
    g_quit_requested = false;
    return;
  }
  gtk_main();
}

void ui_quit() {
  // A quit asked for outside the loop ends the next loop at once.
  if (gtk_main_level() > 0) gtk_main_quit();
  else g_quit_requested = true;
}

// Handlers run here may queue more events, and the loop goes on until none wait, so a source that
// is ready all the time would keep it from returning.
void ui_run_pending() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

namespace {
// Heap copy of the caller's function and data, owned by the GLib source.
struct Timer {
  UiTimerHandler fn;
  void* data;
};
// Translates the handler's int answer into GLib's terms. After a 0 GLib drops the source and calls
// free_timer, so t must not be used past that point.
gboolean on_timer(gpointer p) {
  auto* t = static_cast<Timer*>(p);
  return t->fn(t->data) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}
void free_timer(gpointer p) { delete static_cast<Timer*>(p); }
}  // namespace

unsigned ui_timer(int milliseconds, UiTimerHandler fn, void* data) {
  return g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(milliseconds), on_timer,
                            new Timer{fn, data}, free_timer);
}

// An id of 0 means no timer, so a caller can keep 0 as its idle value. A timer whose handler
// answered 0 is already gone, and its id should be forgotten rather than passed here.
void ui_timer_stop(unsigned id) {
  if (id) g_source_remove(id);
}

// Also brings back children that were hidden one by one with ui_control_hide, so hide those again
// after showing their parent.
void ui_control_show(UiControl* c) { gtk_widget_show_all(gw(c)); }
void ui_control_hide(UiControl* c) { gtk_widget_hide(gw(c)); }
void ui_control_enable(UiControl* c) { gtk_widget_set_sensitive(gw(c), TRUE); }
void ui_control_disable(UiControl* c) { gtk_widget_set_sensitive(gw(c), FALSE); }
void ui_control_set_enabled(UiControl* c, bool enabled) { gtk_widget_set_sensitive(gw(c), enabled); }
bool ui_control_enabled(UiControl* c) { return gtk_widget_get_sensitive(gw(c)); }
bool ui_control_visible(UiControl* c) { return gtk_widget_get_visible(gw(c)); }
// Destroying a window this way raises no "delete-event", so its closing handler is not asked.
void ui_control_destroy(UiControl* c) { gtk_widget_destroy(gw(c)); }
void ui_control_set_tooltip(UiControl* c, const char* text) {
  gtk_widget_set_tooltip_text(gw(c), text);
}

// Windows.

UiControl* ui_new_window(const char* title, int width, int height) {
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w), title);
  gtk_window_set_default_size(GTK_WINDOW(w), width, height);
  return uc(w);
}

void ui_window_set_margined(UiControl* w, bool margined) {
  gtk_container_set_border_width(GTK_CONTAINER(gw(w)), margined ? kMargin : 0);
}

// A window holds a single child, so the old one has to leave before the new one is added. Removal
// drops the window's reference, and an old child that nobody else holds is destroyed. A null child
// leaves the window empty.
void ui_window_set_child(UiControl* w, UiControl* child) {
  GtkWidget* old = gtk_bin_get_child(GTK_BIN(gw(w)));
  if (old) gtk_container_remove(GTK_CONTAINER(gw(w)), old);
  if (child) gtk_container_add(GTK_CONTAINER(gw(w)), gw(child));
}

namespace {
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer p) {
  auto* cb = static_cast<Callback*>(p);
  // The two conventions are opposite: a handler that answers 1 to allow closing becomes FALSE,
  // letting GTK go on to destroy the window, while 0 becomes TRUE and stops it there.
  return cb->closing(cb->sender, cb->data) ? FALSE : TRUE;  // TRUE keeps the window
}
}  // namespace

// Connects directly instead of through connect, since the trampoline has another signature and no
// setter needs to block this signal.
void ui_window_on_closing(UiControl* w, UiClosingHandler fn, void* data) {
  auto* cb = new Callback{nullptr, data, w, fn};
  g_signal_connect_data(gw(w), "delete-event", G_CALLBACK(on_delete), cb, free_callback,
                        GConnectFlags(0));
}

void ui_window_center(UiControl* w) {
  gtk_window_set_position(GTK_WINDOW(gw(w)), GTK_WIN_POS_CENTER);
}

std::string ui_window_title(UiControl* w) {
  const char* t = gtk_window_get_title(GTK_WINDOW(gw(w)));
  return t ? t : "";
}

// Containers.

UiControl* ui_new_tab() {
  GtkWidget* n = gtk_notebook_new();
  // Many tabs scroll instead of widening the window past its size.
  gtk_notebook_set_scrollable(GTK_NOTEBOOK(n), TRUE);
  return uc(n);
}

// The page goes into a box that carries the margin, so the notebook's direct child is that box and
// not the page the caller passed.
void ui_tab_append(UiControl* tab, const char* name, UiControl* page) {
  GtkWidget* margin = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_set_border_width(GTK_CONTAINER(margin), kMargin);
  gtk_widget_set_vexpand(gw(page), TRUE);
  gtk_widget_set_hexpand(gw(page), TRUE);
  gtk_box_pack_start(GTK_BOX(margin), gw(page), TRUE, TRUE, 0);
  gtk_notebook_append_page(GTK_NOTEBOOK(gw(tab)), margin, gtk_label_new(name));
}

int ui_tab_count(UiControl* tab) { return gtk_notebook_get_n_pages(GTK_NOTEBOOK(gw(tab))); }

UiControl* ui_new_vbox() { return uc(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)); }
UiControl* ui_new_hbox() { return uc(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)); }

void ui_box_set_padded(UiControl* box, bool padded) {
  // The gap depends on the box's direction: a padded hbox puts 12 pixels between neighbours, a
  // padded vbox 6. Both set 0 when not padded.
  bool across = gtk_orientable_get_orientation(GTK_ORIENTABLE(gw(box))) == GTK_ORIENTATION_HORIZONTAL;
  gtk_box_set_spacing(GTK_BOX(gw(box)), padded ? (across ? kPadAcross : kPadDown) : 0);
}

// A stretchy child shares the spare room along the box's direction with the other stretchy ones;
// the rest keep their natural size, in the order appended.
void ui_box_append(UiControl* box, UiControl* child, bool stretchy) {
  gtk_box_pack_start(GTK_BOX(gw(box)), gw(child), stretchy, TRUE, 0);
}

UiControl* ui_new_form() {
  GtkWidget* g = gtk_grid_new();
  // The next free row, kept on the grid itself. ui_form_append is what advances it, so rows placed
  // with ui_grid_append would not be counted.
  g_object_set_data(G_OBJECT(g), "ui-rows", GINT_TO_POINTER(0));
  return uc(g);
}

void ui_form_set_padded(UiControl* form, bool padded) {
  gtk_grid_set_row_spacing(GTK_GRID(gw(form)), padded ? kPadDown : 0);
  gtk_grid_set_column_spacing(GTK_GRID(gw(form)), padded ? kPadAcross : 0);
}

void ui_form_append(UiControl* form, const char* label, UiControl* child, bool stretchy) {
  // Example: after two appends this reads 2, so the label goes to column 0 and the child to column
  // 1 of row 2, and 3 is stored for the next call.
  int row = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(gw(form)), "ui-rows"));
  GtkWidget* l = gtk_label_new(label);
  gtk_widget_set_halign(l, GTK_ALIGN_END);
  // Beside a tall stretchy child the label stays level with its top; beside a one-line control it
  // is centred on it.
  gtk_widget_set_valign(l, stretchy ? GTK_ALIGN_START : GTK_ALIGN_CENTER);
  gtk_grid_attach(GTK_GRID(gw(form)), l, 0, row, 1, 1);
  gtk_widget_set_hexpand(gw(child), TRUE);
  gtk_widget_set_vexpand(gw(child), stretchy);
  gtk_grid_attach(GTK_GRID(gw(form)), gw(child), 1, row, 1, 1);
  g_object_set_data(G_OBJECT(gw(form)), "ui-rows", GINT_TO_POINTER(row + 1));
}

UiControl* ui_new_group(const char* title) {
  GtkWidget* frame = gtk_frame_new(title);
  GtkWidget* margin = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_set_border_width(GTK_CONTAINER(margin), kMargin);
  gtk_container_add(GTK_CONTAINER(frame), margin);
  // Lets inner find the margin box, so that ui_group_set_child fills it and not the frame, which
  // can hold only one child.
  g_object_set_data(G_OBJECT(frame), kInnerKey, margin);
  return uc(frame);
}

void ui_group_set_child(UiControl* group, UiControl* child) {
  gtk_box_pack_start(GTK_BOX(inner(group)), gw(child), TRUE, TRUE, 0);
}

UiControl* ui_new_grid() { return uc(gtk_grid_new()); }

// Works for both because a form is a GtkGrid as well; padded_grid relies on this to serve the two
// kinds.
void ui_grid_set_padded(UiControl* grid, bool padded) { ui_form_set_padded(grid, padded); }

void ui_grid_append(UiControl* grid, UiControl* child, int left, int top, bool hexpand) {
  gtk_widget_set_hexpand(gw(child), hexpand);
  // Keeps a label at the left of its cell when a wider one sets the column's width, instead of
  // spreading it over the cell.
  if (GTK_IS_LABEL(gw(child))) gtk_widget_set_halign(gw(child), GTK_ALIGN_START);
  gtk_grid_attach(GTK_GRID(gw(grid)), gw(child), left, top, 1, 1);
}

UiControl* ui_new_scroll_page(UiControl* page) {
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  // With no horizontal scrolling, the page's own minimum width becomes the least width of the
  // whole area; only its height can exceed the room.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_hexpand(scroll, TRUE);
  gtk_widget_set_vexpand(scroll, TRUE);
  GtkWidget* view = gtk_viewport_new(nullptr, nullptr);
  gtk_viewport_set_shadow_type(GTK_VIEWPORT(view), GTK_SHADOW_NONE);
  gtk_container_add(GTK_CONTAINER(view), gw(page));
  gtk_container_add(GTK_CONTAINER(scroll), view);
  return uc(scroll);
}

namespace {
UiControl* padded_box(UiControl* box) {
  ui_box_set_padded(box, true);
  return box;
}
// A form is a grid that numbers its own rows.
UiControl* padded_grid(UiControl* grid) {
  ui_grid_set_padded(grid, true);
  return grid;
}
}  // namespace

UiControl* ui_new_padded_vbox() { return padded_box(ui_new_vbox()); }
UiControl* ui_new_padded_hbox() { return padded_box(ui_new_hbox()); }
UiControl* ui_new_padded_form() { return padded_grid(ui_new_form()); }
UiControl* ui_new_padded_grid() { return padded_grid(ui_new_grid()); }

// Labels.

UiControl* ui_new_label(const char* text) {
  GtkWidget* l = gtk_label_new(text);
  // Places the text inside the label's own area. Where the label sits in its container is a
  // separate setting, halign, which the form and the grid set themselves.
  gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
  return uc(l);
}

UiControl* ui_new_fitting_label(const char* text) {
  UiControl* l = ui_new_label("");
  gtk_label_set_ellipsize(GTK_LABEL(gw(l)), PANGO_ELLIPSIZE_MIDDLE);
  // The mark has to be there before ui_label_set_text runs, or the first text would get no
  // tooltip.
  g_object_set_data(G_OBJECT(gw(l)), "ui-fitting", GINT_TO_POINTER(1));
  ui_label_set_text(l, text);
  return l;
}

void ui_label_set_text(UiControl* label, const char* text) {
  gtk_label_set_text(GTK_LABEL(gw(label)), text);
  // Plain labels skip this, so a tooltip given to them by ui_control_set_tooltip survives a change
  // of text. On a fitting label each new text replaces it, and an empty text removes it.
  if (g_object_get_data(G_OBJECT(gw(label)), "ui-fitting"))
    gtk_widget_set_tooltip_text(gw(label), text && text[0] ? text : nullptr);
}

std::string ui_label_text(UiControl* label) { return gtk_label_get_text(GTK_LABEL(gw(label))); }

UiControl* ui_new_markup_label(const char* markup, int max_chars) {
  GtkWidget* l = gtk_label_new(nullptr);
  // The text is parsed as markup, so literal & and < in it must be escaped by the caller.
  gtk_label_set_markup(GTK_LABEL(l), markup);
  gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(l), max_chars);
  gtk_label_set_xalign(GTK_LABEL(l), 0.0f);
  gtk_label_set_yalign(GTK_LABEL(l), 0.0f);
  // Without this the label would fill its cell; aligned to the start, it takes only the width its
  // text asks for.
  gtk_widget_set_halign(l, GTK_ALIGN_START);
  gtk_widget_set_valign(l, GTK_ALIGN_START);
  return uc(l);
}

// Progress bars.

UiControl* ui_new_progress_bar() { return uc(gtk_progress_bar_new()); }

void ui_progress_set_fraction(UiControl* bar, double fraction) {
  // Out of range values are pinned to the ends: -0.5 shows as 0 and 1.3 as a full bar.
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(gw(bar)), fraction < 0 ? 0 : fraction > 1 ? 1 : fraction);
}

double ui_progress_fraction(UiControl* bar) { return gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(gw(bar))); }

// Entries.

UiControl* ui_new_entry() { return uc(gtk_entry_new()); }

std::string ui_entry_text(UiControl* e) { return gtk_entry_get_text(GTK_ENTRY(gw(e))); }

void ui_entry_set_text(UiControl* e, const char* text) {
  // Setting the text raises "changed" just as typing does; blocking keeps a handler that itself
  // sets the text from calling itself again.
  quietly(gw(e), [&] { gtk_entry_set_text(GTK_ENTRY(gw(e)), text); });
}

void ui_entry_on_changed(UiControl* e, UiHandler fn, void* data) {
  connect(gw(e), "changed", G_CALLBACK(on_plain_signal), e, fn, data);
}

// The control is the scrolled window, with the text view as its inner part. Size and visibility
// thus act on the whole, while the text calls go through inner.
UiControl* ui_new_multiline(bool wrapping) {
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll),
                                 wrapping ? GTK_POLICY_NEVER : GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroll), 48);
  GtkWidget* view = gtk_text_view_new();
  // A word longer than the line (a long path) breaks between characters
  // rather than widening the window.
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), wrapping ? GTK_WRAP_WORD_CHAR : GTK_WRAP_NONE);
  // Unwrapped text, which scrolls sideways, gets a fixed-width font so that its columns line up;
  // wrapped text keeps the normal one.
  gtk_text_view_set_monospace(GTK_TEXT_VIEW(view), !wrapping);
  gtk_container_add(GTK_CONTAINER(scroll), view);
  g_object_set_data(G_OBJECT(scroll), kInnerKey, view);
  return uc(scroll);
}

void ui_multiline_set_read_only(UiControl* m, bool read_only) {
  // Stops typing only; ui_multiline_set_text and ui_multiline_append still change the text of a
  // read-only control.
  gtk_text_view_set_editable(GTK_TEXT_VIEW(inner(m)), !read_only);
}

std::string ui_multiline_text(UiControl* m) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(text_buffer(m), &start, &end);
  char* text = gtk_text_buffer_get_text(text_buffer(m), &start, &end, TRUE);
  std::string s = text;
  g_free(text);
  return s;
}

void ui_multiline_set_text(UiControl* m, const char* text) {
  gtk_text_buffer_set_text(text_buffer(m), text, -1);
}

void ui_multiline_append(UiControl* m, const char* text) {
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(text_buffer(m), &end);
  gtk_text_buffer_insert(text_buffer(m), &end, text, -1);
  // Keep the newest line in sight.
  GtkTextMark* mark = gtk_text_buffer_get_insert(text_buffer(m));
  gtk_text_buffer_get_end_iter(text_buffer(m), &end);
  // Moves the insert mark to the end, because the scroll below follows that mark. It also drops
  // the user's selection and cursor position on each append.
  gtk_text_buffer_place_cursor(text_buffer(m), &end);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(inner(m)), mark);
}

// Buttons and choices.

UiControl* ui_new_button(const char* text) { return uc(gtk_button_new_with_label(text)); }

void ui_button_on_clicked(UiControl* b, UiHandler fn, void* data) {
  connect(gw(b), "clicked", G_CALLBACK(on_plain_signal), b, fn, data);
}

std::string ui_button_text(UiControl* b) {
  const char* t = gtk_button_get_label(GTK_BUTTON(gw(b)));
  return t ? t : "";
}

UiControl* ui_new_check(const char* text) { return uc(gtk_check_button_new_with_label(text)); }

bool ui_check_checked(UiControl* c) {
  return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(gw(c)));
}

void ui_check_set_checked(UiControl* c, bool checked) {
  quietly(gw(c), [&] { gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gw(c)), checked); });
}

void ui_check_on_toggled(UiControl* c, UiHandler fn, void* data) {
  connect(gw(c), "toggled", G_CALLBACK(on_plain_signal), c, fn, data);
}

// Steps by 1 with no decimals, and numeric mode refuses typed letters, so ui_spin_value loses
// nothing in turning the value into an int.
UiControl* ui_new_spin(int minimum, int maximum) {
  GtkWidget* s = gtk_spin_button_new_with_range(minimum, maximum, 1);
  gtk_spin_button_set_digits(GTK_SPIN_BUTTON(s), 0);
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(s), TRUE);
  wheel_only_when_focused(s);
  return uc(s);
}

int ui_spin_value(UiControl* s) {
  return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(gw(s)));
}

void ui_spin_set_value(UiControl* s, int value) {
  quietly(gw(s), [&] { gtk_spin_button_set_value(GTK_SPIN_BUTTON(gw(s)), value); });
}

void ui_spin_on_changed(UiControl* s, UiHandler fn, void* data) {
  connect(gw(s), "value-changed", G_CALLBACK(on_plain_signal), s, fn, data);
}

UiControl* ui_new_combo() {
  GtkWidget* c = gtk_combo_box_text_new();
  // Short of room, the chosen text ends in an ellipsis instead of widening
  // the window; with room it shows whole.
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(c));
  for (GList* l = cells; l; l = l->next)
    if (GTK_IS_CELL_RENDERER_TEXT(l->data)) g_object_set(l->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
  g_list_free(cells);
  wheel_only_when_focused(c);
  return uc(c);
}

void ui_combo_append(UiControl* c, const char* text) {
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(gw(c)), text);
}

void ui_combo_clear(UiControl* c) {
  // Emptying the list also drops the current choice, which raises "changed"; blocked, a refill by
  // the program does not look like a choice by the user.
  quietly(gw(c), [&] { gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(gw(c))); });
}

int ui_combo_count(UiControl* c) {
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(gw(c)));
  return gtk_tree_model_iter_n_children(model, nullptr);
}

int ui_combo_selected(UiControl* c) { return gtk_combo_box_get_active(GTK_COMBO_BOX(gw(c))); }

void ui_combo_set_selected(UiControl* c, int index) {
  // An index of -1 clears the choice. Items must be appended before one can be chosen, as
  // ui_combo_append selects nothing by itself.
  quietly(gw(c), [&] { gtk_combo_box_set_active(GTK_COMBO_BOX(gw(c)), index); });
}

std::string ui_combo_item(UiControl* c, int index) {
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(gw(c)));
  GtkTreeIter it;
  // A negative index is refused before the model sees it, and one past the end fails the lookup;
  // both give an empty string.
  if (index < 0 || !gtk_tree_model_iter_nth_child(model, &it, nullptr, index)) return "";
  char* text = nullptr;
  // Column 0 holds the text of a GtkComboBoxText. The model hands out a copy, freed below once it
  // is in the string.
  gtk_tree_model_get(model, &it, 0, &text, -1);
  std::string s = text ? text : "";
  g_free(text);
  return s;
}

void ui_combo_on_selected(UiControl* c, UiHandler fn, void* data) {
  connect(gw(c), "changed", G_CALLBACK(on_plain_signal), c, fn, data);
}

UiControl* ui_new_radio() { return uc(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)); }

void ui_radio_append(UiControl* r, const char* text) {
  GList* buttons = radio_buttons(r);
  // Joining any member's group joins them all, so the first button will do. With none yet, the
  // null starts a new group, whose first button GTK makes active.
  GtkRadioButton* first = buttons ? GTK_RADIO_BUTTON(buttons->data) : nullptr;
  g_list_free(buttons);
  GtkWidget* b = gtk_radio_button_new_with_label_from_widget(first, text);
  gtk_box_pack_start(GTK_BOX(gw(r)), b, FALSE, FALSE, 0);
  // A button added after the handler reports to it too.
  if (auto* cb = static_cast<Callback*>(g_object_get_data(G_OBJECT(gw(r)), "ui-radio-cb")))
    ui_radio_on_selected(r, cb->fn, cb->data);
}

int ui_radio_selected(UiControl* r) {
  GList* buttons = radio_buttons(r);
  int index = 0, found = -1;
  for (GList* l = buttons; l; l = l->next, ++index)
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(l->data))) found = index;
  g_list_free(buttons);
  return found;
}

// Choosing one button turns another off, and both raise "toggled", so every button's handler is
// blocked and not just the chosen one's.
void ui_radio_set_selected(UiControl* r, int index) {
  GList* buttons = radio_buttons(r);
  // An index past the end finds nothing, and so does -1, which turns into a huge unsigned number;
  // the choice then stays as it was.
  GList* chosen = g_list_nth(buttons, static_cast<guint>(index));
  if (chosen) {
    for (GList* l = buttons; l; l = l->next) {
      auto id = reinterpret_cast<gulong>(g_object_get_data(G_OBJECT(l->data), kHandlerKey));
      if (id) g_signal_handler_block(l->data, id);
    }
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(chosen->data), TRUE);
    for (GList* l = buttons; l; l = l->next) {
      auto id = reinterpret_cast<gulong>(g_object_get_data(G_OBJECT(l->data), kHandlerKey));
      if (id) g_signal_handler_unblock(l->data, id);
    }
  }
  g_list_free(buttons);
}

namespace {
// Only the button that became active reports.
void on_radio_toggled(GtkToggleButton* b, gpointer p) {
  // Going from choice 0 to choice 2 raises "toggled" twice, once for 0 turning off and once for 2
  // turning on. Only the second passes this test, so the caller hears one change.
  if (gtk_toggle_button_get_active(b)) run_callback(static_cast<Callback*>(p));
}
}  // namespace

// Connects the buttons that have no handler yet and remembers the pair for later ones.
// ui_radio_append calls it again after each new button, and the check on kHandlerKey keeps the
// older buttons from reporting twice.
void ui_radio_on_selected(UiControl* r, UiHandler fn, void* data) {
  GList* buttons = radio_buttons(r);
  for (GList* l = buttons; l; l = l->next)
    if (!g_object_get_data(G_OBJECT(l->data), kHandlerKey))
      connect(GTK_WIDGET(l->data), "toggled", G_CALLBACK(on_radio_toggled), r, fn, data);
  g_list_free(buttons);
  // Stored once and freed with the box. ui_radio_append passes in fields of this very Callback, so
  // replacing it there would free what is in use.
  if (!g_object_get_data(G_OBJECT(gw(r)), "ui-radio-cb"))
    g_object_set_data_full(G_OBJECT(gw(r)), "ui-radio-cb", new Callback{fn, data, r},
                           [](gpointer p) { delete static_cast<Callback*>(p); });
}

UiControl* ui_radio_button(UiControl* r, int index) {
  GList* buttons = radio_buttons(r);
  GList* chosen = g_list_nth(buttons, static_cast<guint>(index));
  // The button is still owned by the box, and an index without a button gives null.
  UiControl* b = chosen ? uc(GTK_WIDGET(chosen->data)) : nullptr;
  g_list_free(buttons);
  return b;
}

// Dialogs.

int ui_open_file(UiControl* parent, const char* filter_name, const char* filter_pattern,
                 std::string* path) {
  return run_file_dialog(parent, {UI_DIALOG_OPEN, filter_name, filter_pattern}, path);
}

int ui_save_file(UiControl* parent, std::string* path) {
  return run_file_dialog(parent, {UI_DIALOG_SAVE, nullptr, nullptr}, path);
}

int ui_open_folder(UiControl* parent, std::string* path) {
  return run_file_dialog(parent, {UI_DIALOG_FOLDER, nullptr, nullptr}, path);
}

void ui_error_box(UiControl* parent, const char* title, const char* text) {
  // The parent is not passed on, so a hook sees only the two texts.
  if (g_error_hook) {
    g_error_hook(g_error_hook_data, title, text);
    return;
  }
  // Both texts go through a "%s" format, so a percent sign in a message or a path is shown as it
  // is and not read as a conversion.
  GtkWidget* box = gtk_message_dialog_new(parent_window(parent), GTK_DIALOG_MODAL,
                                          GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", title);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", text);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

void ui_set_dialog_hook(UiDialogHook hook, void* data) {
  g_dialog_hook = hook;
  g_dialog_hook_data = data;
}

void ui_set_error_box_hook(UiErrorBoxHook hook, void* data) {
  g_error_hook = hook;
  g_error_hook_data = data;
}
