// The records of the loaded world and the one world instance that holds them.
//
// Units: every number is Fixed (22.10, 1.0 = 1024, core/types.h) unless its
// comment says otherwise; angles are Fixed radians with a full turn of 6433.
// An "action" is a ScriptAction pointer, null for none.
//
// Field order matters: the save code writes runs of consecutive fields, so the
// records keep the order in which their fields are listed here. Lists are singly
// linked through `next` and grow at the head (a walk meets the newest record
// first), except the Way list, kept by descending number. Records are allocated
// zeroed through mem_alloc and freed only by world_release (world/sim/release.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/types.h"
#include "script/base/records.h"  // Bitmap, in the FLIC texture

// Records that other modules own; the world only points at them.
struct ScriptAction;    // a compiled script action
struct SoundDef;        // a SOUND or MUSIC record
struct FontDef;         // a FONT record
struct StringDef;       // a STRING record
struct CompiledBitmap;  // the drawing program of an overlay image or glyph
struct OverlayImage;    // an OVLY record
struct Model;           // a MODEL record
// Panel elements; each starts with its next link.
struct PanelDigits;
struct PanelBar;
struct PanelButton;
struct PanelSlider;
struct PanelMtext;
struct PanelPicture;
struct PanelWindow;

struct Region;
struct WorldObject;
struct Texture;
struct ScreenObject;
struct Overlay;

// ---------------------------------------------------------------------------
// Limits

constexpr int WORLD_REGION_TABLE_SIZE = 20000;  // region indexes 0..19999
constexpr int WORLD_LAST_REGION_INDEX = 19999;
constexpr int WORLD_MAX_ACTORS = 1023;          // world_actors holds 1023 and a null end
constexpr int WORLD_NET_NODES = 4;
constexpr int TEXTURE_MAX_CYCLES = 1023;

// ---------------------------------------------------------------------------
// Vertex

struct Vertex {
  int32_t number;      // 0, 1, ... in creation order
  Vertex* next;
  Fixed x, y, z;       // z: the height used by lifted floors and ceilings
  Fixed view_depth;    // distance along the view direction (renderer's transform)
  Fixed view_side;     // distance across the view direction
  int32_t view_slope;  // view_side * 1024 / view_depth, when view_depth > 512
  uint32_t view_dist;  // |dx| + |dy| from the camera, 0x3ffffff beyond the cut-off
  int32_t sound_pan;   // the pan a sound last took from this vertex in front of the camera
};

// Bit of Vertex::view_dist: the vertex was moved by a region shift and waits for
// the transform to rewrite the word.
constexpr uint32_t VERTEX_SHIFTED = 0x10000000;
// The same for ROTATE, LIFT and TILT. Every move mark is cleared when the
// next tick begins (move_marks_clear_for_tick), so a vertex moves once a tick.
constexpr uint32_t VERTEX_ROTATED = 0x08000000;
constexpr uint32_t VERTEX_LIFTED = 0x20000000;
constexpr uint32_t VERTEX_TILTED = 0x40000000;
constexpr uint32_t VERTEX_MOVE_MARKS = 0x78000000;

// ---------------------------------------------------------------------------
// Region

// The software renderer's cached flat coordinates of one surface for one pass.
struct RegionSpanCache {
  int32_t origin_u, origin_v;
  int32_t u0, v0;          // start values at the cached column
  int32_t du, dv;          // steps per column
  int32_t light, light_step;  // light and its step per row
  int32_t row, column;     // where the values were computed
};

// A drawer of one run of a floor or ceiling row (chosen for the texture's width):
// 16.16 texture coordinates u and v, the shade table, the first pixel and the
// pixel after the last, and the texels.
using SpanDrawer = void (*)(int32_t u, int32_t v, const uint8_t* shade, uint8_t* first, uint8_t* end,
                            const uint8_t* texels);

