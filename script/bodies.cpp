// Body parsers of REGION, PALETTE, VIEW and SKILL blocks.
#include "script/bodies.h"

#include <cstddef>
#include <cstring>

#include "core/engine_state.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "core/options.h"
#include "core/types.h"
#include "render_sw/palette.h"
#include "render_sw/span.h"
#include "script/action.h"
#include "script/base/lexer.h"
#include "script/base/parse_util.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/operand.h"
#include "script/resources.h"
#include "world/define.h"
#include "world/records/world.h"
#include "world/texture.h"
#include "world/texture_media.h"

// Parses the statements inside REGION, PALETTE, VIEW, SKILL, TEXTURE, WALL, THING and ACTOR
// blocks, one per call. The block header leaves its record in an obj_current_ pointer; the parser
// for that block compares the lexer's keyword with its words and stores the value that follows. It
// returns 1 for an accepted statement and a negative number after a failure. Optional list entries
// are read with token_required at 0, which must be back at 1 before the next statement. In a
// TEXTURE the order matters: SIDES and CYCLES size the frame table that BMAPS allocates, and later
// statements write into that table.
RegionDef* obj_current_region_def = nullptr;

namespace {

// One word may stand for several bits, as LIFTED does among the region flags.
struct FlagWord {
  const char* word;
  uint32_t bits;
};

// Some words share bits: FLOOR_LIFTED equals FLOOR_ASCEND, and CEIL_LIFTED equals CEIL_DESCEND.
// LIFTED is FLOOR_ASCEND and CEIL_ASCEND together, 0x00100000 + 0x00400000 = 0x00500000.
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
  // With stem SKILL and count 8, SKILL3 gives 3, while SKILL, SKILL9 and SKILL12 give 0. The
  // character after the digit is looked at only once a digit was found, so the test stays within
  // the string. The count must be at most 9.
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
  // Bits are added one word at a time, so words ahead of a wrong one stay set and a second FLAGS
  // statement adds to the first.
  while (word) {
    uint32_t bits = 0;
    if (!find_flag(table, word, &bits)) {
      msg_report_error("%s is not a FLAGS word of a %s", word, qsc_block_word(qsc_lexer.block_mode));
      return -1;
    }
    *flags = static_cast<T>(*flags | bits);
    qsc_lexer.token_required = 0;
    word = qsc_next_token_optional();
    qsc_lexer.token_required = 1;
  }
  return 1;
}

// The cell changes only after a successful read, so a failed statement leaves the earlier value.
int read_number_into(Fixed* cell) {
  if (qsc_read_number() != 0) return -1;
  *cell = qsc_lexer.number_fixed;
  return 1;
}

