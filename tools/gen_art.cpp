// Makes every picture of the game at build time: surface textures, the UI's sprites, the game's
// icon and the cross-promotion banners. Everything is drawn from shapes and seeded noise, so
// the same build always makes the same pictures and nothing binary lives in the repository.
//
// Usage: ragbox_gen_art OUTPUT_FOLDER

#include "generators.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
// Linked into the game beside the engine's own copy of the PNG writer, this one stays private.
#ifdef RAGBOX_GENERATOR_LIBRARY
#define STB_IMAGE_WRITE_STATIC
#endif
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
};

Color rgb(int hex, float a = 1.0f) {
  return {((hex >> 16) & 255) / 255.0f, ((hex >> 8) & 255) / 255.0f, (hex & 255) / 255.0f, a};
}

// Gives x at t = 0 and y at t = 1. t is not clamped, so a caller whose t can leave that range must
// clamp it first, as the gradients do.
Color mix(const Color& x, const Color& y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
          x.a + (y.a - x.a) * t};
}

// Factors above 1 lighten and stop at full brightness; alpha is left as it is, so shading never
// changes a shape's outline.
Color scale(const Color& c, float k) {
  return {std::clamp(c.r * k, 0.0f, 1.0f), std::clamp(c.g * k, 0.0f, 1.0f),
          std::clamp(c.b * k, 0.0f, 1.0f), c.a};
}

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// Coverage of a shape from its signed distance in pixels: a one-pixel soft edge.
float coverage(float distance) {
  // A centre exactly on the outline (distance 0) gets 0.5, one half a pixel inside gets 1, and one
  // half a pixel outside gets 0.
  return clamp01(0.5f - distance);
}

// A picture held as floats with straight, not premultiplied, alpha, row after row from the top.
// The fill() calls layer over what is already there, so their order is the stacking order, while
// each() overwrites. Values become bytes only in save(), so many layers do not add up 8-bit
// rounding errors.
class Canvas {
 public:
  Canvas(int w, int h, Color fill = {0, 0, 0, 0})
      : w_(w), h_(h), px_(static_cast<std::size_t>(w) * h, fill) {}
  int width() const { return w_; }
  int height() const { return h_; }
  // There is no bounds check here: x and y must lie inside the picture. blend() checks for itself,
  // so drawing that may cross the edge goes through it.
  Color& at(int x, int y) { return px_[static_cast<std::size_t>(y) * w_ + x]; }

  // Source-over blending of a colour with a coverage.
  void blend(int x, int y, const Color& c, float cover) {
    // Shapes and text may run past the border; the pixels that fall outside are dropped here.
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    const float a = clamp01(c.a * cover);
    if (a <= 0) return;
    Color& d = at(x, y);
    // Half-covered white over opaque black: a = 0.5, outA = 0.5 + 1 * 0.5 = 1, and each channel
    // becomes 0.5. On an empty pixel d.a is 0, so the division gives back exactly the colour of c
    // with alpha a. That is why the soft edge of a sprite keeps its colour instead of turning
    // dark.
    const float outA = a + d.a * (1 - a);
    if (outA <= 0) return;
    d.r = (c.r * a + d.r * d.a * (1 - a)) / outA;
    d.g = (c.g * a + d.g * d.a * (1 - a)) / outA;
    d.b = (c.b * a + d.b * d.a * (1 - a)) / outA;
    d.a = outA;
  }

  // Fills every pixel whose centre the distance function puts inside (negative), with a
  // colour that may vary over the picture.
  void fill(const std::function<float(float, float)>& sdf,
            const std::function<Color(float, float)>& paint) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const float px = x + 0.5f, py = y + 0.5f;
        const float cover = coverage(sdf(px, py));
        if (cover > 0) blend(x, y, paint(px, py), cover);
      }
  }
  void fill(const std::function<float(float, float)>& sdf, const Color& c) {
    fill(sdf, [c](float, float) { return c; });
  }
  // The same, for a shape known to lie inside a rectangle (in pixels, with its edge's one
  // pixel of smoothing): only the pixels there are tried. Small shapes on big pictures (the
  // people of a crowd) would otherwise cost a pass over the whole picture each.
  void fill(float x0, float y0, float x1, float y1,
            const std::function<float(float, float)>& sdf, const Color& c) {
    // The rectangle is widened a little and then clipped to the picture: x0 = 10.2 starts at
    // column 9, and x1 = 20.4 ends with column 21. A shape that reaches beyond its rectangle would
    // be cut off straight, so both must change together.
    const int xa = std::max(0, static_cast<int>(std::floor(x0)) - 1);
    const int ya = std::max(0, static_cast<int>(std::floor(y0)) - 1);
    const int xb = std::min(w_, static_cast<int>(std::ceil(x1)) + 1);
    const int yb = std::min(h_, static_cast<int>(std::ceil(y1)) + 1);
    for (int y = ya; y < yb; ++y)
      for (int x = xa; x < xb; ++x) {
        const float cover = coverage(sdf(x + 0.5f, y + 0.5f));
        if (cover > 0) blend(x, y, c, cover);
      }
  }

  // Stores the result of f without blending, alpha included. f may read the pixel it is about to
  // replace, which is how the vignette of homeBackground() works in place.
  void each(const std::function<Color(int, int)>& f) {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) at(x, y) = f(x, y);
  }

  bool save(const fs::path& file) const {
    std::vector<std::uint8_t> bytes(px_.size() * 4);
    for (std::size_t i = 0; i < px_.size(); ++i) {
      // Rounding, not truncating: 0.999 * 255 = 254.7 is stored as 255. The clamp comes first
      // because a value outside 0 to 1 would wrap when cast to a byte.
      bytes[i * 4 + 0] = static_cast<std::uint8_t>(std::lround(clamp01(px_[i].r) * 255));
      bytes[i * 4 + 1] = static_cast<std::uint8_t>(std::lround(clamp01(px_[i].g) * 255));
      bytes[i * 4 + 2] = static_cast<std::uint8_t>(std::lround(clamp01(px_[i].b) * 255));
      bytes[i * 4 + 3] = static_cast<std::uint8_t>(std::lround(clamp01(px_[i].a) * 255));
    }
    // An error from making the folder is not looked at, since the write below then fails and
    // returns false. The same ec is set afresh by the rename.
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // Written under a temporary name and renamed, so an interrupted build never leaves half a
    // picture behind for the game to load.
    fs::path temp = file;
    temp += ".part";
    if (!stbi_write_png(temp.string().c_str(), w_, h_, 4, bytes.data(), w_ * 4)) return false;
    fs::rename(temp, file, ec);
    return !ec;
  }

 private:
  int w_, h_;
  std::vector<Color> px_;
};

// Distance functions, in pixels.
float sdCircle(float x, float y, float cx, float cy, float r) {
  return std::hypot(x - cx, y - cy) - r;
}

// hw and hh are half sizes with the rounding included, so r should not exceed either. q is
// measured from the corner of a box shrunk by r; the hypot() part counts outside that inner box,
// the min() part inside it. With hw = hh = 10 and r = 4 around the origin, the point (10, 0) gives
// q = (4, -6) and 4 + 0 - 4 = 0, on the outline.
float sdRoundBox(float x, float y, float cx, float cy, float hw, float hh, float r) {
  const float qx = std::abs(x - cx) - hw + r, qy = std::abs(y - cy) - hh + r;
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}