struct Region {
  int32_t index;           // position in world_region_table (0..19999); the region's number
  Region* next;
  const char* name;        // shared by all parts of one name (the Symbol's text)
  WorldObject* right_list; // walls whose right region's stack head is this one, and its things
  WorldObject* left_list;  // walls whose left region's stack head is this one
  RegionSpanCache span_cache[2][2];  // [pass: main, overlay][surface: floor, ceiling]
  SpanDrawer floor_drawers[2];       // plain and lit span drawer of the floor texture
  SpanDrawer ceil_drawers[2];
  uint8_t* floor_pixels;   // texels of the floor texture's current frame
  uint8_t* ceil_pixels;
  Region* top;             // TOP: head of the region's stack (itself when not stacked)
  Region* below;           // BELOW: next region down the stack
  int32_t stack_index;     // 1 for a stack head, 2, 3, ... downward; 0 outside stacks
  Fixed floor_hgt;         // FLOOR_HGT
  Fixed ceil_hgt;          // CEIL_HGT
  Fixed ceil_offs_x, ceil_offs_y;
  Fixed floor_offs_x, floor_offs_y;  // FLOOR_OFFS_X is also FOOT_HGT
  Fixed ambient;
  uint32_t state;          // REGION_STATE_* bits
  uint32_t flags;          // REGION_* flags
  Fixed floor_cycle;       // FLOOR_CYCLE: current frame, 1024 for the first
  Fixed floor_countdown;   // time left on the current floor frame
  Fixed floor_speed;       // TIME_FAC (plus RANDOM jitter) taken at the last wrap
  Fixed floor_angle;       // FLOOR_ANGLE
  Fixed ceil_cycle;        // CEIL_CYCLE
  Fixed ceil_countdown;
  Fixed ceil_speed;
  Fixed ceil_angle;        // CEIL_ANGLE
  Fixed skill[8];          // SKILL1..SKILL8 (also FEATURE1..FEATURE8)
  Texture* floor_tex;      // FLOOR_TEX
  Texture* ceil_tex;       // CEIL_TEX
  Texture* texture[4];     // TEXTURE1..TEXTURE4
  ScriptAction* do_action; // DO: runs once on the next tick, then cleared
  ScriptAction* if_enter;
  ScriptAction* if_leave;
  ScriptAction* if_dive;
  ScriptAction* if_arise;  // also EACH_CYCLE_F
  ScriptAction* each_tick;
  ScriptAction* each_cycle;  // also EACH_CYCLE_C
  WorldObject* genius;     // GENIUS: the region's light object
  Fixed clip_dist;         // CLIP_DIST: drawing distance
  Region* same_name;       // next region of the same name (set by the linker)
  Region* parts_ring;      // next part of the same map REGION name (a ring)
};

// Region::state bits.
constexpr uint32_t REGION_STATE_DIVE = 0x02;            // IF_DIVE pending
constexpr uint32_t REGION_STATE_ARISE = 0x20;           // IF_ARISE pending
constexpr uint32_t REGION_STATE_CEIL_CHANGED = 0x10000;
constexpr uint32_t REGION_STATE_FLOOR_CHANGED = 0x20000;
constexpr uint32_t REGION_STATE_CEIL_RESTART = 0x40000;
constexpr uint32_t REGION_STATE_FLOOR_RESTART = 0x80000;

// Region::flags.
constexpr uint32_t REGION_PLAY_F = 0x00000002;        // the floor texture animates
constexpr uint32_t REGION_CEIL_SKY = 0x00000004;
constexpr uint32_t REGION_FLOOR_SKY = 0x00000008;
constexpr uint32_t REGION_BASE = 0x00000010;
constexpr uint32_t REGION_VIEW_MARKS = 0x000000E0;    // per-view marks of the renderer
constexpr uint32_t REGION_HERE = 0x00000100;
constexpr uint32_t REGION_SEEN = 0x00000200;
constexpr uint32_t REGION_VISIBLE = 0x00000400;
constexpr uint32_t REGION_STICKY = 0x00000800;
constexpr uint32_t REGION_FLAG1 = 0x00001000;         // FLAG1..FLAG8: 0x1000 << n
constexpr uint32_t REGION_FLOOR_ASCEND = 0x00100000;  // also FLOOR_LIFTED
constexpr uint32_t REGION_FLOOR_DESCEND = 0x00200000;
constexpr uint32_t REGION_CEIL_ASCEND = 0x00400000;
constexpr uint32_t REGION_CEIL_DESCEND = 0x00800000;  // also CEIL_LIFTED
constexpr uint32_t REGION_LIFTED = 0x00500000;
constexpr uint32_t REGION_SAVE = 0x01000000;
constexpr uint32_t REGION_SPAN_MARKS = 0x06000000;    // floor and ceiling span caches valid
constexpr uint32_t REGION_PLAY_C = 0x08000000;        // the ceiling texture animates
constexpr uint32_t REGION_PLAY = 0x08000002;          // PLAY and ONESHOT
constexpr uint32_t REGION_SAVE_ALL = 0x20000000;

// ---------------------------------------------------------------------------
// WorldObject: walls, things and actors

// The render interpolation snapshot of one object (frame loop).
struct ObjInterp {
  int32_t snap_x, snap_y, snap_z, snap_height, snap_angle;  // taken before a tick
  int32_t true_x, true_y, true_z, true_height, true_angle;  // kept while blended values are drawn
  int32_t shift_x, shift_y, shift_z, shift_height;          // moves made through the mover
  uint8_t state;                                            // INTERP_* bits
};
constexpr uint8_t INTERP_SNAPPED = 0x01;  // the snapshot before the tick was taken
constexpr uint8_t INTERP_BLENDED = 0x02;  // blended values are drawn; the true ones are kept