// Refuses fractions but still stores a Fixed, so POS_X 3 becomes 3 * 1024 = 3072, the scale in
// which qsc_end_view compares it with the screen.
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
  const char* wanted = walls_allowed ? "a wall, a thing or an actor" : "a thing or an actor";
  // Searched by name without a kind, so that a symbol of the wrong kind can be described in the
  // report instead of passing for unknown.
  Symbol* s = sym_find(name, *bucket);
  if (!s || !s->object) {
    if (*genius) return 1;
    msg_report_error("GENIUS names %s, and %s names nothing that is defined", wanted, name);
    return -1;
  }
  // A REGION allows walls as its GENIUS, a VIEW does not.
  bool accepted = s->kind == SYM_OBJECT || s->kind == SYM_THING || (walls_allowed && s->kind == SYM_WALL);
  if (!accepted) {
    msg_report_error("GENIUS names %s, and %s is %s", wanted, name, sym_kind_phrase(s->kind));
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
  // A texture without frames or without a first bitmap counts as not square, so it passes only as
  // a SKY or under the option.
  bool square = t->frames && t->frames[0].bitmap && t->frames[0].bitmap->width == t->frames[0].bitmap->height;
  if (!(t->flags & TEX_SKY) && !opt.v308 && !square) {
    msg_report_error("%s is neither a SKY nor square, as the texture of a floor or ceiling must be", name);
    return -1;
  }
  // Concerns drawing speed only: the texture is accepted either way. A sky, or a side of 0, brings
  // no warning.
  int32_t side = sw_flat_side(t);
  if (!(t->flags & TEX_SKY) && side > 0 && !span_flat_size_fast(side))
    msg_warn("%s is %d texels wide, and a floor or ceiling whose side is no power of two up to 1024 is drawn in "
             "software at about half the speed",
             name, side);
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


// --- Shared by the TEXTURE and object bodies --------------------------------------

constexpr int32_t kMaxFrameDelay = 0x1FFFFFFF;
constexpr int32_t kMaxCycles = TEXTURE_MAX_CYCLES;
constexpr int32_t kMaxPendingDelays = 1024;
// Sound device bits of a sound request: sound effects asked for.
constexpr int32_t kSoundEffectBits = 0x29;
// Frame tables larger than this are refused rather than allocated.
constexpr int64_t kMaxFrames = 1 << 20;

// Delays a DELAY statement gave before its texture's BMAPS (-V356).
struct PendingDelays {
  // Compared by address and not followed. The generation beside it keeps a texture of a later
  // world that lands on the same address from taking these delays.
  const Texture* texture;
  uint32_t generation;  // of the world the texture lives in
  int32_t count;
  int32_t values[kMaxPendingDelays];
};
PendingDelays pending_delays{};

// Like the helpers below, it hands back the reporter's result, so that a parser can report and
// return in one statement.
int not_a_statement() {
  return qsc_report_error("%s is not a statement of a %s block", qsc_lexer.keyword,
                          qsc_block_word(qsc_lexer.block_mode));
}

// The picture statements of a TEXTURE: one of them, once.
int pictures_given_twice() { return qsc_report_error("a TEXTURE takes one of BMAPS, TITLE, FLIC and MODEL, once"); }

int needs_pictures_first() { return qsc_report_error("%s needs the TEXTURE's BMAPS before it", qsc_lexer.keyword); }

int one_frame_kind() {
  return qsc_report_error("%s does not apply to a TITLE, FLIC or MODEL texture", qsc_lexer.keyword);
}

int keeps_its_pictures() {
  return qsc_report_error("%s would change the number of pictures that BMAPS gave", qsc_lexer.keyword);
}

// An optional further number of a list: 1 read, 0 none left, -1 after a report.
int next_number(int form) {
  // An optional read that fails may mean the end of the list or a malformed number. Only a
  // reported error moves msg_error_count, so comparing it tells the two apart.
  int32_t before = msg_error_count;
  qsc_lexer.token_required = 0;
  int r = form == QSC_NUMBER_INTEGER ? qsc_read_integer() : qsc_read_number();
  qsc_lexer.token_required = 1;
  if (r == 0) return 1;
  return msg_error_count == before ? 0 : -1;
}

// An optional further name of a list, or null.
const char* next_name() {
  // The flag is lowered for this one read, so a list that ends here brings no report.
  qsc_lexer.token_required = 0;
  const char* name = qsc_next_token_optional();
  qsc_lexer.token_required = 1;
  return name;
}

bool is_null_word(const char* name) { return sym_compare_nocase(name, "NULL") == 0; }

// True for TITLE, FLIC and MODEL textures, whose frame table has one entry whatever SIDES and
// CYCLES say.
bool special(const Texture* t) { return (t->flags & TEX_ONE_FRAME) != 0; }

// Multiplied in 64 bits so that the limit test in texture_bmaps sees the true size: SIDES
// 2000000000 with CYCLES 2 gives 4000000000, which an int32_t cannot hold.
int64_t table_size(const Texture* t) { return special(t) ? 1 : int64_t{t->sides} * t->cycles; }

// Integers in 1..kMaxFrameDelay, one per cell, each required.
int read_delays(int32_t* cells, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (qsc_read_integer() != 0) return -1;
    // Delays reach past what a Fixed value holds: the number as read.
    double v = qsc_lexer.number_real;
    // The range is tested on the double, before the cast, so the conversion cannot overflow.
    // Entries read before a refused one keep their new values.
    if (v < 1 || v > kMaxFrameDelay)
      return qsc_report_error("a delay is 1 to %d ticks, and not %s", kMaxFrameDelay, qsc_lexer.token);
    cells[i] = static_cast<int32_t>(v);
  }
  return 1;
}

void set_delay(TextureFrame* f, int32_t ticks) {
  // The delay word also carries FRAME_SOUND and FRAME_MIRROR, so only the time bits are replaced.
  f->delay = (f->delay & ~FRAME_TIME_MASK) | (static_cast<uint32_t>(ticks) & FRAME_TIME_MASK);
}

// The frame table allocated with one entry, for the kinds that show one frame.
int one_frame(Texture* t) {
  t->frames = static_cast<TextureFrame*>(mem_alloc(sizeof(TextureFrame)));
  return t->frames ? 1 : -1;
}

// TOUCH and TITLE: a literal becomes a new anonymous STRING, a name a STRING.
int read_string_ref(StringDef** cell) {
  const char* text = required_token();
  if (!text) return -1;
  if (qsc_lexer.token_kind == TOK_STRING) {
    // A literal has no name to look up; its new definition is picked up from qsc_last_string. The
    // code -2 is passed on as it is, and any other failure becomes -1.
    int r = qsc_define_string(text, " ");
    if (r < 0) return r == -2 ? -2 : -1;
    *cell = qsc_last_string;
    return 1;
  }
  auto* s = static_cast<StringDef*>(sym_get_object(text, SYM_STRING));
  if (!s) return -1;
  *cell = s;
  return 1;
}

// REFLECT and ROPE set the same bit, so the stored flags do not show which word was written.
constexpr FlagWord kTextureFlags[] = {
    {"ONESHOT", TEX_ONESHOT},     {"CONDENSED", TEX_CONDENSED}, {"SKY", TEX_SKY},
    {"SVIS", TEX_SVIS},           {"SLOOP", TEX_SLOOP},         {"FLOOR", TEX_FLOOR},
    {"GHOST", TEX_GHOST},         {"SAVE", TEX_SAVE},           {"DIAPHANOUS", TEX_DIAPHANOUS},
    {"WALKING", TEX_WALKING},     {"NARROW", TEX_NARROW},       {"NO_CLIP", TEX_NO_CLIP},
    {"BEHIND", TEX_BEHIND},       {"SHADOW", TEX_SHADOW},       {"REFLECT", TEX_REFLECT},
    {"ROPE", TEX_REFLECT},        {"LIGHTMAP", TEX_LIGHTMAP},   {"CLIP", TEX_CLIP},
    {"STANDBY", TEX_STANDBY},     {"WIRE", TEX_WIRE},           {"CLUSTER", TEX_CLUSTER},
};

