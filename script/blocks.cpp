// Block headers and binding statements.
#include "script/blocks.h"

#include <cstring>

#include "core/common/text.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "render_sw/panel.h"
#include "script/action.h"
#include "script/base/lexer.h"
#include "script/base/parse_util.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/bodies.h"
#include "script/database.h"
#include "script/predefined.h"
#include "script/resources.h"
#include "script/sched.h"
#include "world/define.h"
#include "world/records/world.h"

// Recognises block headers and top-level binding statements, and connects what they name to the
// rest of the engine. Each header routine returns 0 unless the keyword is its own, then installs a
// block mode, a body handler and an end handler in qsc_lexer and finds or creates the named
// record. PANEL, OVERLAY and TEXT bodies fill the work records below; their end handlers move them
// into qsc_current_screen_object unless msg_error_count has moved on from qsc_block_error_mark.
// Binding statements write straight into scheduler slots, screen slots or sense values.
Panel scr_panel_work{};
Overlay scr_overlay_work{};
ScreenText scr_text_work{};
ScreenObject* qsc_current_screen_object = nullptr;
int32_t qsc_block_error_mark = 0;
Fixed qsc_key_sense = 0, qsc_mouse_sense = 0, qsc_joy_sense = 0;

namespace {

// Takes the writes of a SKILL block whose real skill must stay as it is, so the body is still read
// and checked. qsc_begin_skill resets it before use, and end_skill passes over it.
Skill scratch_skill{};

// A skill whose values the running load keeps: GLOBAL, or LOCAL while the
// load keeps LOCAL values. A SKILL block then changes nothing.
bool skill_is_kept(const Skill* skill) {
  return (skill->flags & SKILL_GLOBAL) || ((world_load_mode & WORLD_LOAD_KEEP_LOCAL) && (skill->flags & SKILL_LOCAL));
}

constexpr auto keyword_is = qsc_keyword_is;

// The end handler may be null, as PALETTE and WINDOW pass it, when nothing has to be finished at
// the closing brace.
void open_block(BlockMode mode, int (*body)(), void (*end)()) {
  qsc_lexer.block_mode = mode;
  qsc_lexer.body_handler = body;
  qsc_lexer.end_handler = end;
}

// The block's name (required): null after the reader's report.
const char* read_name() { return qsc_next_token() == 0 ? qsc_lexer.token : nullptr; }

// Reads up to 16 names of one screen kind into slots; NULL empties a slot.
int read_screen_list(ScreenObject** slots, SymbolKind kind) {
  // Only the first name is required. Two names fill slots 0 and 1, the third read finds nothing
  // and ends the list with 1, and the slots from 2 on keep what they held.
  for (int i = 0;; ++i) {
    qsc_lexer.token_required = i == 0 ? 1 : 0;
    int got = qsc_next_token();
    // token_required is shared lexer state, so it goes back to 1 before any return; otherwise the
    // next statement's missing name would pass as optional.
    qsc_lexer.token_required = 1;
    if (got != 0) return i == 0 ? -1 : 1;
    // Tested after a further name was read, so a list of exactly SCR_SLOTS names passes and only
    // one more is refused.
    if (i >= SCR_SLOTS) {
      msg_report_error("%s lists at most %d names", qsc_lexer.keyword, SCR_SLOTS);
      return -1;
    }
    if (sym_compare_nocase(qsc_lexer.token, "NULL") == 0) {
      slots[i] = nullptr;
      continue;
    }
    void* object = sym_get_object(qsc_lexer.token, kind);
    if (!object) return -1;
    slots[i] = static_cast<ScreenObject*>(object);
  }
}

// The end handlers find the named record again through qsc_current_screen_object, whose address
// goes to the definition here.
int define_screen_object(int32_t kind, ScreenObject* staging) {
  const char* name = read_name();
  if (!name) return -1;
  return obj_define_panel(name, kind, &qsc_current_screen_object, staging) < 0 ? -1 : 1;
}

// Holds the address of a scheduler slot rather than its action, so the table stays constant while
// scripts bind and rebind the slot.
struct NamedSlot {
  const char* word;
  ScriptAction** slot;
};

// IF_TAST and IF_ANYKEY share one slot, so the later binding wins. IF_LOAD takes
// sched_key_actions[0], which is why qsc_find_event_slot stores key events from index 1 on.
const NamedSlot event_words[] = {
    {"IF_START", &sched_start_action},
    {"IF_LEFT", &sched_left_action},     {"IF_MIDDLE", &sched_middle_action}, {"IF_RIGHT", &sched_right_action},
    {"IF_TAST", &sched_anykey_action},   {"IF_ANYKEY", &sched_anykey_action}, {"IF_JOY4", &sched_joy4_action},
    {"IF_KLICK", &sched_klick_action},   {"IF_MSTOP", &sched_mstop_action},   {"IF_LOAD", &sched_key_actions[0]},
};

struct FlagWord {
  const char* word;
  uint32_t bit;
};

// FLAG1 to FLAG8 are consecutive bits, 12 to 19, and use the same values as the region flags in
// script/bodies.cpp.
constexpr FlagWord flag_words[] = {
    {"FLAG1", 0x00001000}, {"FLAG2", 0x00002000}, {"FLAG3", 0x00004000}, {"FLAG4", 0x00008000},
    {"FLAG5", 0x00010000}, {"FLAG6", 0x00020000}, {"FLAG7", 0x00040000}, {"FLAG8", 0x00080000},
    {"CLIPPED", 0x00800000},
};

int read_flags() {
  for (int i = 0;; ++i) {
    qsc_lexer.token_required = i == 0 ? 1 : 0;
    int got = qsc_next_token();
    qsc_lexer.token_required = 1;
    if (got != 0) return i == 0 ? -1 : 1;
    const FlagWord* found = nullptr;
    for (const FlagWord& f : flag_words)
      if (sym_compare_nocase(qsc_lexer.token, f.word) == 0) found = &f;
    if (!found) {
      // The first other word ends the list; only what follows it is left over.
      msg_warn("%s is not a FLAGS word (FLAG1 to FLAG8 and CLIPPED are), so the list ends before it",
               qsc_lexer.token);
      return 1;
    }
    // Bits are only added, so several FLAGS statements accumulate, and words ahead of an unknown
    // one stay set.
    qsc_global_flags |= found->bit;
  }
}

}  // namespace

