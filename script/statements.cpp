/*
 * Compiles the bodies of ACTION and RULES blocks into a linked list of instructions and then
 * settles their jumps. qsc_begin_action resets the shared state (labels, block stack, rules mode)
 * and installs qsc_compile_statement and qsc_end_action as the lexer's handlers. A statement's
 * helper makes the instruction first and then fills its operands from the tokens left. Most jump
 * targets are unknown while the list still grows, so they hold a Label or the last instruction of
 * a block for the time being. qsc_close_block records where a block stopped, and qsc_link_action
 * computes the final targets once the body is complete.
 */
#include "script/statements.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/audio/sound.h"
#include "core/engine_state.h"
#include "core/game_request.h"
#include "core/msg.h"
#include "core/options.h"
#include "script/base/lexer.h"
#include "script/base/parse_util.h"
#include "script/base/records.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/database.h"
#include "script/expr.h"
#include "script/operand.h"
#include "script/parser.h"
#include "script/vm.h"
#include "world/records/world.h"

namespace {

// Set by qsc_begin_action for a RULES block; each statement is then compiled as a RULE, except a
// label.
bool rules_mode = false;
// Open blocks, innermost at block_depth - 1. The extra slot lets push_block write a null above a
// full stack. The slot at block_depth has a meaning too: after a close it still holds the closed
// IF, and ELSE looks for it there.
Instruction* block_stack[QSC_BLOCK_STACK + 1];
int block_depth = 0;
int blocks_past_limit = 0;  // blocks opened beyond the stack, closed without effect
// Labels of the action being compiled, newest first. A jump may enter a label here before the
// label itself is reached.
Label* labels = nullptr;
// Takes the instructions when qsc_get_action yields no action, so that the body is still compiled
// and its errors are reported; qsc_end_action frees them.
ScriptAction scratch_action;
bool using_scratch = false;

// Gives the new instruction, or null with the value the caller must return in status. A -2 is
// passed on unreported, while other negative results are reported here as a bad operand size.
Instruction* new_instruction(int32_t opcode, int64_t payload, int* status) {
  int r = qsc_new_instruction(opcode, payload);
  if (r < 0) {
    *status = r == -2 ? -2 : qsc_report_error("an instruction's operand area cannot have a negative size");
    return nullptr;
  }
  *status = 1;
  // qsc_new_instruction returns only a status and leaves the instruction itself in this global.
  return qsc_last_instruction;
}

void push_block(Instruction* ins) {
  if (block_depth >= QSC_BLOCK_STACK) {
    // The stack is full: the block still compiles, but its jumps are reported unlinked.
    ++blocks_past_limit;
    msg_report_error("IF, WHILE and ELSE nest more than %d deep in one action", QSC_BLOCK_STACK);
    return;
  }
  block_stack[block_depth++] = ins;
  // Clears what an earlier block left one level deeper. In "IF {IF {}} IF {ELSE" the inner IF
  // stays in slot 1 after its close; without this null the ELSE inside the second outer IF would
  // attach to it.
  block_stack[block_depth] = nullptr;
}

// IF, WHILE and ELSE must open a block with "{".
void require_block_open() {
  if (!qsc_lexer.block_open) msg_report_error("%s must open its block with {", qsc_lexer.keyword);
  // Consumed here, so a later statement does not find the flag of this one still set.
  qsc_lexer.block_open = 0;
}

// Walks outwards past IF and ELSE, so CONTINUE and BREAK work from inside a condition in the loop.
// A WHILE beyond the stack limit was never pushed and is not found.
Instruction* innermost_while() {
  for (int i = block_depth - 1; i >= 0; --i)
    if (block_stack[i] && block_stack[i]->opcode == OP_WHILE) return block_stack[i];
  return nullptr;
}

Label* find_label(const char* name) {
  for (Label* l = labels; l; l = l->next)
    if (qsc_same_word(l->name, name)) return l;
  return nullptr;
}

// The jump label named by the statement's next token, if any.
int read_jump_label(Instruction* ins, bool required) {
  // A missing name is a fault only when required. An optional one returns 1 with no target set,
  // which qsc_link_action reads as "skip the next instruction".
  const char* name = required ? (qsc_next_token() == 0 ? qsc_lexer.token : nullptr) : qsc_next_token_optional();
  if (!name) return required ? -1 : 1;
  // With bind false an unknown name is entered as undefined, which is what allows a jump forward
  // to a label further down.
  Label* label = qsc_bind_label(name, nullptr, false);
  if (!label) return -1;
  // The target holds the Label only until qsc_link_action replaces it with an instruction.
  ins->target.pointer = label;
  return 1;
}

// Compiles the rest of the statement as one expression and stores it in the instruction's own
// payload, sized from the node count. A bad expression still makes the instruction and pushes the
// block, so that its } finds a partner and does not close an outer block; only the result is then
// -1.
int compile_condition_block(int32_t opcode) {
  if (qsc_join_tokens() != 0) return -1;
  int nodes = expr_compile_text(qsc_lexer.statement_text, false);
  int status;
  Instruction* ins = new_instruction(opcode, nodes < 0 ? 0 : static_cast<int64_t>(expr_payload_size(nodes)), &status);
  if (!ins) return status;
  if (nodes >= 0 && expr_write_blob(instruction_payload(ins)) == 0) ins->fn.pointer = instruction_payload(ins);
  ins->link_flags |= INSTR_NEEDS_LINK;
  push_block(ins);
  require_block_open();
  return nodes < 0 ? -1 : 1;
}

int compile_else() {
  int status;
  Instruction* ins = new_instruction(OP_ELSE, 0, &status);
  if (!ins) return status;
  require_block_open();
  // qsc_close_block lowers the depth but leaves a closed IF in its slot, so this slot names the
  // block closed last at this level. It is null after a WHILE and holds an ELSE after an ELSE, and
  // both are refused.
  Instruction* closed = block_stack[block_depth];
  if (!closed || closed->opcode != OP_IF) {
    msg_report_error("ELSE follows no closed IF block");
    return 1;
  }
  // The IF pointed at the last instruction of its body. Pointed at the ELSE instead, it is linked
  // to the instruction after it, the first one of the ELSE block. The ELSE gets its own target
  // when its block closes.
  closed->target.jump = ins;
  ins->link_flags |= INSTR_NEEDS_LINK;
  push_block(ins);
  return 1;
}

bool is_pointer_kind(int32_t kind) {
  return (kind >= 1 && kind <= 8) || kind == 10 || kind == 14 || kind == 15 || kind == 16 || kind == 18;
}

// Reads the target, then the value, and narrows the opcode by the kinds of both. The target comes
// first because its kind decides what the value may be.
int compile_set(bool set_all) {
  int status;
  Instruction* ins = new_instruction(OP_SET, 0, &status);
  if (!ins) return status;
  OperandRef a;
  int r = qsc_read_operand(SYM_ANY, &a);
  if (r < 0) return -1;
  if (r == 0) {
    // The instruction has been made by now, so it is turned into a no-op instead of being left as
    // a SET without operands.
    ins->opcode = OP_NOP;
    return 1;
  }
  if (a.readonly) return qsc_report_error("%s cannot store into %s", qsc_lexer.keyword, qsc_lexer.token);
  // The value is resolved against the target's own kind, except for the texture slots below, which
  // ask for a TEXTURE.
  int32_t wanted2 = a.kind;
  if (a.symbol_kind == static_cast<int32_t>(SYM_SKILL)) ins->link_flags |= INSTR_CLAMP_SKILL;
  if (a.symbol_kind == static_cast<int32_t>(SYM_TEXT) && qsc_same_word(qsc_last_member_field(), "INDEX")) ins->opcode = OP_SET_LIST_INDEX;
  if (a.symbol_kind == static_cast<int32_t>(SYM_TEXT) && qsc_same_word(qsc_last_member_field(), "STRING"))
    ins->opcode = OP_SET_LIST_ELEMENT;
  if (a.kind == static_cast<int32_t>(SYM_CEIL_TEX) || a.kind == static_cast<int32_t>(SYM_FLOOR_TEX) ||
      a.kind == static_cast<int32_t>(SYM_OBJ_TEXTURE)) {
    // These three slots are not written directly: the instruction carries the setter function in
    // fn.
    ins->opcode = OP_SET_VIA_SETTER;
    VmSetter setter = a.kind == static_cast<int32_t>(SYM_CEIL_TEX)    ? vm_set_ceil_texture
                      : a.kind == static_cast<int32_t>(SYM_FLOOR_TEX) ? vm_set_floor_texture
                                                                      : vm_set_object_texture;
    ins->fn.pointer = reinterpret_cast<void*>(setter);
    wanted2 = SYM_TEXTURE;
  }
  qsc_store_operand(ins, 1, a);
  OperandRef b;
  r = qsc_read_operand(wanted2, &b);
  if (r < 0) return -1;
  if (r == 0) {
    ins->opcode = OP_NOP;
    return 1;
  }
  // Any kind of value that passes the operand reader must be told apart here, since a TARGET takes
  // several and each has its own opcode.
  if (a.kind == static_cast<int32_t>(SYM_TARGET)) {
    if (b.kind >= 1 && b.kind <= 3) ins->opcode = OP_SET_TARGET_OBJECT;
    else if (b.kind == static_cast<int32_t>(SYM_WAY)) ins->opcode = OP_SET_TARGET_WAY;
    else if (b.kind == static_cast<int32_t>(SYM_TARGET)) ins->opcode = OP_SET;
    else if (b.kind == static_cast<int32_t>(SYM_TARGET_ACTION)) {
      ins->opcode = OP_SET_TARGET_BY_SETTER;
      // A target word is kept whole in fn, so the store into operand 2 is skipped for this opcode
      // further down.
      ins->fn.number = b.value;
    } else if (b.kind == static_cast<int32_t>(SYM_VERTEX)) ins->opcode = OP_SET_TARGET_POINT;
    else
      return qsc_report_error("a TARGET is set to an object, a way, a target word or another TARGET, and %s is %s",
                              qsc_lexer.token, sym_kind_phrase(static_cast<SymbolKind>(b.kind)));
  } else if (a.kind == static_cast<int32_t>(SYM_FLAG)) {
    // Only a constant is accepted, as the choice between setting and clearing is made now. The 1
    // of the message arrives as 1024: "SET flag, 1" gives OP_SET_FLAG and "SET flag, 0" gives
    // OP_RESET_FLAG, and neither stores a second operand.
    if (b.cell || b.base || (b.value != 0 && b.value != 1024))
      return qsc_report_error("a flag is set to 0 or 1, and not to %s", qsc_lexer.token);
    ins->opcode = b.value ? OP_SET_FLAG : OP_RESET_FLAG;
    ins->fn.value = static_cast<int32_t>(a.value);
    if (a.symbol_kind >= static_cast<int32_t>(SYM_OBJECT) && a.symbol_kind <= static_cast<int32_t>(SYM_THING))
      ins->link_flags |= INSTR_OBJECT_FLAGS;
    b.value = 0;
  }
  if (ins->opcode != OP_SET_TARGET_BY_SETTER && ins->opcode != OP_SET_FLAG && ins->opcode != OP_RESET_FLAG)
    qsc_store_operand(ins, 2, b);
  if (ins->opcode == OP_SET && is_pointer_kind(a.kind)) ins->wide = INSTR_OP1_WIDE;
  // SET_ALL wraps the opcode chosen above: it moves to target.number, and the outer opcode tells
  // whether regions (kind 4) or objects (kinds 1 to 3) are meant. With a target of another kind,
  // SET_ALL compiles exactly like SET.
  if (set_all && a.symbol_kind >= 1 && a.symbol_kind <= 4) {
    ins->target.number = ins->opcode;
    ins->opcode = a.symbol_kind == 4 ? OP_SET_ALL_REGIONS : OP_SET_ALL_OBJECTS;
  }
  return 1;
}

// Compares a skill with its own limit, so the script names only the skill and an optional label.
// The second operand is filled in from the skill's record.
int compile_if_min_max(int32_t opcode) {
  int status;
  Instruction* ins = new_instruction(opcode, 0, &status);
  if (!ins) return status;
  OperandRef a;
  int r = qsc_read_operand(SYM_NUMBER, &a);
  if (r <= 0) return -1;
  // A nonzero mode is refused because the line below needs a.base to be the Skill record itself.
  if (a.symbol_kind != static_cast<int32_t>(SYM_SKILL) || a.mode)
    return qsc_report_error("%s compares a skill's value with its limit, and %s is no skill", qsc_lexer.keyword,
                            qsc_lexer.token);
  qsc_store_operand(ins, 1, a);
  auto* skill = static_cast<Skill*>(a.base);
  // Stores the address of the limit and not its value, so the instruction refers to the skill's
  // record and depends on it staying in place.
  ins->op2_base = opcode == OP_IF_MIN ? &skill->min : &skill->max;
  ins->link_flags |= INSTR_NEEDS_LINK;
  return read_jump_label(ins, false);
}

// Serves SKIP and GOTO alike. The operand may be a label or a count of instructions;
// qsc_link_action tells the two apart.
int compile_goto() {
  int status;
  Instruction* ins = new_instruction(OP_GOTO, 0, &status);
  if (!ins) return status;
  ins->link_flags |= INSTR_NEEDS_LINK;
  return read_jump_label(ins, true);
}

int compile_wait(int32_t opcode) {
  int status;
  Instruction* ins = new_instruction(opcode, 0, &status);
  if (!ins) return status;
  OperandRef a;
  int r = qsc_read_operand(SYM_NUMBER, &a);
  if (r <= 0) return -1;
  // With neither a cell nor a base the operand is a literal, the only case where a negative time
  // can be refused at compile time.
  bool constant = !a.cell && !a.base;
  if (constant && a.value < 0) return qsc_report_error("%s cannot wait a negative time", qsc_lexer.keyword);
  qsc_store_operand(ins, 1, a);
  // Only a direct cell can be read now; an indirect one (MY.SKILL1, a region
  // synonym's field) leads through a pointer that is set at run time.
  if (constant)
    ins->target.number = a.value;
  else if (!a.mode && a.cell)
    ins->target.number = *static_cast<Fixed*>(a.cell);
  return 1;
}

// A SOUND operand; when the sound setting (what the engine asks of the device,
// and once it is open what it got) has none of the device's bits, an unknown
// name leaves the operand empty without counting an error. Any other fault
// (a name of another kind) is an error with the device or without.
int sound_operand(Instruction* ins, int32_t setting, int32_t device_bits) {
  if (qsc_next_token() != 0) return -1;
  OperandRef ref;
  bool unknown = false;
  // Tolerant when the setting shares no bit with the device. With device_bits 0x14, a setting of
  // 0x08 gives 0 and allows unknown names; a setting of 0x04 gives 0x04 and makes them errors.
  bool tolerant = (setting & device_bits) == 0;
  int r = tolerant ? qsc_resolve_text_or_unknown(qsc_lexer.token, SYM_SOUND, &ref, &unknown)
                   : qsc_resolve_text(qsc_lexer.token, SYM_SOUND, &ref);
  // The unknown flag can only be set on the tolerant path. The result is then 1 with operand 1
  // left empty, so the caller goes on to read the volume as usual.
  if (r == 0) return unknown ? 1 : -1;
  qsc_store_operand(ins, 1, ref);
  ins->wide |= INSTR_OP1_WIDE;
  return 1;
}

// Operand n as a NUMBER: the next token, or the text given when none is left.
int number_operand(Instruction* ins, int n, const char* missing) {
  OperandRef ref;
  int r;
  if (missing) {
    const char* token = qsc_next_token_optional();
    r = qsc_resolve_text(token ? token : missing, SYM_NUMBER, &ref);
  } else {
    r = qsc_read_operand(SYM_NUMBER, &ref);
  }
  if (r <= 0) return -1;
  qsc_store_operand(ins, n, ref);
  return 1;
}

// PLAY_SOUND sound, volume [, balance or thing].
int compile_play_sound() {
  int status;
  Instruction* ins = new_instruction(OP_PLAY_SOUND, 0, &status);
  if (!ins) return status;
  if (sound_operand(ins, eng_sound_request, 0x29) < 0) return -1;
  if (number_operand(ins, 2, nullptr) < 0) return -1;
  const char* token = qsc_next_token_optional();
  OperandRef third;
  // Resolved as SYM_ANY since a number and a thing are both allowed; the kind is checked
  // afterwards. A missing operand is read as 0.
  if (!qsc_resolve_text(token ? token : "0", SYM_ANY, &third)) return -1;
  if (third.kind >= static_cast<int32_t>(SYM_OBJECT) && third.kind <= static_cast<int32_t>(SYM_THING)) {
    // The sound plays from that thing.
    ins->mode |= INSTR_SOUND_ON_THING;
    ins->wide |= INSTR_OP3_WIDE;
  } else if (third.kind != static_cast<int32_t>(SYM_NUMBER) && third.kind != static_cast<int32_t>(SYM_FEATURE)) {
    return qsc_report_error("the third operand of PLAY_SOUND is a balance or a thing, and %s is %s", token,
                            sym_kind_phrase(static_cast<SymbolKind>(third.kind)));
  }
  qsc_store_operand(ins, 3, third);
  return 1;
}

// PLAY_SOUNDFILE name, volume [, balance].
int compile_play_soundfile() {
  // The helper makes the instruction as well as its first operand, so the other two go into
  // qsc_last_instruction. Its negative result is returned unchanged.
  int made = qsc_compile_file_name_operand("PLAY_SOUNDFILE", OP_PLAY_SOUNDFILE);
  if (made < 0) return made;
  Instruction* ins = qsc_last_instruction;
  if (number_operand(ins, 2, nullptr) < 0) return -1;
  return number_operand(ins, 3, "0");
}

// PLAY_SONG and PLAY_SONG_ONCE song, volume; the word OFF stops the song.
int compile_play_song(bool once) {
  int status;
  Instruction* ins = new_instruction(OP_PLAY_SONG, 0, &status);
  if (!ins) return status;
  // Both keywords share one opcode; this value is what sets them apart.
  ins->fn.value = once ? SND_SONG_ONCE : 0;
  const char* token = qsc_next_token_optional();
  if (!token) return qsc_report_error("%s needs a song, or OFF", qsc_lexer.keyword);
  if (qsc_same_word(token, "OFF")) return 1;  // no song, no volume
  // The token was taken only to test for OFF. Stepping back lets sound_operand read the same token
  // again.
  --qsc_lexer.read_index;
  if (sound_operand(ins, eng_music_request, 0x14) < 0) return -1;
  return number_operand(ins, 2, nullptr);
}

// FREEZE bitmap, step: the BMAP the view is captured into.
constexpr uint8_t kBitmapFrozen = 0x01;  // Bitmap::flags: a FREEZE target

int compile_freeze() {
  int status;
  Instruction* ins = new_instruction(OP_FREEZE, 0, &status);
  if (!ins) return status;
  if (qsc_next_token() != 0) return -1;
  auto* bitmap = static_cast<Bitmap*>(sym_get_object(qsc_lexer.token, SYM_BMAP));
  if (!bitmap) return -1;
  // The mark is set while compiling, so the bitmap carries it from here on even if the action
  // never runs.
  bitmap->flags |= kBitmapFrozen;
  // The bitmap goes into the target and the step into operand 2; operand 1 stays unused.
  ins->target.pointer = bitmap;
  return number_operand(ins, 2, nullptr);
}

// SELECT, OR_SELECT, AND_SELECT, UNSELECT view, field, string.
int compile_select(const char* keyword) {
  int status;
  Instruction* ins = new_instruction(OP_SELECT, 0, &status);
  if (!ins) return status;
  OperandRef view;
  if (qsc_read_operand(SYM_DATAVIEW, &view) <= 0) return -1;
  qsc_store_operand(ins, 1, view);
  ins->wide |= INSTR_OP1_WIDE;
  if (qsc_next_token() != 0) return -1;
  // The field is looked up now: the view must name its database already.
  auto* dv = reinterpret_cast<DataView*>(view.value);
  const Database* database = dv ? dv->database : nullptr;
  const DbField* field = nullptr;
  // The loop runs to the end, so of two fields with the same name the last one is taken. Without a
  // database it does not run at all, and the null field leads to the report below.
  for (int32_t i = 0; database && i < database->field_count; ++i)
    if (qsc_same_word(database->fields[i].name, qsc_lexer.token)) field = &database->fields[i];
  if (!field) {
    if (!database) return qsc_report_error("the DATAVIEW %s has no DATABASE yet", dv && dv->name ? dv->name : "");
    return qsc_report_error("%s is not a field of the database %s", qsc_lexer.token, database->name);
  }
  ins->target.number = field->index;
  // The four keywords compile to the same opcode and differ only in the function stored here.
  ins->fn.pointer = reinterpret_cast<void*>(db_select_function(keyword));
  OperandRef text;
  if (qsc_read_operand(SYM_STRING, &text) <= 0) return -1;
  qsc_store_operand(ins, 2, text);
  ins->wide |= INSTR_OP2_WIDE;
  return 1;
}

// MAP and LEVEL: file requests whose names are inline records in the payload
// (a string literal or an angle-bracket name) or STRING operands.
void set_inline_operand(Instruction* ins, int operand, const char* text) {
  // Operand 1 uses the first record of the payload and operand 2 the second, so the instruction
  // must have been made with room for both.
  QscInlineName* record = qsc_inline_name_of(ins) + (operand - 1);
  std::memset(record, 0, sizeof *record);
  // Copies at most QSC_INLINE_NAME_MAX characters. name_operand refuses longer names beforehand,
  // whereas a map name handed in directly would be cut.
  std::strncpy(record->name, text, QSC_INLINE_NAME_MAX);
  record->string.text = record->name;
  record->string.capacity = static_cast<int32_t>(sizeof record->name);
  record->string.line_count = 1;
  record->string.cursor = -1;
  // The operand refers to the instruction itself: the field holds the address of the record in the
  // payload, and the base points at that field. Copying or moving the instruction's bytes would
  // leave both pointing at the old place.
  int64_t address = static_cast<int64_t>(reinterpret_cast<intptr_t>(&record->string));
  if (operand == 1) {
    ins->op1_field = address;
    ins->op1_base = &ins->op1_field;
    ins->wide |= INSTR_OP1_WIDE;
  } else {
    ins->op2_field = address;
    ins->op2_base = &ins->op2_field;
    ins->wide |= INSTR_OP2_WIDE;
  }
}

// Reads one name operand; 1 done, 0 no token left, -1 after a report. A
// LEVEL's names in the -V308 mode are file names also when written as plain
// words of a file's form.
int name_operand(Instruction* ins, int operand, bool v308_file_words) {
  const char* token = qsc_next_token_optional();
  if (!token) return 0;
  // A plain word counts as a file name only for LEVEL, with the option on and in a file's form.
  // Otherwise it must resolve to a STRING, whose operand is stored instead of a copy of its text.
  bool file_word = v308_file_words && opt.v308_names && qsc_lexer.token_kind == TOK_WORD && qsc_is_file_name(token);
  if (qsc_lexer.token_kind == TOK_STRING || qsc_lexer.token_kind == TOK_FILE_NAME || file_word) {
    if (std::strlen(token) > QSC_INLINE_NAME_MAX)
      return qsc_report_error("the file name %s is longer than %d characters", token, QSC_INLINE_NAME_MAX);
    set_inline_operand(ins, operand, token);
    return 1;
  }
  OperandRef ref{};
  ref.kind = SYM_STRING;
  if (!qsc_resolve_operand(token, &ref)) return -1;
  qsc_store_operand(ins, operand, ref);
  ins->wide |= operand == 1 ? INSTR_OP1_WIDE : INSTR_OP2_WIDE;
  return 1;
}

int compile_name_request(int32_t request, int names) {
  int status;
  // Reserves two name records even for MAP, which fills only one. The extra alignof gives room to
  // align the first record within the payload.
  Instruction* ins = new_instruction(
      OP_FILE_REQUEST, static_cast<int64_t>(2 * sizeof(QscInlineName) + alignof(QscInlineName)), &status);
  if (!ins) return status;
  ins->fn.value = request;
  bool level = request == GAMECMD_LEVEL;
  int r = name_operand(ins, 1, level);
  if (r < 0) return -1;
  if (r == 0) {
    // MAP without a name: the current map file.
    if (level) return qsc_report_error("%s needs a name", qsc_lexer.keyword);
    // The name is copied while compiling, so it is the map that is current at that moment.
    set_inline_operand(ins, 1, level_map_name);
    return 1;
  }
  // The second name may be missing: 0 passes here and leaves operand 2 empty.
  if (names > 1 && name_operand(ins, 2, level) < 0) return -1;
  return 1;
}

// Three forms are told apart by what is set: nothing for a bare EXIT, fn for a named STRING,
// target for a copied literal.
int compile_exit() {
  int status;
  Instruction* ins = new_instruction(OP_EXIT, 0, &status);
  if (!ins) return status;
  const char* token = qsc_next_token_optional();
  if (!token) return 1;
  if (qsc_lexer.token_kind != TOK_STRING) {
    // A named STRING gives its text as it is when EXIT runs.
    int32_t errors_before = msg_error_count;
    Symbol* s = sym_lookup(token, SYM_STRING);
    if (!s) {
      // The lookup may have reported a fault of its own; comparing the counts avoids a second
      // error for the same word.
      if (msg_error_count == errors_before) msg_report_error("%s names no string", token);
      return -1;
    }
    ins->fn.pointer = s->object;
    return 1;
  }
  size_t n = std::strlen(token);
  // The token belongs to the lexer and the instruction outlives the statement, so the text is
  // copied with its terminating zero.
  auto* copy = static_cast<char*>(mem_alloc(n + 1));
  if (!copy) return -2;
  std::memcpy(copy, token, n + 1);
  ins->target.pointer = copy;
  return 1;
}

// The instruction at a 0-based position of the list, or null.
Instruction* nth(Instruction* first, int64_t n) {
  if (n < 0) return nullptr;
  Instruction* i = first;
  while (i && n-- > 0) i = i->next;
  return i;
}

// Gives the 0-based position, or -1 when the instruction is not in the list.
int64_t index_of(Instruction* first, Instruction* ins) {
  int64_t n = 0;
  for (Instruction* i = first; i; i = i->next, ++n)
    if (i == ins) return n;
  return -1;
}

// Swaps a condition for its opposite. A comparison without a label must run the next instruction
// when it holds, so qsc_link_action makes it jump over that instruction when it does not. Other
// opcodes come back unchanged.
int32_t inverted(int32_t opcode) {
  switch (opcode) {
    case OP_IF_ABOVE: return OP_IF_MIN;
    case OP_IF_MIN: return OP_IF_ABOVE;
    case OP_IF_BELOW: return OP_IF_MAX;
    case OP_IF_MAX: return OP_IF_BELOW;
    case OP_IF_EQUAL: return OP_IF_NEQUAL;
    case OP_IF_NEQUAL: return OP_IF_EQUAL;
    case OP_IF_FLAG_SET: return OP_IF_FLAG_CLEAR;
    case OP_IF_FLAG_CLEAR: return OP_IF_FLAG_SET;
    default: return opcode;
  }
}

}  // namespace

