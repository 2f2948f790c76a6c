// The patch tool's window on a private X server: its real widgets driven by
// their GTK signals, dialogs and error boxes answered through the toolkit's
// hooks, files in a scratch folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/common/lzss.h"
#include "core/common/qar_format.h"
#include "frontend/ui/tests/lsan_gtk.inc"
#include "frontend/ui/tests/ui_display.h"
#include "patchtool/tests/ptool_fixture.h"
#include "patchtool/window/window.h"

namespace {

using ptool_test::hex_of;
using ptool_test::lines;
using ptool_test::Scratch;

// The helpers rely on a UiControl* being the address of its GtkWidget. GTK emits the signals
// inside these calls, so a handler has returned by the time click() or type() does.
GtkWidget* gw(UiControl* c) { return reinterpret_cast<GtkWidget*>(c); }
void click(UiControl* b) { gtk_button_clicked(GTK_BUTTON(gw(b))); }
void type(UiControl* e, const std::string& text) { gtk_entry_set_text(GTK_ENTRY(gw(e)), text.c_str()); }
// Index 0 is the original as a file, 1 the original as an archive entry. Setting one radio button
// active turns the other one off.
void choose_kind(PtoolWindow* w, int index) {
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(gw(ui_radio_button(w->original_kind, index))), TRUE);
}

std::vector<std::string> combo_items(UiControl* c) {
  std::vector<std::string> items;
  for (int k = 0; k < ui_combo_count(c); ++k) items.push_back(ui_combo_item(c, k));
  return items;
}

const std::string kWindowLevel = lines(120, "level");

// Stands in for the user. A test queues answers, clicks, and then reads what the window asked,
// which boxes it raised and what its log and status say. The hooks are plain function pointers, so
// each gets the fixture back through its void* argument.
class PatchWindow : public ::testing::Test {
 protected:
  struct Answer {
    bool chosen;
    std::string path;
  };
  std::deque<Answer> answers;                // dialog answers, in order
  std::vector<UiDialogKind> asked;           // dialogs shown
  std::vector<std::string> boxes;            // "title|text" of each error box
  Scratch s;
  PtoolWindow* w = nullptr;

  void SetUp() override {
    if (!ui_test::start_display()) GTEST_SKIP() << "no Xvfb";
    ui_set_dialog_hook(
        [](void* p, const UiDialogRequest& r, std::string* path) {
          auto* t = static_cast<PatchWindow*>(p);
          t->asked.push_back(r.kind);
          // An empty queue counts as a cancelled dialog, so a test that queues nothing cancels
          // whatever it opens.
          if (t->answers.empty()) return 0;
          Answer a = t->answers.front();
          t->answers.pop_front();
          // The path is written just for a chosen file; a cancelled dialog leaves the caller's
          // string as it was.
          if (a.chosen) *path = a.path;
          return a.chosen ? 1 : 0;
        },
        this);
    ui_set_error_box_hook(
        [](void* p, const char* title, const char* text) {
          static_cast<PatchWindow*>(p)->boxes.push_back(std::string(title) + "|" + text);
        },
        this);
    w = ptool_win_create((s.dir() + "/bin/velmorpatch").c_str());
  }
  void TearDown() override {
    // w is null here after a skipped SetUp and after the test that destroys the window itself. The
    // hooks point at this fixture, so they stay set until the window is gone and are cleared
    // before the fixture goes.
    ptool_win_destroy(w);
    ui_set_dialog_hook(nullptr, nullptr);
    ui_set_error_box_hook(nullptr, nullptr);
  }
  std::string log() const { return ui_multiline_text(w->log); }
  std::string status() const { return ui_label_text(w->status); }

  // LEVEL1.QSC, A.PCX and B.QSC packed by the project's archive writer.
  std::string pack_game() {
    // The picture sits between the two scripts, so a list that puts scripts first differs from the
    // archive's own order.
    s.write("LEVEL1.QSC", kWindowLevel);
    s.write("A.PCX", "picture");
    s.write("B.QSC", "b;\n");
    std::string cmd = "'" VELMOR_BINARY_DIR "/bin/qarpack' '" + s.path("game.qar") + "' '" +
                      s.path("LEVEL1.QSC") + "' '" + s.path("A.PCX") + "' '" + s.path("B.QSC") +
                      "' >/dev/null";
    // EXPECT and not ASSERT: ASSERT returns without a value, which a function returning a string
    // cannot do.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return s.path("game.qar");
  }
};