struct Way;

// A thing has OBJ_THING; an actor OBJ_THING and OBJ_ACTOR; a wall neither.
struct WorldObject {
  int32_t number;          // 1, 2, ... in creation order
  const char* name;        // shared with the Symbol
  WorldObject* next;
  Vertex* vertex1;         // a wall's first end; a thing's position
  union {
    Vertex* vertex2;       // a wall's second end
    int32_t floor_hgt;     // things and actors, once linked: FLOOR_HGT under it
  };
  Region* region;          // REGION of a thing; RIGHT of a wall (after linking: its stack head)
  union {
    Region* left;          // LEFT of a wall (after linking: its stack head)
    ScreenObject* overlay; // OVERLAY of a thing or actor
  };
  Bitmap* bitmap;          // the frame now shown
  Fixed distance;          // DISTANCE from the camera; 1000.0 until first drawn
  Fixed size_x;            // SIZE_X
  Fixed size_y;            // SIZE_Y
  union {
    Fixed angle;           // ANGLE of a thing
    Fixed length;          // LENGTH of a wall
  };
  union {
    Fixed target_x;        // TARGET_X; REL_ANGLE in STICK mode; a wall's OFFSET_X;
                           // in a THING or ACTOR definition the angle added to instances
    Fixed offset_x;
  };
  union {
    Fixed target_y;        // TARGET_Y; REL_DIST in STICK mode; a wall's OFFSET_Y
    Fixed offset_y;
  };
  uint32_t flags;          // OBJ_* flags (first field of a template's copy)
  uint8_t state1;          // OBJ_S1_* bits
  uint8_t state2;          // OBJ_S2_* bits
  uint8_t state3;          // OBJ_S3_* bits
  uint8_t state4;
  Fixed waypoint;          // WAYPOINT: current point of a way, 1024 for the first
  int32_t target_mode;     // TARGET: the actor's target mode; 0 none
  union {
    Fixed height;          // HEIGHT of a thing above its floor
    Fixed position;        // POSITION of a wall
  };
  Fixed speed;             // SPEED; in a WALL definition the OFFSET_X added to instances
  Fixed vspeed;            // VSPEED; in a WALL definition the OFFSET_Y added to instances
  Fixed aspeed;            // ASPEED: turn speed limit
  Fixed dist;              // DIST: near/far threshold
  Fixed result;            // RESULT: 1024 when a BULLET with IF_HIT hits something
  Fixed skill[8];          // SKILL1..SKILL8 (also FEATURE1..FEATURE8)
  uint8_t map_color;       // MAP_COLOR, 1 initially
  uint8_t node;            // network node of a player actor (0..3), 0xFF none
  int32_t frame_base;      // side * CYCLES of the texture side now shown
  int32_t skipped_ticks;   // ticks an actor skipped under SKIP_FRAMES
  Fixed cycle;             // CYCLE: current animation frame, 1024 for the first
  Fixed countdown;         // time left on the current frame
  Fixed cycle_speed;       // TIME_FAC (plus RANDOM jitter) taken at the last wrap
  Texture* texture;        // TEXTURE
  union {
    void* target;          // an actor's target: a Way (mode 9) or a WorldObject (mode 10)
    Way* target_way;
    WorldObject* target_object;
    int32_t slope;         // a wall's z slope: (v2.z - v1.z) * 1024 / LENGTH
  };
  ScriptAction* if_near;   // also run on crossing a passable wall and on a SENSITIVE sight
  ScriptAction* if_far;
  ScriptAction* each_cycle;
  ScriptAction* if_hit;
  ScriptAction* each_tick;
  ScriptAction* if_arrived;
  Texture* attach;         // ATTACH
  int32_t right_light;     // a wall's brightness on its right side
  union {
    int32_t left_light;    // a wall's brightness on its left side
    int32_t last_waypoint; // an actor's WAYPOINT last seen (-1024 initially)
  };
  WorldObject* right_link; // next object in its region's right list
  WorldObject* left_link;  // next wall in its region's left list
  Fixed reach_x, reach_y;  // an actor's target when its last step ended within reach of it
  ObjInterp interp;
};

// The part of a WorldObject that a template copies: from `flags` to the end.
constexpr size_t OBJ_PARAMS_OFFSET = offsetof(WorldObject, flags);
constexpr size_t OBJ_PARAMS_SIZE = sizeof(WorldObject) - OBJ_PARAMS_OFFSET;

