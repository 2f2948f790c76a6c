// Things, actors, models and the player's overlay model in the OpenGL world mesh.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/fixcell.h"
#include "render_gl/mesh.h"
#include "render_gl/texture.h"
#include "render_gl/world_frame.h"
#include "render_gl/world_mesh.h"
#include "render_sw/model.h"
#include "render_sw/view.h"
#include "render_sw/visibility.h"
#include "script/base/records.h"
#include "world/records/world.h"

namespace {

// Each pass visits at most this many objects of the world's list.
constexpr int32_t kMaxObjectsVisited = 262144;

// The frame's distance limits of things and actors, as the software projection
// computed them from the camera region's clip distance.
struct CutOffs {
  int64_t thing, actor;
};

CutOffs frame_cut_offs() {
  CutOffs cut;
  sw_thing_cut_offs(&cut.thing, &cut.actor);
  return cut;
}

// DISTANCE (as this frame's projection stored it) inside the object's limits.
bool near_enough(const WorldObject* o, const CutOffs& cut) {
  int64_t d = o->distance;
  if (d >= cut.thing) return false;
  if (o->flags & OBJ_ACTOR) return d < cut.actor;
  return !o->region || d < o->region->clip_dist;
}

void tint_for(uint32_t texture, const WorldObject* o, float tint[3]) {
  if (texture) {
    tint[0] = tint[1] = tint[2] = 1.0f;
  } else {
    gl_object_tint(o->number, tint);
  }
}


// The OpenGL texture of pixels laid out for the cache; 0 when none results.
uint32_t cached_texture(const uint8_t* pixels, int32_t width, int32_t height) {
  int32_t i = gl_texture_for_bitmap(pixels, width, height);
  return i < 0 ? 0 : gl_texture_cache[i].texture;
}

// ---- Quads facing the camera --------------------------------------------------------

// The bitmap a thing shows of its texture: frame base + CYCLE; an index past
// the frame table keeps what the object shows now.
const Bitmap* thing_bitmap(const WorldObject* o, const Texture* t) {
  if (t->flags & TEX_ONE_FRAME) return t->frames[0].bitmap;
  int64_t count = int64_t{std::max(t->sides, 1)} * std::max(t->cycles, 1);
  int64_t i = std::max<int64_t>(int64_t{o->frame_base} + (int64_t{o->cycle} >> 10) - 1, 0);
  return i < count ? t->frames[i].bitmap : o->bitmap;
}

int64_t build_quads(int64_t next, const CutOffs& cut) {
  GlCamera camera;
  gl_camera_basis(&camera);
  GlBatchRun run;
  int32_t visited = 0;
  for (WorldObject* o = world_objects; o && visited < kMaxObjectsVisited; o = o->next, ++visited) {
    const Texture* t = o->texture;
    const Vertex* v = o->vertex1;
    if (!(o->flags & OBJ_THING) || !t || (t->flags & TEX_MODEL) || !v || !t->frames) continue;
    if ((o->flags & OBJ_INVISIBLE) || !near_enough(o, cut)) continue;
    if ((o->flags & OBJ_ACTOR) && o->target_mode == TM_HOLD) continue;
    const Bitmap* b = thing_bitmap(o, t);
    if (!b || !b->pixels || b->width < 1 || b->height < 1) continue;
    int64_t half = o->size_x / 2;
    int64_t bottom = int64_t{v->z} + o->height;
    int32_t box[6] = {
        fix_saturate32(v->x - half),          fix_saturate32(v->y - half),          fix_saturate32(bottom),
        fix_saturate32(int64_t{v->x} + half), fix_saturate32(int64_t{v->y} + half), fix_saturate32(bottom + o->size_y)};
    if (!gl_box_distance(&camera, box)) continue;

    // Index textures keep a bitmap's columns as rows.
    uint32_t texture = gl_bitmap_texture(b);
    float tint[3], shade[2];
    tint_for(texture, o, tint);
    gl_surface_shade(sw_thing_level(sw_setup.light, t->ambient, o->region), t, shade);
    int32_t kind = (t->flags & TEX_DIAPHANOUS) ? 2 : 0;
    float key = (t->flags & TEX_GHOST) ? 2.0f : 1.0f;
    if (!gl_reserve_quad(next) || !gl_batch_run_use(&run, texture, kind, next)) break;

    float hw = static_cast<float>(o->size_x) / 2048.0f;
    float x = static_cast<float>(v->x) / 1024.0f, y = static_cast<float>(v->y) / 1024.0f;
    float z0 = static_cast<float>(bottom) / 1024.0f;
    float z1 = z0 + static_cast<float>(o->size_y) / 1024.0f;
    float hz = z1 - z0;
    if (!(hz > 0.001f)) hz = 1.0f;
    float rows = static_cast<float>(b->height);
    float slope = rows / hz, offset = -rows * z0 / hz;
    float t0 = 0.0f, t1 = static_cast<float>(b->width);
    if (o->state1 & OBJ_S1_MIRRORED) std::swap(t0, t1);
    gl_emit_quad(gl_state.vertices + next, tint, shade, x - hw * camera.right[0], y - hw * camera.right[1],
                 x + hw * camera.right[0], y + hw * camera.right[1], z0, z1, z0, z1, t0, t1, slope, offset, offset,
                 key);
    next += 6;
  }
  gl_batch_run_close(&run, next);
  return next;
}

// ---- Models -------------------------------------------------------------------------

const Model* drawable_model(const Texture* t) {
  if (!t || !(t->flags & TEX_MODEL) || t->scale_x == 0 || t->scale_y == 0) return nullptr;
  const Model* m = t->title_model;
  return m && m->poses && m->pose_count > 0 ? m : nullptr;
}

// (CYCLE >> 10) + the texture's first model frame - 2 as an unsigned index,
// held at the last pose; null for a pose without vertices or triangles.
const ModelFrame* shown_pose(const Model* m, const WorldObject* o) {
  auto index = static_cast<uint32_t>((int64_t{o->cycle} >> 10) + o->texture->sides - 2);
  const ModelFrame* f = &m->poses[std::min(index, static_cast<uint32_t>(m->pose_count - 1))];
  if (!f->vertices || !f->triangles || f->vertex_count == 0 || f->triangle_count == 0) return nullptr;
  return f;
}

// The image of the skin in use; a skin set shows its first image, as the
// software renderer draws it.
const uint8_t* shown_skin(const Model* m) {
  if (m->skin < 0 || m->skin >= m->header.skin_count) return nullptr;
  return model_skin_image(m);
}

struct Point {
  double x, y, z;
};

// Where a model's vertices and normals go: turned by the object's ANGLE and
// scaled by the texture, then either moved to the object's place in the map
// or, for the player's overlay model, carried in front of the camera.
struct Placement {
  double cos_a, sin_a;
  double scale_x, scale_y;  // SCALE_X and SCALE_Y in Fixed
  bool held;
  Point origin;              // map units: the object, or the camera's eye for the held model
  double ahead, left, lift;  // the held model's offsets in view space
};

Point turned(const Placement& p, double x, double y, double z) {
  return {(p.cos_a * x - p.sin_a * y) / p.scale_x, (p.sin_a * x + p.cos_a * y) / p.scale_x, z / p.scale_y};
}

// A direction from view space (forward, left, up) to the map.
Point view_to_map(double a, double b, double c) {
  double cs = sw_setup.cos / 1024.0, sn = sw_setup.sin / 1024.0;
  return {a * cs - b * sn, a * sn + b * cs, c};
}

Point placed_vertex(const Placement& p, const ModelVertex& v) {
  Point q = turned(p, v.x, v.y, v.z);
  if (!p.held) return {q.x + p.origin.x, q.y + p.origin.y, q.z + p.origin.z};
  Point d = view_to_map(q.x + p.ahead, q.y + p.left, q.z);
  return {d.x + p.origin.x, d.y + p.origin.y, d.z + p.origin.z + p.lift};
}

Point placed_normal(const Placement& p, const ModelTriangle& t) {
  Point n = turned(p, t.nx, t.ny, t.nz);
  return p.held ? view_to_map(n.x, n.y, n.z) : n;
}

// ---- Wire and point modes ------------------------------------------------------------

// A model whose texture asks for WIRE shows the edges of its triangles that
// face the eye, one with CLUSTER their corners, both in the object's
// MAP_COLOR and unshaded, as the software renderer draws them into the plane.
// Here each edge is a thin quad facing the camera, one plane pixel wide at
// its depth, and each corner a square of one plane pixel, so that they scale
// with the picture as the plane does and hide behind what stands in front.
enum class ModelMode { Solid, Wire, Points };

ModelMode model_mode(const Texture* t) {
  if (t->flags & TEX_WIRE) return ModelMode::Wire;
  if (t->flags & TEX_CLUSTER) return ModelMode::Points;
  return ModelMode::Solid;
}

// The camera the lines are sized with: the frame's (without tilt for the
// player's overlay model, which is drawn level) and the view's plane pixels
// per unit of tangent across and up.
struct LineCamera {
  GlCamera basis;
  double pixels_x, pixels_y;
};

LineCamera line_camera(bool level) {
  LineCamera c;
  const ViewSetup& v = sw_setup;
  float t = std::max(v.vert_tan, 10) / 2048.0f;
  float direction[2] = {v.cos / 1024.0f, v.sin / 1024.0f};
  float right[2] = {v.sin / 1024.0f, -v.cos / 1024.0f};
  float slope = level ? 0.0f : -2.0f * t * v.cam_tilt / 1024.0f;
  gl_make_camera(&c.basis, direction, right, v.cam_x / 1024.0f, v.cam_y / 1024.0f, v.eye_z / 1024.0f, slope,
                 std::max(0.01f, v.tan_half_arc / 1024.0f), std::max(0.01f, t));
  double columns = sw_view ? sw_view->view_width : 320, rows = sw_view ? sw_view->view_height : 200;
  c.pixels_x = columns / 2 / c.basis.tan_h;
  c.pixels_y = rows / 2 / c.basis.tan_v;
  return c;
}

// A model point seen by the line camera: its depth and its place in plane
// pixels (x to the right, y up, from the view's centre).
struct SeenPoint {
  Point p;
  double depth, x, y;
};

SeenPoint seen(const LineCamera& c, const Point& p) {
  const GlCamera& b = c.basis;
  double dx = p.x - b.eye[0], dy = p.y - b.eye[1], dz = p.z - b.eye[2];
  double depth = dx * b.forward[0] + dy * b.forward[1] + dz * b.forward[2];
  double across = dx * b.right[0] + dy * b.right[1];
  double up = dx * b.up[0] + dy * b.up[1] + dz * b.up[2];
  return {p, depth, across / depth * c.pixels_x, up / depth * c.pixels_y};
}

// A point moved by (x, y) plane pixels at its own depth, then a little toward
// the eye along its ray (which leaves it where it is on the screen), so that
// a surface it touches does not cover it.
Point moved(const LineCamera& c, const SeenPoint& s, double x, double y) {
  const GlCamera& b = c.basis;
  double a = x * s.depth / c.pixels_x, u = y * s.depth / c.pixels_y;
  Point q{s.p.x + a * b.right[0] + u * b.up[0], s.p.y + a * b.right[1] + u * b.up[1], s.p.z + u * b.up[2]};
  constexpr double kToEye = 0.995;
  return {b.eye[0] + (q.x - b.eye[0]) * kToEye, b.eye[1] + (q.y - b.eye[1]) * kToEye,
          b.eye[2] + (q.z - b.eye[2]) * kToEye};
}

GlVertex line_vertex(const Point& p, const float colour[3]) {
  // Far below level 0: the shader's lower bound 0 holds at every distance.
  return GlVertex{{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)},
                  {0.0f, 0.0f},
                  {colour[0], colour[1], colour[2]},
                  {-1024.0f, 0.0f},
                  0.0f};
}

