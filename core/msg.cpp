/*
 * Gathers script errors into numbered reports, echoes them when asked, and supplies the allocator
 * and named file loader that raise reports of their own. The public reporting calls build a
 * position, from the probes or from their arguments, and hand it to one routine that fills a slot,
 * raises the counts and prints. Warnings take a separate path that stores no report. The slots and
 * counters are shared, unlocked state, and listing reads them back by the current count. Probes
 * have to be installed before a report is raised for it to carry the script's position or action.
 */
#include "core/msg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "core/common/text.h"
#include "core/files.h"
#include "core/sys.h"

// Goes up with every report that is counted. Resetting the stored reports leaves it as it is, so
// it can exceed the number that can be listed.
int32_t msg_error_count = 0;
// Zero swallows exactly one report, which sets it back to 1. Code that expects a failure must
// therefore clear it again before each one.
int32_t msg_reports_armed = 1;
int32_t msg_echo_errors = 0;
const char* msg_report_file = nullptr;

char file_last_name[260];
int32_t file_last_size = 0;

namespace {

MsgProbes probes{};
int (*halt_hook)() = nullptr;

// The first eight reports stay here untouched; from the ninth on, each report overwrites
// last_slot. The earliest faults and the newest one survive a long run of errors.
ErrorReport slots[MSG_STORED_REPORTS];
ErrorReport last_slot;
int32_t reports_made = 0;
// The statement last echoed, by its line and file: a second report on it
// shows only its own reason.
int32_t line_last_echoed = -1;
char file_last_echoed[sizeof ErrorReport::file] = "";
// The reason last printed under that line: a fault that repeats on one line
// (an action that fails on every tick) is explained once.
char reason_last_echoed[sizeof ErrorReport::reason] = "";

constexpr int kDivisionListSize = 32;
const void* division_actions[kDivisionListSize];
int division_count = 0;

int32_t allocations_before_failure = -1;  // test hook; -1 means never fail

const char* skip_leading_blanks(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  return text;
}

// Where a report or warning stands: the line, the statement text and the file.
struct Position {
  int32_t line = 0;
  const char* text = "";
  const char* file = nullptr;
};

// Gathers the position from whichever probes are installed. Text that is missing stays an empty
// string, so it can be printed and scanned without a null check.
Position current_position() {
  Position at;
  const char* text = nullptr;
  if (probes.lexer_position) probes.lexer_position(&at.line, &text);
  if (text) at.text = skip_leading_blanks(text);
  // An installed source_file probe decides alone: if it gives null, msg_report_file is not
  // consulted.
  at.file = probes.source_file ? probes.source_file() : msg_report_file;
  // An empty name becomes null, so later code has a single test for an unknown file.
  if (at.file && !at.file[0]) at.file = nullptr;
  return at;
}

// "QSC error near line 12: statement": the statement shown is the one of the
// report's own file and line, so an included file's fault never shows the
// text of another file's line.
void print_echo(const char* what, const Position& at) {
  msg_printf("\r\nQSC %s near line %d: %s", what, at.line, at.text);
}


}  // namespace

void msg_set_probes(const MsgProbes& p) { probes = p; }

namespace {
// The one formatter of console text: 1023 characters at most.
void write_formatted(void (*write)(const char*), const char* format, va_list args) {
  char buffer[1024];
  vsnprintf(buffer, sizeof buffer, format, args);
  write(buffer);
}
}  // namespace

void msg_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_formatted(plat_write_stderr, format, args);
  va_end(args);
}

void msg_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_formatted(plat_write_line, format, args);
  va_end(args);
}

