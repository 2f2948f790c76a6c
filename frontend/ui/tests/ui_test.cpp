// The toolkit over a private X server: values, the rule that setters stay
// quiet while the player's changes report, closing, timers and the hooks.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "frontend/ui/tests/lsan_gtk.inc"
#include "frontend/ui/tests/ui_display.h"

namespace {

// The cast holds only because a UiControl pointer is the GtkWidget pointer itself. It lets a test
// act as the player by calling GTK directly, past the ui_ setters that stay quiet.
GtkWidget* gw(UiControl* c) { return reinterpret_cast<GtkWidget*>(c); }

void count_call(UiControl*, void* data) { ++*static_cast<int*>(data); }

class Ui : public ::testing::Test {
 protected:
  // start_display remembers its first result, so later tests reuse the same display or skip at
  // once. A skip here also keeps the test body from running.
  void SetUp() override {
    if (!ui_test::start_display()) GTEST_SKIP() << "no Xvfb";
  }
};

TEST_F(Ui, SettersStayQuietAndThePlayersChangesReport) {
  int calls = 0;
  UiControl* spin = ui_new_spin(0, 1000);
  ui_spin_on_changed(spin, count_call, &calls);
  // Values outside 0 to 1000 are clamped to the nearer end: 5000 reads back as 1000 and -3 as 0.
  ui_spin_set_value(spin, 5000);
  EXPECT_EQ(ui_spin_value(spin), 1000);
  ui_spin_set_value(spin, -3);
  EXPECT_EQ(ui_spin_value(spin), 0);
  EXPECT_EQ(calls, 0);
  // The value must really change, here from 0 to 7, since GTK emits no signal when the same value
  // is set again.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(gw(spin)), 7);
  EXPECT_EQ(calls, 1);

  calls = 0;
  UiControl* entry = ui_new_entry();
  ui_entry_on_changed(entry, count_call, &calls);
  ui_entry_set_text(entry, "quiet");
  EXPECT_EQ(calls, 0);
  gtk_entry_set_text(GTK_ENTRY(gw(entry)), "loud");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ui_entry_text(entry), "loud");

  calls = 0;
  UiControl* check = ui_new_check("c");
  ui_check_on_toggled(check, count_call, &calls);
  ui_check_set_checked(check, true);
  EXPECT_TRUE(ui_check_checked(check));
  EXPECT_EQ(calls, 0);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gw(check)), FALSE);
  EXPECT_EQ(calls, 1);

  // These widgets were never put in a container, so their first reference is floating. Sinking it
  // gives the test a reference that keeps the pointer valid through ui_control_destroy, and the
  // unref then drops it.
  for (UiControl* c : {spin, entry, check}) g_object_ref_sink(gw(c)), ui_control_destroy(c),
                                            g_object_unref(gw(c));
}

TEST_F(Ui, CombosAndRadioButtons) {
  int calls = 0;
  UiControl* combo = ui_new_combo();
  ui_combo_on_selected(combo, count_call, &calls);
  EXPECT_EQ(ui_combo_selected(combo), -1);
  for (const char* t : {"A", "B", "C"}) ui_combo_append(combo, t);
  ui_combo_set_selected(combo, 2);
  EXPECT_EQ(ui_combo_selected(combo), 2);
  EXPECT_EQ(ui_combo_item(combo, 1), "B");
  // With three items the last index is 2, so 3 is just past the end and gives an empty string.
  EXPECT_EQ(ui_combo_item(combo, 3), "");
  ui_combo_clear(combo);
  EXPECT_EQ(ui_combo_count(combo), 0);
  EXPECT_EQ(ui_combo_selected(combo), -1);
  EXPECT_EQ(calls, 0);
  ui_combo_append(combo, "D");
  gtk_combo_box_set_active(GTK_COMBO_BOX(gw(combo)), 0);
  EXPECT_EQ(calls, 1);

  calls = 0;
  UiControl* radio = ui_new_radio();
  ui_radio_append(radio, "Off");
  // The handler is set while only "Off" exists, so the report counted below, from button 2, shows
  // that buttons appended later are connected too.
  ui_radio_on_selected(radio, count_call, &calls);
  ui_radio_append(radio, "Record");
  ui_radio_append(radio, "Replay");
  EXPECT_EQ(ui_radio_selected(radio), 0);
  ui_radio_set_selected(radio, 1);
  EXPECT_EQ(ui_radio_selected(radio), 1);
  EXPECT_EQ(calls, 0);
  // Turning button 2 on makes GTK turn button 1 off, and both emit "toggled", yet one report is
  // expected.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gw(ui_radio_button(radio, 2))), TRUE);
  EXPECT_EQ(ui_radio_selected(radio), 2);
  EXPECT_EQ(calls, 1);  // the button left does not report
  // An index past the last button is ignored, so the selection stays at 2.
  ui_radio_set_selected(radio, 7);
  EXPECT_EQ(ui_radio_selected(radio), 2);

  for (UiControl* c : {combo, radio}) g_object_ref_sink(gw(c)), ui_control_destroy(c),
                                      g_object_unref(gw(c));
}