TEST_F(PatchWindow, ArchiveChoiceMakesWhatTheCommandLineMakes) {
  EXPECT_EQ(ui_window_title(w->window), "VELMOR Orvane patch tool");
  std::string archive = pack_game();
  answers.push_back({true, archive});
  click(w->archive_browse);
  EXPECT_EQ(ui_entry_text(w->archive), archive);
  // Scripts first, each kind in archive order.
  EXPECT_EQ(combo_items(w->entry), (std::vector<std::string>{"LEVEL1.QSC", "B.QSC", "A.PCX"}));
  EXPECT_EQ(log(), "game.qar: 3 entries\n\n");

  // Selecting an entry fills the index name. Extract then asks where to save and puts the saved
  // path into the edited field, so the later click on make needs no more than the store typed in.
  gtk_combo_box_set_active(GTK_COMBO_BOX(gw(w->entry)), 0);
  EXPECT_EQ(ui_entry_text(w->index_name), "LEVEL1.QSC");
  answers.push_back({true, s.path("copy.qsc")});
  click(w->extract);
  EXPECT_EQ(s.read("copy.qsc"), kWindowLevel);
  EXPECT_EQ(ui_entry_text(w->edited), s.path("copy.qsc"));
  EXPECT_EQ(status(), "Extract: done.");

  std::string edited = kWindowLevel;
  // Replaces the 8 characters of "level 7;". The space before the 7 and the semicolon after it
  // keep lines such as 17 and 70 from matching.
  edited.replace(edited.find("level 7;"), 8, "level 7 + 1;");
  s.write("copy.qsc", edited);
  // The command line's result with the same inputs, then the window's.
  const std::string store = s.path("st");
  ptool_test::ToolRun cli =
      s.run({"add", "-qar", archive, "-name", "LEVEL1.QSC", s.path("copy.qsc"), "-store", store});
  ASSERT_EQ(cli.status, 0) << cli.err;
  // A patch file is named after the SHA-256 of the original's bytes, here the unedited level, not
  // after the entry or the edited file.
  const std::string patch_name = "st/" + hex_of(kWindowLevel) + ".patch";
  const std::string cli_index = s.read("st/index"), cli_patch = s.read(patch_name);
  // The command line's store goes away before the window makes its own; left in place, its files
  // would satisfy the comparisons below even if the window wrote nothing.
  std::system(("rm -rf '" + store + "'").c_str());

  type(w->store, store);
  // Drops the lines logged so far, so that the log can be compared whole with the command line's
  // output.
  ui_multiline_set_text(w->log, "");
  click(w->make);
  // The patch is made on another thread. Reading the store, log or status before this wait would
  // race with it.
  ptool_win_wait(w);
  EXPECT_EQ(s.read("st/index"), cli_index);
  EXPECT_EQ(s.read(patch_name), cli_patch);
  EXPECT_EQ(log(), cli.out + "\n");
  EXPECT_EQ(status(), "Make a patch: done.");
  EXPECT_EQ(ui_progress_fraction(w->progress), 1.0);
  EXPECT_TRUE(boxes.empty());
}

// Holds the thread that makes the patch until the test lets it go.
struct Gate {
  // Guards the two flags and the thread id; changed is notified when either flag turns true.
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, open = false;
  std::thread::id thread;
  // Runs on whichever thread makes the patch, called through the work hook with the Gate as its
  // data. The lock is released while it waits, which lets wait_entered() and let_go() in.
  static void hold(void* data) {
    auto* g = static_cast<Gate*>(data);
    std::unique_lock<std::mutex> lock(g->mutex);
    g->entered = true;
    g->thread = std::this_thread::get_id();
    g->changed.notify_all();
    // Bounded, so that a patch made on the window's own thread fails the
    // test instead of holding it for ever.
    g->changed.wait_for(lock, std::chrono::seconds(10), [g] { return g->open; });
  }
  void wait_entered() {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers a hold() that came first: entered is then already true and there is no
    // wait. Waking needs the mutex, which hold() gives up after storing the id, so thread is set
    // when this returns.
    changed.wait(lock, [this] { return entered; });
  }
  void let_go() {
    std::lock_guard<std::mutex> lock(mutex);
    // Stays true from here on, so a Gate can hold one run; a test that makes two patches needs
    // two.
    open = true;
    changed.notify_all();
  }
};

