// Pruning: the walls that close nothing (dangling ones, those on no cycle)
// and copies of a wall are taken out before the walls are chained.
#include "render_gl/tri_stages.h"

#include <algorithm>
#include <tuple>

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

// Exact copies of an earlier edge off: a wall given twice is one wall.
bool tri_drop_duplicate_edges(const TriEdge* edges, int32_t count, uint8_t* removed) {
  TriArray<int32_t> order;
  if (!order.resize(size_t(count))) return false;
  for (int32_t i = 0; i < count; ++i) order[size_t(i)] = i;
  auto key = [&](int32_t i) { return std::make_tuple(edges[i].x0, edges[i].y0, edges[i].x1, edges[i].y1); };
  std::sort(order.begin(), order.end(),
            [&](int32_t a, int32_t b) { return key(a) != key(b) ? key(a) < key(b) : a < b; });
  for (size_t k = 1; k < order.size(); ++k)
    if (key(order[k]) == key(order[k - 1])) removed[order[k]] = 1;
  return true;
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