// A thick line with round ends; r is half its thickness. The two ends must differ, or the division
// below is zero by zero.
float sdSegment(float x, float y, float ax, float ay, float bx, float by, float r) {
  const float pax = x - ax, pay = y - ay, bax = bx - ax, bay = by - ay;
  // How far along the line the nearest point lies, from 0 at a to 1 at b. For a line from (0, 0)
  // to (10, 0), the point (15, 0) gives 1.5 and is clamped to 1, so its distance is taken from the
  // end point.
  const float h = clamp01((pax * bax + pay * bay) / (bax * bax + bay * bay));
  return std::hypot(pax - bax * h, pay - bay * h) - r;
}

// A convex polygon (points in order): the largest signed distance to its edges' lines, which is
// exact enough for one-pixel edges.
float sdConvex(float x, float y, const std::vector<std::array<float, 2>>& pts) {
  float d = -1e9f;
  const std::size_t n = pts.size();
  float area = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& a = pts[i];
    const auto& b = pts[(i + 1) % n];
    // The sum is twice the signed area, and its sign tells which way round the points are listed.
    // Callers may therefore use either direction.
    area += a[0] * b[1] - b[0] * a[1];
  }
  const float sign = area > 0 ? 1.0f : -1.0f;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& a = pts[i];
    const auto& b = pts[(i + 1) % n];
    const float ex = b[0] - a[0], ey = b[1] - a[1];
    const float len = std::hypot(ex, ey);
    // The edge's normal, turned to point outward. For the square (0,0), (1,0), (1,1), (0,1) the
    // area sum is 2, so sign is 1, and the first edge (1, 0) gives the normal (0, -1), away from
    // the square. Two equal neighbouring points would make len zero.
    const float nx = ey / len * sign, ny = -ex / len * sign;
    d = std::max(d, (x - a[0]) * nx + (y - a[1]) * ny);
  }
  return d;
}

// Seeded value noise, so textures have grain without any stored data.
std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  // Unsigned arithmetic wraps by definition, so the same three inputs give the same value on each
  // run. Changing a constant here changes all the grain, the crowd and the camera flashes at once.
  std::uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// A fixed pseudo-random value from 0 to 1, both ends included, for one lattice point. Negative
// coordinates are fine: the cast to unsigned wraps them to distinct values.
float lattice(int x, int y, std::uint32_t seed) {
  return static_cast<float>(
             hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), seed) & 0xffff) /
         65535.0f;
}

// Tileable noise: lattice coordinates wrap at `period` cells.
float noise(float x, float y, int period, std::uint32_t seed) {
  // floor() rather than a plain cast, which would round -0.5 up to 0 and make the fraction
  // negative.
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const float fx = x - x0, fy = y - y0;
  // The % operator keeps the sign of its left side, hence the second step: with a period of 8, -1
  // gives -1 + 8 = 7, the last cell, and 8 gives 0.
  auto w = [period](int v) { return ((v % period) + period) % period; };
  // Eases the fraction so that the slope is zero at each lattice point, which hides the grid's
  // creases: 0.25 becomes about 0.16, while 0, 0.5 and 1 stay where they are.
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  const float a = lattice(w(x0), w(y0), seed), b = lattice(w(x0 + 1), w(y0), seed);
  const float c = lattice(w(x0), w(y0 + 1), seed), d = lattice(w(x0 + 1), w(y0 + 1), seed);
  // Bilinear interpolation multiplied out. At sx = sy = 1 the terms cancel down to d, and at sx =
  // 1, sy = 0 to b.
  return a + (b - a) * sx + (c - a) * sy + (a - b - c + d) * sx * sy;
}

// Layers noise at doubling frequency and halving strength. u and v run from 0 to 1 across the
// picture, and each layer wraps at exactly its own cell count, so the values at 0 and 1 agree and
// the picture tiles. octaves must be at least 1, or the final division has nothing to divide by.
float fbm(float u, float v, int baseCells, std::uint32_t seed, int octaves = 4) {
  float sum = 0, amp = 0.5f, total = 0;
  int cells = baseCells;
  for (int o = 0; o < octaves; ++o) {
    // The seed moves with the octave, so the layers read different lattice values instead of
    // repeating one pattern at several sizes.
    sum += amp * noise(u * cells, v * cells, cells, seed + o * 17);
    total += amp;
    amp *= 0.5f;
    cells *= 2;
  }
  // Dividing by the summed strengths keeps the result in 0 to 1: four octaves add up to 0.5 + 0.25
  // + 0.125 + 0.0625 = 0.9375.
  return sum / total;
}

// A 5x7 pixel font for the banners' titles: capitals, digits and a few signs.
const char* glyph(char c) {
  // A letter is one string of 35 characters, seven rows of five from the top, with '#' for a set
  // pixel. Character row * 5 + column belongs to that pixel, so spaces at the ends of rows must be
  // kept.
  switch (c) {
    case 'A':
      return " ### #   ##   #######   ##   ##   #";
    case 'B':
      return "#### #   ##   ##### #   ##   ##### ";
    case 'C':
      return " ### #   ##    #    #    #   # ### ";
    case 'D':
      return "#### #   ##   ##   ##   ##   ##### ";
    case 'E':
      return "######    #    #### #    #    #####";
    case 'F':
      return "######    #    #### #    #    #    ";
    case 'G':
      return " ### #   ##    # ####   ##   # ### ";
    case 'H':
      return "#   ##   ##   #######   ##   ##   #";
    case 'I':
      return " ###   #    #    #    #    #   ### ";
    case 'J':
      return "  ###   #    #    #    ##   # ###  ";
    case 'K':
      return "#   ##  # # #  ##   # #  #  # #   #";
    case 'L':
      return "#    #    #    #    #    #    #####";
    case 'M':
      return "#   ### ### # ##   ##   ##   ##   #";
    case 'N':
      return "#   ###  ## # ##  ###   ##   ##   #";
    case 'O':
      return " ### #   ##   ##   ##   ##   # ### ";
    case 'P':
      return "#### #   ##   ##### #    #    #    ";
    case 'Q':
      return " ### #   ##   ##   ## # ##  #  ## #";
    case 'R':
      return "#### #   ##   ##### # #  #  # #   #";
    case 'S':
      return " ####    #     ###     #    #####  ";
    case 'T':
      return "#####  #    #    #    #    #    #  ";
    case 'U':
      return "#   ##   ##   ##   ##   ##   # ### ";
    case 'V':
      return "#   ##   ##   ##   ##   # # #   #  ";
    case 'W':
      return "#   ##   ##   ## # ## # ## # # # # ";
    case 'X':
      return "#   ##   # # #   #   # # #   ##   #";
    case 'Y':
      return "#   ##   # # #   #    #    #    #  ";
    case 'Z':
      return "#####    #   #   #   #   #    #####";
    case '0':
      return " ### #   ##  ### # ###  ##   # ### ";
    case '1':
      return "  #   ##    #    #    #    #   ### ";
    case '2':
      return " ### #   #    #  ##  #   #    #####";
    case '3':
      return " ### #   #    #  ##     ##   # ### ";
    case '4':
      return "   #   ##  # # #  # #####   #    # ";
    case '5':
      return "######    ####     #    ##   # ### ";
    case '6':
      return " ### #    #    #### #   ##   # ### ";
    case '7':
      return "#####    #   #   #    #    #    #  ";
    case '8':
      return " ### #   ##   # ### #   ##   # ### ";
    case '9':
      return " ### #   ##   # ####    #    # ### ";
    case '!':
      return "  #    #    #    #    #         #  ";
    case '-':
      return "               ###               ";
    default:
      // Spaces and lower-case letters end up here too. drawText() draws nothing for them but still
      // moves on by one letter.
      return nullptr;
  }
}

