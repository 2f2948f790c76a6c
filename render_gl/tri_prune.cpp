// Pruning: the walls that close nothing (dangling ones, those on no cycle)
// and copies of a wall are taken out before the walls are chained.
#include "render_gl/tri_stages.h"

#include <algorithm>
#include <utility>

// Dangling edges off, until a full pass removes nothing; degree has a slot per point.
void tri_graph_prune_dangling(const TriEdgeGraph& g, int32_t count, uint8_t* removed, TriArray<int32_t>* degree) {
  for (bool changed = true; changed;) {
    changed = false;
    std::fill(degree->begin(), degree->end(), 0);
    for (int32_t i = 0; i < count; ++i)
      if (!removed[i]) ++(*degree)[size_t(g.start_id[i])], ++(*degree)[size_t(g.end_id[i])];
    for (int32_t i = 0; i < count; ++i) {
      int32_t& ds = (*degree)[size_t(g.start_id[i])];
      int32_t& de = (*degree)[size_t(g.end_id[i])];
      if (removed[i] || (ds >= 2 && de >= 2)) continue;
      removed[i] = 1;
      --ds;
      --de;
      changed = true;
    }
  }
}

// Edges on no cycle off. Taking such an edge away leaves every other edge
// on the cycles it was on, so one depth-first search finds them all (the
// edges whose far end reaches back no higher than the edge itself); what
// they leave dangling was on no cycle either. False when memory runs out.
bool tri_graph_prune_open(const TriEdgeGraph& g, int32_t count, uint8_t* removed, TriArray<int32_t>* degree) {
  size_t point_count = g.point_count();
  std::fill(degree->begin(), degree->end(), 0);
  for (int32_t i = 0; i < count; ++i)
    if (!removed[i]) ++(*degree)[size_t(g.start_id[i])], ++(*degree)[size_t(g.end_id[i])];
  if (std::none_of(degree->begin(), degree->end(), [](int32_t d) { return d > 2; })) return true;
  struct Frame {
    int32_t point, via, next;  // the point, the edge it was reached by, its next edge slot
  };
  TriArray<int32_t> order, low;  // discovery order (0: not yet), lowest order reached back
  TriArray<Frame> stack;
  TriArray<uint8_t> open;
  if (!order.resize(point_count) || !low.resize(point_count) || !stack.reserve(point_count) ||
      !open.resize(size_t(count)))
    return false;
  int32_t visited = 0;
  for (size_t root = 0; root < point_count; ++root) {
    if (order[root]) continue;
    order[root] = low[root] = ++visited;
    stack.push({int32_t(root), -1, g.first[root]});  // each point enters once: the room is reserved
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next < g.first[size_t(f.point) + 1]) {
        int32_t e = g.by_point[size_t(f.next++)];
        if (removed[e] || e == f.via) continue;
        int32_t to = g.other_end(e, f.point);
        if (order[size_t(to)]) {
          low[size_t(f.point)] = std::min(low[size_t(f.point)], order[size_t(to)]);
          continue;
        }
        order[size_t(to)] = low[size_t(to)] = ++visited;
        stack.push({to, e, g.first[size_t(to)]});
        continue;
      }
      Frame done = f;
      stack.resize(stack.size() - 1);
      if (stack.empty()) break;
      int32_t parent = stack.back().point;
      low[size_t(parent)] = std::min(low[size_t(parent)], low[size_t(done.point)]);
      if (low[size_t(done.point)] > order[size_t(parent)]) open[size_t(done.via)] = 1;
    }
  }
  bool any = false;
  for (int32_t e = 0; e < count; ++e)
    if (open[size_t(e)]) removed[e] = 1, any = true;
  if (any) tri_graph_prune_dangling(g, count, removed, degree);
  return true;
}

namespace {

// The root of a point's set, its path halved on the way.
int32_t set_of(TriArray<int32_t>* parent, int32_t p) {
  while ((*parent)[size_t(p)] != p) {
    (*parent)[size_t(p)] = (*parent)[size_t((*parent)[size_t(p)])];
    p = (*parent)[size_t(p)];
  }
  return p;
}

}  // namespace