// Object flag words with the kinds that take them.
constexpr uint8_t kWall = 1, kThing = 2, kActor = 4, kAll = 7;
struct ObjectFlagWord {
  const char* word;
  uint32_t bits;
  // A mask of the block kinds that accept the word. GROUND has kThing | kActor = 6, and 6 & kWall
  // is 0, so a WALL block refuses it.
  uint8_t kinds;
};
constexpr ObjectFlagWord kObjectFlags[] = {
    {"TRANSPARENT", OBJ_TRANSPARENT, kWall}, {"PORTCULLIS", OBJ_PORTCULLIS, kWall},
    {"FENCE", OBJ_FENCE, kWall},             {"CURTAIN", OBJ_CURTAIN, kWall},
    {"CAREFULLY", OBJ_CAREFULLY, kActor},    {"MASTER", OBJ_MASTER, kActor},
    {"GROUND", OBJ_GROUND, kThing | kActor}, {"CANDELABER", OBJ_CANDELABER, kThing | kActor},
    {"IMMATERIAL", OBJ_IMMATERIAL, kAll},    {"PASSABLE", OBJ_PASSABLE, kAll},
    {"IMPASSABLE", OBJ_IMPASSABLE, kAll},    {"INVISIBLE", OBJ_INVISIBLE, kAll},
    {"BERKELEY", OBJ_BERKELEY, kAll},        {"LIBER", OBJ_LIBER, kAll},
    {"FAR", OBJ_FAR, kAll},                  {"SEEN", OBJ_SEEN, kAll},
    {"FRAGILE", OBJ_FRAGILE, kAll},          {"SENSITIVE", OBJ_SENSITIVE, kAll},
    {"FLAG1", OBJ_FLAG1, kAll},              {"FLAG2", OBJ_FLAG1 << 1, kAll},
    {"FLAG3", OBJ_FLAG1 << 2, kAll},         {"FLAG4", OBJ_FLAG1 << 3, kAll},
    {"FLAG5", OBJ_FLAG1 << 4, kAll},         {"FLAG6", OBJ_FLAG1 << 5, kAll},
    {"FLAG7", OBJ_FLAG1 << 6, kAll},         {"FLAG8", OBJ_FLAG1 << 7, kAll},
    {"SAVE", OBJ_SAVE, kAll},
};

uint8_t block_kind() {
  // The result is tested against ObjectFlagWord::kinds. Any other mode gives 0, which matches no
  // flag word.
  switch (qsc_lexer.block_mode) {
    case BLOCK_WALL: return kWall;
    case BLOCK_THING: return kThing;
    case BLOCK_ACTOR: return kActor;
    default: return 0;
  }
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
  // qsc_begin_region leaves null here when the header failed. The body is then passed over without
  // a message for each statement.
  if (!d) {
    qsc_discard_rest_of_statement();
    return -3;
  }
  if (is("CEIL_TEX")) return read_flat_texture(&d->ceil_tex);
  if (is("FLOOR_TEX")) return read_flat_texture(&d->floor_tex);
  // TEXTURE1 to TEXTURE4 fill entries 0 to 3. They may have any shape; only the floor and ceiling
  // textures above must be square or a sky.
  if (int n = numbered("TEXTURE", 4)) return read_texture(&d->texture[n - 1]);
  if (is("GENIUS")) return read_genius(&d->genius, true);
  if (int n = numbered("SKILL", 8)) return read_number_into(&d->skill[n - 1]);
  // FEATUREn and SKILLn write the same entry, so the later of the two statements decides its
  // value.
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
  // The heights are stored as real numbers, where most other numbers of a region are Fixed.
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
    if (d->clip_dist < 0) msg_report_error("CLIP_DIST cannot be negative");  // reported, but kept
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
  return not_a_statement();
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
      if (msg_error_count == before) msg_report_error("%s holds no colours", file);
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
      // pal_add_range gives one answer for two causes. A count already at the limit means the
      // table is full; otherwise the numbers themselves were refused.
      if (p->range_count >= PAL_MAX_RANGES - 1)
        msg_report_error("a PALETTE holds at most %d RANGEs", PAL_MAX_RANGES - 1);
      else
        msg_report_error("a RANGE starts at a colour of 2 to 254 and holds 2 colours or more, up to colour 255");
      return -1;
    }
    return 1;
  }
  if (is("CYCLE")) return read_number_into(&p->sequence);
  if (is("FLAGS")) return read_flag_words(kPaletteFlags, &p->flags);
  return not_a_statement();
}

int qsc_parse_view_property() {
  if (!obj_current_view) {
    qsc_discard_rest_of_statement();
    return -3;
  }
  // The body fills the staging view; the block's end copies it into the named one.
  View* v = &obj_view_work;
  // Any integer is taken here. qsc_end_view clamps the position to the screen and the size to the
  // room left, so the statements may come in any order: on a screen 320 wide, POS_X 100 with
  // SIZE_X 300 ends as 220.
  if (is("POS_X")) return read_integer_into(&v->pos_x);
  if (is("POS_Y")) return read_integer_into(&v->pos_y);
  if (is("SIZE_X")) return read_integer_into(&v->size_x);
  if (is("SIZE_Y")) return read_integer_into(&v->size_y);
  if (is("LAYER")) return read_integer_into(&v->layer);
  if (is("GENIUS")) return read_genius(&v->genius, false);
  if (is("FLAGS")) return read_flag_words(kViewFlags, &v->flags);
  return not_a_statement();
}

