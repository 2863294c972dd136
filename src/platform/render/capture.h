#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/engine.h"
#include "platform/core/image.h"

namespace rb {

using CaptureDone = std::function<void(Image image)>;

// What can read back a drawn frame: the renderer of a windowed run. Headless runs have none,
// so every capture there is refused with an error instead of giving a blank picture.
class CaptureSource : public Subsystem {
 public:
  // Queues a capture of the whole screen (scene and overlay) as drawn in this frame. It is
  // taken at the end of this frame's render phase, or at once when this frame has already been
  // drawn (an end-of-frame routine), and handed to `done` then.
  virtual void requestCapture(CaptureDone done) = 0;
  // Reads the frame drawn in this frame's render phase. False, with a reason, before the
  // frame has been drawn.
  virtual bool captureNow(Image& out, std::string& error) = 0;
};

// The screen as a picture at the end of this frame. False with a clear reason in headless runs.
bool requestScreenCapture(Engine& engine, CaptureDone done, std::string& error);
// Writes a PNG of the screen at the end of this frame. The file appears whole (written through
// a temporary name); a failure to write it is logged with the file name.
bool captureScreenToFile(Engine& engine, const std::filesystem::path& file, std::string& error);
// Puts the screen into the engine's ImageStore under a name at the end of this frame, where
// the renderer can draw it as a texture like any other picture.
bool captureScreenToImage(Engine& engine, std::string imageName, std::string& error);
// Reads the frame just drawn; only valid after the render phase (an end-of-frame routine).
bool captureScreenNow(Engine& engine, Image& out, std::string& error);

}  // namespace rb