// WorldObject::flags.
constexpr uint32_t OBJ_THING = 0x00000001;
constexpr uint32_t OBJ_PLAY = 0x00000002;          // also ONESHOT
constexpr uint32_t OBJ_TRANSPARENT = 0x00000004;
constexpr uint32_t OBJ_CAREFULLY = 0x00000008;
constexpr uint32_t OBJ_PORTCULLIS = 0x00000010;    // walls; GROUND for things
constexpr uint32_t OBJ_GROUND = 0x00000010;
constexpr uint32_t OBJ_ACTOR = 0x00000020;
constexpr uint32_t OBJ_INVISIBLE = 0x00000040;
constexpr uint32_t OBJ_FAR = 0x00000080;
constexpr uint32_t OBJ_PASSABLE = 0x00000100;
constexpr uint32_t OBJ_SEEN = 0x00000200;
constexpr uint32_t OBJ_VISIBLE = 0x00000400;
constexpr uint32_t OBJ_BERKELEY = 0x00000800;
constexpr uint32_t OBJ_FLAG1 = 0x00001000;         // FLAG1..FLAG8: 0x1000 << n
constexpr uint32_t OBJ_SENSITIVE = 0x00100000;
constexpr uint32_t OBJ_FRAGILE = 0x00200000;
constexpr uint32_t OBJ_LIBER = 0x00400000;
constexpr uint32_t OBJ_CLIPPED = 0x00800000;
constexpr uint32_t OBJ_SAVE = 0x01000000;
constexpr uint32_t OBJ_CURTAIN = 0x02000000;       // walls; MOVED for things
constexpr uint32_t OBJ_MOVED = 0x02000000;
constexpr uint32_t OBJ_FENCE = 0x04000000;         // walls; CANDELABER for things
constexpr uint32_t OBJ_CANDELABER = 0x04000000;
constexpr uint32_t OBJ_IMMATERIAL = 0x08000000;
constexpr uint32_t OBJ_MASTER = 0x10000000;
constexpr uint32_t OBJ_IMPASSABLE = 0x20000000;
constexpr uint32_t OBJ_VISITED = 0x80000000;       // per-pass mark; cleared after each pass

// A wall is an object without OBJ_THING: a definition's template as well as a
// wall of the map.
constexpr bool obj_is_wall(const WorldObject* o) { return !(o->flags & OBJ_THING); }
// A wall of the map: one that has both its ends.
constexpr bool obj_is_placed_wall(const WorldObject* o) {
  return !(o->flags & OBJ_THING) && o->vertex1 && o->vertex2;
}

// WorldObject::state1.
constexpr uint8_t OBJ_S1_SENSITIVE_SEEN = 0x08;
constexpr uint8_t OBJ_S1_TURN = 0x10;              // turn toward the target
constexpr uint8_t OBJ_S1_MIRRORED = 0x40;
// WorldObject::state2.
constexpr uint8_t OBJ_S2_CROSSED = 0x04;           // the player crossed this passable wall
constexpr uint8_t OBJ_S2_SOUND = 0x08;             // the object's sound is playing
constexpr uint8_t OBJ_S2_NEAR = 0x10;              // IF_NEAR ran, IF_FAR pending
constexpr uint8_t OBJ_S2_ARRIVED = 0x20;           // IF_ARRIVED pending
constexpr uint8_t OBJ_S2_STACK_MISMATCH = 0x40;    // walls: the stacks do not line up
// WorldObject::state3.
constexpr uint8_t OBJ_S3_NEW_FRAME = 0x01;
constexpr uint8_t OBJ_S3_RESTART = 0x04;           // ONESHOT restart pending
// WorldObject::state4.
constexpr uint8_t OBJ_S4_WITHIN_REACH = 0x01;      // an actor's last step ended within reach of reach_x, reach_y

// The TARGET field of an actor.
enum TargetMode : int32_t {
  TM_NONE = 0,      // no TARGET: stands where it is
  TM_FOLLOW = 1,    // the player
  TM_REPEL = 2,     // the player mirrored through the actor
  TM_HOLD = 3,      // does not move; drawn at the player
  TM_STRAIGHT = 4,  // BULLET, STRAIGHT: on along ANGLE
  TM_MOVE = 5,      // on along ANGLE
  TM_STICK = 8,     // REL_ANGLE and REL_DIST from the player
  TM_WAY = 9,       // the current point of the target Way
  TM_OBJECT = 10,   // the target object
  TM_POINT = 11,    // TARGET_X, TARGET_Y
};

// ---------------------------------------------------------------------------
// Texture

struct TextureFrame {
  uint32_t delay;          // low 30 bits: frame time in ticks; FRAME_MIRROR, FRAME_SOUND
  Bitmap* bitmap;
  int32_t offset_x;        // pixels
  int32_t offset_y;
};

