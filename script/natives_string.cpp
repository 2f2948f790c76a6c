// The string natives (SET_STRING, ADD_STRING, TO_STRING, SET_SKILL, SET_INFO)
// and the print file of PRINTFILE, PRINT_STRING and PRINT_VALUE.
#include <cstdio>
#include <cstring>

#include "core/msg.h"
#include "script/base/lexer.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/resources.h"
#include "script/vm.h"
#include "world/save_path.h"

namespace {

constexpr int kMaxPrintName = 12;

FILE* print_file = nullptr;
// Set by a PRINTFILE that could not open its file: the PRINT_ natives then
// write nothing until the next PRINTFILE, rather than open the default file.
bool print_file_failed = false;

StringDef* as_string(int64_t value) { return reinterpret_cast<StringDef*>(static_cast<intptr_t>(value)); }

// The text was changed by the running game: its lines are counted again, and
// a full save keeps it.
void text_changed(StringDef* s) {
  s->line_count = qsc_count_lines(s->text);
  s->modified = 1;
}

// Copies text into the string, cut to its capacity - 1.
void put_text(StringDef* s, const char* text) {
  if (!s || !s->text || s->capacity < 1) return;
  size_t room = static_cast<size_t>(s->capacity - 1);
  size_t n = std::strlen(text);
  if (n > room) n = room;
  std::memmove(s->text, text, n);
  s->text[n] = 0;
  text_changed(s);
}

void ensure_print_file() {
  if (!print_file && !print_file_failed) vm_printfile(0, 0);
}

}  // namespace

int64_t vm_set_string(int64_t s1, int64_t s2) {
  StringDef* to = as_string(s1);
  StringDef* from = as_string(s2);
  if (!to || !from || !from->text || to->text == from->text) return 0;
  put_text(to, from->text);
  return 0;
}

int64_t vm_add_string(int64_t s1, int64_t s2) {
  StringDef* to = as_string(s1);
  StringDef* from = as_string(s2);
  if (!to || !to->text || !from || !from->text || to->capacity < 1) return 0;
  size_t room = static_cast<size_t>(to->capacity - 1);
  size_t have = std::strlen(to->text);
  if (have >= room) return 0;
  size_t n = std::strlen(from->text);
  if (n > room - have) n = room - have;
  std::memmove(to->text + have, from->text, n);
  to->text[have + n] = 0;
  text_changed(to);
  return 0;
}

int64_t vm_to_string(int64_t s, int64_t x) {
  char text[32];
  auto v = static_cast<int32_t>(x);
  if (v & 1023)
    qsc_format_number(text, sizeof text, "%.3f", v / 1024.0);
  else
    qsc_format_number(text, sizeof text, "%d", v >> 10);
  put_text(as_string(s), text);
  return 0;
}

int64_t vm_set_skill(int64_t s, int64_t) {
  StringDef* from = as_string(s);
  if (!from || !from->text) return 0;
  return qsc_real_to_fixed(qsc_strtod(from->text, nullptr));
}

int64_t vm_set_info(int64_t, int64_t) { return 0; }

int64_t vm_printfile(int64_t s, int64_t n) {
  vm_close_print_file();
  StringDef* string = as_string(s);
  const char* name = string ? string->text : nullptr;
  if (!name || !name[0] || std::strlen(name) > kMaxPrintName) {
    name = "print";
    n = 0;
  }
  char path[300];
  print_file_failed = true;
  // The print file lies in the save folder, named as a save game is.
  if (save_make_path(name, static_cast<Fixed>(n), 1, "TXT", path, sizeof path) != 0) return -1;
  Fixed* append = vm_skill_append_mode;
  print_file = std::fopen(path, (!append || *append != 0) ? "ab+" : "w");
  print_file_failed = print_file == nullptr;
  return print_file ? 0 : -1;
}

int64_t vm_print_string(int64_t s, int64_t) {
  StringDef* string = as_string(s);
  if (!string || !string->text) return 0;
  ensure_print_file();
  if (print_file) {
    std::fputs(string->text, print_file);
    std::fflush(print_file);
  }
  return 0;
}

int64_t vm_print_value(int64_t x, int64_t) {
  ensure_print_file();
  if (!print_file) return 0;
  char text[32];
  qsc_format_number(text, sizeof text, "%.3f", static_cast<int32_t>(x) / 1024.0);
  std::fputs(text, print_file);
  std::fflush(print_file);
  return 0;
}

void vm_close_print_file() {
  if (print_file) std::fclose(print_file);
  print_file = nullptr;
  print_file_failed = false;
}