// Draws text with rounded dots: each font pixel becomes a filled rounded square of `cell`.
void drawText(Canvas& c, const std::string& text, float x, float y, float cell, const Color& color,
              const Color& shadow) {
  // The shadow of the whole text is drawn before any letter, so that no letter's shadow falls on
  // its neighbour. It lies 0.35 of a cell to the right and down, 2.8 pixels for a cell of 8.
  for (int pass = 0; pass < 2; ++pass) {
    float cx = x;
    const float off = pass == 0 ? cell * 0.35f : 0.0f;
    const Color& col = pass == 0 ? shadow : color;
    for (char ch : text) {
      const char* g = glyph(ch);
      if (g) {
        for (int row = 0; row < 7; ++row)
          for (int colIdx = 0; colIdx < 5; ++colIdx) {
            const std::size_t i = static_cast<std::size_t>(row * 5 + colIdx);
            // The length check lets a string be shorter than the grid: pixels past its end count
            // as empty and are not read.
            if (i >= std::char_traits<char>::length(g) || g[i] != '#') continue;
            const float px = cx + colIdx * cell + cell * 0.5f + off;
            const float py = y + row * cell + cell * 0.5f + off;
            const float h = cell * 0.5f;
            // Visits only the square around this dot plus a pixel for its soft edge: with a cell
            // of 8 the half size is 4, so about five pixels each way from the centre. blend()
            // drops whatever lies off the picture.
            for (int yy = static_cast<int>(py - h - 1); yy <= static_cast<int>(py + h + 1); ++yy)
              for (int xx = static_cast<int>(px - h - 1); xx <= static_cast<int>(px + h + 1); ++xx)
                c.blend(xx, yy, col,
                        coverage(sdRoundBox(xx + 0.5f, yy + 0.5f, px, py, h, h, h * 0.35f)));
          }
      }
      // Five columns and one empty column between letters; textWidth() counts on the same six.
      cx += 6 * cell;
    }
  }
}

// Six cells per letter without the gap after the last one: "PLAY" is 4 * 6 - 1 = 23 cells, 69
// pixels at a cell of 3. The shadow's offset is not counted.
float textWidth(const std::string& text, float cell) {
  return text.empty() ? 0 : (6 * static_cast<float>(text.size()) - 1) * cell;
}

// Textures of the 3D world. Every one tiles, so a floor can repeat it.

Canvas noiseTexture(int size, Color dark, Color light, int cells, std::uint32_t seed,
                    int octaves = 4) {
  Canvas c(size, size);
  c.each([&](int x, int y) {
    // x / size stops just short of 1, at 127/128 for a size of 128, so the first column of the
    // next repeat carries on where the last one ends.
    const float n =
        fbm(static_cast<float>(x) / size, static_cast<float>(y) / size, cells, seed, octaves);
    return mix(dark, light, n);
  });
  return c;
}

// Woven cloth: a fine cross-hatch over grain.
Canvas weave(int size, Color base, std::uint32_t seed) {
  Canvas c(size, size);
  c.each([&](int x, int y) {
    const float n = fbm(static_cast<float>(x) / size, static_cast<float>(y) / size, 8, seed, 3);
    // A wave four pixels long: columns 0 to 3 give 0.5, 1, 0.5 and 0. The size must be a multiple
    // of four for the threads to meet when the texture repeats.
    const float warp = 0.5f + 0.5f * std::sin(x * 3.14159f / 2.0f);
    const float weft = 0.5f + 0.5f * std::sin(y * 3.14159f / 2.0f);
    // Blocks of two by two pixels take turns between the two thread directions, which makes the
    // over-and-under look. k runs from 0.86 to 1.01, and scale() clamps the small excess.
    const float k = 0.86f + 0.1f * n + 0.05f * ((x / 2 + y / 2) % 2 ? warp : weft);
    return scale(base, k);
  });
  return c;
}

Canvas stripes(int size, Color base, Color stripe, std::uint32_t seed) {
  Canvas c = weave(size, base, seed);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float u = static_cast<float>(x) / size;
      // Two side stripes, as on a boxer's shorts; soft edges so mipmaps stay clean.
      const float d = std::min(std::abs(u - 0.25f), std::abs(u - 0.75f));
      // (0.06 - d) * size is the distance to the stripe's edge in pixels, so the edge fades over
      // one pixel at any size. Each stripe is 0.12 of the width, about 15 pixels out of 128.
      const float cover = clamp01((0.06f - d) * size + 0.5f);
      c.blend(x, y, stripe, cover);
    }
  return c;
}

Canvas planks(int size, std::uint32_t seed) {
  Canvas c(size, size);
  const int boards = 4;
  c.each([&](int x, int y) {
    // The boards are vertical strips: at a size of 256 each is 64 pixels wide, and column 64 is
    // the first of board 1. The number moves the noise and its seed, so that no two boards share a
    // grain.
    const int board = x * boards / size;
    const float u = static_cast<float>(x) / size, v = static_cast<float>(y) / size;
    // Down the picture v * 4 covers four whole periods of the noise, so top and bottom meet.
    // Across it the noise does not wrap, but the picture's sides lie in the dark seams, where the
    // jump does not show.
    const float grain = fbm(u * 0.5f + board * 0.37f, v * 4.0f, 4, seed + board, 4);
    // 18 half turns make nine whole waves from top to bottom, which is what lets the rings tile;
    // an odd factor would leave them half a wave apart at the border. The grain bends the rings by
    // shifting their phase.
    const float rings = 0.5f + 0.5f * std::sin((v * 18.0f + grain * 6.0f) * 3.14159f);
    Color base = mix(rgb(0x8a5a32), rgb(0xc08a55), 0.35f + 0.4f * grain + 0.15f * rings);
    // One lattice value per board sets its overall shade, between 0.9 and 1.1 of the base colour.
    base = scale(base, 0.9f + 0.2f * lattice(board, 3, seed));
    const int edge = x % (size / boards);
    // Darkens the first two columns and the last one of each 64, which together make a seam three
    // pixels wide between neighbouring boards, including across a repeat.
    if (edge < 2 || edge > size / boards - 2) base = scale(base, 0.55f);
    return base;
  });
  return c;
}

Canvas tatami(int size, std::uint32_t seed) {
  Canvas c(size, size);
  c.each([&](int x, int y) {
    const float v = static_cast<float>(y) / size;
    // Reeds four rows apart, running across the mat: rows 0 to 3 give 0.5, 1, 0.5 and 0.
    const float reed = 0.5f + 0.5f * std::sin(y * 3.14159f * 0.5f);
    const float n = fbm(static_cast<float>(x) / size, v, 8, seed, 3);
    Color base = mix(rgb(0xa9b468), rgb(0xd4d28e), 0.3f * reed + 0.5f * n);
    if (x < 10 || x > size - 10) base = rgb(0x2d3b2a);  // cloth border of the mat
    return base;
  });
  return c;
}

Canvas tiles(int size, Color a, Color b, std::uint32_t seed) {
  Canvas c(size, size);
  // The count must stay even, or two tiles of the same colour would touch where the texture
  // repeats. It should also divide the size, so that the joints fall on the tiles' borders.
  const int n = 4;
  c.each([&](int x, int y) {
    const int cx = x * n / size, cy = y * n / size;
    const float g = fbm(static_cast<float>(x) / size, static_cast<float>(y) / size, 8, seed, 3);
    Color base = ((cx + cy) % 2 ? a : b);
    base = scale(base, 0.9f + 0.18f * g);
    const int ex = x % (size / n), ey = y % (size / n);
    // Each tile draws the joint only on its left and top side; the next tile supplies the others.
    // Drawing all four would double the joints.
    if (ex < 2 || ey < 2) base = scale(base, 0.6f);
    return base;
  });
  return c;
}

