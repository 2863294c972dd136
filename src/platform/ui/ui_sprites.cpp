/*
 * Draws the built-in UI pictures from signed distance functions instead of loading files. Each
 * shape helper gives the distance from a point to an outline, and paint turns those distances into
 * the alpha of a square white image. Shapes combine by taking the smaller distance (a union), and
 * a filled shape becomes an outline through abs(d) minus half the line width. Coordinates are
 * image pixels with y down, so changing a picture's size means changing its shape's numbers too.
 */
#include "platform/ui/ui_sprites.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/core/math.h"

namespace rb {
namespace {

// A signed distance in pixels: negative inside the shape.
using Distance = std::function<float(Vec2)>;

// softness is the width in pixels of the fade across the edge and must be above zero.
Image paint(int size, const Distance& shape, float softness = 1.0f) {
  Image image;
  image.width = size;
  image.height = size;
  // Colour stays white even where alpha is 0, so filtering at an edge never blends in a dark
  // fringe.
  image.rgba.assign(static_cast<std::size_t>(size) * size * 4, 255);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float d = shape(Vec2(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f));
      // The outline itself gets half coverage: with softness 1, d = 0 gives alpha 128, and d = 0.5
      // or more gives 0.
      const float coverage = std::clamp(0.5f - d / softness, 0.0f, 1.0f);
      image.rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 3] =
          static_cast<std::uint8_t>(std::lround(coverage * 255.0f));
    }
  }
  return image;
}

float roundedBox(Vec2 p, Vec2 center, Vec2 half, float radius) {
  // Shrinking the box by the radius and subtracting it again below rounds the corners; the radius
  // must not exceed either half extent.
  const Vec2 q = glm::abs(p - center) - (half - Vec2(radius));
  return glm::length(glm::max(q, Vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - radius;
}

float segment(Vec2 p, Vec2 a, Vec2 b, float halfWidth) {
  const Vec2 pa = p - a;
  const Vec2 ba = b - a;
  // Clamping to the ends gives round caps. The ends must differ, or this divides zero by zero.
  const float h = std::clamp(glm::dot(pa, ba) / glm::dot(ba, ba), 0.0f, 1.0f);
  return glm::length(pa - ba * h) - halfWidth;
}

// A convex polygon given clockwise in screen space (y down).
float convex(Vec2 p, const std::vector<Vec2>& points) {
  float d = -1e9f;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec2 a = points[i];
    const Vec2 b = points[(i + 1) % points.size()];
    const Vec2 edge = glm::normalize(b - a);
    // Points outward only for clockwise points; the other order would turn the shape inside out.
    const Vec2 outward(edge.y, -edge.x);
    d = std::max(d, glm::dot(p - a, outward));
  }
  return d;
}

// An arc of a circle outline, between two angles in radians (0 along +x, growing downward).
float arc(Vec2 p, Vec2 center, float radius, float halfWidth, float from, float to) {
  const Vec2 v = p - center;
  const float angle = std::atan2(v.y, v.x);
  // atan2 yields -pi to pi, so a range crossing the -x axis cannot be expressed.
  if (angle >= from && angle <= to) return std::abs(glm::length(v) - radius) - halfWidth;
  const Vec2 a = center + radius * Vec2(std::cos(from), std::sin(from));
  const Vec2 b = center + radius * Vec2(std::cos(to), std::sin(to));
  return std::min(glm::length(p - a), glm::length(p - b)) - halfWidth;
}

float speaker(Vec2 p) {
  // The box of the speaker and its flaring cone; the outline turns inward where they meet,
  // so they are two convex parts.
  const float box = roundedBox(p, Vec2(32, 64), Vec2(12, 16), 3.0f);
  // Starts at x = 42 while the box ends at 44, so the overlap leaves no seam.
  const float cone = convex(p, {{42, 48}, {70, 22}, {70, 106}, {42, 80}});
  return std::min(box, cone);
}

}  // namespace

// The shapes are painted on first use, so a run pays only for the ones its screens show.
void addBuiltinUiImages(ImageStore& images) {
  Image white;
  white.width = 4;
  white.height = 4;
  white.rgba.assign(4 * 4 * 4, 255);
  images.put("ui/white", std::move(white));

  images.putLazy("ui/rounded", [](Image& out, std::string&) {
    // The 22-pixel corners fit inside the 24-pixel nine-slice border, so only straight edges
    // stretch.
    out = paint(64, [](Vec2 p) { return roundedBox(p, Vec2(32.0f), Vec2(32.0f), 22.0f); });
    return true;
  });
  images.putLazy("ui/rounded-line", [](Image& out, std::string&) {
    // The outer edge lies at 29 + 2.5 = 31.5 from the centre, leaving half a pixel to fade.
    out = paint(
        64, [](Vec2 p) { return std::abs(roundedBox(p, Vec2(32.0f), Vec2(29.0f), 19.0f)) - 2.5f; });
    return true;
  });
  images.putLazy("ui/shadow", [](Image& out, std::string&) {
    // The fade runs 8 pixels either side of the outline, ending at 18 + 8 = 26 of the 32
    // available, so it is not cut off.
    out = paint(
        64, [](Vec2 p) { return roundedBox(p, Vec2(32.0f), Vec2(18.0f), 10.0f); }, 16.0f);
    return true;
  });
  images.putLazy("ui/circle", [](Image& out, std::string&) {
    out = paint(128, [](Vec2 p) { return glm::length(p - Vec2(64.0f)) - 62.0f; });
    return true;
  });
  images.putLazy("ui/ring", [](Image& out, std::string&) {
    out = paint(128, [](Vec2 p) { return std::abs(glm::length(p - Vec2(64.0f)) - 56.0f) - 6.0f; });
    return true;
  });
  images.putLazy("ui/arrow-right", [](Image& out, std::string&) {
    out = paint(128, [](Vec2 p) {
      return std::min(segment(p, {48, 28}, {84, 64}, 9.0f), segment(p, {84, 64}, {48, 100}, 9.0f));
    });
    return true;
  });
  images.putLazy("ui/arrow-left", [](Image& out, std::string&) {
    out = paint(128, [](Vec2 p) {
      return std::min(segment(p, {80, 28}, {44, 64}, 9.0f), segment(p, {44, 64}, {80, 100}, 9.0f));
    });
    return true;
  });
  images.putLazy("ui/sound-on", [](Image& out, std::string&) {
    out = paint(128, [](Vec2 p) {
      const float waves = std::min(arc(p, {70, 64}, 20.0f, 5.0f, -0.9f, 0.9f),
                                   arc(p, {70, 64}, 38.0f, 5.0f, -0.95f, 0.95f));
      return std::min(speaker(p), waves);
    });
    return true;
  });
  images.putLazy("ui/sound-off", [](Image& out, std::string&) {
    out = paint(128, [](Vec2 p) {
      const float cross =
          std::min(segment(p, {84, 46}, {114, 82}, 5.5f), segment(p, {114, 46}, {84, 82}, 5.5f));
      return std::min(speaker(p), cross);
    });
    return true;
  });
  images.putLazy("ui/check", [](Image& out, std::string&) {
    out = paint(128, [](Vec2 p) {
      return std::min(segment(p, {26, 68}, {52, 94}, 9.0f), segment(p, {52, 94}, {104, 34}, 9.0f));
    });
    return true;
  });
}

}  // namespace rb