// Finds or enters a label. With bind set the label is also defined, and "where" is the instruction
// before it, null at the start of the action. Gives null after a report or when memory runs out.
Label* qsc_bind_label(const char* name, Instruction* where, bool bind) {
  if (!name || !name[0] || std::strlen(name) > QSC_LABEL_MAX) {
    msg_report_error("a label's name has 1 to %d characters", QSC_LABEL_MAX);
    return nullptr;
  }
  bool number = qsc_check_number(name, QSC_NUMBER_INTEGER);
  Label* label = find_label(name);
  if (label && bind) {
    // An entry made by an earlier jump is not yet defined and is completed below; only a second
    // definition is an error.
    if (label->defined) {
      msg_report_error("the label %s is defined twice in this action", name);
      return nullptr;
    }
  }
  if (!label) {
    // A jump may name a number, which is a count of instructions, but a number cannot be defined
    // as a label.
    if (bind && number) {
      msg_report_error("%s is a number and cannot be a label", name);
      return nullptr;
    }
    size_t n = std::strlen(name);
    // Label and name share one allocation with the name right behind the struct, so a single
    // mem_free releases both.
    label = static_cast<Label*>(mem_alloc(sizeof(Label) + n + 1));
    if (!label) return nullptr;
    label->name = reinterpret_cast<char*>(label + 1);
    std::memcpy(label->name, name, n + 1);
    // Mind the sense: 0 marks a number and 1 a word. qsc_link_action tests for 0 to find the
    // counts.
    label->numeric = number ? 0 : 1;
    label->next = labels;
    labels = label;
  }
  if (bind) {
    label->defined = 1;
    label->bound = where;
  }
  return label;
}