constexpr uint32_t FRAME_TIME_MASK = 0x3FFFFFFF;
constexpr uint32_t FRAME_MIRROR = 0x40000000;
constexpr uint32_t FRAME_SOUND = 0x80000000;     // play the texture's SOUND on this frame

struct Texture {
  int32_t number;          // 1, 2, ... (the list head's number plus 1)
  Texture* next;
  const char* name;
  union {
    uint8_t flag_bytes[4]; // the TEXTURE FLAGS bytes, TEX_* below
    uint32_t flags;        // the same read as one word (byte 0 lowest)
  };
  Fixed scale_x, scale_y;  // SCALE_X, SCALE_Y: 16.0 initially
  int32_t sides;           // SIDES: 1 initially (a count, not Fixed)
  int32_t cycles;          // CYCLES: 1 initially, at most 1023
  Fixed random;            // RANDOM: frame-time jitter
  Fixed ambient, albedo;   // AMBIENT, ALBEDO
  Fixed sdist;             // SDIST: 100.0 initially
  Fixed svdist;            // SVDIST
  SoundDef* sound;         // SOUND
  Fixed svol;              // SVOL: 0.5 initially
  FontDef* font;           // FONT of a text texture
  StringDef* touch;        // TOUCH
  union {
    StringDef* title;      // TITLE; a text texture's STRING
    void* title_flic;      // a FLIC texture's player
    Model* title_model;    // a MODEL texture's model
  };
  ScriptAction* if_touch;
  ScriptAction* if_release;
  ScriptAction* if_klick;
  int32_t work;            // -1 initially; used by the renderers
  Texture* attach;         // ATTACH
  Fixed pos_x, pos_y;      // POS_X, POS_Y
  Fixed far_dist;          // FAR_DIST
  Fixed far_color;         // FAR_COLOR
  Fixed map_color;         // MAP_COLOR
  Fixed radiance;          // RADIANCE
  TextureFrame* frames;    // SIDES x CYCLES entries; one for a FLIC, text or MODEL texture
};

// Texture::flags as one word: byte 0.
constexpr uint32_t TEX_ONESHOT = 0x01;
constexpr uint32_t TEX_CONDENSED = 0x02;
constexpr uint32_t TEX_SKY = 0x04;
constexpr uint32_t TEX_SVIS = 0x10;
constexpr uint32_t TEX_SLOOP = 0x20;         // the sound plays continuously
constexpr uint32_t TEX_MULTI = 0x40;         // several sides or cycles, FLIC or MODEL
constexpr uint32_t TEX_HAS_SOUND = 0x80;     // an object's sound plays at each frame change
// byte 1
constexpr uint32_t TEX_FLOOR = 0x0100;
constexpr uint32_t TEX_GHOST = 0x0200;
constexpr uint32_t TEX_SAVE = 0x0400;
constexpr uint32_t TEX_DIAPHANOUS = 0x0800;
constexpr uint32_t TEX_WALKING = 0x1000;
constexpr uint32_t TEX_NARROW = 0x2000;
constexpr uint32_t TEX_NO_CLIP = 0x4000;
constexpr uint32_t TEX_BEHIND = 0x8000;
// byte 2
constexpr uint32_t TEX_SHADOW = 0x010000;
constexpr uint32_t TEX_REFLECT = 0x020000;   // also ROPE
constexpr uint32_t TEX_LIGHTMAP = 0x040000;
constexpr uint32_t TEX_CLIP = 0x080000;
constexpr uint32_t TEX_FLIC = 0x100000;
constexpr uint32_t TEX_TEXT = 0x200000;
constexpr uint32_t TEX_MODEL = 0x400000;
constexpr uint32_t TEX_STANDBY = 0x800000;
// byte 3
constexpr uint32_t TEX_WIRE = 0x01000000;
constexpr uint32_t TEX_CLUSTER = 0x02000000;
// A special texture (FLIC, text or MODEL): exactly one frame and no bitmap list.
constexpr uint32_t TEX_ONE_FRAME = TEX_FLIC | TEX_TEXT | TEX_MODEL;
// The special textures and SKY: the viewer's angle picks no side frame of them.
constexpr uint32_t TEX_NO_SIDE_FRAME = TEX_ONE_FRAME | TEX_SKY;

struct Flic;

// The player of a FLIC texture (the texture's title_flic).
struct FlicTexture {
  Flic* flic;
  Bitmap bitmap;         // the FLIC's width x height, column-major (pixels owned)
  int32_t frame_number;  // the frame the bitmap shows; -1 before the first
  const uint8_t* frame;  // that frame inside the FLIC's data
};

// ---------------------------------------------------------------------------
// Way

struct WayPoint {
  Fixed x, y;
};

