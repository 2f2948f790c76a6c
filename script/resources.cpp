// The script's resource statements and records, the WAY records and the
// helpers the body parsers share.
#include "script/resources.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/audio/sound.h"
#include "core/engine_state.h"
#include "core/files.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/platform/plat_sys.h"
#include "render_sw/capture.h"
#include "render_sw/compiled.h"
#include "render_sw/palette.h"
#include "render_sw/panel.h"
#include "render_sw/screen.h"
#include "render_sw/text.h"
#include "script/base/lexer.h"
#include "script/base/parse_util.h"
#include "script/base/records.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/blocks.h"
#include "script/operand.h"
#include "world/define.h"
#include "world/records/world.h"

// Script statements become resource records here: strings, pictures, fonts, animations, models,
// sounds and ways. A handler tests the current keyword, reads its operands from the lexer and
// calls the matching define function, which binds a symbol, creates or reuses a record on its
// world list and loads the file. Handlers return 0 for a keyword that is not theirs, 1 when done
// and a negative value on error. The load mode decides whether names may return and whether data
// is read. While a database is built, records may borrow each other's data, so the release code at
// the end must tell owners from borrowers.
Model* world_current_model = nullptr;
// Set by qsc_define_string on success; null after a failed definition and after qsc_free_strings.
StringDef* qsc_last_string = nullptr;

