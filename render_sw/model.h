// Models: meshes read from MDL files (skins of palette indices, skin
// coordinates, triangles and poses, single or in sets), unpacked once into
// Fixed per-pose vertex and triangle arrays, and drawn by a column
// rasteriser where a thing shows a model and as the player's overlay model.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/types.h"

struct WorldObject;
struct Texture;

// Counts a file may give (skins, vertices, triangles, frames, set members).
constexpr int32_t MODEL_MAX_COUNT = 4096;
// Widest and tallest skin image accepted.
constexpr int32_t MODEL_MAX_SKIN_SIDE = 4096;
// Triangles of one pose that are examined for drawing and picking.
constexpr int32_t MODEL_MAX_DRAWN = 2048;
// Depth below which a vertex counts as behind the eye.
constexpr int32_t MODEL_NEAR_DEPTH = 513;
// Widest view the column tables hold.
constexpr int32_t MODEL_MAX_COLUMNS = 4096;
constexpr int32_t MODEL_HEADER_SIZE = 84;
constexpr int32_t MODEL_SEAM = 32;

// The 84-byte file header as read.
struct ModelHeader {
  char ident[4];
  int32_t version;
  float scale[3];
  float origin[3];
  float radius;
  float eye[3];
  int32_t skin_count, skin_width, skin_height;
  int32_t vertex_count, triangle_count, frame_count;
  int32_t sync_type, flags;
  float size;
};
static_assert(sizeof(ModelHeader) == MODEL_HEADER_SIZE);

struct ModelSkin {
  int32_t type;          // 0: one image; else a skin set
  uint8_t* image;        // a single image (owned), skin width x skin height, row by row
  int32_t image_count;   // a skin set's images
  int32_t* intervals;    // owned, image_count entries
  uint8_t** images;      // owned array of owned images
};

struct ModelSkinVertex {
  int32_t on_seam, s, t;
};

struct ModelFileTriangle {
  int32_t faces_front;
  int32_t index[3];
};

struct ModelVertex {
  Fixed x, y, z;         // model space
  // Written by the transform for drawing.
  Fixed view_side, view_depth;
  Fixed slope;           // side x 1024 / depth, or 0x7FFFFFFF near the eye
  Fixed height;          // view height
};

struct ModelTriangle {
  int32_t kind;          // always 3
  uint16_t index[3];     // in the file's order
  Fixed nx, ny, nz;      // face normal
  Fixed turned[3];       // the normal turned to view space (depth, side, height)
};

struct ModelFrame {
  uint16_t vertex_count;
  uint16_t triangle_count;
  ModelTriangle* triangles;  // owned
  uint8_t* normals;          // owned, a normal index per vertex
  char name[17];
  ModelVertex* vertices;     // owned
};

// One pose as the file lays it out: packed box and vertices (owned copy).
struct ModelRawPose {
  uint8_t box_min[4], box_max[4];
  char name[17];
  uint8_t* packed;  // vertex count x 4 bytes
};

// A MODEL record of the script, with the mesh read from its file.
struct Model {
  int32_t number;
  Model* next;
  const char* name;
  char file[13];
  ModelHeader header;
  ModelSkin* skins;                 // owned, skin count entries
  ModelSkinVertex* skin_verts;      // owned
  ModelFileTriangle* triangles;     // owned
  ModelRawPose* raw_poses;          // freed once the poses are built
  int32_t raw_pose_count;
  int32_t pose_count;
  ModelFrame* poses;                // owned
  Fixed min_x, min_y, min_z, max_x, max_y, max_z;
  int32_t size;                     // whole units
  int32_t height;                   // whole units
  int32_t skin;                     // the skin in use
};