namespace {

// Takes the values already started by the caller and formats them once, into the slot. The echo of
// the statement comes before the slot is filled and the reason after it, because the reason is
// printed from its stored, cut form.
void report(const void* raiser, const Position& at, const char* format, va_list values) {
  // This stands before everything else, so a swallowed report changes no count, no slot and no
  // echo state.
  if (msg_reports_armed == 0) {
    msg_reports_armed = 1;
    return;
  }
  if (msg_echo_errors) {
    const char* file = at.file ? at.file : "";
    // The comparison covers the 31 characters that the cut copy can hold, so a longer name still
    // matches itself on the next report.
    if (at.line != line_last_echoed || std::strncmp(file, file_last_echoed, sizeof file_last_echoed - 1) != 0) {
      line_last_echoed = at.line;
      text_copy_cut(file_last_echoed, sizeof file_last_echoed, file);
      // A new statement must show its reason even if the previous statement failed with the same
      // words.
      reason_last_echoed[0] = 0;
      print_echo("error", at);
    }
  }

  ErrorReport* slot = reports_made < MSG_STORED_REPORTS ? &slots[reports_made] : &last_slot;
  // last_slot is reused, so fields left from its previous report have to go. The zeros also end
  // the text copied below and mark the fields that do not apply as empty.
  std::memset(slot, 0, sizeof *slot);
  slot->raiser = raiser;
  if (format) vsnprintf(slot->reason, sizeof slot->reason, format, values);

  char action[64];
  int32_t instruction = 0, opcode = 0;
  // A running action takes precedence over the file position. The file and line then stay empty in
  // the slot, although the echo may already have shown them.
  if (probes.running_action && probes.running_action(action, sizeof action, &instruction, &opcode)) {
    text_copy_cut(slot->action, sizeof slot->action, action[0] ? action : "(unnamed)");
    if (instruction > 0) {
      slot->instruction = instruction;
      slot->opcode = opcode;
    }
  } else if (at.file) {
    text_copy_cut(slot->file, sizeof slot->file, at.file);
    slot->line = at.line;
    const char* s = at.text;
    size_t n = 0;
    // Copies up to the end of the source line, at most 79 characters, and turns tabs into spaces
    // so that the report stays on one line.
    while (n < sizeof slot->text - 1 && s[n] && s[n] != '\n' && s[n] != '\r') {
      slot->text[n] = s[n] == '\t' ? ' ' : s[n];
      ++n;
    }
  }
  ++reports_made;
  ++msg_error_count;
  // A repeated reason is still stored and counted; only its printing is skipped.
  if (msg_echo_errors && slot->reason[0] && std::strcmp(slot->reason, reason_last_echoed) != 0) {
    std::memcpy(reason_last_echoed, slot->reason, sizeof reason_last_echoed);
    msg_printf("\r\n  %s", slot->reason);
  }
}

}  // namespace

void msg_report_error(const char* reason, ...) {
  // The return address has to be read in this function, which is kept from being inlined. Read
  // inside report, it would name this function instead of the code that raised the error.
  const void* raiser = __builtin_extract_return_addr(__builtin_return_address(0));
  va_list values;
  va_start(values, reason);
  report(raiser, current_position(), reason, values);
  va_end(values);
}

// The arguments are brought to the same form as a probed position, with blanks skipped and an
// empty file name made null, so both kinds share the echo's duplicate check.
void msg_report_error_at(const char* file, int32_t line, const char* text, const char* reason, ...) {
  const void* raiser = __builtin_extract_return_addr(__builtin_return_address(0));
  Position at;
  at.line = line;
  at.text = text ? skip_leading_blanks(text) : "";
  at.file = file && file[0] ? file : nullptr;
  va_list values;
  va_start(values, reason);
  report(raiser, at, reason, values);
  va_end(values);
}

void msg_report_error_va(const char* reason, va_list values) {
  const void* raiser = __builtin_extract_return_addr(__builtin_return_address(0));
  va_list copy;
  // report consumes the list it is given, so it works on a copy and the caller's list remains
  // usable.
  va_copy(copy, values);
  report(raiser, current_position(), reason, copy);
  va_end(copy);
}

namespace {
// The warnings given in this run, by file, line and reason: a level change
// reads its script again, and says nothing of what was said.
std::unordered_set<std::string> warnings_given;

void warn(const Position& at, const char* reason, va_list values) {
  char buffer[256];
  vsnprintf(buffer, sizeof buffer, reason, values);
  // Line feeds separate the parts of the key, as in "a.qsc", 12 and the formatted reason.
  // Formatting comes first, so the same format with other values is a different warning.
  std::string key = std::string(at.file ? at.file : "") + '\n' + std::to_string(at.line) + '\n' + buffer;
  if (!warnings_given.insert(std::move(key)).second) return;
  print_echo("warning", at);
  msg_printf("\r\n  %s", buffer);
}
}  // namespace

