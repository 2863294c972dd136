/*
 * Turns a request for a screen picture into a call on the engine's CaptureSource, and refuses with
 * an error when the engine has none. The file and image variants wrap the queued request in a
 * callback, so their result says only that the capture was accepted.
 */
#include "platform/render/capture.h"

#include "platform/core/log.h"
#include "platform/render/render_images.h"

namespace rb {
namespace {

constexpr const char* kHeadless =
    "screen capture needs a window: this run is headless and draws no frame";

CaptureSource* source(Engine& engine, std::string& error) {
  CaptureSource* found = engine.subsystem<CaptureSource>();
  if (!found) error = kHeadless;
  return found;
}

}  // namespace

bool requestScreenCapture(Engine& engine, CaptureDone done, std::string& error) {
  CaptureSource* s = source(engine, error);
  if (!s) return false;
  s->requestCapture(std::move(done));
  return true;
}

bool captureScreenToFile(Engine& engine, const std::filesystem::path& file, std::string& error) {
  return requestScreenCapture(
      engine,
      [file](Image image) {
        // The caller's bool does not cover the write, so a failure here goes to the log.
        std::string why;
        if (!writePng(image, file, why)) log::error("screen capture not saved: {}", why);
      },
      error);
}

bool captureScreenToImage(Engine& engine, std::string imageName, std::string& error) {
  // The callback keeps a bare pointer, so the engine must outlive a pending capture.
  Engine* e = &engine;
  return requestScreenCapture(
      engine,
      [e, name = std::move(imageName)](Image image) { e->images().put(name, std::move(image)); },
      error);
}

bool captureScreenNow(Engine& engine, Image& out, std::string& error) {
  CaptureSource* s = source(engine, error);
  return s && s->captureNow(out, error);
}

}  // namespace rb