TEST_F(PatchWindow, APatchIsMadeOffTheWindowsThreadAndCanBeCancelled) {
  s.write("orig.qsc", lines(300, "line"));
  s.write("new.qsc", lines(299, "line") + "changed;\n");
  choose_kind(w, 0);
  type(w->original, s.path("orig.qsc"));
  type(w->edited, s.path("new.qsc"));
  type(w->index_name, "LEVEL.QSC");
  type(w->store, s.path("st"));
  // The cancelled run comes first because it checks that the store folder does not exist; the
  // second run, from the same fields, creates it.
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "left to finish");
    Gate gate;
    // The hook must be set before the click that starts the thread. It is cleared after the wait,
    // while the Gate it points to still exists.
    ptool_win_set_work_hook(Gate::hold, &gate);
    ui_multiline_set_text(w->log, "");
    EXPECT_FALSE(ui_control_enabled(w->cancel));
    click(w->make);
    gate.wait_entered();
    // The window's thread is free: it runs its events, and its buttons show
    // that a patch is being made.
    EXPECT_NE(gate.thread, std::this_thread::get_id());
    ui_run_pending();
    EXPECT_EQ(status(), "Make a patch: working...");
    for (UiControl* c : {w->make, w->check, w->apply}) EXPECT_FALSE(ui_control_enabled(c));
    EXPECT_TRUE(ui_control_enabled(w->cancel));
    click(w->make);  // a second click while it runs does nothing
    // Cancel is clicked while the gate still holds the thread, so the request is in place before
    // the work goes on and the outcome does not depend on timing.
    if (cancel) click(w->cancel);
    // Has to come before the wait; the other way round, the wait would sit until the gate's ten
    // seconds ran out.
    gate.let_go();
    ptool_win_wait(w);
    ptool_win_set_work_hook(nullptr, nullptr);
    for (UiControl* c : {w->make, w->check, w->apply}) EXPECT_TRUE(ui_control_enabled(c));
    EXPECT_FALSE(ui_control_enabled(w->cancel));
    if (cancel) {
      EXPECT_EQ(status(), "Make a patch: cancelled.");
      EXPECT_EQ(log(), "velmorpatch: cancelled; the store is unchanged\n\n");
      EXPECT_FALSE(s.has("st"));
    } else {
      EXPECT_EQ(status(), "Make a patch: done.");
      // rfind with position 0 tests for a prefix: it gives 0 on a match at the start and npos
      // otherwise.
      EXPECT_EQ(log().rfind("velmorpatch: LEVEL.QSC (", 0), 0u) << log();
      // An index row is the original's hash, its size in bytes and the recorded name. The size
      // here is 2890: 10 lines of 8 bytes, 90 of 9 and 200 of 10.
      EXPECT_EQ(s.read("st/index"), hex_of(lines(300, "line")) + " " + std::to_string(lines(300, "line").size()) +
                                        " LEVEL.QSC\n");
    }
  }
}

TEST_F(PatchWindow, ClosingTheWindowStopsThePatchBeingMade) {
  s.write("orig.qsc", lines(300, "line"));
  s.write("new.qsc", lines(299, "line") + "changed;\n");
  choose_kind(w, 0);
  type(w->original, s.path("orig.qsc"));
  type(w->edited, s.path("new.qsc"));
  type(w->store, s.path("st"));
  Gate gate;
  ptool_win_set_work_hook(Gate::hold, &gate);
  // gtk_window_close does nothing on a window that is not realized, so the window has to be shown
  // first.
  ui_control_show(w->window);
  click(w->make);
  gate.wait_entered();
  gtk_window_close(GTK_WINDOW(gw(w->window)));
  // The close request is queued, not carried out at once; running the pending events delivers it.
  ui_run_pending();
  // Closing clears the window pointer, but w itself lives on until ptool_win_destroy, which still
  // has the thread to wait for.
  EXPECT_EQ(w->window, nullptr);
  ui_main();  // returns at once: the close asked the loop to end
  // The thread must be let go before the destroy that waits for it.
  gate.let_go();
  ptool_win_destroy(w);  // waits for the thread, which was told to stop
  // Keeps TearDown from destroying the same window a second time.
  w = nullptr;
  ptool_win_set_work_hook(nullptr, nullptr);
  EXPECT_FALSE(s.has("st"));
}