namespace {

// Value cells made for number operands (FEATURE statements); freed with the resources.
struct ConstantCell {
  // The list is handed to mem_free_chain as a plain void** chain, so the link has to stay the
  // first member.
  ConstantCell* next;
  Fixed value;
};
// Equal numbers are not merged: two operands with the value 5 get two cells.
ConstantCell* constant_cells = nullptr;

// On a reload a name that exists already means its record is filled again, not that it is a
// duplicate.
bool reloading() { return (world_load_mode & WORLD_LOAD_RELOAD) != 0; }
// With this bit the records and symbols are still made, but most define functions return before
// they open a file.
bool skipping_data() { return (world_load_mode & WORLD_LOAD_SKIP_DATA) != 0; }
// Handlers that test this still read all their operands first, so that the lexer stands behind the
// statement, and then leave the existing record alone.
bool recompiling() { return (world_load_mode & WORLD_LOAD_RECOMPILE) != 0; }

// The resource's symbol: the new entry, or the existing one of this kind
// (*existing then holds its record). Null with *result set when none results.
Symbol* bind_resource(const char* name, SymbolKind kind, void** existing, int* result) {
  *existing = nullptr;
  // The entry is inserted without a record, and the caller attaches one later. The entry itself
  // comes back through sym_last, not through the return value.
  int r = sym_insert(name, kind, nullptr);
  if (r == -2) {
    *result = -2;
    return nullptr;
  }
  // An entry without a record is accepted; one that holds a record of another kind is refused with
  // -1, and no message is given here.
  if (!sym_last || (sym_last->object && sym_last->kind != kind)) {
    *result = -1;
    return nullptr;
  }
  *existing = sym_last->object;
  *result = 0;
  return sym_last;
}

// Common steps 1 to 3 for list records whose layout starts with number and next.
// Gives the record (new, or a reused one in *reused), or null with *result set.
template <typename T>
T* resource_record(const char* name, SymbolKind kind, T** list, bool allow_second, bool* reused, int* result) {
  *reused = false;
  void* existing = nullptr;
  Symbol* sym = bind_resource(name, kind, &existing, result);
  if (!sym) return nullptr;
  // A taken name goes on to a second record only when allow_second is set and this is no reload.
  // Otherwise it is an error, or on a reload the old record is reused.
  if (existing && !(allow_second && !reloading())) {
    if (!reloading()) {
      msg_report_error("there is %s %s already", sym_kind_phrase(kind), sym->name);
      *result = -1;
      return nullptr;
    }
    *reused = true;
    // The record keeps its number, name and place in the list. Its old data is still attached, and
    // the caller has to release that before loading anew.
    return static_cast<T*>(existing);
  }
  T* record = static_cast<T*>(mem_alloc(sizeof(T)));
  if (!record) {
    *result = -2;
    return nullptr;
  }
  // The newest record is the head and has the highest number, so the next number comes from the
  // head without a walk: 1, 2, 3 in order of definition.
  record->number = *list ? (*list)->number + 1 : 1;
  record->next = *list;
  *list = record;
  // From here on the name is defined. If loading fails later, the record stays on its list without
  // usable data and is freed with the others.
  sym->object = record;
  // The name is the symbol's own string, not a copy, so the release functions here never free it.
  record->name = sym->name;
  return record;
}

// A copy of the name in a fresh block that the record's allocation owns.
char* copy_file_name(const char* file) {
  // The extra byte takes the closing zero along.
  size_t n = std::strlen(file) + 1;
  char* copy = static_cast<char*>(mem_alloc(n));
  if (copy) std::memcpy(copy, file, n);
  return copy;
}

void free_sound_data(SoundDef* s) {
  // The sound system has to let go of the object while its record and data still exist.
  snd_forget_object(s);
  // A shared sound borrowed both record and data from another SoundDef, so only the pointers are
  // dropped. The flag is cleared after both tests have used it.
  if (!s->shared) snd_free_record(static_cast<SoundRecord*>(s->sound));
  if (!s->shared) mem_free(s->data);
  s->data = nullptr;
  s->sound = nullptr;
  s->shared = 0;
  // mem_free gives back a null pointer, so the assignment frees the block and clears the field in
  // one step. The file name is each record's own copy, even when the data is shared.
  s->file = mem_free(s->file);
  s->size = 0;
  s->kind = 0;
}

void free_font_data(FontDef* f) {
  f->code = mem_free(f->code);
  f->source = mem_free(f->source);
  // Glyph pointers are only cleared; the blocks that the font frees are code and source.
  for (CompiledBitmap*& g : f->glyphs) g = nullptr;
  f->image_w = f->image_h = 0;
  f->glyph_count = f->cells_per_row = 0;
  f->digit_font = 0;
}

void free_ovly_data(OverlayImage* o) {
  o->image = mem_free(o->image);
  o->pixels = mem_free(o->pixels);
  o->width = o->height = 0;
}

void free_model_data(Model* m) {
  model_free_parts(m);
  // The file name is an array inside the record, so it is emptied and not freed.
  m->file[0] = 0;
}

// The four optional numbers of BMAP and OVLY: none, or all four.
int read_cut_out(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  *x = *y = *w = *h = 0;
  // Without further operands all four stay 0, and a width of 0 later means the whole picture.
  if (!qsc_more_tokens()) return 0;
  int32_t* cells[4] = {x, y, w, h};
  for (int32_t* cell : cells) {
    // Once one number is there, the rest are required: a statement with only x and y fails with
    // -1.
    qsc_lexer.token_required = 1;
    if (qsc_read_integer() != 0) return -1;
    *cell = qsc_lexer.number_int;
  }
  return 0;
}

// The statement's name and file operands.
bool read_name_and_file(const char** name, const char** file) {
  *name = qsc_required_token();
  if (!*name) return false;
  *file = qsc_required_token();
  return *file != nullptr;
}

// A missing name matches nothing, not even another missing name. Upper and lower case count as
// equal.
bool same_file(const char* a, const char* b) { return a && b && sym_compare_nocase(a, b) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

void qsc_free_list(void** head) { mem_free_chain(head); }

const char* qsc_file_extension(const char* name) {
  if (!name) return "";
  // The search stops at the first dot, so "a.b.pcx" gives ".b.pcx". A name without a dot comes
  // back whole, not as an empty string.
  const char* dot = std::strchr(name, '.');
  return dot ? dot : name;
}

bool qsc_match_extension(const char* name, const char* e1, const char* e2, const char* e3) {
  if (!name) return false;
  const char* ext = qsc_file_extension(name);
  const char* wanted[3] = {e1, e2, e3};
  for (const char* e : wanted)
    if (e && sym_compare_nocase(ext, e) == 0) return true;
  // In this mode the extension may stand anywhere in the name: "step.wav.bak" passes for ".WAV"
  // here, though the exact comparison above turned it down.
  if (opt.compat368) {
    for (const char* e : wanted) {
      // An empty extension has length 0 and would match at the first character of any name, so it
      // is skipped.
      if (!e || !e[0]) continue;
      size_t n = std::strlen(e);
      for (const char* p = name; *p; ++p)
        if (sym_compare_nocase_n(p, e, n) == 0) return true;
    }
  }
  return false;
}

ImageData* qsc_load_image_by_type(const char* file) {
  // The loader is chosen by the type derived from the file name; .LBM and .BBM share one. A null
  // result for an unknown type has already been reported.
  switch (img_type_of(file)) {
    case IMG_TX: return img_load_tx(file);
    case IMG_LBM:
    case IMG_BBM: return img_load_pbm(file);
    case IMG_PCX: return img_load_pcx(file);
    default:
      msg_report_error("%s is no picture that can be read: .TX, .LBM, .BBM, .PCX and .QXT are", file);
      return nullptr;
  }
}

// The caller gets an address to read later, not a value. For a skill it is the live cell, so later
// changes are seen. For a number it is a new cell that lives until qsc_free_resources.
Fixed* qsc_resolve_value_cell(const char* text) {
  OperandRef ref{};
  if (!qsc_resolve_operand(text, &ref)) return nullptr;
  if (ref.symbol_kind == static_cast<int32_t>(SYM_SKILL) && ref.mode == 0 && ref.cell)
    return static_cast<Fixed*>(ref.cell);
  // Neither base nor cell means that the operand refers to no stored place, so its value needs a
  // cell of its own.
  if (!ref.base && !ref.cell && ref.kind == static_cast<int32_t>(SYM_NUMBER)) {
    auto* c = static_cast<ConstantCell*>(mem_alloc(sizeof(ConstantCell)));
    if (!c) return nullptr;
    c->value = static_cast<Fixed>(ref.value);
    c->next = constant_cells;
    constant_cells = c;
    return &c->value;
  }
  // An object's field or a flag is no plain value cell.
  msg_report_error("%s is no number or skill whose value can be read here", text);
  return nullptr;
}

void qsc_show_load_progress() {
  // A stopped engine prints a dot for each resource; a running one gets a tick of the palette
  // animation instead.
  if (eng_stopped) {
    msg_printf(".");
    plat_progress_hook();
  } else {
    pal_anim_tick();
  }
}

// ---------------------------------------------------------------------------
// STRING

int32_t qsc_count_lines(const char* text) {
  // The count starts at 1, so an empty or null text is one line, "a\nb" is two, and a newline at
  // the end adds one more.
  int32_t lines = 1;
  for (const char* p = text; p && *p; ++p)
    if (*p == '\n') ++lines;
  return lines;
}

int qsc_text_hold(StringDef* string, const char* text) {
  if (!string || !text) return -1;
  size_t n = std::strlen(text);
  // One byte more than text and closing zero need: "abc" gets 5 bytes, and capacity records that
  // 5.
  char* copy = static_cast<char*>(mem_alloc(n + 2));
  if (!copy) return -2;
  std::memcpy(copy, text, n + 1);
  // Both copies are made before the old ones are freed, so running out of memory leaves the string
  // with its previous text.
  char* script_copy = static_cast<char*>(mem_alloc(n + 1));
  if (!script_copy) {
    mem_free(copy);
    return -2;
  }
  std::memcpy(script_copy, text, n + 1);
  mem_free(string->text);
  mem_free(string->script_text);
  string->text = copy;
  string->script_text = script_copy;
  string->capacity = static_cast<int32_t>(n + 2);
  string->editing = 0;
  string->cursor = -1;
  string->line_count = qsc_count_lines(text);
  return 1;
}

int qsc_define_string(const char* text, const char* name) {
  // Cleared first, so that after any failure the pointer does not still name an earlier string.
  qsc_last_string = nullptr;
  if (!text || !name) {
    msg_report_error("a STRING needs a name and a text");
    return -1;
  }
  // A single space as the name stands for a string without a symbol. It cannot be looked up, and
  // each such call makes a new record.
  bool anonymous = std::strcmp(name, " ") == 0;
  Symbol* sym = nullptr;
  if (!anonymous) {
    void* existing = nullptr;
    int result = 0;
    sym = bind_resource(name, SYM_STRING, &existing, &result);
    if (!sym) return result;
    if (existing) {
      // A STRING may be defined again at any time: only its text changes.
      auto* s = static_cast<StringDef*>(existing);
      int r = qsc_text_hold(s, text);
      if (r < 0) return r;
      qsc_last_string = s;
      return 0;
    }
  }
  auto* s = static_cast<StringDef*>(mem_alloc(sizeof(StringDef)));
  if (!s) return -2;
  // The text is attached before the record joins the list, so a failure only has to free the
  // record itself.
  int r = qsc_text_hold(s, text);
  if (r < 0) {
    mem_free(s);
    return r;
  }
  s->number = world_strings ? world_strings->number + 1 : 1;
  s->next = world_strings;
  world_strings = s;
  if (sym) {
    sym->object = s;
    s->name = sym->name;
  } else {
    // This literal belongs to no symbol. qsc_free_strings compares with it to know that there is
    // no entry to delete.
    s->name = const_cast<char*>(" ");
  }
  qsc_last_string = s;
  return 0;
}

int qsc_handle_string() {
  if (!qsc_keyword_is("STRING")) return 0;
  const char* name = qsc_required_token();
  if (!name) return -1;
  const char* text = qsc_required_token();
  if (!text) return -1;
  // Only the bare word NULL gives an empty text; a quoted "NULL" keeps its four letters.
  if (qsc_lexer.token_kind != TOK_STRING && sym_compare_nocase(text, "NULL") == 0) text = "";
  int r = qsc_define_string(text, name);
  return r < 0 ? r : 1;
}

// ---------------------------------------------------------------------------
// BMAP

int qsc_define_bmap(const char* file, const char* name, int32_t x, int32_t y, int32_t width, int32_t height) {
  bool reused = false;
  int result = 0;
  Bitmap* b = resource_record(name, SYM_BMAP, &world_bmaps, false, &reused, &result);
  if (!b) return result;
  if (reused) {
    // A file name in the record means that it owns its pixels. Without one they were borrowed, or
    // there are none, so dropping the pointer below is enough.
    if (b->file[0]) img_bitmap_free_pixels(b);
    b->pixels = nullptr;
    b->width = b->height = 0;
    b->cut_x = b->cut_y = 0;
    b->file[0] = 0;
  }
  b->flags = 0;
  // The name can now be used by other statements, though the bitmap has no pixels.
  if (skipping_data()) return 0;
  if (!file || !file[0]) {
    msg_report_error("a BMAP needs a file");
    return -1;
  }
  if (db_building) {
    for (Bitmap* o = world_bmaps; o; o = o->next) {
      // Only a record with pixels and a file name can lend. That rules out borrowers, so pixels
      // always come from their owner.
      if (o == b || !o->pixels || !o->file[0] || !same_file(o->file, file)) continue;
      // A requested width of 0 asks for the whole picture, and a cut_x of -1 in the other record
      // is taken as the mark of one.
      bool whole = width == 0 && o->cut_x == -1;
      // A cut-out matches only if all four numbers agree: 0, 0, 32, 32 does not borrow from 0, 0,
      // 64, 64 of the same file.
      bool same_cut = width != 0 && o->cut_x == x && o->cut_y == y && o->width == width && o->height == height;
      if (!whole && !same_cut) continue;
      // The cached picture is dropped if it belongs to another file; one of this file stays for
      // further cut-outs.
      if (!img_cache_is_file(file)) img_cache_drop();
      // Borrowed pixels: the record has no file name, so it never frees them.
      b->pixels = o->pixels;
      b->width = o->width;
      b->height = o->height;
      b->cut_x = o->cut_x;
      b->cut_y = o->cut_y;
      return 0;
    }
  }
  return img_bitmap_load(b, file, x, y, width, height) == 0 ? 0 : -1;
}

int qsc_parse_bmap_arguments(const char* name) {
  const char* file = qsc_required_token();
  if (!file) return -1;
  int32_t x, y, w, h;
  if (read_cut_out(&x, &y, &w, &h) != 0) return -1;
  // Comes after the operands, so that a recompile still checks their form.
  if (recompiling()) return 0;
  return qsc_define_bmap(file, name, x, y, w, h);
}

int qsc_handle_bmap() {
  if (!qsc_keyword_is("BMAP")) return 0;
  const char* name = qsc_required_token();
  if (!name) return -1;
  // Every failure becomes -1 here, running out of memory included.
  return qsc_parse_bmap_arguments(name) < 0 ? -1 : 1;
}

void qsc_free_bitmaps() {
  while (Bitmap* b = world_bmaps) {
    world_bmaps = b->next;
    // The capture code must forget these pixels before they are freed, whether this record owns
    // them or borrowed them.
    capture_forget(b->pixels);
    // Borrowers have no file name, so shared pixels are freed once, with their owner.
    if (b->file[0]) mem_free(b->pixels);
    mem_free(b);
  }
  img_cache_drop();
}

// ---------------------------------------------------------------------------
// OVLY

int qsc_define_ovly(const char* file, const char* name, int32_t x, int32_t y, int32_t width, int32_t height) {
  msg_reports_armed = 1;
  if (!file || !file[0] || !name || !name[0]) {
    msg_report_error("an OVLY needs a name and a file");
    return -1;
  }
  bool reused = false;
  int result = 0;
  OverlayImage* o = resource_record(name, SYM_OVLY, &world_ovlys, false, &reused, &result);
  if (!o) return result;
  if (reused) free_ovly_data(o);
  // Success is 1 in this function, while the BMAP, FONT, FLIC and SOUND definitions return 0.
  if (skipping_data()) return 1;
  int32_t w = width, h = height;
  // A width of 0 asks for the whole picture, so a height given with it is ignored. The image call
  // then stores the real size in w and h.
  if (width == 0) h = 0;
  uint8_t* pixels = img_get_bitmap(file, x, y, &w, &h);
  if (!pixels) return -1;
  o->width = w;
  o->height = h;
  o->pixels = pixels;  // kept: a new pitch compiles the program again
  o->image = img_compile_bitmap(w, h, pixels);
  // If compiling fails, the pixels remain with the record, and free_ovly_data releases them later.
  return o->image ? 1 : -2;
}

// ---------------------------------------------------------------------------
// FONT

int qsc_define_font(const char* file, const char* name, int32_t cell_w, int32_t cell_h) {
  bool reused = false;
  int result = 0;
  FontDef* f = resource_record(name, SYM_FONT, &world_fonts, false, &reused, &result);
  if (!f) return result;
  if (reused) free_font_data(f);
  // The cell size is stored before the early return, so a font whose data is skipped still knows
  // it.
  f->cell_w = cell_w;
  f->cell_h = cell_h;
  if (skipping_data()) return 0;
  int32_t w = 0, h = 0;
  uint8_t* pixels = img_get_bitmap(file, 0, 0, &w, &h);
  if (!pixels) return -1;
  // The test for positive sizes stands first because it keeps the remainders from dividing by
  // zero. The products are 64-bit so that a large picture cannot overflow them.
  if (cell_w <= 0 || cell_h <= 0 || w % cell_w != 0 || h % cell_h != 0 ||
      static_cast<int64_t>(w) * h / (static_cast<int64_t>(cell_w) * cell_h) > FONT_GLYPHS) {
    // The record does not own the pixels yet, so they are freed here; after f->source is set,
    // free_font_data does it.
    mem_free(pixels);
    if (cell_w <= 0 || cell_h <= 0)
      msg_report_error("a FONT's characters are at least 1 by 1 pixels");
    else if (w % cell_w != 0 || h % cell_h != 0)
      msg_report_error("%s is %dx%d pixels, which %dx%d characters do not divide", file, w, h, cell_w, cell_h);
    else
      msg_report_error("%s holds more than the %d characters of a FONT", file, FONT_GLYPHS);
    return -1;
  }
  f->source = pixels;
  f->image_w = static_cast<uint32_t>(w);
  f->image_h = static_cast<uint32_t>(h);
  // A 256x128 picture with 16x16 cells gives 32768 / 256 = 128 glyphs, in rows of 256 / 16 = 16.
  f->glyph_count = static_cast<int32_t>(static_cast<int64_t>(w) * h / (static_cast<int64_t>(cell_w) * cell_h));
  f->cells_per_row = w / cell_w;
  // The number of glyphs alone decides this: an 88x8 picture with 8x8 cells has 11 and counts as a
  // digit font.
  f->digit_font = f->glyph_count == 3 || f->glyph_count == 11;
  return scr_font_build_glyphs(f) < 0 ? -1 : 0;
}

int qsc_handle_font() {
  if (!qsc_keyword_is("FONT")) return 0;
  const char* name;
  const char* file;
  if (!read_name_and_file(&name, &file)) return -1;
  if (qsc_read_integer() != 0) return -1;
  int32_t w = qsc_lexer.number_int;
  if (qsc_read_integer() != 0) return -1;
  int32_t h = qsc_lexer.number_int;
  // Name, file and both sizes have been read by now, so the lexer is behind the statement.
  if (recompiling()) return 1;
  int r = qsc_define_font(file, name, w, h);
  qsc_show_load_progress();
  return r < 0 ? r : 1;
}

// ---------------------------------------------------------------------------
// FLIC

int qsc_define_flic(const char* file, const char* name) {
  if (!file || !file[0] || !name || !name[0]) {
    msg_report_error("a FLIC needs a name and a file");
    return -1;
  }
  bool reused = false;
  int result = 0;
  Flic* f = resource_record(name, SYM_FLIC, &world_flics, false, &reused, &result);
  if (!f) return result;
  if (reused) flic_free_data(f);
  if (skipping_data()) return 0;
  if (db_building) {
    for (Flic* o = world_flics; o; o = o->next) {
      // The lender must hold data of its own: the new record itself, empty records and borrowers
      // are passed over.
      if (o == f || !o->data || o->shared || !same_file(o->file, file)) continue;
      // Rows of a database share the one copy of the animation's bytes.
      f->data = o->data;
      // Marks the bytes as another record's. The file name below is still a separate copy for this
      // record.
      f->shared = 1;
      f->size = o->size;
      f->frames = o->frames, f->width = o->width, f->height = o->height;
      f->first_frame = o->first_frame, f->speed = o->speed;
      f->file = copy_file_name(file);
      return f->file ? 0 : -2;
    }
  }
  f->file = copy_file_name(file);
  if (!f->file) return -2;
  return flic_open(file, f) ? 0 : -1;
}

int qsc_handle_flic() {
  if (!qsc_keyword_is("FLIC")) return 0;
  const char* name;
  const char* file;
  if (!read_name_and_file(&name, &file)) return -1;
  // Checked before the recompile test, so a wrong extension is an error in that mode too.
  if (!qsc_match_extension(file, ".FLI", ".FLC", ".QXT")) {
    msg_report_error("%s is no FLIC file: .FLI, .FLC and .QXT are", file);
    return -1;
  }
  if (recompiling()) return 1;
  int r = qsc_define_flic(file, name);
  qsc_show_load_progress();
  return r < 0 ? r : 1;
}

// ---------------------------------------------------------------------------
// MODEL

int qsc_define_model(const char* file, const char* name) {
  bool reused = false;
  int result = 0;
  Model* m = resource_record(name, SYM_MODEL, &world_models, false, &reused, &result);
  if (!m) return result;
  // Set before the file is loaded, so the model is current even when loading fails.
  world_current_model = m;
  if (reused) free_model_data(m);
  if (!file || !file[0]) {
    msg_report_error("a MODEL needs a file");
    return -1;
  }
  // The stored name is cut to the size of the array, but model_load gets the full one.
  std::snprintf(m->file, sizeof m->file, "%s", file);
  if (!model_load(file, m)) {
    // A size of 0 means that no bytes came from the file, which is reported as a file problem;
    // otherwise the contents could not be understood.
    if (file_last_size == 0)
      file_report_unloadable(file);
    else
      msg_report_error("%s is no model that can be read", file);
    return -1;
  }
  return 0;
}

int qsc_handle_model() {
  if (!qsc_keyword_is("MODEL")) return 0;
  const char* name;
  const char* file;
  if (!read_name_and_file(&name, &file)) return -1;
  // There is no test for a recompile or for skipped data on this path, so each MODEL statement
  // loads its file.
  int r = qsc_define_model(file, name);
  return r < 0 ? r : 1;
}

// ---------------------------------------------------------------------------
// SOUND and MUSIC

int qsc_define_sound(const char* file, const char* name) {
  bool reused = false;
  int result = 0;
  // With opt.v308 a SOUND name may be defined twice outside a reload. Both records stay on the
  // list, and the symbol leads to the newer one.
  SoundDef* s = resource_record(name, SYM_SOUND, &world_sounds, opt.v308 != 0, &reused, &result);
  if (!s) return result;
  if (reused) free_sound_data(s);
  // Without an open sound device the record exists but holds no data, and the file is neither
  // checked nor read.
  if (skipping_data() || !snd_device_open()) return 0;
  if (!file || !file[0]) {
    msg_report_error("a SOUND needs a file");
    return -1;
  }
  if (db_building) {
    for (SoundDef* o = world_sounds; o; o = o->next) {
      if (o == s || !o->data || o->shared || !same_file(o->file, file)) continue;
      s->data = o->data;
      // The prepared sound record is borrowed along with the raw data, and the shared flag
      // protects both from being freed twice.
      s->sound = o->sound;
      s->kind = o->kind;
      s->size = o->size;
      s->shared = 1;
      s->file = copy_file_name(file);
      return s->file ? 0 : -2;
    }
  }
  s->file = copy_file_name(file);
  if (!s->file) return -2;
  uint8_t* data = file_load_named(file);
  if (!data) {
    file_report_unloadable(file);
    return -1;
  }
  int32_t kind = snd_kind_of_file(file);
  if (!kind) {
    // The data is not in the record yet, so nothing else would free it.
    mem_free(data);
    msg_report_error("%s is no sound or song file that can be played", file);
    return -1;
  }
  // file_last_size still belongs to the load above; another file load between the two would give
  // the sound a wrong length.
  s->sound = snd_make_record(kind, data, file_last_size);
  s->data = data;
  s->size = static_cast<uint32_t>(file_last_size);
  s->kind = kind;
  return 0;
}

int qsc_handle_sound() {
  bool sound = qsc_keyword_is("SOUND");
  bool music = !sound && qsc_keyword_is("MUSIC");
  if (sound || music) {
    const char* name;
    const char* file;
    if (!read_name_and_file(&name, &file)) return -1;
    // MUSIC accepts two extensions, so the third is null and is skipped by the comparison. Both
    // statements make the same kind of record, and their names share SYM_SOUND.
    bool ok = sound ? qsc_match_extension(file, ".WAV", ".VOC", ".QXT") : qsc_match_extension(file, ".MID", ".CMF", nullptr);
    if (!ok) {
      if (sound)
        msg_report_error("%s is no SOUND file: .WAV, .VOC and .QXT are", file);
      else
        msg_report_error("%s is no MUSIC file: .MID and .CMF are", file);
      return -1;
    }
    if (recompiling()) return 1;
    int r = qsc_define_sound(file, name);
    qsc_show_load_progress();
    return r < 0 ? r : 1;
  }
  if (qsc_keyword_is("MIDI_PITCH")) {
    // The number is read to move past it, and its value is not used. The bank statements below
    // treat their file operand the same way.
    if (qsc_read_integer() != 0) return -1;
    return 1;
  }
  if (qsc_keyword_is("DRUMBANK") || qsc_keyword_is("IBANK") || qsc_keyword_is("WBANK"))
    return qsc_required_token() ? 1 : -1;
  return 0;
}

// ---------------------------------------------------------------------------
// LAYERS, OVLY, MSPRITE, BACKDROP

int qsc_handle_layers() {
  if (qsc_keyword_is("OVLY")) {
    const char* name;
    const char* file;
    if (!read_name_and_file(&name, &file)) return -1;
    int32_t x, y, w, h;
    if (read_cut_out(&x, &y, &w, &h) != 0) return -1;
    if (recompiling()) return 1;
    qsc_show_load_progress();
    int r = qsc_define_ovly(file, name, x, y, w, h);
    return r < 0 ? r : 1;
  }
  if (qsc_keyword_is("LAYERS")) {
    // The position in the list is the slot number. Slots beyond the end of the list keep what they
    // had.
    for (int i = 0;; ++i) {
      const char* word;
      if (i == 0) {
        word = qsc_required_token();
        if (!word) return -1;
      } else {
        // Only the first name is required. The setting goes back to 1 right after the optional
        // read, so that later statements again report missing operands.
        qsc_lexer.token_required = 0;
        word = qsc_next_token_optional();
        qsc_lexer.token_required = 1;
        if (!word) return 1;
      }
      // Tested after a word was read, so a list that fills exactly all slots is accepted and only
      // one more name fails.
      if (i >= SCR_OVERLAY_SLOTS) {
        msg_report_error("LAYERS lists at most %d overlays", SCR_OVERLAY_SLOTS);
        return -1;
      }
      // NULL empties its slot but still uses up the position: "a, NULL, b" sets slots 0 and 2 and
      // clears slot 1.
      if (sym_compare_nocase(word, "NULL") == 0) {
        scr_overlay_slots[i] = nullptr;
        continue;
      }
      void* overlay = sym_get_object(word, SYM_OVERLAY);
      if (!overlay) return -1;
      scr_overlay_slots[i] = static_cast<Overlay*>(overlay);
    }
  }
  if (qsc_keyword_is("MSPRITE")) {
    const char* word = qsc_required_token();
    if (!word) return -1;
    // The lookup asks for an overlay, so the name must already belong to one; otherwise the
    // pointer keeps its former overlay.
    void* overlay = sym_get_object(word, SYM_OVERLAY);
    if (!overlay) return -1;
    scr_pointer_overlay = static_cast<Overlay*>(overlay);
    return 1;
  }
  if (qsc_keyword_is("BACKDROP")) {
    const char* word = qsc_required_token();
    if (!word) return -1;
    void* texture = sym_get_object(word, SYM_TEXTURE);
    if (!texture) return -1;
    scr_backdrop_texture = static_cast<Texture*>(texture);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// WAYs

Way* qsc_create_way(const char* name, int32_t number) {
  msg_reports_armed = 1;
  auto* way = static_cast<Way*>(mem_alloc(sizeof(Way)));
  if (!way) return nullptr;
  // The number -1 asks for the next free one and advances the count. Any other number is taken as
  // given and leaves the count alone.
  way->number = number == -1 ? ++world_way_count : number;
  // The way joins the world before it is named, so the null returns below must not free it.
  obj_insert_way(way);
  if (!name || !name[0]) return nullptr;
  int r = sym_insert(name, SYM_WAY, way);
  // The name has to lead to this very record. If it already belonged to something else, the caller
  // gets null.
  if (r != 0 || !sym_last || sym_last->object != way) return nullptr;
  way->name = sym_last->name;
  return way;
}

Way* qsc_find_or_create_way(const char* name) {
  msg_reports_armed = 0;  // a new name is no error
  Way* way = static_cast<Way*>(sym_get_object(name, SYM_WAY));
  // Reports are switched on again before a way is created, so that real errors there are shown.
  msg_reports_armed = 1;
  return way ? way : qsc_create_way(name, -1);
}

Way* qsc_add_way_point(Way* way, int32_t x, int32_t y) {
  if (!way) return nullptr;
  auto* node = static_cast<WaySourcePoint*>(mem_alloc(sizeof(WaySourcePoint)));
  if (!node) return nullptr;
  node->x = static_cast<float>(x);
  node->y = static_cast<float>(y);
  // The walk to the last link keeps the points in the order they were added. point_count is not
  // changed here, though qsc_build_way_points relies on it.
  WaySourcePoint** link = &way->source;
  while (*link) link = &(*link)->next;
  *link = node;
  return way;
}

Way* qsc_build_way_points(Way* way) {
  if (!way || way->point_count <= 0) return nullptr;
  // The old array goes first; if the new one cannot be allocated, the way is left without points.
  way->points = mem_free(way->points);
  auto* points = static_cast<WayPoint*>(mem_alloc(sizeof(WayPoint) * static_cast<size_t>(way->point_count)));
  if (!points) return nullptr;
  WaySourcePoint* node = way->source;
  // Stops at the count or at the end of the source list, whichever comes first, so neither is
  // overrun.
  for (int32_t i = 0; i < way->point_count && node; ++i, node = node->next) {
    // Source coordinates are in thousandths: 2500 becomes 2.5 and is then turned into fixed point.
    points[i].x = qsc_real_to_fixed(static_cast<double>(node->x) / 1000.0);
    points[i].y = qsc_real_to_fixed(static_cast<double>(node->y) / 1000.0);
  }
  way->points = points;
  return way;
}

// ---------------------------------------------------------------------------
// Release

void qsc_free_strings() {
  // The head moves on before the record is freed, so the list never leads to released memory. The
  // other release loops work the same way.
  while (StringDef* s = world_strings) {
    world_strings = s->next;
    if (s->name && std::strcmp(s->name, " ") != 0) {
      // Deleting by name takes the first visible entry, which under -V308 may
      // be another kind's; the string's own entry must not keep the freed record.
      Symbol* own = sym_lookup_typed(s->name, SYM_STRING);
      // The entry is detached only if it holds this record, so another string under the same name
      // is not cut off.
      if (own && own->object == s) own->object = nullptr;
      sym_delete(s->name, 0);
    }
    mem_free(s->text);
    mem_free(s->script_text);
    mem_free(s);
  }
  qsc_last_string = nullptr;
}

void qsc_free_models() {
  while (Model* m = world_models) {
    world_models = m->next;
    free_model_data(m);
    mem_free(m);
  }
  // The current model was one of the freed records, so the pointer must not outlive them.
  world_current_model = nullptr;
}

void qsc_free_resources() {
  qsc_free_bitmaps();
  while (OverlayImage* o = world_ovlys) {
    world_ovlys = o->next;
    free_ovly_data(o);
    mem_free(o);
  }
  while (FontDef* f = world_fonts) {
    world_fonts = f->next;
    free_font_data(f);
    mem_free(f);
  }
  while (Flic* f = world_flics) {
    world_flics = f->next;
    flic_free_data(f);
    mem_free(f);
  }
  while (SoundDef* s = world_sounds) {
    world_sounds = s->next;
    // Borrowers only drop their pointers here, while an owner frees its record and data.
    free_sound_data(s);
    mem_free(s);
  }
  // Addresses that qsc_resolve_value_cell gave out for plain numbers end here, so nothing may read
  // through them afterwards.
  mem_free_chain(reinterpret_cast<void**>(&constant_cells));
}

void qsc_forget_screen_cells() {
  // The slots only point at records and do not own them, so they are cleared without freeing
  // anything.
  for (Overlay*& slot : scr_overlay_slots) slot = nullptr;
  for (ScreenObject*& slot : scr_panel_slots) slot = nullptr;
  for (ScreenObject*& slot : scr_text_slots) slot = nullptr;
  scr_pointer_overlay = nullptr;
  scr_backdrop_texture = nullptr;
  scr_forget_slots();
  // A parse that stopped inside a block leaves the working record's parts.
  scr_free_panel_elements(&scr_panel_work);
  // The working records are kept; only the blocks attached to them are freed, and the pointers
  // become null, so a second call does no harm.
  scr_overlay_work.frames = mem_free(scr_overlay_work.frames);
  scr_text_work.strings = mem_free(scr_text_work.strings);
  qsc_current_screen_object = nullptr;
}
