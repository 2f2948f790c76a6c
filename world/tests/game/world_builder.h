// Hand-built world records for tests and benchmarks: regions, vertices shared
// by position, walls, rooms and things, made directly in the world lists.
#pragma once
#include <string>
#include <vector>

#include "script/base/symbols.h"
#include "world/define.h"
#include "world/link.h"
#include "world/map.h"
#include "world/records/world.h"

constexpr Fixed U = 1024;  // one unit

struct WorldBuilder {
  Region* region(const char* name, Fixed floor, Fixed ceil, uint32_t flags = 0) {
    if (obj_add_region_part(name) != 0) return nullptr;
    Region* r = world_last_region_part;
    r->floor_hgt = floor;
    r->ceil_hgt = ceil;
    r->flags |= flags;
    return r;
  }
  Vertex* vertex(Fixed x, Fixed y, Fixed z = 0) {
    for (Vertex* v = world_vertices; v; v = v->next)
      if (v->x == x && v->y == y && v->z == z) return v;
    Vertex* v;
    obj_vertex_new(&v);
    v->x = x;
    v->y = y;
    v->z = z;
    return v;
  }
  // A wall from a to b with `left` on its left (seen turning counter-clockwise
  // from the direction a to b) and `right` on the other side.
  WorldObject* wall(Vertex* a, Vertex* b, Region* left, Region* right, uint32_t flags = 0) {
    std::string name = "w" + std::to_string(++names_);
    WorldObject* o;
    obj_new_object(name.c_str(), SYM_WALL, &o);
    o->vertex1 = a;
    o->vertex2 = b;
    o->region = left;
    o->left = right;
    o->flags |= flags;
    o->length = map_wall_length(a->x, a->y, b->x, b->y);
    return o;
  }
  // The walls of a polygon given counter-clockwise around `inside`.
  void room(std::vector<Vertex*> corners, Region* inside, Region* outside = nullptr) {
    for (size_t i = 0; i < corners.size(); ++i)
      wall(corners[i], corners[(i + 1) % corners.size()], inside, outside ? outside : inside);
  }
  WorldObject* thing(Fixed x, Fixed y, Region* r, Fixed size_x, Fixed size_y, uint32_t flags = 0) {
    std::string name = "t" + std::to_string(++names_);
    WorldObject* o;
    obj_new_object(name.c_str(), SYM_THING, &o);
    o->vertex1 = vertex(x, y);
    o->region = r;
    o->flags |= OBJ_THING | flags;
    o->size_x = size_x;
    o->size_y = size_y;
    return o;
  }

  int names_ = 0;
};