TEST_F(PatchWindow, FileChoiceWithAnEmptyNameRecordsTheOriginalsBaseName) {
  s.write("orig.qsc", "one\ntwo\n");
  s.write("new.qsc", "one\n2\n");
  choose_kind(w, 0);
  answers.push_back({true, s.path("orig.qsc")});
  click(w->original_browse);
  EXPECT_EQ(ui_entry_text(w->index_name), "orig.qsc");
  answers.push_back({true, s.path("new.qsc")});
  click(w->edited_browse);
  // Choosing the original filled in its base name, which this wipes again. The row checked below
  // therefore shows the name that is worked out when the patch is made. Its 8 is the size of
  // "one\ntwo\n".
  type(w->index_name, "");
  type(w->store, s.path("st"));
  click(w->make);
  ptool_win_wait(w);
  EXPECT_EQ(s.read("st/index"), hex_of("one\ntwo\n") + " 8 orig.qsc\n");
  EXPECT_EQ(status(), "Make a patch: done.");
  EXPECT_EQ(log().substr(log().size() - 2), "\n\n");
}

TEST_F(PatchWindow, MissingFieldsShowABoxAndRunNothing) {
  struct Case {
    int kind;  // 0 file, 1 archive
    // Members and not control addresses, because each case gets a new window; the pointers are
    // applied to whichever w is current.
    std::vector<std::pair<UiControl* PtoolWindow::*, std::string>> fields;
    UiControl* PtoolWindow::*button;
    std::string box;
  };
  const std::string both = "Make a patch|The store folder and the edited file are both needed.";
  const std::string archive = "Make a patch|Choose the archive and the entry the edited file replaces.";
  const std::string apply = "Apply a patch|The patch, the original and the output are all needed.";
  // Each case leaves out something its button needs. With an archive original, a missing archive
  // and a missing entry name give the same box, and an empty name is refused here, while a file
  // original falls back on its base name.
  const std::vector<Case> cases = {
      {1, {{&PtoolWindow::edited, "e"}}, &PtoolWindow::make, both},
      {1, {{&PtoolWindow::store, "st"}}, &PtoolWindow::make, both},
      {1, {{&PtoolWindow::store, "st"}, {&PtoolWindow::edited, "e"}, {&PtoolWindow::index_name, "N"}},
       &PtoolWindow::make, archive},
      {1, {{&PtoolWindow::store, "st"}, {&PtoolWindow::edited, "e"}, {&PtoolWindow::archive, "a.qar"}},
       &PtoolWindow::make, archive},
      {0, {{&PtoolWindow::store, "st"}, {&PtoolWindow::edited, "e"}}, &PtoolWindow::make,
       "Make a patch|Choose the original file."},
      {1, {}, &PtoolWindow::extract, "Extract|Choose an entry of the archive first."},
      {1, {}, &PtoolWindow::check, "Check the store|Choose the store folder."},
      {1, {{&PtoolWindow::apply_original, "o"}, {&PtoolWindow::output, "out"}}, &PtoolWindow::apply, apply},
      {1, {{&PtoolWindow::patch, "p"}, {&PtoolWindow::output, "out"}}, &PtoolWindow::apply, apply},
      {1, {{&PtoolWindow::patch, "p"}, {&PtoolWindow::apply_original, "o"}}, &PtoolWindow::apply, apply},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    const Case& c = cases[k];
    // A new window for each case, so that no text typed for an earlier one fills a field that
    // should be empty.
    ptool_win_destroy(w);
    w = ptool_win_create(nullptr);
    boxes.clear();
    choose_kind(w, c.kind);
    for (const auto& [field, text] : c.fields) type(w->*field, text);
    // A marker text: if it is still there after the click, the action did not get as far as
    // setting a status.
    ui_label_set_text(w->status, "before");
    click(w->*c.button);
    EXPECT_EQ(boxes, std::vector<std::string>{c.box});
    EXPECT_EQ(log(), "");
    EXPECT_EQ(status(), "before");
    // Matters most for Extract, which must refuse before it opens its save dialog.
    EXPECT_TRUE(asked.empty());
  }
}

TEST_F(PatchWindow, CheckReportsARowWithoutItsPatch) {
  s.mkdir("st");
  // A well-formed row needs 64 hex digits. No patch file with this name is written, so the check
  // finds the row but not its patch.
  const std::string digest(64, 'a');
  s.write("st/index", digest + " 12 MISSING.QSC\n");
  type(w->store, s.path("st"));
  // Unlike make, check has finished when the click returns, so no ptool_win_wait is needed before
  // the log is read.
  click(w->check);
  EXPECT_NE(log().find(digest + "        12  MISSING.QSC   [PATCH FILE MISSING]\n"), std::string::npos);
  EXPECT_NE(log().find("velmorpatch: 1 row in " + s.path("st") + " cannot apply\n\n"),
            std::string::npos);
  EXPECT_EQ(status(), "Check the store: failed -- see the log.");
}