// Instructions that are not linked yet still point at these labels, so during an action this may
// run only after the linking loops.
void qsc_reset_labels() {
  while (labels) {
    Label* next = labels->next;
    mem_free(labels);
    labels = next;
  }
}

// Returns 0 when the keyword is not its own, -1 without a name, -2 when no action could be had,
// and 1 when the body can be compiled.
int qsc_begin_action() {
  const char* keyword = qsc_lexer.keyword;
  bool rules = qsc_same_word(keyword, "RULES");
  if (!rules && !qsc_same_word(keyword, "ACTION")) return 0;
  // From the first action on, reports made while actions run name them.
  static bool probes_installed = false;
  if (!probes_installed) {
    probes_installed = true;
    vm_install_probes();
  }
  rules_mode = rules;
  if (qsc_next_token() != 0) return -1;
  char name[64];
  // Copies the name out of the lexer's token; anything beyond 63 characters is cut.
  std::snprintf(name, sizeof name, "%s", qsc_lexer.token);
  qsc_lexer.block_mode = BLOCK_ACTION;
  qsc_reset_labels();
  block_depth = 0;
  blocks_past_limit = 0;
  std::memset(block_stack, 0, sizeof block_stack);
  // The handlers are installed before the action is looked up, so the body is still read and
  // closed properly when that fails.
  qsc_lexer.body_handler = qsc_compile_statement;
  qsc_lexer.end_handler = qsc_end_action;
  qsc_lexer.block_open = 0;
  qsc_last_instruction = nullptr;
  ScriptAction* action = qsc_get_action(name);
  if (!action) {
    std::memset(&scratch_action, 0, sizeof scratch_action);
    qsc_compile_action = &scratch_action;
    using_scratch = true;
    return -2;
  }
  using_scratch = false;
  // Emptied before the body is compiled, since qsc_link_action and the check for an empty action
  // both start from its first instruction.
  qsc_empty_action(action);
  qsc_compile_action = action;
  return 1;
}

