// demo_assets OUT_FOLDER: writes the demo game's generated pictures, 8-bit PCX
// files with a 256-colour table:
//   DEMOPAL.PCX   the palette, with a small colour ramp picture
//   DEMOWALL.PCX  64 x 64 bricks
//   DEMOFLR.PCX   64 x 64 floor tiles
//   DEMOCEIL.PCX  64 x 64 ceiling planks
//   DEMOSKY.PCX   256 x 64 evening sky with clouds
//   DEMOGRIL.PCX  64 x 64 iron grille; colour 0 between the bars shows through
//   DEMOSPR.PCX   256 x 128 sprite sheet: the statue seen from eight sides
//                 (32 x 64 each along the top), the guard's two steps (32 x 64,
//                 the figure 48 rows tall at the bottom: texture rows wrap at a
//                 power of two)
//                 and the lamp's three flames (16 x 32) below them
//   DEMOHUD.PCX   800 x 40: the status bar (800 x 16) along the top, the
//                 timer bar (128 x 6) and two signal lamps (12 x 12) below it
//   DEMOFONT.PCX  128 x 96 font of 8 x 12 cells, character k in cell k
//                 (16 to a row)
//   DEMODIGI.PCX  88 x 12 digit font: "0".."9" and the blank
//   DEMOMENU.PCX  336 x 164: the menu's box (336 x 104) along the top, below
//                 it the bar under a line the pointer is over and the bar of
//                 a line pressed (304 x 12 each), the frame round the line the
//                 keys chose (308 x 16), the mouse pointer (12 x 19), the
//                 player's mark on the map (9 x 9), a thing's (5 x 5) and the
//                 guard's (7 x 7)
//   DEMODIM.PCX   800 x 584: every other pixel the darkest grey, the others
//                 colour 0, laid over the view under the map
//   DEMOTITL.PCX  800 x 584: the title screen above the status bar: the
//                 evening sky, the game's name, the hall's battlements and
//                 doorway, and the menu's box where the menu has it
//   DEMOHAND.PCX  112 x 176: the lantern the player holds, lit, in a hand
//                 that comes up from the bottom of the view; colour 0 round it
// Colour 0 is transparent in sprites and walls.
#include <algorithm>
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

// The demo's colours: grey ramp, warm ramp, cool ramp, green ramp (8-bit
// components). Colour 1 is the darkest grey, toward which the distance shades
// the ramps; colour 2 is warm lamplight, toward which a lit near wall is
// brightened (the light levels below 0), so it is not a step of the grey ramp.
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
  rgb[6] = 252, rgb[7] = 232, rgb[8] = 192;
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

// Colours by ramp: 0 grey, 1 warm, 2 cool, 3 green; level 0..63.
uint8_t colour(int ramp, int level) {
  if (level < 1) level = 1;  // never the transparent colour
  if (level > 63) level = 63;
  return static_cast<uint8_t>(ramp * 64 + level);
}

Picture blank(int w, int h) { return Picture{w, h, std::vector<uint8_t>(static_cast<size_t>(w * h))}; }

void put(Picture* p, int x, int y, uint8_t c) {
  if (x >= 0 && y >= 0 && x < p->width && y < p->height) p->pixels[static_cast<size_t>(y * p->width + x)] = c;
}

void fill(Picture* p, int x0, int y0, int w, int h, uint8_t c) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) put(p, x, y, c);
}

Picture bricks() {
  Picture p = blank(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      bool mortar = (y % 16) == 0 || ((x + ((y / 16) % 2) * 16) % 32) == 0;
      put(&p, x, y, static_cast<uint8_t>(mortar ? 40 : 64 + 24 + ((x * 7 + y * 3) % 16)));
    }
  return p;
}

Picture floor_tiles() {
  Picture p = blank(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      bool joint = x % 32 == 0 || y % 32 == 0;
      bool dark = ((x / 32) + (y / 32)) % 2 == 1;
      put(&p, x, y, joint ? colour(0, 12) : colour(0, (dark ? 22 : 34) + (x * 5 + y * 11) % 6));
    }
  return p;
}

