// A ".TX" picture of one colour for the renderer's game tests: a name line,
// "width height", then the rows from the top.
#pragma once
#include <string>

inline std::string tx_solid(int w, int h, char colour) {
  return "pic\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::string(size_t(w) * h, colour);
}
