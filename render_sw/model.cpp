// MDL models: the file reader, the pose builder, the view transform and the
// column rasteriser of the software view.
#include "render_sw/model.h"

#include "core/fixcell.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/files.h"
#include "core/msg.h"
#include "render_sw/palette.h"
#include "render_sw/sw.h"
#include "render_sw/visibility.h"
#include "world/records/world.h"

// Turns a model file into poses and draws one of them with its skin, or as lines or points, into
// the columns and rows left open to it. Loading parses the file into packed poses and then unpacks
// these into vertices and triangle normals. Drawing picks a pose, turns its vertices into view
// space, sorts the triangles that face the eye from far to near and fills them column by column.
// The view coordinates are written into the pose itself, which things with the same model share.
// The column range, clip rows and shade table are also shared state, to be set before model_draw.
int32_t model_col_first = 0, model_col_last = -1;
// First and last open row of each column, both inclusive. A top greater than its bottom closes the
// column.
int32_t model_clip_top[MODEL_MAX_COLUMNS];
int32_t model_clip_bottom[MODEL_MAX_COLUMNS];

namespace {

// (factor x value) >> 29 for the 2^29-scaled turn factors.
int64_t turn_part(int64_t factor, int64_t value) {
  // The product is taken in 128 bits, so it cannot overflow before the shift. A factor of 2^29
  // keeps the value and 2^28 halves it: 2048 becomes 1024.
  return fix_saturate64((static_cast<__int128>(factor) * value) >> 29);
}

// ---- Reading --------------------------------------------------------------------

struct Input {
  const uint8_t* p;
  const uint8_t* end;
  // Once false it stays false, and each later take fails, so a run of reads can be checked once at
  // its end.
  bool ok = true;
  const uint8_t* take(size_t n) {
    // Compares with the bytes that remain instead of forming p + n, which could run past the
    // buffer for a large n.
    if (!ok || static_cast<size_t>(end - p) < n) {
      ok = false;
      return nullptr;
    }
    const uint8_t* at = p;
    p += n;
    return at;
  }
  // Little-endian, put together byte by byte, so the position needs no alignment. A failed read
  // gives 0, which only `ok` tells apart from a stored 0.
  int32_t i32() {
    const uint8_t* b = take(4);
    if (!b) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  }
  // An owned copy of the next n bytes, or null.
  uint8_t* copy(size_t n) {
    const uint8_t* src = take(n);
    // A length of 0 gives null without clearing `ok`, while a lack of data or memory clears it.
    // The caller owns the copy.
    if (!src || n == 0) return nullptr;
    auto* out = static_cast<uint8_t*>(mem_alloc(n));
    if (!out) {
      ok = false;
      return nullptr;
    }
    std::memcpy(out, src, n);
    return out;
  }
};

// The lower bound refuses negative counts too, which would become huge when cast to size_t.
bool in_count_range(int32_t n) { return n >= 1 && n <= MODEL_MAX_COUNT; }

bool read_skins(Input& in, Model* m) {
  const ModelHeader& h = m->header;
  // The parser has checked that both sides are at least 1, so this can serve as a divisor below.
  size_t image_bytes = static_cast<size_t>(h.skin_width) * static_cast<size_t>(h.skin_height);
  m->skins = static_cast<ModelSkin*>(mem_alloc(sizeof(ModelSkin) * static_cast<size_t>(h.skin_count)));
  if (!m->skins) return false;
  for (int32_t i = 0; i < h.skin_count; ++i) {
    ModelSkin& skin = m->skins[i];
    skin.type = in.i32();
    if (!in.ok) return false;
    // Type 0 is a single image. Another type is a group: a count, then that many intervals, then
    // that many images.
    if (skin.type == 0) {
      skin.image = in.copy(image_bytes);
      if (!skin.image) return false;
      continue;
    }
    int32_t n = in.i32();
    // Each image must still fit the file: this bounds the tables below.
    if (!in.ok || !in_count_range(n) || static_cast<size_t>(in.end - in.p) / image_bytes < static_cast<size_t>(n))
      return false;
    skin.intervals = static_cast<int32_t*>(mem_alloc(sizeof(int32_t) * static_cast<size_t>(n)));
    skin.images = static_cast<uint8_t**>(mem_alloc(sizeof(uint8_t*) * static_cast<size_t>(n)));
    if (!skin.intervals || !skin.images) return false;
    skin.image_count = n;
    for (int32_t k = 0; k < n; ++k) skin.intervals[k] = in.i32();
    for (int32_t k = 0; k < n; ++k) {
      msg_printf("group skin %d\n ", k);
      skin.images[k] = in.copy(image_bytes);
      if (!skin.images[k]) return false;
    }
  }
  return in.ok;
}

bool add_raw_pose(Input& in, Model* m, int32_t* capacity) {
  size_t packed_bytes = static_cast<size_t>(m->header.vertex_count) * 4;
  // A pose takes 4 + 4 + 16 bytes for its box and name, then 4 bytes per vertex. Checking the
  // whole length here means the takes below cannot return null into memcpy.
  if (static_cast<size_t>(in.end - in.p) < 24 + packed_bytes) {
    in.ok = false;
    return false;
  }
  // The table doubles from 16, as sets of poses make the total unknown until the frames are read.
  if (m->raw_pose_count == *capacity) {
    int32_t grown = *capacity ? *capacity * 2 : 16;
    auto* table = static_cast<ModelRawPose*>(mem_alloc(sizeof(ModelRawPose) * static_cast<size_t>(grown)));
    if (!table) return false;
    // The entries are copied with their packed pointers, so only the old table is freed, not the
    // vertex bytes it pointed to.
    if (m->raw_poses) std::memcpy(table, m->raw_poses, sizeof(ModelRawPose) * static_cast<size_t>(m->raw_pose_count));
    mem_free(m->raw_poses);
    m->raw_poses = table;
    *capacity = grown;
  }
  ModelRawPose& pose = m->raw_poses[m->raw_pose_count];
  std::memcpy(pose.box_min, in.take(4), 4);
  std::memcpy(pose.box_max, in.take(4), 4);
  std::memcpy(pose.name, in.take(16), 16);
  pose.name[16] = 0;
  pose.packed = in.copy(packed_bytes);
  if (!pose.packed) return false;
  // Counted only once its vertex bytes are held, so free_raw_poses does not reach a half-made
  // pose.
  ++m->raw_pose_count;
  return true;
}

// Flattens sets into one row of poses: a single frame, a set of 3 and another single frame give 5
// poses. Pose numbers therefore count poses, not the file's frames.
bool read_frames(Input& in, Model* m) {
  int32_t capacity = 0;
  for (int32_t i = 0; i < m->header.frame_count; ++i) {
    int32_t type = in.i32();
    if (!in.ok) return false;
    if (type == 0) {
      if (!add_raw_pose(in, m, &capacity)) return false;
      continue;
    }
    int32_t n = in.i32();
    if (!in.ok || !in_count_range(n)) return false;
    if (!in.take(8) || !in.take(static_cast<size_t>(n) * 4)) return false;  // the set's box and intervals
    for (int32_t k = 0; k < n; ++k)
      if (!add_raw_pose(in, m, &capacity)) return false;
  }
  return in.ok;
}

// May run twice, once after the poses are built and again from model_free_parts: the count of 0
// leaves the second run nothing to visit.
void free_raw_poses(Model* m) {
  for (int32_t i = 0; m->raw_poses && i < m->raw_pose_count; ++i) mem_free(m->raw_poses[i].packed);
  m->raw_poses = mem_free(m->raw_poses);
  m->raw_pose_count = 0;
}

// (b x scale + origin) x 1024 toward zero, saturated; NaN gives 0.
Fixed unpack(const Model* m, int axis, uint8_t b) {
  // Example: byte 128 with scale 0.5 and origin -32 gives (64 - 32) x 1024 = 32768.
  double v = (static_cast<double>(b) * m->header.scale[axis] + m->header.origin[axis]) * 1024.0;
  // NaN fails each comparison below and would reach the cast, where its result is undefined. The
  // two bounds are tested as doubles for the same reason.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<Fixed>(v);
}

}  // namespace