// --- Bodies not read by this build --------------------------------------------

int qsc_skip_body_statement() {
  qsc_discard_rest_of_statement();
  return 1;
}

int qsc_skip_window_statement() {
  qsc_discard_rest_of_statement();
  return 1;
}

// --- Block headers ------------------------------------------------------------

namespace {

// The SKILL block being read: its header, which the warnings of its end show.
struct SkillHeader {
  int32_t line;
  // Copied when the block opens, because the lexer has gone on to later statements by the time
  // end_skill reports.
  char text[160];
};
SkillHeader skill_header{};

// With -QSCERR, limits that a store would fight at once.
void end_skill() {
  const Skill* s = obj_current_skill;
  // Values read into the scratch skill never reach a real one, so limits that disagree there
  // matter to nobody.
  if (!s || s == &scratch_skill) return;
  const char* name = s->name ? s->name : "";
  const SkillHeader& h = skill_header;
  // Checked first because with MIN above MAX every VAL lies outside one of them, and the second
  // warning would add nothing. Dividing by 1024.0 turns a Fixed into a readable number: 1536 shows
  // as 1.500.
  if (s->min > s->max)
    msg_warn_at(msg_report_file, h.line, h.text, "SKILL %s has its MIN %.3f above its MAX %.3f", name,
                s->min / 1024.0, s->max / 1024.0);
  else if (s->val < s->min || s->val > s->max)
    msg_warn_at(msg_report_file, h.line, h.text,
                "SKILL %s has its VAL %.3f outside its MIN %.3f to MAX %.3f, so the first store clamps it", name,
                s->val / 1024.0, s->min / 1024.0, s->max / 1024.0);
}

}  // namespace

