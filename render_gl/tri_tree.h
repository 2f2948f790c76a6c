// Points in a tree of boxes, for the ear clipping to find a point inside a
// triangle without looking at those far from it. Each box is halved at the
// median of its longer side, is tight round its points, both along the axes
// and along the diagonals (so that points in a row along a diagonal, as at
// the corners of a spiral, lie in a thin box), and counts the points not yet
// taken out; a search skips every box that has none left or that lies
// wholly outside the triangle, so a long thin triangle past many points
// costs little more than a small one. Points can be taken out, not moved;
// points added after the tree is built are kept in a short list beside it,
// and the tree is built again over the points left when that list grows.
// Memory: a few words per point.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "render_gl/tri_alloc.h"
#include "render_gl/triangulate.h"

class TriPointTree {
 public:
  // The points 0 .. count - 1 at at(i), those that in(i) says in; false
  // when memory runs out.
  template <typename At, typename In>
  bool build(int32_t count, At at, In in) {
    if (!in_.resize(size_t(count)) || !at_.resize(size_t(count))) return false;
    for (int32_t i = 0; i < count; ++i) {
      in_[size_t(i)] = in(i) ? 1 : 0;
      at_[size_t(i)] = at(i);
      reach_ = std::max(reach_, magnitude(at_[size_t(i)]));
    }
    return rebuild();
  }

  // Adds point i (the next number) at p; false when memory runs out.
  bool add(int32_t i, TriPoint p) {
    if (i != int32_t(in_.size()) || !in_.push(1) || !at_.push(p) || !loose_.push(i)) return false;
    reach_ = std::max(reach_, magnitude(p));
    return loose_.size() <= kLooseMost || rebuild();
  }

  // Takes point i out. Its boxes shrink round the points left in them.
  void take_out(int32_t i) {
    if (!in_[size_t(i)]) return;
    in_[size_t(i)] = 0;
    int32_t b = size_t(i) < leaf_of_.size() ? leaf_of_[size_t(i)] : -1;
    if (b < 0) return;
    Box& leaf = boxes_[size_t(b)];
    --leaf.left;
    Box was = leaf;
    bool first = true;
    for (int32_t k = leaf.begin; k < leaf.end; ++k)
      if (in(order_[size_t(k)])) take_in(&leaf, at_[size_t(order_[size_t(k)])], &first);
    // Above the first box that neither shrank nor emptied, only the counts change.
    bool shrank = leaf.left == 0 || !same_bounds(was, leaf);
    for (b = leaf.parent; b >= 0; b = boxes_[size_t(b)].parent) {
      Box& box = boxes_[size_t(b)];
      --box.left;
      if (!shrank) continue;
      was = box;
      first = true;
      for (int32_t child : {box.first_child, box.first_child + 1})
        if (boxes_[size_t(child)].left > 0) take_in(&box, boxes_[size_t(child)], &first);
      shrank = box.left == 0 || !same_bounds(was, box);
    }
  }
  bool in(int32_t i) const { return in_[size_t(i)] != 0; }

  // Calls fn(i) for every point still in that may lie inside the
  // counter-clockwise triangle a b c or on its sides (and for no point of a
  // box wholly outside it); fn returns false to stop, and so does the walk.
  template <typename Fn>
  bool for_each_near_triangle(TriPoint a, TriPoint b, TriPoint c, Fn fn) const {
    for (int32_t i : loose_)
      if (in(i) && !fn(i)) return false;
    if (boxes_.empty()) return true;
    int64_t reach = std::max({reach_, magnitude(a), magnitude(b), magnitude(c)});
    return reach <= kNarrowMost ? walk<int64_t>(a, b, c, fn) : walk<TriWide>(a, b, c, fn);
  }

 private:
  struct Box {
    TriPoint lo, hi;
    int64_t sum_lo, sum_hi, diff_lo, diff_hi;  // the range of x + y, and of x - y
    int32_t begin, end;    // its points in order_
    int32_t first_child;   // -1 for a leaf; the second child follows the first
    int32_t parent;
    int32_t left;          // its points still in
  };
  static constexpr int32_t kLeafMost = 8;
  static constexpr size_t kLooseMost = 64;

