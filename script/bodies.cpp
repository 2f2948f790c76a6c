// Body parsers of REGION, PALETTE, VIEW and SKILL blocks.
#include "script/bodies.h"

#include <cstddef>
#include <cstring>

#include "core/msg.h"
#include "core/options.h"
#include "render_sw/image.h"
#include "render_sw/palette.h"
#include "script/action.h"
#include "script/lexer.h"
#include "script/parse_util.h"
#include "script/resources.h"
#include "script/symbols.h"
#include "world/define.h"
#include "world/world.h"

RegionDef* obj_current_region_def = nullptr;

namespace {

struct FlagWord {
  const char* word;
  uint32_t bits;
};

constexpr FlagWord kRegionFlags[] = {
    {"BASE", 0x00000010},          {"STICKY", 0x00000800},        {"FLAG1", 0x00001000},
    {"FLAG2", 0x00002000},         {"FLAG3", 0x00004000},         {"FLAG4", 0x00008000},
    {"FLAG5", 0x00010000},         {"FLAG6", 0x00020000},         {"FLAG7", 0x00040000},
    {"FLAG8", 0x00080000},         {"FLOOR_LIFTED", 0x00100000},  {"FLOOR_ASCEND", 0x00100000},
    {"FLOOR_DESCEND", 0x00200000}, {"CEIL_ASCEND", 0x00400000},   {"CEIL_LIFTED", 0x00800000},
    {"CEIL_DESCEND", 0x00800000},  {"LIFTED", 0x00500000},        {"SAVE", 0x01000000},
    {"SAVE_ALL", 0x20000000},
};
constexpr FlagWord kPaletteFlags[] = {{"HARD", 0x01}, {"BLUR", 0x02}, {"AUTORANGE", 0x04}};
constexpr FlagWord kViewFlags[] = {{"VISIBLE", VIEW_VISIBLE}};
constexpr FlagWord kSkillTypes[] = {{"PLAYER", SKILL_PLAYER}, {"LOCAL", SKILL_LOCAL}, {"GLOBAL", SKILL_GLOBAL}};

constexpr auto is = qsc_keyword_is;

// Index 1..count when the keyword is the stem followed by one digit in that range, else 0.
int numbered(const char* stem, int count) {
  size_t n = std::strlen(stem);
  const char* k = qsc_lexer.keyword;
  if (sym_compare_nocase_n(k, stem, n) != 0) return 0;
  if (k[n] < '1' || k[n] > '0' + count || k[n + 1] != 0) return 0;
  return k[n] - '0';
}

constexpr auto required_token = qsc_required_token;

template <size_t N>
bool find_flag(const FlagWord (&table)[N], const char* word, uint32_t* bits) {
  for (const FlagWord& f : table)
    if (sym_compare_nocase(word, f.word) == 0) {
      *bits = f.bits;
      return true;
    }
  return false;
}

// FLAGS: the first word required, later ones optional; any other word is an error.
template <size_t N, typename T>
int read_flag_words(const FlagWord (&table)[N], T* flags) {
  const char* word = required_token();
  if (!word) return -1;
  while (word) {
    uint32_t bits = 0;
    if (!find_flag(table, word, &bits)) {
      msg_report_error(0);
      return -1;
    }
    *flags = static_cast<T>(*flags | bits);
    qsc_lexer.token_required = 0;
    word = qsc_next_token_optional();
    qsc_lexer.token_required = 1;
  }
  return 1;
}

int read_number_into(Fixed* cell) {
  if (qsc_read_number() != 0) return -1;
  *cell = qsc_lexer.number_fixed;
  return 1;
}

int read_integer_into(Fixed* cell) {
  if (qsc_read_integer() != 0) return -1;
  *cell = qsc_lexer.number_fixed;
  return 1;
}

// A GENIUS name: the object when its symbol's kind is accepted; an unknown name
// keeps a GENIUS already set and fails (unreported) otherwise.
int read_genius(WorldObject** genius, bool walls_allowed) {
  const char* name = required_token();
  if (!name) return -1;
  Symbol** bucket = sym_bucket_of(name);
  if (!bucket) return -1;
  Symbol* s = sym_find(name, *bucket);
  if (!s || !s->object) return *genius ? 1 : -1;
  bool accepted = s->kind == SYM_OBJECT || s->kind == SYM_THING || (walls_allowed && s->kind == SYM_WALL);
  if (!accepted) {
    msg_report_error(0);
    return -1;
  }
  *genius = static_cast<WorldObject*>(s->object);
  return 1;
}

// A floor or ceiling texture must be a sky, or square (its first frame's bitmap),
// unless -V308 allows any.
int read_flat_texture(Texture** cell) {
  const char* name = required_token();
  if (!name) return -1;
  auto* t = static_cast<Texture*>(sym_get_object(name, SYM_TEXTURE));
  if (!t) return -1;
  bool square = t->frames && t->frames[0].bitmap && t->frames[0].bitmap->width == t->frames[0].bitmap->height;
  if (!(t->flags & TEX_SKY) && !v308 && !square) {
    msg_report_error(0);
    return -1;
  }
  *cell = t;
  return 1;
}

int read_texture(Texture** cell) {
  const char* name = required_token();
  if (!name) return -1;
  auto* t = static_cast<Texture*>(sym_get_object(name, SYM_TEXTURE));
  if (!t) return -1;
  *cell = t;
  return 1;
}

}  // namespace

int qsc_read_action_ref(ScriptAction** slot) {
  const char* name = required_token();
  if (!name) return -1;
  *slot = qsc_get_action(name);  // NULL gives none
  return 1;
}

