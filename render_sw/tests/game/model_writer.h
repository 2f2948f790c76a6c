// A small MDL writer for tests, benchmarks and fuzz seeds: skins (single or
// sets), skin vertices, triangles and frames (single poses or sets), with each
// pose's box taken from its vertices.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using MdlBytes = std::vector<uint8_t>;
using MdlPacked = std::array<uint8_t, 4>;  // x, y, z bytes and a normal index

struct MdlPose {
  std::vector<MdlPacked> verts;
  std::string name = "pose";
};

struct MdlModel {
  float scale[3] = {0.125f, 0.125f, 0.125f};
  float origin[3] = {0, 0, 0};
  int32_t skin_w = 8, skin_h = 8;
  // Each skin: one image, or a set (more than one image, or set true).
  struct Skin {
    std::vector<MdlBytes> images;
    bool set = false;
  };
  std::vector<Skin> skins;
  std::vector<std::array<int32_t, 3>> skin_verts;  // on-seam, s, t
  std::vector<std::array<int32_t, 4>> triangles;   // faces-front, three indices
  struct Frame {
    std::vector<MdlPose> poses;
    bool set = false;
  };
  std::vector<Frame> frames;
  // Header counts written instead of the real ones (-1: the real one).
  int32_t vertex_count = -1, frame_count = -1;

  int32_t vertices() const {
    for (const Frame& f : frames)
      if (!f.poses.empty()) return static_cast<int32_t>(f.poses[0].verts.size());
    return static_cast<int32_t>(skin_verts.size());
  }

  MdlBytes bytes() const {
    MdlBytes b;
    auto i32 = [&](int32_t v) {
      for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    };
    auto f32 = [&](float v) {
      int32_t bits;
      std::memcpy(&bits, &v, 4);
      i32(bits);
    };
    b.insert(b.end(), {'I', 'D', 'P', 'O'});
    i32(6);
    for (float v : scale) f32(v);
    for (float v : origin) f32(v);
    f32(2.0f);                        // bounding radius
    for (int k = 0; k < 3; ++k) f32(0);  // eye
    i32(static_cast<int32_t>(skins.size()));
    i32(skin_w);
    i32(skin_h);
    i32(vertex_count >= 0 ? vertex_count : vertices());
    i32(static_cast<int32_t>(triangles.size()));
    i32(frame_count >= 0 ? frame_count : static_cast<int32_t>(frames.size()));
    i32(0);  // sync type
    i32(0);  // flags
    f32(1.0f);
    for (const Skin& s : skins) {
      if (!s.set && s.images.size() == 1) {
        i32(0);
        b.insert(b.end(), s.images[0].begin(), s.images[0].end());
        continue;
      }
      i32(1);
      i32(static_cast<int32_t>(s.images.size()));
      for (size_t k = 0; k < s.images.size(); ++k) f32(0.1f * static_cast<float>(k + 1));
      for (const MdlBytes& image : s.images) b.insert(b.end(), image.begin(), image.end());
    }
    for (const auto& v : skin_verts)
      for (int32_t x : v) i32(x);
    for (const auto& t : triangles)
      for (int32_t x : t) i32(x);
    auto box = [&](const std::vector<const MdlPose*>& poses) {
      MdlPacked lo{255, 255, 255, 0}, hi{0, 0, 0, 0};
      for (const MdlPose* p : poses)
        for (const MdlPacked& v : p->verts)
          for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
          }
      b.insert(b.end(), lo.begin(), lo.end());
      b.insert(b.end(), hi.begin(), hi.end());
    };
    auto pose = [&](const MdlPose& p) {
      box({&p});
      char name[16] = {};
      std::strncpy(name, p.name.c_str(), 15);
      b.insert(b.end(), name, name + 16);
      for (const MdlPacked& v : p.verts) b.insert(b.end(), v.begin(), v.end());
    };
    for (const Frame& f : frames) {
      if (!f.set && f.poses.size() == 1) {
        i32(0);
        pose(f.poses[0]);
        continue;
      }
      i32(1);
      i32(static_cast<int32_t>(f.poses.size()));
      std::vector<const MdlPose*> all;
      for (const MdlPose& p : f.poses) all.push_back(&p);
      box(all);
      for (size_t k = 0; k < f.poses.size(); ++k) f32(0.1f * static_cast<float>(k + 1));
      for (const MdlPose& p : f.poses) pose(p);
    }
    return b;
  }
};

// A skin of four solid quadrants: colours c[0] top-left, c[1] top-right,
// c[2] bottom-left, c[3] bottom-right.
inline MdlBytes mdl_quadrant_skin(int w, int h, const std::array<uint8_t, 4>& c) {
  MdlBytes image(static_cast<size_t>(w) * h);
  for (int t = 0; t < h; ++t)
    for (int s = 0; s < w; ++s) image[static_cast<size_t>(t) * w + s] = c[(t >= h / 2 ? 2 : 0) + (s >= w / 2 ? 1 : 0)];
  return image;
}