// Two triangles from the four corners in order round the quad.
GlVertex* put_quad(GlVertex* out, const Point corner[4], const float colour[3]) {
  for (int k : {0, 1, 2, 0, 2, 3}) *out++ = line_vertex(corner[k], colour);
  return out;
}

// An edge one plane pixel wide, lying on the edge's upper side (so that an
// edge on the floor stays above it), half a pixel longer at each end.
GlVertex* put_edge(GlVertex* out, const LineCamera& c, const SeenPoint& a, const SeenPoint& b, const float colour[3]) {
  double ex = b.x - a.x, ey = b.y - a.y, length = std::sqrt(ex * ex + ey * ey);
  if (!(length > 0.01)) {
    ex = 1.0, ey = 0.0;
  } else {
    ex /= length, ey /= length;
  }
  double nx = -ey, ny = ex;
  if (ny < 0) nx = -nx, ny = -ny;
  Point corner[4] = {moved(c, a, -0.5 * ex, -0.5 * ey), moved(c, b, 0.5 * ex, 0.5 * ey),
                     moved(c, b, 0.5 * ex + nx, 0.5 * ey + ny), moved(c, a, -0.5 * ex + nx, -0.5 * ey + ny)};
  return put_quad(out, corner, colour);
}

// A corner: a square of one plane pixel above the point.
GlVertex* put_corner(GlVertex* out, const LineCamera& c, const SeenPoint& a, const float colour[3]) {
  Point corner[4] = {moved(c, a, -0.5, 0.0), moved(c, a, 0.5, 0.0), moved(c, a, 0.5, 1.0), moved(c, a, -0.5, 1.0)};
  return put_quad(out, corner, colour);
}

