#include "platform/ui/ui_text.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/log.h"

namespace rb::uitext {
namespace {

// Open fonts by file and pixel size. Opening a font parses the whole file, so each is opened
// once and kept for the run; a label re-rendered every frame (a counting balance) then costs
// only the rasterisation. Every size of one font is opened from one copy of its file in
// memory, read in one go: opening the file itself for each size reread megabytes in small
// reads and seeks at every start.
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
    TTF_Font* font = nullptr;
    const std::vector<char>* bytes = file(name, error);
    if (bytes) {
      // The memory stream is freed with the font; the bytes stay in the cache for the run.
      SDL_RWops* stream = SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size()));
      font = stream ? TTF_OpenFontRW(stream, 1, pixels) : nullptr;
      if (!font) error = "cannot open the font " + path(name) + ": " + TTF_GetError();
    }
    if (!font) {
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
  // The whole font file, read once; null with the reason in error when it cannot be read.
  const std::vector<char>* file(std::string_view name, std::string& error) {
    auto it = files_.find(name);
    if (it == files_.end()) {
      std::vector<char> bytes;
      std::ifstream in(path(name), std::ios::binary);
      if (in) {
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        in.seekg(0, std::ios::beg);
        if (size > 0 && size < (std::streamoff{1} << 30)) {
          bytes.resize(static_cast<std::size_t>(size));
          if (!in.read(bytes.data(), size)) bytes.clear();
        }
      }
      it = files_.emplace(std::string(name), std::move(bytes)).first;
    }
    if (it->second.empty()) {
      error = "cannot open the font " + path(name) + ": the file cannot be read";
      return nullptr;
    }
    return &it->second;
  }
  // Declared before the fonts so the bytes outlive every font opened from them.
  std::map<std::string, std::vector<char>, std::less<>> files_;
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
