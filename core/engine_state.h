// Engine-wide state bits that the base layers read and write (the engine loop
// owns their meaning; they live here so that the platform layer can reach them).
#pragma once
#include <cstdint>

// Bit 0x08 of eng_run_state: the game is running. Cleared by whatever ends it.
constexpr uint8_t ENG_RUNNING = 0x08;
extern uint8_t eng_run_state;

// 0x01 fullscreen, 0x04 stereoscopic, 0x08 the third buffer is the draw target.
extern int32_t eng_display_flags;

// 1 while no level is being played.
extern uint8_t eng_stopped;
