#pragma once

#include <string>
#include <vector>

#include "platform/core/math.h"

namespace rb {

// One textured or plain rectangle of the 2D overlay (UI, adverts, notices), in window pixels
// with the origin at the top left. The image is a name in the ImageStore; empty means a plain
// colour.
struct OverlayQuad {
  Vec2 min{0.0f};
  Vec2 max{0.0f};
  Vec4 color{1.0f};
  std::string image;
  Vec4 uv{0.0f, 0.0f, 1.0f, 1.0f};  // u0, v0, u1, v1
  // Clip rectangle in window pixels (min x, min y, max x, max y); zero size means no clip.
  Vec4 clip{0.0f};
};

// What the UI and the overlays want drawn over the 3D scene this frame, back to front. The
// UI fills it during the render phase and the renderer draws and clears it.
class OverlayDrawList {
 public:
  void add(OverlayQuad quad) { quads_.push_back(std::move(quad)); }
  const std::vector<OverlayQuad>& quads() const { return quads_; }
  void clear() { quads_.clear(); }

 private:
  std::vector<OverlayQuad> quads_;
};

}  // namespace rb
