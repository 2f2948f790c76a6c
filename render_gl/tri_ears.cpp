// Ear clipping, with the cuts that let it go on where no ear is left.
#include "render_gl/tri_stages.h"

#include <algorithm>
#include <functional>
#include <initializer_list>

#include "render_gl/tri_grid.h"
#include "render_gl/tri_tree.h"

namespace {

// Ear clipping of one polygon whose vertices start at `base`. The first ear
// from the first remaining vertex is taken each time; what a vertex's last
// test found (not convex, or convex with a vertex inside, its blocker) holds
// for as long as its neighbours and its blocker remain, so only the vertices
// whose test no longer holds wait in a queue, lowest first, for another.
//
// When no ear is left, the polygon touches itself or runs along itself. It is
// then cut into pieces that go on by themselves: at a point it passes twice,
// where the two passes pair their edges the wrong way round, or else along a
// diagonal from a vertex to the vertex in its triangle farthest from the
// triangle's base. A piece that cannot be cut is cut into slabs.
class EarClipper {
 public:
  EarClipper(const TriArray<TriPoint>& poly, int32_t base, TriMeshOut* mesh) : poly_(poly), base_(base), mesh_(mesh) {}

  // 1, 0 when a piece can be neither clipped, cut nor cut into slabs, -1
  // when memory runs out.
  int run() {
    size_t n = poly_.size();
    if (n < 3) return 1;
    if (!reserve_nodes(n)) return -1;
    if (!queue_.reserve(n)) return -1;
    for (size_t i = 0; i < n; ++i) {
      int32_t v = add_node(int32_t(i), 0);
      next_[size_t(v)] = int32_t((i + 1) % n);
      prev_[size_t(v)] = int32_t((i + n - 1) % n);
    }
    TriBox box;
    for (TriPoint p : poly_) box.add(p);
    grid_.shape(box.lo, box.hi, n / 2 + 1);
    if (!grid_.allocate() || !grid_.entries.reserve(n)) return -1;
    for (size_t i = 0; i < n; ++i)
      if (!grid_.add_point(int32_t(i), poly_[i])) return -1;
    // Cell after cell in memory, as the searches read them.
    if (!grid_.freeze()) return -1;
    if (!pair_shared_points() || !label_pieces()) return -1;
    recovery_left_ = 16 * int64_t(n) + 4096;
    for (;;) {
      int clipped = clip_queued();
      if (clipped <= 0) return clipped;
      int32_t stuck = -1;
      for (size_t k = 0; k < pieces_.size() && stuck < 0; ++k)
        if (pieces_[k].count > 3) stuck = int32_t(k);
      if (stuck < 0) return 1;
      int cut = cut_piece(stuck);
      if (cut <= 0) return cut;
    }
  }

 private:
  struct Piece {
    int32_t count;  // nodes left; 0 once finished
    int32_t any;    // one of them
  };
  // What the last test of a node found.
  struct Test {
    int32_t convex;
    int32_t blocker;  // -1 none
  };

  const TriArray<TriPoint>& poly_;
  int32_t base_;
  TriMeshOut* mesh_;
  TriArray<int32_t> vertex_, next_, prev_, piece_;
  TriArray<uint8_t> clipped_, queued_;
  TriArray<Test> test_;
  TriArray<int32_t> blocked_first_, blocked_next_, blocked_prev_;  // lists of the tests a node blocks
  TriArray<int32_t> queue_;                                        // a heap, lowest node first
  TriArray<Piece> pieces_;
  TriArray<int32_t> turn_order_, turn_kinds_[2], turn_came_from_;  // pair_by_turn's, kept for the next point
  // The remaining nodes twice over: a grid for small triangles, a tree of
  // boxes for large ones, which it skips through where they are empty.
  TriGrid grid_;
  TriPointTree tree_;
  bool tree_tried_ = false, tree_ready_ = false, out_of_memory_ = false;
  int64_t recovery_left_ = 0;

  TriPoint at(int32_t v) const { return poly_[size_t(vertex_[size_t(v)])]; }