void msg_warn(const char* reason, ...) {
  // Leaving before warn means that a warning suppressed here is not remembered and can still
  // appear once echoing is on.
  if (!msg_echo_errors || !reason) return;
  va_list values;
  va_start(values, reason);
  warn(current_position(), reason, values);
  va_end(values);
}

void msg_warn_at(const char* file, int32_t line, const char* text, const char* reason, ...) {
  if (!msg_echo_errors || !reason) return;
  Position at;
  at.line = line;
  at.text = text ? skip_leading_blanks(text) : "";
  at.file = file && file[0] ? file : nullptr;
  va_list values;
  va_start(values, reason);
  warn(at, reason, values);
  va_end(values);
}

// Only the count goes back. Old slot contents remain but cannot be reached through the count, and
// report clears a slot before filling it again.
void msg_reset_reports() { reports_made = 0; }

void msg_forget_warnings() { warnings_given.clear(); }

int32_t msg_report_count() { return reports_made; }

const ErrorReport* msg_stored_report(int index) {
  if (index >= 0 && index < MSG_STORED_REPORTS) return index < reports_made ? &slots[index] : nullptr;
  if (index == MSG_STORED_REPORTS) return reports_made > MSG_STORED_REPORTS ? &last_slot : nullptr;
  return nullptr;
}

// Appends at *position and moves it to the new terminator. With size 10 and position 6, a text of
// 7 characters has room for 3, and position becomes 9. Later calls then find room for the
// terminator alone and leave it at 9, so callers can keep appending without checking.
void msg_appendf(char* buffer, size_t size, size_t* position, const char* format, ...) {
  if (!buffer || !position || *position >= size) return;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer + *position, size - *position, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<size_t>(n) >= size - *position)
    *position = size - 1;
  else
    *position += static_cast<size_t>(n);
}

void msg_format_report(char* buffer, size_t size, size_t* position, int number, const ErrorReport& r) {
  // An instruction index below 1 means that the instruction was not found, so neither it nor its
  // opcode is shown.
  if (r.action[0] && r.instruction < 1)
    msg_appendf(buffer, size, position, "\n  #%d in action %s", number, r.action);
  else if (r.action[0])
    msg_appendf(buffer, size, position, "\n  #%d in action %s, instruction %d (opcode 0x%02X)", number,
                r.action, r.instruction, static_cast<unsigned>(r.opcode));
  else if (r.file[0])
    msg_appendf(buffer, size, position, "\n  #%d %s line %d: %s", number, r.file, r.line, r.text);
  else
    msg_appendf(buffer, size, position, "\n  #%d outside any script action", number);
  // With -QSCERR the failed check tells an author more than the raiser's address.
  if (msg_echo_errors && r.reason[0]) {
    msg_appendf(buffer, size, position, "\n      %s", r.reason);
    return;
  }
  char where[64];
  plat_format_pointer(r.raiser, where, sizeof where);
  msg_appendf(buffer, size, position, "\n      (raised in %s)", where);
}

// Returns the length written without the terminator, or 0 when there is nothing to list, in which
// case the buffer holds an empty string.
size_t msg_list_reports(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = 0;
  if (reports_made == 0) return 0;
  size_t pos = 0;
  msg_appendf(buffer, size, &pos, "\n Error reports, oldest first:");
  int stored = reports_made < MSG_STORED_REPORTS ? reports_made : MSG_STORED_REPORTS;
  for (int i = 0; i < stored; ++i) msg_format_report(buffer, size, &pos, i + 1, slots[i]);
  // With nine reports the last slot directly follows the eighth, so no gap is announced.
  if (reports_made == MSG_STORED_REPORTS + 1) {
    msg_format_report(buffer, size, &pos, reports_made, last_slot);
  } else if (reports_made > MSG_STORED_REPORTS + 1) {
    // Eight slots and the last one are shown, which makes nine. With 12 reports the line says 3
    // more, standing for numbers 9 to 11, and the last is listed as #12.
    msg_appendf(buffer, size, &pos, "\n  ... %d more, then the last:", reports_made - 9);
    msg_format_report(buffer, size, &pos, reports_made, last_slot);
  }
  return pos;
}

