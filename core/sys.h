// The process's own services that the runtime's base needs below the platform
// layer: memory blocks, the console on standard error, the clock since the
// program started and the program's folder.
#pragma once
#include <cstddef>
#include <cstdint>

void* plat_alloc(size_t size);
void plat_free(void* block);
void plat_write_stderr(const char* text);
// Writes a line of the platform's kind ("dravo: ...", ending in a line feed) on
// a line of its own: the engine's messages begin with a line feed instead of
// ending with one, so a line feed comes first when the console stands in the
// middle of a line.
void plat_write_line(const char* line);
// Ends the console's line with a line feed when it stands in the middle of
// one (before the program ends, so that the shell's prompt starts a line).
void plat_end_console_line();
// Test hook: standard error was redirected afresh (a test's capture), so the
// console stands at the start of a line.
void plat_console_line_start();
void plat_format_pointer(const void* address, char* buffer, int size);

// Milliseconds and nanoseconds since the program started.
uint64_t clock_ms();
uint64_t clock_ns();

// The program's folder (with a trailing separator), or null when unknown.
const char* plat_base_path();