  bool reserve_nodes(size_t n) {
    return vertex_.reserve(n) && next_.reserve(n) && prev_.reserve(n) && piece_.reserve(n) && clipped_.reserve(n) &&
           queued_.reserve(n) && test_.reserve(n) && blocked_first_.reserve(n) && blocked_next_.reserve(n) &&
           blocked_prev_.reserve(n);
  }
  // A node of vertex `vertex` in `piece`, unlinked; -1 when memory runs out.
  int32_t add_node(int32_t vertex, int32_t piece) {
    if (!vertex_.push(vertex) || !next_.push(-1) || !prev_.push(-1) || !piece_.push(piece) || !clipped_.push(0) ||
        !queued_.push(0) || !test_.push({0, -1}) || !blocked_first_.push(-1) || !blocked_next_.push(-1) ||
        !blocked_prev_.push(-1))
      return -1;
    return int32_t(vertex_.size() - 1);
  }

  bool enqueue(int32_t v) {
    if (clipped_[size_t(v)] || queued_[size_t(v)]) return true;
    if (!queue_.push(v)) return false;
    std::push_heap(queue_.begin(), queue_.end(), std::greater<int32_t>());
    queued_[size_t(v)] = 1;
    return true;
  }

  void unblock(int32_t v) {
    int32_t b = test_[size_t(v)].blocker;
    if (b < 0) return;
    int32_t before = blocked_prev_[size_t(v)], after = blocked_next_[size_t(v)];
    if (before >= 0) blocked_next_[size_t(before)] = after;
    else blocked_first_[size_t(b)] = after;
    if (after >= 0) blocked_prev_[size_t(after)] = before;
    test_[size_t(v)].blocker = -1;
  }
  void block(int32_t v, int32_t b) {
    test_[size_t(v)].blocker = b;
    blocked_prev_[size_t(v)] = -1;
    blocked_next_[size_t(v)] = blocked_first_[size_t(b)];
    if (blocked_first_[size_t(b)] >= 0) blocked_prev_[size_t(blocked_first_[size_t(b)])] = v;
    blocked_first_[size_t(b)] = v;
  }

  // Takes v out of the polygon: what it blocked is tested again. False when
  // memory runs out.
  bool remove(int32_t v) {
    clipped_[size_t(v)] = 1;
    if (tree_ready_) tree_.take_out(v);
    unblock(v);
    for (int32_t t = blocked_first_[size_t(v)]; t >= 0;) {
      int32_t following = blocked_next_[size_t(t)];
      test_[size_t(t)].blocker = -1;
      if (!enqueue(t)) return false;
      t = following;
    }
    blocked_first_[size_t(v)] = -1;
    return true;
  }

  // A remaining vertex other than those at p, v and q inside p v q or on its boundary; -1 none.
  int32_t blocker_of(TriPoint p, TriPoint v, TriPoint q) {
    int32_t found = -1;
    for_each_near(p, v, q, [&](int32_t m) {
      TriPoint o = at(m);
      if (tri_same_point(o, p) || tri_same_point(o, v) || tri_same_point(o, q) || !tri_in_triangle(p, v, q, o))
        return true;
      found = m;
      return false;
    });
    return found;
  }

  // Cells of the grid beyond which a triangle's search goes through the tree.
  static constexpr int64_t kGridCellsMost = 16;

  // The tree, built over the remaining nodes the first time it is wanted;
  // where memory runs out for it, the grid serves and the clipping ends
  // with -1.
  bool tree_ready() {
    if (!tree_tried_) {
      tree_tried_ = true;
      tree_ready_ = tree_.build(
          int32_t(vertex_.size()), [&](int32_t v) { return at(v); }, [&](int32_t v) { return !clipped_[size_t(v)]; });
      out_of_memory_ = !tree_ready_;
    }
    return tree_ready_;
  }

  // Calls fn(m) for the remaining nodes that may lie in the counter-clockwise
  // triangle a b c or on its sides; fn returns false to stop.
  template <typename Fn>
  void for_each_near(TriPoint a, TriPoint b, TriPoint c, Fn fn) {
    int64_t x0 = 2 * int64_t(std::min({a.x, b.x, c.x})), x1 = 2 * int64_t(std::max({a.x, b.x, c.x}));
    int64_t y0 = 2 * int64_t(std::min({a.y, b.y, c.y})), y1 = 2 * int64_t(std::max({a.y, b.y, c.y}));
    int64_t cols = grid_.col2(x1) - grid_.col2(x0), rows = grid_.row2(y1) - grid_.row2(y0);
    if ((cols + 1) * (rows + 1) > kGridCellsMost && tree_ready()) {
      tree_.for_each_near_triangle(a, b, c, fn);
      return;
    }
    auto gone = [&](int32_t m) { return clipped_[size_t(m)] != 0; };
    grid_.for_each_triangle_cell(a, b, c,
                                 [&](int64_t cell) { return grid_.for_each_in_cell_dropping(cell, gone, fn); });
  }