int qsc_parse_skill_property() {
  // This may be the scratch skill of script/blocks.cpp, in which case the statements are checked
  // but change no real skill.
  Skill* s = obj_current_skill;
  if (!s) return 0;
  if (is("TYPE")) {
    const char* word = required_token();
    if (!word) return -1;
    uint32_t bits = 0;
    if (!find_flag(kSkillTypes, word, &bits)) {
      msg_report_error("%s is no TYPE of a SKILL: PLAYER, LOCAL or GLOBAL", word);
      return -1;
    }
    // Type bits add up over several TYPE statements. LOCAL and GLOBAL later decide whether a load
    // keeps the skill's values.
    s->flags = static_cast<uint8_t>(s->flags | bits);
    return 1;
  }
  // VAL is not held against MIN and MAX here, because the three may come in any order; end_skill
  // compares them once the block is complete.
  if (is("DEFAULT") || is("VAL")) return read_number_into(&s->val);
  if (is("MIN")) return read_number_into(&s->min);
  if (is("MAX")) return read_number_into(&s->max);
  return not_a_statement();
}

// --- TEXTURE body ---------------------------------------------------------------

uint32_t qsc_object_flags_named = 0;

namespace {

// Allocates SIDES times CYCLES entries and gives each a picture, so both numbers must be set
// beforehand: SIDES 2 with CYCLES 3 needs six names. From then on the statements only edit entries
// of this table.
int texture_bmaps(Texture* t) {
  if (special(t) || t->frames) return pictures_given_twice();
  const char* name = required_token();
  if (!name) return -1;
  int64_t count = table_size(t);
  // Tested before the allocation. CYCLES 0 is accepted as a statement, but gives a count of 0 and
  // is refused here.
  if (count < 1 || count > kMaxFrames)
    return qsc_report_error("SIDES times CYCLES asks for %lld pictures, and 1 to %lld are possible",
                            static_cast<long long>(count), static_cast<long long>(kMaxFrames));
  t->frames = static_cast<TextureFrame*>(mem_alloc(sizeof(TextureFrame) * static_cast<size_t>(count)));
  if (!t->frames) return -1;
  int64_t filled = 0;
  while (name && filled < count) {
    // NULL uses up its place in the table without naming a bitmap, so the pictures after it keep
    // their positions.
    if (!is_null_word(name)) {
      auto* b = static_cast<Bitmap*>(sym_get_object(name, SYM_BMAP));
      if (!b) return -1;
      t->frames[filled].bitmap = b;
    }
    ++filled;
    if (filled < count) name = next_name();
  }
  if (filled < count)
    return qsc_report_error("BMAPS names %lld picture%s, and SIDES times CYCLES asks for %lld",
                            static_cast<long long>(filled), filled == 1 ? "" : "s", static_cast<long long>(count));
  // Delays read ahead of the pictures apply only to the same texture in the same world, and only
  // as far as both lists reach. They are then forgotten, so they cannot be applied twice.
  if (pending_delays.texture == t && pending_delays.generation == world_generation) {
    int64_t n = pending_delays.count < count ? pending_delays.count : count;
    for (int64_t i = 0; i < n; ++i) set_delay(&t->frames[i], pending_delays.values[i]);
    pending_delays.texture = nullptr;
    pending_delays.count = 0;
  }
  // The first frame plays the sound unless told otherwise. SCYCLE adds further frames, while
  // SCYCLES sets or clears the bit for each cycle and so can take this one away.
  t->frames[0].delay |= FRAME_SOUND;
  return 1;
}

int texture_delay(Texture* t) {
  if (t->frames) {
    // One delay per cycle, not per picture: with SIDES 8 and CYCLES 2, two values go to entries 0
    // and 1. A one-frame texture takes a single value.
    int32_t count = special(t) ? 1 : t->cycles;
    if (count < 1) return 1;
    for (int32_t i = 0; i < count; ++i) {
      int32_t v = 0;
      if (read_delays(&v, 1) < 0) return -1;
      set_delay(&t->frames[i], v);
    }
    return 1;
  }
  if (special(t)) return one_frame_kind();
  // Only the compatibility option allows DELAY ahead of BMAPS; the values then wait in
  // pending_delays.
  if (!opt.compat356) return needs_pictures_first();
  if (t->cycles < 1 || t->cycles > kMaxPendingDelays) return 1;
  // Cleared while the values are overwritten and set again only when all were read, so a list that
  // fails halfway is never applied by BMAPS.
  pending_delays.texture = nullptr;
  if (read_delays(pending_delays.values, t->cycles) < 0) return -1;
  pending_delays.texture = t;
  pending_delays.generation = world_generation;
  pending_delays.count = t->cycles;
  return 1;
}

// SCYCLES and MIRROR: one integer per cycle or side sets or clears a bit.
int texture_frame_bits(Texture* t, int32_t count, uint32_t bit) {
  // The bits lie in the first entries of the table, indexed by cycle for SCYCLES and by side for
  // MIRROR. A positive number sets the bit; zero or a negative one clears it.
  if (special(t)) return one_frame_kind();
  if (!t->frames) return needs_pictures_first();
  for (int32_t i = 0; i < count; ++i) {
    if (qsc_read_integer() != 0) return -1;
    if (qsc_lexer.number_int > 0) t->frames[i].delay |= bit;
    else t->frames[i].delay &= ~bit;
  }
  return 1;
}

int texture_offsets(Texture* t, bool x) {
  if (special(t)) return one_frame_kind();
  if (!t->frames) return needs_pictures_first();
  int64_t count = table_size(t);
  if (qsc_read_number() != 0) return -1;
  int64_t given = 0;
  for (;;) {
    Fixed value = qsc_lexer.number_fixed;
    // Tested before the write, so a list that is too long is reported without running past the
    // table.
    if (given >= count)
      return qsc_report_error("%s gives more values than the texture's %lld pictures", qsc_lexer.keyword,
                              static_cast<long long>(count));
    TextureFrame& f = t->frames[given++];
    (x ? f.offset_x : f.offset_y) = value;
    int r = next_number(QSC_NUMBER_INTEGER);
    if (r < 0) return -1;
    if (r == 0) break;
  }
  // A single value is copied to all the other frames. If the table has just one entry, the loop
  // does nothing and the result is the same.
  if (given == 1) {
    // One value for every frame.
    int32_t TextureFrame::* field = x ? &TextureFrame::offset_x : &TextureFrame::offset_y;
    for (int64_t i = 1; i < count; ++i) t->frames[i].*field = t->frames[0].*field;
    return 1;
  }
  // For six pictures one or six values will do. Four are refused, though by then they have been
  // stored in the first four entries.
  if (given == count) return 1;
  return qsc_report_error("%s gives %lld values: one for all pictures, or one for each of the %lld", qsc_lexer.keyword,
                          static_cast<long long>(given), static_cast<long long>(count));
}

// SIDES, FRAME and CYCLES once the frame table exists: the table keeps its size.
bool keeps_table(const Texture* t, int64_t sides, int64_t cycles) {
  // Before the table exists any size will do, and a one-frame table does not depend on the
  // product. Otherwise the product must stay the same; since each statement changes one factor,
  // only repeating the current value passes.
  return !t->frames || special(t) || sides * cycles == table_size(t);
}

}  // namespace

