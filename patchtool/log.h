// Where the patch tool's messages go: results to standard output and warnings
// to standard error, or both to a hook (the window's log box).
#pragma once
#include <cstddef>

// kind is 0 for a result line, 1 for a warning; line ends with a line feed.
using PtoolLogHook = void (*)(void* data, int kind, const char* line);

// Installs a hook (null restores the standard streams).
void ptool_set_log_hook(PtoolLogHook hook, void* data);

// One result or warning line; the message is cut to 1023 characters and a line
// feed is added.
void ptool_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ptool_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