  // Tests v again; whether it is an ear.
  bool is_ear(int32_t v) {
    Test& t = test_[size_t(v)];
    unblock(v);
    TriPoint p = at(prev_[size_t(v)]), i = at(v), q = at(next_[size_t(v)]);
    t.convex = TriWide(int64_t(q.x) - p.x) * (int64_t(i.y) - p.y) < TriWide(int64_t(q.y) - p.y) * (int64_t(i.x) - p.x);
    if (!t.convex) return false;
    int32_t b = blocker_of(p, i, q);
    if (b < 0) return true;
    block(v, b);
    return false;
  }

  void emit(int32_t a, int32_t b, int32_t c) {
    mesh_->add_triangle(base_ + vertex_[size_t(a)], base_ + vertex_[size_t(b)], base_ + vertex_[size_t(c)]);
  }

  // The last triangle of a piece of three, from its lowest node.
  bool finish_piece(int32_t k) {
    int32_t first = pieces_[size_t(k)].any;
    for (int32_t v = next_[size_t(first)]; v != pieces_[size_t(k)].any; v = next_[size_t(v)])
      first = std::min(first, v);
    int32_t second = next_[size_t(first)], third = next_[size_t(second)];
    emit(first, second, third);
    pieces_[size_t(k)].count = 0;
    return remove(first) && remove(second) && remove(third) && !mesh_->failed;
  }

  // Clips the queued ears until none is left: 1, -1 when memory runs out.
  int clip_queued() {
    while (!queue_.empty()) {
      std::pop_heap(queue_.begin(), queue_.end(), std::greater<int32_t>());
      int32_t v = queue_.back();
      queue_.resize(queue_.size() - 1);
      queued_[size_t(v)] = 0;
      Piece& piece = pieces_[size_t(piece_[size_t(v)])];
      if (clipped_[size_t(v)] || piece.count <= 3 || !is_ear(v)) continue;
      int32_t p = prev_[size_t(v)], q = next_[size_t(v)];
      emit(p, v, q);
      next_[size_t(p)] = q;
      prev_[size_t(q)] = p;
      piece.any = q;
      --piece.count;
      if (!remove(v) || !enqueue(p) || !enqueue(q) || mesh_->failed) return -1;
      if (piece.count == 3 && !finish_piece(piece_[size_t(v)])) return -1;
    }
    return out_of_memory_ ? -1 : 1;
  }

  // A piece of fewer than three nodes has no area: its nodes go.
  bool drop_piece(int32_t k) {
    if (pieces_[size_t(k)].count == 0) return true;
    int32_t v = pieces_[size_t(k)].any;
    pieces_[size_t(k)].count = 0;
    for (int32_t u = next_[size_t(v)]; u != v;) {
      int32_t following = next_[size_t(u)];
      if (!remove(u)) return false;
      u = following;
    }
    return remove(v);
  }

  // The nodes of piece k in ring order; false when memory runs out.
  bool piece_nodes(int32_t k, TriArray<int32_t>* out) const {
    out->clear();
    int32_t v = pieces_[size_t(k)].any;
    do {
      if (!out->push(v)) return false;
      v = next_[size_t(v)];
    } while (v != pieces_[size_t(k)].any);
    return true;
  }

  // A new piece of the ring through v: its number, -1 when memory runs out.
  // One of three or fewer nodes is done at once.
  int32_t new_piece(int32_t v, int32_t count) {
    int32_t k = int32_t(pieces_.size());
    if (!pieces_.push({count, v})) return -1;
    int32_t u = v;
    do {
      piece_[size_t(u)] = k;
      u = next_[size_t(u)];
    } while (u != v);
    if (count == 3 && !finish_piece(k)) return -1;
    if (count < 3 && !drop_piece(k)) return -1;
    return k;
  }

