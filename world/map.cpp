// The map reader (.QLV): text and binary maps.
#include "world/map.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common/text.h"
#include "core/fixcell.h"
#include "core/input/input.h"
#include "core/msg.h"
#include "render_sw/palette.h"
#include "script/base/lexer.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "world/define.h"
#include "world/net.h"
#include "world/records/world.h"

namespace {

// Region indexes of a piece's map start after the built level's regions.
int32_t region_base = 0;

// With -QSCERR, the lines whose region name made a new region: the map is
// read whole before a REGION line may still define it.
struct RegionByName {
  char name[32];
  int32_t line;
  char text[80];
};
std::vector<RegionByName> regions_by_name;

void note_region_by_name(const char* name) {
  if (!msg_echo_errors || sym_lookup_typed(name, SYM_REGION)) return;
  RegionByName r{};
  std::snprintf(r.name, sizeof r.name, "%s", name);
  r.line = qsc_lexer.line;
  text_copy_cut(r.text, sizeof r.text, qsc_lexer.statement_text);
  regions_by_name.push_back(r);
}

// A region that only such a line names is, as a rule, a misspelt one.
void warn_regions_by_name(const char* map_name) {
  for (const RegionByName& r : regions_by_name) {
    Symbol* s = sym_lookup_typed(r.name, SYM_REGION);
    const auto* region = s ? static_cast<const Region*>(s->object) : nullptr;
    if (region && region->parts_ring) continue;
    msg_warn_at(map_name, r.line, r.text,
                "%s is no region of the map: no REGION line defines it, so this line makes a new region of that name",
                r.name);
  }
  regions_by_name.clear();
}

void write_cell(Fixed* cell, Fixed value) {
  if (cell) *cell = value;
}

// A value in units as Fixed, truncated toward zero; false when it is not a
// number or does not fit.
bool units_to_fixed(double units, int32_t* out) {
  double v = std::trunc(units * 1024.0);
  if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Degrees to Fixed radians, truncated; the caller checks the range.
Fixed degrees_to_angle(double degrees) {
  double v = std::trunc(degrees * 6.28318531 / 360.0 * 1024.0);
  if (!std::isfinite(v) || v > 2147483647.0 || v < -2147483648.0) return 0;
  return static_cast<Fixed>(v);
}

Fixed shift_units(int32_t whole) { return static_cast<int32_t>(static_cast<uint32_t>(whole) << 10); }

// Which region index a reference names, or null.
Region* region_at(int64_t index) {
  if (index < INT32_MIN || index > INT32_MAX) return nullptr;
  return obj_region_by_index(static_cast<int32_t>(index));
}

// A new Way with the next way number, named (the symbol gives the name). 0, -1
// when the name is refused (the way stays in the list unnamed), -2 out of memory.
int new_way(const char* name, Way** out) {
  *out = nullptr;
  Way* way = static_cast<Way*>(mem_alloc(sizeof(Way)));
  if (!way) return -2;
  way->number = ++world_way_count;
  obj_insert_way(way);
  *out = way;
  if (!name || !name[0]) return -1;
  int r = sym_insert(name, SYM_WAY, way);
  if (r == -2) return -2;
  if (!sym_last || (sym_last->object && sym_last->object != way)) return -1;
  sym_last->object = way;
  way->name = sym_last->name;
  return 0;
}

// --- Text maps -------------------------------------------------------------------

bool more_tokens() {
  const QscLexer& lx = qsc_lexer;
  return lx.read_index < lx.token_count && lx.read_index < QSC_MAX_TOKENS && lx.tokens[lx.read_index];
}

// The next number. A missing one is reported; so is one whose Fixed value
// does not fit (the lexer would saturate it silently).
bool read_number(bool integer) {
  int r = integer ? qsc_read_integer() : qsc_read_number();
  if (r < 0) return false;
  if (std::fabs(qsc_lexer.number_real) * 1024.0 >= 2147483648.0) {
    msg_report_error("%s is too large a number for a map", qsc_lexer.token);
    return false;
  }
  return true;
}

// A coordinate: trunc(1024 x origin) + Fixed(value), reported when out of range.
bool read_coordinate(double origin, int32_t* out) {
  if (!read_number(false)) return false;
  // An origin this far out cannot be brought back by any Fixed value; it is
  // checked as a double so that the sum below stays within 64 bits.
  double shift = std::trunc(1024.0 * origin);
  int64_t v = std::fabs(shift) < 4294967296.0 ? static_cast<int64_t>(shift) + qsc_lexer.number_fixed : INT64_MAX;
  if (v > INT32_MAX || v < INT32_MIN) {
    msg_report_error("%s with the piece's origin lies outside the map's range", qsc_lexer.token);
    return false;
  }
  *out = static_cast<int32_t>(v);
  return true;
}

// An angle in degrees that must lie in 0..360.
bool read_angle(Fixed* out) {
  if (!read_number(false)) return false;
  double degrees = qsc_lexer.number_real;
  if (degrees < 0.0 || degrees > 360.0) {
    msg_report_error("an angle of %s degrees: a map angle lies in 0 to 360", qsc_lexer.token);
    return false;
  }
  *out = degrees_to_angle(degrees);
  return true;
}

// A region reference: a whole number is an index (plus the base), anything
// else a name. 0, -1 (reported) or -2 (out of memory).
int read_region(int32_t base, Region** out) {
  *out = nullptr;
  if (qsc_next_token() < 0) return -1;
  const char* token = qsc_lexer.token;
  if (qsc_check_number(token, QSC_NUMBER_INTEGER)) {
    long long index = std::strtoll(token, nullptr, 10);
    Region* region = index > INT32_MIN && index < INT32_MAX ? region_at(index + base) : nullptr;
    if (!region) {
      msg_report_error("the map has no region %s", token);
      return -1;
    }
    *out = region;
    return 0;
  }
  note_region_by_name(token);
  int r = obj_define_region(token);
  if (r < 0) return r;
  if (!obj_current_region) return -1;
  *out = obj_current_region;
  return 0;
}

// Reads a required name; a missing one is reported.
const char* read_name() { return qsc_next_token() < 0 ? nullptr : qsc_lexer.token; }

int text_vertex() {
  int32_t x, y, z = 0;
  if (!read_coordinate(world_piece_origin_x, &x)) return 0;
  if (!read_coordinate(world_piece_origin_y, &y)) return 0;
  if (more_tokens()) {
    if (!read_number(false)) return 0;
    z = qsc_lexer.number_fixed;
  }
  Vertex* v;
  if (obj_vertex_new(&v) < 0) return -2;
  v->x = x;
  v->y = y;
  v->z = z;
  return 0;
}

int text_region() {
  const char* name = read_name();
  if (!name) return 0;
  int r = obj_add_region_part(name);
  if (r == -2) return -2;
  if (r < 0 || !world_last_region_part) return 0;
  Region* part = world_last_region_part;
  if (!read_number(false)) return 0;
  part->floor_hgt = qsc_lexer.number_fixed;
  if (!read_number(false)) return 0;
  part->ceil_hgt = qsc_lexer.number_fixed;
  return 0;
}

int text_wall() {
  const char* name = read_name();
  if (!name) return 0;
  WorldObject* o;
  if (obj_new_object(name, SYM_WALL, &o) == -2 || !o) return -2;
  o->flags &= ~(OBJ_THING | OBJ_ACTOR);
  Vertex* ends[2] = {};
  for (Vertex*& end : ends) {
    if (!read_number(true)) return 0;
    end = obj_vertex_by_index(qsc_lexer.number_int);
    if (!end) return 0;
  }
  o->vertex1 = ends[0];
  o->vertex2 = ends[1];
  o->length = map_wall_length(ends[0]->x, ends[0]->y, ends[1]->x, ends[1]->y);
  Region* region;
  int r = read_region(region_base, &region);
  if (r < 0) return r == -2 ? -2 : 0;
  o->region = region;
  r = read_region(region_base, &region);
  if (r < 0) return r == -2 ? -2 : 0;
  o->left = region;
  o->offset_x = 0;
  o->offset_y = 1;
  if (more_tokens()) {
    if (!read_number(false)) return 0;
    o->offset_x = shift_units(qsc_lexer.number_int);
  }
  if (more_tokens()) {
    if (!read_number(false)) return 0;
    o->offset_y = static_cast<int32_t>(static_cast<uint32_t>(shift_units(qsc_lexer.number_int)) + 1u);
  }
  pal_anim_tick();
  return 0;
}

int text_thing(bool actor) {
  const char* name = read_name();
  if (!name) return 0;
  WorldObject* o;
  if (obj_new_object(name, SYM_THING, &o) == -2 || !o) return -2;
  o->flags |= actor ? OBJ_THING | OBJ_ACTOR : OBJ_THING;
  // The thing's own vertex comes first, so that a thing always has a position.
  Vertex* v;
  if (obj_vertex_new(&v) < 0) return -2;
  o->vertex1 = v;
  o->vertex2 = v;
  o->overlay = nullptr;
  if (!read_coordinate(world_piece_origin_x, &v->x)) return 0;
  if (!read_coordinate(world_piece_origin_y, &v->y)) return 0;
  if (!read_angle(&o->angle)) return 0;
  Region* region;
  int r = read_region(region_base, &region);
  if (r < 0) return r == -2 ? -2 : 0;
  o->region = region;
  pal_anim_tick();
  return 0;
}

int text_player_start() {
  Fixed node = fix_cell(vm_skill_node);
  if (node >= 0 && node <= 2047 && net_player_actors[node >> 10]) return 0;
  if (db_building) {
    // A piece never moves the player; its fields are read and dropped.
    for (int i = 0; i < 4 && read_number(false); ++i) {
    }
    return 0;
  }
  if (!read_number(false)) return 0;
  write_cell(vm_skill_player_x, qsc_lexer.number_fixed);
  if (!read_number(false)) return 0;
  write_cell(vm_skill_player_y, qsc_lexer.number_fixed);
  Fixed angle;
  if (!read_angle(&angle)) return 0;
  write_cell(input_skill_player_angle, angle);
  Region* region;
  int r = read_region(0, &region);
  if (r < 0) return r == -2 ? -2 : 0;
  world_player_region = region;
  return 0;
}

int text_way() {
  const char* name = read_name();
  if (!name) return 0;
  Way* way;
  int r = new_way(name, &way);
  if (r == -2) return -2;
  if (!way) return 0;
  WaySourcePoint** tail = &way->source;
  int32_t count = 0;
  for (bool first = true; first || more_tokens(); first = false) {
    if (!read_number(false)) return 0;
    float x = static_cast<float>(std::trunc(static_cast<double>(static_cast<float>(qsc_lexer.number_real)) * 1000.0));
    if (!more_tokens()) {
      if (first) {
        read_number(false);  // the required y: reported
        return 0;
      }
      count = 0;
      break;
    }
    if (!read_number(false)) return 0;
    float y = static_cast<float>(std::trunc(qsc_lexer.number_real * 1000.0));
    auto* point = static_cast<WaySourcePoint*>(mem_alloc(sizeof(WaySourcePoint)));
    if (!point) return -2;
    point->x = x;
    point->y = y;
    *tail = point;
    tail = &point->next;
    ++count;
  }
  way->point_count = count;
  if (count > 0) {
    auto* points = static_cast<WayPoint*>(mem_alloc(sizeof(WayPoint) * static_cast<size_t>(count)));
    if (!points) return -2;
    int32_t i = 0;
    for (WaySourcePoint* p = way->source; p && i < count; p = p->next, ++i) {
      points[i].x = static_cast<Fixed>(std::trunc(static_cast<double>(p->x) / 1000.0 * 1024.0));
      points[i].y = static_cast<Fixed>(std::trunc(static_cast<double>(p->y) / 1000.0 * 1024.0));
    }
    way->points = mem_free(way->points);
    way->points = points;
    mem_free_chain(reinterpret_cast<void**>(&way->source));
  }
  pal_anim_tick();
  return 0;
}

// 0 at the end of the text, -2 when an error was counted or memory ran out.
int read_text_map() {
  for (;;) {
    if (msg_error_count) return -2;
    if (qsc_scan_statement() < 0) return 0;
    const char* keyword = qsc_next_token_optional();
    if (!keyword) continue;
    qsc_lexer.keyword = keyword;
    int r = 0;
    if (!strcasecmp(keyword, "VERTEX")) r = text_vertex();
    else if (!strcasecmp(keyword, "REGION")) r = text_region();
    else if (!strcasecmp(keyword, "WALL")) r = text_wall();
    else if (!strcasecmp(keyword, "THING")) r = text_thing(false);
    else if (!strcasecmp(keyword, "ACTOR")) r = text_thing(true);
    else if (!strcasecmp(keyword, "PLAYER_START")) r = text_player_start();
    else if (!strcasecmp(keyword, "WAY")) r = text_way();
    else if (!strcasecmp(keyword, "DEBUG")) msg_report_error("DEBUG is not a statement that a map may hold");
    else msg_warn("%s is no statement of a map, so this one is passed over", keyword);
    if (r == -2) return -2;
    qsc_discard_rest_of_statement();
  }
}

// --- Binary maps -------------------------------------------------------------------

constexpr size_t kHeaderSize = 40;
constexpr size_t kMaxName = 29;

struct Cursor {
  const uint8_t* data;
  size_t size;
  size_t pos;

  bool u8(uint8_t* out) {
    if (size - pos < 1) return false;
    *out = data[pos++];
    return true;
  }
  bool u32(uint32_t* out) {
    if (size - pos < 4) return false;
    *out = uint32_t{data[pos]} | uint32_t{data[pos + 1]} << 8 | uint32_t{data[pos + 2]} << 16 |
           uint32_t{data[pos + 3]} << 24;
    pos += 4;
    return true;
  }
  bool f32(float* out) {
    uint32_t bits;
    if (!u32(&bits)) return false;
    std::memcpy(out, &bits, sizeof *out);
    return true;
  }
  // A name of n bytes, copied and terminated; false beyond kMaxName or the end.
  bool name(char* out) {
    uint8_t n;
    if (!u8(&n) || n > kMaxName || size - pos < n) return false;
    std::memcpy(out, data + pos, n);
    out[n] = 0;
    pos += n;
    return true;
  }
};

// A coordinate with the piece origin, as Fixed; false when it does not fit.
bool coordinate(double origin, float value, int32_t* out) {
  return units_to_fixed(origin + static_cast<double>(value), out);
}

Region* binary_region(uint32_t index, int32_t base) {
  Region* r = region_at(int64_t{static_cast<int32_t>(index)} + base);
  if (!r) msg_report_error("a record names region %d, which the map does not have", static_cast<int32_t>(index));
  return r;
}

bool binary_vertex(Cursor& c) {
  float x, y, z;
  if (!c.f32(&x) || !c.f32(&y) || !c.f32(&z)) return false;
  int32_t fx, fy, fz;
  if (!coordinate(world_piece_origin_x, x, &fx) || !coordinate(world_piece_origin_y, y, &fy) ||
      !units_to_fixed(z, &fz))
    return false;
  Vertex* v;
  if (obj_vertex_new(&v) < 0) return false;
  v->x = fx;
  v->y = fy;
  v->z = fz;
  return true;
}

bool binary_region_part(Cursor& c) {
  char name[kMaxName + 1];
  float floor_hgt, ceil_hgt;
  if (!c.name(name) || !c.f32(&floor_hgt) || !c.f32(&ceil_hgt)) return false;
  int32_t floor_fixed, ceil_fixed;
  if (!units_to_fixed(floor_hgt, &floor_fixed) || !units_to_fixed(ceil_hgt, &ceil_fixed)) return false;
  if (obj_add_region_part(name) < 0 || !world_last_region_part) return false;
  world_last_region_part->floor_hgt = floor_fixed;
  world_last_region_part->ceil_hgt = ceil_fixed;
  return true;
}

bool binary_wall(Cursor& c) {
  char name[kMaxName + 1];
  uint32_t b, a, right, left;
  float ox, oy;
  if (!c.name(name) || !c.u32(&b) || !c.u32(&a) || !c.u32(&right) || !c.u32(&left) || !c.f32(&ox) ||
      !c.f32(&oy))
    return false;
  int32_t fox, foy;
  if (!units_to_fixed(ox, &fox) || !units_to_fixed(oy, &foy)) return false;
  WorldObject* o;
  if (obj_new_object(name, SYM_WALL, &o) == -2 || !o) return false;
  o->flags &= ~(OBJ_THING | OBJ_ACTOR);
  // The record names the second end first.
  o->vertex1 = obj_vertex_by_index(static_cast<int32_t>(a));
  if (!o->vertex1) return false;
  o->vertex2 = obj_vertex_by_index(static_cast<int32_t>(b));
  if (!o->vertex2) return false;
  o->region = binary_region(right, region_base);
  if (!o->region) return false;
  o->left = binary_region(left, region_base);
  if (!o->left) return false;
  o->offset_x = fox;
  o->offset_y = static_cast<int32_t>(static_cast<uint32_t>(foy) + 1u);
  o->length = map_wall_length(o->vertex1->x, o->vertex1->y, o->vertex2->x, o->vertex2->y);
  return true;
}

bool binary_thing(Cursor& c, bool actor) {
  char name[kMaxName + 1];
  float x, y, angle;
  uint32_t region;
  if (!c.name(name) || !c.f32(&x) || !c.f32(&y) || !c.f32(&angle) || !c.u32(&region)) return false;
  int32_t fx, fy;
  if (!coordinate(world_piece_origin_x, x, &fx) || !coordinate(world_piece_origin_y, y, &fy) ||
      !std::isfinite(angle))
    return false;
  WorldObject* o;
  if (obj_new_object(name, SYM_THING, &o) == -2 || !o) return false;
  o->flags |= actor ? OBJ_THING | OBJ_ACTOR : OBJ_THING;
  Vertex* v;
  if (obj_vertex_new(&v) < 0) return false;
  v->x = fx;
  v->y = fy;
  o->vertex1 = v;
  o->vertex2 = v;
  o->overlay = nullptr;
  o->angle = degrees_to_angle(angle);
  o->region = binary_region(region, region_base);
  return o->region != nullptr;
}

bool binary_player_start(Cursor& c) {
  float x, y, angle;
  uint32_t region;
  if (!c.f32(&x) || !c.f32(&y) || !c.f32(&angle) || !c.u32(&region)) return false;
  Fixed node = fix_cell(vm_skill_node);
  if (node >= 0 && node <= 4095 && net_player_actors[node >> 10]) return true;
  if (db_building) return true;
  int32_t fx, fy;
  if (!units_to_fixed(x, &fx) || !units_to_fixed(y, &fy) || !std::isfinite(angle)) return false;
  Region* r = binary_region(region, 0);
  if (!r) return false;
  write_cell(vm_skill_player_x, fx);
  write_cell(vm_skill_player_y, fy);
  write_cell(input_skill_player_angle, degrees_to_angle(angle));
  world_player_region = r;
  return true;
}

bool binary_way(Cursor& c) {
  char name[kMaxName + 1];
  uint32_t count;
  if (!c.name(name) || !c.u32(&count)) return false;
  int32_t n = static_cast<int32_t>(count);
  if (n <= 0 || (c.size - c.pos) / 8 < count) return false;
  auto* points = static_cast<WayPoint*>(mem_alloc(sizeof(WayPoint) * static_cast<size_t>(n)));
  if (!points) return false;
  for (int32_t i = 0; i < n; ++i) {
    float x, y;
    c.f32(&x);
    c.f32(&y);
    if (!units_to_fixed(x, &points[i].x) || !units_to_fixed(y, &points[i].y)) {
      mem_free(points);
      return false;
    }
  }
  Way* way;
  if (new_way(name, &way) == -2 || !way) {
    mem_free(points);
    return false;
  }
  way->points = points;
  way->point_count = n;
  return true;
}

}  // namespace

int32_t map_wall_length(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // The sum is taken wide: far-apart vertices must not wrap into a negative
  // square and a meaningless length.
  __int128 dx = int64_t{x2} - x1;
  __int128 dy = int64_t{y2} - y1;
  __int128 s = ((dx * dx) >> 10) + ((dy * dy) >> 10);
  double length = std::trunc(std::sqrt(static_cast<double>(s) / 1024.0) * 1024.0);
  return length >= 2147483647.0 ? INT32_MAX : static_cast<int32_t>(length);
}

bool map_is_binary_name(const char* name) {
  const char* dot = name ? std::strchr(name, '.') : nullptr;
  return dot && strcasecmp(dot, ".bin") == 0;
}

int map_read_binary(const uint8_t* data, size_t size) {
  if (!data || size < kHeaderSize) return -1;
  Cursor c{data, size, 0};
  uint32_t first;
  c.u32(&first);
  if (first != 0 || size < kHeaderSize + 5) return 0;
  c.pos = kHeaderSize;
  int starts = 0;
  while (size - c.pos >= 5) {
    uint32_t type = 0;
    c.u32(&type);
    bool ok = false;
    switch (type) {
      case 1: ok = binary_vertex(c); break;
      case 2: ok = binary_region_part(c); break;
      case 3: ok = binary_wall(c); break;
      case 4: ok = binary_thing(c, false); break;
      case 5: ok = binary_thing(c, true); break;
      case 6:
        ok = binary_player_start(c);
        if (ok) ++starts;
        break;
      case 7: ok = binary_way(c); break;
      default: break;
    }
    if (!ok) return 0;
  }
  return starts;
}

int map_read_text(char* text, int32_t length) {
  if (qsc_begin_source(text, length) < 0) return 0;
  return read_text_map();
}

int map_load(const char* map_name) {
  if (!map_name || !map_name[0] || map_name[0] == ' ') {
    world_has_map = 0;
    qsc_begin_source(nullptr, 0);
    return 0;
  }
  world_has_map = 1;
  int32_t length = 0;
  char* buffer = qsc_load_source_file(map_name, &length);
  if (!buffer) return -1;

  // The caller may be in the middle of its own text (a database piece): its
  // lexer state and message file come back on return.
  QscLexer* saved = qsc_lexer_save();
  if (!saved) {
    mem_free(buffer);
    return -2;
  }
  const char* saved_file = msg_report_file;
  msg_report_file = map_name;
  world_first_region = nullptr;
  region_base = db_building ? world_last_region_index + 1 : 0;
  world_region_base = region_base;

  int result = 0;
  if (map_is_binary_name(map_name)) {
    int starts = map_read_binary(reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(length));
    if (starts < 0) {
      // Too short to hold the header: nothing of it can be a map.
      msg_report_error("%s is too short to hold a binary map's header", map_name);
      result = -1;
    } else if (starts == 0) {
      msg_report_error("no player start was read from %s: a binary map needs one", map_name);
      result = -2;
    }
  } else {
    regions_by_name.clear();
    result = map_read_text(buffer, length);
    warn_regions_by_name(map_name);
  }
  if (result == 0 && msg_error_count) result = -2;
  pal_anim_tick();

  mem_free(buffer);
  qsc_lexer_restore(saved);
  msg_report_file = saved_file;
  return result;
}
