// The records the script compiler fills and the code below it reads: actions
// and their instructions, the resource records and lists, the screen slots,
// the built-in synonyms' cells and the settings of the global statements.
// Their definitions hold no logic; the compiler, the interpreter and the
// world release own what they hold.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/types.h"
#include "script/base/stringdef.h"

struct CompiledBitmap;
struct Flic;
struct Model;
struct Overlay;
struct Region;
struct ScreenObject;
struct Texture;
struct WorldObject;
struct Instruction;

// --- Actions and instructions ------------------------------------------------

struct ScriptAction {
  int32_t index;         // creation number: 0 for the first action
  uint32_t code_slot;    // the interpreter's decoded form of the list (vm_code.h); 0 for none
  char* name;            // the action's symbol name
  ScriptAction* next;    // next in qsc_action_list (newest first)
  Instruction* first;    // first compiled instruction; null while empty
  Instruction* resume;   // where the next run starts
};
static_assert(sizeof(ScriptAction) == 40, "an action record is 40 bytes");

// Operand addressing bits of Instruction::mode.
constexpr uint8_t INSTR_OP1_INDIRECT = 0x01;
constexpr uint8_t INSTR_OP2_INDIRECT = 0x02;
constexpr uint8_t INSTR_OP1_DOUBLY = 0x04;
constexpr uint8_t INSTR_OP2_DOUBLY = 0x08;
constexpr uint8_t INSTR_OP3_DOUBLY = 0x10;
constexpr uint8_t INSTR_OP3_INDIRECT = 0x20;
constexpr uint8_t INSTR_WAIT_COUNTING = 0x40;   // on an action's first instruction only
constexpr uint8_t INSTR_SOUND_ON_THING = 0x80;  // PLAY_SOUND with a thing as third operand

// Instruction::link_flags.
constexpr uint8_t INSTR_NEEDS_LINK = 0x04;
constexpr uint8_t INSTR_CLAMP_SKILL = 0x08;
// SET_FLAG and RESET_FLAG: operand 1 is the flag word of a wall, thing or actor.
constexpr uint8_t INSTR_OBJECT_FLAGS = 0x10;

// Instruction::wide: operands holding 64-bit values (pointers) rather than 32-bit numbers.
constexpr uint8_t INSTR_OP1_WIDE = 0x01;
constexpr uint8_t INSTR_OP2_WIDE = 0x02;
constexpr uint8_t INSTR_OP3_WIDE = 0x04;

// One 8-byte slot whose meaning the opcode decides.
union InstructionSlot {
  Instruction* jump;     // jump target
  void* pointer;         // native or setter function, payload address, bitmap, text
  int64_t number;        // wait count, field index, third operand's offset or field
  int32_t value;         // flag mask, request code, song loop value
};

struct Instruction {
  Instruction* next;
  int32_t opcode;
  uint8_t mode;
  uint8_t link_flags;
  InstructionSlot target;  // jump target, wait count, data-view field, FREEZE bitmap, EXIT text, label
  InstructionSlot fn;      // native, setter, mask, request code, loop value, EXPR payload address
  void* op1_base;
  int64_t op1_offset;
  int64_t op1_field;
  void* op2_base;
  int64_t op2_offset;
  int64_t op2_field;
  void* op3_base;          // its offset and field live in target and fn
  uint8_t wide;
  uint8_t payload[7];      // the payload starts here and runs past the record
};
static_assert(offsetof(Instruction, wide) == 88, "the record layout the payload relies on");
static_assert(sizeof(Instruction) == 96, "an instruction record is 96 bytes");

// The payload's first byte (right after wide).
inline uint8_t* instruction_payload(Instruction* instruction) { return &instruction->wide + 1; }