int qsc_parse_texture_property() {
  Texture* t = obj_current_texture;
  if (!t) {
    qsc_discard_rest_of_statement();
    return -3;
  }
  // Takes two numbers, X and then Y, where SCALE takes one and uses it for both.
  if (is("SCALE_XY")) {
    if (read_number_into(&t->scale_x) < 0) return -1;
    return read_number_into(&t->scale_y);
  }
  if (is("SCALE_X")) return read_number_into(&t->scale_x);
  if (is("SCALE_Y")) return read_number_into(&t->scale_y);
  if (is("SCALE")) {
    if (read_number_into(&t->scale_x) < 0) return -1;
    t->scale_y = t->scale_x;
    return 1;
  }
  if (is("SIDES")) {
    if (qsc_read_integer() != 0) return -1;
    int32_t n = qsc_lexer.number_int;
    if (special(t)) return one_frame_kind();
    // Once the pictures are there SIDES is refused, even with the number it already has, unless
    // the option allows that repetition.
    if (t->frames && !(opt.compat368 && n == t->sides)) return keeps_its_pictures();
    t->sides = n;
    if (n > 1) t->flags |= TEX_MULTI;
    return 1;
  }
  if (is("FRAME")) {
    if (qsc_read_integer() != 0) return -1;
    // FRAME writes the same field as SIDES but raises small values to 1 and also applies to
    // one-frame textures. For a MODEL it is the first pose to show, which qsc_end_texture relies
    // on.
    int32_t n = qsc_lexer.number_int < 1 ? 1 : qsc_lexer.number_int;
    if (!keeps_table(t, n, t->cycles)) return keeps_its_pictures();
    t->sides = n;
    return 1;
  }
  if (is("CYCLES")) {
    if (qsc_read_integer() != 0) return -1;
    int32_t n = qsc_lexer.number_int;
    // 0 is let through here; qsc_end_texture raises it to 1 for textures that took no BMAPS.
    if (n < 0 || n > kMaxCycles) return qsc_report_error("CYCLES is 0 to %d", kMaxCycles);
    if (!keeps_table(t, t->sides, n)) return keeps_its_pictures();
    t->cycles = n;
    if (n > 1) t->flags |= TEX_MULTI;
    return 1;
  }
  if (is("BMAPS") || is("BMAP")) return texture_bmaps(t);
  if (is("DELAY")) return texture_delay(t);
  if (is("RANDOM")) {
    if (read_number_into(&t->random) < 0) return -1;
    return t->random < 0 ? qsc_report_error("RANDOM cannot be negative") : 1;
  }
  if (is("SOUND")) {
    const char* name = required_token();
    if (!name) return -1;
    // Without sound effects the statement is accepted and ignored.
    if (!(eng_sound_request & kSoundEffectBits)) return 1;
    auto* sound = static_cast<SoundDef*>(sym_get_object(name, SYM_SOUND));
    if (!sound) return -1;
    t->sound = sound;
    t->flags |= TEX_HAS_SOUND;
    return 1;
  }
  if (is("SCYCLE")) {
    // In such a load the cycle count is not taken from the FLIC or MODEL, so the range test below
    // would have no sound number to compare with.
    if (world_load_mode & WORLD_LOAD_SKIP_DATA) return qsc_discard_rest_of_statement();
    if (qsc_read_integer() != 0) return -1;
    int32_t n = qsc_lexer.number_int;
    // Cycles count from 1 in the script and from 0 in the table, hence the index n - 1 below.
    if (n < 1 || n > t->cycles) return qsc_report_error("SCYCLE %d names no cycle of the texture's %d", n, t->cycles);
    // A one-frame texture plays its sound with its one frame.
    if (special(t)) return 1;
    if (!t->frames || n > table_size(t)) return needs_pictures_first();
    t->frames[n - 1].delay |= FRAME_SOUND;
    return 1;
  }
  if (is("SCYCLES")) return texture_frame_bits(t, t->cycles, FRAME_SOUND);
  if (is("MIRROR")) return texture_frame_bits(t, t->sides, FRAME_MIRROR);
  // Statements that merely store one number are table rows naming a member; a new one of this sort
  // needs a row and no further code.
  struct NumberField {
    const char* word;
    Fixed Texture::* field;
  };
  static constexpr NumberField kNumbers[] = {
      {"SDIST", &Texture::sdist},       {"SVDIST", &Texture::svdist},   {"SVOL", &Texture::svol},
      {"AMBIENT", &Texture::ambient},   {"ALBEDO", &Texture::albedo},   {"RADIANCE", &Texture::radiance},
      {"POS_X", &Texture::pos_x},       {"POS_Y", &Texture::pos_y},     {"FAR_DIST", &Texture::far_dist},
      {"FAR_COLOR", &Texture::far_color}, {"MAP_COLOR", &Texture::map_color},
  };
  for (const NumberField& f : kNumbers)
    if (is(f.word)) return read_number_into(&(t->*f.field));
  if (is("OFFSET_X") || is("OFFSET_Y")) return texture_offsets(t, is("OFFSET_X"));
  if (is("FLAGS")) return read_flag_words(kTextureFlags, &t->flags);
  if (is("FONT")) {
    const char* name = required_token();
    if (!name) return -1;
    auto* font = static_cast<FontDef*>(sym_get_object(name, SYM_FONT));
    if (!font) return -1;
    t->font = font;
    return 1;
  }
  if (is("TOUCH")) return read_string_ref(&t->touch);
  if (is("TITLE")) {
    if (special(t) || t->frames) return pictures_given_twice();
    // Read before anything is allocated, so a bad TITLE leaves the texture without a table. The
    // code is passed on, since -2 differs from the usual -1.
    int r = read_string_ref(&t->title);
    if (r < 0) return r;
    if (one_frame(t) < 0) return -1;
    // An empty text image, sized and drawn at the block's end.
    t->frames[0].bitmap = static_cast<Bitmap*>(mem_alloc(sizeof(Bitmap)));
    if (!t->frames[0].bitmap) return -1;
    // Set only once the frame and its bitmap exist, because qsc_end_texture draws the text of a
    // texture that has this flag.
    t->flags |= TEX_TEXT;
    return 1;
  }
  if (is("IF_TOUCH")) return qsc_read_action_ref(&t->if_touch);
  if (is("IF_RELEASE")) return qsc_read_action_ref(&t->if_release);
  if (is("IF_KLICK")) return qsc_read_action_ref(&t->if_klick);
  if (is("ATTACH")) return read_texture(&t->attach);
  if (is("FLIC")) {
    if (special(t) || t->frames) return pictures_given_twice();
    const char* name = required_token();
    if (!name) return -1;
    auto* flic = static_cast<Flic*>(sym_get_object(name, SYM_FLIC));
    if (!flic) return -1;
    if (one_frame(t) < 0) return -1;
    // A load that skips data opens no player: the texture still gets its kind flags and its one
    // frame, but no bitmap and no cycle count from the FLIC.
    bool skip = (world_load_mode & WORLD_LOAD_SKIP_DATA) != 0;
    FlicTexture* player = nullptr;
    if (!skip) {
      player = obj_texture_open_flic(flic);
      // The opener has reported the FLIC without a first frame: once is enough.
      if (!player) return 1;
      t->title_flic = player;
    }
    t->flags |= TEX_MULTI | TEX_FLIC;
    t->sides = 1;
    if (player) {
      t->cycles = flic->frames;
      // The frame points at the bitmap inside the player and does not own it, so the player must
      // live as long as the frame is used.
      t->frames[0].bitmap = &player->bitmap;
    }
    return 1;
  }
  if (is("MODEL")) {
    if (special(t) || t->frames) return pictures_given_twice();
    const char* name = required_token();
    if (!name) return -1;
    auto* model = static_cast<Model*>(sym_get_object(name, SYM_MODEL));
    if (!model) return -1;
    if (one_frame(t) < 0) return -1;
    t->title_model = model;
    t->flags |= TEX_MULTI | TEX_MODEL;
    if (!(world_load_mode & WORLD_LOAD_SKIP_DATA)) {
      // CYCLES of 2 or more is kept, anything less becomes all the poses, and qsc_end_texture
      // trims the result. With 10 poses, FRAME 4 and CYCLES 1, this gives 10, which ends as 10 - 4
      // + 1 = 7.
      if (t->cycles < 2) t->cycles = model->pose_count > 0 ? model->pose_count : 1;
      t->frames[0].bitmap = obj_texture_model_holder(model);
      if (!t->frames[0].bitmap) return -1;
    }
    return 1;
  }
  return not_a_statement();
}