  // Coordinates up to this size keep the turns of the walk within 64 bits.
  static constexpr int64_t kNarrowMost = int64_t(1) << 28;
  static int64_t magnitude(TriPoint p) { return std::max(std::abs(int64_t(p.x)), std::abs(int64_t(p.y))); }

  // The turn of a point from the directed line u v, A x + B y + C (> 0 on
  // its left), and along the diagonals, doubled: (A + B)(x + y) + (A - B)(x
  // - y) + 2 C.
  template <typename T>
  struct Side {
    T a, b, c, sum, diff;
    Side(TriPoint u, TriPoint v)
        : a(-(T(v.y) - u.y)), b(T(v.x) - u.x), c(-(a * u.x + b * u.y)), sum(a + b), diff(a - b) {}
    // Bounds of the turn over the box's points: each of its two outlines
    // (along the axes, and along the diagonals) holds them all.
    bool wholly_right(const Box& box) const {
      T most = c + (a < 0 ? a * box.lo.x : a * box.hi.x) + (b < 0 ? b * box.lo.y : b * box.hi.y);
      if (most < 0) return true;
      T most_diag = 2 * c + (sum < 0 ? sum * box.sum_lo : sum * box.sum_hi) +
                    (diff < 0 ? diff * box.diff_lo : diff * box.diff_hi);
      return most_diag < 0;
    }
  };