TEST_F(PatchWindow, ApplyRefusesAWrongSizeOriginal) {
  s.write("a.qsc", "one\ntwo\nthree\n");
  s.write("b.qsc", "one\n2\nthree\n");
  // The plain names work because run() changes into the scratch folder first. The window gets full
  // paths instead.
  ASSERT_EQ(s.run({"add", "a.qsc", "b.qsc", "-store", "st"}).status, 0);
  // 8 bytes against the 14 of a.qsc, so the size alone is enough to refuse it.
  s.write("short.qsc", "one\ntwo\n");
  const std::string patch = s.path("st/" + hex_of("one\ntwo\nthree\n") + ".patch");
  answers.push_back({true, patch});
  click(w->patch_browse);
  answers.push_back({true, s.path("short.qsc")});
  click(w->apply_original_browse);
  answers.push_back({true, s.path("out.qsc")});
  click(w->output_browse);
  EXPECT_EQ(asked, (std::vector<UiDialogKind>{UI_DIALOG_OPEN, UI_DIALOG_OPEN, UI_DIALOG_SAVE}));
  click(w->apply);
  EXPECT_EQ(log(), "velmorpatch: " + patch +
                       " refused: the original is not the size the patch was made against\n\n");
  // The refusal leaves no output file behind, not even an empty one.
  EXPECT_FALSE(s.has("out.qsc"));
  EXPECT_EQ(status(), "Apply a patch: failed -- see the log.");

  // The window stays usable: the right original applies.
  type(w->apply_original, s.path("a.qsc"));
  click(w->apply);
  EXPECT_EQ(s.read("out.qsc"), "one\n2\nthree\n");
  EXPECT_EQ(status(), "Apply a patch: done.");
}

TEST_F(PatchWindow, BadArchivesAndCancelledDialogs) {
  // 301 entries, two names that differ only in case, and a 13-character
  // name, which the game reads and the list keeps whole.
  std::vector<uint8_t> bytes;
  const std::string text = "x\n";
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // 298 pictures, the two scripts and the entry laid out by hand make the 301 that the list must
  // show.
  for (int k = 0; k < 298; ++k) qar_append_entry(&bytes, ("E" + std::to_string(k) + ".PCX").c_str(), data);
  qar_append_entry(&bytes, "CASE.QSC", data);
  qar_append_entry(&bytes, "case.qsc", data);
  // The writer takes at most 12 characters: the last entry is laid out by hand.
  std::vector<uint8_t> packed = lzss_encode(data);
  bytes.insert(bytes.end(), {'T', 'H', 'I', 'R', 'T', 'E', 'E', 'N', 'C', 'H', 'A', 'R', 'S'});
  // After the 13 name bytes come the packed size and the unpacked size, four bytes each with the
  // high byte first: the unpacked size of 2 is stored as 0, 0, 0, 2. The packed data follows.
  for (uint32_t v : {uint32_t(packed.size()), uint32_t(data.size())})
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(v >> shift));
  bytes.insert(bytes.end(), packed.begin(), packed.end());
  s.write("big.qar", std::string(bytes.begin(), bytes.end()));
  type(w->archive, s.path("big.qar"));
  click(w->reload);
  ASSERT_EQ(ui_combo_count(w->entry), 301);
  // The scripts were added after the 298 pictures but are listed first. That moves E0.PCX to
  // position 2 and E297.PCX to 299, and the entry laid out by hand ends at 300.
  EXPECT_EQ(ui_combo_item(w->entry, 0), "CASE.QSC");
  EXPECT_EQ(ui_combo_item(w->entry, 1), "case.qsc");
  EXPECT_EQ(ui_combo_item(w->entry, 299), "E297.PCX");
  EXPECT_EQ(ui_combo_item(w->entry, 300), "THIRTEENCHARS");
  EXPECT_EQ(log(), "velmorpatch: THIRTEENCHARS in " + s.path("big.qar") +
                       " fills its 13-byte name field (no end mark)\nbig.qar: 301 entries\n\n");

  // An unreadable archive empties the list; its own line goes to the log.
  ui_multiline_set_text(w->log, "");
  type(w->archive, s.path("none.qar"));
  click(w->reload);
  EXPECT_EQ(ui_combo_count(w->entry), 0);
  EXPECT_EQ(log(), "velmorpatch: cannot read " + s.path("none.qar") + "\n");

  // Cancelled dialogs change nothing.
  type(w->store, "kept");
  type(w->original, "kept");
  type(w->index_name, "kept");
  // No answers are queued, so the hook cancels all six dialogs; the size of asked shows that each
  // button did open one.
  for (UiControl* b : {w->store_browse, w->original_browse, w->archive_browse, w->edited_browse,
                       w->patch_browse, w->output_browse})
    click(b);
  EXPECT_EQ(asked.size(), 6u);
  for (UiControl* e : {w->store, w->original, w->index_name}) EXPECT_EQ(ui_entry_text(e), "kept");
  EXPECT_EQ(ui_entry_text(w->archive), s.path("none.qar"));
}