// --- WALL, THING and ACTOR body ---------------------------------------------------

namespace {

// One turn in radians as a Fixed: 6.2832 * 1024 is 6433.98, cut to 6433.
constexpr Fixed kFullTurn = 6433;

int object_flags(WorldObject* o, uint8_t kind) {
  const char* word = required_token();
  if (!word) return -1;
  while (word) {
    const ObjectFlagWord* found = nullptr;
    for (const ObjectFlagWord& f : kObjectFlags)
      if (sym_compare_nocase(word, f.word) == 0) found = &f;
    // The word must exist and also suit this kind of block. Words accepted before a refused one
    // stay set.
    if (!found || !(found->kinds & kind))
      return qsc_report_error("%s is not a FLAGS word of a %s", word, qsc_block_word(qsc_lexer.block_mode));
    o->flags |= found->bits;
    // Recorded apart from the object's flags, because a definition object can be INVISIBLE without
    // the script saying so. qsc_end_object keeps that bit in the template only when it is found
    // here.
    qsc_object_flags_named |= found->bits;
    word = next_name();
  }
  return 1;
}

// The fixed words are compared before any symbol lookup, so an object or way called FOLLOW, REPEL
// or HOLD cannot be reached by that name here.
int object_target(WorldObject* o) {
  const char* word = required_token();
  if (!word) return -1;
  if (sym_compare_nocase(word, "FOLLOW") == 0) {
    o->target_mode = TM_FOLLOW;
    return 1;
  }
  if (sym_compare_nocase(word, "REPEL") == 0) {
    o->target_mode = TM_REPEL;
    return 1;
  }
  if (sym_compare_nocase(word, "HOLD") == 0) {
    o->flags |= OBJ_FAR;
    o->target_mode = TM_HOLD;
    return 1;
  }
  // Exactly one digit from 0 to 3 may follow, so NODE12 falls through to the symbol lookup. A node
  // makes the actor a player and does not set a target mode.
  if (sym_compare_nocase_n(word, "NODE", 4) == 0 && word[4] >= '0' && word[4] <= '3' && word[5] == 0)
    return qsc_set_player_node(word[4] - '0');
  Symbol* s = sym_lookup(word, SYM_ANY);
  if (s && s->object && (s->kind == SYM_OBJECT || s->kind == SYM_WALL || s->kind == SYM_THING)) {
    o->target_object = static_cast<WorldObject*>(s->object);
    o->state1 |= OBJ_S1_TURN;
    o->target_mode = TM_OBJECT;
    return 1;
  }
  Way* way = nullptr;
  if (s && s->object && s->kind == SYM_WAY) {
    way = static_cast<Way*>(s->object);
  } else if (opt.v308) {
    // The lookup above takes a symbol of any kind and may meet another one of the same name; under
    // this option the ways are then searched by themselves.
    Symbol* w = sym_lookup_typed(word, SYM_WAY);
    if (w && w->object) way = static_cast<Way*>(w->object);
  }
  if (!way)
    return qsc_report_error("a TARGET is FOLLOW, REPEL, HOLD, NODE0 to NODE3, an object or a way, and %s is none",
                            word);
  o->target_way = way;
  // The actor starts at waypoint 1, stored as a Fixed.
  o->waypoint = FIXED_ONE;
  o->target_mode = TM_WAY;
  return 1;
}

int object_angle(WorldObject* o) {
  if (qsc_read_number() != 0) return -1;
  Fixed v = qsc_lexer.number_fixed;
  if (v > kFullTurn || v < 0)
    return qsc_report_error("an ANGLE lies in 0 to 6.28, one full turn, and not %s", qsc_lexer.token);
  o->target_x = v;  // REL_ANGLE: what the template adds to each map angle
  // Added in 64 bits and brought back by at most one turn: 5000 + 2000 = 7000 becomes 567. One
  // subtraction is enough as long as the old angle lies within a turn, and a sum of exactly 6433
  // is left alone.
  int64_t sum = int64_t{o->angle} + v;
  if (sum > kFullTurn) sum -= kFullTurn;
  o->angle = static_cast<Fixed>(sum);
  return 1;
}

}  // namespace