  template <typename T, typename Fn>
  bool walk(TriPoint a, TriPoint b, TriPoint c, Fn fn) const {
    const Side<T> sides[3] = {Side<T>(a, b), Side<T>(b, c), Side<T>(c, a)};
    TriPoint lo{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y})};
    TriPoint hi{std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y})};
    auto may_hold = [&](const Box& box) {
      return box.left > 0 && box.hi.x >= lo.x && box.lo.x <= hi.x && box.hi.y >= lo.y && box.lo.y <= hi.y &&
             !sides[0].wholly_right(box) && !sides[1].wholly_right(box) && !sides[2].wholly_right(box);
    };
    // Depth first, the second child waiting: the halves keep the depth, and
    // so the boxes waiting, within twice the bits of a count.
    int32_t waiting[2 * 64 + 2];
    int32_t depth = 0;
    if (may_hold(boxes_[0])) waiting[depth++] = 0;
    while (depth > 0) {
      const Box& box = boxes_[size_t(waiting[--depth])];
      if (box.first_child < 0) {
        for (int32_t k = box.begin; k < box.end; ++k)
          if (in(order_[size_t(k)]) && !fn(order_[size_t(k)])) return false;
        continue;
      }
      if (may_hold(boxes_[size_t(box.first_child) + 1])) waiting[depth++] = box.first_child + 1;
      if (may_hold(boxes_[size_t(box.first_child)])) waiting[depth++] = box.first_child;
    }
    return true;
  }

  static bool same_bounds(const Box& u, const Box& v) {
    return tri_same(u.lo, v.lo) && tri_same(u.hi, v.hi) && u.sum_lo == v.sum_lo && u.sum_hi == v.sum_hi &&
           u.diff_lo == v.diff_lo && u.diff_hi == v.diff_hi;
  }
  static bool tri_same(TriPoint a, TriPoint b) { return a.x == b.x && a.y == b.y; }

  // The box made to hold p too (the first: only p).
  static void take_in(Box* box, TriPoint p, bool* first) {
    int64_t sum = int64_t(p.x) + p.y, diff = int64_t(p.x) - p.y;
    if (*first) {
      box->lo = box->hi = p;
      box->sum_lo = box->sum_hi = sum;
      box->diff_lo = box->diff_hi = diff;
      *first = false;
      return;
    }
    box->lo = {std::min(box->lo.x, p.x), std::min(box->lo.y, p.y)};
    box->hi = {std::max(box->hi.x, p.x), std::max(box->hi.y, p.y)};
    box->sum_lo = std::min(box->sum_lo, sum), box->sum_hi = std::max(box->sum_hi, sum);
    box->diff_lo = std::min(box->diff_lo, diff), box->diff_hi = std::max(box->diff_hi, diff);
  }
  // The box made to hold the other box too.
  static void take_in(Box* box, const Box& other, bool* first) {
    if (*first) {
      box->lo = other.lo, box->hi = other.hi;
      box->sum_lo = other.sum_lo, box->sum_hi = other.sum_hi;
      box->diff_lo = other.diff_lo, box->diff_hi = other.diff_hi;
      *first = false;
      return;
    }
    box->lo = {std::min(box->lo.x, other.lo.x), std::min(box->lo.y, other.lo.y)};
    box->hi = {std::max(box->hi.x, other.hi.x), std::max(box->hi.y, other.hi.y)};
    box->sum_lo = std::min(box->sum_lo, other.sum_lo), box->sum_hi = std::max(box->sum_hi, other.sum_hi);
    box->diff_lo = std::min(box->diff_lo, other.diff_lo), box->diff_hi = std::max(box->diff_hi, other.diff_hi);
  }

  bool rebuild() {
    loose_.clear();
    order_.clear();
    boxes_.clear();
    int32_t all = int32_t(in_.size());
    if (!leaf_of_.resize(size_t(all))) return false;
    // The points in with their numbers, halved in place (reading no point
    // through its number); order_ takes their numbers after.
    struct Placed {
      TriPoint p;
      int32_t i;
    };
    TriArray<Placed> placed;
    for (int32_t i = 0; i < all; ++i) {
      leaf_of_[size_t(i)] = -1;
      if (in(i) && !placed.push({at_[size_t(i)], i})) return false;
    }
    if (placed.empty()) return true;
    if (!order_.resize(placed.size())) return false;
    if (!boxes_.push({{0, 0}, {0, 0}, 0, 0, 0, 0, 0, int32_t(placed.size()), -1, -1, 0})) return false;
    for (size_t b = 0; b < boxes_.size(); ++b) {
      Box box = boxes_[b];
      bool first = true;
      for (int32_t k = box.begin; k < box.end; ++k) take_in(&box, placed[size_t(k)].p, &first);
      TriPoint lo = box.lo, hi = box.hi;
      box.left = box.end - box.begin;
      if (box.end - box.begin > kLeafMost) {
        Placed* first = placed.data() + box.begin;
        Placed* last = placed.data() + box.end;
        int32_t half = (box.end - box.begin) / 2;
        bool wide = int64_t(hi.x) - lo.x >= int64_t(hi.y) - lo.y;
        std::nth_element(first, first + half, last, [&](const Placed& m, const Placed& n) {
          TriPoint p = m.p, q = n.p;
          return wide ? (p.x != q.x ? p.x < q.x : p.y < q.y) : (p.y != q.y ? p.y < q.y : p.x < q.x);
        });
        box.first_child = int32_t(boxes_.size());
        if (!boxes_.push({lo, hi, 0, 0, 0, 0, box.begin, box.begin + half, -1, int32_t(b), 0}) ||
            !boxes_.push({lo, hi, 0, 0, 0, 0, box.begin + half, box.end, -1, int32_t(b), 0}))
          return false;
      } else {
        for (int32_t k = box.begin; k < box.end; ++k) leaf_of_[size_t(placed[size_t(k)].i)] = int32_t(b);
      }
      boxes_[b] = box;
    }
    for (size_t k = 0; k < placed.size(); ++k) order_[k] = placed[k].i;
    return true;
  }

  TriArray<uint8_t> in_;
  TriArray<TriPoint> at_;
  int64_t reach_ = 0;  // the largest magnitude of a coordinate
  TriArray<int32_t> order_, leaf_of_, loose_;
  TriArray<Box> boxes_;
};
