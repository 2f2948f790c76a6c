// SDL's log lines captured for a test, as the console shows them.
#pragma once
#include <SDL3/SDL_log.h>

#include <string>
#include <vector>

inline std::vector<std::string> log_lines;

// An SDL log output function: the platform layer prefixes every SDL log line.
inline void capture_log(void*, int, SDL_LogPriority, const char* message) {
  log_lines.push_back(std::string("dravo: ") + message);
}