// ---- Records ---------------------------------------------------------------------

void model_unpack_bounds(const Model* model, const uint8_t packed[4], Fixed out[3]) {
  // Only the first three bytes are coordinates; the fourth is ignored here.
  for (int k = 0; k < 3; ++k) out[k] = unpack(model, k, packed[k]);
}

// Reads the parts in file order: header, skins, skin vertices, triangles, frames. Returns m, or
// null after releasing whatever was read past the header. The poses are still packed afterwards,
// until model_build_frames runs.
Model* model_parse_file(const uint8_t* data, size_t size, Model* m) {
  if (!data || !m || size < MODEL_HEADER_SIZE) return nullptr;
  // Copied as raw bytes, so ModelHeader has to match the file's field order and byte order.
  std::memcpy(&m->header, data, MODEL_HEADER_SIZE);
  const ModelHeader& h = m->header;
  // Must precede the first read, since these counts and sides decide the lengths of the
  // allocations and copies that follow.
  if (!in_count_range(h.skin_count) || !in_count_range(h.vertex_count) || !in_count_range(h.triangle_count) ||
      !in_count_range(h.frame_count) || h.skin_width < 1 || h.skin_width > MODEL_MAX_SKIN_SIDE ||
      h.skin_height < 1 || h.skin_height > MODEL_MAX_SKIN_SIDE)
    return nullptr;
  Input in{data + MODEL_HEADER_SIZE, data + size};
  bool ok = read_skins(in, m);
  if (ok) {
    size_t verts = sizeof(ModelSkinVertex) * static_cast<size_t>(h.vertex_count);
    size_t tris = sizeof(ModelFileTriangle) * static_cast<size_t>(h.triangle_count);
    // Each step runs only if the one before it succeeded, so a non-null triangle table means that
    // both tables and both source ranges are there.
    const uint8_t* v = in.take(verts);
    const uint8_t* t = v ? in.take(tris) : nullptr;
    m->skin_verts = t ? static_cast<ModelSkinVertex*>(mem_alloc(verts)) : nullptr;
    m->triangles = m->skin_verts ? static_cast<ModelFileTriangle*>(mem_alloc(tris)) : nullptr;
    ok = m->triangles != nullptr;
    if (ok) {
      std::memcpy(m->skin_verts, v, verts);
      std::memcpy(m->triangles, t, tris);
      // A triangle naming a vertex the file does not have would be read out of bounds.
      for (int32_t i = 0; ok && i < h.triangle_count; ++i)
        for (int32_t index : m->triangles[i].index) ok = ok && index >= 0 && index < h.vertex_count;
    }
  }
  ok = ok && read_frames(in, m);
  if (!ok) {
    model_free_parts(m);
    return nullptr;
  }
  return m;
}

// Gives one pose its own triangles, with a normal for each from the pose's vertices. Returns 0
// only when memory runs out.
int model_build_frame_triangles(Model* m, ModelFrame* frame, const ModelVertex* v) {
  int32_t n = m->header.triangle_count;
  frame->triangles = static_cast<ModelTriangle*>(mem_alloc(sizeof(ModelTriangle) * static_cast<size_t>(n)));
  if (!frame->triangles) return 0;
  for (int32_t i = 0; i < n; ++i) {
    ModelTriangle& t = frame->triangles[i];
    const ModelFileTriangle& f = m->triangles[i];
    t.kind = 3;
    for (int k = 0; k < 3; ++k) t.index[k] = static_cast<uint16_t>(f.index[k]);
    const ModelVertex& p0 = v[t.index[0]];
    const ModelVertex& p1 = v[t.index[1]];
    const ModelVertex& p2 = v[t.index[2]];
    // The normal is (p2 - p1) x (p1 - p0), so the corner order decides its side, and faces_eye
    // relies on that. With corners (0,0), (1,0), (1,1) in the xy plane, the normal points towards
    // negative z. Its length is not brought to 1.
    int64_t ax = int64_t{p2.x} - p1.x, ay = int64_t{p2.y} - p1.y, az = int64_t{p2.z} - p1.z;
    int64_t bx = int64_t{p1.x} - p0.x, by = int64_t{p1.y} - p0.y, bz = int64_t{p1.z} - p0.z;
    t.nx = fix_saturate32(int64_t{fix_mul_round_half_up_sat32(ay, bz)} - fix_mul_round_half_up_sat32(az, by));
    t.ny = fix_saturate32(int64_t{fix_mul_round_half_up_sat32(az, bx)} - fix_mul_round_half_up_sat32(ax, bz));
    t.nz = fix_saturate32(int64_t{fix_mul_round_half_up_sat32(ax, by)} - fix_mul_round_half_up_sat32(ay, bx));
  }
  frame->triangle_count = static_cast<uint16_t>(n);
  return 1;
}