// The body writes through obj_current_skill, so the choice made here between the named skill and
// scratch_skill decides whether the block has any effect.
int qsc_begin_skill() {
  if (!keyword_is("SKILL")) return 0;
  open_block(BLOCK_SKILL, qsc_parse_skill_property, end_skill);
  skill_header.line = qsc_lexer.line;
  text_copy_cut(skill_header.text, sizeof skill_header.text, qsc_lexer.statement_text);
  const char* name = read_name();
  if (!name) return -1;
  // The table search ignores case, and strcmp then tells whether the spelling matches too. If it
  // does not, the warning adds the engine's own spelling. This is a warning only, and the block is
  // still opened.
  for (const PredefinedSkill& row : vm_predefined_skill_table) {
    if (sym_compare_nocase(row.name, name) != 0) continue;
    bool as_written = std::strcmp(row.name, name) == 0;
    msg_warn("%s is %s%s, which the engine itself reads and writes: this block sets that skill, and a skill of the "
             "script's own needs another name",
             name, as_written ? "a predefined skill" : "the predefined skill ", as_written ? "" : row.name);
  }
  // An existing skill's "already defined" report is not counted.
  msg_reports_armed = 0;
  // A skill that the load keeps is left alone, so that a level script that
  // defines it again is read without any report (a reload still resets it).
  bool kept_before = false;
  if (!(world_load_mode & WORLD_LOAD_RELOAD))
    if (Symbol* s = sym_lookup_typed(name, SYM_SKILL); s && s->object)
      kept_before = skill_is_kept(static_cast<const Skill*>(s->object));
  // A WORLD_LOAD_CHANGE load defines no skill here at all, so its SKILL blocks are read into the
  // scratch record.
  if (!(world_load_mode & WORLD_LOAD_CHANGE) && !kept_before) {
    int result = obj_define_skill(name);
    // Armed again ahead of the error return, since later reports would otherwise go uncounted.
    msg_reports_armed = 1;
    if (result < 0) return -1;
    Skill* skill = obj_current_skill;
    // Asked again after the definition: in a reload kept_before stays false, so a GLOBAL skill
    // gets this far and must still be shielded from the body.
    if (skill && !skill_is_kept(skill)) return 1;
  }
  msg_reports_armed = 1;
  // The body's MIN, MAX and VAL then change nothing.
  obj_skill_init(&scratch_skill);
  obj_current_skill = &scratch_skill;
  return 1;
}

// One routine serves three kinds. Things and actors share SYM_THING, so the symbol kind cannot
// tell them apart and the object's flags decide below.
int qsc_begin_object() {
  bool wall = keyword_is("WALL"), thing = keyword_is("THING"), actor = keyword_is("ACTOR");
  if (!wall && !thing && !actor) return 0;
  const char* name = read_name();
  BlockMode mode = wall ? BLOCK_WALL : thing ? BLOCK_THING : BLOCK_ACTOR;
  open_block(mode, qsc_object_body_handler, qsc_end_object);
  // Cleared for each block, because qsc_end_object uses it to decide whether the template stays
  // INVISIBLE, and words of an earlier block must not count.
  qsc_object_flags_named = 0;
  if (!name) return -1;
  if (obj_define_object_block(name, wall ? SYM_WALL : SYM_THING, actor) < 0) return -1;
  WorldObject* object = obj_current_object;
  if (!object) return -1;
  uint32_t flags = object->flags;
  // A name may already belong to an object of another kind. A wall must carry neither bit, a thing
  // OBJ_THING without OBJ_ACTOR, and an actor OBJ_ACTOR whatever else it has; a THING block naming
  // an existing actor is therefore refused.
  bool fits = wall ? !(flags & (OBJ_THING | OBJ_ACTOR))
                   : thing ? (flags & OBJ_THING) && !(flags & OBJ_ACTOR) : (flags & OBJ_ACTOR) != 0;
  if (!fits) {
    const char* is_now = (flags & OBJ_ACTOR) ? "an actor" : (flags & OBJ_THING) ? "a thing" : "a wall";
    msg_report_error("%s names %s, and this is a %s block", name, is_now, qsc_lexer.keyword);
    return -1;
  }
  if (!wall) object->flags |= 0x00000004;
  return 1;
}

int qsc_begin_region() {
  if (!keyword_is("REGION")) return 0;
  // Cleared first, so that after a failed name or definition the body finds null and drops its
  // statements instead of changing the region of an earlier block.
  obj_current_region_def = nullptr;
  open_block(BLOCK_REGION, qsc_parse_region_property, qsc_end_region);
  const char* name = read_name();
  if (!name) return -1;
  if (obj_define_region(name) < 0) return -1;
  obj_current_region_def = obj_region_def_get(name);
  return obj_current_region_def ? 1 : -1;
}

