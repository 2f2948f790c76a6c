// Console messages, counted script error reports and the engine allocator.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct ErrorReport {
  const void* raiser;      // code address that raised the report
  int32_t line;            // source line of a file report, else 0
  int32_t instruction;     // 1-based index of the running instruction, 0 when not found
  int32_t opcode;          // opcode of that instruction
  char action[40];         // running action, "(unnamed)" when it has none
  char file[32];           // current file while no action runs
  char text[80];           // source-line text of a file report
  char reason[160];        // the check that failed, empty when not known
};

constexpr int MSG_STORED_REPORTS = 8;

// Where a report takes its context from. The script subsystem installs these
// probes; without them a report reads "outside any script action".
struct MsgProbes {
  // The lexer's current line and statement text (may give null text).
  void (*lexer_position)(int32_t* line, const char** statement_text);
  // The running action: gives false when none runs; else fills its name
  // (empty when unnamed) and the 1-based instruction index (0 when not in its
  // list) with its opcode.
  bool (*running_action)(char* name, size_t name_size, int32_t* instruction, int32_t* opcode);
  // The running action as an identity for the division-by-zero notes (null outside any action).
  const void* (*action_identity)();
  // The file of the statement a report names (the running instruction's while
  // an action runs); null when not known. Without it, msg_report_file.
  const char* (*source_file)();
};

extern int32_t msg_error_count;
extern int32_t msg_reports_armed;
extern int32_t msg_echo_errors;
extern const char* msg_report_file;

extern char file_last_name[260];
extern int32_t file_last_size;

void msg_set_probes(const MsgProbes& probes);

// Formats into a 1024-byte buffer (longer text is cut) and writes it to standard error.
void msg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a line of the platform's kind ("dravo: ..." or "velmorpatch:
// ...", ending in a line feed): it starts on a line of its own.
void msg_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Records and counts one script error. With -QSCERR a counted report is
// echoed with its statement, its line and its file (once per line), and the
// reason (a printf format and its values, or null when not known) that names
// the check that failed is printed under the echo and in the report list in
// place of the raiser's address; the default console never shows it. A report
// that msg_reports_armed swallows shows nothing.
__attribute__((noinline, format(printf, 1, 2))) void msg_report_error(const char* reason = nullptr, ...);
// The same for a statement read earlier (a check made after the parse): its
// file, line and text, which the echo and the report list show.
__attribute__((noinline, format(printf, 4, 5))) void msg_report_error_at(const char* file, int32_t line,
                                                                         const char* text, const char* reason, ...);
// The same for a helper that reports on its caller's behalf.
__attribute__((noinline, format(printf, 1, 0))) void msg_report_error_va(const char* reason, va_list values);
// With -QSCERR only: a statement that is taken as written but will not do
// what its author may think, echoed with the reason; nothing is counted. Each
// warning (its file, line and reason) is given once in a run.
__attribute__((format(printf, 1, 2))) void msg_warn(const char* reason, ...);
// The same for a statement read earlier: its file, line and text.
__attribute__((format(printf, 4, 5))) void msg_warn_at(const char* file, int32_t line, const char* text,
                                                       const char* reason, ...);
void msg_reset_reports();
// The warnings given so far may be given again (tests).
void msg_forget_warnings();
int32_t msg_report_count();
const ErrorReport* msg_stored_report(int index);  // 0..7 the slots, 8 the last; null when empty

size_t msg_list_reports(char* buffer, size_t size);
void msg_print_reports();
void msg_format_report(char* buffer, size_t size, size_t* position, int number, const ErrorReport& report);
void msg_appendf(char* buffer, size_t size, size_t* position, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

void msg_division_by_zero();
// Lets the window's events through while the program stands still (a halt of
// the script): the hook installed when video starts (null: nothing).
void msg_halt(const char* format, int32_t value);
void msg_set_halt_hook(int (*hook)());

// Engine memory: zero-filled, counted through the error reports on failure.
void* mem_alloc(size_t size);
void* mem_free_block(void* block);
template <typename T>
inline T* mem_free(T* block) {
  mem_free_block(const_cast<void*>(static_cast<const void*>(block)));
  return nullptr;
}
void* mem_alloc_raw(size_t size);
void mem_free_raw(void* block);
// Frees every node of a list whose next pointer lies at next_offset, and clears the head.
void mem_free_list(void** head, size_t next_offset);
// The same for lists whose next pointer is the node's first field.
void mem_free_chain(void** head);

// Test hook: after this many more successful mem_alloc calls every further one fails;
// a negative count turns failure injection off.
void mem_fail_after(int32_t successes_before_failure);

// Loads a resource whole through the file loader; null and a report for an empty name.
uint8_t* file_load_named(const char* name);