int qsc_set_player_node(int node) {
  WorldObject* o = obj_current_object;
  if (!o) return qsc_report_error("a NODE needs the actor it makes a player");
  if (node < 0 || node >= WORLD_NET_NODES) return qsc_report_error("a NODE is 0 to %d", WORLD_NET_NODES - 1);
  o->flags |= OBJ_INVISIBLE;
  o->node = static_cast<uint8_t>(node);
  // The same actor again (a world reload) keeps its node.
  if (net_player_actors[node] && net_player_actors[node] != o)
    return qsc_report_error("another actor is the player of node %d already", node);
  net_player_actors[node] = o;
  // The skill holds a Fixed, so 2048 >> 10 means node 2. Without the cell the local node is 0.
  int local = vm_skill_node ? *vm_skill_node >> 10 : 0;
  // Only the actor of the local node passes its place, angle and region on to the player skills;
  // actors of other nodes are just entered in the table. Without a vertex the position is left as
  // it was.
  if (node == local) {
    if (o->vertex1) {
      if (vm_skill_player_x) *vm_skill_player_x = o->vertex1->x;
      if (vm_skill_player_y) *vm_skill_player_y = o->vertex1->y;
    }
    if (input_skill_player_angle) *input_skill_player_angle = o->angle;
    world_player_region = o->region;
  }
  return 1;
}