int qsc_parse_region_property() {
  RegionDef* d = obj_current_region_def;
  if (!d) {
    qsc_discard_rest_of_statement();
    return -3;
  }
  if (is("CEIL_TEX")) return read_flat_texture(&d->ceil_tex);
  if (is("FLOOR_TEX")) return read_flat_texture(&d->floor_tex);
  if (int n = numbered("TEXTURE", 4)) return read_texture(&d->texture[n - 1]);
  if (is("GENIUS")) return read_genius(&d->genius, true);
  if (int n = numbered("SKILL", 8)) return read_number_into(&d->skill[n - 1]);
  if (int n = numbered("FEATURE", 8)) {
    const char* text = required_token();
    if (!text) return -1;
    Fixed* cell = qsc_resolve_value_cell(text);
    if (!cell) return -1;
    // Nothing follows a feature binding at run time: the field takes the
    // cell's value as it stands now.
    d->skill[n - 1] = *cell;
    return 1;
  }
  if (is("CEIL_HGT") || is("FLOOR_HGT")) {
    if (qsc_read_number() != 0) return -1;
    (is("CEIL_HGT") ? d->ceil_hgt : d->floor_hgt) = qsc_lexer.number_real;
    return 1;
  }
  if (is("FLOOR_ANGLE")) return read_number_into(&d->floor_angle);
  if (is("CEIL_ANGLE")) return read_number_into(&d->ceil_angle);
  if (is("CEIL_OFFS_X")) return read_integer_into(&d->ceil_offs_x);
  if (is("CEIL_OFFS_Y")) return read_integer_into(&d->ceil_offs_y);
  if (is("FLOOR_OFFS_X")) return read_integer_into(&d->floor_offs_x);
  if (is("FLOOR_OFFS_Y")) return read_integer_into(&d->floor_offs_y);
  if (is("AMBIENT")) return read_number_into(&d->ambient);
  if (is("CLIP_DIST")) {
    if (read_number_into(&d->clip_dist) < 0) return -1;
    if (d->clip_dist < 0) msg_report_error(0);  // reported, but kept
    return 1;
  }
  if (is("ABOVE") || is("BELOW")) {
    Region** cell = is("ABOVE") ? &d->above : &d->below;
    const char* name = required_token();
    if (!name) return -1;
    *cell = static_cast<Region*>(sym_get_object(name, SYM_REGION));
    return 1;
  }
  if (is("IF_ENTER")) return qsc_read_action_ref(&d->if_enter);
  if (is("IF_LEAVE")) return qsc_read_action_ref(&d->if_leave);
  if (is("IF_DIVE")) return qsc_read_action_ref(&d->if_dive);
  if (is("IF_ARISE")) return qsc_read_action_ref(&d->if_arise);
  if (is("EACH_TICK")) return qsc_read_action_ref(&d->each_tick);
  if (is("EACH_CYCLE")) return qsc_read_action_ref(&d->each_cycle);
  if (is("FLAGS")) return read_flag_words(kRegionFlags, &d->flags);
  msg_report_error(0);
  return -1;
}

int qsc_parse_palette_property() {
  Palette* p = obj_current_palette;
  if (!p) {
    qsc_discard_rest_of_statement();
    return -3;
  }
  if (is("PALFILE")) {
    const char* file = required_token();
    if (!file) return -1;
    int32_t before = msg_error_count;
    if (!pal_load_file(p, file)) {
      // A reader that failed has reported already; a file without colours has not.
      if (msg_error_count == before) msg_report_error(0);
      return -1;
    }
    return 1;
  }
  if (is("RANGE")) {
    if (qsc_read_integer() != 0) return -1;
    int32_t first = qsc_lexer.number_int;
    if (qsc_read_integer() != 0) return -1;
    int32_t count = qsc_lexer.number_int;
    if (!pal_add_range(p, first, count)) {
      msg_report_error(0);
      return -1;
    }
    return 1;
  }
  if (is("CYCLE")) return read_number_into(&p->sequence);
  if (is("FLAGS")) return read_flag_words(kPaletteFlags, &p->flags);
  msg_report_error(0);
  return -1;
}

int qsc_parse_view_property() {
  if (!obj_current_view) {
    qsc_discard_rest_of_statement();
    return -3;
  }
  // The body fills the staging view; the block's end copies it into the named one.
  View* v = &obj_view_work;
  if (is("POS_X")) return read_integer_into(&v->pos_x);
  if (is("POS_Y")) return read_integer_into(&v->pos_y);
  if (is("SIZE_X")) return read_integer_into(&v->size_x);
  if (is("SIZE_Y")) return read_integer_into(&v->size_y);
  if (is("LAYER")) return read_integer_into(&v->layer);
  if (is("GENIUS")) return read_genius(&v->genius, false);
  if (is("FLAGS")) return read_flag_words(kViewFlags, &v->flags);
  msg_report_error(0);
  return -1;
}

int qsc_parse_skill_property() {
  Skill* s = obj_current_skill;
  if (!s) return 0;
  if (is("TYPE")) {
    const char* word = required_token();
    if (!word) return -1;
    uint32_t bits = 0;
    if (!find_flag(kSkillTypes, word, &bits)) {
      msg_report_error(0);
      return -1;
    }
    s->flags = static_cast<uint8_t>(s->flags | bits);
    return 1;
  }
  if (is("DEFAULT") || is("VAL")) return read_number_into(&s->val);
  if (is("MIN")) return read_number_into(&s->min);
  if (is("MAX")) return read_number_into(&s->max);
  msg_report_error(0);
  return -1;
}