Picture ceiling_planks() {
  Picture p = blank(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      bool gap = x % 16 == 0;
      put(&p, x, y, gap ? colour(1, 8) : colour(1, 20 + ((y * 3 + x / 16 * 7) % 9)));
    }
  return p;
}

Picture sky() {
  Picture p = blank(256, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) {
      // A cool gradient, brighter toward the horizon at the bottom, and soft clouds.
      int level = 20 + y / 2;
      int cloud = ((x * 3 + y * 7) % 97 < 20 && (x / 40 + y / 16) % 3 == 0) ? 14 : 0;
      put(&p, x, y, colour(2, level + cloud));
    }
  return p;
}

Picture grille() {
  Picture p = blank(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      bool bar = x % 16 < 3 || y % 16 < 3 || y > 58;
      put(&p, x, y, bar ? colour(0, 16 + (x + y) % 8) : 0);
    }
  return p;
}

// A standing figure whose face shows which side is seen: side 0 faces the
// viewer, the bright mark moves round with the side.
void statue_side(Picture* sheet, int side) {
  int x0 = side * 32;
  for (int y = 8; y < 64; ++y) {
    int half = y < 20 ? 5 : y < 44 ? 9 : 7;
    for (int x = 16 - half; x < 16 + half; ++x) put(sheet, x0 + x, y, colour(0, 30 + (x + y) % 5));
  }
  int mark = side <= 4 ? 16 - side * 3 : 16 + (8 - side) * 3;
  fill(sheet, x0 + mark - 2, 12, 4, 4, colour(1, 60));
  fill(sheet, x0 + 4, 60, 24, 4, colour(0, 10));  // the plinth
}

void guard_step(Picture* sheet, int step) {
  int x0 = step * 32, y0 = 64 + 16;
  fill(sheet, x0 + 12, y0 + 2, 8, 8, colour(1, 44));              // head
  fill(sheet, x0 + 9, y0 + 10, 14, 18, colour(3, 30));            // coat
  int stride = step == 0 ? 2 : 5;
  fill(sheet, x0 + 16 - stride - 3, y0 + 28, 4, 20, colour(0, 14));  // legs
  fill(sheet, x0 + 16 + stride - 1, y0 + 28, 4, 20, colour(0, 14));
}

void lamp_flame(Picture* sheet, int frame) {
  int x0 = 64 + frame * 16, y0 = 64;
  fill(sheet, x0 + 6, y0 + 18, 4, 14, colour(0, 20));  // the stand
  int height = 8 + frame * 2;
  for (int y = 0; y < height; ++y) {
    int half = 1 + (height - y) / 3;
    for (int x = 8 - half; x < 8 + half; ++x) put(sheet, x0 + x, y0 + 18 - height + y, colour(1, 40 + y * 2 + frame * 4));
  }
}

Picture sprites() {
  Picture p = blank(256, 128);
  for (int side = 0; side < 8; ++side) statue_side(&p, side);
  for (int step = 0; step < 2; ++step) guard_step(&p, step);
  for (int frame = 0; frame < 3; ++frame) lamp_flame(&p, frame);
  return p;
}

// A 3 x 5 pattern per character, rows top-down, 3 bits each (high bit left).
struct Glyph {
  char c;
  uint16_t rows[5];
};
constexpr Glyph kGlyphs[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}},
    {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}}, {'F', {7, 4, 6, 4, 4}},
    {'G', {3, 4, 5, 5, 3}}, {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}}, {'J', {1, 1, 1, 5, 2}},
    {'K', {5, 5, 6, 5, 5}}, {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}},
    {'O', {2, 5, 5, 5, 2}}, {'P', {6, 5, 6, 4, 4}}, {'Q', {2, 5, 5, 6, 3}}, {'R', {6, 5, 6, 5, 5}},
    {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}}, {'U', {5, 5, 5, 5, 7}}, {'V', {5, 5, 5, 5, 2}},
    {'W', {5, 5, 7, 7, 5}}, {'X', {5, 5, 2, 5, 5}}, {'Y', {5, 5, 2, 2, 2}}, {'Z', {7, 1, 2, 4, 7}},
    {':', {0, 2, 0, 2, 0}}, {'.', {0, 0, 0, 0, 2}}, {'!', {2, 2, 2, 0, 2}}, {'-', {0, 0, 7, 0, 0}},
    {'?', {7, 1, 2, 0, 2}}, {',', {0, 0, 0, 2, 4}}, {'/', {1, 1, 2, 4, 4}}, {127, {7, 7, 7, 7, 7}},
};

