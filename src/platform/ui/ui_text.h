#pragma once

#include <string>
#include <string_view>

#include "platform/core/image.h"
#include "platform/core/math.h"

namespace rb::uitext {

// Horizontal alignment of the lines of a wrapped block.
enum class LineAlign { Left, Center, Right };

struct TextRequest {
  std::string_view text;
  // A font file of the system's DejaVu family, by its name without folder or extension.
  std::string_view font = "DejaVuSans";
  int pixelSize = 16;
  // Lines break at this width in pixels; 0 breaks only at "\n".
  int wrapWidth = 0;
  LineAlign align = LineAlign::Center;
};

// Rasterises text in white, with the glyph coverage in the alpha channel, so it can be tinted
// any colour when drawn. Returns false with a reason when the font cannot be opened or the text
// is empty.
bool rasterise(const TextRequest& request, Image& out, std::string& error);

// The size in pixels that rasterise would give, without making the picture.
bool measure(const TextRequest& request, Vec2& size, std::string& error);

// Where the fonts are read from: $RAGBOX_FONT_DIR, else Debian's DejaVu folder.
std::string fontFolder();

}  // namespace rb::uitext