int qsc_begin_texture() {
  if (!keyword_is("TEXTURE")) return 0;
  open_block(BLOCK_TEXTURE, qsc_parse_texture_property, qsc_end_texture);
  const char* name = read_name();
  qsc_block_error_mark = msg_error_count;
  if (!name) return -1;
  return obj_define_texture(name) < 0 ? -1 : 1;
}

int qsc_begin_palette() {
  if (!keyword_is("PALETTE")) return 0;
  open_block(BLOCK_PALETTE, qsc_parse_palette_property, nullptr);
  const char* name = read_name();
  if (!name) return -1;
  if (obj_define_palette(name) < 0) return -1;
  qsc_show_load_progress();
  return 1;
}

int qsc_begin_panel() {
  if (!keyword_is("PANEL")) return 0;
  // Taken before the name is read, so an error reported in the header also keeps qsc_end_panel
  // from replacing the named panel.
  qsc_block_error_mark = msg_error_count;
  open_block(BLOCK_PANEL, qsc_parse_panel_property, qsc_end_panel);
  scr_free_panel_elements(&scr_panel_work);  // left by a block that stopped at an error
  obj_panel_init(&scr_panel_work);
  return define_screen_object(SCREEN_PANEL, &scr_panel_work.obj);
}

int qsc_begin_overlay() {
  if (!keyword_is("OVERLAY")) return 0;
  qsc_block_error_mark = msg_error_count;
  open_block(BLOCK_OVERLAY, qsc_parse_overlay_property, qsc_end_overlay);
  // Releases a frame list left by a block that never reached its end handler, before the record is
  // set up again and the pointer is lost.
  mem_free(scr_overlay_work.frames);
  obj_overlay_init(&scr_overlay_work);
  return define_screen_object(SCREEN_OVERLAY, &scr_overlay_work.obj);
}

int qsc_begin_text() {
  if (!keyword_is("TEXT")) return 0;
  qsc_block_error_mark = msg_error_count;
  open_block(BLOCK_TEXT, qsc_parse_text_property, qsc_end_text);
  // As for the overlay: a string list left by an unfinished block is released before the record is
  // set up again.
  mem_free(scr_text_work.strings);
  obj_text_init(&scr_text_work);
  return define_screen_object(SCREEN_TEXT, &scr_text_work.obj);
}

int qsc_begin_synonym() {
  if (!keyword_is("SYNONYM")) return 0;
  open_block(BLOCK_SYNONYM, qsc_parse_synonym_property, qsc_end_synonym);
  const char* name = read_name();
  if (!name) return -1;
  int result = qsc_define_synonym(name);
  // A negative code of the definition is passed on unchanged, where the other headers turn it into
  // -1.
  return result < 0 ? result : 1;
}

int qsc_begin_database() {
  bool database = keyword_is("DATABASE");
  if (!database && !keyword_is("DATAVIEW")) return 0;
  // Both words run under BLOCK_DATABASE; only the handlers tell a DATAVIEW from a DATABASE.
  open_block(BLOCK_DATABASE, database ? qsc_parse_database_property : qsc_parse_dataview_property,
             database ? qsc_end_database : qsc_end_dataview);
  const char* name = read_name();
  if (!name) return -1;
  if (database) return obj_define_database(name) < 0 ? -1 : 1;
  if (obj_define_dataview(name) < 0) return -1;
  qsc_show_load_progress();
  return 1;
}

int qsc_begin_view() {
  if (!keyword_is("VIEW")) return 0;
  qsc_block_error_mark = msg_error_count;
  open_block(BLOCK_VIEW, qsc_parse_view_property, qsc_end_view);
  const char* name = read_name();
  if (!name) return -1;
  return obj_define_view(name) < 0 ? -1 : 1;
}

int qsc_begin_window() {
  if (!keyword_is("WINDOW")) return 0;
  // Borrows the TEXT block mode but has no end handler, so qsc_end_text does not run and no text
  // record is touched.
  open_block(BLOCK_TEXT, qsc_skip_window_statement, nullptr);
  qsc_discard_rest_of_statement();
  return 1;
}

// --- Binding statements -------------------------------------------------------