// Draws a glyph doubled into the 8 x 12 cell at (x0, y0), a shadow below right.
void draw_glyph(Picture* p, int x0, int y0, const Glyph& g) {
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 3; ++col) {
      if (!((g.rows[row] >> (2 - col)) & 1)) continue;
      fill(p, x0 + 2 + col * 2, y0 + 2 + row * 2, 2, 2, colour(0, 14));
    }
  for (int row = 0; row < 5; ++row)
    for (int col = 0; col < 3; ++col)
      if ((g.rows[row] >> (2 - col)) & 1) fill(p, x0 + 1 + col * 2, y0 + 1 + row * 2, 2, 2, colour(1, 62));
}

const Glyph* find_glyph(int c) {
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return &g;
  return nullptr;
}

// Character k in cell k.
Picture font() {
  Picture p = blank(128, 96);
  for (int k = 0; k < 128; ++k)
    if (const Glyph* g = find_glyph(k)) draw_glyph(&p, (k % 16) * 8, (k / 16) * 12, *g);
  return p;
}

// "0".."9" and the blank: the 11 cells of a digit font.
Picture digits() {
  Picture p = blank(88, 12);
  for (int k = 0; k < 10; ++k) draw_glyph(&p, k * 8, 0, *find_glyph('0' + k));
  return p;
}

Picture hud() {
  Picture p = blank(800, 40);
  for (int x = 0; x < 800; ++x)
    for (int y = 0; y < 16; ++y) {
      bool edge = y == 0 || y == 15;
      put(&p, x, y, edge ? colour(0, 40) : colour(2, 10 + (y * 2 + (x / 4) % 2)));
    }
  // The timer bar: a bright half, then a dark half to scroll through.
  for (int x = 0; x < 128; ++x) fill(&p, x, 20, 1, 6, x < 64 ? colour(3, 30 + x / 4) : colour(0, 8));
  // Two signal lamps, round, for the animated overlay.
  for (int lamp = 0; lamp < 2; ++lamp)
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        int dx = 2 * x - 11, dy = 2 * y - 11;
        if (dx * dx + dy * dy < 121) put(&p, 140 + lamp * 16 + x, 20 + y, lamp ? colour(1, 20) : colour(1, 63 - (dx * dx + dy * dy) / 8));
      }
  return p;
}

// The menu's box: framed in warm light, dark inside; the menu and the title
// screen draw it alike.
void menu_box(Picture* p, int x0, int y0) {
  fill(p, x0, y0, 336, 104, colour(1, 44));
  fill(p, x0 + 2, y0 + 2, 332, 100, colour(2, 8));
}

// A round mark of d x d pixels at (x0, y0), its inside in `inner`, its rim
// (the outermost ring, when `rim` is not 0) in `rim`.
void round_mark(Picture* p, int x0, int y0, int d, uint8_t inner, uint8_t rim) {
  const int r2 = d * d, inside = (d - 2) * (d - 2);
  for (int y = 0; y < d; ++y)
    for (int x = 0; x < d; ++x) {
      int dx = 2 * x - (d - 1), dy = 2 * y - (d - 1), q = dx * dx + dy * dy;
      if (q <= r2) put(p, x0 + x, y0 + y, rim && q > inside ? rim : inner);
    }
}