// A point as read from a text map, in thousandths of a unit.
struct WaySourcePoint {
  WaySourcePoint* next;
  float x, y;
};

struct Way {
  int32_t number;
  Way* next;
  const char* name;
  int32_t point_count;
  WayPoint* points;        // point_count entries
  WaySourcePoint* source;  // freed once the point array is built
};

// ---------------------------------------------------------------------------
// View and Skill

struct View {
  int32_t number;
  View* next;
  const char* name;
  int32_t layer;           // LAYER
  Fixed pos_x, pos_y;      // POS_X, POS_Y
  uint32_t flags;          // VIEW_VISIBLE
  Fixed size_x, size_y;    // SIZE_X, SIZE_Y
  WorldObject* genius;     // GENIUS: the camera object
};

constexpr uint32_t VIEW_VISIBLE = 0x4000;

struct Skill {
  const char* name;
  Fixed val;               // VAL
  Fixed min;               // MIN: -2147483647 initially
  Fixed max;               // MAX: 2147483647 initially
  Skill* next;
  uint8_t flags;           // SKILL_PLAYER, SKILL_LOCAL, SKILL_GLOBAL
};

constexpr uint8_t SKILL_PLAYER = 0x02;
constexpr uint8_t SKILL_LOCAL = 0x40;
constexpr uint8_t SKILL_GLOBAL = 0x80;
constexpr Fixed SKILL_MIN_INITIAL = -2147483647;
constexpr Fixed SKILL_MAX_INITIAL = 2147483647;


// ---------------------------------------------------------------------------
// DATABASE and DATAVIEW

// Field types of DATABASE statements.
constexpr int32_t DB_FIELD_BUILDING = 1;
constexpr int32_t DB_FIELD_POS_X = 12;
constexpr int32_t DB_FIELD_POS_Y = 25;
constexpr int32_t DB_FIELD_STRING = 7;
constexpr int32_t DB_FIELD_BMAP = 13;
constexpr int32_t DB_FIELD_FLIC = 11;
constexpr int32_t DB_FIELD_SOUND = 15;

constexpr int32_t DB_BUILDING_NAME_MAX = 12;

// One row of a database; allocated zeroed with one slot per database field
// after the fixed part (fields points there).
struct DatabasePiece {
  DatabasePiece* next;       // next row of the database (newest first)
  char building[DB_BUILDING_NAME_MAX + 1];  // empty for a row without a piece
  double pos_x, pos_y;       // POS_X and POS_Y, in map units
  void** fields;             // one slot per field: the resource its reader made
  WorldObject* last_object;  // the oldest object of the piece's run
  WorldObject* first_object; // the newest object of the run
  Region* region;            // the region the piece stands in
  int32_t object_number;     // the object counter after the piece was loaded
  int32_t object_count;
  Vertex* last_vertex;       // the oldest vertex of the run
  Vertex* first_vertex;      // the newest vertex of the run
  int32_t vertex_number;     // the vertex counter after the piece was loaded
  int32_t vertex_count;
};

// Every object of a piece carries this name.
extern const char DB_PIECE_OBJECT_NAME[];

struct DbField;
using DbReader = int (*)(char* text, DbField* field);  // may unfold the text in place

struct DbField {
  char name[32];
  int32_t type;            // 1 BUILDING, 12 POS_X, 25 POS_Y, 7 STRING, 13 BMAP, 11 FLIC, 15 SOUND
  DbReader reader;         // negative on failure
  int32_t index;           // position in the line, from 0
};

struct Database {
  Database* next;
  const char* name;
  int32_t number;          // the database counter, 1 for the first
  char datafile[13];       // DATAFILE, 12 characters and a terminator
  DatabasePiece* rows;     // newest first
  int32_t record_count;
  DbField* fields;         // field_count entries
  int32_t field_count;
  char separator;          // "," (44) unless the block sets another
  uint8_t* buffer;         // owned
  int32_t* vertex_snapshot;  // x, y pairs, newest vertex first (map pieces)
  int32_t snapshot_vertex_count;  // the vertex counter when the snapshot was taken
  int32_t snapshot_length;        // vertices in the snapshot
};

struct DataView {
  DataView* next;
  const char* name;
  WorldObject* genius;     // GENIUS: origin of placements, null for absolute
  Database* database;
  uint8_t* selection;      // one byte per row: 0 selected, 1 not
  int32_t selection_count; // bytes of selection (the rows when it was made)
};

// ---------------------------------------------------------------------------
// Screen objects: Panel, Overlay and ScreenText share a header and one list

// SymbolKind values of the screen objects, kept in the header's type.
constexpr int32_t SCREEN_TEXT = 6;
constexpr int32_t SCREEN_OVERLAY = 16;
constexpr int32_t SCREEN_PANEL = 18;

