// Golden pictures of both renderers' tests only detect change. With
// VELMOR_REGEN_GOLDEN set, every golden test writes what this build draws
// instead of comparing with it: regenerate only after the new pictures were
// checked against a model of the picture or by eye.
#pragma once
#include <cstdlib>

inline bool golden_regenerate() { return std::getenv("VELMOR_REGEN_GOLDEN") != nullptr; }