// Returning 0 refuses the close, so the window lives on.
int keep_window(UiControl*, void* data) {
  ++*static_cast<int*>(data);
  return 0;
}
int let_go(UiControl*, void* data) {
  ++*static_cast<int*>(data);
  ui_quit();
  return 1;
}

TEST_F(Ui, TheClosingHandlerKeepsOrDestroysTheWindow) {
  int asked = 0;
  UiControl* kept = ui_new_window("kept", 200, 100);
  ui_window_on_closing(kept, keep_window, &asked);
  ui_control_show(kept);
  // GTK delivers the close request from its main loop, so the handler's count is checked only
  // after ui_run_pending.
  gtk_window_close(GTK_WINDOW(gw(kept)));
  ui_run_pending();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(GTK_IS_WINDOW(gw(kept)));
  ui_control_destroy(kept);

  asked = 0;
  UiControl* gone = ui_new_window("gone", 200, 100);
  bool destroyed = false;
  // The flag records the destruction, as the widget pointer may no longer be valid to inspect
  // afterwards. The unary plus turns the lambda into a plain function pointer, which G_CALLBACK
  // can cast.
  g_signal_connect(gw(gone), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                     *static_cast<bool*>(p) = true;
                   }),
                   &destroyed);
  ui_window_on_closing(gone, let_go, &asked);
  ui_control_show(gone);
  gtk_window_close(GTK_WINDOW(gw(gone)));
  ui_run_pending();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(destroyed);
  ui_main();  // the quit asked for outside the loop ends it at once
}

TEST_F(Ui, ATimerRunsUntilItsHandlerSaysStop) {
  struct Ticks {
    int n = 0;
  } ticks;
  // The ticks count 1 and 2 return 1 to keep the timer; the third quits the loop and returns 0.
  // The struct can live on the stack because ui_main returns only after that.
  ui_timer(1, [](void* p) -> int {
    auto* t = static_cast<Ticks*>(p);
    if (++t->n < 3) return 1;
    ui_quit();
    return 0;
  }, &ticks);
  ui_main();
  EXPECT_EQ(ticks.n, 3);
}

TEST_F(Ui, DialogsAndErrorBoxesGoThroughTheirHooks) {
  struct Seen {
    UiDialogRequest request{};
    std::string title, text;
  } seen;
  // A save request acts as a cancelled dialog: it returns 0 and leaves the path alone, so "kept"
  // survives. Other kinds write a path and return 1.
  ui_set_dialog_hook([](void* p, const UiDialogRequest& r, std::string* path) {
    static_cast<Seen*>(p)->request = r;
    if (r.kind == UI_DIALOG_SAVE) return 0;
    *path = "/chosen";
    return 1;
  }, &seen);
  ui_set_error_box_hook([](void* p, const char* title, const char* text) {
    static_cast<Seen*>(p)->title = title;
    static_cast<Seen*>(p)->text = text;
  }, &seen);
  std::string path = "kept";
  EXPECT_EQ(ui_save_file(nullptr, &path), 0);
  EXPECT_EQ(path, "kept");
  EXPECT_EQ(ui_open_file(nullptr, "Script (*.qsc)", "*.[qQ][sS][cC]", &path), 1);
  EXPECT_EQ(path, "/chosen");
  EXPECT_EQ(seen.request.kind, UI_DIALOG_OPEN);
  EXPECT_STREQ(seen.request.filter_name, "Script (*.qsc)");
  EXPECT_EQ(ui_open_folder(nullptr, &path), 1);
  EXPECT_EQ(seen.request.kind, UI_DIALOG_FOLDER);
  ui_error_box(nullptr, "Title", "Text");
  EXPECT_EQ(seen.title, "Title");
  EXPECT_EQ(seen.text, "Text");
  // Both hooks point at the local seen, so they are removed before it goes out of scope.
  ui_set_dialog_hook(nullptr, nullptr);
  ui_set_error_box_hook(nullptr, nullptr);
}

TEST_F(Ui, TheLogBoxAppends) {
  UiControl* log = ui_new_multiline(false);
  ui_multiline_set_read_only(log, true);
  ui_multiline_append(log, "one\n");
  ui_multiline_append(log, "two\n");
  EXPECT_EQ(ui_multiline_text(log), "one\ntwo\n");
  // The control is an outer container, and the text view that holds the editable flag is its
  // child.
  EXPECT_FALSE(gtk_text_view_get_editable(GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(gw(log))))));
  ui_multiline_set_text(log, "");
  EXPECT_EQ(ui_multiline_text(log), "");
  g_object_ref_sink(gw(log));
  ui_control_destroy(log);
  g_object_unref(gw(log));
}

}  // namespace