// Walls between the same two points, whichever way they run, are copies of
// one wall. By the even-odd rule copies cancel in pairs, as where two
// pillars that stand side by side each give their shared wall, or a pillar
// inside another shares a whole wall with it; yet a ring of walls all given
// twice, by a map that lists them twice, closes its floor once. So one copy
// of each wall is kept, and once the walls that close nothing are off, the
// copies given an even number of times that hang together cancel, unless
// they meet no other wall and leave no point with an odd number of walls:
// then they are one wall each.
bool tri_settle_copies(const TriEdgeGraph& g, int32_t count, uint8_t* removed, TriArray<int32_t>* degree) {
  TriArray<int32_t> order, parent, even_groups;
  TriArray<uint8_t> odd, even;
  if (!order.resize(size_t(count)) || !parent.resize(g.point_count()) || !odd.resize(g.point_count()) ||
      !even.resize(size_t(count)))
    return false;
  for (int32_t i = 0; i < count; ++i) order[size_t(i)] = i;
  for (size_t p = 0; p < parent.size(); ++p) parent[p] = int32_t(p);
  auto key = [&](int32_t i) {
    return std::make_pair(std::min(g.start_id[size_t(i)], g.end_id[size_t(i)]),
                          std::max(g.start_id[size_t(i)], g.end_id[size_t(i)]));
  };
  {
    // The walls by their two ends, copies in input order.
    struct Keyed {
      uint64_t ends;
      int32_t wall;
    };
    TriArray<Keyed> keyed;
    if (!keyed.resize(size_t(count))) return false;
    for (int32_t i = 0; i < count; ++i) {
      std::pair<int32_t, int32_t> ends = key(i);
      keyed[size_t(i)] = {uint64_t(uint32_t(ends.first)) << 32 | uint32_t(ends.second), i};
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const Keyed& a, const Keyed& b) { return a.ends != b.ends ? a.ends < b.ends : a.wall < b.wall; });
    for (int32_t i = 0; i < count; ++i) order[size_t(i)] = keyed[size_t(i)].wall;
  }
  for (size_t s = 0; s < order.size();) {
    size_t e = s + 1;
    while (e < order.size() && key(order[e]) == key(order[s])) ++e;
    for (size_t k = s + 1; k < e; ++k) removed[order[k]] = 1;
    if ((e - s) % 2 == 0) {
      if (!even_groups.push(order[s])) return false;
      even[size_t(order[s])] = 1;
      std::pair<int32_t, int32_t> ends = key(order[s]);
      parent[size_t(set_of(&parent, ends.first))] = set_of(&parent, ends.second);
    }
    s = e;
  }
  tri_graph_prune_dangling(g, count, removed, degree);
  if (!tri_graph_prune_open(g, count, removed, degree)) return false;
  if (even_groups.empty()) return true;
  std::fill(degree->begin(), degree->end(), 0);
  for (int32_t i = 0; i < count; ++i)
    if (!removed[i]) ++(*degree)[size_t(g.start_id[size_t(i)])], ++(*degree)[size_t(g.end_id[size_t(i)])];
  for (size_t p = 0; p < odd.size(); ++p)
    if ((*degree)[p] % 2) odd[size_t(set_of(&parent, int32_t(p)))] = 1;
  for (int32_t i = 0; i < count; ++i)
    if (!removed[i] && !even[size_t(i)])
      for (int32_t p : {g.start_id[size_t(i)], g.end_id[size_t(i)]}) odd[size_t(set_of(&parent, p))] = 1;
  bool cancelled = false;
  for (int32_t kept : even_groups)
    if (!removed[kept] && odd[size_t(set_of(&parent, g.start_id[size_t(kept)]))]) removed[kept] = 1, cancelled = true;
  if (!cancelled) return true;
  tri_graph_prune_dangling(g, count, removed, degree);
  return tri_graph_prune_open(g, count, removed, degree);
}

int tri_prune_dangling(const TriEdge* edges, int32_t count, uint8_t* removed) {
  if (!edges || count <= 0) return 1;
  TriEdgeGraph g;
  TriArray<int32_t> degree;
  if (!g.build(edges, count) || !degree.resize(g.point_count())) return -1;
  tri_graph_prune_dangling(g, count, removed, &degree);
  return 1;
}

int tri_prune_open_edges(const TriEdge* edges, int32_t count, uint8_t* removed) {
  if (!edges || count <= 0) return 1;
  TriEdgeGraph g;
  TriArray<int32_t> degree;
  if (!g.build(edges, count) || !degree.resize(g.point_count())) return -1;
  return tri_graph_prune_open(g, count, removed, &degree) ? 1 : -1;
}
