/*
 * Builds the launcher window, keeps its controls in step with each other, and turns them into
 * command-line words and config entries. launch_run_window drives it: the window is created with
 * defaults, the config is laid over them, and ui_main runs until Run or Cancel quits. The controls
 * hold the values; a change handler calls launch_refresh_window, which reads them again for the
 * enabled states, the Run button and the preview. Run builds the words, stores the settings and
 * leaves its result in the LauncherState, from which launch_run_window hands the words to its
 * caller.
 */
#include "frontend/launcher/launcher.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/input/input.h"
#include "core/msg.h"
#include "core/settings/config.h"

namespace {

// Goes in front of the label of a SETTING_INDENT row to set it in from the left.
constexpr const char* kSevenBlanks = "       ";

LauncherState* state_of(void* data) { return static_cast<LauncherState*>(data); }
// Refreshes the whole window whichever control changed, so no handler needs to know what depends
// on it.
void on_changed(UiControl*, void* data) { launch_refresh_window(state_of(data)); }

// Returns the content and not the frame, so a caller can build the box in place and go on adding
// rows to it.
UiControl* group(UiControl* parent, const char* title, UiControl* content) {
  UiControl* g = ui_new_group(title);
  ui_group_set_child(g, content);
  ui_box_append(parent, g, false);
  return content;
}

// A check box and a number box in one row, the tooltip on the row; the
// number box depends on the check box (the Network tab's, which are not kept).
void check_spin_row(LauncherState* s, UiControl* box, const char* label, int minimum, int maximum, int initial,
                    UiControl** check_slot, UiControl** spin_slot, const char* tooltip) {
  UiControl* row = ui_new_padded_hbox();
  UiControl* c = ui_new_check(label);
  ui_check_on_toggled(c, on_changed, s);
  UiControl* n = ui_new_spin(minimum, maximum);
  ui_spin_set_value(n, initial);
  ui_spin_on_changed(n, on_changed, s);
  ui_box_append(row, c, false);
  ui_box_append(row, n, false);
  ui_control_set_tooltip(row, tooltip);
  ui_box_append(box, row, false);
  *check_slot = c;
  *spin_slot = n;
  // The box is enabled only while the check is on, but its value is kept and read either way.
  launch_add_dependency(s, n, c);
}

// What building the window keeps until every control is there: the control
// that each setting's enabling switches act on.
struct Build {
  LauncherState* s;
  // Indexed by setting_index. Null means that no control was recorded for the setting, and
  // launch_create_window then adds no dependency for it.
  UiControl* dependent[SETTING_MAX] = {};
};

// Two nulls are equal, but null and an empty string are not.
bool same_text(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

// Compares slot by slot, so the same switches listed in another order count as different.
bool same_needs(const SettingRow& a, const SettingRow& b) {
  for (int k = 0; k < 3; ++k)
    if (!same_text(a.needs[k], b.needs[k])) return false;
  return true;
}

// The control of a setting, kept in its slot.
UiControl* setting_control(LauncherState* s, const SettingRow& row, const std::string& label) {
  UiControl* c = nullptr;
  switch (row.kind) {
    case SettingKind::Switch:
      c = ui_new_check(label.c_str());
      ui_check_on_toggled(c, on_changed, s);
      break;
    case SettingKind::Number:
      c = ui_new_spin(row.lo, row.hi);
      ui_spin_on_changed(c, on_changed, s);
      break;
    case SettingKind::Choice:
      // The radio buttons are added in table order, so the selected position is the setting's
      // value.
      c = ui_new_radio();
      for (const SettingChoice& choice : row.choices) ui_radio_append(c, choice.label);
      ui_radio_on_selected(c, on_changed, s);
      break;
  }
  // From here on the setting is read, stored and reset through this slot. A setting whose slot is
  // null reads as 0 and is not written to the config.
  s->settings[setting_index(row)] = c;
  return c;
}

// The lines of a row's note, each a label.
void append_note(UiControl* box, const char* note) {
  // "a\nb" gives two labels. A newline at the very end adds no empty label, since the loop stops
  // at the terminator.
  while (note && *note) {
    const char* end = std::strchr(note, '\n');
    const std::string line = end ? std::string(note, static_cast<size_t>(end - note)) : std::string(note);
    ui_box_append(box, ui_new_label(line.c_str()), false);
    note = end ? end + 1 : nullptr;
  }
}

// What a section holds when it is one control: a form of rows, or a choice.
enum class Block { Several, Form, Choice };

// Looks ahead from the section's first row over the neighbouring rows with the same tab and
// section, so a section's rows must stand together in the table.
Block only_block(std::span<const SettingRow> rows, size_t first) {
  const SettingRow& lead = rows[first];
  size_t end = first;
  bool all_form = true;
  for (; end < rows.size() && rows[end].tab == lead.tab && same_text(rows[end].section, lead.section); ++end)
    all_form = all_form && (rows[end].flags & SETTING_FORM);
  if (all_form) return Block::Form;
  // A choice with a note is left as Several, because the note's labels need a box to go in.
  if (end == first + 1 && lead.kind == SettingKind::Choice && !lead.note) return Block::Choice;
  return Block::Several;
}

// Lays out a tab's settings in table order on its page: a section in a
// titled box (but for one that is the panel's alone), a run of form rows in
// one form, a row marked beside in the row of the control before it. Gives
// the box of the last section, where the tab's own controls that follow go.
UiControl* place_settings(Build& b, UiControl* page, SettingTab tab) {
  LauncherState* s = b.s;
  const std::span<const SettingRow> rows = setting_rows();
  UiControl* box = page;
  const char* section = nullptr;
  UiControl* form = nullptr;
  UiControl* row_box = nullptr;  // the row of the control before, for one beside it
  const SettingRow* leader = nullptr;
  for (size_t k = 0; k < rows.size(); ++k) {
    const SettingRow& row = rows[k];
    if (row.tab != tab) continue;
    const int i = setting_index(row);
    // A new section drops the open form and row, so a form run or a beside row cannot reach across
    // two sections.
    if (!same_text(row.section, section)) {
      section = row.section;
      form = row_box = nullptr;
      if (!section || (row.flags & SETTING_PANEL_SECTION)) {
        box = page;
      } else if (const Block only = only_block(rows, k); only == Block::Form) {
        // A section that is one form or one choice is that control in its box.
        form = group(page, section, ui_new_padded_form());
        // Recorded under the first row alone, so that row's needs decide for the whole form.
        b.dependent[i] = form;
        // Every row of such a section is a form row and goes into form, so no box is needed until
        // the next section sets one.
        box = nullptr;
      } else if (only == Block::Choice) {
        group(page, section, setting_control(s, row, row.label ? row.label : ""));
        box = nullptr;
        continue;
      } else {
        box = group(page, section, ui_new_padded_vbox());
      }
    }
    // A beside row joins row_box, which only a number or a followed switch opens; with none open
    // it is laid out as a row of its own.
    if ((row.flags & SETTING_BESIDE) && row_box) {
      if (row.label) ui_box_append(row_box, ui_new_label(row.label), false);
      ui_box_append(row_box, setting_control(s, row, ""), false);
      // A row of a number depends as a whole on what its first number depends on.
      const bool covered = leader->kind == SettingKind::Number && same_needs(*leader, row);
      if (!covered) b.dependent[i] = s->settings[i];
      continue;
    }
    row_box = nullptr;
    if (row.flags & SETTING_FORM) {
      if (!form) {
        form = ui_new_padded_form();
        ui_box_append(box, form, false);
        b.dependent[i] = form;  // the form's rows are enabled together
      }
      UiControl* c = setting_control(s, row, "");
      ui_control_set_tooltip(c, row.tooltip);
      ui_form_append(form, row.label, c, false);
      continue;
    }
    // A row outside a form ends the run, so a later form row opens a new form below it and the
    // table order is kept on the page.
    form = nullptr;
    // Only the very next table row counts, as a beside row must directly follow the control it
    // joins.
    const bool followed = k + 1 < rows.size() && rows[k + 1].tab == tab && (rows[k + 1].flags & SETTING_BESIDE);
    const std::string label =
        std::string((row.flags & SETTING_INDENT) ? kSevenBlanks : "") + (row.label ? row.label : "");
    if (row.kind == SettingKind::Switch && (row.flags & SETTING_OWN_ROW)) {
      UiControl* own = ui_new_padded_hbox();
      ui_box_append(own, ui_new_label("      "), false);
      ui_box_append(own, setting_control(s, row, label), false);
      ui_control_set_tooltip(own, row.tooltip);
      ui_box_append(box, own, false);
      // The whole row is the dependent, so the spacer label and the check box are enabled
      // together.
      b.dependent[i] = own;
    } else if (row.kind == SettingKind::Switch && !followed) {
      UiControl* c = setting_control(s, row, label);
      ui_control_set_tooltip(c, row.tooltip);
      ui_box_append(box, c, false);
      b.dependent[i] = c;
    } else if (row.kind == SettingKind::Switch) {
      // A check box with the number that goes with it: the tooltip on the row.
      row_box = ui_new_padded_hbox();
      ui_box_append(row_box, setting_control(s, row, label), false);
      ui_control_set_tooltip(row_box, row.tooltip);
      ui_box_append(box, row_box, false);
      // Only the check box is recorded and not the row, because the controls beside it have needs
      // of their own, often this very switch.
      b.dependent[i] = s->settings[i];
    } else if (row.kind == SettingKind::Number) {
      row_box = ui_new_padded_hbox();
      ui_box_append(row_box, ui_new_label(label.c_str()), false);
      ui_box_append(row_box, setting_control(s, row, ""), false);
      ui_control_set_tooltip(row_box, row.tooltip);
      ui_box_append(box, row_box, false);
      // The row with its text label is recorded, so the label is enabled and disabled along with
      // the number.
      b.dependent[i] = row_box;
    } else {
      ui_box_append(box, setting_control(s, row, label), false);
    }
    // Kept for the beside rows that may follow, which compare their needs with this row's.
    leader = &row;
    append_note(box, row.note);
  }
  // Null when the last section is a single form or choice, or when the page itself was last used.
  // keys_tab and joystick_tab append to the result, so their last section must be one with a box
  // of its own.
  return box == page ? nullptr : box;
}

// Returns the entry alone, for the caller to keep in the state; the button and the row belong to
// the form.
UiControl* browse_row(LauncherState* s, UiControl* form, const char* label, UiHandler browse,
                      const char* tooltip) {
  UiControl* row = ui_new_padded_hbox();
  UiControl* entry = ui_new_entry();
  ui_entry_on_changed(entry, on_changed, s);
  UiControl* button = ui_new_button("Browse...");
  ui_button_on_clicked(button, browse, s);
  ui_box_append(row, entry, true);
  ui_box_append(row, button, false);
  ui_control_set_tooltip(row, tooltip);
  ui_form_append(form, label, row, false);
  return entry;
}

UiControl* plain_entry(LauncherState* s, UiControl* form, const char* label, const char* tooltip) {
  UiControl* e = ui_new_entry();
  ui_entry_on_changed(e, on_changed, s);
  ui_control_set_tooltip(e, tooltip);
  ui_form_append(form, label, e, false);
  return e;
}

void browse_folder(LauncherState* s, UiControl* target) {
  std::string path;
  // A cancelled dialog leaves the entry as it was.
  if (!ui_open_folder(s->window, &path)) return;
  ui_entry_set_text(target, path.c_str());
  launch_refresh_window(s);
}

// The entry is looked up at the click and not passed in, because browse_row makes the button
// before its caller has stored the entry in the state.
void on_browse_script(UiControl*, void* d) { launch_pick_file(state_of(d), state_of(d)->script, LF_SCRIPT); }
void on_browse_archive(UiControl*, void* d) { launch_pick_file(state_of(d), state_of(d)->archive, LF_ARCHIVE); }
void on_browse_map(UiControl*, void* d) { launch_pick_file(state_of(d), state_of(d)->map, LF_MAP); }
void on_browse_data(UiControl*, void* d) { launch_pick_file(state_of(d), state_of(d)->data_file, LF_DATA); }
void on_browse_game_folder(UiControl*, void* d) { browse_folder(state_of(d), state_of(d)->game_folder); }
void on_browse_save_path(UiControl*, void* d) { browse_folder(state_of(d), state_of(d)->save_path); }

UiControl* game_tab(Build& b) {
  LauncherState* s = b.s;
  UiControl* page = ui_new_padded_vbox();
  UiControl* form = ui_new_padded_form();
  s->script = browse_row(s, form, "Script (-QSC)", on_browse_script,
                         "The game's main script (.QSC) to run. Empty with an archive chosen: the "
                         "archive's own.");
  s->archive = browse_row(s, form, "Archive (-QAR)", on_browse_archive,
                          "The game's resource archive (.QAR), for games shipped as one file.");
  s->map = browse_row(s, form, "Map (-QLV)", on_browse_map,
                      "Loads this map instead of the one the game names.");
  s->data_file = browse_row(s, form, "Data file (-QBN)", on_browse_data,
                            "Reads this data file instead of DRAVO.QBN.");
  s->game_folder = browse_row(s, form, "Game folder", on_browse_game_folder,
                              "The game's folder. Filled in when you pick a file with Browse.");
  s->save_path = browse_row(s, form, "Save path (-DIR)", on_browse_save_path, "Where saved games go.");
  s->define = plain_entry(s, form, "Define (-D name,value)",
                          "Passes a setting to the game, as name,value. Only if a game's "
                          "instructions ask.");
  ui_box_append(page, form, false);
  place_settings(b, page, SettingTab::Game);
  return page;
}

// A tab of settings alone.
UiControl* settings_tab(Build& b, SettingTab tab) {
  UiControl* page = ui_new_padded_vbox();
  place_settings(b, page, tab);
  return page;
}

UiControl* network_tab(LauncherState* s) {
  UiControl* page = ui_new_padded_vbox();
  check_spin_row(s, page, "Node number (-NODE)", 0, 1, 0, &s->node_on, &s->node,
                 "Starts a two-player game. One player is node 0, the other node 1.");
  UiControl* form = ui_new_padded_form();
  s->player = plain_entry(s, form, "Player name (-PLAYER)", "Your name in a network game.");
  s->peer = plain_entry(s, form, "Peer address (-NETIP)",
                        "The other player's address. Leave empty to find them on the local network.");
  ui_box_append(page, form, false);
  // The upper limit is 65534 because node 1 uses the next port, which then is 65535 at most.
  check_spin_row(s, page, "Base port (-NETPORT)", 1, 65534, 2300, &s->port_on, &s->port,
                 "Node 0 uses this port and node 1 the next. Both players need the same value.");
  ui_box_append(page,
                ui_new_label("Two players: one picks node 0 and the other node 1. Enter the\nother "
                             "player's address, or leave it empty to find them on the\nlocal network."),
                false);
  return page;
}

UiControl* key_combo_row(LauncherState* s, int k) {
  UiControl* row = ui_new_padded_hbox();
  UiControl* combo = ui_new_combo();
  // "None" comes first, so the key at position n of the name table is entry n + 1.
  // set_key_defaults and launch_load_key_rows add the 1.
  ui_combo_append(combo, "None");
  for (int n = 0; n < INPUT_KEY_NAME_ROWS; ++n) ui_combo_append(combo, input_key_names[n].name);
  ui_combo_on_selected(combo, on_changed, s);
  UiControl* capture = ui_new_button("...");
  ui_control_disable(capture);
  ui_box_append(row, combo, true);
  ui_box_append(row, capture, false);
  s->key_combos[k] = combo;
  s->key_captures[k] = capture;
  return row;
}

void on_add_rebind(UiControl*, void* d) {
  LauncherState* s = state_of(d);
  // The limit is checked here, as launch_add_rebind_row takes the next slot without checking.
  if (s->rebind_count < kLaunchMaxRows) launch_add_rebind_row(s, 0, 0);
  launch_refresh_window(s);
}
void on_add_joybind(UiControl*, void* d) {
  LauncherState* s = state_of(d);
  if (s->joybind_count < kLaunchMaxRows) launch_add_joybind_row(s, 0, 0, 0);
  launch_refresh_window(s);
}

// The box of a list's rows and the "+" row under it, both enabled by the check.
void row_list(LauncherState* s, UiControl* parent, UiControl* enable, UiHandler on_add, UiControl** rows,
              UiControl** add_row, UiControl** add, UiControl** count_label) {
  *rows = ui_new_padded_vbox();
  ui_box_append(parent, *rows, false);
  *add_row = ui_new_padded_hbox();
  *add = ui_new_button("+");
  ui_button_on_clicked(*add, on_add, s);
  *count_label = ui_new_label("");
  ui_box_append(*add_row, *add, false);
  ui_box_append(*add_row, *count_label, false);
  ui_box_append(parent, *add_row, false);
  // The check enables the row that holds the "+" button, while update_count enables the button
  // itself by the row count. Keeping the two on different controls stops one from undoing the
  // other.
  launch_add_dependency(s, *rows, enable);
  launch_add_dependency(s, *add_row, enable);
}

UiControl* keys_tab(Build& b) {
  LauncherState* s = b.s;
  UiControl* page = ui_new_padded_vbox();
  UiControl* top = ui_new_padded_form();
  ui_form_append(top, launch_key_rows[0].label, key_combo_row(s, 0), false);
  ui_box_append(page, top, false);
  s->wasd_form = group(page, "Modern WASD movement keys", ui_new_padded_form());
  // Starts at 1, as row 0 is the panel key placed above.
  for (int k = 1; k < kLaunchKeyCombos; ++k)
    ui_form_append(s->wasd_form, launch_key_rows[k].label, key_combo_row(s, k), false);
  // launch_control looks the switch up at once, so an earlier tab must have made it. A null would
  // be recorded as no condition and leave the form enabled at all times.
  launch_add_dependency(s, s->wasd_form, launch_control(s, "modern_input"));
  UiControl* box = place_settings(b, page, SettingTab::Keys);
  // Comes after place_settings, which makes the rebind_on switch looked up here.
  row_list(s, box, launch_control(s, "rebind_on"), on_add_rebind, &s->rebind_box, &s->rebind_add_row,
           &s->rebind_add, &s->rebind_count_label);
  return page;
}

UiControl* joystick_tab(Build& b) {
  LauncherState* s = b.s;
  UiControl* page = ui_new_padded_vbox();
  UiControl* binds = place_settings(b, page, SettingTab::Joystick);
  ui_box_append(binds, ui_new_label("A trigger counts as an axis: pick Axis + and its number. To find "
                                    "the numbers, open"), false);
  ui_box_append(binds, ui_new_label("the in-game panel's Joystick tab, which shows each axis and "
                                    "button live."), false);
  // Needs the joybind_on switch, which place_settings made above.
  row_list(s, binds, launch_control(s, "joybind_on"), on_add_joybind, &s->joybind_box, &s->joybind_add_row,
           &s->joybind_add, &s->joybind_count_label);
  return page;
}

UiControl* about_tab() {
  UiControl* page = ui_new_padded_vbox();
  ui_box_append(page,
                ui_new_markup_label(
                    "<b>VELMOR Orvane 0.2</b>\n\n"
                    "dravo runs games made for the VELMOR engine from their own files: scripts, "
                    "maps, archives, pictures, animations, sounds and music.\n\n"
                    "Pick the game's script or archive on the Game tab, set what you like on the "
                    "other tabs and press Run. The settings are kept in dravo.cfg beside the "
                    "program.\n\n"
                    "Built with SDL3 (zlib licence), Dear ImGui (MIT licence), GTK 3 and GLib "
                    "(LGPL 2.1 or later), FluidSynth (LGPL 2.1 or later) and libvorbis (BSD "
                    "licence).",
                    60),
                false);
  return page;
}

void add_tab(LauncherState* s, const char* name, UiControl* page) {
  ui_tab_append(s->tabs, name, ui_new_scroll_page(page));
}

// The +1 steps over the "None" entry at the top of each combo.
void set_key_defaults(LauncherState* s) {
  for (int k = 0; k < kLaunchKeyCombos; ++k)
    ui_combo_set_selected(s->key_combos[k], launch_find_key_index(launch_key_rows[k].default_key) + 1);
}

// ---- Run, Cancel, the close box and the Reset dialog -----------------------

void on_run(UiControl*, void* d) {
  LauncherState* s = state_of(d);
  LaunchValues v = launch_read_values(s);
  // The same test that enables the Run button, made on values read afresh.
  if (v.script.empty() && v.archive.empty()) return;
  ArgList list;
  std::string message;
  if (!launch_build_args(v, &list, &message)) {
    // A refusal leaves the words built so far in the list, and they are still owned here.
    launch_free_args(&list);
    ui_error_box(s->window, "Cannot run with these settings", message.c_str());
    return;
  }
  s->game_folder_copy = v.game_folder;
  // Any earlier result is freed before the new list moves in. The state owns the words from here
  // until launch_run_window takes them.
  launch_free_args(&s->result);
  s->result = list;
  s->has_result = true;
  // The config is read again before the settings are laid over it, so the write starts from what
  // the file holds now.
  cfg_read_default();
  cfg_remove("args");
  launch_store_settings(s);
  // The game runs with these settings all the same; what is lost is said.
  cfg_say_write(cfg_write());
  ui_control_hide(s->window);
  // Ends ui_main, after which launch_run_window looks at has_result.
  ui_quit();
}

void on_cancel(UiControl*, void* d) {
  LauncherState* s = state_of(d);
  launch_free_args(&s->result);
  // Tells launch_run_window to return no words and a count of 0.
  s->has_result = false;
  ui_control_hide(s->window);
  ui_quit();
}

int on_closing(UiControl* w, void* d) {
  on_cancel(w, d);
  return 0;  // destroyed with the rest of the state
}

// Destroy is false when the dialog is closing by its own close box, and true when a button closes
// it. Clearing reset_dialog is what lets on_open_reset open another.
void close_reset_dialog(LauncherState* s, bool destroy) {
  ui_control_enable(s->window);
  UiControl* dialog = s->reset_dialog;
  s->reset_dialog = nullptr;
  if (destroy && dialog) {
    ui_control_hide(dialog);
    ui_control_destroy(dialog);
  }
}

void on_reset_cancel(UiControl*, void* d) { close_reset_dialog(state_of(d), true); }

int on_reset_closing(UiControl*, void* d) {
  close_reset_dialog(state_of(d), false);
  return 1;
}

// Changes the controls alone; the config is not written until on_run. The old rows go before the
// default ones are added, because the add functions append.
void on_reset_confirm(UiControl*, void* d) {
  LauncherState* s = state_of(d);
  close_reset_dialog(s, true);
  launch_apply_defaults(s);
  set_key_defaults(s);
  while (s->rebind_count) launch_remove_rebind_row(s, s->rebind_count - 1);
  launch_add_default_rebinds(s);
  while (s->joybind_count) launch_remove_joybind_row(s, s->joybind_count - 1);
  launch_add_default_joybinds(s);
  launch_refresh_window(s);
}

void on_open_reset(UiControl*, void* d) {
  LauncherState* s = state_of(d);
  // One reset dialog at a time; a second would overwrite the pointer to the first.
  if (s->reset_dialog) return;
  UiControl* w = ui_new_window("Reset settings", 380, 110);
  ui_window_set_margined(w, true);
  ui_window_on_closing(w, on_reset_closing, s);
  UiControl* box = ui_new_padded_vbox();
  for (const char* t : {"Reset every setting to the launcher's defaults?",
                        "This includes key bindings, rebinds and joystick bindings.",
                        "The world files and the working directory are kept.",
                        "Nothing is saved until you press Run."})
    ui_box_append(box, ui_new_label(t), false);
  UiControl* row = ui_new_padded_hbox();
  // An empty label that stretches pushes both buttons to the right edge.
  ui_box_append(row, ui_new_label(""), true);
  UiControl* cancel = ui_new_button("Cancel");
  ui_button_on_clicked(cancel, on_reset_cancel, s);
  UiControl* reset = ui_new_button("Reset");
  ui_button_on_clicked(reset, on_reset_confirm, s);
  ui_box_append(row, cancel, false);
  ui_box_append(row, reset, false);
  ui_box_append(box, row, false);
  ui_window_set_child(w, box);
  s->reset_dialog = w;
  ui_control_disable(s->window);
  ui_window_center(w);
  ui_control_show(w);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Strips spaces and tabs at both ends and keeps those inside, so "  a b " gives "a b". A null
// entry gives an empty text.
std::string launch_read_entry_trimmed(UiControl* entry) {
  if (!entry) return "";
  std::string text = ui_entry_text(entry);
  size_t a = 0, b = text.size();
  while (a < b && is_blank(text[a])) ++a;
  while (b > a && is_blank(text[b - 1])) --b;
  return text.substr(a, b - a);
}

// Keeps one record for each dependent control and adds the switch to it; launch_refresh_window
// enables the dependent only while all its switches are on. A switch already in the record is not
// added twice.
void launch_add_dependency(LauncherState* s, UiControl* dependent, UiControl* control) {
  EnableDependency* row = nullptr;
  for (int k = 0; k < s->dependency_count; ++k)
    if (s->dependencies[k].dependent == dependent) row = &s->dependencies[k];
  if (!row) {
    // A dependent that finds the table full is not recorded, so kLaunchMaxDependencies has to
    // cover all the dependents of the window.
    if (s->dependency_count == kLaunchMaxDependencies) return;
    row = &s->dependencies[s->dependency_count++];
    *row = EnableDependency{dependent, {}};
  }
  // The slots fill from the front, so the first empty one also means the switch is not in the
  // record yet.
  for (UiControl*& slot : row->controls) {
    if (slot == control) return;
    if (!slot) {
      slot = control;
      return;
    }
  }
}

void launch_add_dependency_pair(LauncherState* s, UiControl* dependent, UiControl* a, UiControl* b) {
  launch_add_dependency(s, dependent, a);
  launch_add_dependency(s, dependent, b);
}

// Splits at the last slash and fits the folder into game_folder. With an empty game folder,
// "/g/a.qsc" gives "/g" and "a.qsc"; with "/g" set, "maps/a.qlv" gives "/g/maps" and "a.qlv". A
// bare name leaves the folder alone.
void launch_split_path(const std::string& path, std::string* game_folder, std::string* name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *name = path;
    return;
  }
  // A file directly in the root has its slash at 0, where substr would give an empty folder.
  std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (game_folder->empty()) *game_folder = folder;
  else if (folder[0] != '/') *game_folder += "/" + folder;
  *name = path.substr(slash + 1);
}

LaunchValues launch_read_values(LauncherState* s) {
  LaunchValues v;
  v.script = launch_read_entry_trimmed(s->script);
  v.archive = launch_read_entry_trimmed(s->archive);
  v.map = launch_read_entry_trimmed(s->map);
  v.data_file = launch_read_entry_trimmed(s->data_file);
  v.game_folder = launch_read_entry_trimmed(s->game_folder);
  // A script or archive typed with its folder, as the command line takes
  // them: each is split against the Game folder as typed, and the first
  // folder found is the game's.
  const std::string typed_folder = v.game_folder;
  bool folder_taken = false;
  for (std::string* file : {&v.script, &v.archive}) {
    if (file->find('/') == std::string::npos) continue;
    // Starts from the typed folder each time, so the archive's folder is not joined to the
    // script's. With "/g" typed, "s/a.qsc" and "t/b.qar" give the folder "/g/s" and the names
    // a.qsc and b.qar.
    std::string folder = typed_folder;
    // Passes a copy of the text, because file is also where the name is written.
    launch_split_path(std::string(*file), &folder, file);
    if (!folder_taken) v.game_folder = folder;
    folder_taken = true;
  }
  v.save_path = launch_read_entry_trimmed(s->save_path);
  v.define = launch_read_entry_trimmed(s->define);
  v.player = launch_read_entry_trimmed(s->player);
  v.peer = launch_read_entry_trimmed(s->peer);
  for (const SettingRow& row : setting_rows())
    v.settings[setting_index(row)] = launch_control_value(row, s->settings[setting_index(row)]);
  // A control that does not exist counts as off, and its number as 0.
  v.node_on = s->node_on && ui_check_checked(s->node_on);
  v.node = s->node ? ui_spin_value(s->node) : 0;
  v.port_on = s->port_on && ui_check_checked(s->port_on);
  v.port = s->port ? ui_spin_value(s->port) : 0;
  return v;
}

// Brings everything derived from the controls up to date: first the enabled states, then the Run
// button and the preview. It needs run and preview to exist. The rebind and joystick rows do not
// show in the preview, as they reach the game through the config and not as words.
void launch_refresh_window(LauncherState* s) {
  for (int k = 0; k < s->dependency_count; ++k) {
    const EnableDependency& d = s->dependencies[k];
    bool enabled = true;
    // Looks at whether a switch is checked and not at whether it is enabled, so a control behind
    // two nested switches has to list both.
    for (UiControl* c : d.controls)
      if (c && !ui_check_checked(c)) enabled = false;
    ui_control_set_enabled(d.dependent, enabled);
  }
  LaunchValues v = launch_read_values(s);
  ui_control_set_enabled(s->run, !v.script.empty() || !v.archive.empty());
  ui_multiline_set_text(s->preview, launch_preview_text(v).c_str());
}

// Null for an unknown key, and also for a setting whose control has not been made yet.
UiControl* launch_control(const LauncherState* s, const char* key) {
  const SettingRow* row = setting_find(key);
  return row ? s->settings[setting_index(*row)] : nullptr;
}

// A switch gives 0 or 1, a number its value and a choice the position selected. This is the form
// that both the config and setting_word receive.
int32_t launch_control_value(const SettingRow& row, UiControl* c) {
  if (!c) return 0;
  switch (row.kind) {
    case SettingKind::Switch: return ui_check_checked(c) ? 1 : 0;
    case SettingKind::Number: return ui_spin_value(c);
    case SettingKind::Choice: return ui_radio_selected(c);
  }
  return 0;
}

namespace {

// Shows a value in a setting's control; a number box clamps it to its range,
// and a choice outside the choices leaves the selection alone.
void set_control(const SettingRow& row, UiControl* c, int32_t value) {
  if (!c) return;
  switch (row.kind) {
    case SettingKind::Switch: ui_check_set_checked(c, value != 0); break;
    case SettingKind::Number: ui_spin_set_value(c, value); break;
    case SettingKind::Choice:
      if (value >= 0 && static_cast<size_t>(value) < row.choices.size()) ui_radio_set_selected(c, value);
      break;
  }
}

}  // namespace

// Covers the settings of the table alone. The key combos and the rebind and joystick rows are set
// separately.
void launch_apply_defaults(LauncherState* s) {
  for (const SettingRow& row : setting_rows()) set_control(row, s->settings[setting_index(row)], row.def);
}

// Moves the controls into the config in memory; on_run writes the file afterwards. Script,
// archive, map, folders and the Network tab's values are not stored.
void launch_store_settings(LauncherState* s) {
  for (const SettingRow* row : setting_rows_in(SettingOrder::Store)) {
    UiControl* c = s->settings[setting_index(*row)];
    // A setting with no control is skipped, so the value in the config survives.
    if (c) cfg_set_int(row->key, launch_control_value(*row, c));
  }
  for (int k = 0; k < kLaunchKeyCombos; ++k) {
    int entry = ui_combo_selected(s->key_combos[k]);
    if (entry < 0) continue;
    // "None" is written out, because launch_load_key_rows takes a missing or empty value to mean
    // the default.
    cfg_set(launch_key_rows[k].key, entry == 0 ? "None" : ui_combo_item(s->key_combos[k], entry).c_str());
  }
  // The old lines go first, as the rows are added one by one below and would otherwise pile up
  // with each Run.
  cfg_remove("rebind");
  // Marks a list emptied on purpose; without it the next start would show the default rows again.
  cfg_set_int("rebind_none", s->rebind_count == 0 ? 1 : 0);
  // The result of setting_find is used without a test, so rebind_on, and joybind_on below, must
  // stay in the settings table.
  cfg_set_int("rebind_enable", launch_control_value(*setting_find("rebind_on"), launch_control(s, "rebind_on")));
  for (int k = 0; k < s->rebind_count; ++k) {
    const RebindRow& r = s->rebinds[k];
    int a = ui_combo_selected(r.left), b = ui_combo_selected(r.right);
    if (a < 0 || b < 0) continue;
    // Two words with a space between, such as "HOME SPACE", which for_each_row_line splits again
    // on loading.
    cfg_add("rebind", (ui_combo_item(r.left, a) + " " + ui_combo_item(r.right, b)).c_str());
  }
  // The rows stand for the lines the engine reads; the others stay as they are.
  cfg_remove_if("joybind", [](const char* value) { return input_joybind_read(value, nullptr) != 0; });
  cfg_set_int("joybind_enable", launch_control_value(*setting_find("joybind_on"), launch_control(s, "joybind_on")));
  for (int k = 0; k < s->joybind_count; ++k) {
    const JoybindRow& r = s->joybinds[k];
    int kind = ui_combo_selected(r.kind), target = ui_combo_selected(r.target);
    if (kind < 0 || target < 0) continue;
    // Number 5 gives BTN5 for kind 0, AXIS5+ for kind 1 and AXIS5- for kind 2. The default trigger
    // row is thus stored as "AXIS5+ CTRL".
    char source[32];
    int n = ui_spin_value(r.number);
    if (kind == 0) std::snprintf(source, sizeof source, "BTN%d", n);
    else std::snprintf(source, sizeof source, "AXIS%d%c", n, kind == 1 ? '+' : '-');
    cfg_add("joybind", (std::string(source) + " " + ui_combo_item(r.target, target)).c_str());
  }
}

// Puts the chosen file's name in target and fits its folder into the Game folder entry. A
// cancelled dialog or a file of the wrong kind changes neither.
void launch_pick_file(LauncherState* s, UiControl* target, LaunchFileKind kind) {
  const FileKind& k = launch_file_kinds[kind];
  std::string pattern = launch_filter_pattern(k.extension);
  std::string path;
  if (!ui_open_file(s->window, k.filter_name, pattern.c_str(), &path) || path.empty()) return;
  // The last dot counts only if no slash follows it, so "/g.qsc/file" has no extension. The
  // comparison ignores case.
  size_t dot = path.rfind('.');
  bool right_kind = dot != std::string::npos &&
                    path.find_first_of("/\\", dot) == std::string::npos &&
                    strcasecmp(path.c_str() + dot + 1, k.extension) == 0;
  if (!right_kind) {
    char text[256];
    std::snprintf(text, sizeof text, "This box takes a .%s file.", k.extension);
    ui_error_box(s->window, "Wrong kind of file", text);
    return;
  }
  // Starts from the folder already in the box, which launch_split_path fills in or extends.
  std::string folder = ui_entry_text(s->game_folder), name;
  launch_split_path(path, &folder, &name);
  ui_entry_set_text(s->game_folder, folder.c_str());
  ui_entry_set_text(target, name.c_str());
  launch_refresh_window(s);
}

LauncherState* launch_create_window() {
  auto* s = new LauncherState;
  s->window = ui_new_window("VELMOR ORVANE 0.2", 660, 520);
  ui_window_set_margined(s->window, true);
  ui_window_on_closing(s->window, on_closing, s);
  UiControl* main = ui_new_padded_vbox();
  s->tabs = ui_new_tab();
  // Collects the dependents while the tabs are built. The needs are resolved after the last tab,
  // since a switch may stand on a later tab than the setting it enables.
  Build b{s};
  add_tab(s, "Game", game_tab(b));
  add_tab(s, "Devices", settings_tab(b, SettingTab::Devices));
  add_tab(s, "Display", settings_tab(b, SettingTab::Display));
  add_tab(s, "Network", network_tab(s));
  add_tab(s, "Demo", settings_tab(b, SettingTab::Demo));
  add_tab(s, "Enhancements", settings_tab(b, SettingTab::Enhancements));
  add_tab(s, "Keys", keys_tab(b));
  add_tab(s, "Joystick", joystick_tab(b));
  add_tab(s, "About", about_tab());
  // Each setting's controls follow the switches that enable it.
  for (const SettingRow& row : setting_rows())
    for (const char* need : row.needs)
      if (need && b.dependent[setting_index(row)])
        launch_add_dependency(s, b.dependent[setting_index(row)], launch_control(s, need));
  ui_box_append(main, s->tabs, true);
  ui_box_append(main, ui_new_label("Command line"), false);
  s->preview = ui_new_multiline(true);
  ui_multiline_set_read_only(s->preview, true);
  ui_box_append(main, s->preview, false);
  // A reason of any length keeps the window to its width.
  s->status = ui_new_fitting_label("");
  ui_box_append(main, s->status, false);
  UiControl* buttons = ui_new_padded_hbox();
  s->reset = ui_new_button("      Reset settings...      ");
  s->cancel = ui_new_button("      Cancel      ");
  s->run = ui_new_button("            Run            ");
  ui_button_on_clicked(s->reset, on_open_reset, s);
  ui_button_on_clicked(s->cancel, on_cancel, s);
  ui_button_on_clicked(s->run, on_run, s);
  ui_box_append(buttons, s->reset, false);
  // Stretches to keep Reset at the left and the other two buttons at the right.
  ui_box_append(buttons, ui_new_label(""), true);
  ui_box_append(buttons, s->cancel, false);
  ui_box_append(buttons, s->run, false);
  ui_box_append(main, buttons, false);
  ui_window_set_child(s->window, main);

  // The defaults go in once the preview and the Run button exist, so a change handler that runs
  // now finds what launch_refresh_window uses.
  set_key_defaults(s);
  launch_add_default_rebinds(s);
  launch_add_default_joybinds(s);
  launch_apply_defaults(s);
  return s;
}

// Expects a window that already shows the defaults: a setting with no entry in the config keeps
// its default.
void launch_load_settings(LauncherState* s) {
  char why[1200];
  std::string status;
  // An empty status clears the label, so it shows text only when the settings cannot be kept.
  if (!cfg_check_writable(why, sizeof why)) status = std::string("Settings are not kept: ") + why;
  ui_label_set_text(s->status, status.c_str());
  cfg_read_default();
  for (const SettingRow& row : setting_rows())
    if (cfg_count(row.key) > 0) set_control(row, s->settings[setting_index(row)], cfg_get_int(row.key, 0));
  launch_load_key_rows(s);
}

// Accepts null. The result is freed as well, which does nothing once launch_run_window has passed
// the words on and emptied the list.
void launch_destroy_window(LauncherState* s) {
  if (!s) return;
  // The capture points at this state and its controls, so it ends while they still exist.
  // launch_end_capture leaves the state pointer set, hence the line that clears it.
  if (launch_capture.state == s) {
    launch_end_capture();
    launch_capture.state = nullptr;
  }
  if (s->reset_dialog) ui_control_destroy(s->reset_dialog);
  if (s->window) ui_control_destroy(s->window);
  launch_free_args(&s->result);
  delete s;
}

// Returns the words for the game, which the caller then owns. Null comes with a count of 0 when
// the user cancels and -1 when the toolkit cannot start, so the count tells the two apart.
char** launch_run_window(const char* program_path, int* count) {
  std::string error;
  if (!ui_init(&error)) {
    msg_line("dravo: launcher unavailable (%s)\n", error.c_str());
    *count = -1;
    return nullptr;
  }
  LauncherState* s = launch_create_window();
  launch_load_settings(s);
  // Sets the enabled states and the preview from the loaded values before the window is first
  // shown.
  launch_refresh_window(s);
  ui_window_center(s->window);
  ui_control_show(s->window);
  ui_main();

  char** words = nullptr;
  *count = 0;
  if (s->has_result) {
    // Replaces the placeholder that launch_build_args put in word 0. The old word is freed first
    // because the list owns it.
    std::free(s->result.items[0]);
    s->result.items[0] = strdup(program_path ? program_path : "dravo");
    // A folder that cannot be entered is reported, and the words are still returned.
    if (!s->game_folder_copy.empty() && chdir(s->game_folder_copy.c_str()) != 0)
      msg_line("dravo: cannot enter %s\n", s->game_folder_copy.c_str());
    words = s->result.items;
    *count = s->result.count;
    s->result = ArgList{};  // handed to the caller for the rest of the run
  }
  launch_destroy_window(s);
  return words;
}

char** launch_run(const char* program_path, int* count) { return launch_run_window(program_path, count); }
