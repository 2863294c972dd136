#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/render/capture.h"
#include "platform/core/engine.h"

namespace rb {

// How much the renderer spends per frame. A software renderer spends most of a frame on
// pixels, so the shadow map's size and filtering and the scale of the 3D image are what move
// the frame time.
struct RenderQuality {
  std::string name = "medium";
  int shadowMapSize = 2048;
  // Shadow-map taps per pixel, each a hardware-filtered comparison: 1, 4 or 9.
  int shadowTaps = 4;
  // The 3D scene is drawn at this fraction of the window's size and scaled up; the overlay is
  // always drawn at full size so text stays sharp.
  float renderScale = 1.0f;
  // Segments around round shapes.
  int meshSegments = 16;
};

// "low", "medium" or "high"; nothing for any other name.
std::optional<RenderQuality> renderQualityFromName(std::string_view name);
inline constexpr std::string_view kDefaultQuality = "medium";

// Draws the scene of a windowed run in the render phase of every frame: every active
// MeshRenderer lit by the scene's DirectionalLight with a shadow map, ambient light and fog
// from the RenderSettings of highest priority, the sky's gradient, as seen by the main Camera;
// then the engine's overlay quads on top, which it clears. Needs a current GL context for its
// whole life, so only windowed runs make one. Add it after every subsystem that fills the
// overlay, so the overlay is complete when it draws.
class Renderer : public CaptureSource {
 public:
  // Compiles the shaders and makes the GL objects. Null, with a reason, when the context cannot
  // serve the renderer.
  static std::unique_ptr<Renderer> create(const RenderQuality& quality, std::string& error);
  ~Renderer() override;

  void onRender(Engine& engine) override;
  void requestCapture(CaptureDone done) override;
  bool captureNow(Image& out, std::string& error) override;

  void setQuality(const RenderQuality& quality);
  const RenderQuality& quality() const;

  // Figures of the last frame drawn.
  int drawCalls() const;
  int triangles() const;
  // Which frame was drawn last (the engine's frame count), and whether the back buffer still
  // holds it (true until the window swaps).
  std::uint64_t lastDrawnFrame() const;
  // Tells the renderer that the window has shown the frame; reads must wait for the next one.
  void frameShown();

 private:
  struct Impl;
  explicit Renderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace rb