// The colour of a palette index as the palette texture holds it, scaled so
// that the shade ramp's level 0 (128, which the shader doubles) keeps it.
void map_colour(uint8_t index, float colour[3]) {
  for (int k = 0; k < 3; ++k) {
    uint8_t c = gl_palette_kept ? gl_palette[3 * index + k] : 63;
    colour[k] = static_cast<float>(((c << 2) & 0xFF) | (c >> 4)) / 256.0f;
  }
}

Placement object_placement(const WorldObject* o, const Texture* t) {
  double a = o->angle / 1024.0;
  return {std::cos(a), std::sin(a), static_cast<double>(t->scale_x), static_cast<double>(t->scale_y), false,
          {}, 0, 0, 0};
}

// Emits the pose's triangles that face the eye into the run; 0 when the vertex
// array or the batch list cannot grow.
int emit_model(const WorldObject* o, const Model* m, const ModelFrame* f, const Placement& p,
               const Region* shade_region, GlBatchRun* run, int64_t& next) {
  ModelMode mode = model_mode(o->texture);
  int32_t examined = std::min<int32_t>({f->triangle_count, MODEL_MAX_DRAWN, m->header.triangle_count});
  // A triangle gives 3 vertices, or 3 quads of 6 in wire and point mode.
  int64_t needed = next + (mode == ModelMode::Solid ? 3 : 18) * int64_t{examined};
  if (needed > gl_state.vertex_capacity &&
      !gl_reserve_vertices(std::max<int64_t>(2048 + 2 * int64_t{gl_state.vertex_capacity}, needed)))
    return 0;
  const uint8_t* skin = mode == ModelMode::Solid ? shown_skin(m) : nullptr;
  int32_t skin_w = m->header.skin_width, skin_h = m->header.skin_height;
  uint32_t texture = skin ? cached_texture(skin, skin_w, skin_h) : 0;
  if (!gl_batch_run_use(run, texture, 0, next)) return 0;
  float tint[3], shade[2];
  tint_for(texture, o, tint);
  gl_surface_shade(sw_model_level(sw_setup.light, o->texture->ambient, shade_region), o->texture, shade);
  float colour[3];
  map_colour(o->map_color, colour);
  LineCamera camera{};
  if (mode != ModelMode::Solid) camera = line_camera(p.held);
  // Skin vertices and the file's triangles are as many as the header says.
  int32_t vertices = std::min<int32_t>(f->vertex_count, m->header.vertex_count);
  Point eye{sw_setup.cam_x / 1024.0, sw_setup.cam_y / 1024.0, sw_setup.eye_z / 1024.0};
  GlVertex* out = gl_state.vertices + next;
  for (int32_t i = 0; i < examined; ++i) {
    const ModelTriangle& tri = f->triangles[i];
    const ModelFileTriangle& file = m->triangles[i];
    bool inside = true;
    for (int k = 0; k < 3; ++k)
      inside = inside && tri.index[k] < vertices && file.index[k] >= 0 && file.index[k] < vertices;
    if (!inside) continue;
    Point corner[3];
    for (int k = 0; k < 3; ++k) corner[k] = placed_vertex(p, f->vertices[tri.index[k]]);
    Point n = placed_normal(p, tri);
    if (n.x * (corner[0].x - eye.x) + n.y * (corner[0].y - eye.y) + n.z * (corner[0].z - eye.z) >= 0) continue;
    if (mode != ModelMode::Solid) {
      // As in the plane: nothing of a triangle with a corner nearer than the
      // software renderer's near depth.
      SeenPoint q[3];
      bool near = false;
      for (int k = 0; k < 3; ++k) {
        q[k] = seen(camera, corner[k]);
        double ahead = (corner[k].x - eye.x) * sw_setup.cos / 1024.0 + (corner[k].y - eye.y) * sw_setup.sin / 1024.0;
        near = near || ahead * 1024.0 < MODEL_NEAR_DEPTH || !(q[k].depth > 0.0);
      }
      if (near) continue;
      for (int k = 0; k < 3; ++k)
        out = mode == ModelMode::Wire ? put_edge(out, camera, q[k], q[(k + 1) % 3], colour)
                                      : put_corner(out, camera, q[k], colour);
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      const ModelSkinVertex& sv = m->skin_verts[file.index[k]];
      int64_t s = sv.s;
      if (sv.on_seam == MODEL_SEAM && file.faces_front == 0) s += skin_w / 2;
      *out++ = GlVertex{{static_cast<float>(corner[k].x), static_cast<float>(corner[k].y),
                         static_cast<float>(corner[k].z)},
                        {static_cast<float>(s), static_cast<float>(sv.t)},
                        {tint[0], tint[1], tint[2]},
                        {shade[0], shade[1]},
                        0.0f};
    }
  }
  next = out - gl_state.vertices;
  return 1;
}