  // Every ring a piece; the nodes of those left to clip are queued. False
  // when memory runs out.
  bool label_pieces() {
    for (int32_t v = 0; v < int32_t(vertex_.size()); ++v) piece_[size_t(v)] = -1;
    for (int32_t v = 0; v < int32_t(vertex_.size()); ++v) {
      if (piece_[size_t(v)] >= 0) continue;
      int32_t count = 0, u = v;
      do {
        ++count;
        u = next_[size_t(u)];
      } while (u != v);
      if (new_piece(v, count) < 0) return false;
      if (count <= 3) continue;
      do {
        if (!enqueue(u)) return false;
        u = next_[size_t(u)];
      } while (u != v);
    }
    return true;
  }

  // After the links were changed so that piece k, now of `total` nodes,
  // became the two rings through a and b: the shorter one (walked from both
  // ends in step, so that a cut costs no more than its smaller part) becomes
  // a new piece, and the changed nodes are tested again. False when memory
  // runs out.
  bool split_into(int32_t k, int32_t total, int32_t a, int32_t b, std::initializer_list<int32_t> changed) {
    int32_t ua = next_[size_t(a)], ub = next_[size_t(b)], steps = 1;
    while (ua != a && ub != b) {
      ua = next_[size_t(ua)];
      ub = next_[size_t(ub)];
      ++steps;
    }
    int32_t shorter = ua == a ? a : b, longer = ua == a ? b : a, in_longer = total - steps;
    pieces_[size_t(k)].any = longer;
    pieces_[size_t(k)].count = in_longer;
    for (int32_t v : changed)
      if (!enqueue(v)) return false;
    if (new_piece(shorter, steps) < 0) return false;
    if (in_longer == 3) return finish_piece(k);
    if (in_longer < 3) return drop_piece(k);
    return true;
  }

  // Where the polygon passes a point more than once, the floor around it is
  // the corners of the passes, each turning counter-clockwise from a pass's
  // outgoing edge to its incoming one; they must not overlap. A hole joined
  // at one point that touches the polygon at others, or a spike that leaves
  // and comes back, pairs the edges there the wrong way round. Going round
  // the point counter-clockwise, the edges leaving it and those coming in
  // alternate wherever the floor lies on the left of every edge: each
  // outgoing edge then takes as its incoming one the edge that follows it.
  // That cuts the polygon into rings that touch there; where they do not
  // alternate, the passes stay as they are. False when memory runs out.
  bool pair_shared_points() {
    // The nodes by their point, those at one point in order.
    struct Keyed {
      uint64_t key;
      int32_t node;
    };
    TriArray<Keyed> keyed;
    TriArray<int32_t> sorted;
    if (!keyed.resize(vertex_.size()) || !sorted.resize(vertex_.size())) return false;
    for (size_t v = 0; v < keyed.size(); ++v) keyed[v] = {tri_point_key(at(int32_t(v))), int32_t(v)};
    std::sort(keyed.begin(), keyed.end(),
              [](const Keyed& a, const Keyed& b) { return a.key != b.key ? a.key < b.key : a.node < b.node; });
    for (size_t v = 0; v < keyed.size(); ++v) sorted[v] = keyed[v].node;
    keyed.reset();
    TriArray<PassEnd> ends;
    for (size_t s = 0; s < sorted.size();) {
      size_t e = s + 1;
      while (e < sorted.size() && tri_same_point(at(sorted[e]), at(sorted[s]))) ++e;
      if (e - s > 1 && pair_by_turn(sorted.data() + s, e - s, &ends) < 0) return false;
      s = e;
    }
    return true;
  }

  // One end of a pass through a shared point: the edge leaving it or the
  // one coming in, by the node of the pass.
  struct PassEnd {
    TriPoint toward;
    int32_t node;
    int32_t out;
  };

  // Whether, going counter-clockwise round x from the direction of +x, the
  // direction toward c comes before that toward d.
  static bool round_before(TriPoint x, TriPoint c, TriPoint d) {
    auto half = [&](TriPoint p) { return p.y > x.y || (p.y == x.y && p.x > x.x) ? 0 : 1; };
    int hc = half(c), hd = half(d);
    if (hc != hd) return hc < hd;
    return tri_cross3(x, c, d) > 0;
  }