// Appends triangle (a, b, c) of the pose with the winding whose face normal
// (P2 - P1) x (P1 - P0) points away from the centre, and skin coordinates
// inside the given quadrant of an 8 x 8 skin (each corner its own skin vertex).
inline void mdl_add_face(MdlModel& m, MdlPose& pose, MdlPacked a, MdlPacked b, MdlPacked c,
                         const std::array<int, 3>& centre, int quadrant) {
  auto sub = [](const MdlPacked& p, const MdlPacked& q) {
    return std::array<long, 3>{long(p[0]) - q[0], long(p[1]) - q[1], long(p[2]) - q[2]};
  };
  auto u = sub(c, b), v = sub(b, a);
  std::array<long, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  long out = 0;
  for (int k = 0; k < 3; ++k) out += n[k] * (long(a[k]) - centre[k]);
  if (out < 0) std::swap(b, c);
  int32_t base = static_cast<int32_t>(pose.verts.size());
  int s0 = (quadrant & 1) ? 4 : 0, t0 = (quadrant & 2) ? 4 : 0;
  for (const MdlPacked& p : {a, b, c}) pose.verts.push_back(p);
  m.skin_verts.push_back({0, s0 + 1, t0 + 1});
  m.skin_verts.push_back({0, s0 + 3, t0 + 1});
  m.skin_verts.push_back({0, s0 + 1, t0 + 3});
  m.triangles.push_back({1, base, base + 1, base + 2});
}

// A tetrahedron of four faces, each its own skin quadrant (colours 201, 202,
// 203, 204 for the base z = 0 and the faces toward -y, -x and the slanted one).
// With scale 0.125 its corners lie 3 units apart.
inline MdlModel mdl_tetrahedron() {
  MdlModel m;
  m.skins.push_back({{mdl_quadrant_skin(8, 8, {201, 202, 203, 204})}});
  MdlPose p;
  MdlPacked o{0, 0, 0, 0}, x{24, 0, 0, 1}, y{0, 24, 0, 2}, z{0, 0, 24, 3};
  std::array<int, 3> centre{6, 6, 6};
  mdl_add_face(m, p, o, x, y, centre, 0);
  mdl_add_face(m, p, o, x, z, centre, 1);
  mdl_add_face(m, p, o, y, z, centre, 2);
  mdl_add_face(m, p, x, y, z, centre, 3);
  m.frames.push_back({{p}});
  return m;
}

// A cube of 128 bytes a side about the model's origin on x and y (16 units
// at scale 0.125), every face in the top-right quadrant's colour 202.
inline MdlModel mdl_cube() {
  MdlModel m;
  m.origin[0] = m.origin[1] = -8.0f;
  m.skins.push_back({{mdl_quadrant_skin(8, 8, {201, 202, 203, 204})}});
  MdlPose p;
  auto corner = [](int i) { return MdlPacked{uint8_t(i & 1 ? 128 : 0), uint8_t(i & 2 ? 128 : 0), uint8_t(i & 4 ? 128 : 0), 0}; };
  std::array<int, 3> centre{64, 64, 64};
  // Each face as two triangles of its four corners (the corners whose bit k is b).
  for (int k = 0; k < 3; ++k)
    for (int b = 0; b < 2; ++b) {
      std::vector<int> c;
      for (int i = 0; i < 8; ++i)
        if (((i >> k) & 1) == b) c.push_back(i);
      // c[0] and c[3] lie across the face from each other.
      mdl_add_face(m, p, corner(c[0]), corner(c[1]), corner(c[3]), centre, 1);
      mdl_add_face(m, p, corner(c[0]), corner(c[2]), corner(c[3]), centre, 1);
    }
  m.frames.push_back({{p}});
  return m;
}

// Two upright panels facing -x, 6 units wide and 16 high at scale 0.125, with
// a gap of 4 units between them: the first spans y -8 to -2 in the skin's
// top-right quadrant (colour 202), the second y 2 to 8 in its top-left
// quadrant, which is all transparent (colour 0) when `see_through` is set.
inline MdlModel mdl_panels(bool see_through) {
  MdlModel m;
  m.origin[1] = -8.0f;
  m.skins.push_back({{mdl_quadrant_skin(8, 8, {uint8_t(see_through ? 0 : 201), 202, 203, 204})}});
  MdlPose p;
  // Outward is -x: the centre the faces turn away from lies behind them.
  std::array<int, 3> behind{64, 64, 64};
  for (int panel = 0; panel < 2; ++panel) {
    uint8_t y0 = panel ? 80 : 0, y1 = panel ? 128 : 48;
    int quadrant = panel ? 0 : 1;
    mdl_add_face(m, p, {0, y0, 0, 0}, {0, y1, 0, 0}, {0, y1, 128, 0}, behind, quadrant);
    mdl_add_face(m, p, {0, y0, 0, 0}, {0, y1, 128, 0}, {0, y0, 128, 0}, behind, quadrant);
  }
  m.frames.push_back({{p}});
  return m;
}