// Handles labels and rules first, then the keywords with a compiler of their own, and last the
// instruction table. A keyword tested here therefore never reaches its table row.
int qsc_compile_statement() {
  QscLexer& lx = qsc_lexer;
  qsc_mark_statement_source();
  if (lx.token_count > 0 && lx.kinds[0] == TOK_LABEL) {
    // The instruction after the label does not exist yet, so the one before it is remembered, or
    // null when the list is empty. Linking steps on to its successor.
    qsc_bind_label(lx.tokens[0], qsc_compile_action && qsc_compile_action->first ? qsc_last_instruction : nullptr, true);
    return 1;
  }
  const char* keyword = rules_mode ? "RULE" : lx.keyword;
  // In RULES the first word is part of the rule and not a keyword, so reading starts over at token
  // 0 before the tokens are joined.
  if (rules_mode) lx.read_index = 0;
  if (!keyword) return qsc_report_error("a statement without a keyword");
  if (qsc_same_word(keyword, "RULE")) {
    if (qsc_join_tokens() != 0) return -1;
    return qsc_compile_rule_text(lx.statement_text);
  }
  if (qsc_same_word(keyword, "IF")) return compile_condition_block(OP_IF);
  if (qsc_same_word(keyword, "WHILE")) return compile_condition_block(OP_WHILE);
  if (qsc_same_word(keyword, "ELSE")) return compile_else();
  if (qsc_same_word(keyword, "CONTINUE")) {
    Instruction* loop = innermost_while();
    if (!loop) return qsc_report_error("CONTINUE stands in no WHILE block");
    int status;
    Instruction* ins = new_instruction(OP_GOTO, 0, &status);
    if (!ins) return status;
    // The loop's instruction exists already, so the jump is final and needs no linking. It leads
    // back to the condition, which is tested again.
    ins->target.jump = loop;
    return 1;
  }
  if (qsc_same_word(keyword, "BREAK")) {
    Instruction* loop = innermost_while();
    if (!loop) return qsc_report_error("BREAK stands in no WHILE block");
    int status;
    Instruction* ins = new_instruction(OP_BREAK, 0, &status);
    if (!ins) return status;
    ins->link_flags |= INSTR_NEEDS_LINK;
    // Only the loop is known here, not its end. qsc_link_action replaces this with the loop's own
    // exit.
    ins->target.jump = loop;
    return 1;
  }
  if (qsc_same_word(keyword, "SET")) return compile_set(false);
  if (qsc_same_word(keyword, "SET_ALL")) return compile_set(true);
  if (qsc_same_word(keyword, "IF_MIN")) return compile_if_min_max(OP_IF_MIN);
  if (qsc_same_word(keyword, "IF_MAX")) return compile_if_min_max(OP_IF_MAX);
  if (qsc_same_word(keyword, "SKIP") || qsc_same_word(keyword, "GOTO")) return compile_goto();
  if (qsc_same_word(keyword, "WAIT")) return compile_wait(OP_WAIT);
  if (qsc_same_word(keyword, "WAITT") || qsc_same_word(keyword, "WAIT_TICKS")) return compile_wait(OP_WAITT);
  if (qsc_same_word(keyword, "EXIT")) return compile_exit();
  if (qsc_same_word(keyword, "PLAY_SOUND")) return compile_play_sound();
  if (qsc_same_word(keyword, "PLAY_SOUNDFILE")) return compile_play_soundfile();
  if (qsc_same_word(keyword, "PLAY_SONG")) return compile_play_song(false);
  if (qsc_same_word(keyword, "PLAY_SONG_ONCE")) return compile_play_song(true);
  if (qsc_same_word(keyword, "FREEZE")) return compile_freeze();
  if (qsc_same_word(keyword, "SELECT") || qsc_same_word(keyword, "OR_SELECT") || qsc_same_word(keyword, "AND_SELECT") ||
      qsc_same_word(keyword, "UNSELECT"))
    return compile_select(keyword);
  if (qsc_same_word(keyword, "MAP")) return compile_name_request(GAMECMD_MAP, 1);
  if (qsc_same_word(keyword, "LEVEL")) return compile_name_request(GAMECMD_LEVEL, 2);
  const InstructionDef* row = qsc_find_instruction_def(keyword);
  if (!row) {
    // A statement of the top level, or a block of its own, that stands in the
    // action: the action's } is missing.
    if (qsc_is_top_level_statement(keyword) || qsc_lexer.block_open)
      return qsc_report_error("%s is no statement of an action: a } is missing before it, as the ACTION block opened "
                              "at line %d is still open",
                              keyword, qsc_block_opened_line());
    return qsc_report_error("%s is no statement of an action", keyword);
  }
  return qsc_compile_table_instruction(row);
}