  // The passes of the nodes at one point paired as above: 1 when done, 0
  // when their edges do not alternate or one has no length (the passes are
  // then left as they are), -1 when memory runs out. Where an outgoing and
  // an incoming edge run the same way (a bridge, a spike), the one that
  // keeps the kinds alternating comes first; where every edge has such a
  // twin, the incoming ones come first, as along a bridge, which has floor
  // on both sides.
  int pair_by_turn(const int32_t* nodes, size_t count, TriArray<PassEnd>* ends) {
    TriPoint x = at(nodes[0]);
    ends->clear();
    for (size_t i = 0; i < count; ++i) {
      int32_t v = nodes[i];
      TriPoint out = at(next_[size_t(v)]), in = at(prev_[size_t(v)]);
      if (tri_same_point(out, x) || tri_same_point(in, x)) return 0;
      if (!ends->push({out, v, 1}) || !ends->push({in, v, 0})) return -1;
    }
    auto same_way = [&](const PassEnd& c, const PassEnd& d) {
      return tri_cross3(x, c.toward, d.toward) == 0 && tri_dot3(x, c.toward, d.toward) > 0;
    };
    std::sort(ends->begin(), ends->end(), [&](const PassEnd& c, const PassEnd& d) {
      if (same_way(c, d)) return c.out != d.out ? c.out < d.out : c.node < d.node;
      return round_before(x, c.toward, d.toward);
    });
    // Runs of ends that go the same way, each ordered to keep the kinds
    // alternating, from a run with one end more of a kind than of the other.
    size_t n = ends->size(), start = n;
    auto run_end = [&](size_t from) {
      size_t to = from + 1;
      while (to < n && same_way((*ends)[to], (*ends)[from])) ++to;
      return to;
    };
    TriArray<int32_t>& order = turn_order_;  // indices into ends, round the point
    order.clear();
    if (!order.reserve(n)) return -1;
    for (size_t r = 0; r < n && start == n;) {
      size_t to = run_end(r);
      int32_t outs = 0;
      for (size_t k = r; k < to; ++k) outs += (*ends)[k].out;
      if (2 * outs != int32_t(to - r)) start = r;
      r = to;
    }
    int32_t expect = start == n ? 0 : -1;  // the kind the next end must be; -1 not yet known
    if (start == n) start = 0;
    for (size_t done = 0, r = start; done < n;) {
      size_t to = run_end(r);
      TriArray<int32_t>* kinds = turn_kinds_;
      kinds[0].clear();
      kinds[1].clear();
      for (size_t k = r; k < to; ++k)
        if (!kinds[(*ends)[k].out].push(int32_t(k))) return -1;
      if (expect < 0) expect = kinds[1].size() > kinds[0].size() ? 1 : 0;
      size_t taken[2] = {0, 0};
      for (size_t k = r; k < to; ++k) {
        if (taken[expect] == kinds[expect].size()) return 0;
        order.push(kinds[expect][taken[expect]++]);
        expect ^= 1;
      }
      done += to - r;
      r = to == n ? 0 : to;
    }
    if (order.size() != n || (*ends)[size_t(order[0])].out != expect) return 0;
    // Each outgoing edge's node takes the incoming edge after it.
    TriArray<int32_t>& came_from = turn_came_from_;
    if (!came_from.resize(n)) return -1;
    for (size_t k = 0; k < n; ++k) came_from[k] = prev_[size_t((*ends)[k].node)];
    for (size_t k = 0; k < n; ++k) {
      const PassEnd& out = (*ends)[size_t(order[k])];
      if (!out.out) continue;
      int32_t v = out.node, p = came_from[size_t(order[(k + 1) % n])];
      prev_[size_t(v)] = p;
      next_[size_t(p)] = v;
    }
    return 1;
  }