Canvas rope(int size, Color base, std::uint32_t seed) {
  Canvas c(size, size);
  c.each([&](int x, int y) {
    // The phase grows with x + y, which makes the strands diagonal. It passes four whole turns
    // over the size, 16 pixels each at 64, so the pattern meets itself in both directions.
    const float twist = 0.5f + 0.5f * std::sin((x + y * 1.0f) * 3.14159f * 4.0f / size * 2.0f);
    const float n = fbm(static_cast<float>(x) / size, static_cast<float>(y) / size, 8, seed, 2);
    return scale(base, 0.72f + 0.3f * twist + 0.08f * n);
  });
  return c;
}

// The crowd behind the ring: rows of heads and shoulders in varied colours.
Canvas crowd(int w, int h, std::uint32_t seed) {
  Canvas c(w, h, rgb(0x1a1c24));
  const Color shirts[] = {rgb(0xc23b3b), rgb(0x3b6ec2), rgb(0xe0c341), rgb(0x4fa35a),
                          rgb(0xdedede), rgb(0x8d4fb0), rgb(0x2b2b2b), rgb(0xe07a33)};
  const Color skins[] = {rgb(0xf1c9a5), rgb(0xd9a27a), rgb(0xa86f47), rgb(0x6e4630)};
  const int rows = 5;
  // Rows are drawn from the back, at the top, to the front, so that nearer people cover those
  // behind. Towards the front they also grow wider apart, from 22 to 34 pixels, and brighter, from
  // 0.55 to 0.95 of their colour.
  for (int r = 0; r < rows; ++r) {
    const float rowY = h * (0.25f + 0.17f * r);
    const float spacing = 22.0f + r * 3.0f;
    // Runs one spacing past the right edge, so that the random shifts leave no gap there; what
    // sticks out is clipped.
    for (int i = 0; i * spacing < w + spacing; ++i) {
      // One hash per person supplies all the choices: different bits pick the small shifts, the
      // shirt and the skin, so a person depends only on row, place and seed.
      const std::uint32_t hv =
          hash(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(r), seed);
      // Shifts a person by -3 to 3 pixels, and each odd row by half a spacing so that heads show
      // between the shoulders in front.
      const float x = i * spacing + (hv % 7) - 3 + (r % 2) * spacing * 0.5f;
      const float y = rowY + static_cast<float>((hv >> 3) % 5);
      const Color shirt = scale(shirts[(hv >> 5) % 8], 0.55f + 0.1f * r);
      const Color skin = scale(skins[(hv >> 9) % 4], 0.55f + 0.1f * r);
      const float sr = spacing * 0.48f;
      // The rectangle matches the body below it: centre at y + 1.2 sr and half height sr give y +
      // 0.2 sr to y + 2.2 sr. Changing the one without the other would clip the shoulders.
      c.fill(x - sr, y + sr * 0.2f, x + sr, y + sr * 2.2f,
             [&](float px,
                 float py) { return sdRoundBox(px, py, x, y + sr * 1.2f, sr, sr, sr * 0.7f); },
             shirt);
      // Drawn after the body, so the head covers the top of the shirt.
      const float head = sr * 0.45f;
      c.fill(x - head, y - head, x + head, y + head,
             [&](float px, float py) { return sdCircle(px, py, x, y, head); }, skin);
    }
  }
  return c;
}

// The home screen's background: an arena at night under spotlights, with the crowd below.
// The second picture moves the lights and sets off camera flashes in the crowd, so the
// menu's alternating background looks like a live show.
Canvas homeBackground(int w, int h, bool flashes) {
  Canvas c(w, h);
  const float lights[2][3] = {{0.22f, 0.5f, 0.78f}, {0.28f, 0.47f, 0.72f}};
  const float* lx = lights[flashes ? 1 : 0];
  c.each([&](int x, int y) {
    const float fx = (x + 0.5f) / w, fy = (y + 0.5f) / h;
    // Brightest a little above the middle and fading outward; squaring it on the next line pulls
    // the light together around the centre.
    const float glow = clamp01(1.0f - std::hypot(fx - 0.5f, (fy - 0.45f) * 1.4f) * 1.3f);
    Color base = mix(rgb(0x070b1c), rgb(0x1d3a7a), glow * glow);
    for (int i = 0; i < 3; ++i) {
      // A cone of light from the top edge widening downward.
      const float spread = 0.04f + 0.22f * fy;
      // Distance from the beam's axis, with 1 at its edge. The axis leans towards the middle on
      // its way down: the light at 0.22 reaches 0.22 + 0.28 * 0.6 = 0.388 at the bottom, while the
      // half width grows from 0.04 to 0.26.
      const float d = std::abs(fx - (lx[i] + (fy - 0.0f) * (0.5f - lx[i]) * 0.6f)) / spread;
      // At its axis a beam mixes in 22 percent of the light colour at the top and about 7 percent
      // at the bottom. Each beam is mixed over the last, so crossing beams get brighter without
      // passing the light's own colour.
      const float beam = clamp01(1.0f - d) * (1.0f - fy * 0.7f) * 0.22f;
      base = mix(base, rgb(0xdbe8ff), beam);
    }
    return base;
  });
  // The ring's ropes across the lower part.
  for (int r = 0; r < 3; ++r) {
    const float y = h * (0.70f + 0.045f * r);
    const Color rope = r == 1 ? rgb(0xf2f2f2, 0.8f) : rgb(0xd83a3a, 0.85f);
    // The distance depends on y alone, which makes a band five pixels high over the full width.
    c.fill(0.0f, y - 2.5f, static_cast<float>(w), y + 2.5f,
           [&](float px, float py) { return std::abs(py - y) - 2.5f + 0.0f * px; }, rope);
  }
  const int ch = h / 4;
  // The seeds differ, so the people change between the two pictures as well as the lights.
  Canvas people = crowd(w, ch, flashes ? 31 : 30);
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < w; ++x) {
      const Color& p = people.at(x, y);
      // Blue is dimmed less than red and green, which gives the crowd a cool night tint.
      c.blend(x, h - ch + y, Color{p.r * 0.8f, p.g * 0.8f, p.b * 0.9f, 1}, p.a);
    }
  if (flashes) {
    for (int i = 0; i < 14; ++i) {
      // Hashed from the index with a fixed seed, so the flashes land in the same places on each
      // run. The low bits choose x and the higher ones y.
      const std::uint32_t hv = hash(static_cast<std::uint32_t>(i), 7u, 99u);
      const float x = static_cast<float>(hv % static_cast<std::uint32_t>(w));
      // Keeps the flashes within the crowd's strip: for a height of 540 the strip is 135 rows, and
      // the centres fall on rows 432 to 498.
      const float y = h - ch * 0.8f + static_cast<float>((hv >> 8) % static_cast<std::uint32_t>(ch / 2));
      c.fill(x - 5.0f, y - 5.0f, x + 5.0f, y + 5.0f,
             [&](float px, float py) { return sdCircle(px, py, x, y, 5.0f); }, rgb(0xffffff, 0.9f));
    }
  }
  // A dark vignette keeps the menu's controls readable at the edges.
  c.each([&](int x, int y) {
    Color p = c.at(x, y);
    const float fx = (x + 0.5f) / w - 0.5f, fy = (y + 0.5f) / h - 0.5f;
    // 1 in the middle and 0.45 in the corners, where fx * fx + fy * fy reaches about 0.5.
    const float v = clamp01(1.0f - (fx * fx + fy * fy) * 1.1f);
    return Color{p.r * v, p.g * v, p.b * v, 1};
  });
  return c;
}

