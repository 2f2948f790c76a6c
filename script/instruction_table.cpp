// The instruction keyword table and the opcodes of native rows.
#include "render_sw/flic.h"
#include "script/action.h"
#include "script/base/records.h"
#include "script/base/symbols.h"
#include "script/database.h"
#include "script/vm.h"

namespace {

constexpr int32_t N = SYM_NUMBER;
constexpr int32_t S = SYM_STRING;
constexpr int32_t A = SYM_ACTION;
constexpr int32_t O = SYM_OBJECT;
constexpr int32_t R = SYM_REGION;
constexpr int32_t DV = SYM_DATAVIEW;
// The flags are bits and combine with |, as TO_MAP does with STORES_1 and STORES_2. In the operand
// columns a 0 stands where a row names no operand kind.
constexpr uint32_t REWRITE = INSTR_DEF_REWRITE;
constexpr uint32_t COND = INSTR_DEF_CONDITION;
constexpr uint32_t NATIVE = INSTR_DEF_NATIVE;
constexpr uint32_t FILE_NAME = INSTR_DEF_FILE_NAME;
constexpr uint32_t RESULT = INSTR_DEF_RESULT;
constexpr uint32_t STORES_1 = INSTR_DEF_STORES_1;
constexpr uint32_t STORES_2 = INSTR_DEF_STORES_2;

// Native functions are bound by the modules that own them; a native row whose
// module is not built yet runs the stand-in that does nothing.
InstructionDef row(const char* keyword, int32_t opcode, int32_t k1, int32_t k2, int32_t k3, uint32_t flags,
                   int32_t request = 0, const char* default2 = nullptr) {
  // A row flagged NATIVE gets a callable address from the start, so its pointer is not null even
  // if nothing replaces it. Rows without the flag carry null and depend on their opcode.
  void* native = (flags & INSTR_DEF_NATIVE) ? reinterpret_cast<void*>(vm_native_not_built) : nullptr;
  return InstructionDef{keyword, opcode, native, {k1, k2, k3}, flags, request, default2, nullptr};
}

// A native row whose function is linked in.
InstructionDef native_row(const char* keyword, VmNative native, int32_t k1, int32_t k2, uint32_t flags) {
  // The opcode stays 0 in these rows; what tells them apart is the function pointer. The flags
  // must include NATIVE, because row() looks at nothing else to decide that a row is native.
  InstructionDef def = row(keyword, 0, k1, k2, 0, flags);
  def.native = reinterpret_cast<void*>(native);
  return def;
}

// INFLATE rebuilds a text texture; its second operand is always the text "1".
InstructionDef inflate_row() {
  // Goes through row() directly because native_row() has no parameter for a default second
  // operand.
  InstructionDef def = row("INFLATE", 0, SYM_TEXTURE, N, 0, NATIVE, 0, "1");
  def.native = reinterpret_cast<void*>(vm_inflate);
  return def;
}

}  // namespace