  // Whether v w is a diagonal of the piece: it leaves both into the piece
  // and meets or runs along none of its edges.
  bool diagonal(int32_t v, int32_t w, const TriArray<int32_t>& nodes) const {
    TriPoint a = at(v), b = at(w);
    if (tri_same_point(a, b)) return false;
    if (!tri_inside_corner(at(prev_[size_t(v)]), a, at(next_[size_t(v)]), b) ||
        !tri_inside_corner(at(prev_[size_t(w)]), b, at(next_[size_t(w)]), a))
      return false;
    for (int32_t u : nodes)
      if (tri_segment_blocks(a, b, at(u), at(next_[size_t(u)]))) return false;
    return true;
  }

  // Cuts along a diagonal from a convex vertex to the vertex inside its
  // triangle farthest from the triangle's base: 1 when cut, 0 when no such
  // diagonal is found, -1 when memory runs out.
  int cut_along_diagonal(int32_t k, const TriArray<int32_t>& nodes) {
    for (int32_t v : nodes) {
      if (recovery_left_ < 0) return 0;
      const Test& t = test_[size_t(v)];
      if (!t.convex || t.blocker < 0) continue;
      TriPoint p = at(prev_[size_t(v)]), i = at(v), q = at(next_[size_t(v)]);
      int32_t best = -1;
      TriWide best_height = -1;
      for_each_near(p, i, q, [&](int32_t m) {
        TriPoint o = at(m);
        if (piece_[size_t(m)] != k) return true;
        if (tri_same_point(o, p) || tri_same_point(o, i) || tri_same_point(o, q) || !tri_in_triangle(p, i, q, o))
          return true;
        TriWide height = tri_cross3(q, p, o);
        if (height > best_height || (height == best_height && m < best)) best = m, best_height = height;
        return true;
      });
      recovery_left_ -= int64_t(nodes.size());
      if (best < 0 || !diagonal(v, best, nodes)) continue;
      // v and best each get a copy: v's ring keeps v -> ... -> best -> v,
      // the copies start the other from best' -> ... -> v' -> best'.
      int32_t w = best, pv = prev_[size_t(v)], nw = next_[size_t(w)];
      int32_t v2 = add_node(vertex_[size_t(v)], k), w2 = add_node(vertex_[size_t(w)], k);
      if (v2 < 0 || w2 < 0 || !grid_.add_point(v2, at(v)) || !grid_.add_point(w2, at(w)) ||
          (tree_ready_ && (!tree_.add(v2, at(v)) || !tree_.add(w2, at(w)))))
        return -1;
      next_[size_t(w)] = v;
      prev_[size_t(v)] = w;
      next_[size_t(w2)] = nw;
      prev_[size_t(nw)] = w2;
      next_[size_t(pv)] = v2;
      prev_[size_t(v2)] = pv;
      next_[size_t(v2)] = w2;
      prev_[size_t(w2)] = v2;
      ++tri_paths.diagonal_cuts;
      return split_into(k, int32_t(nodes.size()) + 2, v, w2, {v, w, v2, w2, nw, pv}) ? 1 : -1;
    }
    return 0;
  }

  // The piece in slabs: 1, 0 when refused, -1 when memory runs out.
  int slab_piece(int32_t k, const TriArray<int32_t>& nodes) {
    TriArray<TriPoint> ring;
    if (!ring.reserve(nodes.size())) return -1;
    for (int32_t v : nodes) ring.push(at(v));
    TriRingView view{ring.data(), int32_t(ring.size())};
    int slabbed = tri_slab_group(&view, 1, mesh_);
    if (slabbed == kTriSlabMemory) return -1;
    if (slabbed < 0) return 0;
    pieces_[size_t(k)].count = 0;
    ++tri_paths.piece_slabs;
    for (int32_t v : nodes)
      if (!remove(v)) return -1;
    return 1;
  }

  // A piece with no ear: 1 when it was cut or cut into slabs, 0 when
  // neither, -1 when memory runs out.
  int cut_piece(int32_t k) {
    TriArray<int32_t> nodes;
    if (!piece_nodes(k, &nodes)) return -1;
    recovery_left_ -= int64_t(nodes.size());
    int cut = recovery_left_ < 0 ? 0 : cut_along_diagonal(k, nodes);
    if (cut == 0) cut = slab_piece(k, nodes);
    return cut;
  }
};

}  // namespace

int tri_clip_ears(const TriArray<TriPoint>& poly, int32_t base, TriMeshOut* mesh) {
  return EarClipper(poly, base, mesh).run();
}
