// Engine-wide state that the base layers and the subsystems below the engine
// loop read and write. The loop (core/engine/) owns its meaning; it lives here
// so that nothing below the loop needs to include it.
#pragma once
#include <cstdint>

// Bit 0x08 of eng_run_state: the game is running. Cleared by whatever ends it.
constexpr uint8_t ENG_RUNNING = 0x08;
extern uint8_t eng_run_state;

// 0x01 fullscreen, 0x04 stereoscopic, 0x08 the third buffer is the draw target.
extern int32_t eng_display_flags;

// 1 while no level is being played.
extern uint8_t eng_stopped;

// Status of the last tick's game-command step; -5 and -6 are abort statuses.
extern int32_t eng_frame_status;

// The sound and music requests of snd_open: 32 and 4 by default; 64 and 128
// mean the device is off. After start-up the sound request holds the
// capability mask that snd_open gave.
extern int32_t eng_sound_request;
extern int32_t eng_music_request;