// The row helpers are not constexpr, so another file's static initialiser must not count on
// finding the table filled. Too many rows for QSC_INSTRUCTION_ROWS do not compile, but too few
// leave zeroed records with a null keyword at the end, so the constant has to change along with
// the rows. Keywords can share an opcode: CALL and EXEC_RULES both use OP_CALL, and the
// OP_FILE_REQUEST rows are told apart by their request number, for example 1 for SAVE and 2 for
// LOAD.
const InstructionDef qsc_instruction_table[QSC_INSTRUCTION_ROWS] = {
    row("ADD", OP_RULE, N, N, 0, REWRITE),
    row("SUB", OP_RULE, N, N, 0, REWRITE),
    row("ADDT", OP_RULE, N, N, 0, REWRITE),
    row("SIN", OP_RULE, N, N, 0, REWRITE),
    row("ASIN", OP_RULE, N, N, 0, REWRITE),
    row("SQRT", OP_RULE, N, N, 0, REWRITE),
    row("SIGN", OP_RULE, N, N, 0, REWRITE),
    row("ABS", OP_RULE, N, N, 0, REWRITE),
    row("RANDOMIZE", OP_RULE, N, N, 0, REWRITE),
    row("IF_ABOVE", OP_IF_ABOVE, 0, 0, 0, COND),
    row("IF_BELOW", OP_IF_BELOW, 0, 0, 0, COND),
    row("IF_EQUAL", OP_IF_EQUAL, 0, 0, 0, COND),
    row("IF_NEQUAL", OP_IF_NEQUAL, 0, 0, 0, COND),
    row("DO", OP_BRANCH, A, 0, 0, 0),
    row("BRANCH", OP_BRANCH, A, 0, 0, 0),
    row("CALL", OP_CALL, A, 0, 0, 0),
    row("ACCEL", OP_ACCEL, N, N, 0, RESULT),
    row("AND", OP_AND, N, N, 0, RESULT),
    row("INKEY", OP_INKEY, S, 0, 0, 0),
    native_row("FIND", vm_find, SYM_TEXT, S, NATIVE),
    native_row("SET_STRING", vm_set_string, S, S, NATIVE),
    native_row("ADD_STRING", vm_add_string, S, S, NATIVE),
    native_row("TO_STRING", vm_to_string, S, N, NATIVE),
    native_row("SET_INFO", vm_set_info, S, O, NATIVE),
    row("SCREENSHOT", OP_SCREENSHOT, S, N, 0, FILE_NAME),
    row("SCAN", OP_FILE_REQUEST, S, 0, 0, FILE_NAME, 128),
    row("LOAD", OP_FILE_REQUEST, S, N, 0, FILE_NAME, 2),
    row("SAVE", OP_FILE_REQUEST, S, N, 0, FILE_NAME, 1),
    row("SAVE_INFO", OP_FILE_REQUEST, S, N, 0, FILE_NAME, 16),
    row("LOAD_INFO", OP_FILE_REQUEST, S, N, 0, FILE_NAME, 32),
    row("SAVE_DEMO", OP_FILE_REQUEST, S, N, 0, FILE_NAME, 1024),
    row("PLAY_DEMO", OP_FILE_REQUEST, S, N, 0, FILE_NAME, 2048),
    native_row("STOP_DEMO", vm_stop_demo, 0, 0, NATIVE),
    native_row("PUSH", vm_push, N, 0, NATIVE),
    row("FIND_WAY", OP_FIND_WAY, SYM_WAY, O, 0, 0),
    native_row("STOP_SOUND", vm_stop_sound, 0, 0, NATIVE),
    row("SETMIDI", OP_SETMIDI, N, N, 0, 0),
    row("GETMIDI", OP_GETMIDI, N, N, 0, STORES_2),
    row("DELVOICE", OP_DELVOICE, N, 0, 0, 0),
    row("LOADBANK", OP_LOADBANK, S, 0, 0, FILE_NAME),
    row("FLOADVOICE", OP_FLOADVOICE, S, N, N, FILE_NAME),
    native_row("STOP_FLIC", vm_stop_flic, 0, 0, NATIVE),
    row("PLAY_FLICFILE", OP_PLAY_FLICFILE, S, 0, 0, FILE_NAME),
    native_row("PLAY_FLIC", vm_play_flic, SYM_FLIC, 0, NATIVE),
    native_row("PRINTFILE", vm_printfile, S, N, NATIVE | FILE_NAME),
    native_row("PRINT_STRING", vm_print_string, S, 0, NATIVE | FILE_NAME),
    native_row("PRINT_VALUE", vm_print_value, N, 0, NATIVE),
    native_row("PLAY_CD", vm_play_cd, N, N, NATIVE),
    row("FUNCTION", OP_FUNCTION, N, N, 0, 0),
    row("INPORT", OP_INPORT, N, N, 0, STORES_1),
    row("OUTPORT", OP_OUTPORT, N, N, 0, 0),
    row("NOP", OP_NOP, 0, 0, 0, 0),
    row("END", OP_END, 0, 0, 0, 0),
    row("EXCLUSIVE", OP_EXCLUSIVE, 0, 0, 0, 0),
    native_row("BEEP", vm_beep, 0, 0, NATIVE),
    native_row("NEXT_MY", vm_next_my, 0, 0, NATIVE),
    native_row("NEXT_THERE", vm_next_there, 0, 0, NATIVE),
    native_row("NEXT_MY_THERE", vm_next_my_there, 0, 0, NATIVE),
    native_row("GFX_CLEAR", vm_gfx_clear, 0, 0, NATIVE),
    native_row("GFX_MAP", vm_gfx_map, 0, 0, NATIVE),
    native_row("GFX_PRINT", vm_gfx_print, 0, 0, NATIVE),
    native_row("GFX_LINETO", vm_gfx_lineto, N, N, NATIVE),
    row("GFX_STRING", OP_GFX_STRING, N, N, S, 0),
    native_row("FADE_PAL", vm_fade_pal, SYM_PALETTE, N, NATIVE),
    inflate_row(),
    row("TO_MAP", OP_TO_MAP, N, N, 0, STORES_1 | STORES_2),
    native_row("EXPLODE", vm_explode, O, 0, NATIVE),
    native_row("SHOOT", vm_shoot, 0, 0, NATIVE),
    native_row("SHOOT", vm_shoot_at, O, 0, NATIVE),
    native_row("LOCATE", vm_locate_player, 0, 0, NATIVE),
    native_row("LOCATE", vm_locate_thing, O, 0, NATIVE),
    native_row("PLACE", vm_place, O, 0, NATIVE),
    native_row("DROP", vm_drop, O, 0, NATIVE),
    native_row("SHAKE", vm_shake, O, 0, NATIVE),
    native_row("LIFT", vm_lift, R, N, NATIVE),
    native_row("TILT", vm_tilt, R, N, NATIVE),
    native_row("ROTATE", vm_rotate, R, N, NATIVE),
    native_row("BUILD", vm_build, DV, 0, NATIVE),
    native_row("UNBUILD", vm_unbuild, DV, 0, NATIVE),
    row("PLACE_SEL", OP_PLACE_SEL, DV, O, N, 0),
    row("SHIFT", OP_SHIFT, R, N, N, 0),
    native_row("SET_SKILL", vm_set_skill, N, S, NATIVE | RESULT),
    row("EXEC_RULES", OP_CALL, A, 0, 0, 0),
    row("MIDI_COM", OP_MIDI_COM, N, 0, 0, 0),
    row("MIDI_COM", OP_MIDI_COM, N, N, 0, 0),
    row("MIDI_COM", OP_MIDI_COM, N, N, N, 0),
};

// The position is the meaning here: indexes 0, 1, 3, 9 and 11 have an opcode and the other seven
// hold 0. An entry inserted in the middle would shift the ones behind it.
const int32_t vm_native_opcode_table[12] = {
    OP_NATIVE_ADDR, OP_NATIVE_VALUE, 0, OP_NATIVE_2, 0, 0, 0, 0, 0, OP_NATIVE_RESULT, 0, OP_NATIVE_RESULT_1,
};

// Takes the two 64-bit arguments of a native and ignores them, so it can be called through the
// same pointer type as a real one.
int64_t vm_native_not_built(int64_t, int64_t) { return 0; }

// An index outside 0..11 gives the same 0 as an empty slot, so callers cannot tell the two apart.
// Index 3 gives OP_NATIVE_2, while 2 and 12 both give 0.
int32_t vm_native_opcode(int index) {
  if (index < 0 || index >= 12) return 0;
  return vm_native_opcode_table[index];
}
