#include "render_sw/marks.h"

#include <vector>

#include "core/fixcell.h"
#include "render_sw/drawn_skills.h"
#include "world/records/world.h"

bool sw_noting_marks = false;

namespace {

// What a mark held before the frame's views first changed it. An object or
// region may be noted more than once; the notes are put back newest first,
// so the oldest, what the tick left, is what stays.
struct ObjectNote {
  WorldObject* object;
  uint32_t flags;
  Fixed distance;
};
struct RegionNote {
  Region* region;
  uint32_t flags;
};
// The lists keep their room from frame to frame: only a frame that changes
// more than any before allocates.
std::vector<ObjectNote> object_notes;
std::vector<RegionNote> region_notes;
Fixed kept_skills[VM_DRAWN_SKILLS];

}  // namespace

void sw_note_object_marks(WorldObject* o, uint32_t flags, Fixed distance) {
  object_notes.push_back({o, flags & SW_OBJECT_MARKS, distance});
}

void sw_note_region_marks(Region* r, uint32_t flags) { region_notes.push_back({r, flags & SW_REGION_MARKS}); }

void sw_keep_tick_marks() {
  object_notes.clear();
  region_notes.clear();
  sw_noting_marks = true;
  for (int i = 0; i < VM_DRAWN_SKILLS; ++i) kept_skills[i] = fix_cell(*vm_drawn_skill_table[i].cell);
}

void sw_put_back_tick_marks() {
  // Nothing between the keeping and this frees an object or a region.
  sw_noting_marks = false;
  for (auto n = object_notes.rbegin(); n != object_notes.rend(); ++n) {
    n->object->flags = (n->object->flags & ~SW_OBJECT_MARKS) | n->flags;
    n->object->distance = n->distance;
  }
  for (auto n = region_notes.rbegin(); n != region_notes.rend(); ++n)
    n->region->flags = (n->region->flags & ~SW_REGION_MARKS) | n->flags;
  object_notes.clear();
  region_notes.clear();
  for (int k = 0; k < VM_DRAWN_SKILLS; ++k)
    if (vm_drawn_skill_table[k].tick_owned) fix_cell_set(*vm_drawn_skill_table[k].cell, kept_skills[k]);
}