// The menu's pictures: its box, the lines' bars, the frame of the chosen line
// (only its edge is drawn: colour 0 shows through), an arrow pointer outlined
// in the darkest grey, and the map's marks: the player's green dot, a thing's
// orange dot and the guard's, larger and outlined.
Picture menu() {
  Picture p = blank(336, 164);
  menu_box(&p, 0, 0);
  fill(&p, 0, 104, 304, 12, colour(1, 16));
  fill(&p, 0, 116, 304, 12, colour(1, 28));
  for (int x = 0; x < 308; ++x) put(&p, x, 128, colour(0, 60)), put(&p, x, 143, colour(0, 60));
  for (int y = 128; y < 144; ++y) put(&p, 0, y, colour(0, 60)), put(&p, 307, y, colour(0, 60));
  // The arrow: its tip at the top left, its left side upright, its slant
  // down to the right and its back edge up to the left.
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 12; ++x)
      if (x <= y && x + y <= 18) put(&p, x, 144 + y, x == 0 || x == y || x + y == 18 ? colour(0, 1) : colour(0, 63));
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      int dx = 2 * x - 8, dy = 2 * y - 8, d = dx * dx + dy * dy;
      if (d <= 81) put(&p, 16 + x, 144 + y, d <= 36 ? colour(3, 63) : colour(0, 1));
    }
  round_mark(&p, 32, 144, 5, colour(1, 63), 0);
  round_mark(&p, 40, 144, 7, colour(1, 63), colour(0, 1));
  return p;
}

// Text in the font's 3 x 5 letters, each dot `scale` pixels square, with a
// shadow `drop` pixels below right; a character takes 4 x scale pixels.
void big_text(Picture* p, int x0, int y0, const char* text, int scale, uint8_t ink, uint8_t shadow, int drop) {
  for (int pass = 0; pass < 2; ++pass)
    for (int k = 0; text[k]; ++k) {
      const Glyph* g = find_glyph(static_cast<unsigned char>(text[k]));
      if (!g) continue;
      for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
          if ((g->rows[row] >> (2 - col)) & 1) {
            int x = x0 + k * 4 * scale + col * scale, y = y0 + row * scale;
            if (pass == 0)
              fill(p, x + drop, y + drop, scale, scale, shadow);
            else
              fill(p, x, y, scale, scale, ink);
          }
    }
}

int text_width(const char* text, int scale) {
  int n = 0;
  while (text[n]) ++n;
  return n > 0 ? n * 4 * scale - scale : 0;
}

// The title screen, everything above the status bar: the evening sky with a
// few stars, the game's name, the menu's box where the menu has it (its lines
// are the title screen's own mouse texts), and the hall's battlements in the
// last light with its doorway, a lamp burning inside.
Picture title() {
  Picture p = blank(800, 584);
  for (int y = 0; y < 584; ++y)
    for (int x = 0; x < 800; ++x) {
      int level = 3 + y * 27 / 584;
      bool star = y < 300 && (x * 7919 + y * 104729) % 1499 == 0;
      put(&p, x, y, star ? colour(0, 56) : colour(2, level));
    }
  const char* name = "DRAVO";
  big_text(&p, (800 - text_width(name, 14)) / 2, 56, name, 14, colour(1, 62), colour(2, 1), 5);
  const char* under = "THE DEMO GAME";
  big_text(&p, (800 - text_width(under, 4)) / 2, 164, under, 4, colour(0, 56), colour(2, 1), 2);
  menu_box(&p, 232, 240);
  // The battlements: merlons of 40 along the wall's top at 392, bricks of
  // 64 x 32 with their mortar, darker toward the ground.
  for (int y = 360; y < 584; ++y)
    for (int x = 0; x < 800; ++x) {
      if (y < 392 && x % 80 >= 40) continue;
      int row = (y - 360) / 32;
      bool mortar = (y - 360) % 32 < 2 || (x + (row % 2) * 32) % 64 < 2;
      int shade = 24 - (y - 360) / 16;
      put(&p, x, y, mortar ? colour(0, 12) : colour(1, shade + (x / 2 * 7 + y / 2 * 3) % 8));
    }
  // The doorway: 96 wide with a round top, dark, lit from the floor by the
  // lamp that stands in it.
  for (int y = 456; y < 584; ++y)
    for (int x = 352; x < 448; ++x) {
      int dx = x - 400, dy = y - 504;
      if (y < 504 && dx * dx + dy * dy > 48 * 48) continue;
      int dy2 = y - 536, glow = 30 - (dx * dx + dy2 * dy2) / 60;
      put(&p, x, y, colour(1, std::max(2, glow)));
    }
  for (int y = 0; y < 24; ++y) {
    int half = y < 16 ? 1 + y / 4 : 5 - (y - 16) / 2;
    for (int x = 400 - half; x < 400 + half; ++x) put(&p, x, 516 + y, y > 9 && y < 20 ? 2 : colour(1, 62));
  }
  fill(&p, 397, 540, 6, 44, colour(0, 18));
  return p;
}

