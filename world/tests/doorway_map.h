// Two rooms side by side joined by an opening, as a text map: the doorway
// walks and the fuzz walks go through them.
#pragma once
#include <cstdio>
#include <string>

constexpr int kDoorwayHeight = 24;  // both rooms run from y 0 to y 24
constexpr int kDoorLow = 8, kDoorHigh = 16;

struct Layout {
  int west_width, east_width;  // x extents: west 0..w, east w..w+e
  double east_floor;           // the east room's floor (a step up or down)
};

// The map: the west room, the east room, the opening at x = w from y 8 to 16,
// a careful walker in the west room's corner.
inline std::string doorway_map(const Layout& l) {
  const int w = l.west_width, e = w + l.east_width, h = kDoorwayHeight;
  char text[1024];
  std::snprintf(text, sizeof text,
                "VERTEX 0 0; VERTEX %d 0; VERTEX %d %d; VERTEX %d %d; VERTEX %d %d; VERTEX 0 %d;"
                "VERTEX %d 0; VERTEX %d %d;"
                "REGION west 0 16; REGION east %.2f 16;"
                "WALL w 0 1 west west; WALL w 1 2 west west; WALL door 2 3 west east;"
                "WALL w 3 4 west west; WALL w 4 5 west west; WALL w 5 0 west west;"
                "WALL w 1 6 east east; WALL w 6 7 east east; WALL w 7 4 east east;"
                "WALL w 4 3 east east; WALL w 2 1 east east;"
                "ACTOR walker 1 1 0 west;"
                "PLAYER_START 1 22 0 west;",
                w, w, kDoorLow, w, kDoorHigh, w, h, h, e, e, h, l.east_floor);
  return text;
}