// Needs the packed poses from the parser and uses them up, so a second call returns 0. A failure
// midway also returns 0 and leaves the pieces for model_free_parts, as model_load does.
int32_t model_build_frames(Model* m) {
  if (!m || !m->raw_poses || m->raw_pose_count < 1) return 0;
  m->pose_count = m->raw_pose_count;
  m->poses = static_cast<ModelFrame*>(mem_alloc(sizeof(ModelFrame) * static_cast<size_t>(m->pose_count)));
  if (!m->poses) return 0;
  // The bounds start inverted so the first box replaces them. The top is different: it starts at
  // 0, so it is never below z 0 before the shift to the ground.
  m->min_x = m->min_y = m->min_z = INT32_MAX;
  m->max_x = m->max_y = INT32_MIN;
  m->max_z = 0;
  int32_t vc = m->header.vertex_count;
  for (int32_t i = 0; i < m->pose_count; ++i) {
    const ModelRawPose& raw = m->raw_poses[i];
    ModelFrame& pose = m->poses[i];
    std::memcpy(pose.name, raw.name, sizeof pose.name);
    pose.vertex_count = static_cast<uint16_t>(vc);
    pose.vertices = static_cast<ModelVertex*>(mem_alloc(sizeof(ModelVertex) * static_cast<size_t>(vc)));
    pose.normals = static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(vc)));
    if (!pose.vertices || !pose.normals) return 0;
    for (int32_t k = 0; k < vc; ++k) {
      const uint8_t* p = raw.packed + static_cast<size_t>(k) * 4;
      pose.vertices[k].x = unpack(m, 0, p[0]);
      pose.vertices[k].y = unpack(m, 1, p[1]);
      pose.vertices[k].z = unpack(m, 2, p[2]);
      pose.normals[k] = p[3];
    }
    // The model's bounds come from the boxes stored in the file, not from the unpacked vertices.
    Fixed lo[3], hi[3];
    model_unpack_bounds(m, raw.box_min, lo);
    model_unpack_bounds(m, raw.box_max, hi);
    m->min_x = std::min(m->min_x, lo[0]);
    m->min_y = std::min(m->min_y, lo[1]);
    m->min_z = std::min(m->min_z, lo[2]);
    m->max_x = std::max(m->max_x, hi[0]);
    m->max_y = std::max(m->max_y, hi[1]);
    m->max_z = std::max(m->max_z, hi[2]);
    // Done before the model is moved onto z = 0. That shift moves the corners of a triangle alike,
    // so their differences, and with them the normal, stay the same.
    if (!model_build_frame_triangles(m, &pose, pose.vertices)) return 0;
  }
  free_raw_poses(m);
  // The model stands on z = 0.
  for (int32_t i = 0; i < m->pose_count; ++i)
    for (int32_t k = 0; k < m->poses[i].vertex_count; ++k)
      m->poses[i].vertices[k].z = fix_saturate32(int64_t{m->poses[i].vertices[k].z} - m->min_z);
  // The larger of the two corner sums, in whole units, doubled. With minima of -16384 and maxima
  // of 20480 on both axes the sums are 32768 and 40960, giving 2 x 40 = 80.
  int64_t low = std::llabs(int64_t{m->min_x}) + std::llabs(int64_t{m->min_y});
  int64_t high = std::llabs(int64_t{m->max_x}) + std::llabs(int64_t{m->max_y});
  m->size = fix_saturate32(2 * (std::max(low, high) >> 10));
  // Whole units: from -24576 up to 32768 is 57344, or 56.
  m->height = fix_saturate32((int64_t{m->max_z} - m->min_z) >> 10);
  return m->pose_count;
}

// Releases what the model owns but not the Model itself, which stays with the caller.
void model_free_parts(Model* m) {
  if (!m) return;
  for (int32_t i = 0; m->poses && i < m->pose_count; ++i) {
    mem_free(m->poses[i].triangles);
    mem_free(m->poses[i].normals);
    mem_free(m->poses[i].vertices);
  }
  m->poses = mem_free(m->poses);
  m->pose_count = 0;
  for (int32_t i = 0; m->skins && i < m->header.skin_count; ++i) {
    ModelSkin& s = m->skins[i];
    mem_free(s.image);
    for (int32_t k = 0; s.images && k < s.image_count; ++k) mem_free(s.images[k]);
    mem_free(s.images);
    mem_free(s.intervals);
  }
  m->skins = mem_free(m->skins);
  m->skin_verts = mem_free(m->skin_verts);
  m->triangles = mem_free(m->triangles);
  free_raw_poses(m);
  // Cleared only now, since the loop over the skins takes its count from the header.
  m->header = ModelHeader{};
  m->size = m->height = m->skin = 0;
}

// Fills the caller's Model and returns it ready to draw. Null means that the file was not found,
// did not parse or left no poses.
Model* model_load(const char* file, Model* model) {
  if (!file || !model) return nullptr;
  uint8_t* data = file_load_named(file);
  if (!data) return nullptr;
  Model* m = model_parse_file(data, static_cast<size_t>(file_last_size), model);
  // The parser copied the parts it keeps, so the file's bytes can go whether it succeeded or not.
  mem_free(data);
  if (!m) return nullptr;
  if (model_build_frames(m) < 1) {
    model_free_parts(m);
    return nullptr;
  }
  return m;
}

const uint8_t* model_skin_image(const Model* m) {
  if (!m || !m->skins || m->header.skin_count < 1) return nullptr;
  // An out-of-range choice takes the nearest skin: 7 of 3 skins gives index 2, a negative one
  // gives 0.
  int32_t i = std::clamp(m->skin, 0, m->header.skin_count - 1);
  const ModelSkin& s = m->skins[i];
  if (s.type == 0) return s.image;
  // A group is shown by its first image; its intervals are not used here.
  return s.images && s.image_count > 0 ? s.images[0] : nullptr;
}