constexpr uint32_t SCREEN_VISIBLE = 0x4000;
constexpr uint32_t SCREEN_DRAWN = 0x8000;   // visible and drawn from the list last frame

// Overlay flags beside the two above.
constexpr uint32_t OVERLAY_ABSPOS = 0x10;         // POS_X, POS_Y in screen pixels, not from the view's corner
constexpr uint32_t OVERLAY_NO_START_MARK = 0x02;  // starting the animation leaves OVERLAY_START_MARK alone
constexpr uint32_t OVERLAY_START_MARK = 0x04;     // set by the start unless OVERLAY_NO_START_MARK
constexpr uint32_t OVERLAY_STARTED = 0x40000;     // the animation was started

struct ScreenObject {
  int32_t number;          // from the display counter, 1 for the first
  ScreenObject* next;      // next in scr_object_list
  const char* name;
  int32_t type;            // SCREEN_TEXT, SCREEN_OVERLAY or SCREEN_PANEL
  Fixed layer;             // LAYER
  Fixed x, y;              // POS_X, POS_Y
  uint32_t flags;
};

struct Panel {
  ScreenObject obj;        // flags: 1 REFRESH, 8 TRANSPARENT, 0x10 RELPOS, 0x40, 0x80
  int32_t height, width;   // the panel's size as Fixed
  Bitmap* map;             // PAN_MAP
  Bitmap* mask;            // MASK
  ScriptAction* click_action;  // IF_KLICK
  int32_t last_x;          // POS_X at the last draw; 0x7FFFFFFF initially
  int32_t last_y;          // POS_Y at the last draw; 0x7FFFFFFF initially
  PanelDigits* digits;
  PanelBar* bars;
  PanelButton* buttons;
  PanelSlider* sliders;
  PanelMtext* mtexts;
  PanelPicture* pictures;
  PanelWindow* windows;
  Overlay* pointer;        // the panel's own MSPRITE
  int32_t bounds_x, bounds_y;  // pixel offset of the element bounding box
  uint8_t redraw;          // redraw counter of the whole panel
};

struct OverlayFrame {
  int32_t delay;           // DELAY
  OverlayImage* image;     // from OVLYS
};

struct Overlay {
  ScreenObject obj;        // flags: OVERLAY_*
  int32_t image_w, image_h;  // pixels of the first OVLY image
  Fixed sides, side, cycles; // SIDES, SIDE, CYCLES
  Fixed anim_time;
  uint8_t frame;           // index into frames
  Fixed frame_time;
  int32_t size_w, size_h;  // the first image's size times 1024
  CompiledBitmap* program; // the image being shown
  OverlayFrame* frames;    // CYCLES x SIDES entries
};

struct DataView;

struct ScreenText {
  ScreenObject obj;        // flags: 2 CONDENSED, 4 CENTER_X, 8 CENTER_Y, 0x2000 NARROW
  FontDef* font;
  StringDef* current;      // the STRING selected by INDEX
  int32_t string_count;    // STRINGS n, 1 by default
  StringDef** strings;     // string_count entries (may be null)
  Fixed index;             // INDEX, 1-based
  int32_t cell_w, cell_h;  // the font's cell size times 1024
  Fixed size_y;            // SIZE_Y: height available to the text
  Fixed offset_y;          // OFFSET_Y: pixels scrolled off the top
  DataView* dataview;
  Fixed viewpos;           // VIEWPOS
  Fixed lines;             // LINES: the lines of the strings, as FIND counts them
};

// ---------------------------------------------------------------------------
// ObjectTemplate and RegionDef: what a WALL, THING, ACTOR or REGION block gives
// every map object or region of its name

struct ObjectTemplate {
  const char* name;        // shared with the definition object
  ObjectTemplate* next;
  uint32_t temporary;      // 1 for templates made while a database piece is built
  Region* right;
  Region* left;
  Region* left_again;
  Fixed target_x, target_y;
  alignas(WorldObject) uint8_t params[OBJ_PARAMS_SIZE];  // the object from flags to the end
};

struct RegionDef {
  RegionDef* next;
  char* name;              // its own copy of the text
  Region* above;           // ABOVE
  Region* below;           // BELOW
  Fixed floor_angle, ceil_angle;
  double floor_hgt, ceil_hgt;  // in units, not Fixed
  Fixed ceil_offs_x, ceil_offs_y, floor_offs_x, floor_offs_y;
  Fixed ambient;
  uint32_t state;
  uint32_t flags;          // REGION_* flags
  Fixed skill[8];
  Texture* floor_tex;
  Texture* ceil_tex;
  Texture* texture[4];
  ScriptAction* do_action;
  ScriptAction* if_enter;
  ScriptAction* if_leave;
  ScriptAction* if_dive;
  ScriptAction* if_arise;
  ScriptAction* each_tick;
  ScriptAction* each_cycle;
  WorldObject* genius;
  Fixed clip_dist;
};