// UI sprites. Shapes are drawn white or in light greys so the UI can tint them; the coin keeps
// its gold.

Canvas button(int w, int h, bool pressed) {
  Canvas c(w, h);
  const float r = h * 0.32f;
  // The body's top edge stays put and its bottom edge moves: at a height of 96 it spans 4 to 88
  // when raised and 4 to 92 when pressed. The shadow ends at 94, so a pressed button shows less of
  // it and looks pushed down.
  const float lift = pressed ? 0.0f : 4.0f;
  // Shadow, body with a top-lit gradient, rim.
  c.fill(
      [&](float x, float y) {
        return sdRoundBox(x, y, w / 2.0f, h / 2.0f + 2, w / 2.0f - 2, h / 2.0f - 4, r);
      },
      Color{0, 0, 0, 0.35f});
  c.fill(
      [&](float x, float y) {
        return sdRoundBox(x, y, w / 2.0f, h / 2.0f - lift / 2, w / 2.0f - 3,
                          h / 2.0f - 4 - lift / 2, r);
      },
      [&](float, float y) { return mix(rgb(0xffffff), rgb(0xc8c8c8), clamp01(y / h)); });
  // The rim follows the outline of the body, 1.2 pixels to either side, so it must use the very
  // same box; a change to the body's size belongs in both places.
  c.fill(
      [&](float x, float y) {
        return std::abs(sdRoundBox(x, y, w / 2.0f, h / 2.0f - lift / 2, w / 2.0f - 3,
                                   h / 2.0f - 4 - lift / 2, r)) -
               1.2f;
      },
      Color{0.55f, 0.55f, 0.6f, 0.9f});
  return c;
}

Canvas buttonBackground(int w, int h, Color top, Color bottom) {
  Canvas c(w, h);
  const float r = h * 0.3f;
  c.fill(
      [&](float x, float y) {
        return sdRoundBox(x, y, w / 2.0f, h / 2.0f, w / 2.0f - 2, h / 2.0f - 2, r);
      },
      [&](float, float y) { return mix(top, bottom, clamp01(y / h)); });
  // White at 0.55 lets the gradient show through, so the rim takes on a light version of each
  // button's own colour.
  c.fill(
      [&](float x, float y) {
        return std::abs(sdRoundBox(x, y, w / 2.0f, h / 2.0f, w / 2.0f - 3, h / 2.0f - 3, r)) - 1.5f;
      },
      Color{1, 1, 1, 0.55f});
  return c;
}

Canvas panel(int w, int h) {
  Canvas c(w, h);
  const float r = 28;
  c.fill(
      [&](float x, float y) {
        return sdRoundBox(x, y, w / 2.0f, h / 2.0f, w / 2.0f - 2, h / 2.0f - 2, r);
      },
      [&](float, float y) {
        return mix(Color{0.16f, 0.18f, 0.24f, 0.94f}, Color{0.09f, 0.1f, 0.14f, 0.94f},
                   clamp01(y / h));
      });
  // The rim is inset two pixels more than the body, and its radius is two smaller. The corner
  // centres therefore coincide and the border keeps an even distance around the bends.
  c.fill(
      [&](float x, float y) {
        return std::abs(sdRoundBox(x, y, w / 2.0f, h / 2.0f, w / 2.0f - 4, h / 2.0f - 4, r - 2)) -
               1.5f;
      },
      Color{1, 1, 1, 0.35f});
  return c;
}

using Shape = std::function<float(float, float)>;

// The shape is read in pixels of the finished picture and is not scaled to size, so a shape
// designed for 128 needs a size of 128.
Canvas icon(int size, const Shape& shape, Color color = {1, 1, 1, 1}) {
  Canvas c(size, size);
  c.fill(shape, color);
  return c;
}

Canvas coin(int s) {
  Canvas c(s, s);
  const float m = s / 2.0f;
  c.fill([&](float x, float y) { return sdCircle(x, y, m, m, m - 2); }, rgb(0xb8860b));
  // The face sits one pixel higher than the disc under it, so the dark edge is about four pixels
  // at the top and six at the bottom, which gives the coin some thickness.
  c.fill([&](float x, float y) { return sdCircle(x, y, m, m - 1, m - 7); },
         [&](float x, float y) {
           return mix(rgb(0xffe27a), rgb(0xf0b429), clamp01((x + y) / (2.0f * s)));
         });
  c.fill([&](float x, float y) { return std::abs(sdCircle(x, y, m, m - 1, m * 0.62f)) - 1.5f; },
         rgb(0xc9921a));
  // A star stamped in the middle.
  std::vector<std::array<float, 2>> tri;
  c.fill(
      [&](float x, float y) {
        const float a = std::atan2(y - m, x - m), r = std::hypot(x - m, y - m);
        const float k = std::cos(2.5f * (a + 1.5708f)) * 0.5f + 0.5f;
        return r - m * (0.22f + 0.2f * std::pow(k, 3.0f));
      },
      rgb(0xc9921a));
  return c;
}

Canvas glove(int s, Color leather, Color cuff) {
  Canvas c(s, s);
  // All coordinates below are written for a picture of 256 pixels and shrunk by k, 0.5 for the
  // 128-pixel sprite.
  const float k = s / 256.0f;
  c.fill(
      [&](float x, float y) { return sdRoundBox(x, y, 128 * k, 200 * k, 52 * k, 34 * k, 14 * k); },
      cuff);
  // The fist and the thumb are two circles joined into one shape, so they share one shading
  // without a line between them. Drawn after the cuff, they cover its upper edge.
  c.fill(
      [&](float x, float y) {
        return std::min(sdCircle(x, y, 128 * k, 112 * k, 78 * k),
                        sdCircle(x, y, 62 * k, 140 * k, 34 * k));
      },
      [&](float x, float y) {
        // Light from the upper left: 1 at the point (100, 80), falling to 0 at 150 design pixels
        // away. With white leather the lit side stops at white, as scale() clamps.
        const float l = clamp01(1.0f - std::hypot(x - 100 * k, y - 80 * k) / (150 * k));
        return mix(scale(leather, 0.7f), scale(leather, 1.25f), l);
      });
  c.fill(
      [&](float x, float y) { return sdSegment(x, y, 90 * k, 150 * k, 150 * k, 160 * k, 3 * k); },
      scale(leather, 0.55f));
  return c;
}