TEST_F(PatchWindow, EnableStatesFollowTheOriginalKind) {
  auto expect_kind = [&](bool file) {
    for (UiControl* c : {w->original, w->original_browse}) EXPECT_EQ(ui_control_enabled(c), file);
    for (UiControl* c : {w->archive, w->archive_browse, w->reload, w->entry, w->extract})
      EXPECT_EQ(ui_control_enabled(c), !file);
  };
  // The window starts with the archive choice. Going to the file choice and back checks that both
  // groups of controls switch in both directions.
  EXPECT_EQ(ui_radio_selected(w->original_kind), 1);
  expect_kind(false);
  choose_kind(w, 0);
  expect_kind(true);
  choose_kind(w, 1);
  expect_kind(false);
}

TEST_F(PatchWindow, ClearTheLogEmptiesLogAndStatus) {
  // A store folder that does not exist counts as done, not as a failure, and still writes to the
  // log, so both log and status have something to clear.
  type(w->store, s.path("nowhere"));
  click(w->check);
  EXPECT_EQ(status(), "Check the store: done.");
  EXPECT_NE(log(), "");
  click(w->clear);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(status(), "");
}

TEST_F(PatchWindow, ClosingTheWindowEndsTheLoop) {
  // The same close with no patch being made. TearDown then destroys a w whose window is already
  // gone.
  ui_control_show(w->window);
  gtk_window_close(GTK_WINDOW(gw(w->window)));
  ui_run_pending();
  EXPECT_EQ(w->window, nullptr);
  ui_main();  // returns at once: the close asked the loop to end
}

// A plain TEST, since looking for the store needs neither a window nor a display.
TEST(PatchWindowPreset, TheStoreBesideTheProgramComesFirst) {
  struct Case {
    // beside puts a store in the program's own folder, parent one level above it. When both exist
    // the nearer one wins.
    bool beside, parent;
    std::string expected;
  };
  for (const Case& c : {Case{true, true, "/bin/velmorpatch"}, Case{false, true, "/bin/../velmorpatch"},
                        Case{true, false, "/bin/velmorpatch"}, Case{false, false, ""}}) {
    Scratch s;
    s.mkdir("bin");
    // An empty index file is enough for the folder to be taken as a store.
    if (c.beside) s.mkdir("bin/velmorpatch"), s.write("bin/velmorpatch/index", "");
    if (c.parent) s.mkdir("velmorpatch"), s.write("velmorpatch/index", "");
    // A program named velmorpatch takes the name of the folder beside it, so
    // the tool runs here under another name.
    std::string got = ptool_win_preset_store((s.dir() + "/bin/patchtool").c_str());
    // The parent's path is expected with its "/bin/.." left in, as it is built from the program's
    // folder and not resolved.
    EXPECT_EQ(got, c.expected.empty() ? "" : s.dir() + c.expected) << c.beside << c.parent;
  }
  // A program name without a folder part gives no place to look beside, so the result is empty.
  EXPECT_EQ(ptool_win_preset_store("velmorpatch"), "");
}

TEST(PatchWindowProcess, WithoutADisplayTheToolSaysSoAndFails) {
  Scratch s;
  // Run by hand and not through Scratch::run, which passes the environment on unchanged. Both
  // variables have to go, as GTK could open the window through either X or Wayland.
  std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY '" VELMOR_BINARY_DIR
                    "/bin/velmorpatch' >'" + s.path("out") + "' 2>'" + s.path("err") + "'";
  int rc = std::system(cmd.c_str());
  // The exit status has a meaning just when the process exited normally, so this stops the test
  // before the next line reads it.
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_EQ(s.read("out"), "");
  EXPECT_EQ(s.read("err").rfind("velmorpatch: cannot open the window: ", 0), 0u) << s.read("err");
}

}  // namespace