// ---------------------------------------------------------------------------
// The one world

extern Region* world_regions;          // the Region list
extern Region* world_first_region;     // first Region since the map load began (default region)
extern int32_t world_last_region_index;  // index of the newest Region
extern Region* world_region_table[WORLD_REGION_TABLE_SIZE];
extern Region* world_last_region_part;   // Region of the last map REGION statement
extern RegionDef* world_region_defs;
extern WorldObject* world_objects;     // walls, things and actors
extern int32_t world_object_count;     // number of the newest WorldObject
extern Vertex* world_vertices;
extern int32_t world_vertex_count;     // number of the newest Vertex
extern Way* world_ways;                // descending numbers
extern int32_t world_way_count;
extern ObjectTemplate* world_templates;
extern Texture* world_textures;
extern Skill* world_skills;
extern ScreenObject* scr_object_list;  // Panels, Overlays and ScreenTexts
extern int32_t world_display_count;
extern View* world_views;
extern int32_t world_view_count;
extern Database* world_databases;
extern DataView* world_dataviews;
extern int32_t world_database_count;
extern WorldObject* world_actors[WORLD_MAX_ACTORS + 1];  // ends with a null entry
extern WorldObject* net_player_actors[WORLD_NET_NODES];
extern Region* world_player_region;    // HERE
extern Region* world_prev_player_region;
// Offsets of a database map piece being added (all 0 for a level map).
extern double world_piece_origin_x, world_piece_origin_y;  // in units
extern int32_t world_region_base;
extern int32_t world_vertex_base;
extern int32_t world_has_map;
extern int32_t world_load_mode;        // WORLD_LOAD_* bits of the running load
extern uint32_t world_generation;      // advanced by every release of the world objects
// The HOLD actor of this tick, or null; the renderers draw it at the player.
extern WorldObject* world_held_actor;
// The level's map name, at most 12 characters (set by MAPFILE and -QLV).
extern char level_map_name[13];

// Counts the calls of obj_object_list_changed (world/define.h): a record of
// the list that kept it and the list's head is still that list.
uint64_t obj_object_list_version();
// The objects of world_objects, the last first and the head last, so that a
// walk by index can read ahead; valid until the list changes (objects pushed
// at the head are taken in at the next call).
std::span<WorldObject* const> obj_objects_last_first();
// What obj_object_list_changed does for the two above: the version advances,
// and an emptied list drops the order kept.
void obj_object_order_changed();

// The things and actors of world_objects in its order: the few that can move
// among a level's many walls. Valid until the list changes; kept, as the
// lookups by name are, by obj_object_list_changed, and by
// world_object_kind_changed, which whatever makes an object in the list a
// wall, thing or actor calls.
std::span<WorldObject* const> world_things_and_actors();
void world_object_kind_changed();
// The records' initial values:
// DISTANCE 1000.0, SIZE 16.0 x 16.0, MAP_COLOR 1, node 0xFF, left light -1024;
// TARGET mode, HEIGHT, flags, state bytes and skills cleared.
void obj_object_init(WorldObject* object);
// VAL 0, MIN -2147483647, MAX 2147483647, flags 0.
void obj_skill_init(Skill* skill);
// SCALE 16.0 x 16.0, SIDES and CYCLES 1, SDIST 100.0, SVOL 0.5, work -1.
void obj_texture_init(Texture* texture);
// Clears the staging View's name, link and flags.
void obj_view_init(View* view);
void obj_panel_init(Panel* panel);
void obj_overlay_init(Overlay* overlay);
void obj_text_init(ScreenText* text);

// What a TEXT bound to a data view shows: the STRING of the record's column
// (record in row-list order, column the field index); null for a column that
// is no STRING field, an empty slot, or a record or column out of range.
StringDef* db_view_line(const DataView* view, int32_t record, int32_t column);
// Clip distance that new regions take (the script's CLIP_DIST statement).
extern Fixed world_clip_dist_default;

constexpr int32_t WORLD_LOAD_CHANGE = 0x1;      // level change
constexpr int32_t WORLD_LOAD_KEEP_LOCAL = 0x2;  // keep LOCAL skill values
constexpr int32_t WORLD_LOAD_SKIP_DATA = 0x80;  // resource data is not loaded
constexpr int32_t WORLD_LOAD_RECOMPILE = 0x400; // level change recompiling
constexpr int32_t WORLD_LOAD_RELOAD = 0x1000;   // world reload: reset records in place

constexpr Fixed WORLD_CLIP_DIST_INITIAL = 1000 * FIXED_ONE;
