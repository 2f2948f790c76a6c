// Body parsers of the PANEL, TEXT and OVERLAY blocks: each statement fills
// the block's working record (scr_panel_work, scr_text_work, scr_overlay_work).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/fixcell.h"
#include "core/msg.h"
#include "core/types.h"
#include "render_sw/compiled.h"
#include "render_sw/panel.h"
#include "render_sw/text.h"
#include "script/base/lexer.h"
#include "script/base/parse_util.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/blocks.h"
#include "script/bodies.h"
#include "script/operand.h"
#include "script/resources.h"
#include "world/records/world.h"

namespace {

// Short name for the test whether the statement being parsed has the given keyword.
constexpr auto is = qsc_keyword_is;

struct FlagWord {
  const char* word;
  uint32_t bits;
};

constexpr FlagWord kPanelFlags[] = {{"RELPOS", PANEL_RELPOS},
                                    {"REFRESH", PANEL_REFRESH},
                                    {"TRANSPARENT", PANEL_TRANSPARENT},
                                    {"VISIBLE", SCREEN_VISIBLE}};
constexpr FlagWord kTextFlags[] = {{"CENTER", TEXT_CENTER},     {"CENTER_X", TEXT_CENTER_X},
                                   {"CENTER_Y", TEXT_CENTER_Y}, {"CONDENSED", TEXT_CONDENSED},
                                   {"NARROW", TEXT_NARROW},     {"VISIBLE", SCREEN_VISIBLE}};
constexpr FlagWord kOverlayFlags[] = {{"ABSPOS", OVERLAY_ABSPOS}, {"VISIBLE", SCREEN_VISIBLE}};

// The longest DIGITS element; a longer one is reported but still kept in the panel.
constexpr int32_t kMaxDigits = 32;
// The longest overlay delay, 536870911 ticks. PICTURE keeps the same 29 bits of a texture frame's
// delay.
constexpr int32_t kMaxDelay = 0x1FFFFFFF;

// The next slot of the text's STRING statements.
int32_t text_string_index = 0;

int not_a_statement() {
  return qsc_report_error("%s is not a statement of a %s block", qsc_lexer.keyword,
                          qsc_block_word(qsc_lexer.block_mode));
}

// Reads one or more flag words up to the end of the statement. The bits are added to those already
// set, so a second FLAGS statement extends the first, and words read before an unknown one keep
// their effect.
template <size_t N>
int read_flags(const FlagWord (&table)[N], uint32_t* flags) {
  const char* word = qsc_required_token();
  if (!word) return -1;
  while (word) {
    const FlagWord* found = nullptr;
    for (const FlagWord& f : table)
      if (sym_compare_nocase(word, f.word) == 0) found = &f;
    if (!found) return qsc_report_error("%s is not a FLAGS word of a %s", word, qsc_block_word(qsc_lexer.block_mode));
    *flags |= found->bits;
    // The end of the statement is a normal end of the list, so the token is made optional for this
    // one read; the setting must go back to 1 for the readers that follow.
    qsc_lexer.token_required = 0;
    word = qsc_next_token_optional();
    qsc_lexer.token_required = 1;
  }
  return 1;
}

// The integer as a plain number, for pixel positions, lengths and counts. On failure the target
// keeps its value.
bool read_whole(int32_t* out) {
  if (qsc_read_integer() != 0) return false;
  *out = qsc_lexer.number_int;
  return true;
}

// The integer as a Fixed. It returns 1 or -1 so that a statement handler can pass the result
// straight on.
int read_fixed(Fixed* out) {
  if (qsc_read_integer() != 0) return -1;
  *out = qsc_lexer.number_fixed;
  return 1;
}

// Unlike the two readers above it goes through qsc_read_number; it serves the factors of bars and
// digits.
bool read_number(Fixed* out) {
  if (qsc_read_number() != 0) return false;
  *out = qsc_lexer.number_fixed;
  return true;
}

// The cast is unchecked, so T must be the record type that belongs to kind. A failed lookup leaves
// null in the target, while a missing token leaves it as it was.
template <typename T>
bool read_object(T** out, SymbolKind kind) {
  const char* name = qsc_required_token();
  if (!name) return false;
  *out = static_cast<T*>(sym_get_object(name, kind));
  return *out != nullptr;
}

bool read_ref(PanelRef* ref) {
  const char* text = qsc_required_token();
  return text && qsc_resolve_ref(ref, text) == 0;
}

// A string literal (a new anonymous STRING), NULL, or a STRING name; the
// token is read by the caller. False after a report.
bool string_operand(StringDef** out) {
  *out = nullptr;
  if (qsc_lexer.token_kind == TOK_STRING) {
    // The name of one space makes the STRING anonymous, so the literal gets no symbol; the new
    // record is then picked up from qsc_last_string.
    if (qsc_define_string(qsc_lexer.token, " ") < 0) return false;
    *out = qsc_last_string;
    return true;
  }
  // NULL succeeds with a null pointer, so callers must go by the returned bool and not by the
  // pointer.
  if (sym_compare_nocase(qsc_lexer.token, "NULL") == 0) return true;
  *out = static_cast<StringDef*>(sym_get_object(qsc_lexer.token, SYM_STRING));
  return *out != nullptr;
}

bool required_string_operand(StringDef** out) { return qsc_required_token() && string_operand(out); }

// Appends at the end of a list whose first field is the link.
template <typename T>
void append(T** head, T* element) {
  while (*head) head = &(*head)->next;
  *head = element;
}

// A new element, filled by read and appended only when the statement was read
// whole: a half-read element is freed, never drawn.
template <typename T, typename Read>
int element_statement(T** list, Read read) {
  auto* e = static_cast<T*>(mem_alloc(sizeof(T)));
  if (!e) return -2;
  int r = read(e);
  // A result of -4 falls through to the append below, so the element stays while the statement
  // still counts as an error.
  if (r < 0 && r != -4) {
    mem_free(e);
    return r;
  }
  // Added at the tail, so the list keeps the order in which the script wrote the elements.
  append(list, e);
  return r == -4 ? -1 : 1;  // -4: reported but kept
}

// Works out how far the knob can move and the two factors between knob pixels and skill value. The
// knob size counts along the slider's direction: its height for a vertical slider, its width for a
// horizontal one.
void slider_scales(PanelSlider* e) {
  int32_t knob = e->vertical ? e->knob_height : e->knob_width;
  // The length may be negative, so its absolute value is used; 64 bits keep the steps from
  // overflowing before the result is saturated.
  e->travel = fix_saturate32(std::llabs(int64_t{e->length}) - knob);
  int64_t span = int64_t{e->skill->max} - e->skill->min;
  // Without a span or a travel the knob stays at its start.
  if (span <= 0 || e->travel <= 0) {
    e->scale = e->unit = 0;
    return;
  }
  // Length 100 with a knob of 20 gives a travel of 80. With a raw span of 10240, a skill from 0 to
  // 10, scale is 8192, or 8 pixels per unit, and unit is 131072: 128 raw skill steps per pixel
  // with ten more fraction bits.
  e->scale = fix_saturate32(int64_t{e->travel} * FIXED_ONE * FIXED_ONE / span);
  e->unit = fix_saturate32(span * FIXED_ONE / e->travel);
}

// Tries the keywords in turn and fills the panel or appends a new element. The element readers
// stop at the first bad operand, and element_statement then frees what was begun.
int panel_statement(Panel* p) {
  if (is("PAN_MAP")) {
    if (!read_object(&p->map, SYM_BMAP)) return -1;
    // With a map the panel's size is the map's size, so it can be set at once.
    qsc_panel_bounds(p);
    return 1;
  }
  if (is("MASK")) return read_object(&p->mask, SYM_BMAP) ? 1 : -1;
  if (is("IF_KLICK")) return qsc_read_action_ref(&p->click_action);
  if (is("POS_X")) return read_fixed(&p->obj.x);
  if (is("POS_Y")) return read_fixed(&p->obj.y);
  if (is("LAYER")) return read_fixed(&p->obj.layer);
  // Operands in order: x, y, the first bitmap, a second bitmap or NULL, the press action and the
  // release action. The size comes from the first bitmap alone, and the pixel fields copy
  // pointers, not pixels.
  if (is("BUTTON"))
    return element_statement(&p->buttons, [](PanelButton* e) {
      if (!read_whole(&e->x) || !read_whole(&e->y) || !read_object(&e->bitmap1, SYM_BMAP)) return -1;
      e->width = e->bitmap1->width;
      e->height = e->bitmap1->height;
      e->pixels1 = e->bitmap1->pixels;
      if (qsc_read_bmap_or_null(&e->bitmap2) < 0) return -1;
      e->pixels2 = e->bitmap2 ? e->bitmap2->pixels : nullptr;
      if (qsc_read_action_ref(&e->press_action) < 0 || qsc_read_action_ref(&e->release_action) < 0) return -1;
      return 1;
    });
  // Both slider forms share one reader; the captured flag picks the direction.
  bool vslider = is("VSLIDER");
  if (vslider || is("HSLIDER"))
    return element_statement(&p->sliders, [vslider](PanelSlider* e) {
      e->vertical = vslider;
      if (!read_whole(&e->x) || !read_whole(&e->y) || !read_whole(&e->length)) return -1;
      if (!read_object(&e->knob, SYM_BMAP)) return -1;
      e->knob_width = e->knob->width;
      e->knob_height = e->knob->height;
      if (!read_object(&e->skill, SYM_SKILL)) return -1;
      // Must come last: it needs the direction, the length, the knob's size and the skill.
      slider_scales(e);
      return 1;
    });
  if (is("MSPRITE")) return read_object(&p->pointer, SYM_OVERLAY) ? 1 : -1;
  // Operands in order: x, y, then a font, two bitmaps and a string, each of which may be NULL, and
  // last the action.
  if (is("MTEXT"))
    return element_statement(&p->mtexts, [](PanelMtext* e) {
      if (!read_whole(&e->x) || !read_whole(&e->y)) return -1;
      const char* font = qsc_required_token();
      if (!font) return -1;
      if (sym_compare_nocase(font, "NULL") != 0) {
        e->font = static_cast<FontDef*>(sym_get_object(font, SYM_FONT));
        if (!e->font) return -1;
      }
      if (qsc_read_bmap_or_null(&e->bitmap1) < 0 || qsc_read_bmap_or_null(&e->bitmap2) < 0) return -1;
      // The size is taken from the first bitmap, or from the second when the first is NULL.
      Bitmap* sized = e->bitmap1 ? e->bitmap1 : e->bitmap2;
      e->pixels1 = e->bitmap1 ? e->bitmap1->pixels : nullptr;
      e->pixels2 = e->bitmap2 ? e->bitmap2->pixels : nullptr;
      if (sized) e->width = sized->width, e->height = sized->height;
      if (!required_string_operand(&e->string)) return -1;
      return qsc_read_action_ref(&e->action) < 0 ? -1 : 1;
    });
  // Operands in order: x, y, width, height, the bitmap, and one reference each for the horizontal
  // and the vertical direction. The window's own size is kept apart from the bitmap's.
  if (is("WINDOW"))
    return element_statement(&p->windows, [](PanelWindow* e) {
      if (!read_whole(&e->x) || !read_whole(&e->y) || !read_whole(&e->width) || !read_whole(&e->height)) return -1;
      if (!read_object(&e->bitmap, SYM_BMAP)) return -1;
      e->bitmap_width = e->bitmap->width;
      e->bitmap_height = e->bitmap->height;
      e->pixels = e->bitmap->pixels;
      e->offset_x = e->offset_y = -1;
      return read_ref(&e->ref_x) && read_ref(&e->ref_y) ? 1 : -1;
    });
  if (is("PICTURE"))
    return element_statement(&p->pictures, [](PanelPicture* e) {
      if (!read_whole(&e->x) || !read_whole(&e->y) || !read_object(&e->texture, SYM_TEXTURE)) return -1;
      // Size and first delay come from the texture's first frame; a texture without frames has a
      // delay of 0.
      const Bitmap* first = e->texture->frames ? e->texture->frames[0].bitmap : nullptr;
      if (first) e->width = first->width, e->height = first->height;
      if (!read_ref(&e->ref)) return -1;
      e->ready = 1;
      e->time_factor = vm_skill_time_fac ? *vm_skill_time_fac : FIXED_ONE;
      uint32_t delay = e->texture->frames ? e->texture->frames[0].delay & 0x1FFFFFFF : 0;
      // The timer starts at the first frame's delay times the time factor: a factor of 1.0 (1024)
      // and a delay of 4 give 4096, which is 4.0 ticks.
      e->frame_timer = fix_saturate32(int64_t{e->time_factor} * delay);
      e->frame = 1;
      return 1;
    });
  // Bars are read like sliders, with one reader for both directions, but they take a bitmap, a
  // factor and a reference in place of knob and skill.
  bool vbar = is("VBAR");
  if (vbar || is("HBAR"))
    return element_statement(&p->bars, [vbar](PanelBar* e) {
      e->horizontal = !vbar;
      e->factor = FIXED_ONE;
      if (!read_whole(&e->x) || !read_whole(&e->y) || !read_whole(&e->length)) return -1;
      if (!read_object(&e->bitmap, SYM_BMAP) || !read_number(&e->factor)) return -1;
      return read_ref(&e->ref) ? 1 : -1;
    });
  if (is("DIGITS"))
    return element_statement(&p->digits, [](PanelDigits* e) {
      e->factor = FIXED_ONE;
      if (!read_whole(&e->x) || !read_whole(&e->y) || !read_whole(&e->length)) return -1;
      // The length is judged here but the remaining operands are still read, so the element is
      // complete when -4 keeps it. A length of 40 is reported and the element is appended all the
      // same.
      bool too_long = e->length > kMaxDigits;
      if (too_long) msg_report_error("DIGITS shows at most %d digits", kMaxDigits);
      if (!read_object(&e->font, SYM_FONT) || !read_number(&e->factor) || !read_ref(&e->ref)) return -1;
      return too_long ? -4 : 1;
    });
  if (is("FLAGS")) return read_flags(kPanelFlags, &p->obj.flags);
  return not_a_statement();
}

// Fills the slots from `from` to the last with the string.
void fill_slots(ScreenText* t, int32_t from, StringDef* s) {
  // A start at or past string_count fills nothing.
  for (int32_t i = std::max(from, 0); i < t->string_count; ++i) t->strings[i] = s;
}

// A TEXT gets its slots in one of three ways: STRINGS sets the number, a first STRING without it
// makes a single slot, and DATAVIEW makes one slot per database record. Once a DATAVIEW is set,
// the other string statements are refused.
int text_statement(ScreenText* t) {
  if (is("POS_X")) return read_fixed(&t->obj.x);
  if (is("POS_Y")) return read_fixed(&t->obj.y);
  if (is("LAYER")) return read_fixed(&t->obj.layer);
  if (is("FONT")) {
    if (!read_object(&t->font, SYM_FONT)) return -1;
    // The font's cell size is in whole pixels, the text keeps it as Fixed.
    t->cell_w = fix_saturate32(int64_t{t->font->cell_w} * FIXED_ONE);
    t->cell_h = fix_saturate32(int64_t{t->font->cell_h} * FIXED_ONE);
    return 1;
  }
  if (is("FLAGS")) return read_flags(kTextFlags, &t->obj.flags);
  if (is("STRINGS")) {
    int32_t n;
    if (!read_whole(&n)) return -1;
    if (t->dataview) return qsc_report_error("STRINGS cannot follow the TEXT's DATAVIEW");
    // The array does not grow, so its size must be settled before a slot is filled.
    if (t->strings) return qsc_report_error("STRINGS must come before the TEXT's first STRING, and once");
    if (n <= 0) return qsc_report_error("STRINGS needs a number above 0");
    t->strings = static_cast<StringDef**>(mem_alloc(sizeof(StringDef*) * static_cast<size_t>(n)));
    if (!t->strings) return -2;
    t->string_count = n;
    text_string_index = 0;
    return 1;
  }
  if (is("DEF_STR")) {
    if (t->dataview) return qsc_report_error("DEF_STR cannot follow the TEXT's DATAVIEW");
    if (!t->strings || t->string_count < 1) return qsc_report_error("DEF_STR needs the TEXT's STRINGS before it");
    StringDef* s;
    if (!required_string_operand(&s)) return -1;
    // Fills from the next open slot on without moving the index. With STRINGS 4 and two strings
    // given, slots 2 and 3 get the default, and a later STRING still replaces slot 2.
    fill_slots(t, text_string_index, s);
    return 1;
  }
  if (is("INDEX")) return read_fixed(&t->index);
  if (is("SIZE_Y")) return read_fixed(&t->size_y);
  if (is("OFFSET_Y")) return read_fixed(&t->offset_y);
  if (is("VIEWPOS")) return read_fixed(&t->viewpos);
  if (is("DATAVIEW")) {
    DataView* view;
    if (!read_object(&view, SYM_DATAVIEW)) return -1;
    // The number of slots is the database's record count, so the DATABASE must be known first.
    if (!view->database) return qsc_report_error("the DATAVIEW %s has no DATABASE yet", view->name ? view->name : "");
    int32_t n = std::max(view->database->record_count, 0);
    StringDef** slots = nullptr;
    if (n > 0) {
      slots = static_cast<StringDef**>(mem_alloc(sizeof(StringDef*) * static_cast<size_t>(n)));
      // The new array is made before the old one is given up, so running out of memory leaves the
      // text as it was.
      if (!slots) return -2;
    }
    // This frees only the array of pointers; the STRING records it pointed at stay.
    mem_free(t->strings);
    t->strings = slots;
    t->string_count = n;
    t->dataview = view;
    // Marks all slots as taken.
    text_string_index = n;
    return 1;
  }
  if (is("STRING")) {
    if (t->dataview) return qsc_report_error("STRING cannot follow the TEXT's DATAVIEW");
    // Without STRINGS the text has exactly one slot.
    if (!t->strings) {
      t->strings = static_cast<StringDef**>(mem_alloc(sizeof(StringDef*)));
      if (!t->strings) return -2;
      t->string_count = 1;
      text_string_index = 0;
    }
    if (text_string_index >= t->string_count)
      return qsc_report_error("the TEXT has %d string slot%s, and all are filled", t->string_count,
                              t->string_count == 1 ? "" : "s");
    // A bare STRING uses up a slot and leaves it null. Otherwise one statement may fill several:
    // with STRINGS 3, two operands fill slots 0 and 1, and the next STRING goes on at slot 2.
    if (!qsc_more_tokens()) {
      t->strings[text_string_index++] = nullptr;
      return 1;
    }
    // Operands past the last slot stay unread: the parse loop reports them.
    while (text_string_index < t->string_count && qsc_more_tokens()) {
      StringDef* s;
      if (!required_string_operand(&s)) return -1;
      t->strings[text_string_index++] = s;
    }
    return 1;
  }
  return not_a_statement();
}

// SIDES and CYCLES set the size of the frame table, OVLYS allocates and fills it, and DELAY writes
// into it, so the script must give them in that order.
int overlay_statement(Overlay* o) {
  if (is("SIDES")) {
    Fixed v;
    if (read_fixed(&v) < 0) return -1;
    // Below one side the frame table would be empty.
    if ((v >> 10) < 1) return qsc_report_error("an OVERLAY has 1 SIDES or more");
    // Stored only after the test, so a refused number leaves the old value in place.
    o->sides = v;
    return 1;
  }
  if (is("SIDE")) return read_fixed(&o->side);
  if (is("CYCLES")) {
    if (read_fixed(&o->cycles) < 0) return -1;
    return (o->cycles >> 10) <= 0 ? qsc_report_error("an OVERLAY has 1 CYCLES or more") : 1;
  }
  if (is("OVLYS")) {
    if (o->frames) return qsc_report_error("an OVERLAY takes its OVLYS once");
    // One image for each side in each cycle: 2 cycles and 8 sides need 16. The limit is checked in
    // 64 bits before memory is asked for.
    int64_t count = int64_t{o->cycles >> 10} * (o->sides >> 10);
    if (count < 1 || count > 0x10000)
      return qsc_report_error("SIDES times CYCLES asks for %lld images, and 1 to 65536 are possible",
                              static_cast<long long>(count));
    OverlayImage* first;
    if (!read_object(&first, SYM_OVLY)) return -1;
    o->frames = static_cast<OverlayFrame*>(mem_alloc(sizeof(OverlayFrame) * static_cast<size_t>(count)));
    if (!o->frames) return -1;
    o->frames[0].image = first;
    int64_t names = 1;
    // Stops at the table's end, so surplus names are not written past it; too few names are caught
    // by the comparison below.
    while (names < count && qsc_more_tokens()) {
      if (!read_object(&o->frames[names].image, SYM_OVLY)) return -1;
      ++names;
    }
    // Each factor has 10 fraction bits, so the product has 20; half a unit is added to round it.
    // For 2 and 8 that is 2048 * 8192 = 16777216, which gives 16.
    int64_t product = (int64_t{o->cycles} * o->sides + (int64_t{1} << 19)) >> 20;
    if (names != product)
      return qsc_report_error("OVLYS names %lld image%s, and SIDES times CYCLES asks for %lld",
                              static_cast<long long>(names), names == 1 ? "" : "s", static_cast<long long>(product));
    // The overlay's size and program are taken from the first image only.
    o->image_w = first->width;
    o->image_h = first->height;
    o->size_w = fix_saturate32(int64_t{first->width} * FIXED_ONE);
    o->size_h = fix_saturate32(int64_t{first->height} * FIXED_ONE);
    o->program = img_ovly_program(first);
    return 1;
  }
  if (is("DELAY")) {
    int32_t cycles = o->cycles >> 10;
    // CYCLES stores its number before testing it, so a refused one can still stand here; the
    // operands are then dropped without a second report.
    if (cycles <= 0) {
      qsc_discard_rest_of_statement();
      return 1;
    }
    if (!o->frames) {
      int32_t value;
      if (!read_whole(&value)) return -1;
      return qsc_report_error("DELAY needs the OVERLAY's OVLYS before it");
    }
    int64_t count = int64_t{cycles} * (o->sides >> 10);
    // One delay per cycle, not per image, kept in the first entries of the table: 4 cycles and 8
    // sides make 32 frames, and the delays go into frames 0 to 3.
    for (int32_t i = 0; i < cycles && i < count; ++i) {
      // The range test takes the number as written: a delay this long has no
      // room in a Fixed.
      if (qsc_read_integer() != 0) return -1;
      double delay = qsc_lexer.number_real;
      // Written as a negated range so that a value that is not a number is refused too.
      if (!(delay >= 1 && delay <= kMaxDelay))
        return qsc_report_error("a delay is 1 to %d ticks, and not %s", kMaxDelay, qsc_lexer.token);
      o->frames[i].delay = static_cast<int32_t>(delay);
    }
    return 1;
  }
  if (is("POS_X")) return read_fixed(&o->obj.x);
  if (is("POS_Y")) return read_fixed(&o->obj.y);
  if (is("LAYER")) return read_fixed(&o->obj.layer);
  if (is("FLAGS")) return read_flags(kOverlayFlags, &o->obj.flags);
  return not_a_statement();
}

}  // namespace