// ---- Transform --------------------------------------------------------------------

namespace {

// What the last transform was made for.
struct TransformStamp {
  const WorldObject* object;
  const Model* model;
  int32_t pose;
  Fixed cam_x, cam_y, eye_z;
  int32_t cam_angle;
  Fixed x, y, z, angle, height, target_x, target_y, size_y, scale_x, scale_y;
  int32_t unused = 0;  // no padding: stamps compare byte by byte
};
// Two pointers and sixteen 32-bit values leave no gaps. A new field must keep it so and be filled
// in stamp_of, or memcmp would compare padding bytes.
static_assert(sizeof(TransformStamp) == 2 * sizeof(void*) + 16 * sizeof(int32_t));
// Its null object matches nothing until the first transform.
TransformStamp last_stamp{};

TransformStamp stamp_of(const WorldObject* o, int32_t pose) {
  const Vertex* v = o->vertex1;
  const Texture* t = o->texture;
  // Filled by position, so the order must follow the struct's fields. The horizon is absent
  // because the transform does not use it; it enters only in the projection.
  return {o,
          t ? t->title_model : nullptr,
          pose,
          sw_setup.cam_x,
          sw_setup.cam_y,
          sw_setup.eye_z,
          sw_setup.cam_angle,
          v ? v->x : 0,
          v ? v->y : 0,
          v ? v->z : 0,
          o->angle,
          o->height,
          o->target_x,
          o->target_y,
          o->size_y,
          t ? t->scale_x : 0,
          t ? t->scale_y : 0,
          0};
}
bool same_stamp(const TransformStamp& a, const TransformStamp& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The gate for the functions that pick or transform a pose: null unless the texture is flagged as
// a model and its poses have been built.
const Model* model_of(const WorldObject* o) {
  const Texture* t = o ? o->texture : nullptr;
  if (!t || !(t->flags & TEX_MODEL)) return nullptr;
  const Model* m = t->title_model;
  return m && m->poses && m->pose_count > 0 ? m : nullptr;
}

}  // namespace

int32_t model_pose_of(const WorldObject* thing) {
  const Model* m = model_of(thing);
  if (!m) return -1;
  // `cycle` has 10 fraction bits and `sides` counts from 1. A cycle of 1024 with sides 1 gives 1 +
  // 1 - 2 = 0, the first pose. Results outside the model are held at its first or last pose.
  int64_t pose = (int64_t{thing->cycle} >> 10) + thing->texture->sides - 2;
  return static_cast<int32_t>(std::clamp<int64_t>(pose, 0, m->pose_count - 1));
}

// Tells whether the pose's view coordinates still belong to this object, camera and placement. One
// stamp is kept, so transforming another object makes the answer 0.
int model_transform_current(const WorldObject* object, int32_t pose) {
  if (!object || last_stamp.object != object) return 0;
  TransformStamp now = stamp_of(object, pose);
  return same_stamp(now, last_stamp) ? 1 : 0;
}

// Writes view depth, side, height and slope into the pose's vertices and turns the triangle
// normals. When it returns 0, nothing was written and the old stamp stands.
int model_transform_frame(WorldObject* o, int32_t pose) {
  const Model* m = model_of(o);
  if (!m || pose < 0 || pose >= m->pose_count) return 0;
  const Texture* t = o->texture;
  // A scale of 0 would divide by 0: nothing is drawn.
  if (t->scale_x == 0 || t->scale_y == 0) return 0;
  int64_t depth, side, height;
  double turn;
  // A held object is placed straight in view space: target_y is its depth, target_x its side, and
  // half of size_y lowers it. The camera's position and angle play no part.
  if (o->target_mode == TM_HOLD) {
    turn = -static_cast<double>(o->angle);
    depth = o->target_y;
    side = -int64_t{o->target_x};
    height = int64_t{o->height} - o->size_y / 2;
  } else {
    if (!o->vertex1) return 0;
    turn = static_cast<double>(sw_setup.cam_angle) - o->angle;
    int64_t dx = int64_t{o->vertex1->x} - sw_setup.cam_x, dy = int64_t{o->vertex1->y} - sw_setup.cam_y;
    // Turns the offset from the camera into distance ahead and distance to the left. With cos 1024
    // and sin 0, an offset of (10240, 2048) gives depth 10240 and side 2048.
    depth = (dx * sw_setup.cos - dy * -int64_t{sw_setup.sin}) >> 10;
    side = (dx * -int64_t{sw_setup.sin} + dy * sw_setup.cos) >> 10;
    height = int64_t{o->height} + o->vertex1->z - sw_setup.eye_z;
  }
  constexpr double k29 = 536870912.0;
  // Angles are in 1/1024 radian. The turn is held as integers scaled by 2^29, which turn_part
  // shifts out again.
  int64_t c29 = static_cast<int64_t>(std::cos(turn / 1024.0) * k29);
  int64_t s29 = static_cast<int64_t>(-std::sin(turn / 1024.0) * k29);
  // The texture's scale divides: 1024 keeps the model's size, 2048 halves it. For the height, 2^39
  // / 1024 is again the 2^29 that stands for 1.
  int64_t cm = c29 * 1024 / t->scale_x;
  int64_t sm = s29 * 1024 / t->scale_x;
  int64_t hz = (int64_t{1} << 39) / t->scale_y;
  ModelFrame& f = m->poses[pose];
  for (int32_t i = 0; i < f.vertex_count; ++i) {
    ModelVertex& v = f.vertices[i];
    int64_t d = fix_saturate64(static_cast<__int128>(depth) + turn_part(cm, v.x) - turn_part(sm, v.y));
    int64_t s = fix_saturate64(static_cast<__int128>(side) + turn_part(sm, v.x) + turn_part(cm, v.y));
    v.view_depth = fix_saturate32(d);
    v.view_side = fix_saturate32(s);
    v.height = fix_saturate32(fix_saturate64(static_cast<__int128>(height) + turn_part(hz, v.z)));
    // Side per unit of depth with 10 fraction bits: side 512 at depth 2048 gives 256. A vertex
    // nearer than the limit gets a filler instead of a quotient, and in_front keeps its triangles
    // from being drawn.
    v.slope = v.view_depth >= MODEL_NEAR_DEPTH ? fix_saturate32(int64_t{v.view_side} * 1024 / v.view_depth) : INT32_MAX;
  }
  for (int32_t i = 0; i < f.triangle_count; ++i) {
    ModelTriangle& tr = f.triangles[i];
    tr.turned[0] = fix_saturate32(turn_part(cm, tr.nx) - turn_part(sm, tr.ny));
    tr.turned[1] = fix_saturate32(turn_part(sm, tr.nx) + turn_part(cm, tr.ny));
    tr.turned[2] = fix_saturate32(turn_part(hz, tr.nz));
  }
  // Stamped last, when the whole pose holds the new view.
  last_stamp = stamp_of(o, pose);
  return 1;
}

// Quicksort of both arrays together, largest key first, with `last` inclusive: keys 5, 9, 7 become
// 9, 7, 5. Equal keys end in no promised order.
void model_sort_depth(int32_t* keys, int32_t* indices, int32_t first, int32_t last) {
  while (first < last) {
    int32_t middle = first + (last - first) / 2;
    // The middle key as pivot keeps lists that are already sorted from splitting one element at a
    // time.
    std::swap(keys[first], keys[middle]);
    std::swap(indices[first], indices[middle]);
    int32_t pivot = keys[first];
    int32_t store = first;
    for (int32_t i = first + 1; i <= last; ++i) {
      // Up to `store`, the keys after the pivot are greater than it; from there to i they are not.
      // The swap after the loop puts the pivot between the two groups.
      if (keys[i] > pivot) {
        ++store;
        std::swap(keys[store], keys[i]);
        std::swap(indices[store], indices[i]);
      }
    }
    std::swap(keys[first], keys[store]);
    std::swap(indices[first], indices[store]);
    // The smaller side recursively, the larger in the loop: the stack stays shallow.
    if (store - first < last - store) {
      model_sort_depth(keys, indices, first, store - 1);
      first = store + 1;
    } else {
      model_sort_depth(keys, indices, store + 1, last);
      last = store - 1;
    }
  }
}

// ---- Rasteriser ---------------------------------------------------------------------

namespace {

// Scratch for one triangle at a time, valid from edge_first to edge_last.
ModelSpan edges[MODEL_MAX_COLUMNS];
int32_t edge_first = 0, edge_last = -1;

const uint8_t* shade = nullptr;  // null: the texels as they are

int32_t view_rows() { return sw_screen.view_height; }

void put_pixel(int32_t x, int32_t y, uint8_t colour) {
  if (x < model_col_first || x > model_col_last || x < 0 || x >= MODEL_MAX_COLUMNS) return;
  // Reads the clip rows only after the column test above has kept x inside the arrays.
  if (y < model_clip_top[x] || y > model_clip_bottom[x] || y < 0 || y >= view_rows()) return;
  sw_row_ptrs[y][sw_col_x[x]] = colour;
}

int64_t lerp(int64_t a, int64_t b, int64_t num, int64_t den) {
  // `den` must not be 0; callers leave out vertical edges and spans without height first. Example:
  // from 0 to 3072 at 512 of 2048 gives 768.
  return fix_saturate64(static_cast<__int128>(a) + static_cast<__int128>(b - a) * num / den);
}

// The edge from a to b (a.x <= b.x) at screen position x, inside [a.x, b.x):
// its row and skin position widen the span.
void edge_into(const ModelScreenPoint& a, const ModelScreenPoint& b, int64_t x, ModelSpan* e) {
  int64_t num = x - a.x, den = b.x - a.x;
  int64_t row = lerp(a.row, b.row, num, den);
  // An empty span starts with its low end at INT64_MAX and its high end at INT64_MIN, so the first
  // edge sets both ends. That is why the two tests are separate and not an else.
  if (row < e->low_row) {
    e->low_row = row;
    e->low_s = lerp(a.s, b.s, num, den);
    e->low_t = lerp(a.t, b.t, num, den);
  }
  if (row > e->high_row) {
    e->high_row = row;
    e->high_s = lerp(a.s, b.s, num, den);
    e->high_t = lerp(a.t, b.t, num, den);
  }
}

// A span's skin position at the centre of its first row and its steps per row.
struct SpanSteps {
  int64_t first;  // the first row whose centre lies in the span
  int64_t s, t, ds, dt;
};

SpanSteps steps_of(const ModelSpan& e) {
  SpanSteps st{};
  // Rounds up to the next row centre: a low end of 1600 gives row 2, centre 2560, because row 1's
  // centre at 1536 lies above the span.
  st.first = (e.low_row - 512 + 1023) >> 10;
  int64_t span = e.high_row - e.low_row;
  // A span without height has nothing to divide by, so its steps stay 0 and its one skin position
  // serves.
  if (span <= 0) {
    st.s = e.low_s;
    st.t = e.low_t;
    return st;
  }
  st.ds = fix_saturate64(static_cast<__int128>(e.high_s - e.low_s) * 1024 / span);
  st.dt = fix_saturate64(static_cast<__int128>(e.high_t - e.low_t) * 1024 / span);
  // The distance from the span's low end to that first centre, 2560 - 1600 = 960 in the same
  // example. Without it the skin would shift by part of a texel from column to column.
  int64_t offset = st.first * 1024 + 512 - e.low_row;
  st.s = lerp(e.low_s, e.high_s, offset, span);
  st.t = lerp(e.low_t, e.high_t, offset, span);
  return st;
}

// The skin position of a span's row: stepped down from its first row.
int64_t step_to(int64_t at_first, int64_t step, int64_t rows) {
  return fix_saturate64(static_cast<__int128>(at_first) + static_cast<__int128>(step) * rows);
}

uint8_t texel_at(const uint8_t* skin, int32_t skin_w, int32_t skin_h, int64_t s, int64_t t) {
  // Drops the 16 fraction bits and holds the result inside the skin, so positions past an edge
  // repeat the edge texel.
  int64_t ts = std::clamp<int64_t>(s >> 16, 0, skin_w - 1), tt = std::clamp<int64_t>(t >> 16, 0, skin_h - 1);
  return skin[tt * skin_w + ts];
}

}  // namespace

// Widens the spans of the columns an edge crosses. It is ordered from left to right first, so the
// triangle's winding does not matter here.
void model_walk_edge(const ModelScreenPoint& a0, const ModelScreenPoint& b0) {
  const ModelScreenPoint& a = a0.x <= b0.x ? a0 : b0;
  const ModelScreenPoint& b = a0.x <= b0.x ? b0 : a0;
  // A vertical edge adds nothing: the other two edges end at its corners, and its width of 0 could
  // not be divided by.
  if (a.x == b.x) return;
  // Columns whose centre lies in [a.x, b.x).
  int64_t first = std::max<int64_t>((a.x - 512 + 1023) >> 10, edge_first);
  // The right end is excluded, so a corner where two edges meet counts for one of them. An edge
  // from 1024 to 3072 covers columns 1 and 2, with centres 1536 and 2560.
  int64_t last = std::min<int64_t>(((b.x - 512 - 1) >> 10), edge_last);
  for (int64_t c = first; c <= last; ++c) edge_into(a, b, c * 1024 + 512, &edges[c]);
}

// The span of a triangle at one exact x, found by the same edge rule as the filler but without
// clipping or column centres. Returns 0 where x misses the triangle, which includes its rightmost
// point.
int model_span_at(const ModelScreenPoint p[3], int64_t x, ModelSpan* span) {
  *span = ModelSpan{INT64_MAX, INT64_MIN, 0, 0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const ModelScreenPoint& a0 = p[k];
    const ModelScreenPoint& b0 = p[(k + 1) % 3];
    const ModelScreenPoint& a = a0.x <= b0.x ? a0 : b0;
    const ModelScreenPoint& b = a0.x <= b0.x ? b0 : a0;
    if (x >= a.x && x < b.x) edge_into(a, b, x, span);
  }
  return span->low_row <= span->high_row ? 1 : 0;
}

// Uses the same first row and steps as model_fill_triangle, so it finds the texel the filler reads
// at that row, before any shading. Gives 0 without a usable skin.
uint8_t model_span_texel(const ModelSpan& span, int64_t row, const uint8_t* skin, int32_t skin_w, int32_t skin_h) {
  if (!skin || skin_w < 1 || skin_h < 1) return 0;
  SpanSteps st = steps_of(span);
  int64_t rows = row - st.first;
  return texel_at(skin, skin_w, skin_h, step_to(st.s, st.ds, rows), step_to(st.t, st.dt, rows));
}

// Fills one projected triangle inside the current column range and clip rows. It has no depth
// test, so what is drawn later covers what was drawn before.
void model_fill_triangle(const ModelScreenPoint p[3], const uint8_t* skin, int32_t skin_w, int32_t skin_h) {
  if (!skin || skin_w < 1 || skin_h < 1) return;
  int64_t lo = std::min({p[0].x, p[1].x, p[2].x}), hi = std::max({p[0].x, p[1].x, p[2].x});
  edge_first = fix_saturate32(std::max<int64_t>(std::max<int64_t>((lo - 512 + 1023) >> 10, model_col_first), 0));
  edge_last =
      fix_saturate32(std::min<int64_t>(std::min<int64_t>((hi - 512) >> 10, model_col_last), MODEL_MAX_COLUMNS - 1));
  if (edge_first > edge_last) return;
  // Only the columns in use are reset, which must happen before the edges are walked.
  for (int32_t c = edge_first; c <= edge_last; ++c) edges[c] = ModelSpan{INT64_MAX, INT64_MIN, 0, 0, 0, 0};
  model_walk_edge(p[0], p[1]);
  model_walk_edge(p[1], p[2]);
  model_walk_edge(p[2], p[0]);
  for (int32_t c = edge_first; c <= edge_last; ++c) {
    const ModelSpan& e = edges[c];
    // A column centre exactly at the triangle's right end is in the range but on no edge, so its
    // span is still empty.
    if (e.low_row > e.high_row) continue;
    SpanSteps st = steps_of(e);
    int64_t first = std::max<int64_t>({st.first, model_clip_top[c], 0});
    // The last row whose centre is not past the span: a high end of 4000 gives (4000 - 512) >> 10
    // = 3, centre 3584.
    int64_t last = std::min<int64_t>({(e.high_row - 512) >> 10, model_clip_bottom[c], view_rows() - 1});
    if (first > last) continue;
    // Steps over the rows the clipping removed, so the skin stays fixed to the model when its top
    // is hidden.
    int64_t s = step_to(st.s, st.ds, first - st.first), t = step_to(st.t, st.dt, first - st.first);
    for (int64_t y = first; y <= last; ++y, s += st.ds, t += st.dt) {
      uint8_t texel = texel_at(skin, skin_w, skin_h, s, t);
      // Texel 0 is see-through. It is tested before the shade table, which could map another texel
      // to 0 without making a hole.
      if (texel == 0) continue;
      sw_row_ptrs[y][sw_col_x[c]] = shade ? shade[texel] : texel;
    }
  }
}

// Bresenham's walk with a negated dy, so one error term serves all directions and one pass may
// step on both axes. From (0,0) to (4,2) it visits (1,1), (2,1), (3,2) and (4,2) after the start.
void model_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour) {
  int64_t dx = std::llabs(int64_t{x1} - x0), dy = -std::llabs(int64_t{y1} - y0);
  int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int64_t err = dx + dy;
  int64_t x = x0, y = y0;
  // Lines far outside the view are cut to a bounded walk.
  for (int64_t steps = 0; steps <= 2 * MODEL_MAX_COLUMNS + 2 * 4096; ++steps) {
    // Keeps the casts in range; put_pixel does the real clipping.
    if (x >= 0 && x < MODEL_MAX_COLUMNS && y >= INT32_MIN && y <= INT32_MAX)
      put_pixel(static_cast<int32_t>(x), static_cast<int32_t>(y), colour);
    // Tested after drawing, so the end point is drawn, and so is a line of a single point.
    if (x == x1 && y == y1) break;
    int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// ---- Drawing -------------------------------------------------------------------------

namespace {

// Depth key and triangle number, paired by position; the sort must move both.
int32_t draw_keys[MODEL_MAX_DRAWN];
int32_t draw_order[MODEL_MAX_DRAWN];

}  // namespace

// Takes a vertex from view space to the screen, both coordinates with 10 fraction bits. It relies
// on the slope of the last transform, so the vertex must not be nearer than the near limit.
ModelScreenPoint model_project_vertex(const ModelVertex& v) {
  ModelScreenPoint p{};
  // The side grows to the left, hence the subtraction from the centre.
  p.x = fix_saturate64(static_cast<__int128>(sw_x_centre) -
                       fix_round_half_up(fix_saturate64(static_cast<__int128>(sw_x_scale) * v.slope)));
  int64_t scale = fix_saturate64(static_cast<__int128>(sw_y_scale_fine) * 1024 / std::max<int32_t>(v.view_depth, 1));
  // The 1024 in the scale and the shift by 20 leave height / depth x sw_y_scale_fine / 1024.
  // Greater heights give smaller rows, upwards from the horizon.
  p.row = fix_saturate64(static_cast<__int128>(sw_setup.horizon) - ((static_cast<__int128>(v.height) * scale) >> 20));
  // Keep the rasteriser's products inside 64 bits.
  p.x = std::clamp<int64_t>(p.x, -(int64_t{1} << 40), int64_t{1} << 40);
  p.row = std::clamp<int64_t>(p.row, -(int64_t{1} << 40), int64_t{1} << 40);
  return p;
}

// Projects a direction given as side and height per unit of depth. The skin position stays 0.
ModelScreenPoint model_project_ray(double side_per_depth, double height_per_depth) {
  // As model_project_vertex, without the rounding of a vertex's Fixed slope.
  auto bounded = [](double v) {
    constexpr double kMost = static_cast<double>(int64_t{1} << 40);
    // NaN is caught before the clamp, which would let it through to the cast. Rounding down treats
    // both sides of 0 alike.
    return std::isnan(v) ? 0 : static_cast<int64_t>(std::floor(std::clamp(v, -kMost, kMost)));
  };
  ModelScreenPoint p{};
  p.x = bounded(sw_x_centre - static_cast<double>(sw_x_scale) * side_per_depth);
  p.row = bounded(sw_setup.horizon - height_per_depth * static_cast<double>(sw_y_scale_fine) / 1024.0);
  return p;
}

namespace {

// A triangle with one corner too near is dropped whole instead of being cut at the near limit.
bool in_front(const ModelFrame& f, const ModelTriangle& t) {
  for (uint16_t i : t.index)
    if (f.vertices[i].view_depth < MODEL_NEAR_DEPTH) return false;
  return true;
}

// The turned normal against the first vertex's view position.
bool faces_eye(const ModelFrame& f, const ModelTriangle& t) {
  // The eye is the origin of view space, so the vertex's position is also the line of sight to it.
  // A negative product means the normal points back at the eye; a triangle seen edge-on gives 0
  // and is left out.
  const ModelVertex& v = f.vertices[t.index[0]];
  int64_t dot = int64_t{fix_mul_round_half_up_sat32(t.turned[0], v.view_depth)} +
                fix_mul_round_half_up_sat32(t.turned[1], v.view_side) +
                fix_mul_round_half_up_sat32(t.turned[2], v.height);
  return dot < 0;
}

int64_t pixel_of(int64_t fixed) { return fixed >> 10; }

}  // namespace

// The same two tests model_draw applies. They read view coordinates, so the pose has to be
// transformed first.
int model_triangle_shown(const ModelFrame& f, const ModelTriangle& t) {
  return faces_eye(f, t) && in_front(f, t) ? 1 : 0;
}

// Projects the three corners and gives them skin positions in 16.16. Call it only for triangles
// that in_front accepts.
void model_triangle_points(const Model* m, const ModelFrame& f, int32_t i, ModelScreenPoint p[3]) {
  const ModelTriangle& t = f.triangles[i];
  const ModelFileTriangle& ft = m->triangles[i];
  int32_t w = m->header.skin_width;
  for (int j = 0; j < 3; ++j) {
    p[j] = model_project_vertex(f.vertices[t.index[j]]);
    const ModelSkinVertex& sv = m->skin_verts[t.index[j]];
    int64_t s = sv.s;
    // A seam vertex is stored once for both halves of the skin. For a back triangle it moves over
    // by half the width: s 10 on a skin 200 wide becomes 110.
    if (sv.on_seam == MODEL_SEAM && ft.faces_front == 0) s += w / 2;
    // Texel centres; reads are clamped into the skin.
    p[j].s = std::clamp<int64_t>(s, -(int64_t{1} << 30), int64_t{1} << 30) * 65536 + 32768;
    p[j].t = std::clamp<int64_t>(sv.t, -(int64_t{1} << 30), int64_t{1} << 30) * 65536 + 32768;
  }
}

// Draws a thing in its current pose. The caller sets the column range, clip rows and shade table
// beforehand, and the range is narrowed here in place.
void model_draw(WorldObject* thing) {
  int32_t pose = model_pose_of(thing);
  if (pose < 0 || !sw_row_ptrs || !sw_col_x) return;
  Model* m = thing->texture->title_model;
  ModelFrame& f = m->poses[pose];
  if (f.triangle_count == 0) return;
  // Done for each draw without asking the stamp, since another thing with the same model may have
  // left its own view in these vertices.
  if (!model_transform_frame(thing, pose)) return;
  model_col_first = std::max(model_col_first, 0);
  model_col_last = std::min({model_col_last, sw_screen.view_width - 1, MODEL_MAX_COLUMNS - 1});
  if (model_col_first > model_col_last) return;
  const Texture* tex = thing->texture;
  bool wire = (tex->flags & TEX_WIRE) != 0, points = (tex->flags & TEX_CLUSTER) != 0;
  // The key arrays hold MODEL_MAX_DRAWN triangles; those further on in the model's list are not
  // looked at.
  int32_t examined = std::min<int32_t>(f.triangle_count, MODEL_MAX_DRAWN);
  int32_t kept = 0;
  for (int32_t i = 0; i < examined; ++i) {
    const ModelTriangle& t = f.triangles[i];
    if (!faces_eye(f, t)) continue;
    // The sum of the three depths orders the triangles as their mean would, without a division.
    int64_t key = int64_t{f.vertices[t.index[0]].view_depth} + f.vertices[t.index[1]].view_depth +
                  f.vertices[t.index[2]].view_depth;
    draw_keys[kept] = fix_saturate32(key);
    draw_order[kept] = i;
    ++kept;
  }
  // Lines and points use one colour, so they need neither sorting, skin nor shading.
  if (wire || points) {
    for (int32_t k = 0; k < kept; ++k) {
      if (!in_front(f, f.triangles[draw_order[k]])) continue;
      ModelScreenPoint p[3];
      model_triangle_points(m, f, draw_order[k], p);
      for (int j = 0; j < 3; ++j) {
        int32_t x0 = fix_saturate32(pixel_of(p[j].x)), y0 = fix_saturate32(pixel_of(p[j].row));
        if (wire) {
          const ModelScreenPoint& q = p[(j + 1) % 3];
          model_draw_line(x0, y0, fix_saturate32(pixel_of(q.x)), fix_saturate32(pixel_of(q.row)), thing->map_color);
        } else {
          put_pixel(x0, y0, thing->map_color);
        }
      }
    }
    return;
  }
  // Farthest first, so that nearer triangles paint over those behind them.
  if (kept > 1) model_sort_depth(draw_keys, draw_order, 0, kept - 1);
  const uint8_t* skin = model_skin_image(m);
  int32_t w = m->header.skin_width, h = m->header.skin_height;
  for (int32_t k = 0; k < kept; ++k) {
    if (!in_front(f, f.triangles[draw_order[k]])) continue;
    ModelScreenPoint p[3];
    model_triangle_points(m, f, draw_order[k], p);
    model_fill_triangle(p, skin, w, h);
  }
}

// ---- Things and the player's model ----------------------------------------------------------

namespace {

const uint8_t* table_of_level(int64_t level, const Texture* t) {
  // A null table means that texels are drawn as they are.
  if (!pal_base_has_ranges() || !pal_shade_centre) return nullptr;
  // The albedo sets how far below the centre table the level may go: 640 >> 6 allows -10, and
  // albedo 0 allows none. The limit is 16 at most.
  int64_t floor_level = t ? std::min<int64_t>(t->albedo >> 6, 16) : 0;
  level = std::clamp<int64_t>(level, -floor_level, 15);
  // Tables are 256 bytes each, on both sides of the centre: level 3 is 768 bytes past it, level -2
  // is 512 before it.
  return level == 0 ? nullptr : pal_shade_centre + level * 256;
}

}  // namespace

// Draws a model through the openings its wall entry's records leave in each column. A first pass
// over the records finds the column range, a second the open rows.
void model_draw_entry(const WallEntry* entry) {
  if (!entry || !entry->object) return;
  WorldObject* o = entry->object;
  int32_t first = INT32_MAX, last = INT32_MIN;
  for (const DrawRecord* r = entry->records; r; r = r->entry_link) {
    if (r->column < 0 || r->column >= MODEL_MAX_COLUMNS) continue;
    first = std::min(first, r->column);
    last = std::max(last, r->column);
  }
  if (first > last) return;
  for (int32_t c = first; c <= last; ++c) {
    // Closed until a record opens it, so a column in the range without a record shows nothing.
    model_clip_top[c] = INT32_MAX;
    model_clip_bottom[c] = INT32_MIN;
  }
  int32_t scale = 0;
  for (const DrawRecord* r = entry->records; r; r = r->entry_link) {
    if (r->column < 0 || r->column >= MODEL_MAX_COLUMNS || r->top >= r->bottom) continue;
    // Records of one column are joined into a single interval from the highest top to the lowest
    // bottom. A top of 2048 opens from row 3, and a bottom of 5120 includes row 5.
    model_clip_top[r->column] = std::min(model_clip_top[r->column], (r->top >> 10) + 1);
    model_clip_bottom[r->column] = std::max(model_clip_bottom[r->column], r->bottom >> 10);
    // One light level serves the whole model, taken at the largest scale among its open records.
    scale = std::max(scale, r->scale);
  }
  model_col_first = first;
  model_col_last = last;
  int64_t light = sw_light_at_scale(sw_setup.light, sw_model_level(sw_setup.light, 0, o->region), scale);
  shade = table_of_level(light >> 10, o->texture);
  model_draw(o);
  // Reset so that a later direct call of model_fill_triangle does not pick up this thing's
  // shading.
  shade = nullptr;
}

WorldObject* model_held_actor() {
  WorldObject* held = world_held_actor;  // kept by the world tick
  return held && held->texture && (held->texture->flags & TEX_MODEL) ? held : nullptr;
}

// Draws the held actor's model over the full view, with all rows open and no wall in front of it.
void sw_draw_player_model() {
  WorldObject* a = model_held_actor();
  if (!a || !model_of(a) || !sw_row_ptrs) return;
  int32_t saved_horizon = sw_setup.horizon;
  // Half the view's height with 10 fraction bits: 200 rows give 102400, which is row 100. The
  // model thus keeps its place whatever the view's horizon is, and the saved value must be put
  // back for the rest of the view.
  sw_setup.horizon = fix_saturate32(int64_t{sw_view_rows} << 9);
  model_col_first = 0;
  model_col_last = std::min(sw_setup.view_cols, MODEL_MAX_COLUMNS) - 1;
  for (int32_t c = 0; c <= model_col_last; ++c) {
    model_clip_top[c] = 0;
    model_clip_bottom[c] = sw_view_rows - 1;
  }
  const Texture* t = a->texture;
  // There are no records here to take a scale from, so the level is worked out directly, using the
  // texture's ambient and the camera's region.
  int64_t level = sw_model_level(sw_setup.light, t->ambient, sw_setup.cam_region) -
                  ((std::min<int64_t>(sw_y_scale_fine, sw_setup.light.near) * sw_setup.light.slope) >> 30);
  shade = table_of_level(level, t);
  model_draw(a);
  shade = nullptr;
  sw_setup.horizon = saved_horizon;
}
