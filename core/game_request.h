// The pending game command: the interpreter's file-request instruction writes
// it, and the engine loop's game-command step is its one reader, which carries
// it out (save, load, level change, exit) and writes RESULT.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/types.h"

// Request bits.
constexpr int32_t GAMECMD_SAVE = 0x01;
constexpr int32_t GAMECMD_LOAD = 0x02;
constexpr int32_t GAMECMD_LEVEL = 0x04;
constexpr int32_t GAMECMD_MAP = 0x08;
constexpr int32_t GAMECMD_SAVE_INFO = 0x10;
constexpr int32_t GAMECMD_LOAD_INFO = 0x20;
constexpr int32_t GAMECMD_EXIT = 0x40;
constexpr int32_t GAMECMD_SCAN = 0x80;
constexpr int32_t GAMECMD_SAVE_DEMO = 0x400;
constexpr int32_t GAMECMD_PLAY_DEMO = 0x800;

constexpr size_t VM_REQUEST_NAME_SIZE = 260;
extern int32_t vm_request_flags;
extern char vm_request_name[VM_REQUEST_NAME_SIZE];   // a save name or a script name
extern Fixed vm_request_number;                      // the save slot
extern char vm_request_name2[VM_REQUEST_NAME_SIZE];  // the archive name of LEVEL; empty for none