// Returns 1 for a bitmap, 0 for NULL and -1 on failure, so callers test for a result below 0.
int qsc_read_bmap_or_null(Bitmap** out) {
  *out = nullptr;
  const char* name = qsc_required_token();
  if (!name) return -1;
  if (sym_compare_nocase(name, "NULL") == 0) return 0;
  *out = static_cast<Bitmap*>(sym_get_object(name, SYM_BMAP));
  return *out ? 1 : -1;
}

// Turns an operand's text into something a panel can read again later: a cell with up to two
// offsets, and a mode that tells how to follow them. The target is cleared first, so after a
// failure it holds no old reference.
int qsc_resolve_ref(PanelRef* out, const char* text) {
  *out = PanelRef{};
  OperandRef ref{};
  if (!text || !qsc_resolve_operand(text, &ref)) {
    if (text && !text[0]) msg_report_error("a reference is empty");
    return -1;
  }
  // The doubly indirect test comes first; such a reference needs both offsets, the plain indirect
  // one only the first.
  if (ref.mode & OPERAND_DOUBLY_INDIRECT) {
    out->cell = ref.base;
    out->offset = ref.offset;
    out->offset2 = ref.field;
    out->mode = PANEL_REF_RECORD;
  } else if (ref.mode & OPERAND_INDIRECT) {
    out->cell = ref.base;
    out->offset = ref.offset;
    out->mode = PANEL_REF_OBJECT;
  } else if (ref.cell) {
    // A fixed cell needs no offsets and keeps the mode of a cleared PanelRef.
    out->cell = ref.cell;
  } else if (!ref.base && ref.kind == static_cast<int32_t>(SYM_NUMBER)) {
    // A constant is read through its own field.
    out->offset = static_cast<int32_t>(ref.value);
    // The cell points into this same PanelRef, so a copy of the struct would go on reading the
    // original. The element statements fill it in place in an allocated element, which is linked
    // without being moved.
    out->cell = &out->offset;
  } else {
    msg_report_error("%s is %s, and a number, a skill or a field is wanted here", text,
                     sym_kind_phrase(static_cast<SymbolKind>(ref.kind)));
    return -1;
  }
  return 0;
}