int qsc_object_body_handler() { return qsc_parse_object_property(); }

int qsc_parse_object_property() {
  WorldObject* o = obj_current_object;
  if (!o) return -1;
  uint8_t kind = block_kind();
  bool wall = kind == kWall, actor = kind == kActor, thing_or_actor = !wall;
  if (is("DIST")) return read_number_into(&o->dist);
  if (int n = numbered("SKILL", 8)) return read_number_into(&o->skill[n - 1]);
  if (int n = numbered("FEATURE", 8)) {
    const char* text = required_token();
    if (!text) return -1;
    Fixed* cell = qsc_resolve_value_cell(text);
    if (!cell) return -1;
    // Nothing follows the binding at run time: the field takes the cell's value now.
    o->skill[n - 1] = *cell;
    // Marks the entry as filled by a FEATURE: FEATURE3 sets bit 2, value 4. SKILLn writes the same
    // entry without touching this mark.
    o->state3 |= static_cast<uint8_t>(1u << (n - 1));
    return 1;
  }
  if (is("FLAGS")) return object_flags(o, kind);
  if (is("IF_FAR")) return qsc_read_action_ref(&o->if_far);
  if (is("IF_NEAR")) return qsc_read_action_ref(&o->if_near);
  if (is("IF_HIT")) return qsc_read_action_ref(&o->if_hit);
  if (is("EACH_CYCLE")) return qsc_read_action_ref(&o->each_cycle);
  if (is("IF_ARRIVED")) return qsc_read_action_ref(&o->if_arrived);
  if (is("EACH_TICK")) return qsc_read_action_ref(&o->each_tick);
  if (is("TEXTURE")) {
    Texture* t = nullptr;
    if (read_texture(&t) < 0) return -1;
    obj_set_texture(o, t, 0);
    return 1;
  }
  if (is("ATTACH")) {
    // Read into a local first, so the object keeps its old attachment when the texture turns out
    // to have no picture.
    Texture* t = nullptr;
    if (read_texture(&t) < 0) return -1;
    if (!t->frames || !t->frames[0].bitmap) return qsc_report_error("%s has no picture to ATTACH", qsc_lexer.token);
    o->attach = t;
    return 1;
  }
  // A wall does not take this word and falls through to the report at the end, as it does for
  // HEIGHT and ANGLE.
  if (thing_or_actor && is("OVERLAY")) {
    const char* name = required_token();
    if (!name) return -1;
    auto* overlay = static_cast<ScreenObject*>(sym_get_object(name, SYM_OVERLAY));
    if (!overlay) return -1;
    o->overlay = overlay;
    return 1;
  }
  if (thing_or_actor && (is("HEIGHT") || is("THING_HGT"))) return read_number_into(&o->height);
  if (thing_or_actor && is("ANGLE")) return object_angle(o);
  if (is("MAP_COLOR")) {
    if (qsc_read_integer() != 0) return -1;
    int32_t v = qsc_lexer.number_int;
    // Only the low eight bits are stored, so 300 is kept as 44 and reported below.
    o->map_color = static_cast<uint8_t>(v);
    // Reported, but the value is kept.
    if (v < 0 || v > (wall ? 1 : 255))
      msg_report_error(wall ? "the MAP_COLOR of a WALL is 0 or 1" : "a MAP_COLOR is 0 to 255");
    return 1;
  }
  if (wall && is("POSITION")) return read_number_into(&o->position);
  if (wall && (is("OFFSET_X") || is("OFFSET_Y"))) {
    bool x = is("OFFSET_X");
    if (qsc_read_integer() != 0) return -1;
    Fixed v = qsc_lexer.number_fixed;
    (x ? o->offset_x : o->offset_y) += v;
    // What the template adds to each map wall's own offset.
    (x ? o->speed : o->vspeed) = v;
    return 1;
  }
  if (actor) {
    if (is("SPEED")) return read_number_into(&o->speed);
    if (is("VSPEED")) return read_number_into(&o->vspeed);
    if (is("ASPEED")) return read_number_into(&o->aspeed);
    if (is("WAYPOINT")) return read_integer_into(&o->waypoint);
    if (is("TARGET_X")) return read_number_into(&o->target_x);
    if (is("TARGET_Y")) return read_number_into(&o->target_y);
    if (is("TARGET")) return object_target(o);
    if (is("WAY")) {
      const char* name = required_token();
      if (!name) return -1;
      // Unlike TARGET, which accepts only a way that exists, this creates a missing one, so an
      // actor may name its way before the way is defined.
      Way* way = qsc_find_or_create_way(name);
      if (!way) return -1;
      o->target_way = way;
      o->waypoint = FIXED_ONE;
      o->target_mode = TM_WAY;
      return 1;
    }
    if (is("NODE")) {
      if (qsc_read_integer() != 0) return -1;
      int32_t n = qsc_lexer.number_int;
      if (n >= 0 && n < WORLD_NET_NODES) return qsc_set_player_node(n);
      o->node = static_cast<uint8_t>(n);
      return qsc_report_error("a NODE is 0 to %d", WORLD_NET_NODES - 1);
    }
  }
  // Also reached by words that belong to another kind of block, such as SPEED in a THING or
  // POSITION in an ACTOR.
  return not_a_statement();
}