int64_t build_models(int64_t next, const CutOffs& cut) {
  GlCamera camera;
  gl_camera_basis(&camera);
  GlBatchRun run;
  int32_t visited = 0;
  for (WorldObject* o = world_objects; o && visited < kMaxObjectsVisited; o = o->next, ++visited) {
    const Texture* t = o->texture;
    const Vertex* v = o->vertex1;
    if (!(o->flags & OBJ_THING) || (o->flags & OBJ_INVISIBLE) || o->target_mode == TM_HOLD || !v) continue;
    const Model* m = drawable_model(t);
    if (!m || !near_enough(o, cut)) continue;

    // The model's box. Its poses were raised to stand on z = 0, so its
    // vertices reach from 0 to the height of its bounds.
    int64_t radius = 0;
    for (Fixed c : {m->min_x, m->min_y, m->max_x, m->max_y}) radius = std::max<int64_t>(radius, std::llabs(c));
    radius = radius * 1024 / std::llabs(t->scale_x);
    int64_t base = int64_t{v->z} + o->height + sw_setup.eye_z - sw_setup.cam_z;
    int64_t top = base + (int64_t{m->max_z} - m->min_z) * 1024 / t->scale_y;
    int32_t box[6] = {fix_saturate32(v->x - radius),       fix_saturate32(v->y - radius),
                      fix_saturate32(std::min(base, top)), fix_saturate32(v->x + radius),
                      fix_saturate32(v->y + radius),       fix_saturate32(std::max(base, top))};
    if (!gl_box_distance(&camera, box)) continue;
    const ModelFrame* f = shown_pose(m, o);
    if (!f) continue;

    Placement p = object_placement(o, t);
    p.origin = {v->x / 1024.0, v->y / 1024.0, base / 1024.0};
    if (!emit_model(o, m, f, p, o->region, &run, next)) break;
  }
  gl_batch_run_close(&run, next);
  return next;
}

// The actor the view carries, drawn in a layer of its own over the world.
int64_t build_held_model(int64_t next) {
  const WorldObject* a = world_held_actor;
  if (!a) return next;
  const Model* m = drawable_model(a->texture);
  const ModelFrame* f = m ? shown_pose(m, a) : nullptr;
  if (!f) return next;
  Placement p = object_placement(a, a->texture);
  p.held = true;
  p.origin = {sw_setup.cam_x / 1024.0, sw_setup.cam_y / 1024.0, sw_setup.eye_z / 1024.0};
  p.ahead = a->target_y / 1024.0;
  p.left = -a->target_x / 1024.0;
  p.lift = (int64_t{a->height} - a->size_y / 2) / 1024.0;
  GlBatchRun run;
  run.layer = 1;
  emit_model(a, m, f, p, sw_setup.cam_region ? sw_setup.cam_region : a->region, &run, next);
  gl_batch_run_close(&run, next);
  return next;
}

}  // namespace

int64_t gl_build_things(int64_t first) {
  CutOffs cut = frame_cut_offs();
  int64_t next = build_quads(first, cut);
  next = build_models(next, cut);
  return build_held_model(next);
}