// Sets the panel's size from its map, or else from the box around its buttons, sliders and mtexts.
// Windows, pictures, bars and digits do not count.
void qsc_panel_bounds(Panel* p) {
  if (!p) return;
  if (p->map) {
    p->height = fix_saturate32(int64_t{p->map->height} * FIXED_ONE);
    p->width = fix_saturate32(int64_t{p->map->width} * FIXED_ONE);
    return;
  }
  // The box starts from the first button, so a panel with neither map nor button keeps its size as
  // it is.
  if (!p->buttons) return;
  int64_t left = p->buttons->x, top = p->buttons->y;
  int64_t right = left + p->buttons->width, bottom = top + p->buttons->height;
  auto widen = [&](int64_t x, int64_t y, int64_t w, int64_t h) {
    left = std::min(left, x), top = std::min(top, y);
    right = std::max(right, x + w), bottom = std::max(bottom, y + h);
  };
  for (const PanelButton* e = p->buttons; e; e = e->next) widen(e->x, e->y, e->width, e->height);
  for (const PanelSlider* e = p->sliders; e; e = e->next) {
    int64_t length = e->length;
    // The length runs along the slider's direction, and the knob gives the extent across it.
    if (e->vertical) widen(e->x, e->y, e->knob_width, length);
    else widen(e->x, e->y, length, e->knob_height);
  }
  for (const PanelMtext* e = p->mtexts; e; e = e->next) widen(e->x, e->y, e->width, e->height);
  // The corner stays in whole pixels, the size becomes Fixed. Buttons of 30 by 10 at (10, 20) and
  // (50, 20) give the corner 10, 20, the width 70 * 1024 = 71680 and the height 10240.
  p->bounds_x = fix_saturate32(left);
  p->bounds_y = fix_saturate32(top);
  p->height = fix_saturate32((bottom - top) * FIXED_ONE);
  p->width = fix_saturate32((right - left) * FIXED_ONE);
}

// The three entry points bind the handlers to the shared working records, so a block's statements
// add up in one record from call to call.
int qsc_parse_panel_property() { return panel_statement(&scr_panel_work); }
int qsc_parse_text_property() { return text_statement(&scr_text_work); }
int qsc_parse_overlay_property() { return overlay_statement(&scr_overlay_work); }