// Returns 0 when no block is open, so the } belongs to the action itself, and 1 when it closed an
// inner block.
int qsc_close_block() {
  // Blocks beyond the limit are the innermost ones, so their } come first and must not pop an
  // entry of the stack.
  if (blocks_past_limit > 0) {
    --blocks_past_limit;
    return 1;
  }
  if (block_depth == 0) return 0;
  Instruction* ins = block_stack[--block_depth];
  // A loop becomes an IF with a GOTO at its end. For WHILE, SET the list turns into IF, SET, GOTO:
  // the GOTO leads back to the IF, and the IF points at the GOTO, from which linking moves on to
  // the instruction after the loop.
  if (ins->opcode == OP_WHILE) {
    ins->opcode = OP_IF;
    int r = qsc_new_instruction(OP_GOTO, 0);
    if (r < 0) return r == -2 ? -2 : 1;
    qsc_last_instruction->target.jump = ins;
    ins->target.jump = qsc_last_instruction;
    // The loop now has the opcode of an IF, so without this null an ELSE behind it would be
    // accepted.
    block_stack[block_depth] = nullptr;
    return 1;
  }
  // The last instruction of the body stands in for the one after it, which is not compiled yet. In
  // an empty block that is the IF or ELSE itself, and the step to its successor still comes out
  // right.
  ins->target.jump = qsc_last_instruction;
  return 1;
}

