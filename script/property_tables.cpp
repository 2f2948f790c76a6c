// The properties that NAME.FIELD operands reach, per record kind.
#include <cstddef>

#include "script/base/symbols.h"
#include "script/operand.h"
#include "world/records/world.h"

namespace {

// Static tables map the field names that scripts write in NAME.FIELD operands to places inside
// engine records. The lookup at the end picks a table by symbol kind, and a reader walks its rows
// until the one whose name is null. A row holds the name, the field's byte offset in its record,
// the kind of value found there, the read-only mark and, for flags, the bit mask. The tables hold
// no record addresses, so one table serves all records of its kind. Different names may lead to
// the same field, and then a write through one shows through the other.
constexpr int32_t N = SYM_NUMBER;
// Rows of this kind give the offset of the whole flags word, and the last column tells which bits
// of it the name stands for. Rows of other kinds leave that column 0.
constexpr int32_t F = SYM_FLAG;
// Goes into the fourth column. A row with 0 there carries no such mark, so a new field that
// scripts must not change needs this set explicitly.
constexpr uint8_t RO = PROP_READONLY;

// The offset is relative to the start of the record, so it has to be added to the address of a
// WorldObject and of no other type. Walls and things both use this macro, because their rows
// describe the same struct.
#define OBJ(f) static_cast<int32_t>(offsetof(WorldObject, f))
#define REG(f) static_cast<int32_t>(offsetof(Region, f))
// The cast turns the size_t of offsetof into the int32_t that the rows hold. A field that is
// renamed or removed in the struct stops the build here instead of leaving a stale offset.
#define SKL(f) static_cast<int32_t>(offsetof(Skill, f))
#define VIW(f) static_cast<int32_t>(offsetof(View, f))
#define PAN(f) static_cast<int32_t>(offsetof(Panel, f))
#define OVL(f) static_cast<int32_t>(offsetof(Overlay, f))
#define TXT(f) static_cast<int32_t>(offsetof(ScreenText, f))
#define TEX(f) static_cast<int32_t>(offsetof(Texture, f))
#define DVW(f) static_cast<int32_t>(offsetof(DataView, f))

// The last row, with its null name, ends the walk in this and the other tables. New rows go before
// it, since nothing behind it is reached.
const PropertyDef kSkill[] = {
    {"MIN", SKL(min), N, 0, 0}, {"MAX", SKL(max), N, 0, 0}, {"VAL", SKL(val), N, 0, 0}, {nullptr, 0, 0, 0, 0}};

// FEATURE1 to FEATURE8 are the same cells as SKILL1 to SKILL8, read as another kind: FEATURE3 and
// SKILL3 are both skill[2]. FOOT_HGT likewise shares its cell with FLOOR_OFFS_X. PLAY and ONESHOT
// carry the mask 0x08000002, which is PLAY_C (0x08000000) and PLAY_F (0x2) together, so a reader
// of flag rows must be ready for masks of more than one bit.
const PropertyDef kRegion[] = {
    {"BELOW", REG(below), SYM_REGION, 0, 0},
    {"TOP", REG(top), SYM_REGION, 0, 0},
    {"CEIL_TEX", REG(ceil_tex), SYM_CEIL_TEX, 0, 0},
    {"FLOOR_TEX", REG(floor_tex), SYM_FLOOR_TEX, 0, 0},
    {"TEXTURE1", REG(texture[0]), SYM_TEXTURE, 0, 0},
    {"TEXTURE2", REG(texture[1]), SYM_TEXTURE, 0, 0},
    {"TEXTURE3", REG(texture[2]), SYM_TEXTURE, 0, 0},
    {"TEXTURE4", REG(texture[3]), SYM_TEXTURE, 0, 0},
    {"CEIL_HGT", REG(ceil_hgt), N, 0, 0},
    {"FLOOR_HGT", REG(floor_hgt), N, 0, 0},
    {"CEIL_CYCLE", REG(ceil_cycle), N, 0, 0},
    {"FLOOR_CYCLE", REG(floor_cycle), N, 0, 0},
    {"CEIL_OFFS_X", REG(ceil_offs_x), N, 0, 0},
    {"CEIL_OFFS_Y", REG(ceil_offs_y), N, 0, 0},
    {"FLOOR_OFFS_X", REG(floor_offs_x), N, 0, 0},
    {"FLOOR_OFFS_Y", REG(floor_offs_y), N, 0, 0},
    {"AMBIENT", REG(ambient), N, 0, 0},
    {"GENIUS", REG(genius), SYM_OBJECT, 0, 0},
    {"CLIP_DIST", REG(clip_dist), N, 0, 0},
    {"FLOOR_ANGLE", REG(floor_angle), N, 0, 0},
    {"CEIL_ANGLE", REG(ceil_angle), N, 0, 0},
    {"SKILL1", REG(skill[0]), N, 0, 0}, {"SKILL2", REG(skill[1]), N, 0, 0},
    {"SKILL3", REG(skill[2]), N, 0, 0}, {"SKILL4", REG(skill[3]), N, 0, 0},
    {"SKILL5", REG(skill[4]), N, 0, 0}, {"SKILL6", REG(skill[5]), N, 0, 0},
    {"SKILL7", REG(skill[6]), N, 0, 0}, {"SKILL8", REG(skill[7]), N, 0, 0},
    {"FEATURE1", REG(skill[0]), SYM_FEATURE, 0, 0}, {"FEATURE2", REG(skill[1]), SYM_FEATURE, 0, 0},
    {"FEATURE3", REG(skill[2]), SYM_FEATURE, 0, 0}, {"FEATURE4", REG(skill[3]), SYM_FEATURE, 0, 0},
    {"FEATURE5", REG(skill[4]), SYM_FEATURE, 0, 0}, {"FEATURE6", REG(skill[5]), SYM_FEATURE, 0, 0},
    {"FEATURE7", REG(skill[6]), SYM_FEATURE, 0, 0}, {"FEATURE8", REG(skill[7]), SYM_FEATURE, 0, 0},
    {"IF_ENTER", REG(if_enter), SYM_ACTION, 0, 0},
    {"IF_LEAVE", REG(if_leave), SYM_ACTION, 0, 0},
    {"IF_DIVE", REG(if_dive), SYM_ACTION, 0, 0},
    {"IF_ARISE", REG(if_arise), SYM_ACTION, 0, 0},
    {"EACH_TICK", REG(each_tick), SYM_ACTION, 0, 0},
    {"EACH_CYCLE", REG(each_cycle), SYM_ACTION, 0, 0},
    {"DO", REG(do_action), SYM_ACTION, 0, 0},
    {"FOOT_HGT", REG(floor_offs_x), N, 0, 0},
    {"EACH_CYCLE_C", REG(each_cycle), SYM_ACTION, 0, 0},
    {"EACH_CYCLE_F", REG(if_arise), SYM_ACTION, 0, 0},
    {"PLAY", REG(flags), F, 0, 0x08000002},
    {"HERE", REG(flags), F, RO, 0x100},
    {"VISIBLE", REG(flags), F, RO, 0x400},
    {"SEEN", REG(flags), F, 0, 0x200},
    {"BASE", REG(flags), F, 0, 0x10},
    {"FLAG1", REG(flags), F, 0, 0x1000}, {"FLAG2", REG(flags), F, 0, 0x2000},
    {"FLAG3", REG(flags), F, 0, 0x4000}, {"FLAG4", REG(flags), F, 0, 0x8000},
    {"FLAG5", REG(flags), F, 0, 0x10000}, {"FLAG6", REG(flags), F, 0, 0x20000},
    {"FLAG7", REG(flags), F, 0, 0x40000}, {"FLAG8", REG(flags), F, 0, 0x80000},
    {"PLAY_C", REG(flags), F, 0, 0x08000000},
    {"PLAY_F", REG(flags), F, 0, 0x2},
    {"ONESHOT", REG(flags), F, 0, 0x08000002},
    {nullptr, 0, 0, 0, 0}};

// Rows of every wall, thing and actor.
const PropertyDef kObject[] = {
    {"TEXTURE", OBJ(texture), SYM_OBJ_TEXTURE, 0, 0},
    {"ATTACH", OBJ(attach), SYM_TEXTURE, 0, 0},
    {"DIST", OBJ(dist), N, 0, 0},
    {"SKILL1", OBJ(skill[0]), N, 0, 0}, {"SKILL2", OBJ(skill[1]), N, 0, 0},
    {"SKILL3", OBJ(skill[2]), N, 0, 0}, {"SKILL4", OBJ(skill[3]), N, 0, 0},
    {"SKILL5", OBJ(skill[4]), N, 0, 0}, {"SKILL6", OBJ(skill[5]), N, 0, 0},
    {"SKILL7", OBJ(skill[6]), N, 0, 0}, {"SKILL8", OBJ(skill[7]), N, 0, 0},
    {"FEATURE1", OBJ(skill[0]), SYM_FEATURE, 0, 0}, {"FEATURE2", OBJ(skill[1]), SYM_FEATURE, 0, 0},
    {"FEATURE3", OBJ(skill[2]), SYM_FEATURE, 0, 0}, {"FEATURE4", OBJ(skill[3]), SYM_FEATURE, 0, 0},
    {"FEATURE5", OBJ(skill[4]), SYM_FEATURE, 0, 0}, {"FEATURE6", OBJ(skill[5]), SYM_FEATURE, 0, 0},
    {"FEATURE7", OBJ(skill[6]), SYM_FEATURE, 0, 0}, {"FEATURE8", OBJ(skill[7]), SYM_FEATURE, 0, 0},
    {"CYCLE", OBJ(cycle), N, 0, 0},
    {"DISTANCE", OBJ(distance), N, RO, 0},
    {"IF_NEAR", OBJ(if_near), SYM_ACTION, 0, 0},
    {"IF_FAR", OBJ(if_far), SYM_ACTION, 0, 0},
    {"IF_HIT", OBJ(if_hit), SYM_ACTION, 0, 0},
    {"EACH_CYCLE", OBJ(each_cycle), SYM_ACTION, 0, 0},
    {"EACH_TICK", OBJ(each_tick), SYM_ACTION, 0, 0},
    {"SIZE_X", OBJ(size_x), N, RO, 0},
    {"TARGET_X", OBJ(target_x), N, 0, 0},
    {"TARGET_Y", OBJ(target_y), N, 0, 0},
    {"REL_ANGLE", OBJ(target_x), N, 0, 0},
    {"REL_DIST", OBJ(target_y), N, 0, 0},
    {"IF_ARRIVED", OBJ(if_arrived), SYM_ACTION, 0, 0},
    {"INVISIBLE", OBJ(flags), F, 0, 0x40},
    {"PASSABLE", OBJ(flags), F, 0, 0x100},
    {"IMPASSABLE", OBJ(flags), F, 0, 0x20000000},
    {"SENSITIVE", OBJ(flags), F, 0, 0x100000},
    {"FRAGILE", OBJ(flags), F, 0, 0x200000},
    {"IMMATERIAL", OBJ(flags), F, 0, 0x8000000},
    {"PLAY", OBJ(flags), F, 0, 0x2},
    {"ONESHOT", OBJ(flags), F, 0, 0x2},
    {"VISIBLE", OBJ(flags), F, RO, 0x400},
    {"THING", OBJ(flags), F, RO, 0x1},
    {"ACTOR", OBJ(flags), F, RO, 0x20},
    {"CAREFULLY", OBJ(flags), F, 0, 0x8},
    {"BERKELEY", OBJ(flags), F, 0, 0x800},
    {"LIBER", OBJ(flags), F, 0, 0x400000},
    {"SEEN", OBJ(flags), F, 0, 0x200},
    {"FLAG1", OBJ(flags), F, 0, 0x1000}, {"FLAG2", OBJ(flags), F, 0, 0x2000},
    {"FLAG3", OBJ(flags), F, 0, 0x4000}, {"FLAG4", OBJ(flags), F, 0, 0x8000},
    {"FLAG5", OBJ(flags), F, 0, 0x10000}, {"FLAG6", OBJ(flags), F, 0, 0x20000},
    {"FLAG7", OBJ(flags), F, 0, 0x40000}, {"FLAG8", OBJ(flags), F, 0, 0x80000},
    {nullptr, 0, 0, 0, 0}};

// Holds just what a thing has beyond the common object rows; TEXTURE or SKILL1 are found in
// kObject. The offsets are again those of WorldObject, and some fields have another meaning for a
// wall: angle is ANGLE here and LENGTH in kWall, height is HEIGHT here and POSITION there.
const PropertyDef kThing[] = {
    {"REGION", OBJ(region), SYM_REGION, 0, 0},
    {"TARGET", OBJ(target_mode), SYM_TARGET, 0, 0},
    {"WAYPOINT", OBJ(waypoint), N, 0, 0},
    {"OVERLAY", OBJ(overlay), SYM_OVERLAY, 0, 0},
    {"SPEED", OBJ(speed), N, 0, 0},
    {"VSPEED", OBJ(vspeed), N, 0, 0},
    {"ANGLE", OBJ(angle), N, 0, 0},
    {"SIZE_Y", OBJ(size_y), N, RO, 0},
    {"RESULT", OBJ(result), N, 0, 0},
    {"HEIGHT", OBJ(height), N, 0, 0},
    {"FLOOR_HGT", OBJ(floor_hgt), N, 0, 0},
    {"GROUND", OBJ(flags), F, 0, 0x10},
    {"MOVED", OBJ(flags), F, 0, 0x2000000},
    {nullptr, 0, 0, 0, 0}};

// Walls reuse fields of the shared struct: target_x and target_y hold the offsets, region is the
// right side. Bit 0x10 is PORTCULLIS here but GROUND in kThing, so the object's type must be known
// before its flags are read. The two regions and the length are read-only, while a thing's REGION
// and ANGLE can be written.
const PropertyDef kWall[] = {
    {"OFFSET_X", OBJ(target_x), N, 0, 0},
    {"OFFSET_Y", OBJ(target_y), N, 0, 0},
    {"POSITION", OBJ(height), N, 0, 0},
    {"LENGTH", OBJ(angle), N, RO, 0},
    {"RIGHT", OBJ(region), SYM_REGION, RO, 0},
    {"LEFT", OBJ(left), SYM_REGION, RO, 0},
    {"TRANSPARENT", OBJ(flags), F, 0, 0x4},
    {"PORTCULLIS", OBJ(flags), F, 0, 0x10},
    {"FENCE", OBJ(flags), F, RO, 0x4000000},
    {nullptr, 0, 0, 0, 0}};

// Position and size can be written, but LAYER is read-only, as it also is for panels, overlays and
// texts.
const PropertyDef kView[] = {
    {"VISIBLE", VIW(flags), F, 0, VIEW_VISIBLE},
    {"GENIUS", VIW(genius), SYM_OBJECT, 0, 0},
    {"POS_X", VIW(pos_x), N, 0, 0},
    {"POS_Y", VIW(pos_y), N, 0, 0},
    {"SIZE_X", VIW(size_x), N, 0, 0},
    {"SIZE_Y", VIW(size_y), N, 0, 0},
    {"LAYER", VIW(layer), N, RO, 0},
    {nullptr, 0, 0, 0, 0}};

// Position, flags and layer lie in the nested obj member, so each of those offsets already
// includes the place of obj inside the Panel. A reader adds it to the panel's own address.
const PropertyDef kPanel[] = {
    {"POS_X", PAN(obj.x), N, 0, 0},
    {"POS_Y", PAN(obj.y), N, 0, 0},
    {"VISIBLE", PAN(obj.flags), F, 0, SCREEN_VISIBLE},
    {"LAYER", PAN(obj.layer), N, RO, 0},
    {"IF_KLICK", PAN(click_action), SYM_ACTION, 0, 0},
    {nullptr, 0, 0, 0, 0}};

// An overlay's scale fields hold the first image's size.
const PropertyDef kOverlay[] = {
    {"POS_X", OVL(obj.x), N, 0, 0},
    {"POS_Y", OVL(obj.y), N, 0, 0},
    {"SIDE", OVL(side), N, 0, 0},
    {"SCALE_X", OVL(size_w), N, RO, 0},
    {"SCALE_Y", OVL(size_h), N, RO, 0},
    {"SIZE_X", OVL(size_w), N, RO, 0},
    {"SIZE_Y", OVL(size_h), N, RO, 0},
    {"LAYER", OVL(obj.layer), N, RO, 0},
    {"VISIBLE", OVL(obj.flags), F, 0, SCREEN_VISIBLE},
    {nullptr, 0, 0, 0, 0}};

// A text's scale is its font's cell size.
const PropertyDef kText[] = {
    {"POS_X", TXT(obj.x), N, 0, 0},
    {"POS_Y", TXT(obj.y), N, 0, 0},
    {"STRING", TXT(current), SYM_STRING, 0, 0},
    {"FONT", TXT(font), SYM_FONT, 0, 0},
    {"INDEX", TXT(index), N, 0, 0},
    {"SIZE_Y", TXT(size_y), N, 0, 0},
    {"OFFSET_Y", TXT(offset_y), N, 0, 0},
    {"LINES", TXT(lines), N, 0, 0},
    {"SCALE_X", TXT(cell_w), N, RO, 0},
    {"SCALE_Y", TXT(cell_h), N, RO, 0},
    {"VISIBLE", TXT(obj.flags), F, 0, SCREEN_VISIBLE},
    {"LAYER", TXT(obj.layer), N, RO, 0},
    {"VIEWPOS", TXT(viewpos), N, 0, 0},
    {nullptr, 0, 0, 0, 0}};

// No row here is read-only or a flag. SCALE_X and SCALE_Y are real fields that scripts may set,
// unlike the read-only rows of the same names for overlays and texts.
const PropertyDef kTexture[] = {
    {"AMBIENT", TEX(ambient), N, 0, 0},
    {"ALBEDO", TEX(albedo), N, 0, 0},
    {"SCALE_X", TEX(scale_x), N, 0, 0},
    {"SCALE_Y", TEX(scale_y), N, 0, 0},
    {"FONT", TEX(font), SYM_FONT, 0, 0},
    {"IF_TOUCH", TEX(if_touch), SYM_ACTION, 0, 0},
    {"IF_RELEASE", TEX(if_release), SYM_ACTION, 0, 0},
    {"IF_KLICK", TEX(if_klick), SYM_ACTION, 0, 0},
    {"TOUCH", TEX(touch), SYM_STRING, 0, 0},
    {"TITLE", TEX(title), SYM_STRING, 0, 0},
    {"ATTACH", TEX(attach), SYM_TEXTURE, 0, 0},
    {"POS_X", TEX(pos_x), N, 0, 0},
    {"POS_Y", TEX(pos_y), N, 0, 0},
    {"SOUND", TEX(sound), SYM_SOUND, 0, 0},
    {"SVOL", TEX(svol), N, 0, 0},
    {"SDIST", TEX(sdist), N, 0, 0},
    {"SVDIST", TEX(svdist), N, 0, 0},
    {nullptr, 0, 0, 0, 0}};

// GENIUS has the kind SYM_THING here, whereas the GENIUS of a region or a view has the kind
// SYM_OBJECT.
const PropertyDef kDataView[] = {{"GENIUS", DVW(genius), SYM_THING, 0, 0}, {nullptr, 0, 0, 0, 0}};

#undef OBJ
#undef REG
#undef SKL
#undef VIW
#undef PAN
#undef OVL
#undef TXT
#undef TEX
#undef DVW

}  // namespace

// Gives the first row of the kind's table, or null for a kind without one, so the caller tests the
// result before walking it. The tables are constant and live as long as the program; nobody frees
// them.
const PropertyDef* qsc_property_table(int32_t kind) {
  switch (kind) {
    case SYM_SKILL: return kSkill;
    case SYM_REGION: return kRegion;
    // The common rows come back for this kind alone. The two cases below give only the additional
    // rows, so finding every field of a thing or wall takes two lookups: one with SYM_OBJECT and
    // one with its own kind.
    case SYM_OBJECT: return kObject;
    case SYM_THING: return kThing;
    case SYM_WALL: return kWall;
    case SYM_VIEW: return kView;
    case SYM_PANEL: return kPanel;
    case SYM_OVERLAY: return kOverlay;
    case SYM_TEXT: return kText;
    case SYM_TEXTURE: return kTexture;
    case SYM_DATAVIEW: return kDataView;
    // A newly added symbol kind lands here until it gets its own table and case.
    default: return nullptr;
  }
}