// A smaller copy of a square picture, each pixel the average of the block it covers, weighted
// by alpha so that transparent edges do not darken. The desktop's icon theme wants the icon at
// fixed sizes, and a box filter is what keeps small sizes crisp without ringing.
Canvas downscale(Canvas& source, int size) {
  Canvas out(size, size);
  // The source must be square and no smaller than size. Enlarging would leave some blocks without
  // any source pixel.
  const double scale = static_cast<double>(source.width()) / size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // The end of one block is computed just as the start of the next, so they meet without gap
      // or overlap even when the sizes do not divide: from 256 to 24 the first columns cover 0 to
      // 9 and 10 to 20.
      const int x0 = static_cast<int>(x * scale), x1 = static_cast<int>((x + 1) * scale);
      const int y0 = static_cast<int>(y * scale), y1 = static_cast<int>((y + 1) * scale);
      double r = 0, g = 0, b = 0, a = 0;
      int n = 0;
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx, ++n) {
          const Color& p = source.at(sx, sy);
          // Colour is summed by alpha and divided by the alpha sum, while alpha itself is divided
          // by the pixel count. One opaque red pixel among three empty ones gives pure red at
          // alpha 0.25, not a dark red.
          r += p.r * p.a;
          g += p.g * p.a;
          b += p.b * p.a;
          a += p.a;
        }
      Color& d = out.at(x, y);
      // A block without any alpha keeps the empty pixel that the canvas started with, which avoids
      // dividing by zero.
      if (a > 0) d = Color{static_cast<float>(r / a), static_cast<float>(g / a),
                           static_cast<float>(b / a), static_cast<float>(a / n)};
    }
  return out;
}

}  // namespace

