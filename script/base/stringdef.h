// The STRING record of the script's resources: text buffers that strings
// instructions, TEXT objects and line input read and write.
#pragma once
#include <cstdint>

struct StringDef {
  int32_t number;
  char* name;
  char* text;          // owned; allocated with its length + 2
  int32_t capacity;    // the allocated size in bytes
  int32_t editing;     // set while INKEY edits the string
  int32_t line_count;  // 1 + the number of line feeds
  int32_t cursor;      // -1 while no line input edits the string
  uint8_t modified;    // the running game changed the text (kept in save games)
  char* script_text;   // owned: the text the script gave it, which a full load puts back
  StringDef* next;
};