// The lantern in the player's hand, lit: a ring to hang it by, a cap, four
// panes round the flame, a base on a short grip in the fist, and the forearm
// in its sleeve coming up from the bottom.
Picture lantern() {
  Picture p = blank(112, 176);
  for (int y = 128; y < 176; ++y) {
    int left = 44 + (y - 128) * 14 / 47, right = 84 + (y - 128) * 16 / 47;
    for (int x = left; x < right; ++x)
      put(&p, x, y, y < 146 ? colour(1, 34 + (x - left) / 6) : colour(2, 12 + (x - left) / 5));
  }
  for (int y = 100; y < 132; ++y)
    for (int x = 38; x < 88; ++x) {
      int dx = x - 62, dy = y - 116;
      if (dx * dx * 16 * 16 + dy * dy * 25 * 25 > 25 * 25 * 16 * 16) continue;
      bool crease = y > 104 && (y - 104) % 7 == 0 && x < 78;  // the fingers round the grip
      put(&p, x, y, crease ? colour(1, 26) : colour(1, 38 + (x - 38) / 8));
    }
  fill(&p, 56, 100, 12, 8, colour(0, 16));  // the grip
  fill(&p, 26, 94, 72, 8, colour(0, 22));   // the base
  for (int y = 34; y < 94; ++y)
    for (int x = 32; x < 92; ++x) {
      bool bar = x < 36 || x >= 88;
      int dx = x - 62, dy = y - 70, d = dx * dx + dy * dy;
      int glow = 58 - d / 24;
      put(&p, x, y, bar ? colour(0, 14) : colour(1, std::max(glow, 20)));
    }
  // The flame: pointed at the top, round at its foot, white-hot inside.
  for (int y = 0; y < 28; ++y) {
    int half = y < 20 ? 1 + y / 4 : 6 - (y - 20) * 3 / 4;
    for (int x = 62 - half; x < 62 + half; ++x)
      put(&p, x, 50 + y, y > 12 && y < 25 && x > 62 - half + 1 && x < 62 + half - 2 ? 2 : colour(1, 62));
  }
  for (int y = 22; y < 34; ++y) {
    int half = 26 + (y - 22) * 8 / 12;
    for (int x = 62 - half; x < 62 + half; ++x) put(&p, x, y, colour(0, 20 + (x - 62 + half) / 8));
  }
  for (int y = 0; y < 24; ++y)
    for (int x = 50; x < 75; ++x) {
      int dx = 2 * x - 124, dy = 2 * y - 24, d = dx * dx + dy * dy;
      if (d >= 18 * 18 && d <= 23 * 23) put(&p, x, y, colour(0, 30));
    }
  return p;
}

Picture dimmer() {
  Picture p = blank(800, 584);
  for (int y = 0; y < 584; ++y)
    for (int x = (y % 2); x < 800; x += 2) put(&p, x, y, colour(0, 1));
  return p;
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

  struct Output {
    const char* name;
    Picture picture;
  } outputs[] = {
      {"DEMOPAL.PCX", ramp},          {"DEMOWALL.PCX", bricks()},  {"DEMOFLR.PCX", floor_tiles()},
      {"DEMOCEIL.PCX", ceiling_planks()}, {"DEMOSKY.PCX", sky()},  {"DEMOGRIL.PCX", grille()},
      {"DEMOSPR.PCX", sprites()},     {"DEMOHUD.PCX", hud()},      {"DEMOFONT.PCX", font()},
      {"DEMODIGI.PCX", digits()},     {"DEMOMENU.PCX", menu()},
      {"DEMODIM.PCX", dimmer()},      {"DEMOTITL.PCX", title()},   {"DEMOHAND.PCX", lantern()},
  };
  for (const Output& o : outputs)
    if (!write(folder + "/" + o.name, encode_pcx(o.picture, palette))) {
      std::fprintf(stderr, "demo_assets: cannot write into %s\n", folder.c_str());
      return 1;
    }
  return 0;
}