void qsc_link_action(ScriptAction* action) {
  if (!action) return;
  Instruction* first = action->first;
  // IF and ELSE first: BREAK takes its loop's linked target.
  for (Instruction* i = first; i; i = i->next) {
    if (!(i->link_flags & INSTR_NEEDS_LINK)) continue;
    if (i->opcode == OP_IF || i->opcode == OP_ELSE) {
      // Steps from the last instruction of the block to the first one behind it; null when the
      // action ends there.
      i->target.jump = i->target.jump ? i->target.jump->next : nullptr;
      i->link_flags &= static_cast<uint8_t>(~INSTR_NEEDS_LINK);
    }
  }
  for (Instruction* i = first; i; i = i->next) {
    if (!(i->link_flags & INSTR_NEEDS_LINK)) continue;
    i->link_flags &= static_cast<uint8_t>(~INSTR_NEEDS_LINK);
    if (i->opcode == OP_BREAK) {
      i->opcode = OP_GOTO;
      // Reads the exit of the loop, which the first pass has already moved behind the closing
      // GOTO. In a single pass a BREAK could stand before its loop was settled.
      i->target.jump = i->target.jump ? i->target.jump->target.jump : nullptr;
      continue;
    }
    // Relies on the comparison opcodes being numbered without gaps between these two.
    bool conditional = i->opcode >= OP_IF_ABOVE && i->opcode <= OP_IF_FLAG_CLEAR;
    if (!conditional && i->opcode != OP_GOTO) continue;
    auto* label = static_cast<Label*>(i->target.pointer);
    if (!label) {
      if (conditional) i->opcode = inverted(i->opcode);
      // Without a label the jump passes over one instruction, and it does so on the opposite
      // condition.
      i->target.jump = i->next ? i->next->next : nullptr;
      continue;
    }
    if (label->numeric == 0) {
      long n = std::strtol(label->name, nullptr, 10);
      // A count from 0 up is taken from the next instruction: SKIP 2 at position 3 starts at 4 and
      // lands on 6, passing over two. A negative one is taken from the jump itself: -2 at position
      // 3 lands on 1. Beyond either end of the list the target is null.
      if (n >= 0)
        i->target.jump = nth(i->next, n);
      else
        i->target.jump = nth(first, index_of(first, i) + n);
      continue;
    }
    if (!label->defined) {
      msg_report_error("the label %s is never defined in this action", label->name);
      // Never run into freed memory: an undefined label ends the run.
      i->target.jump = nullptr;
      continue;
    }
    // A label without a bound instruction stands at the start of the action. One behind the last
    // instruction gives null.
    i->target.jump = label->bound ? label->bound->next : first;
  }
  ++qsc_code_edits;
  // The loops above have replaced the Label pointers in the targets, so the labels can be freed.
  qsc_reset_labels();
  if (block_depth > 0 || blocks_past_limit > 0)
    msg_report_error("%d IF, WHILE or ELSE block%s of this action %s not closed with }",
                     block_depth + blocks_past_limit, block_depth + blocks_past_limit == 1 ? "" : "s",
                     block_depth + blocks_past_limit == 1 ? "is" : "are");
}

// Runs at the end of the body, also for one compiled into scratch_action, so both get the same
// linking and the same reports.
void qsc_end_action() {
  expr_free_nodes();
  ScriptAction* action = qsc_compile_action;
  // Must come before block_depth and blocks_past_limit are reset, because the report on unclosed
  // blocks counts them.
  qsc_link_action(action);
  if (action && !action->first) msg_report_error("an action needs at least one instruction");
  if (using_scratch) {
    qsc_free_instructions(scratch_action.first);
    std::memset(&scratch_action, 0, sizeof scratch_action);
    using_scratch = false;
  }
  block_depth = 0;
  blocks_past_limit = 0;
  qsc_compile_action = nullptr;
  qsc_last_instruction = nullptr;
  qsc_lexer.block_mode = BLOCK_TOP;
  qsc_settle_lists();
}