void msg_print_reports() {
  char buffer[4096];
  if (msg_list_reports(buffer, sizeof buffer) > 0) plat_write_stderr(buffer);
}

// Prints one note for each remembered action and leaves the error count alone, since no report is
// made.
void msg_division_by_zero() {
  const void* action = probes.action_identity ? probes.action_identity() : nullptr;
  bool known = false;
  for (int i = 0; i < division_count; ++i)
    if (division_actions[i] == action) known = true;
  if (known) return;
  // While the list has room, null is stored like another identity, so divisions outside an action
  // are also noted once.
  if (division_count < kDivisionListSize) division_actions[division_count++] = action;

  if (action) {
    char name[64];
    int32_t instruction = 0, opcode = 0;
    name[0] = 0;
    if (probes.running_action) probes.running_action(name, sizeof name, &instruction, &opcode);
    msg_printf("\nQSC: division by zero in %s%s -- the result is 0, where the original would have crashed",
               "action ", name);
  } else {
    msg_printf("\nQSC: division by zero in %s%s -- the result is 0, where the original would have crashed",
               "an expression outside any action", "");
  }
}

void msg_set_halt_hook(int (*hook)()) { halt_hook = hook; }

void msg_halt(const char*, int32_t) {
  if (halt_hook) halt_hook();
}

void* mem_alloc(size_t size) {
  void* block = nullptr;
  if (allocations_before_failure == 0) {
    block = nullptr;
  } else {
    // Counts down only from a positive number. After mem_fail_after(2) two calls go through,
    // taking it from 2 to 0, and it then stays at 0 so that later calls keep failing. The value -1
    // is never changed.
    if (allocations_before_failure > 0) --allocations_before_failure;
    block = plat_alloc(size);
  }
  if (!block) msg_report_error("out of memory: %zu bytes could not be had", size);
  return block;
}

// Accepts null, and returns null so that a caller can free a block and clear its pointer in one
// assignment.
void* mem_free_block(void* block) {
  if (block) plat_free(block);
  return nullptr;
}

// Bypasses both the failure countdown and the error report, so the caller has to handle a null
// result itself.
void* mem_alloc_raw(size_t size) { return plat_alloc(size); }
void mem_free_raw(void* block) {
  if (block) plat_free(block);
}

void mem_free_list(void** head, size_t next_offset) {
  if (!head) return;
  char* node = static_cast<char*>(*head);
  while (node) {
    char* next;
    // The link is copied out before the node is freed, as it lies inside that node. Copying bytes
    // lets one routine serve node types it does not know.
    std::memcpy(&next, node + next_offset, sizeof next);
    mem_free_block(node);
    node = next;
  }
  *head = nullptr;
}

void mem_free_chain(void** head) { mem_free_list(head, 0); }

void mem_fail_after(int32_t successes_before_failure) {
  allocations_before_failure = successes_before_failure < 0 ? -1 : successes_before_failure;
}

// Returns a buffer with at least one byte of content, or null. The name is recorded before
// loading, so file_last_name also identifies a file that failed to load.
uint8_t* file_load_named(const char* name) {
  if (!name || !name[0]) {
    msg_report_error("a file to load is named by an empty text");
    return nullptr;
  }
  text_copy_cut(file_last_name, sizeof file_last_name, name);
  uint8_t* buffer = file_load_resource(name, &file_last_size);
  if (buffer && file_last_size > 0) return buffer;
  // A failed load and an empty file end alike: the size is set to 0, a buffer that was returned is
  // freed, and the caller gets null. No report is raised at this point.
  file_last_size = 0;
  if (buffer) mem_free(buffer);
  return nullptr;
}