// Reads, parses and builds the file into the record; the record, or null on
// any failure (the file's buffer is freed in every case). The caller reports.
Model* model_load(const char* file, Model* model);
// Copies header, skins, skin vertices, triangles and raw poses out of the
// bytes; null when a count is out of range, a triangle names a missing vertex
// or the file ends early (nothing is kept then).
Model* model_parse_file(const uint8_t* data, size_t size, Model* model);
// Builds every pose from the raw poses; 0 when an allocation fails, else the
// pose count.
int32_t model_build_frames(Model* model);
// The pose's triangle list with face normals; 0 when an allocation fails.
int model_build_frame_triangles(Model* model, ModelFrame* frame, const ModelVertex* vertices);
// A packed box corner (x, y, z bytes) in Fixed.
void model_unpack_bounds(const Model* model, const uint8_t packed[4], Fixed out[3]);
// Frees the poses, the skins and the element tables; not the record.
void model_free_parts(Model* model);
// The skin image in use (row by row, skin width wide), or null.
const uint8_t* model_skin_image(const Model* model);

// ---- Drawing ---------------------------------------------------------------------
// The column range and the per-column clip rows (pixel rows, inclusive) that
// model_draw fills inside.
extern int32_t model_col_first, model_col_last;
extern int32_t model_clip_top[MODEL_MAX_COLUMNS];
extern int32_t model_clip_bottom[MODEL_MAX_COLUMNS];

// The pose a thing shows: (CYCLE >> 10) + FRAME - 2 inside 0 .. pose_count - 1;
// -1 when the thing shows no model.
int32_t model_pose_of(const WorldObject* thing);
// Draws the thing's current pose into the current column range.
void model_draw(WorldObject* thing);
// The pose's vertices and normals to view space for the object; 0 when it
// cannot be drawn (no model, a scale of 0). Remembers what it transformed.
int model_transform_frame(WorldObject* object, int32_t pose);
// 1 when the object's pose is what the last transform produced for the
// current camera.
int model_transform_current(const WorldObject* object, int32_t pose);
// Sorts keys[first..last] in descending order, moving the indices with them.
void model_sort_depth(int32_t* keys, int32_t* indices, int32_t first, int32_t last);

// A projected triangle corner: screen column and row (22.10), skin s and t
// (16.16).
struct ModelScreenPoint {
  int64_t x, row;
  int64_t s, t;
};
// Screen column and row (22.10) of a transformed vertex in front of the eye.
ModelScreenPoint model_project_vertex(const ModelVertex& vertex);
// Where a point seen along a ray of the view (side to the left and height
// up, per unit of depth) is drawn: screen column and row (22.10), column c
// holding [c, c + 1).
ModelScreenPoint model_project_ray(double side_per_depth, double height_per_depth);
// 1 when a transformed triangle of the pose is drawn: it faces the eye and
// lies in front of it.
int model_triangle_shown(const ModelFrame& frame, const ModelTriangle& triangle);
// The screen corners of triangle i of the pose, with the skin positions of
// its texel centres (16.16), the seam rule applied.
void model_triangle_points(const Model* model, const ModelFrame& frame, int32_t i, ModelScreenPoint p[3]);
// What a projected triangle covers at a screen position x (22.10): the rows
// (22.10) of its edges there, the lowest and highest, with their skin
// positions. The drawer fills the pixel rows whose centres lie between the two.
struct ModelSpan {
  int64_t low_row, high_row;
  int64_t low_s, low_t, high_s, high_t;
};
// 0 when x lies outside the triangle's columns.
int model_span_at(const ModelScreenPoint p[3], int64_t x, ModelSpan* span);
// The skin texel the drawer reads at pixel row `row` of the span (0, which it
// never writes, for no skin).
uint8_t model_span_texel(const ModelSpan& span, int64_t row, const uint8_t* skin, int32_t skin_w, int32_t skin_h);
// Writes an edge's row, s and t per screen column into the edge table.
void model_walk_edge(const ModelScreenPoint& a, const ModelScreenPoint& b);
// Fills each column of the triangle between its edges, inside the clip rows.
void model_fill_triangle(const ModelScreenPoint p[3], const uint8_t* skin, int32_t skin_w, int32_t skin_h);
// A line between two view pixels, clipped to the column range and clip rows.
void model_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t colour);

// The column range of a thing's draw entry, its clip rows from the entry's
// records, its light, then model_draw.
struct WallEntry;
void model_draw_entry(const WallEntry* entry);
// After the walls: the actor carried by the view (TARGET HOLD) with a model.
void sw_draw_player_model();
// The actor the view carries: the last one with TARGET HOLD whose texture is a model.
WorldObject* model_held_actor();