enum Opcode : int32_t {
  OP_NOP = 0,
  OP_SET = 1,
  OP_SET_VIA_SETTER = 2,
  OP_SET_LIST_INDEX = 3,
  OP_SET_LIST_ELEMENT = 4,
  OP_AND = 5,
  OP_ACCEL = 6,
  OP_IF_ABOVE = 7,
  OP_IF_BELOW = 8,
  OP_IF_EQUAL = 9,
  OP_IF_NEQUAL = 10,
  OP_IF_MIN = 11,
  OP_IF_MAX = 12,
  OP_IF_FLAG_SET = 13,
  OP_IF_FLAG_CLEAR = 14,
  OP_RULE = 15,
  OP_IF = 16,
  OP_WHILE = 17,
  OP_BREAK = 18,
  OP_ELSE = 19,
  OP_GOTO = 20,
  OP_BRANCH = 21,
  OP_CALL = 22,
  OP_SET_ALL_OBJECTS = 23,
  OP_SET_ALL_REGIONS = 24,
  OP_PLAY_SOUND = 25,
  OP_PLAY_SOUNDFILE = 26,
  OP_PLAY_SONG = 27,
  OP_PLAY_FLICFILE = 28,
  OP_SET_FLAG = 29,
  OP_RESET_FLAG = 30,
  OP_WAIT = 31,
  OP_WAITT = 32,
  OP_INPORT = 33,
  OP_OUTPORT = 34,
  OP_SELECT = 35,
  OP_PLACE_SEL = 36,
  OP_SHIFT = 37,
  OP_INKEY = 38,
  OP_MIDI_COM = 39,
  OP_SETMIDI = 40,
  OP_GETMIDI = 41,
  OP_LOADBANK = 42,
  OP_FLOADVOICE = 43,
  OP_DELVOICE = 44,
  OP_FILE_REQUEST = 45,
  OP_SCREENSHOT = 46,
  OP_FIND_WAY = 47,
  OP_EXCLUSIVE = 48,
  OP_GFX_STRING = 49,
  OP_TO_MAP = 50,
  OP_SET_TARGET_WAY = 51,
  OP_SET_TARGET_OBJECT = 52,
  OP_SET_TARGET_BY_SETTER = 53,
  OP_SET_TARGET_POINT = 54,
  OP_FREEZE = 55,
  OP_FUNCTION = 56,
  OP_NATIVE_ADDR = 57,
  OP_NATIVE_VALUE = 58,
  OP_NATIVE_RESULT = 59,
  OP_NATIVE_RESULT_1 = 60,
  OP_NATIVE_2 = 61,
  OP_EXIT = 64,
  OP_END = 65,
};

extern ScriptAction* qsc_action_list;

// --- Resources -----------------------------------------------------------------

// The record of a BMAP object (80 bytes).
struct Bitmap {
  int32_t number;           // 1 for the first BMAP, else the list head's number + 1
  Bitmap* next;             // next of the BMAP list (newest first)
  const char* name;         // the object's name text
  int32_t width;
  int32_t height;
  uint8_t* pixels;          // width x height, column-major, bottom-up
  uint8_t* gl_square;       // owned by the OpenGL texture cache: a widened square copy
  const uint8_t* gl_source; // the pixel block that copy was made from
  uint8_t flags;            // cleared at (re)definition
  char file[13];            // image file name, empty when not read from a file
  int32_t cut_x;            // -1 when the whole image is used
  int32_t cut_y;
};
static_assert(sizeof(Bitmap) == 80, "Bitmap keeps its 80-byte layout");

// An OVLY record. It keeps the column-major pixels it was read from, so that
// its program can be compiled again when the plane's pitch changes.
struct OverlayImage {
  int32_t number;
  OverlayImage* next;
  const char* name;
  int32_t width, height;
  CompiledBitmap* image;  // owned; null when the compilation failed
  uint8_t* pixels;        // owned; width x height, column-major, bottom-up
};

constexpr int FONT_GLYPHS = 256;

// A FONT record: a grid of cells cut from one image, glyph k for character code k.
struct FontDef {
  FontDef* next;
  const char* name;
  int32_t number;
  int32_t cell_w, cell_h;
  CompiledBitmap* glyphs[FONT_GLYPHS];  // compiled glyph images (inside the code area)
  uint8_t* code;                        // owned code area of the glyphs; null until compiled
  uint8_t* source;                      // owned source pixels, column-major, bottom-up
  uint32_t image_w, image_h;
  int32_t glyph_count;
  int32_t cells_per_row;
  uint8_t digit_font;                   // 3 or 11 glyphs: "0".."9" and the blank
  int32_t stride;                       // the row stride the glyphs were compiled for
};

