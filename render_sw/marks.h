// What the views mark for the scripts on objects (CLIPPED, VISIBLE and SEEN,
// and DISTANCE) and regions (VISIBLE and SEEN). While a frame drawn in
// deterministic mode keeps the tick's marks (sw_keep_tick_marks), what
// the frame's views change is noted before it changes, so that putting the
// tick's marks back visits only that: the projection notes an object whose
// marks it leaves changed, the helpers below the marks set later.
#pragma once
#include <cstdint>

#include "core/types.h"
#include "world/records/world.h"

constexpr uint32_t SW_OBJECT_MARKS = OBJ_CLIPPED | OBJ_VISIBLE | OBJ_SEEN;
constexpr uint32_t SW_REGION_MARKS = REGION_VISIBLE | REGION_SEEN;

// Around the 3D work of a frame drawn in deterministic mode: what the tick's
// views marked (the marks above and DISTANCE) and the drawn skills the tick
// owns are kept, and put back once the frame's views are drawn.
void sw_keep_tick_marks();
void sw_put_back_tick_marks();

// Set between sw_keep_tick_marks and sw_put_back_tick_marks.
extern bool sw_noting_marks;
// Notes that the object's marks and DISTANCE held these values, or the
// region's marks these flags, before the frame's views changed them.
void sw_note_object_marks(WorldObject* o, uint32_t flags, Fixed distance);
void sw_note_region_marks(Region* r, uint32_t flags);

inline void sw_set_object_flags(WorldObject* o, uint32_t bits) {
  if (sw_noting_marks && (~o->flags & bits & SW_OBJECT_MARKS)) sw_note_object_marks(o, o->flags, o->distance);
  o->flags |= bits;
}
inline void sw_set_region_flags(Region* r, uint32_t bits) {
  if (sw_noting_marks && (~r->flags & bits & SW_REGION_MARKS)) sw_note_region_marks(r, r->flags);
  r->flags |= bits;
}
// Keeps only the flags of `kept`.
inline void sw_keep_region_flags(Region* r, uint32_t kept) {
  if (sw_noting_marks && (r->flags & ~kept & SW_REGION_MARKS)) sw_note_region_marks(r, r->flags);
  r->flags &= kept;
}
