// Freeing the world by kinds.
#pragma once
#include <cstdint>

// World release mask bits.
constexpr int32_t WORLD_RELEASE_ENGINE = 0x1;      // all defines, demo tape, network, archive
constexpr int32_t WORLD_RELEASE_LOCAL = 0x2;       // skill rules: LOCAL skills
constexpr int32_t WORLD_RELEASE_GLOBAL = 0x4;      // skill rules: GLOBAL skills
constexpr int32_t WORLD_RELEASE_OBJECTS = 0x8;     // the world records
constexpr int32_t WORLD_RELEASE_SKILL_RULES = 0x20;  // the level-load skill rules
constexpr int32_t WORLD_RELEASE_RESOURCES = 0x100; // the script's resources
// Masks in use: 8 level change, 0x12A LEVEL, 0x12C loading another level's
// save, 303 everything (failed start-up and shutdown).
constexpr int32_t WORLD_RELEASE_ALL = 303;

// Frees the world records of the kinds in the mask; mask 8 advances
// world_generation. Every pointer into the freed records that the world keeps
// is cleared with them.
void world_release(int32_t mask);