// A SOUND or MUSIC record.
struct SoundDef {
  int32_t number;
  SoundDef* next;
  uint32_t size;     // bytes of the file
  const char* name;
  void* sound;       // the mixer's sound record (owned); null without a sound device
  int32_t kind;      // SOUND_SAMPLE or SOUND_SONG; 0 while no data was loaded
  uint8_t* data;     // owned: the file as loaded, kept for the mixer
  uint8_t shared;    // data and sound lent by another record of the same file
  char* file;        // the file name (owned)
};

extern StringDef* world_strings;
extern Bitmap* world_bmaps;
extern OverlayImage* world_ovlys;
extern FontDef* world_fonts;
extern Flic* world_flics;
extern SoundDef* world_sounds;
extern Model* world_models;

// --- Screen slots ----------------------------------------------------------------

constexpr int SCR_OVERLAY_SLOTS = 16;
// LAYERS fills these; MSPRITE and BACKDROP set the two cells after them.
extern Overlay* scr_overlay_slots[SCR_OVERLAY_SLOTS];
extern Overlay* scr_pointer_overlay;
extern Texture* scr_backdrop_texture;

constexpr int SCR_SLOTS = 16;

// Screen slots of the 2D screen: PANELS / DISPLAY_PANEL and MESSAGES / TEXTS.
extern ScreenObject* scr_panel_slots[SCR_SLOTS];
extern ScreenObject* scr_text_slots[SCR_SLOTS];

// --- Settings of the global statements ---------------------------------------------

// Engine-wide flag word of the FLAGS statement (WorldObject flag values).
extern uint32_t qsc_global_flags;
// What the VIDEO statement sets (320 x 200, mode 13 until one is read).
extern int qsc_screen_width;
extern int qsc_screen_height;
extern int qsc_video_mode;
// Renderer settings of NEXUS, DITHER and LIGHT_ANGLE.
extern int32_t qsc_nexus;        // pool multiplier, 14
extern int32_t qsc_dither;       // dithered shading, 1
extern Fixed qsc_light_angle;    // radians, 0

// --- Synonyms and the object cells of the interpreter ---------------------------------

// A named cell holding a pointer to an object of one kind.
struct Synonym {
  Synonym* next;
  int32_t kind;    // SymbolKind of the object it holds; SYNONYM_UNTYPED until TYPE
  char* name;
  void* own_cell;  // the synonym's own object cell (DEFAULT sets it)
  void** cell;     // own_cell for script synonyms, an engine cell for the built-in ones
};
static_assert(sizeof(Synonym) == 40, "a synonym record is 40 bytes");

constexpr int32_t SYNONYM_UNTYPED = 34;

extern Synonym* qsc_synonym_list;  // newest first

// Object cells of the built-in synonyms that no engine module owns yet
// (MY and THERE are the interpreter's vm_my and vm_there).
extern void* vm_hit;
extern void* vm_touched;
extern void* vm_touch_tex;
extern void* vm_touch_reg;
extern void* vm_touch_text;
extern void* level_command_line;
// MY and THERE of the running action (set by whoever starts the run).
extern WorldObject* vm_my;
extern Region* vm_there;
// IF_KLICK: run by a click that no panel or touched texture takes.
extern ScriptAction* sched_klick_action;
// Advanced as each run that entered an action naming an X1, Y1, X2, Y2, X or
// Y ends, and by the natives that set an object's place: whatever a script
// moved on the ground, it moved while this held another value than it holds
// now, or while such a run was under way.
extern uint32_t vm_place_serial;
// The runs under way that may move walls, things or actors, as above; the
// interpreter counts them.
extern int vm_placing_run_count;
inline int vm_placing_runs() { return vm_placing_run_count; }
