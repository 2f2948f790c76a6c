// The map reader (.QLV): text maps read through the script lexer, and binary
// maps (a name whose extension from its first "." is ".bin").
#pragma once
#include <cstddef>
#include <cstdint>

// Adds the map's vertices, region parts, walls, things, actors, player start
// and ways to the world. 0 on success (also for an empty name or one that
// begins with a blank: the level then has no map); -1 when the file cannot be
// read; -2 when memory ran out or an error was counted while reading.
int map_load(const char* map_name);

// The binary reader over a buffer (the file whole): the number of player-start
// records, 0 when a record is bad (the caller reports it), -1 for a buffer
// shorter than the 40-byte header.
int map_read_binary(const uint8_t* data, size_t size);

// The text reader over a buffer of length characters followed by two zero
// bytes (it is written into): 0 at its end, -2 after an error or out of memory.
int map_read_text(char* text, int32_t length);

// Whether the name's extension, taken from its first ".", is ".bin" in any case.
bool map_is_binary_name(const char* name);

// Wall LENGTH from its two vertices' coordinates.
int32_t map_wall_length(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
