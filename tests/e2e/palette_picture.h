// A palette file for the games the end-to-end tests write.
#pragma once
#include <string>

// A 1 x 1 PCX with its colour table.
inline std::string palette_picture() {
  std::string pcx(128, '\0');
  pcx[0] = 10, pcx[1] = 5, pcx[3] = 8, pcx[65] = 1, pcx[66] = 1;
  pcx += '\x01';
  pcx += '\x0c';
  for (int i = 0; i < 768; ++i) pcx += static_cast<char>(i % 256);
  return pcx;
}
