// Object templates: what a WALL, THING or ACTOR block gives every object of
// its name.
#include <cstring>

#include "core/msg.h"
#include "script/base/symbols.h"
#include "world/define.h"
#include "world/list_index.h"
#include "world/records/world.h"
#include "world/texture.h"

namespace {

// Added to a map angle so that the sum stays positive before the modulo.
constexpr int64_t kTurnsAhead = 823424;  // 128 full turns
constexpr int64_t kFullTurn = 6433;

bool same_name(const char* a, const char* b) { return a && b && sym_compare_nocase(a, b) == 0; }

// The templates by name: pushed at the list's head, taken out by the purge of
// the temporary ones, freed with the world.
WorldListIndex<ObjectTemplate> template_index;

}  // namespace

ObjectTemplate* obj_template_store(WorldObject* object) {
  if (!object) return nullptr;
  ObjectTemplate* t = nullptr;
  if ((world_load_mode & WORLD_LOAD_RELOAD) && !db_building) t = obj_template_find(object->name);
  if (t) {
    ObjectTemplate* next = t->next;
    std::memset(t, 0, sizeof *t);
    t->next = next;
  } else {
    t = static_cast<ObjectTemplate*>(mem_alloc(sizeof(ObjectTemplate)));
    if (!t) return nullptr;
    t->next = world_templates;
    world_templates = t;
  }
  t->name = object->name;
  t->right = object->region;
  t->left = object->left;
  t->left_again = object->left;
  t->target_x = object->target_x;
  t->target_y = object->target_y;
  std::memcpy(t->params, reinterpret_cast<const uint8_t*>(object) + OBJ_PARAMS_OFFSET, OBJ_PARAMS_SIZE);
  if (db_building) t->temporary = 1;
  return t;
}

ObjectTemplate* obj_template_find(const char* name) {
  if (!name) return nullptr;
  template_index.follow(world_templates, [](ObjectTemplate*, bool) {}, [] {});
  for (ObjectTemplate* t : template_index.named(name))
    if (same_name(t->name, name)) return t;
  return nullptr;
}

int obj_template_apply(WorldObject* object, const ObjectTemplate* t) {
  if (!object) return -1;
  if (!t) {
    msg_report_error("no WALL, THING or ACTOR block describes %s", object->name ? object->name : "the object");
    return -1;
  }
  obj_object_init(object);
  object->name = t->name;
  // The parameters, but not the object's own places in the region lists and
  // its interpolation state.
  WorldObject* right_link = object->right_link;
  WorldObject* left_link = object->left_link;
  ObjInterp interp = object->interp;
  std::memcpy(reinterpret_cast<uint8_t*>(object) + OBJ_PARAMS_OFFSET, t->params, OBJ_PARAMS_SIZE);
  object->right_link = right_link;
  object->left_link = left_link;
  object->interp = interp;
  if (object->flags & OBJ_THING) {
    // The definition's ANGLE turns each object from its own map angle.
    object->angle = static_cast<Fixed>((int64_t{t->target_x} + object->angle + kTurnsAhead) % kFullTurn);
  } else {
    // A wall definition keeps its OFFSET_X and OFFSET_Y in the SPEED and VSPEED slots.
    object->offset_x += object->speed;
    object->offset_y += object->vspeed;
  }
  obj_set_texture(object, object->texture, 0);
  return 0;
}

int obj_template_apply_by_name(WorldObject* object, const char* name) {
  return obj_template_apply(object, obj_template_find(name));
}

void obj_template_purge_temporary() {
  ObjectTemplate** link = &world_templates;
  while (ObjectTemplate* t = *link) {
    if (t->temporary == 1) {
      *link = t->next;
      mem_free(t);
      template_index.changed();
    } else {
      link = &t->next;
    }
  }
}

int obj_template_apply_pending() {
  int applied = 0;
  for (WorldObject* o = world_objects; o; o = o->next) {
    if (o->texture || !o->name) continue;
    const ObjectTemplate* t = obj_template_find(o->name);
    if (!t) continue;
    obj_template_apply(o, t);
    ++applied;
  }
  return applied;
}
