#include "platform/ui/ui_text.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "platform/core/log.h"

namespace rb::uitext {
namespace {

// Open fonts by file and pixel size. Opening a font parses the whole file, so each is opened
// once and kept for the run; a label re-rendered every frame (a counting balance) then costs
// only the rasterisation.
class FontCache {
 public:
  ~FontCache() {
    for (auto& [key, font] : fonts_)
      if (font) TTF_CloseFont(font);
    if (initialised_) TTF_Quit();
  }

  TTF_Font* get(std::string_view name, int pixels, std::string& error) {
    if (!initialised_) {
      if (TTF_Init() != 0) {
        error = std::string("the font library did not start: ") + TTF_GetError();
        return nullptr;
      }
      initialised_ = true;
    }
    auto key = std::make_pair(std::string(name), pixels);
    auto it = fonts_.find(key);
    if (it != fonts_.end()) {
      if (!it->second) error = "cannot open the font " + path(name);
      return it->second;
    }
    TTF_Font* font = TTF_OpenFont(path(name).c_str(), pixels);
    if (!font) {
      error = "cannot open the font " + path(name) + ": " + TTF_GetError();
      // Remember the failure so a missing font is reported once, not every frame.
      log::error("{}", error);
    } else {
      TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    }
    fonts_.emplace(std::move(key), font);
    return font;
  }

 private:
  static std::string path(std::string_view name) {
    return fontFolder() + "/" + std::string(name) + ".ttf";
  }
  std::map<std::pair<std::string, int>, TTF_Font*> fonts_;
  bool initialised_ = false;
};

FontCache& fonts() {
  static FontCache cache;
  return cache;
}

int ttfAlign(LineAlign align) {
  switch (align) {
    case LineAlign::Left:
      return TTF_WRAPPED_ALIGN_LEFT;
    case LineAlign::Right:
      return TTF_WRAPPED_ALIGN_RIGHT;
    case LineAlign::Center:
      break;
  }
  return TTF_WRAPPED_ALIGN_CENTER;
}

}  // namespace

std::string fontFolder() {
  if (const char* dir = std::getenv("RAGBOX_FONT_DIR"); dir && *dir) return dir;
  return "/usr/share/fonts/truetype/dejavu";
}

bool rasterise(const TextRequest& request, Image& out, std::string& error) {
  if (request.text.empty()) {
    error = "empty text";
    return false;
  }
  TTF_Font* font = fonts().get(request.font, std::clamp(request.pixelSize, 1, 1024), error);
  if (!font) return false;
  TTF_SetFontWrappedAlign(font, ttfAlign(request.align));
  const std::string text(request.text);
  const SDL_Color white{255, 255, 255, 255};
  SDL_Surface* surface = TTF_RenderUTF8_Blended_Wrapped(
      font, text.c_str(), white, static_cast<Uint32>(std::max(request.wrapWidth, 0)));
  if (!surface) {
    error = std::string("text could not be rendered: ") + TTF_GetError();
    return false;
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(surface);
  if (!rgba) {
    error = std::string("text could not be converted: ") + SDL_GetError();
    return false;
  }
  out.width = rgba->w;
  out.height = rgba->h;
  out.rgba.resize(static_cast<std::size_t>(rgba->w) * rgba->h * 4);
  const auto* pixels = static_cast<const std::uint8_t*>(rgba->pixels);
  for (int y = 0; y < rgba->h; ++y)
    std::memcpy(out.rgba.data() + static_cast<std::size_t>(y) * rgba->w * 4,
                pixels + static_cast<std::size_t>(y) * rgba->pitch,
                static_cast<std::size_t>(rgba->w) * 4);
  SDL_FreeSurface(rgba);
  return true;
}

bool measure(const TextRequest& request, Vec2& size, std::string& error) {
  if (request.text.empty()) {
    size = Vec2(0.0f);
    return true;
  }
  if (request.wrapWidth > 0) {
    // Wrapping is decided inside the renderer, so the honest size is the rendered one.
    Image image;
    if (!rasterise(request, image, error)) return false;
    size = Vec2(static_cast<float>(image.width), static_cast<float>(image.height));
    return true;
  }
  TTF_Font* font = fonts().get(request.font, std::clamp(request.pixelSize, 1, 1024), error);
  if (!font) return false;
  int widest = 0;
  int lines = 0;
  std::string_view rest = request.text;
  while (true) {
    const auto newline = rest.find('\n');
    const std::string line(rest.substr(0, newline));
    int w = 0;
    int h = 0;
    if (!line.empty() && TTF_SizeUTF8(font, line.c_str(), &w, &h) == 0)
      widest = std::max(widest, w);
    ++lines;
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  size = Vec2(static_cast<float>(widest), static_cast<float>(lines * TTF_FontLineSkip(font)));
  return true;
}

}  // namespace rb::uitext
