// demo_assets OUT_FOLDER: writes the demo game's generated pictures, 8-bit PCX
// files with a 256-colour table: DEMOPAL.PCX (the palette, with a small colour
// ramp picture) and DEMOWALL.PCX (a 64 x 64 brick pattern).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Picture {
  int width, height;
  std::vector<uint8_t> pixels;  // row by row
};

void put16(std::vector<uint8_t>* out, int value) {
  out->push_back(static_cast<uint8_t>(value & 0xFF));
  out->push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// The demo's colours: grey ramp, warm ramp, cool ramp, green ramp (8-bit components).
std::vector<uint8_t> demo_palette() {
  std::vector<uint8_t> rgb(768);
  for (int i = 0; i < 256; ++i) {
    int ramp = i / 64, level = (i % 64) * 4;
    int r = level, g = level, b = level;
    if (ramp == 1) g = level * 3 / 4, b = level / 2;
    if (ramp == 2) r = level / 2, g = level * 3 / 4;
    if (ramp == 3) r = level / 3, b = level / 3;
    rgb[3 * i] = static_cast<uint8_t>(r);
    rgb[3 * i + 1] = static_cast<uint8_t>(g);
    rgb[3 * i + 2] = static_cast<uint8_t>(b);
  }
  rgb[0] = rgb[1] = rgb[2] = 0;  // colour 0 is transparent and black
  return rgb;
}

std::vector<uint8_t> encode_pcx(const Picture& p, const std::vector<uint8_t>& palette) {
  std::vector<uint8_t> out = {0x0A, 5, 1, 8};
  put16(&out, 0);
  put16(&out, 0);
  put16(&out, p.width - 1);
  put16(&out, p.height - 1);
  put16(&out, 72);
  put16(&out, 72);
  out.resize(16 + 48, 0);  // 16-colour table, unused
  out.push_back(0);        // reserved
  out.push_back(1);        // one plane
  int line = (p.width + 1) & ~1;
  put16(&out, line);
  put16(&out, 1);
  out.resize(128, 0);
  for (int y = 0; y < p.height; ++y) {
    int x = 0;
    while (x < line) {
      uint8_t value = x < p.width ? p.pixels[static_cast<size_t>(y * p.width + x)] : 0;
      int run = 1;
      while (x + run < line && run < 63) {
        uint8_t next = x + run < p.width ? p.pixels[static_cast<size_t>(y * p.width + x + run)] : 0;
        if (next != value) break;
        ++run;
      }
      if (run > 1 || value >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
      out.push_back(value);
      x += run;
    }
  }
  out.push_back(0x0C);
  out.insert(out.end(), palette.begin(), palette.end());
  return out;
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: demo_assets OUT_FOLDER\n", stderr);
    return 2;
  }
  std::string folder = argv[1];
  std::vector<uint8_t> palette = demo_palette();

  Picture ramp{16, 16, std::vector<uint8_t>(256)};
  for (int i = 0; i < 256; ++i) ramp.pixels[static_cast<size_t>(i)] = static_cast<uint8_t>(i);

  Picture bricks{64, 64, std::vector<uint8_t>(64 * 64)};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      bool mortar = (y % 16) == 0 || ((x + ((y / 16) % 2) * 16) % 32) == 0;
      bricks.pixels[static_cast<size_t>(y * 64 + x)] =
          static_cast<uint8_t>(mortar ? 40 : 64 + 24 + ((x * 7 + y * 3) % 16));
    }

  if (!write(folder + "/DEMOPAL.PCX", encode_pcx(ramp, palette)) ||
      !write(folder + "/DEMOWALL.PCX", encode_pcx(bricks, palette))) {
    std::fprintf(stderr, "demo_assets: cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