int qsc_handle_panels() {
  // Binds slot 0 alone and leaves the others, while PANELS fills the slots in order from 0.
  if (keyword_is("DISPLAY_PANEL")) {
    const char* name = read_name();
    if (!name) return -1;
    void* panel = sym_get_object(name, SYM_PANEL);
    if (!panel) return -1;
    scr_panel_slots[0] = static_cast<ScreenObject*>(panel);
    return 1;
  }
  if (!keyword_is("PANELS")) return 0;
  return read_screen_list(scr_panel_slots, SYM_PANEL);
}

int qsc_handle_messages() {
  if (!keyword_is("MESSAGES") && !keyword_is("TEXTS")) return 0;
  return read_screen_list(scr_text_slots, SYM_TEXT);
}

int qsc_handle_each() {
  if (keyword_is("EACH_SEC")) return qsc_read_action_list(sched_each_sec_actions);
  if (keyword_is("EACH_TICK")) return qsc_read_action_list(sched_each_tick_actions);
  return 0;
}

int qsc_handle_event() {
  ScriptAction** slot = nullptr;
  bool start = keyword_is("IF_START");
  if (start) {
    slot = &sched_start_action;
  } else {
    slot = qsc_find_event_slot(qsc_lexer.keyword);
    if (!slot) return 0;
  }
  // Without a name the slot keeps its action. Once a name is read the slot is overwritten, even
  // when the result is null.
  const char* name = read_name();
  if (!name) return -1;
  *slot = qsc_get_action(name);
  // IF_START and IF_LOAD take NULL quietly; another event word bound to NULL
  // leaves its slot empty and is refused.
  if (start || keyword_is("IF_LOAD")) return 1;
  return *slot ? 1 : -1;
}

int qsc_handle_sense() {
  // FLAGS is also a statement of several block bodies, so these words are taken only outside a
  // block.
  if (qsc_lexer.block_mode != BLOCK_TOP) return 0;
  if (keyword_is("FLAGS")) return read_flags();
  Fixed* target = nullptr;
  if (keyword_is("ASPECT")) {
    qsc_read_number();
    // The cell may not be bound; the number is then read and dropped, and the statement still
    // counts as handled.
    if (vm_skill_aspect) *vm_skill_aspect = qsc_lexer.number_fixed;
    return 1;
  }
  if (keyword_is("KEY_SENSE")) target = &qsc_key_sense;
  else if (keyword_is("MOUSE_SENSE")) target = &qsc_mouse_sense;
  else if (keyword_is("JOY_SENSE")) target = &qsc_joy_sense;
  else return 0;
  qsc_read_number();
  *target = qsc_lexer.number_fixed;
  return 1;
}

// --- Name resolvers -----------------------------------------------------------

ScriptAction** qsc_find_event_slot(const char* word) {
  // All event words begin with I, so other keywords are turned away without a table search.
  if (!word || (word[0] != 'I' && word[0] != 'i')) return nullptr;
  for (const NamedSlot& e : event_words)
    if (sym_compare_nocase(word, e.word) == 0) return e.slot;
  // Reached only by words that the table does not hold. The key's code is shifted by one because
  // slot 0 belongs to IF_LOAD: code 30 uses slot 31, and the bound is tested on the shifted index.
  if (sym_compare_nocase_n(word, "IF_", 3) == 0) {
    int code = input_key_code(word + 3);
    if (code >= 0 && code + 1 < SCHED_KEY_SLOTS) return &sched_key_actions[code + 1];
  }
  return nullptr;
}

Fixed* qsc_find_key_cell(const char* word) {
  if (!word) return nullptr;
  if (sym_compare_nocase(word, "MOUSE_LEFT") == 0) return &input_mouse_values[0];
  if (sym_compare_nocase(word, "MOUSE_RIGHT") == 0) return &input_mouse_values[1];
  if (sym_compare_nocase(word, "MOUSE_MIDDLE") == 0) return &input_mouse_values[2];
  // KEY_JOY4 and KEY_ANY must be compared before the KEY_ prefix below, which would take them for
  // key names.
  if (sym_compare_nocase(word, "KEY_JOY4") == 0) return &input_key_joy4;
  if (sym_compare_nocase(word, "KEY_ANY") == 0) return &input_any_input;
  if (sym_compare_nocase_n(word, "KEY_", 4) == 0) {
    int code = input_key_code(word + 4);
    // The code is the index itself here, without the shift of the action slots: code 30 reads cell
    // 30.
    if (code >= 0 && code < 128) return &input_key_values[code];
  }
  return nullptr;
}