// Draws and writes the whole set into the folder in argv[1]. Gives 2 for a wrong argument count, 1
// when at least one picture could not be written, and 0 otherwise. A failed picture does not stop
// the run, so one run reports them all.
int ragboxGenerateArt(int argc, char** argv) {
#ifdef RAGBOX_GENERATOR_LIBRARY
  // In the game the pictures are made while the player waits and are never downloaded, so
  // writing them fast matters more than writing them small: no row filters, light deflate.
  stbi_write_force_png_filter = 0;
  stbi_write_png_compression_level = 1;
#endif
  if (argc != 2) {
    std::fprintf(stderr, "usage: ragbox_gen_art OUTPUT_FOLDER\n");
    return 2;
  }
  const fs::path out = argv[1];
  int failures = 0;
  // The name may contain a folder such as "tex/"; Canvas::save() creates it. Failures are counted
  // here and turned into the exit code at the end.
  auto save = [&](const Canvas& c, const std::string& name) {
    if (!c.save(out / (name + ".png"))) {
      std::fprintf(stderr, "ragbox_gen_art: cannot write %s\n",
                   (out / (name + ".png")).string().c_str());
      ++failures;
    }
  };

  // Surfaces of the fighters and the arenas.
  save(noiseTexture(128, rgb(0xe9d2bc), rgb(0xfff1e4), 8, 11, 3), "tex/skin");
  // The seeds differ from one surface to the next, so that textures of the same size and cell
  // count do not show the same grain.
  save(noiseTexture(128, rgb(0xc8c8c8), rgb(0xffffff), 6, 12, 3), "tex/leather");
  save(weave(128, rgb(0xf2f2f2), 13), "tex/cloth");
  // Stripe and base have the same colour here, so the stripes show only as smooth bands where the
  // weave's shading is covered.
  save(stripes(128, rgb(0xf2f2f2), rgb(0xf2f2f2), 14), "tex/stripes_plain");
  save(stripes(128, rgb(0xf2f2f2), rgb(0x2a57c9), 15), "tex/stripes_blue");
  save(stripes(128, rgb(0xf2f2f2), rgb(0xc92a2a), 16), "tex/stripes_red");
  save(weave(256, rgb(0xe8e4da), 17), "tex/canvas");
  save(planks(256, 18), "tex/wood");
  save(tatami(256, 19), "tex/tatami");
  save(noiseTexture(256, rgb(0xc9b287), rgb(0xe8d6ac), 8, 20, 5), "tex/sand");
  save(noiseTexture(256, rgb(0x7d7f85), rgb(0xa9abb0), 8, 21, 5), "tex/concrete");
  save(tiles(256, rgb(0x3c4a66), rgb(0x56688c), 22), "tex/tiles");
  save(tiles(256, rgb(0xb3a58f), rgb(0xc9bda6), 26), "tex/stone");
  save(rope(64, rgb(0xf0f0f0), 23), "tex/rope");
  save(noiseTexture(64, rgb(0xb8bcc4), rgb(0xe6e9ee), 4, 24, 3), "tex/metal");
  save(crowd(512, 128, 25), "tex/crowd");

  // UI sprites: generic pieces the screens are built from.
  save(button(256, 96, false), "ui/button");
  save(button(256, 96, true), "ui/button_pressed");
  save(buttonBackground(256, 96, rgb(0x4aa3ff), rgb(0x1f5fbf)), "ui/button_bg0");
  save(buttonBackground(256, 96, rgb(0xff6b5a), rgb(0xb5261a)), "ui/button_bg1");
  save(buttonBackground(256, 96, rgb(0x6fd46a), rgb(0x2d8a2a)), "ui/button_bg2");
  save(panel(512, 384), "ui/panel");
  // The icons below mix m with plain numbers meant for a side of 128, so changing s alone would
  // pull their parts apart.
  const int s = 128;
  const float m = s / 2.0f;
  save(icon(s, [&](float x, float y) { return sdCircle(x, y, m, m, m - 2); }), "ui/circle");
  save(icon(s,
            [&](float x, float y) {
              // Subtracting 4 moves each side outward by four pixels, so the triangle comes out
              // larger than its three points.
              return sdConvex(x, y, {{86, 20}, {86, 108}, {30, 64}}) - 4;
            }),
       "ui/arrow_left");
  save(icon(s,
            [&](float x, float y) {
              return sdConvex(x, y, {{42, 20}, {98, 64}, {42, 108}}) - 4;
            }),
       "ui/arrow_right");
  save(coin(s), "ui/coin");
  save(icon(s,
            [&](float x, float y) {
              const float body = sdRoundBox(x, y, m, 80, 36, 30, 8);
              // A ring of radius 22 and 14 pixels thick, cut off below y = 56. The body starts at
              // y = 50, so the two overlap and no gap shows.
              const float shackle = std::max(std::abs(sdCircle(x, y, m, 48, 22)) - 7, y - 56);
              const float hole = sdCircle(x, y, m, 78, 7);
              // The hole is cut last, out of the joined shape, and stays transparent, so what lies
              // behind the icon shows through it.
              return std::max(std::min(body, shackle), -hole);
            }),
       "ui/lock");
  save(icon(s,
            [&](float x, float y) {
              // Both strokes share the point (52, 92), and their round ends make a smooth corner
              // there.
              return std::min(sdSegment(x, y, 26, 66, 52, 92, 10),
                              sdSegment(x, y, 52, 92, 102, 34, 10));
            }),
       "ui/tick");
  // The box and the cone of the loudspeaker, shared by the next two icons so that switching the
  // sound does not make the drawing jump.
  auto speaker = [&](float x, float y) {
    return std::min(sdRoundBox(x, y, 30, m, 12, 16, 3),
                    sdConvex(x, y, {{30, 48}, {62, 20}, {62, 108}, {30, 80}}));
  };
  save(icon(s,
            [&](float x, float y) {
              // A ring 10 pixels thick around the cone's wide end, of which only the part right of
              // x = 70 is kept. The height limit further down trims it again, leaving a short arc.
              const float wave1 = std::max(std::abs(sdCircle(x, y, 62, m, 20)) - 5, 70 - x);
              const float wave2 = std::max(std::abs(sdCircle(x, y, 62, m, 38)) - 5, 74 - x);
              return std::min({speaker(x, y), std::max(wave1, std::abs(y - m) - 22),
                               std::max(wave2, std::abs(y - m) - 36)});
            }),
       "ui/sound_on");
  save(icon(s,
            [&](float x, float y) {
              return std::min({speaker(x, y), sdSegment(x, y, 76, 46, 108, 82, 6),
                               sdSegment(x, y, 76, 82, 108, 46, 6)});
            }),
       "ui/sound_off");
  save(icon(s,
            [&](float x, float y) {
              return std::min(sdRoundBox(x, y, 44, m, 12, 40, 4),
                              sdRoundBox(x, y, 84, m, 12, 40, 4));
            }),
       "ui/pause");
  save(icon(s,
            [&](float x, float y) {
              return sdConvex(x, y, {{38, 22}, {104, 64}, {38, 106}}) - 4;
            }),
       "ui/play");
  save(icon(s,
            [&](float x, float y) {
              return std::min(sdSegment(x, y, 30, 30, 98, 98, 10),
                              sdSegment(x, y, 30, 98, 98, 30, 10));
            }),
       "ui/close");
  save(icon(s,
            [&](float x, float y) {
              const float roof = sdConvex(x, y, {{m, 16}, {112, 64}, {16, 64}}) - 2;
              const float house = sdRoundBox(x, y, m, 84, 34, 28, 3);
              const float door = sdRoundBox(x, y, m, 96, 10, 16, 2);
              // Cuts the door out of the joined roof and walls, so it is transparent rather than
              // painted.
              return std::max(std::min(roof, house), -door);
            }),
       "ui/home");
  save(icon(s,
            [&](float x, float y) {
              // The inner max() is zero or less left of the middle and below y = 42. Negated, it
              // cuts that part out of the ring and leaves the gap of a circular arrow; the head
              // sits on the ring's top, at y = 26.
              const float ring =
                  std::max(std::abs(sdCircle(x, y, m, m, 38)) - 8, -std::max(x - m, m - 22 - y));
              const float head = sdConvex(x, y, {{m - 4, 6}, {m + 22, 26}, {m - 4, 46}});
              return std::min(ring, head);
            }),
       "ui/restart");
  save(icon(s,
            [&](float x, float y) {
              const float a = std::atan2(y - m - 4, x - m), r = std::hypot(x - m, y - m - 4);
              const float k = std::cos(2.5f * (a + 1.5708f)) * 0.5f + 0.5f;
              return r - (24 + 32 * std::pow(k, 4.0f));
            }),
       "ui/star");
  save(icon(s,
            [&](float x, float y) {
              return std::min({sdCircle(x, y, 34, m, 14), sdCircle(x, y, 94, 30, 14),
                               sdCircle(x, y, 94, 98, 14), sdSegment(x, y, 34, m, 94, 30, 5),
                               sdSegment(x, y, 34, m, 94, 98, 5)});
            }),
       "ui/share");
  save(icon(s,
            [&](float x, float y) {
              // The three bars stand on one line: 84 + 24, 68 + 40 and 92 + 16 all come to 108. A
              // new height needs a new centre to match.
              return std::min({sdRoundBox(x, y, 30, 84, 14, 24, 3),
                               sdRoundBox(x, y, m, 68, 14, 40, 3),
                               sdRoundBox(x, y, 98, 92, 14, 16, 3)});
            }),
       "ui/leaderboard");
  save(icon(s,
            [&](float x, float y) {
              // Eight square-ish teeth around a ring with a hole: the settings pictogram.
              const float r = std::hypot(x - m, y - m), a = std::atan2(y - m, x - m);
              // Multiplying the cosine by 3 and clamping it gives flat tops and steep sides
              // instead of waves. The outer radius is then 38 between the teeth and 54 on them.
              const float tooth = std::clamp(std::cos(8.0f * a) * 3.0f + 0.6f, 0.0f, 1.0f);
              // Subtracts a round hole of radius 16 from the toothed disc.
              return std::max(r - (38 + 16 * tooth), -(r - 16));
            }),
       "ui/gear");
  save(icon(s,
            [&](float x, float y) {
              return std::min({std::abs(sdCircle(x, y, 54, 54, 32)) - 7,
                               sdSegment(x, y, 78, 78, 108, 108, 9),
                               std::max(sdRoundBox(x, y, 54, 54, 18, 5, 2), -1e9f),
                               sdRoundBox(x, y, 54, 54, 5, 18, 2)});
            }),
       "ui/zoom_in");
  save(icon(s,
            [&](float x, float y) {
              return std::min({std::abs(sdCircle(x, y, 54, 54, 32)) - 7,
                               sdSegment(x, y, 78, 78, 108, 108, 9),
                               sdRoundBox(x, y, 54, 54, 18, 5, 2)});
            }),
       "ui/zoom_out");
  save(icon(s,
            [&](float x, float y) {
              return std::min(sdRoundBox(x, y, 30, m, 16, 44, 4),
                              sdConvex(x, y, {{58, 24}, {112, 64}, {58, 104}}) - 3);
            }),
       "ui/forward");
  // The same walk icon facing left, for player 2, who walks toward the left of the screen.
  save(icon(s,
            [&](float x, float y) {
              // Mirrors about the middle: the first pixel's centre at 0.5 reads the shape at
              // 127.5, the last one's. The numbers below must stay the same as in the icon above.
              const float mx = s - x;
              return std::min(sdRoundBox(mx, y, 30, m, 16, 44, 4),
                              sdConvex(mx, y, {{58, 24}, {112, 64}, {58, 104}}) - 3);
            }),
       "ui/forward_left");
  save(glove(s, rgb(0xffffff), rgb(0xdddddd)), "ui/glove");
  // The home screen's rating star: five points, for the rate button and the rating panel.
  save(icon(s,
            [&](float x, float y) {
              const float a = std::atan2(y - m - 3, x - m), r = std::hypot(x - m, y - m - 3);
              // Five waves in a full turn, one per point. In these pictures y grows downward, so
              // adding a quarter turn puts the first peak straight up.
              const float k = std::cos(5.0f * (a + 1.5708f)) * 0.5f + 0.5f;
              // The radius is 52 at a tip and 22 halfway between two; the cube narrows the points.
              return r - (22 + 30 * std::pow(k, 3.0f));
            }),
       "ui/rate_star");
  save(homeBackground(960, 540, false), "ui/home_bg0");
  save(homeBackground(960, 540, true), "ui/home_bg1");

  // The game's icon: a red glove on a blue ring-light gradient.
  {
    const int is = 256;
    Canvas c(is, is);
    c.fill([&](float x, float y) { return sdRoundBox(x, y, 128, 128, 126, 126, 44); },
           [&](float x, float y) {
             const float l = clamp01(1.0f - std::hypot(x - 128, y - 96) / 190.0f);
             return mix(rgb(0x0d1b3d), rgb(0x2f6fd6), l);
           });
    Canvas g = glove(200, rgb(0xd62828), rgb(0xf4f4f4));
    // A soft copy of the glove's outline as its shadow, four pixels right of and six below the
    // place where the glove goes. It has to come before the glove, which covers most of it.
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) {
        const Color& p = g.at(x, y);
        c.blend(x + 28, y + 20, Color{0, 0, 0, 0.35f}, p.a);
      }
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) {
        const Color& p = g.at(x, y);
        // The sprite's alpha goes in as the coverage and the colour's own alpha is set to 1;
        // passing it in both would square it and thin the edges.
        c.blend(x + 24, y + 14, Color{p.r, p.g, p.b, 1}, p.a);
      }
    save(c, "icon");
    // The same icon in the sizes of the desktop's hicolor theme, for the installed game. They
    // go beside the pictures folder, not in it, since the game itself never draws them.
    for (int size : {16, 24, 32, 48, 64, 128, 192, 256}) {
      const std::string dim = std::to_string(size) + "x" + std::to_string(size);
      // For an output folder "build/art" the 48-pixel icon goes to
      // "build/icons/hicolor/48x48/apps/ragbox.png". With a slash at the end of the argument,
      // parent_path() gives the folder itself and the icons land inside it.
      const fs::path file = out.parent_path() / "icons" / "hicolor" / dim / "apps" / "ragbox.png";
      // Each size is shrunk straight from the 256-pixel picture, not from the next larger one, so
      // the blur of one step does not carry into the next.
      if (!(size == is ? c : downscale(c, size)).save(file)) {
        std::fprintf(stderr, "ragbox_gen_art: cannot write %s\n", file.string().c_str());
        ++failures;
      }
    }
  }

  // The cross-promotion banners, one per promoted app: a colour scheme, a motif and a title.
  {
    struct Promo {
      const char* title;
      int top, bottom, accent;
    };
    // The position in the table is the number in the file name, "0Ad" to "15Ad", and also picks
    // the motif, so moving a row changes both for it.
    const Promo promos[16] = {
        {"BLOCK DROP", 0x2b5876, 0x4e4376, 0xffd166},
        {"TURBO KART", 0xee0979, 0xff6a00, 0xffffff},
        {"SKY HOP", 0x56ccf2, 0x2f80ed, 0xfff3b0},
        {"FARM DASH", 0x56ab2f, 0xa8e063, 0x7a4a1e},
        {"NINJA RUN", 0x232526, 0x414345, 0xe63946},
        {"BUBBLE POP", 0xda22ff, 0x9733ee, 0x9ff7ff},
        {"ROBO WARS", 0x485563, 0x29323c, 0x00e5ff},
        {"CANDY CHAIN", 0xff9a9e, 0xfad0c4, 0xd7263d},
        {"DEEP DIVE", 0x1a2980, 0x26d0ce, 0xffe66d},
        {"TANK TOSS", 0x3e5151, 0xdecba4, 0x2d3a2e},
        {"SPACE MINER", 0x0f0c29, 0x302b63, 0xf9c80e},
        {"PIXEL GOLF", 0x11998e, 0x38ef7d, 0xffffff},
        {"ZOMBIE DASH", 0x603813, 0xb29f94, 0x9bff5b},
        {"SNOW RIDER", 0x83a4d4, 0xb6fbff, 0x1d3557},
        {"WORD STORM", 0xf7971e, 0xffd200, 0x3a0ca3},
        {"HOOP STAR", 0xcb2d3e, 0xef473a, 0xffb703},
    };
    const int w = 512, h = 256;
    for (int i = 0; i < 16; ++i) {
      const Promo& p = promos[i];
      Canvas c(w, h);
      c.fill(
          [&](float x, float y) {
            return sdRoundBox(x, y, w / 2.0f, h / 2.0f, w / 2.0f - 1, h / 2.0f - 1, 26);
          },
          [&](float x, float y) {
            // A slanted gradient: the divisor is the value at the lower right corner, 256 + 512 *
            // 0.3 = 409.6, so it runs from 0 at the upper left to 1 there.
            return mix(rgb(p.top), rgb(p.bottom), clamp01((x * 0.3f + y) / (h + w * 0.3f)));
          });
      const Color accent = rgb(p.accent);
      // A motif per app, from a small family of shapes, placed on the right.
      const float cx = 400, cy = 128;
      Shape motif;
      // Eight motifs for sixteen banners: banner i + 8 repeats the motif of banner i with its own
      // colours and title.
      switch (i % 8) {
        case 0:
          motif = [&](float x, float y) { return sdRoundBox(x, y, cx, cy, 56, 56, 12); };
          break;
        case 1:
          motif = [&](float x, float y) { return sdCircle(x, y, cx, cy, 62); };
          break;
        case 2:
          motif = [&](float x, float y) {
            return sdConvex(x, y, {{cx, cy - 70}, {cx + 66, cy + 50}, {cx - 66, cy + 50}});
          };
          break;
        case 3:
          // A ring from radius 36 to 64: 14 pixels to either side of 50.
          motif = [&](float x, float y) { return std::abs(sdCircle(x, y, cx, cy, 50)) - 14; };
          break;
        case 4:
          motif = [&](float x, float y) {
            return sdConvex(x, y, {{cx, cy - 70}, {cx + 60, cy}, {cx, cy + 70}, {cx - 60, cy}});
          };
          break;
        case 5:
          motif = [&](float x, float y) {
            return std::min(sdCircle(x, y, cx - 30, cy + 10, 40),
                            sdCircle(x, y, cx + 32, cy - 20, 30));
          };
          break;
        case 6:
          motif = [&](float x, float y) {
            const float a = std::atan2(y - cy, x - cx), r = std::hypot(x - cx, y - cy);
            const float k = std::cos(2.5f * (a + 1.5708f)) * 0.5f + 0.5f;
            return r - (34 + 40 * std::pow(k, 4.0f));
          };
          break;
        default:
          motif = [&](float x, float y) {
            return std::min(sdSegment(x, y, cx - 50, cy + 40, cx + 50, cy - 40, 18),
                            sdCircle(x, y, cx + 50, cy - 40, 26));
          };
          break;
      }
      // Asking the motif about a point six pixels up and to the left moves its shadow six pixels
      // down and to the right. It is drawn first so that the motif lies on top.
      c.fill([&](float x, float y) { return motif(x - 6, y - 6); }, Color{0, 0, 0, 0.3f});
      c.fill(motif, accent);
      // The title, wrapped onto two lines at its space, fitted into the left part.
      std::string title = p.title;
      std::string line1 = title, line2;
      // Splits at the first space. A title without one stays whole on line1, and the empty line2
      // has width 0 and draws nothing.
      if (auto sp = title.find(' '); sp != std::string::npos) {
        line1 = title.substr(0, sp);
        line2 = title.substr(sp + 1);
      }
      const float maxW = 300;
      // With a cell of 1, textWidth() counts cells. A word of six letters is 35 cells and 300 / 35
      // = 8.6, so the limit of 8 applies; seven letters are 41 cells and would shrink the cell to
      // about 7.3. Both lines share the smaller cell.
      const float cell = std::min(8.0f, maxW / std::max(textWidth(line1, 1), textWidth(line2, 1)));
      const Color shadow{0, 0, 0, 0.45f};
      drawText(c, line1, 32, 48, cell, rgb(0xffffff), shadow);
      // The second line starts eight cells and eight pixels lower: seven rows of letters, an empty
      // row and a little air. At a cell of 8 that is y = 120.
      drawText(c, line2, 32, 48 + 8 * cell + 8, cell, rgb(0xffffff), shadow);
      // A "play" badge, as store banners have.
      c.fill([&](float x, float y) { return sdRoundBox(x, y, 92, 214, 60, 18, 18); }, accent);
      // Centres the word on the badge at (92, 214): half of 69 pixels to the left, and half of the
      // 7 * 3 = 21 pixels up. The shadow colour has alpha 0, so blend() returns at once and the
      // first pass leaves no mark.
      drawText(c, "PLAY", 92 - textWidth("PLAY", 3) / 2, 214 - 10.5f, 3, rgb(p.bottom),
               Color{0, 0, 0, 0});
      save(c, "Promos/" + std::to_string(i) + "Ad");
    }
  }

  if (failures) return 1;
  return 0;
}

// Built as a library (RAGBOX_GENERATOR_LIBRARY), the generator is the function above alone.
#ifndef RAGBOX_GENERATOR_LIBRARY
int main(int argc, char** argv) { return ragboxGenerateArt(argc, argv); }
#endif
